// Turns the bytes of the sysop's terminal into PC keys.  No I/O: bytes go in
// with the time they arrived, keys come out.
//
// A key is one character for an ordinary key (the terminal's DEL is
// Backspace 8, LF is Enter 13), or "\0" followed by the PC scan code for an
// extended key.  Escape sequences are matched against a table of the
// sequences that xterm, VT220, rxvt and the Linux console send for the keys
// the door knows; a complete sequence of any other key (F1, PgUp, ...) is
// swallowed whole, so its bytes never reach the input line.  So is Alt with
// a key that is no sysop key (ESC before a printable character), and a
// control string the terminal may send (OSC, DCS, APC, PM: ESC ], P, _ or ^
// up to BEL or ESC \).  An ESC that starts none of these is the Escape key
// (27) and the byte after it stands for itself.  A lone ESC stays pending
// until the escape time has passed without a further byte, because it may
// be the start of a sequence.
//
// The terminal types UTF-8: a character that code page 437 has in its upper
// half becomes that one-byte key; other characters and invalid bytes are
// dropped.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace plat {

// Long enough for a sequence split over a slow remote terminal connection,
// short enough that the sysop does not notice the wait after Escape.
inline constexpr long long kEscapeTimeMillis = 50;

// Longest terminal control string (OSC, DCS, APC, PM) swallowed as one.
inline constexpr std::size_t kMaxControlString = 4096;

class KeyDecoder {
 public:
  explicit KeyDecoder(long long escapeTimeMillis = kEscapeTimeMillis)
      : escapeTime_(escapeTimeMillis) {}

  void Feed(std::string_view bytes, long long nowMillis);
  // The next key, or "" when none is complete yet.
  std::string Next(long long nowMillis);
  // When a pending partial sequence resolves by itself; -1 when nothing is
  // pending.
  long long PendingDeadline() const;
  void Clear();

 private:
  enum class Kind { kEmpty, kKey, kSwallow, kPartial, kString };
  struct Step {
    Kind kind;
    std::size_t length;
    std::string key;
  };
  Step Decode(bool timedOut) const;
  Step DecodeUtf8(bool timedOut) const;
  // Skips bytes of a control string; true once it has ended.
  bool SkipString(bool timedOut);
  void Resolve(bool timedOut);

  long long escapeTime_;
  std::string buf_;                 // bytes not decoded yet
  std::deque<std::string> ready_;   // keys decoded but not taken
  long long deadline_ = -1;         // when the bytes in buf_ time out
  bool inString_ = false;           // inside a control string
  std::size_t stringLength_ = 0;    // bytes of it so far
};

// A keyboard made of a decoder and the keys it has completed that nobody
// has read yet: the sysop's terminal and a watcher's keys are each one.
class KeyQueue {
 public:
  explicit KeyQueue(long long escapeTimeMillis = kEscapeTimeMillis) : decoder_(escapeTimeMillis) {}

  KeyDecoder& Decoder() { return decoder_; }
  // Moves the keys complete by nowMillis into the queue.  Each goes to
  // `take` first, which keeps it out of the queue by returning true; at
  // most `limit` keys wait, and more are dropped.
  template <class Take>
  void Collect(long long nowMillis, std::size_t limit, Take take) {
    for (std::string key = decoder_.Next(nowMillis); !key.empty(); key = decoder_.Next(nowMillis)) {
      if (take(key)) continue;
      if (keys_.size() < limit) keys_.push_back(std::move(key));
    }
  }
  void Collect(long long nowMillis) {
    Collect(nowMillis, static_cast<std::size_t>(-1), [](const std::string&) { return false; });
  }
  bool Empty() const { return keys_.empty(); }
  std::size_t Size() const { return keys_.size(); }
  // The oldest key waiting, or "" when none does.
  std::string Pop() {
    if (keys_.empty()) return "";
    std::string key = std::move(keys_.front());
    keys_.pop_front();
    return key;
  }
  // Milliseconds from nowMillis until a pending partial escape sequence
  // resolves by itself (0: already due); -1 when none is pending.
  long MillisUntilResolved(long long nowMillis) const {
    const long long deadline = decoder_.PendingDeadline();
    if (deadline < 0) return -1;
    return static_cast<long>(deadline > nowMillis ? deadline - nowMillis : 0);
  }

 private:
  KeyDecoder decoder_;
  std::deque<std::string> keys_;
};

}  // namespace plat
