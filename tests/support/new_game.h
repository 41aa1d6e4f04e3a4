// A remote caller at the start of a new game, on the fake platform: the
// door's texts as start-up sets them, and nothing to write back at the end.
#pragma once

#include <string>

#include "door/session/session.h"
#include "game/board.h"
#include "game/door_main.h"
#include "game/state.h"
#include "support/fake_platform.h"

inline void StartNewGame(fake::Platform& fp) {
  fp.clock.Set(2026, 12, 13, 20, 0, 0);
  fake::StartRemoteSession(fp);
  Door.DropFileKind = 9;  // nothing to write back at the end
  BannerTitle = "Q U I L L O";
  PegGraphic = std::string(4, '\xdb');
  LastScore = 0;
  NewGame();
}
