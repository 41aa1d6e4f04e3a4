// The node's console for a watcher: a Unix-domain socket in the door's
// working folder through which `quillo watch` sees the local console's
// picture and types the sysop's keys.  Everything here is non-blocking: a
// slow or stopped watcher never holds up the caller.
#pragma once

#include <sys/types.h>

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

  // Listens on the node's socket in `folder`.  A stale socket (nobody
  // answers) is replaced; a live one, or any other file of that name, is
  // left alone and there is no console.
  ListenResult Listen(int node, const std::string& folder = ".");
  const std::string& SocketPath() const { return path_; }

  // Takes a connected watcher's socket (accepted here, or a socketpair in
  // tests) from a process of the given user.
  void Adopt(int fd, uid_t peerUid, pid_t peerPid);

  // The descriptors a wait watches, appended; writable only while output
  // is pending.
  void AddPollFds(std::vector<pollfd>& fds) const;
  // Accepts, reads and writes whatever is ready, without blocking.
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
  };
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
  std::vector<Peer> peers_;
  const ScreenModel* model_ = &P().screen;
  unsigned long long sentGeneration_ = ~0ULL;
  bool dirty_ = false;
  bool blanked_ = false;
  KeyDecoder decoder_;
  std::deque<std::string> keys_;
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
