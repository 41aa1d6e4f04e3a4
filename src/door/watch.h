// `quillo watch [NODE[.PID]]`: the sysop's console of a running node, on
// any terminal of the machine.  The door serves it on quillo-node<N>.sock in
// its working folder, and on quillo-node<N>.<pid>.sock, the name an older
// door keeps once a newer one on its node took the node's name
// (platform/watch_protocol.h).  This side lists the doors, attaches to one,
// draws the door's pictures with the local terminal's renderer and sends
// the sysop's keys back.  Ctrl-] detaches.
//
// It talks only to the door it names: a socket file in the folder itself
// (no link followed), owned by the watcher's own user or, for root, by the
// folder's owner, whose listener has that same owner, and whose hello names
// the node asked for.  Anything else is refused with the reason and never
// sent a key.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_socket.h"
#include "platform/platform.h"
#include "platform/screen_model.h"

namespace watch {

// The key that detaches the watcher (Ctrl-]); it never reaches the door.
constexpr char kDetachKey = 0x1D;

// What a door says about itself on connect.
struct NodeInfo {
  int node = 0;
  std::string caller;
  std::string minutesLeft;
  std::string watcher;  // who watches it now; empty when nobody
};

// A kHello payload: "<node>\t<caller>\t<minutes left>\t<watcher>".  False
// when it is not one.
bool ParseHello(std::string_view payload, NodeInfo& info);

// Puts a kFrame payload into the model: every cell, the cursor and whether
// it shows.  False, with the model untouched, for a payload of the wrong
// size or a cursor off the screen.
bool ApplyFrame(std::string_view payload, plat::ScreenModel& model);

// A node number: digits only, 1 to 65535; 0 otherwise.
int ParseNodeNumber(const std::string& text);

// A door as named on the command line: NODE for the node's newest door,
// NODE.PID for an older one (pid 0 for the former).  False for anything
// else.
bool ParseDoorName(const std::string& text, int& node, long& pid);
// The name again: "1", "1.4242".
std::string DoorName(int node, long pid);

// The doors among these file names, by node, the node's name before the
// older doors' own names (pid order).
struct SocketFile {
  int node = 0;
  long pid = 0;
  bool operator==(const SocketFile&) const = default;
};
std::vector<SocketFile> SocketsAmong(const std::vector<std::string>& names);

// A text from a door or a drop file as the sysop's terminal may show it:
// code page 437 as UTF-8, control characters as the PC's glyphs, so that
// nothing in it is ever a terminal command.
std::string Shown(std::string_view cp437);

// One line of the node list.
struct Listed {
  std::string name;  // as given to quillo watch: "1", "1.4242"
  NodeInfo info;
  bool older = false;   // reached by its own name while a newer door holds the node's
  std::string problem;  // why it is not listed as a door ("refused: ..."); empty when it is
};
// The list as printed: a heading and one line per door, every text from
// a door shown through Shown().
std::string NodeTable(const std::vector<Listed>& doors);

enum class Outcome {
  kDetached,    // Ctrl-] (or the end of the watcher's own input)
  kEnded,       // the door said the session ended; text says how
  kLost,        // the door's side closed without saying so
  kBusy,        // another watcher has the console; text says who
  kSignalled,   // the watcher was told to end; signal holds which
  kBroken,      // the door sent something that is no message of ours
};

struct Result {
  Outcome outcome = Outcome::kLost;
  std::string text;
  int signal = 0;
};

// What an attached session runs on.
struct AttachIo {
  int socket = -1;    // connected to the door, any blocking mode
  int keys = -1;      // the sysop's terminal input, read once the terminal is taken
  int stop = -1;      // readable when the watcher must end: one byte, the signal
  int resize = -1;    // readable when the terminal changed size; -1 for none
  std::function<void()> drainResize;  // empties it
  // Takes the terminal: called once, at the first picture, so that a
  // refused watcher leaves its terminal alone.
  std::function<std::unique_ptr<plat::Renderer>()> openTerminal;
};

// Sends kAttach and runs the session until one of the outcomes.  The
// terminal is given back (the renderer destroyed) before it returns.
Result RunAttached(const AttachIo& io);

// Whose sockets a watcher talks to: its own user's, and for root also the
// folder's owner's.
bool SocketOwnerTrusted(uid_t owner, uid_t watcher, uid_t folderOwner);

// The whole command: args are those after "watch".  Returns the exit status.
int RunWatchCommand(const std::vector<std::string>& args);

}  // namespace watch
