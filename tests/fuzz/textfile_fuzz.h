// Arbitrary bytes as one text drop file, through its reader and writer over
// the fake platform.  Besides not crashing, a reader and its writer must
// agree: reading back what the writer wrote and writing it again gives the
// same file, with one of the format's line counts and its line-end style.
// A format written back refuses a regular file only for a line longer than
// the door keeps (error 54), and leaves it alone then; one read only (no
// writer) leaves the file alone and may refuse a line only with the errors
// its reader names.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "door/session/clock.h"
#include "door/session/session.h"
#include "door/session/text.h"
#include "dropfiles/select.h"
#include "platform/dos.h"
#include "platform/runerror.h"
#include "support/fake_platform.h"

namespace textfuzz {

inline std::string g_dir;
inline std::string g_name;

inline void RemoveWorkDir() {
  for (const char* name : {g_name.c_str(), "TRELLIS.ERR"}) std::remove(name);
  if (!g_dir.empty() && chdir("/") == 0) rmdir(g_dir.c_str());
}

// In memory where the system has it: the writer syncs every file it
// replaces, which on a disk costs more than everything else here.
inline void EnterWorkDir(const std::string& name) {
  if (!g_dir.empty()) return;
  char shm[] = "/dev/shm/textfile_fuzz.XXXXXX";
  char tmp[] = "/tmp/textfile_fuzz.XXXXXX";
  char* tmpl = mkdtemp(shm) != nullptr ? shm : tmp;
  if (tmpl == tmp && mkdtemp(tmp) == nullptr) abort();
  if (chdir(tmpl) != 0) abort();
  g_dir = tmpl;
  g_name = name;
  atexit(RemoveWorkDir);
}

inline std::string Contents(const std::string& name) {
  std::string bytes;
  FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) abort();
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

inline void Put(const std::string& name, const std::string& bytes) {
  FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
  std::fclose(f);
}

// Reads the file as start-up does, spends no time, writes it back.  False
// when the reader refused the file (the program ended).
inline bool Visit(const std::string& name) {
  ResetDoorSession();
  std::remove("TRELLIS.ERR");
  Door.DropFilePath = name;
  Door.DoorStartMinute = MinuteNow();
  try {
    ReadDropFile();
  } catch (const plat::ProgramEnd&) {
    return false;
  }
  Door.LocalMode = Door.BaudRate == "LOCAL" ? 1 : 0;
  Door.TimeLeft = Door.MinutesAllowed < 0 ? Int16{0} : Door.MinutesAllowed;
  try {
    if (!WriteDropFile()) abort();
  } catch (const plat::ProgramEnd&) {
    abort();  // a regular file in a writable folder is always written
  }
  return true;
}

// A format that is written back: `name` as configured, `counts` the line
// counts its writer may give.
inline void WrittenBack(const std::string& name, std::initializer_list<size_t> counts,
                        const uint8_t* data, size_t size) {
  EnterWorkDir(name);
  fake::Platform fp;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Put(name, bytes);
  if (!Visit(name)) {
    if (Contents("TRELLIS.ERR").rfind("Trellis: ERROR #  54 ", 0) != 0) abort();
    if (Contents(name) != bytes) abort();
    return;
  }
  const std::string first = Contents(name);
  dos::TextLines lines = dos::ReadTextLines(name, 1000);
  bool countOk = false;
  for (size_t n : counts) countOk = countOk || lines.lines.size() == n;
  if (!countOk) abort();
  if (!Visit(name)) abort();
  if (Contents(name) != first) abort();
}

// A format read only: refused only with the errors `allowed` under the
// reader's `code`, and never written.
inline void ReadOnly(const std::string& name, int code, std::initializer_list<int> allowed,
                     const uint8_t* data, size_t size) {
  EnterWorkDir(name);
  fake::Platform fp;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Put(name, bytes);
  if (!Visit(name)) {
    const std::string log = Contents("TRELLIS.ERR");
    bool known = false;
    for (int error : allowed) {
      std::string start = "Trellis: ERROR # " + PrintedNumber(error) + " in Line" + PrintedNumber(code);
      known = known || log.rfind(start, 0) == 0;
    }
    if (!known) abort();
  }
  if (Contents(name) != bytes) abort();
}

}  // namespace textfuzz
