#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "platform/ascii.h"
#include "platform/fd_io.h"
#include "platform/platform.h"
#include "platform/posix_clock.h"
#include "platform/runerror.h"
#include "platform/signals.h"

namespace dos {

namespace {

std::string g_commandTail;
std::vector<std::string> g_arguments;

// ---------------------------------------------------------------------------
// Errors

[[noreturn]] void Fail(int number) { throw plat::RunError{number}; }

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ParentOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The error number for a failed call on the file `path` (already resolved).
int ErrorFor(int err, const std::string& path) {
  switch (err) {
    case ENOENT:
      // A missing file is 53 only when the folder it should be in exists.
      return IsDirectory(ParentOf(path)) ? plat::kErrFileNotFound : plat::kErrPathNotFound;
    case ENOTDIR:
      return plat::kErrPathNotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // a file-size limit: the same as a full disk to the door
      return plat::kErrDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return plat::kErrPermission;
    case ENAMETOOLONG:
      return plat::kErrBadFileName;
    default:
      return plat::kErrPathFileAccess;
  }
}

[[noreturn]] void FailErrno(const std::string& path) { Fail(ErrorFor(errno, path)); }

// A name the file system can never take: refused before any call.
void CheckName(const std::string& dosPath) {
  if (dosPath.empty() || dosPath.find('\0') != std::string::npos) Fail(plat::kErrBadFileName);
}

// ---------------------------------------------------------------------------
// Names

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii::Upper(a[i]) != ascii::Upper(b[i])) return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` that is `name` whatever its case; "" when none.  Of
// several entries differing only in case the smallest name wins, so that
// the answer does not depend on the directory's order.
std::string FindIgnoringCase(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return "";
  std::string best;
  while (dirent* e = ::readdir(d)) {
    std::string entry = e->d_name;
    if (SameIgnoringCase(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  ::closedir(d);
  return best;
}

void WriteAll(int fd, const std::string& bytes, const std::string& path) {
  if (plat::WriteFully(fd, bytes) < bytes.size()) FailErrno(path);
}

std::string BaseOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t NewFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Temporaries of a replacement, beside the file: this prefix, the
// writer's process number, "." and six random characters.
std::string TempNamePrefix(const std::string& base) { return "." + base + "."; }

// ---------------------------------------------------------------------------
// Places: where a write lands once the links on the way are checked

// A descriptor closed when the block is left, however it is left.
struct Descriptor {
  int fd;
  explicit Descriptor(int f = -1) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    Reset(std::exchange(other.fd, -1));
    return *this;
  }
  void Reset(int f) {
    if (fd >= 0) ::close(fd);
    fd = f;
  }
  // Closes now, for the error a close may report.
  int Close() {
    int rc = ::close(fd);
    fd = -1;
    return rc;
  }
};

// A name in a folder that is open (O_PATH): every operation on the file
// goes relative to the folder, so nothing swapped into the path after it
// was checked can lead the door elsewhere.
struct Place {
  Descriptor folder;
  std::string name;
};

// What a link as the last component of a path is to the door.
enum class LastLink { kFollow, kRefuse };

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  std::string::size_type pos = 0;
  while (pos <= path.size()) {
    std::string::size_type slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    parts.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return parts;
}

bool Skipped(const std::string& part) { return part.empty() || part == "."; }

// Whether a link (or a file) in the folder may steer the door's writes: it
// belongs to the door's user or to the folder's owner, as the kernel's
// protected-links rule has it for shared folders.  Anyone else could have
// planted it to make the door write where they cannot.
bool TrustedOwner(const struct stat& entry, int folder) {
  if (entry.st_uid == ::geteuid()) return true;
  struct stat dir;
  return ::fstat(folder, &dir) == 0 && entry.st_uid == dir.st_uid;
}

int OpenFolder(const char* path) {
  int fd = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) FailErrno(path);
  return fd;
}

// Walks the path component by component from the working folder (or the
// root), following only trusted links, to the folder of its last component.
// A last component that is a link is followed the same way, or refused.  A
// missing last component is fine (a file to create); a missing folder on
// the way is error 76.
Place Locate(const std::string& real, LastLink last) {
  std::vector<std::string> todo = Components(real);
  std::reverse(todo.begin(), todo.end());  // the next component at the back
  Descriptor folder(OpenFolder(!real.empty() && real[0] == '/' ? "/" : "."));
  int links = 0;
  while (!todo.empty()) {
    std::string part = todo.back();
    todo.pop_back();
    if (Skipped(part)) continue;
    bool isLast = std::all_of(todo.begin(), todo.end(), Skipped);
    // O_PATH and O_NOFOLLOW: the very entry that is there, link or not.
    Descriptor entry(::openat(folder.fd, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (entry.fd < 0) {
      int err = errno;
      if (err == ENOENT && isLast) return Place{std::move(folder), part};
      Fail(err == ENOENT ? plat::kErrPathNotFound : ErrorFor(err, real));
    }
    struct stat st;
    if (::fstat(entry.fd, &st) != 0) FailErrno(real);
    if (S_ISLNK(st.st_mode)) {
      if (isLast && last == LastLink::kRefuse) Fail(plat::kErrPermission);
      if (!TrustedOwner(st, folder.fd)) Fail(plat::kErrPermission);
      if (++links > 40) Fail(plat::kErrPathFileAccess);  // a loop of links
      std::string target(4096, '\0');
      ssize_t n = ::readlinkat(entry.fd, "", target.data(), target.size());
      if (n < 0) FailErrno(real);
      if (static_cast<std::size_t>(n) >= target.size()) Fail(plat::kErrBadFileName);
      target.resize(static_cast<std::size_t>(n));
      if (target.empty()) Fail(plat::kErrPathFileAccess);
      if (target[0] == '/') folder.Reset(OpenFolder("/"));
      std::vector<std::string> parts = Components(target);
      todo.insert(todo.end(), parts.rbegin(), parts.rend());
      continue;
    }
    if (isLast) {
      if (part == "..") Fail(plat::kErrPathFileAccess);  // a folder
      return Place{std::move(folder), part};
    }
    if (!S_ISDIR(st.st_mode)) Fail(plat::kErrPathNotFound);
    folder = std::move(entry);
  }
  Fail(plat::kErrPathFileAccess);  // the path names a folder
}

// Opens the file at the place for writing, never through a link (one
// swapped in after the walk is refused) and never blocking (a FIFO).  It
// must be a plain file; a door's own file must belong to the door's user.
int OpenPlaced(const Place& place, int flags, mode_t mode, bool own, const std::string& real) {
  int fd = ::openat(place.folder.fd, place.name.c_str(),
                    flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) Fail(errno == ELOOP ? plat::kErrPermission : ErrorFor(errno, real));
  Descriptor file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) FailErrno(real);
  if (!S_ISREG(st.st_mode)) Fail(plat::kErrPathFileAccess);
  if (own && st.st_uid != ::geteuid()) Fail(plat::kErrPermission);
  return std::exchange(file.fd, -1);
}

// Six random characters for a temporary's name.
std::string RandomSuffix() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(plat::kErrPathFileAccess);
    got += static_cast<std::size_t>(n);
  }
  std::string suffix;
  for (unsigned char b : bytes) suffix += kChars[b % (sizeof kChars - 1)];
  return suffix;
}

std::string TempName(const std::string& base) {
  return TempNamePrefix(base) + std::to_string(::getpid()) + "." + RandomSuffix();
}

// How a replacement's temporary gets its contents and its name.
struct Temporary {
  Descriptor file;
  std::string name;  // empty while it has none
};

// An owner-only temporary beside the file: anonymous where the file system
// allows, so a door killed while writing leaves nothing behind, otherwise
// named after the file (see SweepStaleTemporaries).
Temporary CreateTemporary(const Place& place, bool anonymous, const std::string& real) {
  Temporary temp;
  if (anonymous) {
    temp.file.Reset(::openat(place.folder.fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (temp.file.fd >= 0) return temp;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) FailErrno(real);
  }
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = TempName(place.name);
    int fd = ::openat(place.folder.fd, name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) FailErrno(real);
    temp.file.Reset(fd);
    temp.name = name;
    plat::SetEmergencyUnlinkAt(place.folder.fd, temp.name.c_str());
    return temp;
  }
  Fail(plat::kErrPathFileAccess);
}

// Gives a whole anonymous temporary its name; false when this system
// cannot link one in (then a named temporary is written instead).
bool NameTemporary(Temporary& temp, const Place& place, const std::string& real) {
  const std::string procPath = "/proc/self/fd/" + std::to_string(temp.file.fd);
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = TempName(place.name);
    // The name is set first: the watchdog may end the door between the
    // link and the rename.
    plat::SetEmergencyUnlinkAt(place.folder.fd, name.c_str());
    int rc = ::linkat(temp.file.fd, "", place.folder.fd, name.c_str(), AT_EMPTY_PATH);
    if (rc != 0 && (errno == EPERM || errno == ENOENT || errno == EINVAL))
      rc = ::linkat(AT_FDCWD, procPath.c_str(), place.folder.fd, name.c_str(), AT_SYMLINK_FOLLOW);
    if (rc == 0) {
      temp.name = name;
      return true;
    }
    int err = errno;
    plat::SetEmergencyUnlink(nullptr);
    if (err == EEXIST) continue;
    if (err == EPERM || err == ENOENT || err == EINVAL || err == EOPNOTSUPP) return false;
    Fail(ErrorFor(err, real));
  }
  Fail(plat::kErrPathFileAccess);
}

// Writes the bytes into the temporary, gives it the owner and mode the
// replaced file had (or a new file's), and makes it durable.
void FillTemporary(Temporary& temp, const std::string& bytes, const struct stat* old, mode_t mode,
                   const std::string& real) {
  WriteAll(temp.file.fd, bytes, real);
  if (old != nullptr) {
    // The owner first: a change of owner may clear the set-id bits that
    // the mode below puts back.  Only root may give a file away; a member
    // of the file's group may still keep the group.
    if (::fchown(temp.file.fd, old->st_uid, old->st_gid) != 0) {
      int ignored = ::fchown(temp.file.fd, static_cast<uid_t>(-1), old->st_gid);
      (void)ignored;
    }
  }
  if (::fchmod(temp.file.fd, mode) != 0) FailErrno(real);
  if (::fsync(temp.file.fd) != 0) FailErrno(real);
}

// Replaces the file at the place with the bytes: see ReplaceFile.  `mode`
// overrides the mode the file gets (-1: the old file's, or a new file's).
void ReplaceAt(const Place& place, const std::string& bytes, bool own, int mode,
               const std::string& real) {
  struct stat old;
  bool replacing = ::fstatat(place.folder.fd, place.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!replacing && errno != ENOENT) FailErrno(real);
  if (replacing && S_ISLNK(old.st_mode)) Fail(plat::kErrPermission);  // put there meanwhile
  // Only a plain file is ever replaced: a device, a FIFO or a folder in its
  // place is refused, never turned into a file.
  if (replacing && !S_ISREG(old.st_mode)) Fail(plat::kErrPathFileAccess);
  if (replacing && own && old.st_uid != ::geteuid()) Fail(plat::kErrPermission);
  const mode_t newMode = mode >= 0 ? static_cast<mode_t>(mode)
                                   : replacing ? (old.st_mode & 07777) : NewFileMode();

  Temporary temp;
  try {
    temp = CreateTemporary(place, true, real);
    FillTemporary(temp, bytes, replacing ? &old : nullptr, newMode, real);
    if (temp.name.empty() && !NameTemporary(temp, place, real)) {
      temp = CreateTemporary(place, false, real);
      FillTemporary(temp, bytes, replacing ? &old : nullptr, newMode, real);
    }
    int rc = temp.file.Close();
    if (rc != 0) FailErrno(real);
    if (::renameat(place.folder.fd, temp.name.c_str(), place.folder.fd, place.name.c_str()) != 0)
      FailErrno(real);
  } catch (...) {
    if (!temp.name.empty()) ::unlinkat(place.folder.fd, temp.name.c_str(), 0);
    plat::SetEmergencyUnlink(nullptr);
    throw;
  }
  plat::SetEmergencyUnlink(nullptr);
  // Make the rename itself durable; a failure here leaves a complete file.
  int dfd = ::openat(place.folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// The path's last component is a name a file can have.
void CheckFileName(const std::string& real) {
  std::string base = BaseOf(real);
  if (base.empty() || base == "." || base == "..") Fail(plat::kErrBadFileName);
}

}  // namespace

// ---------------------------------------------------------------------------
// Process

void SetCommandTail(int argc, char** argv) {
  g_commandTail.clear();
  g_arguments.clear();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) g_commandTail += ' ';
    g_commandTail += argv[i];
    g_arguments.emplace_back(argv[i]);
  }
}

const std::string& CommandTail() { return g_commandTail; }
const std::vector<std::string>& Arguments() { return g_arguments; }

std::string Environ(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? "" : value;
}

// ---------------------------------------------------------------------------
// Files

namespace {

// "X:/..." once backslashes are slashes.
bool IsDrivePath(const std::string& path) {
  return path.size() >= 3 && ascii::IsLetter(path[0]) && path[1] == ':' && path[2] == '/';
}

// The folder of the drive, ending in "/".
std::string DriveFolder(char letter) {
  const std::string variable = DriveVariable(letter);
  std::string folder = Environ(variable);
  if (folder.empty()) {
    const char upper = static_cast<char>(letter & ~0x20);
    throw plat::RunError{plat::kErrDeviceUnavailable, plat::CurrentSectionLine(),
                         "set " + variable + " to the folder of drive " + upper + ":"};
  }
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string DriveVariable(char letter) {
  return std::string("TRELLIS_DRIVE_") + static_cast<char>(letter & ~0x20);
}

std::string ResolvePath(const std::string& dosPath) {
  std::string path = dosPath;
  std::replace(path.begin(), path.end(), '\\', '/');

  std::string result;
  std::string::size_type pos = 0;
  if (IsDrivePath(path)) {
    result = DriveFolder(path[0]);
    pos = 3;
  } else if (!path.empty() && path[0] == '/') {
    result = "/";
    pos = 1;
  }
  bool searching = true;  // false once a component is missing: nothing below it exists
  while (pos <= path.size()) {
    std::string::size_type slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(pos, slash - pos);
    std::string dir = result;
    if (searching && !part.empty() && part != "." && part != "..") {
      if (!Exists(dir + part)) {
        std::string found = FindIgnoringCase(dir, part);
        if (found.empty()) {
          searching = false;
        } else {
          part = found;
        }
      }
    }
    result += part;
    if (slash < path.size()) result += '/';
    pos = slash + 1;
  }
  return result;
}

bool FileExists(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  struct stat st;
  return ::stat(ResolvePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

long long FileLength(const std::string& path) {
  CheckName(path);
  std::string real = ResolvePath(path);
  struct stat st;
  if (::stat(real.c_str(), &st) != 0) FailErrno(real);
  if (S_ISDIR(st.st_mode)) Fail(plat::kErrPathFileAccess);
  return st.st_size;
}

void DeleteFile(const std::string& path) {
  CheckName(path);
  std::string real = ResolvePath(path);
  if (::unlink(real.c_str()) != 0) FailErrno(real);
}

TextLines ReadTextLines(const std::string& path, std::size_t maxLines) {
  CheckName(path);
  std::string real = ResolvePath(path);
  TextLines text;
  if (maxLines == 0) return text;
  // Not blocking on open: a FIFO in the file's place must not hang the door.
  int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) FailErrno(real);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    Fail(plat::kErrPathFileAccess);
  }

  bool sawEnd = false;
  bool afterCr = false;  // the last byte ended a line with CR: an LF next belongs to it
  bool inLine = false;   // a line has begun and not ended
  std::string line;
  auto endLine = [&](LineEnd how) {
    if (!sawEnd) text.ending = how;
    sawEnd = true;
    text.lines.push_back(line);
    line.clear();
    inLine = false;
  };
  // Whether the first line end is CR or CR LF is known only at the byte
  // after the CR, which may lie beyond the last line wanted.
  auto firstEndOpen = [&] { return afterCr && text.lines.size() == 1; };
  // On the heap, where it is given back: on the stack it would keep a page
  // of every running door resident for the whole visit.
  constexpr std::size_t kChunk = 4096;
  const std::unique_ptr<char[]> buf(new char[kChunk]);
  bool done = false;
  while (!done) {
    ssize_t n = ::read(fd, buf.get(), kChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      Fail(ErrorFor(err, real));
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      char c = buf[i];
      if (afterCr) {
        bool first = firstEndOpen();
        afterCr = false;
        if (c == '\n') {
          if (first) text.ending = LineEnd::kCrLf;
          if (text.lines.size() >= maxLines) {
            done = true;
            break;
          }
          continue;
        }
      }
      if (text.lines.size() >= maxLines) {
        done = true;
        break;
      }
      if (c == '\r') {
        endLine(LineEnd::kCr);
        afterCr = true;
      } else if (c == '\n') {
        endLine(LineEnd::kLf);
      } else {
        inLine = true;
        if (line.size() < kMaxLineLength) {
          line += c;
        } else {
          text.cut = true;
        }
      }
      if (text.lines.size() >= maxLines && !firstEndOpen()) {
        done = true;
        break;
      }
    }
  }
  ::close(fd);
  if (inLine && text.lines.size() < maxLines) text.lines.push_back(line);
  return text;
}

std::vector<std::string> ReadLines(const std::string& path, std::size_t maxLines) {
  return ReadTextLines(path, maxLines).lines;
}

const char* LineEndBytes(LineEnd ending) {
  switch (ending) {
    case LineEnd::kLf: return "\n";
    case LineEnd::kCr: return "\r";
    case LineEnd::kCrLf: break;
  }
  return "\r\n";
}

void ReplaceFile(const std::string& path, const std::string& bytes) {
  CheckName(path);
  std::string real = ResolvePath(path);
  CheckFileName(real);
  ReplaceAt(Locate(real, LastLink::kFollow), bytes, false, -1, real);
}

void ReplaceOwnFile(const std::string& path, const std::string& bytes) {
  CheckName(path);
  std::string real = ResolvePath(path);
  CheckFileName(real);
  ReplaceAt(Locate(real, LastLink::kRefuse), bytes, true, -1, real);
}

void SweepStaleTemporaries(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return;
  std::optional<Place> place;
  try {
    place.emplace(Locate(ResolvePath(path), LastLink::kFollow));
  } catch (const plat::RunError&) {
    return;  // no trusted place: nothing of the door's there to sweep
  }
  std::string prefix = TempNamePrefix(place->name);
  int listFd = ::openat(place->folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  DIR* d = ::fdopendir(listFd);
  if (d == nullptr) {
    ::close(listFd);
    return;
  }
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // The rest is the writer's process number, a dot and six characters.
    std::string rest = name.substr(prefix.size());
    std::string::size_type dot = rest.find('.');
    if (dot == 0 || dot == std::string::npos || rest.size() - dot - 1 != 6) continue;
    std::string pid = rest.substr(0, dot);
    if (pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t writer = static_cast<pid_t>(std::stol(pid));
    if (writer <= 0 || writer == ::getpid()) continue;
    if (::kill(writer, 0) == 0 || errno != ESRCH) continue;  // the writer lives
    stale.push_back(name);
  }
  ::closedir(d);
  for (const std::string& name : stale) {
    struct stat st;
    if (::fstatat(place->folder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode))
      ::unlinkat(place->folder.fd, name.c_str(), 0);
  }
}

bool OwnedByTrustedUser(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  try {
    Place place = Locate(ResolvePath(path), LastLink::kFollow);
    struct stat st;
    if (::fstatat(place.folder.fd, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    // Root's own files could not have been planted by another user.
    return st.st_uid == 0 || TrustedOwner(st, place.folder.fd);
  } catch (const plat::RunError&) {
    return false;
  }
}

plat::LocalTime FileModified(const std::string& path) {
  CheckName(path);
  std::string real = ResolvePath(path);
  struct stat st;
  if (::stat(real.c_str(), &st) != 0) FailErrno(real);
  return plat::LocalTimeOf(st.st_mtime, 0);
}

void SetFileModified(const std::string& path, const plat::LocalTime& when) {
  CheckName(path);
  std::string real = ResolvePath(path);
  tm local{};
  local.tm_year = when.year - 1900;
  local.tm_mon = when.month - 1;
  local.tm_mday = when.day;
  local.tm_hour = when.hour;
  local.tm_min = when.minute;
  local.tm_sec = when.second;
  local.tm_isdst = -1;
  time_t secs = ::mktime(&local);
  if (secs == static_cast<time_t>(-1)) Fail(plat::kErrIllegalFunctionCall);
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = secs;
  times[1].tv_nsec = 0;
  // Not through a link: this stamps the door's own reset.dat.
  if (::utimensat(AT_FDCWD, real.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) FailErrno(real);
}

void AppendFile(const std::string& path, const std::string& bytes) {
  CheckName(path);
  std::string real = ResolvePath(path);
  CheckFileName(real);
  Place place = Locate(real, LastLink::kRefuse);
  Descriptor file(OpenPlaced(place, O_WRONLY | O_CREAT | O_APPEND, 0666, true, real));
  const std::size_t done = plat::WriteFully(file.fd, bytes);
  const int err = done < bytes.size() ? errno : 0;
  if (done < bytes.size()) {
    // Whole or not at all: a torn line would glue the next one onto it.
    // The part written is the file's end (a short write means the file can
    // grow no further).
    struct stat st;
    if (done > 0 && ::fstat(file.fd, &st) == 0 && st.st_size >= static_cast<off_t>(done)) {
      int ignored = ::ftruncate(file.fd, st.st_size - static_cast<off_t>(done));
      (void)ignored;
    }
    Fail(ErrorFor(err, real));
  }
  if (file.Close() != 0) FailErrno(real);
}

namespace {

constexpr int kErrBadRecordNumber = 63;

off_t RecordOffset(long recordNumber, std::size_t length) {
  if (recordNumber < 1) Fail(kErrBadRecordNumber);
  return static_cast<off_t>(recordNumber - 1) * static_cast<off_t>(length);
}

// Opens a file that must be a regular one.  Not blocking on open: a FIFO
// in the file's place must not hang the door.
int OpenRegular(const std::string& real, int flags) {
  int fd = ::open(real.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) FailErrno(real);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    Fail(plat::kErrPathFileAccess);
  }
  return fd;
}

// Up to `size` bytes from `offset`; fewer where the file ends.
std::string ReadAt(int fd, off_t offset, std::size_t size, const std::string& real) {
  std::string record(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, record.data() + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailErrno(real);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  record.resize(done);
  return record;
}

void WriteAt(int fd, off_t offset, const std::string& record, const std::string& real) {
  std::size_t done = 0;
  while (done < record.size()) {
    ssize_t n = ::pwrite(fd, record.data() + done, record.size() - done,
                         offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      FailErrno(real);
    }
    done += static_cast<std::size_t>(n);
  }
}

void TakeRecordLock(int fd, short type, off_t offset, std::size_t length, const std::string& real);

// Where a record of `size` bytes is: the file's real name and the record's
// offset.  The name is checked first, then the record number.
struct RecordPlace {
  std::string real;
  off_t offset;
  std::size_t size;
};
RecordPlace PlaceRecord(const std::string& path, long recordNumber, std::size_t size) {
  CheckName(path);
  off_t offset = RecordOffset(recordNumber, size);
  return {ResolvePath(path), offset, size};
}

std::size_t RecordLength(int length) { return length > 0 ? static_cast<std::size_t>(length) : 0; }

}  // namespace

std::string ReadRecord(const std::string& path, long recordNumber, int length) {
  const RecordPlace at = PlaceRecord(path, recordNumber, RecordLength(length));
  Descriptor file{OpenRegular(at.real, O_RDONLY)};
  std::string record = ReadAt(file.fd, at.offset, at.size, at.real);
  record.resize(at.size, '\0');
  return record;
}

void WriteRecord(const std::string& path, long recordNumber, const std::string& record) {
  const RecordPlace at = PlaceRecord(path, recordNumber, record.size());
  CheckFileName(at.real);
  Descriptor file{
      OpenPlaced(Locate(at.real, LastLink::kFollow), O_WRONLY | O_CREAT, 0666, false, at.real)};
  WriteAt(file.fd, at.offset, record, at.real);
  if (file.Close() != 0) FailErrno(at.real);
}

std::string ReadLockedRecord(const std::string& path, long recordNumber, int length) {
  const RecordPlace at = PlaceRecord(path, recordNumber, RecordLength(length));
  // One descriptor for the lock and the read: a process's record locks go
  // when it closes any descriptor of the file.
  Descriptor file{OpenRegular(at.real, O_RDONLY)};
  TakeRecordLock(file.fd, F_RDLCK, at.offset, at.size, at.real);
  std::string record = ReadAt(file.fd, at.offset, at.size, at.real);
  if (record.size() < at.size) Fail(plat::kErrInputPastEnd);
  return record;  // closing the descriptor releases the lock
}

void WriteLockedRecord(const std::string& path, long recordNumber, const std::string& record) {
  const RecordPlace at = PlaceRecord(path, recordNumber, record.size());
  CheckFileName(at.real);
  Descriptor file{OpenPlaced(Locate(at.real, LastLink::kFollow), O_WRONLY, 0, false, at.real)};
  TakeRecordLock(file.fd, F_WRLCK, at.offset, at.size, at.real);
  struct stat st;
  if (::fstat(file.fd, &st) != 0) FailErrno(at.real);
  if (st.st_size < at.offset + static_cast<off_t>(at.size)) Fail(kErrBadRecordNumber);
  WriteAt(file.fd, at.offset, record, at.real);
  if (::fsync(file.fd) != 0) FailErrno(at.real);
  if (file.Close() != 0) FailErrno(at.real);
}

// ---------------------------------------------------------------------------
// Locks

namespace {

struct HeldLock {
  int fd = -1;
  int depth = 0;
};

// The locks this process holds, by absolute lock-file path.  flock() locks
// belong to an open file: a second open of the same file would wait for
// the first one, so nested holders share one descriptor.
std::map<std::string, HeldLock>& HeldLocks() {
  static std::map<std::string, HeldLock> held;
  return held;
}

std::string AbsoluteKey(const std::string& real) {
  if (!real.empty() && real[0] == '/') return real;
  // On the heap: a path-sized buffer on the stack would stay resident for
  // the whole visit.
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return real;
  std::string key = std::string(cwd) + "/" + real;
  std::free(cwd);
  return key;
}

long g_lockWaitMillis = kLockWaitMillis;

// Waits for a lock that `tryOnce` tries to take (true: taken, false: held
// by another), at most waitMillis.  The wait sleeps between tries, each
// pause twice the last up to a fifth of a second; a hang-up signal ends it
// at once (the door has to go).
template <class Try>
void WaitForLock(long waitMillis, Try tryOnce) {
  const long long deadline = plat::MonotonicMillis() + waitMillis;
  long pause = 5;
  bool flushed = false;
  for (;;) {
    if (tryOnce()) return;
    if (!flushed) {
      // Whatever the door has drawn stays visible while it waits, on the
      // caller's screen too.
      plat::BeforeSleep();
      plat::FlushScreen();
      flushed = true;
    }
    long long left = deadline - plat::MonotonicMillis();
    if (left <= 0 || plat::HangupRequested()) Fail(plat::kErrDeviceTimeout);
    long long nap = std::min<long long>(pause, left);
    timespec ts{static_cast<time_t>(nap / 1000), static_cast<long>(nap % 1000) * 1000000};
    ::nanosleep(&ts, nullptr);  // a signal cuts it short; the loop looks again
    pause = std::min(pause * 2, 200L);
  }
}

// Takes the lock file's lock on fd.
void TakeLock(int fd, long waitMillis, const std::string& real) {
  WaitForLock(waitMillis, [&] {
    for (;;) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) FailErrno(real);
      return false;
    }
  });
}

void TakeRecordLock(int fd, short type, off_t offset, std::size_t length, const std::string& real) {
  if (length == 0) return;  // nothing to read or write, nothing to guard
  struct flock range{};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = offset;
  range.l_len = static_cast<off_t>(length);
  WaitForLock(g_lockWaitMillis, [&] {
    for (;;) {
      if (::fcntl(fd, F_SETLK, &range) == 0) return true;
      if (errno == EINTR) continue;
      if (errno != EACCES && errno != EAGAIN) FailErrno(real);
      return false;
    }
  });
}

}  // namespace

void SetLockWait(long millis) { g_lockWaitMillis = millis < 0 ? 0 : millis; }

namespace {

// Opens the lock file and takes its lock.  It is a plain file of the door's
// user that no one else may open (0600): any user who can open a file can
// lock it, and would stall every node.  One that others can open (an older
// door made it 0644) is replaced by a fresh one first; a link or another
// user's file is refused.
int OpenLocked(const std::string& real) {
  for (int tries = 0; tries < 10; ++tries) {
    Place place = Locate(real, LastLink::kRefuse);
    Descriptor file(OpenPlaced(place, O_RDWR | O_CREAT, 0600, true, real));
    struct stat st;
    if (::fstat(file.fd, &st) != 0) FailErrno(real);
    if ((st.st_mode & 077) != 0) {
      ReplaceAt(place, "", true, 0600, real);
      continue;
    }
    TakeLock(file.fd, g_lockWaitMillis, real);
    // The file locked must still be the one in its place: another door may
    // have replaced it meanwhile, and waiters then meet at the new one.
    struct stat now;
    if (::fstatat(place.folder.fd, place.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == st.st_dev && now.st_ino == st.st_ino)
      return std::exchange(file.fd, -1);
  }
  Fail(plat::kErrDeviceTimeout);
}

}  // namespace

FileLock::FileLock(const std::string& lockPath) {
  CheckName(lockPath);
  std::string real = ResolvePath(lockPath);
  CheckFileName(real);
  key_ = AbsoluteKey(real);
  HeldLock& held = HeldLocks()[key_];
  if (held.depth > 0) {
    ++held.depth;
    return;
  }
  try {
    held.fd = OpenLocked(real);
  } catch (...) {
    HeldLocks().erase(key_);
    throw;
  }
  held.depth = 1;
}

FileLock::~FileLock() {
  auto it = HeldLocks().find(key_);
  if (it == HeldLocks().end()) return;
  if (--it->second.depth > 0) return;
  ::close(it->second.fd);  // closing the only descriptor releases the lock
  HeldLocks().erase(it);
}

}  // namespace dos
