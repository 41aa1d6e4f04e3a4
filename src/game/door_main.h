// The door's entry and the order of the whole visit.
#pragma once

#include <string>

extern std::string BannerTitle;

// Runs the whole visit; ends by throwing plat::ProgramEnd.
void DoorMain();
void AnsiWarning();
void ShowIntro();
void ShowClosing();
