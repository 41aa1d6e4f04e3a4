// Arbitrary bytes as DOOR.SYS, or as a DOOR.SYS and its USERINFO.DAT, through
// the readers and writers over the fake platform.  Besides not crashing, a
// reader and its writer must agree: reading back what the writer wrote and
// writing it again gives the same file, and the written file has one of
// its format's line counts.  The one refusal is a line longer than the door
// keeps (error 54), and it leaves both files as they were.
//
// Input: byte 0 chooses the kind (bit 0: USERINFO.DAT), byte 1 where the
// rest is split between DOOR.SYS and USERINFO.DAT.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/session/session.h"
#include "dropfiles/select.h"
#include "platform/dos.h"
#include "platform/runerror.h"
#include "support/fake_platform.h"

namespace {

std::string g_dir;

void RemoveWorkDir() {
  for (const char* name : {"DOOR.SYS", "USERINFO.DAT", "TRELLIS.ERR"}) std::remove(name);
  if (!g_dir.empty() && chdir("/") == 0) rmdir(g_dir.c_str());
}

// In memory where the system has it: the writer syncs every file it
// replaces, which on a disk costs more than everything else here.
void EnterWorkDir() {
  if (!g_dir.empty()) return;
  char shm[] = "/dev/shm/doorsys_fuzz.XXXXXX";
  char tmp[] = "/tmp/doorsys_fuzz.XXXXXX";
  char* tmpl = mkdtemp(shm) != nullptr ? shm : tmp;
  if (tmpl == tmp && mkdtemp(tmp) == nullptr) abort();
  if (chdir(tmpl) != 0) abort();
  g_dir = tmpl;
  atexit(RemoveWorkDir);
}

void Put(const char* name, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(name, "wb");
  if (f == nullptr) abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
  std::fclose(f);
}

std::vector<std::string> Lines(const char* name) {
  return dos::ReadTextLines(name, 1000).lines;
}

std::string Contents(const char* name) {
  FILE* f = std::fopen(name, "rb");
  if (f == nullptr) return "";
  std::string bytes;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

// Reads the drop file, writes it back with no time used, and gives what
// was written.  False when the reader refused the file.
bool Visit(const char* path, dos::TextLines& written) {
  ResetDoorSession();
  std::remove("TRELLIS.ERR");
  Door.DropFilePath = path;
  try {
    ReadDropFile();
  } catch (const plat::ProgramEnd&) {
    if (Contents("TRELLIS.ERR").rfind("Trellis: ERROR #  54 ", 0) != 0) abort();
    return false;
  }
  try {
    Door.TimeLeft = Door.MinutesAllowed < 0 ? Int16{0} : Door.MinutesAllowed;
    if (!WriteDropFile()) abort();
  } catch (const plat::ProgramEnd&) {
    abort();  // a file that was read is always written
  }
  written = dos::ReadTextLines(path, 1000);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  EnterWorkDir();
  fake::Platform fp;
  const bool userinfo = (data[0] & 1) != 0;
  const uint8_t* rest = data + 2;
  size_t restSize = size - 2;
  size_t split = userinfo ? restSize * data[1] / 256 : restSize;
  Put("DOOR.SYS", rest, split);
  if (userinfo) Put("USERINFO.DAT", rest + split, restSize - split);
  const char* path = userinfo ? "USERINFO.DAT" : "DOOR.SYS";
  std::vector<std::string> doorSys = Lines("DOOR.SYS");
  const std::string given = Contents(path);

  dos::TextLines first, second;
  if (!Visit(path, first)) {
    if (Contents(path) != given || Lines("DOOR.SYS") != doorSys) abort();
    return 0;
  }
  if (!Visit(path, second)) abort();

  size_t n = first.lines.size();
  if (userinfo ? n != 19 : (n != 32 && n != 33 && n != 52)) abort();
  if (second.lines.size() != n || second.ending != first.ending) abort();
  for (size_t i = 0; i < n; ++i)
    if (second.lines[i] != first.lines[i]) abort();
  if (userinfo && Lines("DOOR.SYS") != doorSys) abort();  // only USERINFO.DAT is written
  return 0;
}
