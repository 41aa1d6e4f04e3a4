#include "platform/node_console.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/ascii.h"
#include "platform/console_socket.h"
#include "platform/fd_io.h"
#include "platform/pc.h"
#include "platform/posix_clock.h"
#include "platform/signals.h"

namespace plat {

namespace {

// Connections at once: one watcher and a few that only ask who is on.
constexpr std::size_t kMaxPeers = 8;
// Keys typed ahead of the door; more are dropped, as a full keyboard
// buffer drops them.
constexpr std::size_t kMaxKeys = 256;
// Output a peer may have pending beyond the one frame: small messages only.
constexpr std::size_t kMaxPending = watch::kFrameSize + 1024;
constexpr std::size_t kReadChunk = 4096;

std::string gEndNote;
NodeConsole* gConsole = nullptr;

// True when a door answers on the socket.
bool SomeoneListens(const sockaddr_un& address) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;  // cannot tell: leave it alone
  int r = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int err = errno;
  close(fd);
  return r == 0 || (err != ECONNREFUSED && err != ENOENT);
}

// The temporary second name of a door's socket while it takes the node's
// name.
constexpr char kTakingSuffix[] = ".new";

bool OwnSocket(const struct stat& st) { return S_ISSOCK(st.st_mode) && st.st_uid == geteuid(); }

bool SameFile(const std::string& path, dev_t dev, ino_t ino) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

// The names a door of this node left when it was killed outright: this
// user's sockets (and temporaries of them) whose pid no longer runs and
// where nobody answers.  Another process under a reused pid keeps them.
void SweepGoneDoors(const std::string& folder, int node, pid_t self) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> gone;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.size() > sizeof kTakingSuffix - 1 &&
        name.substr(name.size() - (sizeof kTakingSuffix - 1)) == kTakingSuffix)
      name.remove_suffix(sizeof kTakingSuffix - 1);
    int n = 0;
    long pid = 0;
    if (!watch::ParseSocketName(name, n, pid) || n != node || pid == 0 || pid == self) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    const std::string path = folder + "/" + entry->d_name;
    struct stat st;
    sockaddr_un address;
    if (lstat(path.c_str(), &st) != 0 || !OwnSocket(st) || !FillAddress(path, address)) continue;
    if (name.size() == std::strlen(entry->d_name) && SomeoneListens(address)) continue;
    gone.push_back(path);
  }
  closedir(dir);
  for (const std::string& path : gone) unlink(path.c_str());
}

std::string TwoDigits(int n) {
  std::string text;
  ascii::AppendZeroPadded(text, static_cast<unsigned>(n) % 100, 2);
  return text;
}

}  // namespace

bool WatcherAllowed(uid_t peer, uid_t self) { return peer == self || peer == 0; }

NodeConsole::NodeConsole(std::function<CallerInfo()> info) : info_(std::move(info)) {}

NodeConsole::~NodeConsole() { Close(); }

NodeConsole::ListenResult NodeConsole::Listen(int node, const std::string& folder, pid_t pid) {
  Close();
  node_ = node;
  const std::string path = folder + "/" + watch::PidSocketName(node, pid);
  sockaddr_un address;
  if (!FillAddress(path, address)) return ListenResult::kFailed;
  SweepGoneDoors(folder, node, pid);

  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    // Our own name, left by a door that had this pid before: replaced
    // only when it is this user's socket and nobody answers there.
    if (!OwnSocket(st) || SomeoneListens(address)) return ListenResult::kInUse;
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return ListenResult::kFailed;
  }

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return ListenResult::kFailed;
  // The file is the owner's alone from the moment it exists.
  const mode_t old = umask(0077);
  int r = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int err = errno;
  umask(old);
  if (r != 0) {
    close(fd);
    return err == EADDRINUSE ? ListenResult::kInUse : ListenResult::kFailed;
  }
  chmod(path.c_str(), 0600);
  path_ = path;
  SetEmergencySocketUnlink(path_.c_str());
  if (lstat(path_.c_str(), &st) != 0 || listen(fd, 4) != 0) {
    close(fd);
    unlink(path_.c_str());
    SetEmergencySocketUnlink(nullptr);
    path_.clear();
    return ListenResult::kFailed;
  }
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  listenFd_ = fd;
  TakeNodeName(folder);
  return ListenResult::kListening;
}

// The node's name goes to the newest door: a second name for our socket,
// made under a temporary name and renamed over whatever of ours was there
// (an older door, which keeps its own name, or a stale socket).
void NodeConsole::TakeNodeName(const std::string& folder) {
  const std::string name = folder + "/" + watch::SocketName(node_);
  struct stat st;
  if (lstat(name.c_str(), &st) == 0 ? !OwnSocket(st) : errno != ENOENT) return;
  const std::string temporary = path_ + kTakingSuffix;
  unlink(temporary.c_str());  // ours: the name has our pid in it
  if (link(path_.c_str(), temporary.c_str()) != 0) return;
  if (rename(temporary.c_str(), name.c_str()) != 0) {
    unlink(temporary.c_str());
    return;
  }
  nodePath_ = name;
  SetEmergencyNodeSocketUnlink(nodePath_.c_str(), dev_, ino_);
}

