// What reaches the caller's line while the game is played: frames written
// when the door waits, and only what changes the caller's screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/session/session.h"
#include "game/board.h"
#include "game/door_main.h"
#include "game/play.h"
#include "platform/runerror.h"
#include "support/fake_platform.h"
#include "support/new_game.h"
#include "support/temp_dir.h"

namespace {

class FramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartNewGame(fp);
    // What the line had taken each time the door began to wait.
    fp.waiter.onWait = [this] {
      waits.push_back({fp.clock.NowMillis(), fp.link.written.size(), fp.link.writes});
    };
  }
  long long Later(double seconds) {
    return fp.clock.NowMillis() + static_cast<long long>(seconds * 1000);
  }
  void Play() { EXPECT_THROW(PlayGame(), plat::ProgramEnd); }

  struct Wait {
    long long at;
    size_t written;
    int writes;
  };
  // The last wait that began before `at` (the one the caller's key at
  // `at` woke) and the first that began after it.
  std::pair<Wait, Wait> Around(long long at) const {
    Wait before{}, after{};
    bool found = false;
    for (const Wait& w : waits) {
      if (w.at < at) before = w;
      else if (!found) after = w, found = true;
    }
    EXPECT_TRUE(found) << "no wait after " << at;
    return {before, after};
  }
  // What the line was sent for the caller's key at `at`.
  std::string FrameFor(long long at) const {
    auto [before, after] = Around(at);
    return fp.link.written.substr(before.written, after.written - before.written);
  }

  fake::TempWorkDir dir;
  fake::Platform fp;
  std::vector<Wait> waits;
};

TEST_F(FramesTest, AnEchoWhereTheCursorAndColourAreIsOneByte) {
  const long long first = Later(1), second = Later(2), erase = Later(3), again = Later(4);
  fp.link.CallerTypes("1", first);
  fp.link.CallerTypes("2", second);
  fp.link.CallerTypes("\b", erase);
  fp.link.CallerTypes("3", again);
  fp.link.CallerTypes("\b\b5\r17\rq\rn", Later(5));
  Play();
  EXPECT_EQ(FrameFor(second), "2");
  // The erased cell takes the colours the door's reset gives it, as before.
  EXPECT_EQ(FrameFor(erase), "\b\x1b[0m \b");
  EXPECT_EQ(FrameFor(again), "\x1b[1;32;40m3");
  // The door's own stream is what it always was.
  EXPECT_NE(fp.link.sent.find("f\x1b[1;32;40m2\x1b[0m"), std::string::npos);
  EXPECT_NE(fp.link.written.find("Pegs Left = 31 "), std::string::npos);
}

TEST_F(FramesTest, ABoardRedrawIsAtMostThreeWrites) {
  const long long redraw = Later(1);
  fp.link.CallerTypes("r\r", redraw);
  fp.link.CallerTypes("q\rn", Later(2));
  Play();
  auto [before, after] = Around(redraw);
  const std::string frame = FrameFor(redraw);
  EXPECT_NE(frame.find("Move # 1"), std::string::npos);
  EXPECT_GE(after.writes - before.writes, 1);
  EXPECT_LE(after.writes - before.writes, 3);
  // Each write is a frame, never a piece of one.
  EXPECT_LE(fp.link.writes, static_cast<int>(waits.size()) + 3);
}

TEST_F(FramesTest, ACarrierLossFoundByAWriteEndsTheVisit) {
  const long long broken = Later(1);
  fp.link.BreakWritesAt(broken);
  fp.link.CallerTypes("r\r", broken);
  Play();
  EXPECT_EQ(Door.CarrierDropped, 1);
  // At the write that found it, not at some later check.
  EXPECT_EQ(fp.clock.NowMillis(), broken);
}

}  // namespace
