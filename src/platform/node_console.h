// The node's console for a watcher: a Unix-domain socket in the door's
// working folder through which `quillo watch` sees the local console's
// picture and types the sysop's keys.  Everything here is non-blocking: a
// slow or stopped watcher never holds up the caller.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/platform.h"
#include "platform/watch_protocol.h"

struct pollfd;

namespace plat {

// Who may use the console: the door's own user, or root.
bool WatcherAllowed(uid_t peer, uid_t self);

// What the hello says about the visit.
struct CallerInfo {
  std::string name;
  int minutesLeft = 0;
};

class NodeConsole : public Keyboard {
 public:
  enum class ListenResult { kListening, kInUse, kFailed };

  explicit NodeConsole(std::function<CallerInfo()> info);
  ~NodeConsole() override;
  NodeConsole(const NodeConsole&) = delete;
  NodeConsole& operator=(const NodeConsole&) = delete;

  // Listens in `folder` on the door's own socket, quillo-node<N>.<pid>.sock,
  // and gives it the node's name, quillo-node<N>.sock, too: the newest door
  // on a node takes the name over from an older one of this user (which
  // keeps its own name) or from a stale socket.  A node's name that is
  // anything else (another user's socket, a link, a file) is left alone:
  // the door is then reachable by its own name only.  Stale sockets of
  // this node's doors that are gone are swept.  kInUse: the own name is
  // taken by something that is not this user's stale socket.
  ListenResult Listen(int node, const std::string& folder = ".", pid_t pid = getpid());
  // The node's name, when this door took it.
  const std::string& NodeSocketPath() const { return nodePath_; }

  // A connection that has not attached this long after it came is closed.
  void SetIdleLimit(long millis) { idleLimit_ = millis; }
  // Milliseconds until the next such connection is due; -1 when none.
  // Waits end then and call Service.
  long MillisUntilDue() const;

  // Takes a connected watcher's socket (accepted here, or a socketpair in
  // tests) from a process of the given user.
  void Adopt(int fd, uid_t peerUid, pid_t peerPid);

  // The descriptors a wait watches, appended; writable only while output
  // is pending.  The listening socket is left out while the connections
  // are at their limit: newcomers wait in the backlog until one is dropped.
  void AddPollFds(std::vector<pollfd>& fds) const;
  // Drops idle connections; accepts, reads and writes whatever is ready,
  // without blocking.
  void Service();

  // The screen was flushed: the watcher gets the picture when it changed.
  void OnFlush(const ScreenModel& model);

  // The watcher's keys, decoded as the local keyboard's are.
  std::string ReadKey() override;
  bool KeyWaiting();
  // Milliseconds until a pending escape sequence resolves; -1 when none.
  long MillisUntilResolved() const;

  // The session has ended: says how (best effort), closes, removes the
  // socket file.
  void End(const std::string& how);
  void Close();

  bool Attached() const;
  // How many times a watcher has attached so far: a count that moved
  // tells the door to bring what the watcher sees up to date.
  unsigned long Attaches() const { return attaches_; }
  bool Blanked() const { return blanked_; }

 private:
  struct Peer {
    int fd = -1;
    watch::Decoder in;
    std::string out;
    bool attached = false;
    bool closing = false;  // close once `out` is written
    pid_t pid = 0;
    LocalTime since;
    long long came = 0;  // monotonic milliseconds
  };
  void TakeNodeName(const std::string& folder);
  void Expire();
  void Accept();
  void ReadFrom(Peer& peer);
  void Handle(Peer& peer, watch::Msg type, const std::string& payload);
  void WriteTo(Peer& peer);
  void Drop(Peer& peer);
  void Detach(Peer& peer);
  void Queue(Peer& peer, watch::Msg type, const std::string& payload);
  std::string Hello() const;
  std::string Frame() const;
  void Reap();

  std::function<CallerInfo()> info_;
  int node_ = 1;
  int listenFd_ = -1;
  std::string path_;
  std::string nodePath_;
  dev_t dev_ = 0;  // the socket file's identity, for removing only our own names
  ino_t ino_ = 0;
  long idleLimit_ = 5000;
  std::vector<Peer> peers_;
  const ScreenModel* model_ = &P().screen;
  unsigned long long sentGeneration_ = ~0ULL;
  bool dirty_ = false;
  bool blanked_ = false;
  unsigned long attaches_ = 0;
  KeyQueue keys_;
};

// The sysop's keys from both the node's own keyboard (first) and the
// watcher.
class MergedKeyboard : public Keyboard {
 public:
  MergedKeyboard(Keyboard* local, NodeConsole* console) : local_(local), console_(console) {}
  std::string ReadKey() override {
    std::string key = local_ != nullptr ? local_->ReadKey() : "";
    if (key.empty() && console_ != nullptr) key = console_->ReadKey();
    return key;
  }

 private:
  Keyboard* local_;
  NodeConsole* console_;
};

// How the session ended, for the watcher; the first word stays.
void NoteSessionEnd(const char* how);
std::string SessionEndNote();
void ClearSessionEndNote();

// The console of this process, if any (installed by main).
NodeConsole* CurrentNodeConsole();
void InstallNodeConsole(NodeConsole* console);
// Opens the installed console's socket once the node is known; nothing
// when no console is installed.
void OpenNodeConsole(int node);

}  // namespace plat
