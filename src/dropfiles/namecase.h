// Proper case for callers' names, which BBSes often store in upper case.
#pragma once

#include <string>

// Every run of ASCII letters gets a capital first letter and the rest in
// lower case; other bytes (digits, punctuation, bytes above 127) end a run
// and stay as they are.  The length never changes.
void CapitalizeWords(std::string& text);

// CapitalizeWords, then the generational suffixes II, III and IV are put
// back in capitals when they end a name of three or more words.
void ProperCaseName(std::string& name);
