#include "door/session/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(SecondsBetween, WrapsAtMidnightAndTakesASetBackClockAsNoTime) {
  struct Case {
    Int32 from, to, seconds;
  } cases[] = {
      {10, 20, 10},
      {86390, 5, 15},         // past midnight
      {86399, 0, 1},
      {100, 100, 0},
      {0, 43199, 43199},      // up to half a day forward
      {100, 99, 0},           // the clock went back a second
      {7200, 3600, 0},        // an hour back (daylight saving ends)
      {0, 86400 + 30, 30},    // a due second counted past the day's end
  };
  for (const Case& c : cases)
    EXPECT_EQ(SecondsBetween(c.from, c.to), c.seconds) << c.from << " -> " << c.to;
}

}  // namespace
