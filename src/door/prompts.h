// Prompts, terminal detection and the top-ten display.
#pragma once

#include <string>

// Finds out whether the caller's terminal takes ANSI; may set AnsiMode.
void DetectTerminal();
// Shows the pause prompt and waits for Enter.
void PressEnter();
// Offers ("Y", either case) or shows the top-ten bulletin.
void OfferTopTen(const std::string& ask);
