// The sysop status line on rows 24 and 25 of the local screen.
#pragma once

#include <string>

// Updates the time accounting and, when the local display is on, draws the
// information page.
void StatusLine();
// Toggles between the information page and the key-help page.
void StatusHelp();

// A message for the sysop (a file the door could not read or write): it
// takes row 25 of the information page, in yellow on red, on every drawing
// for the next kNoticeSeconds, and is drawn at once.  Nothing goes to the
// caller.
constexpr int kNoticeSeconds = 60;
void StatusNotice(const std::string& text);
