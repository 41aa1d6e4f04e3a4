#include <gtest/gtest.h>

#include "support/fake_platform.h"

TEST(FakePlatform, ClockAdvancesOnWait) {
  fake::Platform fp;
  fp.clock.Set(2026, 12, 13, 23, 59, 59);
  fp.waiter.Wait(1500);
  plat::LocalTime t = fp.clock.Now();
  EXPECT_EQ(t.day, 14);
  EXPECT_EQ(t.second, 0);
}
