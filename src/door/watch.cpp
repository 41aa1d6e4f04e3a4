#include "door/watch.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/console_socket.h"
#include "platform/cp437.h"
#include "platform/fd_io.h"
#include "platform/local_terminal.h"
#include "platform/posix_clock.h"
#include "platform/signals.h"
#include "platform/watch_protocol.h"

namespace watch {

bool ParseHello(std::string_view payload, NodeInfo& info) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : payload) {
    if (c == '\t') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  if (fields.size() != 4) return false;
  const int node = ParseNodeNumber(fields[0]);
  if (node == 0) return false;
  info.node = node;
  info.caller = fields[1];
  info.minutesLeft = fields[2];
  info.watcher = fields[3];
  return true;
}

bool ApplyFrame(std::string_view payload, plat::ScreenModel& model) {
  if (payload.size() != kFrameSize) return false;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(payload[i]); };
  const std::size_t tail = kFrameSize - 3;
  const int row = byte(tail), col = byte(tail + 1), shown = byte(tail + 2);
  if (row < 1 || row > plat::ScreenModel::kRows || col < 1 || col > plat::ScreenModel::kCols ||
      shown > 1)
    return false;
  std::size_t i = 0;
  for (int r = 1; r <= plat::ScreenModel::kRows; ++r) {
    for (int c = 1; c <= plat::ScreenModel::kCols; ++c, i += 2) {
      model.PutCell(r, c, byte(i), byte(i + 1));
    }
  }
  model.SetCursor(row, col);
  model.SetCursorVisible(shown == 1);
  return true;
}

int ParseNodeNumber(const std::string& text) {
  if (text.empty() || text.size() > 5) return 0;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 65535 ? n : 0;
}

bool ParseDoorName(const std::string& text, int& node, long& pid) {
  // The same rules as the socket's names: digits only, no leading zero.
  return ParseSocketName("quillo-node" + text + ".sock", node, pid);
}

std::string DoorName(int node, long pid) {
  return std::to_string(node) + (pid != 0 ? "." + std::to_string(pid) : "");
}

