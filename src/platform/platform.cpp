#include "platform/platform.h"

#include "platform/node_console.h"

namespace plat {

Platform& P() {
  static Platform platform;
  return platform;
}

void FlushScreen() {
  Platform& p = P();
  if (p.renderer != nullptr) p.renderer->Flush(p.screen);
  // A watcher sees the picture even when the node has no terminal.
  if (NodeConsole* console = CurrentNodeConsole()) console->OnFlush(p.screen);
}

DosVersionInfo DosVersion() { return {6, 22}; }

}  // namespace plat
