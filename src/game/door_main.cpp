/*
 * Runs one visit: DoorMain fills in the door's names before StartDoor, then detects the terminal,
 * shows AnsiWarning when no ANSI was found, shows the intro, sets up the peg graphic and a new
 * board, and hands control to PlayGame, which leaves through LeaveGame. Only plat::RunError is
 * caught here and passed to the error trap, so any other exception goes on to DoorMain's caller.
 */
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

void AnsiWarning() {
  ClearScreen(0);
  NewLines(8);
  Display("This door requires ANSI.SYS compatibility which has not been detected on your",
          {.newLine = true});
  Display("system. You may continue at your own risk, but be advised that without ANSI.SYS",
          {.newLine = true});
  Display("compatibility, you may see a lot of garbage on your screen.", {.newLine = true});
  NewLines(1);
  Display("Type C to continue on or Q to return to the BBS.", {.newLine = true});
  NewLines(1);
  GetInput(1, {.prompt = "Your Choice? ", .promptFg = 10, .echoFg = 11});
  // Any answer but C or c, an empty one included, ends the session; going on forces ANSI and
  // colour on.
  if (UpperCase(Door.InputLine) != "C") EndSession("Y");
  Door.AnsiMode = -1;
  Door.ColorMode = -1;
}

void ShowIntro() {
  ClearScreen(0);
  NewLines(1);
  Display(BannerTitle, {.newLine = true, .centre = true});
  NewLines(1);
  Display(Door.DoorVersion + " Multi-BBS Door", {.fg = 11, .newLine = true, .centre = true});
  NewLines(1);
  Display("A peg solitaire puzzle for your BBS", {.fg = 11, .newLine = true, .centre = true});
  NewLines(1);
  Display("Jump one peg over another into an empty hole to remove it.",
          {.fg = 11, .newLine = true, .centre = true});
  Display("Leave a single peg in the centre hole for a perfect game.",
          {.fg = 11, .newLine = true, .centre = true});
  Display("Good luck, and have fun!", {.fg = 14, .newLine = true, .centre = true});
  NewLines(3);
  PressEnter();
}

void ShowClosing() {
  ClearScreen(0);
  NewLines(2);
  Display(BannerTitle, {.fg = 11, .newLine = true, .centre = true});
  NewLines(1);
  Display("Another of the Ravenhall Collection of Multi-BBS doors, supporting",
          {.newLine = true, .centre = true});
  Display("PCBoard, Gap, Wildcat!, QuickBBS, RBBS, Remote Access and more.",
          {.newLine = true, .centre = true});
  NewLines(1);
}

void DoorMain() {
  Door.DoorTitle = "Quillo";
  // Set before StartDoor and before ShowIntro, which shows it.
  Door.DoorVersion = std::string(" v") + kVersionNumber;
  Door.DoorBaseName = "QUILLO";
  BannerTitle = "Q U I L L O";
  StartDoor();
  try {
    DetectTerminal();
    ClearScreen(0);
    if (Door.AnsiMode == 0) AnsiWarning();
    // Colour is on from here whether or not AnsiWarning ran.
    Door.ColorMode = -1;
    ShowIntro();
    // Four characters fill the 4-column width of a hole block; DrawPeg repeats them on three rows.
    PegGraphic = std::string(4, '\xdb');
    NewGame();
    PlayGame();
  } catch (const plat::RunError& e) {
    ErrorTrapWithoutClearing(e);
  }
}
