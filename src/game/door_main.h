// The door's entry and the order of the whole visit.
#pragma once

// The door's version number ("2.3"): DoorVersion shows it to the caller,
// `quillo --version` and the package carry the same.
extern const char* const kVersionNumber;

// Runs the whole visit; ends by throwing plat::ProgramEnd.
void DoorMain();
void AnsiWarning();
void ShowIntro();
void ShowClosing();
