// `quillo watch [NODE]`: the sysop's console of a running node, on any
// terminal of the machine.  The door serves it on quillo-node<N>.sock in its
// working folder (platform/watch_protocol.h); this side lists the nodes,
// attaches to one, draws the door's pictures with the local terminal's
// renderer and sends the sysop's keys back.  Ctrl-] detaches.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// The node named on the command line: digits only, 1 to 65535; 0 otherwise.
int ParseNodeNumber(const std::string& text);

// The node numbers of the quillo-node<N>.sock names among these, in order.
std::vector<int> NodesAmong(const std::vector<std::string>& names);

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

// The whole command: args are those after "watch".  Returns the exit status.
int RunWatchCommand(const std::vector<std::string>& args);

}  // namespace watch
