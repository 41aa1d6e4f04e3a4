/*
 * Implements the fake clock, keyboard, link and waiter, all sharing one Clock whose monotonic
 * reading decides when scripted keys, caller bytes, stalls and hang-ups fall due. A wait never
 * sleeps; it advances that clock to the earliest of its timeout, the next due key or byte, a
 * hang-up or a scripted wake. Platform's constructor resets run state and points the global
 * platform and the serial link at its members, and its destructor clears those pointers. The
 * session starters fill the global Door fields as start-up does, and the remote one also opens the
 * fake link.
 */
#include "support/fake_platform.h"

#include <algorithm>

#include "door/session/clock.h"
#include "door/session/session.h"
#include "game/run_state.h"
#include "platform/signals.h"
#include "serial/link.h"

namespace fake {

namespace {
constexpr long long kDayMillis = 24LL * 3600 * 1000;

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// m runs 1 to 12; for example 2024 and 2000 give February 29 days, and 2100 gives 28.
int DaysIn(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && Leap(y) ? 29 : days[m - 1];
}
}  // namespace

// Local time is the set date at midnight plus the monotonic millis plus every step already due,
// carried over whole days. For example, Set(2026,12,31,23,0,0) and Advance(7200000) give ms
// 90000000, which rolls to 2027-01-01 01:00.
plat::LocalTime Clock::Now() {
  plat::LocalTime t;
  int y = year_, m = month_, d = day_;
  long long ms = nowMillis_;
  for (const LocalStep& step : steps_)
    if (step.atMillis <= nowMillis_) ms += step.millis;
  while (ms >= kDayMillis) {
    ms -= kDayMillis;
    if (++d > DaysIn(y, m)) {
      d = 1;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
  }
  // For example, a clock set at 00:30 that takes Step(-3600000) has ms -1800000, which becomes
  // 23:30 on the day before; January 1 rolls back to December 31 of the year before.
  while (ms < 0) {  // stepped back past the set date's midnight
    ms += kDayMillis;
    if (--d < 1) {
      if (--m < 1) {
        m = 12;
        --y;
      }
      d = DaysIn(y, m);
    }
  }
  t.year = y;
  t.month = m;
  t.day = d;
  // The loops above leave ms in [0, kDayMillis), so hour needs no modulo.
  t.hour = static_cast<int>(ms / 3600000);
  t.minute = static_cast<int>(ms / 60000 % 60);
  t.second = static_cast<int>(ms / 1000 % 60);
  t.millis = static_cast<int>(ms % 1000);
  return t;
}

void Clock::Set(int year, int month, int day, int hour, int minute, int second) {
  year_ = year;
  month_ = month;
  day_ = day;
  // Monotonic time restarts at millis since midnight (20:00 gives 72000000), and old steps are
  // dropped because their due times no longer mean anything.
  nowMillis_ = (hour * 3600LL + minute * 60LL + second) * 1000;
  steps_.clear();
}

// --- Keyboard ---

std::string Keyboard::ReadKey() {
  // A key scripted for later is not returned early; an empty string means none is due.
  if (!Ready()) return "";
  std::string key = keys_.front().bytes;
  keys_.pop_front();
  return key;
}

void Keyboard::Key(const std::string& key, long long atMillis) {
  keys_.push_back({atMillis < 0 ? clock_.NowMillis() : atMillis, key});
}

void Keyboard::Type(const std::string& text, long long atMillis) {
  for (char c : text) Key(std::string(1, c), atMillis);
}

// Only the front is checked, so keys leave in queue order even if a later one was scripted
// earlier.
void Keyboard::ExtendedKey(int scan, long long atMillis) { Key(pc::ExtendedKey(scan), atMillis); }

bool Keyboard::Ready() const {
  return !keys_.empty() && keys_.front().atMillis <= clock_.NowMillis();
}

long long Keyboard::NextAt() const {
  return keys_.empty() ? -1 : keys_.front().atMillis;
}

// --- Link ---

int Link::Open(int, int irq, bool useFossil) {
  // An open is counted even when it fails.
  ++opens;
  if (useFossil && !fossilPresent) return 0;  // and the link stays closed
  open_ = true;
  return useFossil ? 0x1954 : irq;
}

serial::Handle Link::Inspect(int fd) const {
  auto it = handles.find(fd);
  return it == handles.end() ? serial::Handle::kClosed : it->second;
}

bool Link::OpenHandle(int fd) {
  ++opens;
  const serial::Handle kind = Inspect(fd);
  // Other kinds leave the link closed, and the attempt still counts in opens.
  if (kind != serial::Handle::kSocket && kind != serial::Handle::kTerminal) return false;
  open_ = true;
  openedHandle = fd;
  return true;
}

void Link::Purge() {
  // What has arrived by now is discarded; later scripted bytes stay.
  while (!incoming_.empty() && incoming_.front().atMillis <= clock_.NowMillis())
    incoming_.pop_front();
  // received_ holds bytes that CharWaiting already took out of incoming_, so it is emptied too.
  received_.clear();
}

bool Link::CharWaiting() {
  while (!incoming_.empty() && incoming_.front().atMillis <= clock_.NowMillis()) {
    received_ += incoming_.front().bytes;
    incoming_.pop_front();
  }
  return !received_.empty();
}

int Link::ReadChar() {
  // The byte is returned as unsigned, so no byte can be mistaken for the -1 of nothing waiting.
  if (!CharWaiting()) return -1;
  unsigned char c = static_cast<unsigned char>(received_.front());
  received_.erase(0, 1);
  return c;
}

bool Link::Send(std::string_view bytes) {
  // A break shows only on the first send at or after its time, where it becomes a hang-up at that
  // moment; an earlier hang-up is kept.
  if (breakWritesAt_ >= 0 && clock_.NowMillis() >= breakWritesAt_ && !NoCarrier())
    hangUpAt_ = clock_.NowMillis();
  if (NoCarrier()) return false;
  // As long as the real link's stall limit.
  const long long giveUpAt = clock_.NowMillis() + 300 * 1000;
  // Each round serves the write-wait hook for up to a second and advances the clock itself when
  // the hook returns false. Output the door drops there reports success without reaching written.
  while (Stalled()) {
    if (clock_.NowMillis() >= giveUpAt) {
      hangUpAt_ = clock_.NowMillis();
      return false;
    }
    ++writeWaits;
    if (!serial::ServeWriteWait(-1, 1000)) clock_.Advance(1000);
    if (serial::OutputDropped()) return true;
    if (NoCarrier()) return false;
  }
  // written gets only bytes that got past carrier and stall, while sent (Submitted) gets
  // everything handed over while carrier was present.
  written.append(bytes);
  ++writes;
  return true;
}

void Link::Submitted(std::string_view bytes) {
  if (!NoCarrier()) sent.append(bytes);
}

bool Link::Stalled() const {
  const long long now = clock_.NowMillis();
  // The stall window is half-open, [stallFrom_, stallUntil_), and open-ended when the end is -1.
  return stallFrom_ >= 0 && now >= stallFrom_ && (stallUntil_ < 0 || now < stallUntil_);
}

long long Link::OutputWaitEndsAt() const {
  long long end = stallUntil_;
  if (hangUpAt_ >= 0 && (end < 0 || hangUpAt_ < end)) end = hangUpAt_;
  return end;
}

bool Link::NoCarrier() {
  return hangUpAt_ >= 0 && clock_.NowMillis() >= hangUpAt_;
}

void Link::CallerTypes(const std::string& bytes, long long atMillis) {
  incoming_.push_back({atMillis < 0 ? clock_.NowMillis() : atMillis, bytes});
}

// A hang-up counts as ready, so a link wait ends there.
bool Link::Ready() const {
  return !received_.empty() ||
         (!incoming_.empty() && incoming_.front().atMillis <= clock_.NowMillis()) ||
         (hangUpAt_ >= 0 && clock_.NowMillis() >= hangUpAt_);
}

long long Link::NextAt() const {
  long long next = incoming_.empty() ? -1 : incoming_.front().atMillis;
  if (hangUpAt_ >= 0 && (next < 0 || hangUpAt_ < next)) next = hangUpAt_;
  return next;
}

// --- Waiter ---

void Waiter::WaitFor(long timeoutMillis, bool includeKeyboard, bool includeLink) {
  // onWait runs before the hang-up check, so a test can request a hang-up from it and end this
  // wait with no time passing.
  plat::BeforeSleep();
  ++waits;
  if (onWait) onWait();
  if (plat::HangupRequested()) return;
  if ((includeKeyboard && keyboard_.Ready()) ||
      (includeLink && link_.IsOpen() && link_.Ready()))
    return;
  if (passMillis > 0) timeoutMillis = std::min(timeoutMillis, passMillis);
  long long deadline = clock_.NowMillis() + std::max(0L, timeoutMillis);
  long long next = includeKeyboard ? keyboard_.NextAt() : -1;
  if (includeLink && link_.IsOpen()) {
    long long l = link_.NextAt();
    if (l >= 0 && (next < 0 || l < next)) next = l;
  }
  // For example, now 1000, timeout 5000 and a key due at 3000 give deadline 3000. An event already
  // past clamps the deadline to now.
  if (next >= 0 && next < deadline) deadline = std::max(next, clock_.NowMillis());
  // Only waits on both keyboard and link can be woken. wake_ is moved out and wakeAt_ cleared
  // before the call, so it runs once and may arm a new wake.
  const bool woken = includeKeyboard && includeLink && wakeAt_ >= 0 && wakeAt_ <= deadline;
  if (woken) deadline = std::max(wakeAt_, clock_.NowMillis());
  clock_.Advance(deadline - clock_.NowMillis());
  if (woken) {
    wakeAt_ = -1;
    std::function<void()> what = std::move(wake_);
    if (what) what();
  }
}

void Waiter::WaitOutput(int, long timeoutMillis) {
  ++waits;
  if (onWait) onWait();
  // Only a stalled link makes this wait; it then ends at the timeout, the next key, the stall's
  // end or the hang-up.
  if (plat::HangupRequested() || keyboard_.Ready() || !link_.Stalled()) return;
  long long deadline = clock_.NowMillis() + std::max(0L, timeoutMillis);
  for (long long next : {keyboard_.NextAt(), link_.OutputWaitEndsAt()})
    if (next >= 0 && next < deadline) deadline = std::max(next, clock_.NowMillis());
  clock_.Advance(deadline - clock_.NowMillis());
}

void Waiter::Wait(long timeoutMillis) { WaitFor(timeoutMillis, true, true); }
void Waiter::WaitKeyboard(long timeoutMillis) { WaitFor(timeoutMillis, true, false); }
void Waiter::WaitLink(long timeoutMillis) { WaitFor(timeoutMillis, false, true); }

// --- Platform ---

Platform::Platform() {
  ResetRunState();
  // A hang-up left by an earlier test would otherwise end this test's waits at once.
  plat::ClearHangupForTest();
  plat::Platform& p = plat::P();
  p.clock = &clock;
  p.keyboard = &keyboard;
  p.waiter = &waiter;
  p.shell = &shell;
  p.renderer = &renderer;
  p.screen = plat::ScreenModel();
  p.started = plat::StandardStreams{};
  serial::InstallLink(&link);
}

Platform::~Platform() {
  plat::Platform& p = plat::P();
  p.clock = nullptr;
  p.keyboard = nullptr;
  p.waiter = nullptr;
  p.shell = nullptr;
  p.renderer = nullptr;
  serial::InstallLink(nullptr);
}

plat::ScreenModel& Platform::screen() { return plat::P().screen; }

}  // namespace fake

namespace fake {

namespace {
void CommonFields() {
  Door.DoorTitle = "Quillo";
  Door.DoorVersion = " v2.3";
  Door.DoorBaseName = "QUILLO";
  Door.CrLf = "\r\n";
  Door.EscChar = "\x1b";
  Door.SpaceChar = " ";
  Door.CursorRow = 1;
  Door.CursorCol = 1;
  Door.AnsiMode = -1;
  Door.ColorMode = -1;
  Door.LocalDisplay = -1;
  Door.MinutesAllowed = 60;
  Door.TimeLeft = 60;
  Door.NodeNumber = 1;
  // As start-up does: the first readings anchor the door's steady clock
  // (again, for a test that starts a second session on a clock set anew).
  Door.ClockAnchored = false;
  Door.DoorStartMinute = MinuteNow();
  Door.LogonMinute = Door.DoorStartMinute;
  Door.LastKeyTime = SecondsNow();
}
}  // namespace

void StartRemoteSession(Platform& fp) {
  CommonFields();
  Door.CommandTail = "DOOR.CFG";
  Door.UserName = "ANN LEE";
  Door.FirstName = "ANN";
  Door.BbsName = "Test BBS";
  Door.BaudRate = "38400";
  Door.ComPort = 1;
  Door.LocalMode = 0;
  // Without a FOSSIL, Open always succeeds, so the link is open before the session starts.
  int irq = 0;
  fp.link.Open(1, irq, false);
}

// The link stays closed for a local session.
void StartLocalSession(Platform&) {
  CommonFields();
  Door.CommandTail = "LOCAL";
  Door.UserName = Door.FirstName = "SysOp";
  Door.BbsName = "Local";
  Door.BaudRate = Door.LockedBaud = "LOCAL";
  Door.LocalMode = 1;
  Door.MinutesAllowed = 999;
  Door.TimeLeft = 999;
}

// The swap empties sent, so the next call returns only newer bytes.
std::string TakeSent(Platform& fp) {
  std::string s;
  s.swap(fp.link.sent);
  return s;
}

}  // namespace fake
