#include "platform/platform.h"

namespace plat {

Platform& P() {
  static Platform platform;
  return platform;
}

void FlushScreen() {
  Platform& p = P();
  if (p.renderer != nullptr) p.renderer->Flush(p.screen);
}

DosVersionInfo DosVersion() { return {6, 22}; }

}  // namespace plat
