/*
 * FindInfoOption looks through the arguments for the first one that begins with "--" and
 * classifies only that one. The kind it returns (help, version or unknown) comes paired with the
 * argument exactly as given. When no argument begins with "--", it returns a default InfoRequest,
 * which is kNone with an empty argument. kHelpText is the fixed help page, with each line kept
 * within 79 columns.
 */
#include "door/help.h"

InfoRequest FindInfoOption(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    // rfind with position 0 can match only at the start, so this is a prefix test. Door switches
    // such as "/FD", "LOCAL" or a config path are passed over.
    if (arg.rfind("--", 0) != 0) continue;
    // The match is exact and case-sensitive: "--HELP" or "--help=1" falls through to kUnknown.
    if (arg == "--help") return {InfoOption::kHelp, arg};
    if (arg == "--version") return {InfoOption::kVersion, arg};
    // The first "--" argument decides, even when a later one is valid. For example, {"--x",
    // "--help"} gives kUnknown with argument "--x".
    return {InfoOption::kUnknown, arg};
  }
  // No "--" argument at all: the default {kNone, ""} means a normal start.
  return {};
}

// Lines stay within 79 columns so that no terminal wraps them.
const char* const kHelpText =
    "usage: quillo LOCAL                    the sysop plays on this terminal\n"
    "       quillo CONFIG [/FD] [/UTF8] [/n] serve the caller a BBS hands over\n"
    "       quillo --help | --version\n"
    "\n"
    "Quillo is a peg-solitaire door for bulletin-board systems.\n"
    "\n"
    "Switches (each a whole argument, any case, any order):\n"
    "  LOCAL    a local game for the sysop: no configuration file, no drop file,\n"
    "           no caller; it needs a terminal. F5 opens a shell here.\n"
    "  CONFIG   the first other argument: the door's configuration file.\n"
    "  /FD      the caller is on standard input and output (a pseudo-terminal\n"
    "           from the BBS); the door writes nothing else there. Without it\n"
    "           the door opens the serial port the drop file names, or for\n"
    "           DOOR32.SYS the socket its line 2 names (0 to 2: standard I/O).\n"
    "  /UTF8    send the caller UTF-8 instead of code page 437, and read UTF-8\n"
    "           back (also QUILLO_CHARSET=utf-8).\n"
    "  /n       one or two digits: the serial interrupt line (kept for the drop\n"
    "           file); %IRQ% takes it from the variable IRQ.\n"
    "  --help   this text.   --version   the version, one line.\n"
    "\n"
    "Configuration file (plain text, one value per line):\n"
    "  1  the drop file's path: DOOR.SYS, DOOR32.SYS, USERINFO.DAT, PCBOARD.SYS,\n"
    "     USERS.SYS, CALLINFO.BBS, DORINFOx.DEF, SFDOORS.DAT, TRIBBS.SYS or\n"
    "     GTUSER.BBS, found whatever its case; %PCBDRIVE%, %PCBDIR%,\n"
    "     %PCBNODE% and %WCNODEID% are replaced by those variables\n"
    "  2  the BBS name\n"
    "  3  the sysop's first name\n"
    "  4  the sysop's last name\n"
    "  5, 6  GTUSER.BBS only: the port and the node number\n"
    "DOOR32.SYS and GTUSER.BBS are only read; every other kind gets the\n"
    "caller's minutes left and the sysop's changes back at the end.\n"
    "\n"
    "Environment:\n"
    "  QUILLO_SYSOP_SHELL=1  allow the sysop's shell key (F5) in a BBS session;\n"
    "                        without it F5 only says on the status line that the\n"
    "                        shell is off (a LOCAL game always allows it)\n"
    "  QUILLO_CHARSET=utf-8  the caller gets UTF-8, as with /UTF8\n"
    "  SHELL                 the shell F5 runs (default /bin/sh)\n"
    "  TRELLIS_COM<n>        device of serial port n (default /dev/ttyS<n-1>)\n"
    "  IRQ                   the interrupt line, with %IRQ%\n"
    "  PCBDRIVE, PCBDIR, PCBNODE, WCNODEID  placeholders in configuration line 1\n"
    "  PCBDAT                where PCBoard's PCBOARD.DAT is\n"
    "\n"
    "On every caller link the door filters telnet commands from the caller and\n"
    "refuses every option asked of it; it never sends the byte 255.\n"
    "\n"
    "Files written in the folder the door runs in: QUILLO.BUL, QUILLO.BLT,\n"
    "QUILLOG.BLT, QUILLO.LCK, reset.dat, TRELLIS.ERR.\n"
    "\n"
    "Exit status: 0, also when a visit ends by an error (logged in TRELLIS.ERR);\n"
    "2 for an unknown \"--\" option.\n"
    "See quillo(6) and the sysop's guide in share/doc/quillo.\n";
