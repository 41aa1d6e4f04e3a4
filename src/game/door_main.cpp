#include "game/door_main.h"

#include "door/end.h"
#include "door/input.h"
#include "door/prompts.h"
#include "door/session/session.h"
#include "door/session/text.h"
#include "door/startup.h"
#include "game/board.h"
#include "game/play.h"
#include "game/state.h"
#include "platform/runerror.h"
#include "screen/display.h"
#include "screen/report.h"

const char* const kVersionNumber = QUILLO_VERSION;

namespace {

// A line of the intro and closing screens: centred, ends its line.
void Centred(const std::string& text, int fg) { Display(text, fg, 0, 0, 0, 0, 0, 1, 1, 0, 0); }

// A line of the ANSI warning: at the print position, ends its line.
void Line(const std::string& text, int fg) { Display(text, fg, 0, 0, 0, 0, 0, 1, 0, 0, 0); }

}  // namespace

void AnsiWarning() {
  ClearScreen(0);
  NewLines(8);
  Line("This door requires ANSI.SYS compatibility which has not been detected on your", 15);
  Line("system. You may continue at your own risk, but be advised that without ANSI.SYS", 15);
  Line("compatibility, you may see a lot of garbage on your screen.", 15);
  NewLines(1);
  Line("Type C to continue on or Q to return to the BBS.", 15);
  NewLines(1);
  GetInput(1, 0, 11, 0, 1, "Your Choice? ", 10, 0, 0, 0, 1);
  if (UpperCase(Door.InputLine) != "C") EndSession("Y");
  Door.AnsiMode = -1;
  Door.ColorMode = -1;
}

void ShowIntro() {
  ClearScreen(0);
  NewLines(1);
  Centred(BannerTitle, 15);
  NewLines(1);
  Centred(Door.DoorVersion + " Multi-BBS Door", 11);
  NewLines(1);
  Centred("A peg solitaire puzzle for your BBS", 11);
  NewLines(1);
  Centred("Jump one peg over another into an empty hole to remove it.", 11);
  Centred("Leave a single peg in the centre hole for a perfect game.", 11);
  Centred("Good luck, and have fun!", 14);
  NewLines(3);
  PressEnter();
}

void ShowClosing() {
  ClearScreen(0);
  NewLines(2);
  Centred(BannerTitle, 11);
  NewLines(1);
  Centred("Another of the Ravenhall Collection of Multi-BBS doors, supporting", 15);
  Centred("PCBoard, Gap, Wildcat!, QuickBBS, RBBS, Remote Access and more.", 15);
  NewLines(1);
}

void DoorMain() {
  Door.DoorTitle = "Quillo";
  Door.DoorVersion = std::string(" v") + kVersionNumber;
  Door.DoorBaseName = "QUILLO";
  BannerTitle = "Q U I L L O";
  StartDoor();
  try {
    DetectTerminal();
    ClearScreen(0);
    if (Door.AnsiMode == 0) AnsiWarning();
    Door.ColorMode = -1;
    ShowIntro();
    PegGraphic = std::string(4, '\xdb');
    NewGame();
    PlayGame();
  } catch (const plat::RunError& e) {
    TrapError(e);
  }
}
