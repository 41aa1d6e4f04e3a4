// Character tests and case changes of plain ASCII, the same in every
// locale: the door's files, names and numbers are read by these rules, and
// a byte above 127 (a CP437 letter) is never a letter or digit here.
#pragma once

#include <string>

namespace ascii {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsLetter(char c) { return IsUpper(c) || IsLower(c); }

// a-z to A-Z and back; every other byte stays.
constexpr char Upper(char c) { return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char Lower(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// `value` in decimal, with leading zeros up to `width` digits: printf's
// "%0*u" without printf's deep stack frame, which a node would keep
// resident for the whole visit.
inline void AppendZeroPadded(std::string& out, unsigned value, int width) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += digits[--n];
}

}  // namespace ascii
