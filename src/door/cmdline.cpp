/*
 * Each argument is trimmed of surrounding blanks and compared, in upper case, against the fixed
 * switches; the first non-empty argument that matches none of them becomes the configuration path,
 * with its case kept. The result is a CommandLine value whose fields keep their defaults when the
 * switch is absent. kUsageText is only text and is not used here.
 */
#include "door/cmdline.h"

#include "door/session/text.h"

namespace {

// True only for "/" and then one or two decimal digits: "/5" and "/12" match, while "/123", "/"
// and "/FD" do not. Since the digits are checked here, std::stoi below always has a number to
// read.
bool IsIrqSwitch(const std::string& arg) {
  return arg.size() >= 2 && arg.size() <= 3 && arg[0] == '/' &&
         arg.find_first_not_of("0123456789", 1) == std::string::npos;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (const std::string& given : args) {
    std::string arg = Trim(given);
    std::string upper = UpperCase(arg);
    if (upper == "LOCAL") {
      line.local = true;
    } else if (upper == "/FD") {
      line.fossil = true;
    } else if (upper == "/UTF8") {
      line.utf8 = true;
    } else if (upper == "%IRQ%" || upper == "/%IRQ%") {
      line.irqFromEnvironment = true;
    } else if (IsIrqSwitch(arg)) {
      // Only the first /n counts, because irq stays at -1 until it is set. For example, "/07"
      // gives 7 and a later "/3" is ignored.
      if (line.irq < 0) line.irq = std::stoi(arg.substr(1));
    } else if (line.configPath.empty() && !arg.empty()) {
      line.configPath = arg;
    }
  }
  return line;
}

const char* const kUsageText =
    "usage: quillo LOCAL               the sysop plays on this terminal\n"
    "       quillo CONFIG [/n] [/FD] [/UTF8]\n"
    "                                  serve the caller that a BBS hands over\n"
    "       quillo watch [NODE[.PID]]  the console of a running node (Ctrl-] leaves)\n"
    "  CONFIG  the configuration file: the drop file's path, the BBS name, the\n"
    "          sysop's first name and last name, one per line\n"
    "  /n      the serial interrupt line, one or two digits; %IRQ% takes it from\n"
    "          the environment variable IRQ (kept for the drop file)\n"
    "  /FD     the caller is on standard input and output; without it the door\n"
    "          opens the serial port the drop file names (device: TRELLIS_COM<n>)\n"
    "  /UTF8   the caller's terminal takes UTF-8 (also QUILLO_CHARSET=utf-8)\n"
    "DOS drive paths (C:\\PCB\\DOOR.CFG) lie in the folder TRELLIS_DRIVE_C names.\n"
    "Each switch is a whole argument, in any case and order; the first other\n"
    "argument names the configuration file.\n";
