#include "door/watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/local_terminal.h"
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

std::vector<int> NodesAmong(const std::vector<std::string>& names) {
  std::vector<int> nodes;
  const std::string prefix = "quillo-node", suffix = ".sock";
  for (const std::string& name : names) {
    if (name.size() <= prefix.size() + suffix.size()) continue;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const int node = ParseNodeNumber(digits);
    // Only the name the door itself makes: no leading zeros.
    if (node != 0 && SocketName(node) == name) nodes.push_back(node);
  }
  std::sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  return nodes;
}

namespace {

// Bytes of messages the watcher keeps for a door that does not read.
constexpr std::size_t kMaxQueuedKeys = 64 * 1024;

// Sends what it can without waiting; false when the door is gone.
bool SendSome(int fd, std::string& out) {
  while (!out.empty()) {
    ssize_t n = send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      out.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    } else {
      return false;
    }
  }
  return true;
}

// The last words to the door: a short while for them to leave, never a hang.
void SendBeforeLeaving(int fd, std::string out) {
  for (int tries = 0; tries < 10 && !out.empty(); ++tries) {
    if (!SendSome(fd, out)) return;
    if (out.empty()) return;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 100) < 0 && errno != EINTR) return;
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
    pollfd fds[4];
    int count = 0;
    fds[count++] = {io.socket, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0};
    const int stopAt = count;
    fds[count++] = {io.stop, POLLIN, 0};
    int keysAt = -1, resizeAt = -1;
    if (terminal && io.keys >= 0) {
      keysAt = count;
      fds[count++] = {io.keys, POLLIN, 0};
    }
    if (io.resize >= 0) {
      resizeAt = count;
      fds[count++] = {io.resize, POLLIN, 0};
    }
    if (poll(fds, static_cast<nfds_t>(count), -1) < 0) {
      if (errno == EINTR) continue;
      return finish({Outcome::kLost, std::strerror(errno)});
    }

    if (fds[stopAt].revents != 0) {
      unsigned char sig = 0;
      ssize_t n = read(io.stop, &sig, 1);
      if (n == 1) {
        // Nothing more is said to the door: closing is a detach.
        return finish({Outcome::kSignalled, "", sig});
      }
    }

    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[16384];
      ssize_t n = recv(io.socket, buf, sizeof buf, MSG_DONTWAIT);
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

    if (resizeAt >= 0 && fds[resizeAt].revents != 0) {
      if (io.drainResize) io.drainResize();
      if (terminal) terminal->Flush(model);
    }

    if (keysAt >= 0 && fds[keysAt].revents != 0) {
      char buf[512];
      ssize_t n = read(io.keys, buf, sizeof buf);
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
    if (!SendSome(io.socket, out)) out.clear();
  }
}

// --- The command ---

