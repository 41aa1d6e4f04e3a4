/*
 * Runs the game screen: PlayGame draws the board and then loops over moves, each read by PlayMove
 * as a from-hole and a to-hole or a one-letter command. PlayMove answers whether to prompt again
 * with the counter unchanged, advance the move counter, or redraw everything after a command, a
 * finished game or a restart. A finished game goes through GameOver, which scores, submits and
 * asks about another; declining ends the program through LeaveGame. Each hole is drawn as a
 * 4-wide, 3-high block at HoleRow and HoleCol with its label on the middle row.
 */
#include "game/play.h"

#include "bulletin/bulletin.h"
#include "door/input.h"
#include "door/prompts.h"
#include "door/session/text.h"
#include "game/board.h"
#include "game/door_main.h"
#include "game/leave.h"
#include "game/state.h"
#include "screen/display.h"
#include "serial/serial.h"

namespace {

// Pads 1..9 with a leading blank so every label is two columns wide: 7 gives " 7".
std::string HoleLabel(int hole) {
  return hole < 10 ? " " + std::to_string(hole) : std::to_string(hole);
}

// An answer at a move prompt: a hole (1..33) or a one-letter command.
constexpr int kMoveLength = 3;

// One line from the caller at the current prompt; a character past the
// third is refused with the caller's bell, so that a long answer cannot
// run over the board.
std::string ReadMove() {
  GetInput(kMoveLength, {.promptFg = 15, .autoFinish = false});
  return Door.InputLine;
}

enum class Command { kNone, kQuit, kHelp, kRedraw, kStartOver };

Command CommandOf(const std::string& line) {
  std::string upper = UpperCase(line);
  if (upper == "Q") return Command::kQuit;
  if (upper == "H") return Command::kHelp;
  if (upper == "R") return Command::kRedraw;
  if (upper == "S") return Command::kStartOver;
  return Command::kNone;
}

// A typed hole number; anything that is not one of 1..33 reads as 0.
int HoleOf(const std::string& line) {
  long long n = RoundedValue(line, -1000000, 1000000);
  return n >= 1 && n <= 33 ? static_cast<int>(n) : 0;
}

void InvalidMove() {
  // Written over the prompt row, its trailing blanks cover what was typed; the pause lets it be
  // read before PlayGame blanks the row and asks again.
  Display("Invalid move!          ", {.fg = 12, .row = 18, .column = 1, .bell = true});
  DelaySeconds(2);
}

// Asks whether to play again; true for a new game.
bool GameOver() {
  // A GameScore overflow throws plat::RunError, which reaches DoorMain's handler.
  Int32 score = GameScore();
  Display("Your score for this game is" + SignedNumber(score),
          {.fg = 10, .row = 12, .column = 1, .newLine = true, .centre = true});
  if (IsPerfectGame()) {
    Display("!!!! A PERFECT Game !!!!",
            {.fg = 12, .row = 14, .column = 1, .blink = true, .bell = true, .newLine = true});
    // The score shown is GameScore's; 5000 is what LastScore keeps and SubmitScore receives.
    score = 5000;
  }
  LastScore = score;
  SubmitScore(LastScore);
  Display("Would you like to play again [y/N] ? ",
          {.fg = 14, .row = 20, .column = 1, .centre = true});
  GetInput(1, {.promptFg = 14});
  // Only Y or y plays again; an empty answer leaves.
  return UpperCase(Door.InputLine) == "Y";
}

// What a command at either prompt leads to.
enum class Next { kPrompt, kRedraw, kNextMove };

Next RunCommand(Command command) {
  switch (command) {
    case Command::kQuit:
      // LeaveGame never returns, so control cannot fall into the kHelp case.
      LeaveGame();
    case Command::kHelp:
      // kRedraw makes PlayGame start over with kNextMove, which adds one to MoveNumber; taking one
      // off first leaves the count as it was.
      if (MoveNumber > 0) --MoveNumber;
      ShowHelp();
      return Next::kRedraw;
    case Command::kRedraw:
      if (MoveNumber > 0) --MoveNumber;
      return Next::kRedraw;
    case Command::kStartOver:
      // MoveNumber becomes 0, and the redraw's increment shows Move #1.
      NewGame();
      return Next::kRedraw;
    case Command::kNone:
      break;
  }
  return Next::kPrompt;
}

// One move: the two prompts and the jump.
Next PlayMove() {
  std::string line = ReadMove();
  if (Command c = CommandOf(line); c != Command::kNone) return RunCommand(c);
  int from = HoleOf(line);
  // The from-hole must hold a peg; kPrompt asks again without advancing the counter.
  if (from == 0 || HolePeg[static_cast<size_t>(from)] == 0) {
    InvalidMove();
    return Next::kPrompt;
  }
  // The chosen hole's label blinks until the jump is made or refused.
  DrawHoleLabel(from, 1);
  // Moves one column to the right for a two-digit from-hole.
  Display("to ", {.row = 18, .column = from < 10 ? 13 : 14});
  line = ReadMove();
  if (Command c = CommandOf(line); c != Command::kNone) return RunCommand(c);
  int to = HoleOf(line);
  // The target must be empty before CheckJump is asked for the jumped hole.
  int jumped = to == 0 || HolePeg[static_cast<size_t>(to)] != 0 ? 0 : CheckJump(from, to);
  if (jumped == 0) {
    DrawHoleLabel(from, 0);
    InvalidMove();
    return Next::kPrompt;
  }
  ApplyJump(from, jumped, to);
  DrawEmptyHole(from);
  DrawEmptyHole(jumped);
  // The colours match DrawBoard's, odd holes 12 and even 15; every row of the cross has an odd
  // length, so parity alternates both across and down.
  DrawPeg(to, to % 2 == 1 ? 12 : 15);
  // DrawPeg covered the label row, so the label is put back on top.
  DrawHoleLabel(to, 0);
  // Tested before MovesRemain, so finishing with one peg skips the no-moves screen.
  if (PegsLeft <= 1) {
    if (!GameOver()) LeaveGame();
    NewGame();
    return Next::kRedraw;
  }
  if (!MovesRemain()) {
    // Leaves the final board on screen for three seconds before clearing it.
    DelaySeconds(3);
    ClearScreen(0);
    Display("No more moves are possible!",
            {.fg = 11, .row = 10, .column = 1, .bell = true, .newLine = true, .centre = true});
    if (!GameOver()) LeaveGame();
    NewGame();
    return Next::kRedraw;
  }
  return Next::kNextMove;
}

}  // namespace

