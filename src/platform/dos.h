// DOS file and process services on Linux.
//
// File names behave as on DOS, which the door's rules assume: an existing
// file or folder is found whatever the case of its name, component by
// component; a file the door replaces keeps the name it has on disk; "\"
// separates folders as well as "/".  Failures throw plat::RunError with the
// reporter's error numbers (missing file 53, disk full 61, reading past the
// end 62, bad file name 64, permission 70, path/file access 75, path not
// found 76).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace dos {

// The program's arguments (without the program name), and the command tail:
// the same joined by blanks.
void SetCommandTail(int argc, char** argv);
const std::string& CommandTail();
const std::vector<std::string>& Arguments();

// An environment variable's value, "" when unset.
std::string Environ(const std::string& name);

// The path as it exists on disk: "\" taken as "/", each existing component
// matched without regard to case; components that do not exist are kept as
// given.
//
// A DOS drive path ("C:\PCB\USERS", the letter in either case, "\" or "/"
// after the colon) lies in the folder that stands for the drive: a DOS BBS
// on Linux runs in an emulator whose drives are folders, and the sysop
// names each in TRELLIS_DRIVE_<letter> (TRELLIS_DRIVE_C=/home/bbs/dos/c).
// That folder is taken as given; the rest of the path is found as above.
// A drive with no folder named is error 68 (device unavailable), whose
// detail names the variable to set.  Anything else with a colon ("C:",
// "a:b") is an ordinary name.
std::string ResolvePath(const std::string& dosPath);

// The variable that names the folder of a drive letter (TRELLIS_DRIVE_C).
std::string DriveVariable(char letter);

// Whether a file (not a folder) is there.  Throws only for a drive path
// with no folder named (68).
bool FileExists(const std::string& path);
long long FileLength(const std::string& path);  // throws 53 when missing
void DeleteFile(const std::string& path);       // throws 53 when missing

// How the lines of a text file end.
enum class LineEnd { kCrLf, kLf, kCr };

struct TextLines {
  std::vector<std::string> lines;
  LineEnd ending = LineEnd::kCrLf;  // the first line end found; CR LF when none
  bool cut = false;                 // a line was longer than kMaxLineLength
};

// The first maxLines lines of a text file.  CR LF, a bare LF and a bare CR
// each end a line; a last line without a line end counts.  Only what is
// needed is read, and a line is cut at kMaxLineLength bytes (the rest of it
// is skipped, and `cut` says so), so a huge file costs no memory.  The
// bound is far above any line a BBS writes.  Only a regular file is read
// (a FIFO or a device where a file should be is error 75).  Throws 53 when
// the file is missing.
constexpr std::size_t kMaxLineLength = 64 * 1024;
TextLines ReadTextLines(const std::string& path, std::size_t maxLines);

// The same, lines only.
std::vector<std::string> ReadLines(const std::string& path, std::size_t maxLines);

// The characters that end a line in the given style.
const char* LineEndBytes(LineEnd ending);

// Other local users may write in the door's folder (BBS folders are often
// open to every account, and doors often run as root), so whatever the
// door writes goes only where such a user cannot steer it:
// - A symbolic link on the way to a file the door writes is followed only
//   when it belongs to the door's user (the one it runs as) or to the
//   owner of the folder the link sits in, as the kernel's protected-links
//   rule has it; any other link is refused with error 70.  A sysop's own
//   links (a bulletin linked into the BBS's text folder) keep working.
// - The door's own files (the error log, reset.dat, the lock file) are
//   never reached through a link at all and must be plain files of the
//   door's user: a link or another user's file there is error 70.
// - Temporaries are owner-only and, where the file system allows,
//   anonymous until they are whole.

// Replaces the file with exactly these bytes, atomically: a reader sees the
// old file or the new one, never a part.  The on-disk name is kept, and the
// replaced file's permissions and (where the process may) owner and group.
// A trusted symbolic link is followed and the file it leads to replaced in
// its own folder; anything but a plain file in the target's place (a
// device, a FIFO, a folder) is refused with error 75.  A failure leaves the
// old file as it was and no temporary behind; a file-size limit is a full
// disk (61).
void ReplaceFile(const std::string& path, const std::string& bytes);

// The same for a file of the door's own: never through a link, and only
// over a plain file of the door's user.
void ReplaceOwnFile(const std::string& path, const std::string& bytes);

// Removes the temporaries that replacing this file left behind when their
// writer was killed before it could clean up: only names of ReplaceFile's
// own pattern whose writing process is gone.  Call it while holding the
// lock that every writer of the file holds, so no live write is touched.
void SweepStaleTemporaries(const std::string& path);

// Whether the file (reached through trusted links) belongs to the door's
// user, to the owner of its folder or to root: whether what it says may
// steer what the door writes.  False when that cannot be told.
bool OwnedByTrustedUser(const std::string& path);

// The file's last modification, in local time; throws 53 when missing.
plat::LocalTime FileModified(const std::string& path);
// Sets the file's modification time (the door stamps its files with its
// own clock); a link's own time, never its target's.
void SetFileModified(const std::string& path, const plat::LocalTime& when);

// Appends bytes to a file of the door's own (created when absent), whole or
// not at all: after a short write (a full disk, a file-size limit) the file
// is cut back to its old length.
void AppendFile(const std::string& path, const std::string& bytes);

// Fixed-record files: record n (from 1) of `length` bytes.  Reading a
// record past the end gives what is there, padded with NUL bytes; writing
// one past the end extends the file.  A record number below 1 is error 63.
// Only a regular file is read or written (a FIFO, a device or a folder in
// its place is error 75, never waited on); a write follows only trusted
// links.
std::string ReadRecord(const std::string& path, long recordNumber, int length);
void WriteRecord(const std::string& path, long recordNumber, const std::string& record);

// Records of a file that other processes (other nodes) read and write at
// the same time, each under a POSIX record lock on that record's bytes
// only: a shared lock while reading, so a record half written by another
// process is never seen, and an exclusive one while writing.  The lock is
// waited for like FileLock's (error 24).  The whole record must be there
// (error 62 when the file ends inside it) and the write goes in place into
// an existing record: it never creates the file (53) nor makes it longer
// (63), so a made-up record never lands in another program's file.  A write
// follows only trusted links.
std::string ReadLockedRecord(const std::string& path, long recordNumber, int length);
void WriteLockedRecord(const std::string& path, long recordNumber, const std::string& record);

// An exclusive lock held for the lifetime of the object, shared by every
// door process working in the same directory (advisory, on a lock file of
// the given name).  Nested locks of one process on the same name are fine.
// The lock file is one of the door's own, open to the door's user alone
// (0600), so no other user can hold its lock; an older one that others may
// open is replaced.
// Another holder is waited for a bounded time (SetLockWait, kLockWaitMillis
// by default), with the local screen brought up to date first; then, or
// at once after a hang-up signal, the lock fails with error 24.
constexpr long kLockWaitMillis = 5000;
void SetLockWait(long millis);

class FileLock {
 public:
  explicit FileLock(const std::string& lockPath);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  std::string key_;
};

}  // namespace dos