namespace {

int gStopPipe[2] = {-1, -1};

void OnStop(int sig) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  ssize_t ignored = write(gStopPipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

bool InstallStopHandlers() {
  if (gStopPipe[0] < 0) {
    if (pipe(gStopPipe) != 0) return false;
    for (int fd : gStopPipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction act{};
    act.sa_handler = OnStop;
    sigemptyset(&act.sa_mask);
    sigaction(sig, &act, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
  plat::InstallResizeHandler();
  return true;
}

void Say(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}
void Complain(const std::string& text) { std::fputs(("quillo watch: " + text + "\n").c_str(), stderr); }

enum class Connect { kOk, kAbsent, kStale, kStranger, kClosed, kFailed };

// Connects to a node's socket in the current folder.  A door run by
// another user (not root) is not trusted with the sysop's keys, unless the
// sysop is root: the door lets in only its own user and root anyway.
Connect ConnectTo(int node, int& fd) {
  fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Connect::kFailed;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string name = SocketName(node);
  std::memcpy(addr.sun_path, name.c_str(), name.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    close(fd);
    fd = -1;
    if (err == ENOENT) return Connect::kAbsent;
    if (err == ECONNREFUSED) return Connect::kStale;
    if (err == EACCES || err == EPERM) return Connect::kClosed;
    errno = err;
    return Connect::kFailed;
  }
  ucred peer{};
  socklen_t len = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 ||
      (peer.uid != getuid() && peer.uid != 0 && getuid() != 0)) {
    close(fd);
    fd = -1;
    return Connect::kStranger;
  }
  return Connect::kOk;
}

// The door's kHello, waited for a few seconds at most.
bool ReadHello(int fd, NodeInfo& info) {
  Decoder decoder;
  for (int waited = 0; waited < 30; ++waited) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, 100);
    if (r < 0 && errno != EINTR) return false;
    if (r <= 0) continue;
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    decoder.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    Msg type;
    std::string payload;
    if (decoder.Next(type, payload)) return type == Msg::kHello && ParseHello(payload, info);
    if (decoder.Broken()) return false;
  }
  return false;
}

std::vector<std::string> FolderNames() {
  std::vector<std::string> names;
  if (DIR* dir = opendir(".")) {
    while (dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

std::string Padded(std::string text, std::size_t width) {
  if (text.size() > width) text.resize(width);
  text.resize(width, ' ');
  return text;
}

int Attach(int node, int fd) {
  AttachIo io;
  io.socket = fd;
  io.keys = STDIN_FILENO;
  io.stop = gStopPipe[0];
  io.resize = plat::SignalFd();
  io.drainResize = plat::DrainSignalFd;
  io.openTerminal = [] { return std::unique_ptr<plat::Renderer>(plat::OpenLocalTerminal(STDIN_FILENO, STDOUT_FILENO)); };
  const Result result = RunAttached(io);
  close(fd);
  const std::string n = std::to_string(node);
  switch (result.outcome) {
    case Outcome::kDetached:
      Say("Detached from node " + n + "; the door goes on.\n");
      return 0;
    case Outcome::kEnded:
      Say("Node " + n + ": the session has ended" + (result.text.empty() ? "." : ": " + result.text) + "\n");
      return 0;
    case Outcome::kBusy:
      Complain("node " + n + " is being watched" + (result.text.empty() ? "." : ": " + result.text));
      return 1;
    case Outcome::kSignalled:
      Say("Left node " + n + "; the door goes on.\n");
      return 128 + result.signal;
    case Outcome::kLost:
      Complain("the connection to node " + n + " was lost.");
      return 1;
    case Outcome::kBroken:
      Complain("node " + n + " sent " + result.text + "; detached.");
      return 1;
  }
  return 1;
}

}  // namespace

int RunWatchCommand(const std::vector<std::string>& args) {
  if (args.size() > 1 || (args.size() == 1 && ParseNodeNumber(args[0]) == 0)) {
    Complain("usage: quillo watch [NODE]   (NODE: the node number, 1 to 65535)");
    return 2;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    // Listing works anywhere; attaching needs a terminal to draw on.
    if (args.size() == 1) {
      Complain("attaching needs a terminal on standard input and output.");
      return 1;
    }
  }
  if (!InstallStopHandlers()) {
    Complain(std::string("cannot set up: ") + std::strerror(errno));
    return 1;
  }

  if (args.size() == 1) {
    const int node = ParseNodeNumber(args[0]);
    int fd = -1;
    switch (ConnectTo(node, fd)) {
      case Connect::kOk:
        return Attach(node, fd);
      case Connect::kAbsent:
      case Connect::kStale:
        Complain("node " + std::to_string(node) + " is not running in this folder.");
        return 1;
      case Connect::kStranger:
        Complain("node " + std::to_string(node) + "'s socket belongs to another user; not attached.");
        return 1;
      case Connect::kClosed:
        Complain("node " + std::to_string(node) + " is not open to this user (the door's own user or root may watch).");
        return 1;
      case Connect::kFailed:
        Complain("cannot reach node " + std::to_string(node) + ": " + std::strerror(errno));
        return 1;
    }
    return 1;
  }

  // No node named: list the running ones.
  std::vector<NodeInfo> running;
  for (int node : NodesAmong(FolderNames())) {
    int fd = -1;
    const Connect connected = ConnectTo(node, fd);
    if (connected == Connect::kStranger || connected == Connect::kClosed)
      Complain("node " + std::to_string(node) + " runs as another user; skipped.");
    if (connected != Connect::kOk) continue;
    NodeInfo info;
    if (ReadHello(fd, info)) {
      info.node = node;
      running.push_back(info);
    }
    close(fd);
  }
  if (running.empty()) {
    Complain("no node is running in this folder.");
    return 1;
  }
  std::string table = "Node  Caller                     Minutes left  Watched by\n";
  for (const NodeInfo& info : running) {
    std::string node = std::to_string(info.node);
    table += std::string(4 - std::min<std::size_t>(4, node.size()), ' ') + node + "  " +
             Padded(info.caller, 25) + "  " + Padded(info.minutesLeft, 12) + "  " + info.watcher;
    while (!table.empty() && table.back() == ' ') table.pop_back();
    table += '\n';
  }
  Say(table);
  if (running.size() > 1 || !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    if (running.size() > 1) Say("quillo watch NODE attaches to one of them.\n");
    return 0;
  }
  const int node = running.front().node;
  int fd = -1;
  if (ConnectTo(node, fd) != Connect::kOk) {
    Complain("node " + std::to_string(node) + " has ended.");
    return 1;
  }
  return Attach(node, fd);
}

}  // namespace watch