void NodeConsole::Adopt(int fd, uid_t peerUid, pid_t peerPid) {
  if (fd < 0) return;
  if (!WatcherAllowed(peerUid, geteuid()) || peers_.size() >= kMaxPeers) {
    close(fd);
    return;
  }
  SetNonBlocking(fd);
  Peer peer;
  peer.fd = fd;
  peer.pid = peerPid;
  peer.came = MonotonicMillis();
  peers_.push_back(std::move(peer));
  Peer& added = peers_.back();
  Queue(added, watch::Msg::kHello, Hello());
  WriteTo(added);
  Reap();
}

void NodeConsole::AddPollFds(std::vector<pollfd>& fds) const {
  if (listenFd_ >= 0 && peers_.size() < kMaxPeers) fds.push_back({listenFd_, POLLIN, 0});
  for (const Peer& peer : peers_) {
    if (peer.fd < 0) continue;
    short events = POLLIN;
    if (!peer.out.empty() || (peer.attached && dirty_)) events |= POLLOUT;
    fds.push_back({peer.fd, events, 0});
  }
}

void NodeConsole::Service() {
  Expire();
  for (Peer& peer : peers_) {
    if (peer.fd >= 0) ReadFrom(peer);
    if (peer.fd >= 0) WriteTo(peer);
  }
  Reap();
  Accept();
}

long NodeConsole::MillisUntilDue() const {
  long long due = -1;
  for (const Peer& peer : peers_) {
    if (peer.fd < 0 || peer.attached) continue;
    const long long at = peer.came + idleLimit_;
    if (due < 0 || at < due) due = at;
  }
  if (due < 0) return -1;
  return static_cast<long>(std::max(0LL, due - MonotonicMillis()));
}

// Connections that only ask who is on read the hello and go; one that
// stays without attaching would hold a place a watcher needs.
void NodeConsole::Expire() {
  const long long now = MonotonicMillis();
  for (Peer& peer : peers_)
    if (peer.fd >= 0 && !peer.attached && now - peer.came >= idleLimit_) Drop(peer);
  Reap();
}

void NodeConsole::Accept() {
  if (listenFd_ < 0) return;
  for (int i = 0; i < 4 && peers_.size() < kMaxPeers; ++i) {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    uid_t uid = 0;
    pid_t pid = 0;
    if (!PeerOf(fd, uid, pid)) {
      close(fd);
      continue;
    }
    Adopt(fd, uid, pid);
  }
}

void NodeConsole::ReadFrom(Peer& peer) {
  char buf[kReadChunk];
  // A bounded number of reads per wake: a flooding watcher cannot keep the
  // door from its caller.
  for (int i = 0; i < 16 && peer.fd >= 0; ++i) {
    ssize_t n = recv(peer.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      Drop(peer);
      return;
    }
    peer.in.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    watch::Msg type;
    std::string payload;
    while (peer.fd >= 0 && peer.in.Next(type, payload)) Handle(peer, type, payload);
    if (peer.in.Broken()) {
      Drop(peer);
      return;
    }
  }
}

void NodeConsole::Handle(Peer& peer, watch::Msg type, const std::string& payload) {
  switch (type) {
    case watch::Msg::kAttach: {
      if (peer.attached || peer.closing) return;
      for (const Peer& other : peers_) {
        if (other.fd >= 0 && other.attached) {
          const LocalTime& t = other.since;
          Queue(peer, watch::Msg::kBusy,
                "watched since " + TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" +
                    TwoDigits(t.second) + " by pid " + std::to_string(other.pid));
          peer.closing = true;
          return;
        }
      }
      peer.attached = true;
      ++attaches_;
      if (P().clock != nullptr) peer.since = P().clock->Now();
      blanked_ = false;
      keys_.Decoder().Clear();
      dirty_ = model_ != nullptr;
      return;
    }
    case watch::Msg::kKeys: {
      if (!peer.attached) return;
      const long long now = MonotonicMillis();
      keys_.Decoder().Feed(payload, now);
      KeyWaiting();
      return;
    }
    case watch::Msg::kDetach:
      Detach(peer);
      peer.closing = true;
      return;
    default:
      // Messages only the door sends: a confused watcher is let go.
      Drop(peer);
      return;
  }
}

bool NodeConsole::KeyWaiting() {
  keys_.Collect(MonotonicMillis(), kMaxKeys, [this](const std::string& key) {
    if (key != pc::ExtendedKey(pc::kF9)) return false;
    // F9 at the watcher blanks the watcher's own view; the sysop's
    // terminal at the node, if any, is not the watcher's to switch.
    blanked_ = !blanked_;
    dirty_ = model_ != nullptr;
    return true;
  });
  return !keys_.Empty();
}

