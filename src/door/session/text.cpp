/*
 * Formats numbers as the door prints them, reads numbers back from text, and provides case,
 * trimming, control-stripping and clock-text helpers. NumericValue parses straight into a double.
 * WholeNumberText instead rounds on the decimal digits as a string, so its result stays exact at
 * any length. ClampedNumber then turns that text into a long long bounded by lo..hi, and
 * RoundedValue chains the two. TimeText and DateText each read the platform clock once and format
 * the fields through ClockFields.
 */
#include "door/session/text.h"

#include <initializer_list>

#include "platform/ascii.h"
#include "platform/platform.h"

std::string SignedNumber(long long n) {
  // The blank takes the minus sign's place, so 5 gives " 5" and -5 gives "-5".
  return (n < 0 ? "-" : " ") + std::to_string(n < 0 ? -n : n);
}

std::string PrintedNumber(long long n) { return SignedNumber(n) + " "; }

double NumericValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  double sign = 1;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') sign = -1;
    ++i;
  }
  double value = 0;
  // Digits beyond any field's range are still consumed; the caller clamps.
  while (i < text.size() && ascii::IsDigit(text[i])) {
    value = value * 10 + (text[i] - '0');
    ++i;
  }
  // Each fraction digit is weighted by the next power of ten: "1.25" adds 0.2 and then 0.05 to 1.
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && ascii::IsDigit(text[i]); ++i) {
      value += (text[i] - '0') * scale;
      scale /= 10;
    }
  }
  return sign * value;
}

namespace {

// Adds one to a run of decimal digits.
void Increment(std::string& digits) {
  // The carry runs from the last digit leftward, so "199" becomes "200"; an all-nines run like
  // "99" falls through to the inserted leading 1, giving "100".
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

}  // namespace

std::string WholeNumberText(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t start = i;
  while (i < text.size() && ascii::IsDigit(text[i])) ++i;
  std::string digits(text.substr(start, i - start));
  std::string_view fraction;
  if (i < text.size() && text[i] == '.') {
    size_t from = ++i;
    while (i < text.size() && ascii::IsDigit(text[i])) ++i;
    fraction = text.substr(from, i - from);
  }

  size_t nonZero = digits.find_first_not_of('0');
  // No digits, or only zeros, become "0", so digits always has a last character for the parity
  // test below.
  digits = nonZero == std::string::npos ? "0" : digits.substr(nonZero);
  if (!fraction.empty()) {
    char first = fraction[0];
    // Any nonzero digit after the first fraction digit puts the value past exactly half: "2.51"
    // rounds up, while "2.5" stays 2 (even) and "3.5" goes to 4 (odd).
    bool beyondHalf = fraction.find_first_not_of('0', 1) != std::string_view::npos;
    bool odd = (digits.back() - '0') % 2 == 1;
    if (first > '5' || (first == '5' && (beyondHalf || odd))) Increment(digits);
  }
  // A value that rounds to zero, such as "-0.4", gives "0" rather than "-0".
  if (negative && digits != "0") digits.insert(digits.begin(), '-');
  return digits;
}

long long ClampedNumber(const std::string& whole, long long lo, long long hi) {
  bool negative = !whole.empty() && whole[0] == '-';
  // The sign is not counted, so "-123" has 3 digits.
  size_t digits = whole.size() - (negative ? 1 : 0);
  // Eighteen digits always fit a long long; anything longer is beyond every
  // field's range.
  if (digits > 18) return negative ? lo : hi;
  long long v = std::stoll(whole);
  return v < lo ? lo : v > hi ? hi : v;
}

long long RoundedValue(std::string_view text, long long lo, long long hi) {
  return ClampedNumber(WholeNumberText(text), lo, hi);
}

std::string UpperCase(std::string s) {
  for (char& c : s) c = ascii::Upper(c);
  return s;
}

std::string LowerCase(std::string s) {
  for (char& c : s) c = ascii::Lower(c);
  return s;
}

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

std::string WithoutControls(std::string_view s) {
  std::string kept;
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes of 128 and above pass, so code page characters are kept.
    if (u >= 32 && u != 127) kept += c;
  }
  return kept;
}

namespace {

// Numbers of the clock, each zero-padded to its width (and cut to it),
// joined by `separator`.
struct ClockField {
  int value;
  int width;
};
std::string ClockFields(std::initializer_list<ClockField> fields, char separator) {
  std::string text;
  for (const ClockField& field : fields) {
    if (!text.empty()) text += separator;
    unsigned limit = 1;
    // limit is ten to the width, e.g. 100 for width 2; the modulo below keeps only the last width
    // digits, so year 12345 shows as 2345.
    for (int i = 0; i < field.width; ++i) limit *= 10;
    ascii::AppendZeroPadded(text, static_cast<unsigned>(field.value) % limit, field.width);
  }
  return text;
}

}  // namespace

std::string TimeText() {
  const plat::LocalTime t = plat::P().clock->Now();
  return ClockFields({{t.hour, 2}, {t.minute, 2}, {t.second, 2}}, ':');
}

std::string DateText() {
  const plat::LocalTime t = plat::P().clock->Now();
  return ClockFields({{t.month, 2}, {t.day, 2}, {t.year, 4}}, '-');
}
