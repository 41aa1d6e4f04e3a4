// The sysop status line on rows 24 and 25 of the local screen.
#pragma once

// Updates the time accounting and, when the local display is on, draws the
// information page.
void StatusLine();
// Toggles between the information page and the key-help page.
void StatusHelp();
