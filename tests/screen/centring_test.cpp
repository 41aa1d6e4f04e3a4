#include "screen/centring.h"

#include <gtest/gtest.h>

namespace {

// The three rules side by side, at the lengths where they part: an odd
// room, room for one blank or none, and texts wider than the line.
TEST(Centring, EachRuleKeepsItsOwnPlaces) {
  struct Case {
    std::size_t length;
    long blanks;      // CentringBlanks
    int column;       // CentredColumn on 80 columns
    int column79;     // CentredColumn on 79 columns
    int evenBlanks;   // EvenCentringBlanks
  } cases[] = {
      {0, 40, 40, 39, 40},
      {20, 30, 30, 29, 30},
      {21, 29, 29, 29, 30},  // 29.5 blanks: up to the even 30
      {23, 28, 28, 28, 28},  // 28.5 blanks: down to the even 28
      {26, 27, 27, 26, 27},
      {77, 1, 1, 1, 2},      // 1.5 blanks: up to the even 2
      {78, 1, 1, 1, 1},
      {79, 0, 1, 1, 1},      // measured as 78 for a plain caller
      {80, 0, 1, 1, 1},
      {83, -1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(CentringBlanks(c.length), c.blanks);
    EXPECT_EQ(CentredColumn(c.length), c.column);
    EXPECT_EQ(CentredColumn(c.length, 79), c.column79);
    EXPECT_EQ(EvenCentringBlanks(c.length), c.evenBlanks);
  }
}

}  // namespace
