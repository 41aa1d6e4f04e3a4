/*
 * Defines the game's shared run state; ResetGameState returns each value to zero or empty.
 */
#include "game/state.h"

std::array<Int16, 34> HolePeg{};
Int16 MoveNumber = 0;
Int16 PegsLeft = 0;
Int32 LastScore = 0;
std::string PegGraphic;
std::string BannerTitle;

void ResetGameState() {
  HolePeg = {};
  MoveNumber = 0;
  PegsLeft = 0;
  LastScore = 0;
  PegGraphic.clear();
  BannerTitle.clear();
}
