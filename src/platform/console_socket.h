// The node console's socket files as `quillo watch` reaches them: the
// folder they are in, held open; what a name there is, looked at without
// following a link; connecting to the very file that was looked at; and
// whose process answers.  The door's side (platform/node_console) shares
// the socket address.  door/watch decides what to trust.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct sockaddr_un;

namespace plat {

// The address of the socket file at `path`; false when the path is too
// long for one.
bool FillAddress(const std::string& path, sockaddr_un& address);

uid_t EffectiveUser();

// What a file is.
struct FileFacts {
  bool link = false;
  bool socket = false;
  uid_t owner = 0;
  dev_t device = 0;
  ino_t inode = 0;
};

// A folder held open, so that every name is looked up in the same one.
class Folder {
 public:
  Folder() = default;
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Opens the current folder; false with errno set.
  bool OpenCurrent();
  uid_t Owner() const { return owner_; }
  // Every name in it, "." and ".." included; none when it cannot be read.
  std::vector<std::string> Names() const;
  // What `name` is, a link itself rather than what it points to; false
  // with errno set.
  bool FactsAt(const std::string& name, FileFacts& facts) const;
  // A descriptor that only names the file `name` (a link is not
  // followed): for FactsOf and ConnectToFile; -1 with errno set.
  int OpenName(const std::string& name) const;

 private:
  int fd_ = -1;
  uid_t owner_ = 0;
};

// What the file a descriptor stands for is; false with errno set.
bool FactsOf(int fd, FileFacts& facts);

// Connects to the socket file that `nameFd` (from Folder::OpenName)
// names: through /proc the kernel takes that very file, so the name cannot
// be swapped in between.  Without /proc, `name` itself is used.  The
// connected socket, or -1 with the failure in `err`.
int ConnectToFile(int nameFd, const std::string& name, int& err);

// The user and process at the other end of a connected socket; false with
// errno set.
bool PeerOf(int fd, uid_t& uid, pid_t& pid);

}  // namespace plat
