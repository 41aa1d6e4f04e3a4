// The sysop status line on rows 24 and 25 of the local screen.
#pragma once

#include <string>

// Updates the time accounting and, when the local display is on, draws the
// information page.
void StatusLine();
// True when someone can see the status line: the local display is on and
// drawn on the sysop's terminal, or a watcher is attached to the node's
// console.  While nobody can, the line is not kept up to date.
bool StatusLineSeen();
// Toggles between the information page and the key-help page.
void StatusHelp();

// Columns of row 25 that hold the "Sec(original)=level" text: 15 to 26,
// as "Times On=" starts at column 27.
constexpr int kSecurityTextWidth = 12;
// The text shown there for a security level (the level as the drop file
// gave it, then the given one).  The sysop's level keys measure it too.
std::string SecurityText(long long level);

// A message for the sysop (a file the door could not read or write): it
// takes row 25 of the information page, in yellow on red, on every drawing
// for the next kNoticeSeconds, and is drawn at once.  Nothing goes to the
// caller.
constexpr int kNoticeSeconds = 60;
void StatusNotice(const std::string& text);
