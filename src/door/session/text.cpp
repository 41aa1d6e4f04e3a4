#include "door/session/text.h"

#include <cmath>
#include <cstdio>

#include "platform/platform.h"

std::string SignedNumber(long long n) {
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
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      value += (text[i] - '0') * scale;
      scale /= 10;
    }
  }
  return sign * value;
}

long long RoundedValue(std::string_view text, long long lo, long long hi) {
  double v = std::nearbyint(NumericValue(text));  // default mode: halves to even
  if (!(v >= static_cast<double>(lo))) return lo;  // also catches NaN
  if (v > static_cast<double>(hi)) return hi;
  return static_cast<long long>(v);
}

std::string UpperCase(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

std::string LowerCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

std::string TimeText() {
  plat::LocalTime t = plat::P().clock->Now();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return buf;
}

std::string DateText() {
  plat::LocalTime t = plat::P().clock->Now();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month % 100, t.day % 100,
                t.year % 10000);
  return buf;
}
