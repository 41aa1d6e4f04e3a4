#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>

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
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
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
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailErrno(path);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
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

// The file a path stands for once its symbolic links are followed: a
// sysop may link a bulletin into the BBS's text folder, and the file there
// is the one to replace.  A link to nothing gives the path it points at.
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(4096, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) FailErrno(path);
    if (static_cast<std::size_t>(n) >= target.size()) Fail(plat::kErrBadFileName);
    target.resize(static_cast<std::size_t>(n));
    if (target.empty()) Fail(plat::kErrPathFileAccess);
    path = target[0] == '/' ? target : ParentOf(path) + "/" + target;
  }
  Fail(plat::kErrPathFileAccess);  // a loop of links
}

// Temporaries of a replacement, beside the file: this prefix, the
// writer's process number, "." and six random characters.
std::string TempNamePrefix(const std::string& base) { return "." + base + "."; }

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

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "X:/..." once backslashes are slashes.
bool IsDrivePath(const std::string& path) {
  return path.size() >= 3 && IsLetter(path[0]) && path[1] == ':' && path[2] == '/';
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
  char buf[8192];
  bool done = false;
  while (!done) {
    ssize_t n = ::read(fd, buf, sizeof buf);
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
  std::string real = FollowLinks(ResolvePath(path));
  std::string base = BaseOf(real);
  if (base.empty() || base == "." || base == "..") Fail(plat::kErrBadFileName);
  std::string dir = ParentOf(real);

  // Only a plain file is ever replaced: a device, a FIFO or a folder in its
  // place is refused, never turned into a file.
  struct stat old;
  bool replacing = ::lstat(real.c_str(), &old) == 0;
  if (!replacing && errno != ENOENT) FailErrno(real);
  if (replacing && !S_ISREG(old.st_mode)) Fail(plat::kErrPathFileAccess);

  // The new contents go to a temporary file beside the target and are moved
  // over it only once they are safely on disk.
  std::string temp = (dir == "/" ? "/" : dir + "/") + TempNamePrefix(base) +
                     std::to_string(::getpid()) + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) FailErrno(real);
  plat::SetEmergencyUnlink(temp.c_str());
  try {
    if (replacing) {
      // The owner first: a change of owner may clear the set-id bits that
      // the mode below puts back.  Only root may give a file away; a
      // member of the file's group may still keep the group.
      if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        (void)ignored;
      }
    }
    if (::fchmod(fd, replacing ? (old.st_mode & 07777) : NewFileMode()) != 0) FailErrno(real);
    WriteAll(fd, bytes, real);
    if (::fsync(fd) != 0) FailErrno(real);
    int rc = ::close(fd);
    fd = -1;
    if (rc != 0) FailErrno(real);
    if (::rename(temp.c_str(), real.c_str()) != 0) FailErrno(real);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    plat::SetEmergencyUnlink(nullptr);
    throw;
  }
  plat::SetEmergencyUnlink(nullptr);
  // Make the rename itself durable; a failure here leaves a complete file.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void SweepStaleTemporaries(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return;
  std::string real;
  try {
    real = FollowLinks(ResolvePath(path));
  } catch (const plat::RunError&) {
    return;
  }
  std::string dir = ParentOf(real);
  std::string prefix = TempNamePrefix(BaseOf(real));
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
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
    stale.push_back(dir + "/" + name);
  }
  ::closedir(d);
  for (const std::string& file : stale) {
    struct stat st;
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(file.c_str());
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
  if (::utimensat(AT_FDCWD, real.c_str(), times, 0) != 0) FailErrno(real);
}

void AppendFile(const std::string& path, const std::string& bytes) {
  CheckName(path);
  std::string real = ResolvePath(path);
  int fd = ::open(real.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) FailErrno(real);
  try {
    WriteAll(fd, bytes, real);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) FailErrno(real);
}

namespace {

constexpr int kErrBadRecordNumber = 63;

off_t RecordOffset(long recordNumber, std::size_t length) {
  if (recordNumber < 1) Fail(kErrBadRecordNumber);
  return static_cast<off_t>(recordNumber - 1) * static_cast<off_t>(length);
}

// Closes a descriptor when the block is left, however it is left.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  // Closes now, for the error a close may report.
  int Close() {
    int rc = ::close(fd);
    fd = -1;
    return rc;
  }
};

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

}  // namespace

std::string ReadRecord(const std::string& path, long recordNumber, int length) {
  CheckName(path);
  std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
  off_t offset = RecordOffset(recordNumber, size);
  std::string real = ResolvePath(path);
  Descriptor file{OpenRegular(real, O_RDONLY)};
  std::string record = ReadAt(file.fd, offset, size, real);
  record.resize(size, '\0');
  return record;
}

void WriteRecord(const std::string& path, long recordNumber, const std::string& record) {
  CheckName(path);
  off_t offset = RecordOffset(recordNumber, record.size());
  std::string real = ResolvePath(path);
  Descriptor file{OpenRegular(real, O_WRONLY | O_CREAT)};
  WriteAt(file.fd, offset, record, real);
  if (file.Close() != 0) FailErrno(real);
}

std::string ReadLockedRecord(const std::string& path, long recordNumber, int length) {
  CheckName(path);
  std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
  off_t offset = RecordOffset(recordNumber, size);
  std::string real = ResolvePath(path);
  // One descriptor for the lock and the read: a process's record locks go
  // when it closes any descriptor of the file.
  Descriptor file{OpenRegular(real, O_RDONLY)};
  TakeRecordLock(file.fd, F_RDLCK, offset, size, real);
  std::string record = ReadAt(file.fd, offset, size, real);
  if (record.size() < size) Fail(plat::kErrInputPastEnd);
  return record;  // closing the descriptor releases the lock
}

void WriteLockedRecord(const std::string& path, long recordNumber, const std::string& record) {
  CheckName(path);
  off_t offset = RecordOffset(recordNumber, record.size());
  std::string real = ResolvePath(path);
  Descriptor file{OpenRegular(real, O_WRONLY)};
  TakeRecordLock(file.fd, F_WRLCK, offset, record.size(), real);
  struct stat st;
  if (::fstat(file.fd, &st) != 0) FailErrno(real);
  if (st.st_size < offset + static_cast<off_t>(record.size())) Fail(kErrBadRecordNumber);
  WriteAt(file.fd, offset, record, real);
  if (::fsync(file.fd) != 0) FailErrno(real);
  if (file.Close() != 0) FailErrno(real);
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
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return real;
  return std::string(cwd) + "/" + real;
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
      // Whatever the door has drawn stays visible while it waits.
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

FileLock::FileLock(const std::string& lockPath) {
  CheckName(lockPath);
  std::string real = ResolvePath(lockPath);
  key_ = AbsoluteKey(real);
  HeldLock& held = HeldLocks()[key_];
  if (held.depth > 0) {
    ++held.depth;
    return;
  }
  int fd = ::open(real.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    int err = errno;
    HeldLocks().erase(key_);
    Fail(ErrorFor(err, real));
  }
  try {
    TakeLock(fd, g_lockWaitMillis, real);
  } catch (...) {
    ::close(fd);
    HeldLocks().erase(key_);
    throw;
  }
  held.fd = fd;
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
