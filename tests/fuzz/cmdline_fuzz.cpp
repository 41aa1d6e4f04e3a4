// Start-up from any command line and any configuration file: the switches,
// the configuration lines with their placeholders, and the way into the
// drop-file choice.
//
// Input: the arguments, one per line, up to a NUL byte; the rest is the
// configuration file, written as door.cfg in a scratch folder.  Only names
// inside that folder are opened as the configuration file, so the run
// never reads whatever path the input happens to spell.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/cmdline.h"
#include "door/session/session.h"
#include "door/startup.h"
#include "platform/dos.h"
#include "platform/runerror.h"
#include "support/fake_platform.h"

namespace {

char g_folder[] = "/tmp/quillo_cmdline_fuzz.XXXXXX";

void RemoveScratchFolder() {
  std::remove("door.cfg");
  std::remove("TRELLIS.ERR");
  if (chdir("/") == 0) rmdir(g_folder);
}

void EnterScratchFolder() {
  static bool done = false;
  if (done) return;
  done = true;
  if (mkdtemp(g_folder) == nullptr || chdir(g_folder) != 0) abort();
  std::atexit(RemoveScratchFolder);
  setenv("PCBDRIVE", "C:", 1);
  setenv("PCBDIR", "\\PCB", 1);
  setenv("PCBNODE", "1", 1);
  setenv("WCNODEID", "2", 1);
  setenv("IRQ", "5", 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  EnterScratchFolder();
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t nul = input.find('\0');
  std::string line = input.substr(0, nul);
  std::string config = nul == std::string::npos ? "" : input.substr(nul + 1);

  std::vector<std::string> args{"quillo"};
  for (std::size_t at = 0; at <= line.size();) {
    std::size_t end = line.find('\n', at);
    if (end == std::string::npos) end = line.size();
    args.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  dos::SetCommandTail(static_cast<int>(argv.size()), argv.data());

  const CommandLine parsed = ParseCommandLine(dos::Arguments());
  if (parsed.irq > 99) __builtin_trap();
  if (parsed.configPath.find_first_of("/\\") != std::string::npos) return 0;

  if (FILE* f = std::fopen("door.cfg", "wb")) {
    std::fwrite(config.data(), 1, config.size(), f);
    std::fclose(f);
  }
  std::remove("TRELLIS.ERR");

  fake::Platform fp;
  Door.DoorTitle = "Quillo";
  Door.DoorVersion = " v2.3";
  Door.DoorBaseName = "QUILLO";
  try {
    StartDoor();
  } catch (const plat::ProgramEnd&) {
    // Every refusal (no configuration, a bad drop-file name, a read
    // error reported and logged) ends the program this way.
  }
  if (StartedLocal() != parsed.local) __builtin_trap();
  return 0;
}
