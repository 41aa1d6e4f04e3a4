/*
 * Checks the text helpers: numbers padded with zeros to a width, and the local clock's time and
 * date as text.
 */
#include "door/session/text.h"

#include <gtest/gtest.h>

#include "platform/ascii.h"
#include "support/fake_platform.h"

namespace {

TEST(ZeroPadded, WritesPrintfsDigits) {
  struct Case {
    unsigned value;
    int width;
    const char* text;
  } cases[] = {
      {0, 2, "00"},     {7, 2, "07"},        {59, 2, "59"},
      {123, 2, "123"},  // wider than asked: every digit, as printf
      {9, 4, "0009"},   {2026, 4, "2026"},   {4294967295u, 2, "4294967295"},
      {5, 0, "5"},
  };
  for (const Case& c : cases) {
    // Starting from "x" shows that the digits are appended after what is already there, never over
    // it.
    std::string out = "x";
    ascii::AppendZeroPadded(out, c.value, c.width);
    EXPECT_EQ(out, std::string("x") + c.text) << c.value << " in " << c.width;
  }
}

TEST(ClockTexts, TimeAndDateOfTheLocalClock) {
  fake::Platform fp;
  // At 7:05:09 on 4 March each field gets two digits, and the date reads month-day-year.
  fp.clock.Set(2026, 3, 4, 7, 5, 9);
  EXPECT_EQ(TimeText(), "07:05:09");
  EXPECT_EQ(DateText(), "03-04-2026");
  fp.clock.Set(2026, 12, 31, 23, 59, 58);
  EXPECT_EQ(TimeText(), "23:59:58");
  EXPECT_EQ(DateText(), "12-31-2026");
}

}  // namespace
