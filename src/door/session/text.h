// Small text helpers shared by the door's routines: the way numbers are
// printed in the door's texts and files, and how numbers are read back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A number as the door prints it: a blank (or a minus sign) before the
// digits and one blank after them, " 5 ".
std::string PrintedNumber(long long n);
// The same without the trailing blank, " 5".
std::string SignedNumber(long long n);

// The leading decimal number of a text: blanks skipped, optional sign,
// digits and an optional fraction; 0 when the text begins with no number.
double NumericValue(std::string_view text);
// The same rounded to a whole number, halves going to the even neighbour,
// as plain decimal text: "2.5" gives "2", " -07x" gives "-7", "" gives "0".
// Exact at any size, so a number that does not fit its field can still be
// written back as read.
std::string WholeNumberText(std::string_view text);
// A whole-number text clamped into lo..hi.
long long ClampedNumber(const std::string& whole, long long lo, long long hi);
// The whole number of a text (as WholeNumberText) clamped to the range.
long long RoundedValue(std::string_view text, long long lo, long long hi);

std::string UpperCase(std::string s);   // a-z only
std::string LowerCase(std::string s);   // A-Z only
std::string Trim(std::string_view s);   // blanks at both ends
// The text without control characters (codes below 32 and 127), which
// would act on a terminal instead of showing.
std::string WithoutControls(std::string_view s);
std::string TimeText();                 // "HH:MM:SS" of the local clock
std::string DateText();                 // "MM-DD-YYYY" of the local clock