std::string NodeConsole::ReadKey() {
  if (!KeyWaiting()) return "";
  return keys_.Pop();
}

long NodeConsole::MillisUntilResolved() const { return keys_.MillisUntilResolved(MonotonicMillis()); }

void NodeConsole::OnFlush(const ScreenModel& model) {
  model_ = &model;
  if (!Attached()) return;
  if (model.Generation() != sentGeneration_) dirty_ = true;
  for (Peer& peer : peers_)
    if (peer.fd >= 0 && peer.attached) WriteTo(peer);
  Reap();
}

void NodeConsole::WriteTo(Peer& peer) {
  for (;;) {
    if (peer.out.empty() && peer.attached && dirty_ && model_ != nullptr) {
      // The latest whole picture; frames that could not be sent meanwhile
      // are never queued behind it.
      Queue(peer, watch::Msg::kFrame, Frame());
      sentGeneration_ = model_->Generation();
      dirty_ = false;
    }
    if (peer.out.empty()) {
      if (peer.closing) Drop(peer);
      return;
    }
    if (!SendSome(peer.fd, peer.out)) {
      Drop(peer);
      return;
    }
    // What the socket does not take now waits for the next wake.
    if (!peer.out.empty()) return;
  }
}

void NodeConsole::Queue(Peer& peer, watch::Msg type, const std::string& payload) {
  if (peer.out.size() > kMaxPending) return;
  peer.out += watch::Encode(type, payload);
}

void NodeConsole::Detach(Peer& peer) {
  if (!peer.attached) return;
  peer.attached = false;
  blanked_ = false;
  keys_.Decoder().Clear();
}

void NodeConsole::Drop(Peer& peer) {
  Detach(peer);
  if (peer.fd >= 0) close(peer.fd);
  peer.fd = -1;
}

void NodeConsole::Reap() {
  std::erase_if(peers_, [](const Peer& peer) { return peer.fd < 0; });
}

bool NodeConsole::Attached() const {
  for (const Peer& peer : peers_)
    if (peer.fd >= 0 && peer.attached) return true;
  return false;
}

std::string NodeConsole::Hello() const {
  CallerInfo caller = info_ ? info_() : CallerInfo{};
  std::string who;
  for (const Peer& peer : peers_)
    if (peer.fd >= 0 && peer.attached) who = "pid " + std::to_string(peer.pid);
  // A tab in the name would break the fields apart.
  for (char& c : caller.name)
    if (c == '\t') c = ' ';
  return std::to_string(node_) + "\t" + caller.name + "\t" + std::to_string(caller.minutesLeft) +
         "\t" + who;
}

std::string NodeConsole::Frame() const {
  std::string frame;
  frame.reserve(watch::kFrameSize);
  const ScreenModel& m = *model_;
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    for (int col = 1; col <= ScreenModel::kCols; ++col) {
      const Cell& cell = m.At(row, col);
      frame += static_cast<char>(blanked_ ? ' ' : cell.ch);
      frame += static_cast<char>(blanked_ ? pc::kPlain : cell.attr);
    }
  }
  frame += static_cast<char>(m.CursorRow());
  frame += static_cast<char>(m.CursorCol());
  frame += static_cast<char>(m.CursorVisible() && !blanked_ ? 1 : 0);
  return frame;
}

void NodeConsole::End(const std::string& how) {
  for (Peer& peer : peers_) {
    if (peer.fd < 0) continue;
    if (peer.attached) {
      // The last picture first, then the word; neither may wait.
      WriteTo(peer);
      Queue(peer, watch::Msg::kEnd, how);
    }
    WriteTo(peer);
  }
  Close();
}

void NodeConsole::Close() {
  for (Peer& peer : peers_) Drop(peer);
  peers_.clear();
  if (listenFd_ >= 0) {
    close(listenFd_);
    listenFd_ = -1;
  }
  // The node's name only while it is still ours: a newer door may have
  // taken it.
  if (!nodePath_.empty()) {
    if (SameFile(nodePath_, dev_, ino_)) unlink(nodePath_.c_str());
    SetEmergencyNodeSocketUnlink(nullptr, 0, 0);
    nodePath_.clear();
  }
  if (!path_.empty()) {
    if (SameFile(path_, dev_, ino_)) unlink(path_.c_str());
    SetEmergencySocketUnlink(nullptr);
    path_.clear();
  }
}

void NoteSessionEnd(const char* how) {
  if (gEndNote.empty() && how != nullptr) gEndNote = how;
}

std::string SessionEndNote() { return gEndNote.empty() ? "The session ended." : gEndNote; }

void ClearSessionEndNote() { gEndNote.clear(); }

NodeConsole* CurrentNodeConsole() { return gConsole; }

void InstallNodeConsole(NodeConsole* console) { gConsole = console; }

void OpenNodeConsole(int node) {
  if (gConsole != nullptr) gConsole->Listen(node > 0 ? node : 1);
}

}  // namespace plat
