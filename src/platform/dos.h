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

#include <string>
#include <vector>

namespace dos {

// The command tail: the program's arguments joined by blanks.
void SetCommandTail(int argc, char** argv);
const std::string& CommandTail();

// An environment variable's value, "" when unset.
std::string Environ(const std::string& name);

// The path as it exists on disk: "\" taken as "/", each existing component
// matched without regard to case; components that do not exist are kept as
// given.
std::string ResolvePath(const std::string& dosPath);

bool FileExists(const std::string& path);
long long FileLength(const std::string& path);  // throws 53 when missing
void DeleteFile(const std::string& path);       // throws 53 when missing

// All lines of a text file; CR LF ends a line, a bare LF is accepted too.
// A last line without a line end counts.  Throws 53 when the file is missing.
std::vector<std::string> ReadLines(const std::string& path);

// Replaces the file with exactly these bytes, atomically: a reader sees the
// old file or the new one, never a part.  The on-disk name is kept.
void ReplaceFile(const std::string& path, const std::string& bytes);

// Appends bytes, creating the file when absent.
void AppendFile(const std::string& path, const std::string& bytes);

// Fixed-record files: record n (from 1) of `length` bytes.  Reading a
// record past the end gives what is there, padded with NUL bytes; writing
// one past the end extends the file.  A record number below 1 is error 63.
std::string ReadRecord(const std::string& path, long recordNumber, int length);
void WriteRecord(const std::string& path, long recordNumber, const std::string& record);

// An exclusive lock held for the lifetime of the object, shared by every
// door process working in the same directory (advisory, on a lock file of
// the given name).  Nested locks of one process on the same name are fine.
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