void DrawPeg(int hole, int colour) {
  for (int k = 0; k < 3; ++k)
    Display(PegGraphic, {.fg = colour,
                         .row = HoleRow[static_cast<size_t>(hole)] + k,
                         .column = HoleCol[static_cast<size_t>(hole)]});
}

void DrawHoleLabel(int hole, int blink) {
  Display(HoleLabel(hole), {.row = HoleRow[static_cast<size_t>(hole)] + 1,
                            .column = HoleCol[static_cast<size_t>(hole)] + 1,
                            .blink = blink != 0});
}

void DrawEmptyHole(int hole) {
  int row = HoleRow[static_cast<size_t>(hole)], col = HoleCol[static_cast<size_t>(hole)];
  Display("    ", {.row = row, .column = col});
  Display(" " + HoleLabel(hole) + " ", {.row = row + 1, .column = col});
  Display("    ", {.row = row + 2, .column = col});
}

void DrawBoard() {
  ClearScreen(0);
  for (int first : {1, 2}) {
    int colour = first == 1 ? 12 : 15;
    // Odd holes in colour 12 first, then even holes in 15; every hole gets its label, whether it
    // holds a peg or not.
    for (int hole = first; hole <= 33; hole += 2) {
      if (HolePeg[static_cast<size_t>(hole)] != 0) DrawPeg(hole, colour);
      DrawHoleLabel(hole, 0);
    }
  }
  Display("H = Instructions", {.fg = 9, .row = 6, .column = 1});
  Display("Q = Return to BBS", {.fg = 10, .row = 8, .column = 1});
  Display("R = Redraw Puzzle", {.fg = 11, .row = 10, .column = 1});
  Display("S = Start Over", {.fg = 12, .row = 12, .column = 1});
  Display(BannerTitle, {.row = 3, .column = 45});
  Display("Peg solitaire for callers", {.fg = 11, .row = 4, .column = 46});
  Display("One jump at a time", {.fg = 12, .row = 5, .column = 47});
  Display("Finish in the centre", {.fg = 11, .row = 18, .column = 45});
  Display("for a perfect game", {.fg = 11, .row = 19, .column = 47});
  // Row 20 is also where the play-again question is centred (columns
  // 21-57): the credit must end inside it, or a piece of it stays behind.
  Display("Have fun!", {.fg = 14, .row = 20, .column = 49});
}

void ShowHelp() {
  ClearScreen(0);
  static const struct {
    int row;
    const char* text;
  } kLines[] = {
      {2, " Quillo is a puzzle with 32 pegs arranged in a cross shape with the"},
      {3, " center position being empty. The object is to remove as many pegs as"},
      {4, " you can with the optimum solution leaving only one peg remaining."},
      {5, " A perfect game ends with the one peg remaining in the center position!"},
      {7, " The Pegs are removed by jumping over them with another Peg.  Only one Peg"},
      {8, " may be jumped at a time and the jump must be made into an empty space."},
      {9, " Jumps are made horizontally or vertically but not diagonally."},
  };
  for (const auto& line : kLines)
    Display(line.text, {.row = line.row, .column = 1, .newLine = true});
  // After Enter, RunCommand returns kRedraw and the board comes back.
  PressEnter();
}

void PlayGame() {
  for (;;) {
    DrawBoard();
    Next next = Next::kNextMove;
    while (next != Next::kRedraw) {
      if (next == Next::kNextMove) {
        // Only kNextMove advances the counter; kPrompt just asks again.
        ++MoveNumber;
        Display("Move #" + SignedNumber(MoveNumber), {.fg = 13, .row = 14, .column = 1});
        // The trailing blank clears the digit left behind when the count drops from 10 to 9.
        Display("Pegs Left =" + SignedNumber(PegsLeft) + " ", {.fg = 14, .row = 16, .column = 1});
      }
      // Twenty blanks wipe the last prompt, both answers and the "to ".
      Display(std::string(20, ' '), {.row = 18, .column = 1});
      Display("Move from ", {.row = 18, .column = 1});
      next = PlayMove();
    }
  }
}
