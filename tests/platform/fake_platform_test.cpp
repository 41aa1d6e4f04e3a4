/*
 * Checks the fake platform: waiting moves its clock, and a step shifts local time while the
 * monotonic reading stays put, at once or when due.
 */
#include <gtest/gtest.h>

#include "support/fake_platform.h"

TEST(FakePlatform, ClockAdvancesOnWait) {
  fake::Platform fp;
  fp.clock.Set(2026, 12, 13, 23, 59, 59);
  // 23:59:59 plus 1.5 s is 00:00:00.5 on the 14th, so the second reads 0.
  fp.waiter.Wait(1500);
  plat::LocalTime t = fp.clock.Now();
  EXPECT_EQ(t.day, 14);
  EXPECT_EQ(t.second, 0);
}

// A step moves the local clock alone; time passing moves both readings.
TEST(FakePlatform, AStepMovesTheLocalClockAlone) {
  fake::Platform fp;
  fp.clock.Set(2026, 3, 1, 0, 30, 0);
  const long long start = fp.clock.Monotonic();
  // An hour back from 1 March 00:30 in 2026, not a leap year, is 28 February 23:30.
  fp.clock.Step(-3600 * 1000);
  plat::LocalTime t = fp.clock.Now();
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 28);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 30);
  EXPECT_EQ(fp.clock.Monotonic(), start);
  fp.waiter.Wait(30 * 60 * 1000);
  t = fp.clock.Now();
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(fp.clock.Monotonic(), start + 30 * 60 * 1000);

  fp.clock.Step(3600 * 1000, fp.clock.NowMillis() + 1000);  // due in a second
  EXPECT_EQ(fp.clock.Now().hour, 0);
  fp.clock.Advance(1000);
  EXPECT_EQ(fp.clock.Now().hour, 1);
}
