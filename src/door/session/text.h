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
// The numeric value rounded to the nearest whole number, halves to the even
// neighbour, and clamped to the given range.
long long RoundedValue(std::string_view text, long long lo, long long hi);

std::string UpperCase(std::string s);   // a-z only
std::string LowerCase(std::string s);   // A-Z only
std::string Trim(std::string_view s);   // blanks at both ends
std::string TimeText();                 // "HH:MM:SS" of the local clock
std::string DateText();                 // "MM-DD-YYYY" of the local clock