std::vector<SocketFile> SocketsAmong(const std::vector<std::string>& names) {
  std::vector<SocketFile> files;
  for (const std::string& name : names) {
    SocketFile file;
    if (ParseSocketName(name, file.node, file.pid)) files.push_back(file);
  }
  std::sort(files.begin(), files.end(), [](const SocketFile& a, const SocketFile& b) {
    return a.node != b.node ? a.node < b.node : a.pid < b.pid;
  });
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

std::string Shown(std::string_view cp437) { return plat::Cp437ToUtf8(std::string(cp437)); }

namespace {

// Cut or filled to a width in code page 437 characters, each one column.
std::string Column(std::string text, std::size_t width) {
  if (text.size() > width) text.resize(width);
  text.resize(width, ' ');
  return text;
}

}  // namespace

std::string NodeTable(const std::vector<Listed>& doors) {
  std::string table = "Node           Caller                     Minutes left  Watched by\n";
  for (const Listed& door : doors) {
    std::string line = Column(door.name, 13) + "  ";
    if (!door.problem.empty()) {
      line += Shown(door.problem);
    } else {
      line += Shown(Column(door.info.caller, 25)) + "  " + Shown(Column(door.info.minutesLeft, 12)) +
              "  " + Shown(Column(door.info.watcher, 12)) + "  " + (door.older ? "older" : "");
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    table += line + "\n";
  }
  return table;
}

namespace {

// Bytes of messages the watcher keeps for a door that does not read.
constexpr std::size_t kMaxQueuedKeys = 64 * 1024;

// The last words to the door: a short while for them to leave, never a hang.
void SendBeforeLeaving(int fd, std::string out) {
  for (int tries = 0; tries < 10 && !out.empty(); ++tries) {
    if (!plat::SendSome(fd, out)) return;
    if (out.empty()) return;
    plat::PollEntry room[1] = {{.fd = fd, .wantOutput = true}};
    if (plat::WaitForAny(room, 100) < 0 && errno != EINTR) return;
  }
}

}  // namespace

Result RunAttached(const AttachIo& io) {
  std::unique_ptr<plat::Renderer> terminal;
  plat::ScreenModel model;
  Decoder decoder;
  std::string out = Encode(Msg::kAttach, "");
  const auto finish = [&](Result result) {
    // The terminal back as it was: no last picture on the main screen
    // unless the session ended (then its closing screen stays readable).
    if (terminal && result.outcome != Outcome::kEnded) terminal->Suspend();
    terminal.reset();
    return result;
  };

  for (;;) {
    plat::PollEntry fds[4];
    int count = 0;
    fds[count++] = {.fd = io.socket, .wantInput = true, .wantOutput = !out.empty()};
    const int stopAt = count;
    fds[count++] = {.fd = io.stop, .wantInput = true};
    int keysAt = -1, resizeAt = -1;
    if (terminal && io.keys >= 0) {
      keysAt = count;
      fds[count++] = {.fd = io.keys, .wantInput = true};
    }
    if (io.resize >= 0) {
      resizeAt = count;
      fds[count++] = {.fd = io.resize, .wantInput = true};
    }
    if (plat::WaitForAny(std::span(fds, static_cast<std::size_t>(count)), -1) < 0) {
      if (errno == EINTR) continue;
      return finish({Outcome::kLost, std::strerror(errno)});
    }

    if (fds[stopAt].Woke()) {
      unsigned char sig = 0;
      const long n = plat::ReadSome(io.stop, &sig, 1);
      if (n == 1) {
        // Nothing more is said to the door: closing is a detach.
        return finish({Outcome::kSignalled, "", sig});
      }
    }

    if (fds[0].InputOrEnd()) {
      char buf[16384];
      const long n = plat::ReceiveSome(io.socket, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Nothing after all.
      } else if (n <= 0) {
        return finish({Outcome::kLost, ""});
      } else {
        decoder.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
        Msg type;
        std::string payload;
        bool drawn = false;
        while (decoder.Next(type, payload)) {
          switch (type) {
            case Msg::kHello:
              break;
            case Msg::kBusy:
              return finish({Outcome::kBusy, payload});
            case Msg::kEnd:
              if (terminal && drawn) terminal->Flush(model);
              return finish({Outcome::kEnded, payload});
            case Msg::kFrame:
              if (!ApplyFrame(payload, model)) return finish({Outcome::kBroken, "a picture of the wrong shape"});
              if (!terminal && io.openTerminal) {
                terminal = io.openTerminal();
                if (!terminal) return finish({Outcome::kBroken, "the terminal could not be taken"});
              }
              drawn = true;
              break;
            default:
              return finish({Outcome::kBroken, "a message only a watcher sends"});
          }
        }
        if (decoder.Broken()) return finish({Outcome::kBroken, "a message of no known kind"});
        // Several pictures in one read: only the latest is drawn.
        if (terminal && drawn) terminal->Flush(model);
      }
    }

    if (resizeAt >= 0 && fds[resizeAt].Woke()) {
      if (io.drainResize) io.drainResize();
      if (terminal) terminal->Flush(model);
    }

    if (keysAt >= 0 && fds[keysAt].Woke()) {
      char buf[512];
      const long n = plat::ReadSome(io.keys, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        // Try again.
      } else {
        const std::string_view typed(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
        const std::size_t stopKey = typed.find(kDetachKey);
        const std::string_view sent = typed.substr(0, stopKey);
        // Keys for a door that has stopped reading are dropped past a
        // bound: the watcher's memory never grows with them.
        if (!sent.empty() && out.size() < kMaxQueuedKeys) out += Encode(Msg::kKeys, sent);
        if (n <= 0 || stopKey != std::string_view::npos) {
          out += Encode(Msg::kDetach, "");
          SendBeforeLeaving(io.socket, out);
          return finish({Outcome::kDetached, ""});
        }
      }
    }

    // A door that no longer reads may still have pictures and its last
    // word on the way: those are read to the end before anything is said.
    if (!plat::SendSome(io.socket, out)) out.clear();
  }
}

// --- The command ---

bool SocketOwnerTrusted(uid_t owner, uid_t watcher, uid_t folderOwner) {
  return owner == watcher || (watcher == 0 && owner == folderOwner);
}

namespace {

void Say(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}
void Complain(const std::string& text) { std::fputs(("quillo watch: " + text + "\n").c_str(), stderr); }

// How long a door has to say hello: longer than a door keeps a connection
// that has not attached, so that a watcher queued behind idle ones gets in.
constexpr long kHelloMillis = 10000;

enum class Verdict { kOk, kAbsent, kStale, kRefused, kFailed, kStopped };

struct Reached {
  Verdict verdict = Verdict::kFailed;
  int fd = -1;         // kOk: connected, the hello read
  std::string reason;  // kRefused, kFailed
  NodeInfo info;
  int signal = 0;      // kStopped
};

// By number: the door is linked statically, without the name services.
std::string Owner(uid_t uid) { return "uid " + std::to_string(uid); }

enum class Hello { kGot, kNone, kBad, kStopped };

// The door's kHello, waited for kHelloMillis at most; a stop signal ends
// the wait.
Hello ReadHello(int fd, NodeInfo& info, int& signal) {
  Decoder decoder;
  const long long deadline = plat::MonotonicMillis() + kHelloMillis;
  for (;;) {
    const long long left = deadline - plat::MonotonicMillis();
    if (left <= 0) return Hello::kNone;
    const int stop = plat::StopFd();
    plat::PollEntry p[2] = {{.fd = fd, .wantInput = true}, {.fd = stop, .wantInput = true}};
    const int r = plat::WaitForAny(std::span(p, stop >= 0 ? 2 : 1), left);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Hello::kNone;
    if (stop >= 0 && p[1].Woke()) {
      unsigned char sig = 0;
      if (plat::ReadSome(stop, &sig, 1) == 1) {
        signal = sig;
        return Hello::kStopped;
      }
    }
    if (!p[0].Woke()) continue;
    char buf[4096];
    const long n = plat::ReceiveSome(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return Hello::kNone;
    decoder.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    Msg type;
    std::string payload;
    if (decoder.Next(type, payload))
      return type == Msg::kHello && ParseHello(payload, info) ? Hello::kGot : Hello::kBad;
    if (decoder.Broken()) return Hello::kBad;
  }
}

// Finds the door a name stands for and makes sure it is the one asked
// for, before a byte is sent to it.
Reached Reach(const plat::Folder& folder, int node, long pid) {
  Reached r;
  const std::string name = pid != 0 ? PidSocketName(node, pid) : SocketName(node);
  const auto fail = [&](Verdict verdict, std::string why) {
    r.verdict = verdict;
    r.reason = std::move(why);
    if (r.fd >= 0) plat::CloseFd(r.fd);
    r.fd = -1;
    return r;
  };
  const int pathFd = folder.OpenName(name);
  if (pathFd < 0) {
    if (errno == ENOENT) return fail(Verdict::kAbsent, "");
    return fail(Verdict::kFailed, name + ": " + std::strerror(errno));
  }
  plat::FileFacts st;
  const bool known = plat::FactsOf(pathFd, st);
  const int statErr = errno;
  const uid_t self = plat::EffectiveUser();
  if (!known || st.link || !st.socket || !SocketOwnerTrusted(st.owner, self, folder.Owner())) {
    plat::CloseFd(pathFd);
    if (!known) return fail(Verdict::kFailed, name + ": " + std::strerror(statErr));
    if (st.link) return fail(Verdict::kRefused, name + " is a symbolic link");
    if (!st.socket) return fail(Verdict::kRefused, name + " is not a socket");
    return fail(Verdict::kRefused, name + " is owned by " + Owner(st.owner) + ", not by " +
                                       (self == 0 ? "root or the folder's owner" : "this user"));
  }
  int err = 0;
  r.fd = plat::ConnectToFile(pathFd, name, err);
  plat::CloseFd(pathFd);
  if (r.fd < 0) {
    if (err == ECONNREFUSED) return fail(Verdict::kStale, "");
    if (err == ENOENT) return fail(Verdict::kAbsent, "");
    if (err == EACCES || err == EPERM) return fail(Verdict::kRefused, name + " is not open to this user");
    if (err == EAGAIN)
      return fail(Verdict::kFailed, "the door on " + name + " takes no more connections now; try again");
    return fail(Verdict::kFailed, name + ": " + std::strerror(err));
  }
  uid_t peer = 0;
  pid_t peerPid = 0;
  if (!plat::PeerOf(r.fd, peer, peerPid))
    return fail(Verdict::kFailed, name + ": " + std::strerror(errno));
  if (peer != st.owner)
    return fail(Verdict::kRefused, name + " is served by " + Owner(peer) + ", not by its owner");
  switch (ReadHello(r.fd, r.info, r.signal)) {
    case Hello::kGot:
      break;
    case Hello::kNone:
      return fail(Verdict::kFailed, "the door on " + name + " did not say who is on");
    case Hello::kBad:
      return fail(Verdict::kRefused, "the door on " + name + " does not speak as a door");
    case Hello::kStopped:
      return fail(Verdict::kStopped, "");
  }
  if (r.info.node != node)
    return fail(Verdict::kRefused,
                "the door on " + name + " says it is node " + std::to_string(r.info.node));
  r.verdict = Verdict::kOk;
  return r;
}

int Attach(const std::string& door, int fd) {
  AttachIo io;
  io.socket = fd;
  io.keys = plat::kStandardInput;
  io.stop = plat::StopFd();
  io.resize = plat::SignalFd();
  io.drainResize = plat::DrainSignalFd;
  io.openTerminal = [] { return std::unique_ptr<plat::Renderer>(plat::OpenLocalTerminal(plat::kStandardInput, plat::kStandardOutput)); };
  const Result result = RunAttached(io);
  plat::CloseFd(fd);
  const std::string text = Shown(result.text);
  switch (result.outcome) {
    case Outcome::kDetached:
      Say("Detached from node " + door + "; the door goes on.\n");
      return 0;
    case Outcome::kEnded:
      Say("Node " + door + ": the session has ended" + (text.empty() ? "." : ": " + text) + "\n");
      return 0;
    case Outcome::kBusy:
      Complain("node " + door + " is being watched" + (text.empty() ? "." : ": " + text));
      return 1;
    case Outcome::kSignalled:
      Say("Left node " + door + "; the door goes on.\n");
      return 128 + result.signal;
    case Outcome::kLost:
      Complain("the connection to node " + door + " was lost.");
      return 1;
    case Outcome::kBroken:
      Complain("node " + door + " sent " + text + "; detached.");
      return 1;
  }
  return 1;
}

// Attaches to the door a name stands for once it passes every check;
// `gone` says what is wrong when nothing runs under the name.
int CheckAndAttach(const plat::Folder& folder, int node, long pid, const std::string& gone) {
  const std::string door = DoorName(node, pid);
  Reached r = Reach(folder, node, pid);
  switch (r.verdict) {
    case Verdict::kOk:
      return Attach(door, r.fd);
    case Verdict::kAbsent:
    case Verdict::kStale:
      Complain("node " + door + " " + gone);
      return 1;
    case Verdict::kRefused:
      Complain("not attached: " + Shown(r.reason) + ".");
      return 1;
    case Verdict::kFailed:
      Complain("cannot reach node " + door + ": " + Shown(r.reason) + ".");
      return 1;
    case Verdict::kStopped:
      return 128 + r.signal;
  }
  return 1;
}

}  // namespace

int RunWatchCommand(const std::vector<std::string>& args) {
  int askedNode = 0;
  long askedPid = 0;
  if (args.size() > 1 || (args.size() == 1 && !ParseDoorName(args[0], askedNode, askedPid))) {
    Complain("usage: quillo watch [NODE]\n"
             "  NODE: the node number, 1 to 65535; NODE.PID: an older door on that node");
    return 2;
  }
  const bool onTerminal = plat::IsTerminal(plat::kStandardInput) && plat::IsTerminal(plat::kStandardOutput);
  if (!onTerminal) {
    // Listing works anywhere; attaching needs a terminal to draw on.
    if (args.size() == 1) {
      Complain("attaching needs a terminal on standard input and output.");
      return 1;
    }
  }
  if (!plat::InstallStopHandlers()) {
    Complain(std::string("cannot set up: ") + std::strerror(errno));
    return 1;
  }
  // The folder asked about, held open: every name is looked up in it, and
  // no link is followed.
  plat::Folder folder;
  if (!folder.OpenCurrent()) {
    Complain(std::string("cannot read this folder: ") + std::strerror(errno));
    return 1;
  }

  if (args.size() == 1)
    return CheckAndAttach(folder, askedNode, askedPid, "is not running in this folder.");

  // No door named: list them.
  std::vector<Listed> listed;
  int running = 0;
  SocketFile only;  // the door attached to when it is the one that runs
  plat::FileFacts holder;
  int holderNode = 0;  // the node whose name was seen last, and its file
  int heldNode = 0;    // the node whose name was found to be a door
  for (const SocketFile& file : SocketsAmong(folder.Names())) {
    const std::string name = file.pid != 0 ? PidSocketName(file.node, file.pid) : SocketName(file.node);
    plat::FileFacts found;
    const bool seen = folder.FactsAt(name, found);
    // A door's own name beside the node's name it holds: the same socket,
    // listed once.
    if (file.pid != 0 && seen && holderNode == file.node && found.device == holder.device &&
        found.inode == holder.inode)
      continue;
    if (file.pid == 0 && seen) {
      holderNode = file.node;
      holder = found;
    }
    Reached r = Reach(folder, file.node, file.pid);
    if (r.fd >= 0) plat::CloseFd(r.fd);
    Listed entry;
    entry.name = DoorName(file.node, file.pid);
    switch (r.verdict) {
      case Verdict::kAbsent:
      case Verdict::kStale:
        continue;
      case Verdict::kStopped:
        return 128 + r.signal;
      case Verdict::kOk:
        entry.info = r.info;
        // Older: a door of the node that answers holds the node's name.
        entry.older = file.pid != 0 && heldNode == file.node;
        if (file.pid == 0) heldNode = file.node;
        ++running;
        only = file;
        break;
      case Verdict::kRefused:
        entry.problem = "refused: " + r.reason;
        break;
      case Verdict::kFailed:
        entry.problem = "no answer: " + r.reason;
        break;
    }
    listed.push_back(entry);
  }
  if (!listed.empty()) Say(NodeTable(listed));
  if (running == 0) {
    Complain("no node is running in this folder.");
    return 1;
  }
  if (running > 1 || !onTerminal) {
    if (running > 1) Say("quillo watch NODE attaches to one of them.\n");
    return 0;
  }
  // The one door is checked again as it is attached to: the list may have
  // taken a while.
  return CheckAndAttach(folder, only.node, only.pid, "has ended.");
}

}  // namespace watch
