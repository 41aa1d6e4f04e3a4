// Any bytes a watcher sends to the node's console, in pieces, through the
// door's reading path over the fake platform: the message decoder, the key
// decoder and the sysop keys in a read.  Besides not crashing and not
// hanging, every key the console hands the door is one character or code 0
// and a scan code, and a broken stream loses only that watcher.
//
// Input: byte 0 seeds the piece sizes; the rest is what the watcher sends
// after it has attached (so its keys are taken).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "door/input.h"
#include "door/session/session.h"
#include "platform/node_console.h"
#include "platform/runerror.h"
#include "platform/watch_protocol.h"
#include "support/fake_platform.h"

namespace {

// An error would go to TRELLIS.ERR: keep that out of the build tree.
void EnterWorkDir() {
  static bool entered = false;
  if (entered) return;
  char dir[] = "/tmp/watchin_fuzz.XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) abort();
  entered = true;
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Keys as the console hands them over, checked, then back to the door.
class CheckedKeyboard : public plat::Keyboard {
 public:
  explicit CheckedKeyboard(plat::NodeConsole& console) : console_(console) {}
  std::string ReadKey() override {
    std::string key = console_.ReadKey();
    Check(key.size() <= 2 && (key.size() < 2 || key[0] == '\0'));
    return key;
  }

 private:
  plat::NodeConsole& console_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  EnterWorkDir();
  unsigned state = data[0] | 1u;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  fake::Platform fp;
  fp.clock.Set(2026, 12, 13, 10, 0, 0);
  fake::StartRemoteSession(fp);
  plat::NodeConsole console([] { return plat::CallerInfo{Door.UserName, Door.TimeLeft}; });
  plat::InstallNodeConsole(&console);
  CheckedKeyboard keyboard(console);
  plat::P().keyboard = &keyboard;

  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) abort();
  fcntl(sv[1], F_SETFL, fcntl(sv[1], F_GETFL) | O_NONBLOCK);
  console.Adopt(sv[0], geteuid(), 1);
  const std::string attach = watch::Encode(watch::Msg::kAttach, "");
  if (send(sv[1], attach.data(), attach.size(), MSG_NOSIGNAL) < 0) abort();
  console.Service();

  char sink[65536];
  std::size_t fed = 0;
  while (fed < bytes.size()) {
    state = state * 1103515245u + 12345u;
    std::size_t chunk = 1 + (state >> 16) % 64;
    if (chunk > bytes.size() - fed) chunk = bytes.size() - fed;
    // The console may have let this watcher go: no SIGPIPE for the harness.
    ssize_t n = send(sv[1], bytes.data() + fed, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    fed += static_cast<std::size_t>(n);
    console.Service();
    while (read(sv[1], sink, sizeof sink) > 0) {
    }
  }
  // The keys reach a read; the caller's Enter ends it should nothing else.
  fp.link.CallerTypes("\r", fp.clock.NowMillis() + 1000);
  try {
    GetInput(20, {.promptFg = 15});
  } catch (const plat::ProgramEnd&) {
  } catch (const plat::RunError&) {
  }
  plat::InstallNodeConsole(nullptr);
  plat::P().keyboard = nullptr;
  console.Close();
  close(sv[1]);
  plat::ClearSessionEndNote();
  return 0;
}
