// Arbitrary bytes as DOOR32.SYS, through its reader and the choice of the
// caller's link over the fake platform's descriptors.  Besides not
// crashing:
//   * the file is only read: it stays byte for byte as it was, and nothing
//     but TRELLIS.ERR appears beside it;
//   * a refusal is logged under the reader's code (130), or for the link
//     as error 52 under 131, and never follows /FD;
//   * the link taken is one the descriptors allow: an inherited socket or
//     terminal only when it is one, standard input and output with /FD or
//     a handle of 0, 1 or 2, a local session only for connection type 0;
//   * the look at the file before start-up (does DOOR32.SYS hand the
//     caller over on standard input and output?) agrees with start-up's
//     own choice.
//
// Input: byte 0 bit 0 is the /FD switch; bytes 1 and 2 say, two bits per
// descriptor, what descriptors 3 to 10 are (closed, socket, terminal,
// other); the rest is DOOR32.SYS.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "door/session/session.h"
#include "door/session/text.h"
#include "door/startup.h"
#include "dropfiles/door32.h"
#include "dropfiles/select.h"
#include "platform/runerror.h"
#include "support/fake_platform.h"

namespace {

const char* const kFiles[] = {"DOOR32.SYS", "door.cfg", "TRELLIS.ERR"};
std::string g_dir;

void RemoveWorkDir() {
  for (const char* name : kFiles) std::remove(name);
  if (!g_dir.empty() && chdir("/") == 0) rmdir(g_dir.c_str());
}

void EnterWorkDir() {
  if (!g_dir.empty()) return;
  char shm[] = "/dev/shm/door32_fuzz.XXXXXX";
  char tmp[] = "/tmp/door32_fuzz.XXXXXX";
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

// The file's bytes; "-" for no file.
std::string Get(const char* name) {
  FILE* f = std::fopen(name, "rb");
  if (f == nullptr) return "-";
  std::string bytes;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

// True when TRELLIS.ERR's one line is error `error` (any when 0) under
// location code `code`.
bool Logged(int error, int code) {
  const std::string log = Get("TRELLIS.ERR");
  const std::string where = " in Line" + PrintedNumber(code);
  if (error != 0) return log.rfind("Trellis: ERROR # " + PrintedNumber(error) + where, 0) == 0;
  const size_t at = log.find(where);
  return log.rfind("Trellis: ERROR # ", 0) == 0 && at != std::string::npos &&
         log.find('\n') > at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  EnterWorkDir();
  fake::Platform fp;
  const bool stdioSwitch = (data[0] & 1) != 0;
  const unsigned kinds = data[1] | (static_cast<unsigned>(data[2]) << 8);
  for (int fd = 3; fd <= 10; ++fd) {
    const unsigned kind = (kinds >> (2 * (fd - 3))) & 3;
    if (kind == 1) fp.link.handles[fd] = serial::Handle::kSocket;
    if (kind == 2) fp.link.handles[fd] = serial::Handle::kTerminal;
    if (kind == 3) fp.link.handles[fd] = serial::Handle::kOther;
  }
  const std::string file(reinterpret_cast<const char*>(data) + 3, size - 3);
  std::remove("TRELLIS.ERR");
  Put("DOOR32.SYS", file);
  Put("door.cfg", "DOOR32.SYS\r\nBoard\r\nAnn\r\nLee\r\n");
  const bool looksStdio = DropFileHandsOverStdio("door.cfg");

  ResetDoorSession();
  Door.DropFilePath = "DOOR32.SYS";
  if (stdioSwitch) Door.UseFossil = 1;
  try {
    ReadDropFile();
  } catch (const plat::ProgramEnd&) {
    if (!Logged(0, 130)) abort();
    if (Get("DOOR32.SYS") != file) abort();
    return 0;
  }
  if (Door.DropFileKind != 11) abort();

  const auto inspect = [&fp](int fd) { return fp.link.Inspect(fd); };
  const LinkChoice plain = ChooseDoor32Link(Door.CommType, Door.CommHandleText, false, inspect);
  if (looksStdio != (plain.link == CallerLink::kStdio)) abort();

  const std::string speed = Door.BaudRate;
  bool refused = false;
  try {
    TakeDoor32Link();
  } catch (const plat::ProgramEnd&) {
    refused = true;
  }
  if (refused != (!stdioSwitch && plain.link == CallerLink::kRefused)) abort();
  if (refused && !Logged(52, 131)) abort();
  if (!refused && Get("TRELLIS.ERR") != "-") abort();
  if (stdioSwitch && Door.UseFossil != 1) abort();
  if (!refused && !stdioSwitch) {
    switch (plain.link) {
      case CallerLink::kStdio:
        if (Door.UseFossil != 1 || Door.LinkHandle != -1) abort();
        break;
      case CallerLink::kSocket:
      case CallerLink::kTerminal: {
        const serial::Handle want = plain.link == CallerLink::kSocket ? serial::Handle::kSocket
                                                                      : serial::Handle::kTerminal;
        if (Door.LinkHandle < 3 || fp.link.Inspect(Door.LinkHandle) != want) abort();
        if (Door.UseFossil == 1) abort();
        break;
      }
      case CallerLink::kLocal:
        if (Door.CommType != 0 || Door.BaudRate != "LOCAL" || Door.LinkHandle != -1) abort();
        break;
      case CallerLink::kRefused:
        abort();
    }
    if (plain.link != CallerLink::kLocal && Door.BaudRate != speed) abort();
  }
  if (Get("DOOR32.SYS") != file) abort();
  return 0;
}
