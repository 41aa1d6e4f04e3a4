// A caller who takes nothing more (a full TCP window, a relay that stopped
// reading) while the door writes: the write's wait keeps the sysop served
// as the key wait does, and whatever ends the visit meanwhile ends it at
// once, drop file written back, with nothing more waiting for that caller.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "door/input.h"
#include "door/session/session.h"
#include "door/startup.h"
#include "platform/dos.h"
#include "platform/node_console.h"
#include "platform/runerror.h"
#include "platform/signals.h"
#include "screen/display.h"
#include "serial/serial.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Made absolute before any test changes the working folder (__FILE__ may
// be relative to the build folder).
const fs::path kDoorSys =
    fs::absolute(fs::path(__FILE__).parent_path() / ".." / "dropfiles" / "fixtures" / "full.sys");

// A DOOR.SYS caller (60 minutes left) started as a BBS starts the door, at
// 21:37:00, in a folder of its own; the visit then draws a frame that the
// caller does not take.
struct Visit {
  Visit() {
    fp.clock.Set(2026, 12, 13, 21, 37, 0);
    Door.DoorTitle = "Quillo";
    Door.DoorVersion = " v2.3";
    Door.DoorBaseName = "QUILLO";
    plat::ClearHangupForTest();
    fs::copy_file(kDoorSys, "DOOR.SYS");
    fake::WriteFile("QUILLO.CFG", "DOOR.SYS\r\nRiver BBS\r\nSam\r\nSysop\r\n");
    char name[] = "quillo", config[] = "QUILLO.CFG";
    char* argv[] = {name, config};
    dos::SetCommandTail(2, argv);
    StartDoor();
    start = fp.clock.NowMillis();
  }
  ~Visit() { plat::ClearHangupForTest(); }
  long long At(double seconds) const { return start + static_cast<long long>(seconds * 1000); }
  double Elapsed() const { return static_cast<double>(fp.clock.NowMillis() - start) / 1000; }
  // A frame goes out when the door next waits, as here.
  static void DrawFrame() {
    Display("Move from ", {.row = 18, .column = 1});
    FlushOutput();
  }
  // DOOR.SYS as written back: the time limit in seconds and the minutes
  // left, each with its line end.
  static std::string TimeLinesWritten() {
    std::string written = fake::ReadFile("DOOR.SYS");
    size_t at = written.find("\r\n3600\r\n");
    return at == std::string::npos ? written : written.substr(at + 2);
  }

  fake::TempWorkDir dir;
  fake::Platform fp;
  long long start = 0;
};

// F8 (from the node's keyboard or a watcher: both are the sysop's keys),
// the time limit, the BBS closing the node and the caller hanging up each
// end the visit while the frame still waits, long before the link would
// give the caller up.  The drop file goes back with the time the caller
// has left; nothing more is sent: not the rest of the frame, not the
// thanks, not the time-out message.
TEST(StalledCaller, WhatEndsTheVisitEndsItAtOnce) {
  struct Case {
    const char* what;
    std::function<void(Visit&)> arrange;
    const char* note;       // how the session ended, for a watcher
    double bySeconds;       // the visit has ended by then
    const char* timeLines;  // DOOR.SYS: seconds allowed, minutes left
  } cases[] = {
      {"F8",
       [](Visit& t) { t.fp.keyboard.ExtendedKey(fake::kF8, t.At(5)); },
       "The sysop ended the visit.", 6, "3600\r\n60\r\n"},
      // 3 minutes left: under 2 at the status refresh of 21:39:00.
      {"the time limit", [](Visit&) { Door.MinutesAllowed = 3; },
       "Time limit reached.", 121, "3600\r\n1\r\n"},
      {"a hang-up signal",
       [](Visit& t) {
         t.fp.waiter.onWait = [&t] {
           if (t.fp.clock.NowMillis() >= t.At(7)) plat::SimulateHangup();
         };
       },
       "The caller hung up.", 8, "3600\r\n60\r\n"},
      {"the caller hanging up", [](Visit& t) { t.fp.link.HangUpAt(t.At(9)); },
       "The caller hung up.", 10, "3600\r\n60\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Visit v;
    c.arrange(v);
    v.fp.link.StallBetween(v.fp.clock.NowMillis());
    EXPECT_THROW(Visit::DrawFrame(), plat::ProgramEnd);
    EXPECT_LE(v.Elapsed(), c.bySeconds);
    EXPECT_EQ(plat::SessionEndNote(), c.note);
    EXPECT_EQ(v.fp.link.written, "") << "nothing is sent to a caller who takes nothing";
    EXPECT_FALSE(v.fp.link.IsOpen());
    EXPECT_EQ(v.fp.link.drains, 0) << "nothing waits for that caller at the end either";
    EXPECT_EQ(Visit::TimeLinesWritten().substr(0, std::string(c.timeLines).size()), c.timeLines);
    EXPECT_FALSE(fs::exists("TRELLIS.ERR"));
  }
}

// While the write waits, the time and level keys act at once and the
// status line shows it; keys that would put a screen in front of the
// caller (F10's chat) or type are held, and act in order once the caller
// has taken the whole frame.
TEST(StalledCaller, TimeKeysActAtOnceAndScreenKeysWaitForTheFrame) {
  Visit v;
  fake::Platform& fp = v.fp;
  fp.link.StallBetween(fp.clock.NowMillis(), v.At(20));
  fp.keyboard.ExtendedKey(fake::kUp, v.At(2));
  fp.keyboard.Type("x", v.At(3));
  fp.keyboard.ExtendedKey(fake::kF10, v.At(4));
  fp.keyboard.ExtendedKey(fake::kRight, v.At(5));
  bool looked = false;
  fp.waiter.onWait = [&] {
    if (looked || fp.clock.NowMillis() < v.At(10)) return;
    looked = true;
    EXPECT_EQ(Door.TimeAdjust, -5);
    EXPECT_EQ(Door.SecurityLevel, 91);
    EXPECT_EQ(fp.screen().RowText(25).substr(70, 3), " 65") << "the status line shows it";
    EXPECT_EQ(Door.ChatActive, 0) << "no chat in the middle of a frame";
    EXPECT_EQ(fp.link.written, "");
  };
  Visit::DrawFrame();
  EXPECT_TRUE(looked);
  EXPECT_GE(v.Elapsed(), 20);
  EXPECT_EQ(fake::TakeSent(fp), "Move from ");
  EXPECT_EQ(fp.link.written, "Move from ")
      << "the whole frame, once the caller takes it";

  // The held keys come to the next read in order: the text, then the chat
  // (which the sysop leaves with Escape, then Enter at its pause); Enter
  // ends the read.
  fp.waiter.onWait = nullptr;
  fp.keyboard.Key("\x1b", v.At(21));
  fp.keyboard.Type("\r", v.At(22));
  fp.keyboard.Type("\r", v.At(23));
  GetInput(0, {.promptFg = 15, .autoFinish = false});
  EXPECT_NE(fake::TakeSent(fp).find("Sysop CHAT active"), std::string::npos);
  EXPECT_EQ(Door.InputLine, "x");
}

}  // namespace
