// Arbitrary bytes as PCBOARD.SYS, the PCBoard user file and (kind 2)
// USERS.SYS, through the readers and writers over the fake platform.  One
// target for both kinds: they share PCBOARD.SYS's table, PCBOARD.DAT and the
// user file, and kind 2 adds USERS.SYS on top.  Besides not crashing:
// a file the door cannot read ends in the reporter with nothing written; a
// visit that reads changes no file's length; and a reader and its writer
// agree, so a second visit writes exactly what the first one wrote.
//
// Input: byte 0 chooses kind 2 (bit 0) and PCBOARD.DAT's sysop-next line
// (bit 1); byte 1 is PCBOARD.SYS's length (up to 200), byte 2 USERS.SYS's
// beyond 200; then PCBOARD.SYS, USERS.SYS and the user file, in turn.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/session/session.h"
#include "dropfiles/select.h"
#include "platform/runerror.h"
#include "support/fake_platform.h"

namespace {

std::string g_dir;

const char* const kFiles[] = {"PCBOARD.SYS", "USERS.SYS", "PCBOARD.DAT", "USERS", "TRELLIS.ERR"};

void RemoveWorkDir() {
  for (const char* name : kFiles) std::remove(name);
  if (!g_dir.empty() && chdir("/") == 0) rmdir(g_dir.c_str());
}

void EnterWorkDir() {
  if (!g_dir.empty()) return;
  char shm[] = "/dev/shm/pcboardsys_fuzz.XXXXXX";
  char tmp[] = "/tmp/pcboardsys_fuzz.XXXXXX";
  char* tmpl = mkdtemp(shm) != nullptr ? shm : tmp;
  if (tmpl == tmp && mkdtemp(tmp) == nullptr) abort();
  if (chdir(tmpl) != 0) abort();
  g_dir = tmpl;
  atexit(RemoveWorkDir);
}

void Put(const char* name, const std::string& bytes) {
  FILE* f = std::fopen(name, "wb");
  if (f == nullptr) abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
  std::fclose(f);
}

std::string Get(const char* name) {
  std::string bytes;
  FILE* f = std::fopen(name, "rb");
  if (f == nullptr) return bytes;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

struct Files {
  std::string pcboardSys, usersSys, users;
  bool operator==(const Files&) const = default;
};

Files Snapshot() { return {Get("PCBOARD.SYS"), Get("USERS.SYS"), Get("USERS")}; }

// Reads and writes back with no time used; false when the reader ended the
// program (an error or an empty speed).
bool Visit(const char* path) {
  ResetDoorSession();
  Door.DropFilePath = path;
  try {
    ReadDropFile();
  } catch (const plat::ProgramEnd&) {
    return false;
  }
  Door.TimeLeft = Door.MinutesAllowed < 0 ? Int16{0} : Door.MinutesAllowed;
  try {
    if (!WriteDropFile()) abort();
  } catch (const plat::ProgramEnd&) {
    abort();  // files just read are written in place
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  EnterWorkDir();
  fake::Platform fp;
  const bool kind2 = (data[0] & 1) != 0;
  std::string rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  size_t sysLength = std::min<size_t>(data[1] > 200 ? 200 : data[1], rest.size());
  Files input;
  input.pcboardSys = rest.substr(0, sysLength);
  rest.erase(0, sysLength);
  if (kind2) {
    size_t usersLength = std::min<size_t>(200 + data[2], rest.size());
    input.usersSys = rest.substr(0, usersLength);
    rest.erase(0, usersLength);
  }
  input.users = rest;
  for (const char* name : kFiles) std::remove(name);
  Put("PCBOARD.SYS", input.pcboardSys);
  if (kind2) Put("USERS.SYS", input.usersSys);
  Put("USERS", input.users);
  std::string dat;
  for (int line = 1; line <= 119; ++line)
    dat += std::string(line == 29 ? "users" : line == 78 && (data[0] & 2) ? "-1" : "0") + "\r\n";
  Put("PCBOARD.DAT", dat);
  const char* path = kind2 ? "USERS.SYS" : "PCBOARD.SYS";

  if (!Visit(path)) {
    if (Snapshot() != input) abort();  // a failed read writes nothing
    return 0;
  }
  Files first = Snapshot();
  if (first.pcboardSys.size() != input.pcboardSys.size() ||
      first.usersSys.size() != input.usersSys.size() || first.users.size() != input.users.size())
    abort();
  if (!Visit(path)) abort();
  if (Snapshot() != first) abort();
  return 0;
}
