/*
 * Wraps the POSIX calls that `quillo watch` uses to find and reach a node's console socket. A
 * folder is held open by descriptor, and each name is listed, examined without following links, or
 * opened as an O_PATH handle relative to it. A connect then reaches the socket through that
 * handle. Fill copies the stat fields each check compares and serves both FactsAt and FactsOf. The
 * order of calls is: open the folder, then pass OpenName's descriptor to FactsOf and
 * ConnectToFile, then let PeerOf read the connected end's credentials.
 */
#include "platform/console_socket.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {

namespace {

void Fill(const struct stat& st, FileFacts& facts) {
  facts.link = S_ISLNK(st.st_mode);
  facts.socket = S_ISSOCK(st.st_mode);
  facts.owner = st.st_uid;
  facts.device = st.st_dev;
  facts.inode = st.st_ino;
}

}  // namespace

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The >= leaves room for the terminating NUL that the memcpy below copies; with Linux's 108-byte
  // sun_path, a path may be at most 107 bytes.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

uid_t EffectiveUser() { return geteuid(); }

Folder::~Folder() {
  if (fd_ >= 0) close(fd_);
}

bool Folder::OpenCurrent() {
  fd_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
  owner_ = st.st_uid;
  return true;
}

std::vector<std::string> Folder::Names() const {
  std::vector<std::string> names;
  // The descriptor is duplicated because closedir also closes the one that fdopendir took, and fd_
  // must stay open for later lookups.
  const int fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return names;
  if (DIR* dir = fdopendir(fd)) {
    while (dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
  } else {
    close(fd);
  }
  return names;
}

bool Folder::FactsAt(const std::string& name, FileFacts& facts) const {
  struct stat st;
  if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  Fill(st, facts);
  return true;
}

int Folder::OpenName(const std::string& name) const {
  return openat(fd_, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

bool FactsOf(int fd, FileFacts& facts) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  Fill(st, facts);
  return true;
}

int ConnectToFile(int nameFd, const std::string& name, int& err) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  const auto attempt = [&](const std::string& path) {
    sockaddr_un address;
    if (!FillAddress(path, address)) {
      errno = ENAMETOOLONG;
      return false;
    }
    return connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  };
  if (attempt("/proc/self/fd/" + std::to_string(nameFd))) return fd;
  err = errno;
  // The plain name is tried only when /proc itself is absent; any other failure of the first
  // attempt is returned in err as it is.
  if (err == ENOENT && access("/proc/self/fd", F_OK) != 0) {
    if (attempt(name)) return fd;
    err = errno;
  }
  close(fd);
  return -1;
}

bool PeerOf(int fd, uid_t& uid, pid_t& pid) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
  uid = peer.uid;
  pid = peer.pid;
  return true;
}

}  // namespace plat
