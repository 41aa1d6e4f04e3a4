#include "platform/key_decoder.h"

#include <vector>

#include "platform/cp437.h"
#include "platform/pc.h"

namespace plat {

namespace {

constexpr char kEsc = '\x1b';
constexpr unsigned char kBel = 0x07, kCan = 0x18, kSub = 0x1a;
// Longest escape sequence taken as one; a longer run of parameter bytes is
// not a key but junk, and passes through as characters.
constexpr std::size_t kMaxSequence = 32;

using namespace pc;  // the scan codes

struct Entry {
  std::string seq;
  std::string key;
};

void Add(std::vector<Entry>& t, std::string seq, int scan) {
  t.push_back({std::move(seq), ExtendedKey(scan)});
}

// Every sequence is listed once; none is a prefix of another, so the first
// match is the only one.
std::vector<Entry> BuildTable() {
  std::vector<Entry> t;
  const std::string csi = "\x1b[";
  const std::string ss3 = "\x1bO";

  // Cursor keys and Home: CSI form (normal mode), SS3 form (application mode).
  struct Letter {
    char c;
    int scan;
  };
  const Letter cursor[] = {{'A', kUp}, {'B', kDown}, {'C', kRight}, {'D', kLeft}, {'H', kHome}};
  for (const Letter& l : cursor) {
    Add(t, csi + l.c, l.scan);
    Add(t, ss3 + l.c, l.scan);
  }
  // F3 and F4 as xterm and the VT220's PF3/PF4 send them.
  Add(t, ss3 + 'R', kF3);
  Add(t, ss3 + 'S', kF4);
  // Linux console: F1..F5 are ESC [ [ A..E.
  Add(t, csi + "[C", kF3);
  Add(t, csi + "[D", kF4);
  Add(t, csi + "[E", kF5);
  // rxvt: shifted arrows ESC [ a..d, control arrows ESC O a..d.
  const Letter lower[] = {{'a', kUp}, {'b', kDown}, {'c', kRight}, {'d', kLeft}};
  for (const Letter& l : lower) {
    Add(t, csi + l.c, l.scan);
    Add(t, ss3 + l.c, l.scan);
  }

  // Modifier forms of xterm: ESC [ 1 ; m X, mapped to the plain key.
  const Letter modified[] = {{'A', kUp}, {'B', kDown}, {'C', kRight}, {'D', kLeft},
                             {'H', kHome}, {'R', kF3}, {'S', kF4}};
  for (char m = '2'; m <= '8'; ++m)
    for (const Letter& l : modified) Add(t, csi + "1;" + m + l.c, l.scan);

  // Numbered keys ESC [ n ~: VT220 (Home is Find, 1), rxvt (Home 7, F3 13,
  // F4 14) and xterm's function keys.  With a modifier: xterm ESC [ n ; m ~,
  // rxvt ESC [ n $ (shift), ^ (control), @ (both).
  struct Numbered {
    const char* n;
    int scan;
  };
  const Numbered numbered[] = {{"1", kHome}, {"7", kHome}, {"13", kF3}, {"14", kF4},
                               {"15", kF5},  {"18", kF7},  {"19", kF8}, {"20", kF9},
                               {"21", kF10}};
  for (const Numbered& k : numbered) {
    Add(t, csi + k.n + "~", k.scan);
    for (char m = '2'; m <= '8'; ++m) Add(t, csi + k.n + ";" + m + "~", k.scan);
    for (char end : {'$', '^', '@'}) Add(t, csi + k.n + end, k.scan);
  }

  // Alt is ESC before the letter, either case.
  for (char c : {'x', 'X'}) Add(t, std::string(1, kEsc) + c, kAltX);
  for (char c : {'n', 'N'}) Add(t, std::string(1, kEsc) + c, kAltN);
  return t;
}

const std::vector<Entry>& Table() {
  static const std::vector<Entry> table = BuildTable();
  return table;
}

std::string Ordinary(char c) {
  switch (c) {
    case '\x7f': return "\b";  // terminals send DEL for their Backspace key
    case '\n': return "\r";
    case '\0': return ExtendedKey(kCtrlAt);
    default: return std::string(1, c);
  }
}

bool InRange(char c, int lo, int hi) {
  auto u = static_cast<unsigned char>(c);
  return u >= lo && u <= hi;
}

// ESC ] (OSC), ESC P (DCS), ESC _ (APC), ESC ^ (PM) open a control string.
bool OpensString(char c) { return c == ']' || c == 'P' || c == '_' || c == '^'; }

// Length of the UTF-8 character a lead byte starts, and the range its
// second byte must be in (which rules out overlong forms, surrogates and
// code points past U+10FFFF); 0 for a byte that starts none.
struct Utf8Lead {
  int length;
  int lo, hi;
};
Utf8Lead LeadOf(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

// One UTF-8 character at the front of buf_: its CP437 key, or swallowed
// when the code page lacks it or the bytes are no valid UTF-8 (then only the
// bytes up to the first that does not fit go, and the rest is decoded anew).
KeyDecoder::Step KeyDecoder::DecodeUtf8(bool timedOut) const {
  const Utf8Lead lead = LeadOf(static_cast<unsigned char>(buf_[0]));
  if (lead.length == 0) return {Kind::kSwallow, 1, ""};
  char32_t ch = static_cast<unsigned char>(buf_[0]) & (0x7F >> lead.length);
  for (int i = 1; i < lead.length; ++i) {
    if (static_cast<std::size_t>(i) == buf_.size())
      return timedOut ? Step{Kind::kSwallow, buf_.size(), ""} : Step{Kind::kPartial, 0, ""};
    const bool fits = i == 1 ? InRange(buf_[1], lead.lo, lead.hi) : InRange(buf_[i], 0x80, 0xBF);
    if (!fits) return {Kind::kSwallow, static_cast<std::size_t>(i), ""};
    ch = (ch << 6) | (static_cast<unsigned char>(buf_[i]) & 0x3F);
  }
  const int code = UnicodeToCp437High(ch);
  const auto length = static_cast<std::size_t>(lead.length);
  if (code < 0) return {Kind::kSwallow, length, ""};
  return {Kind::kKey, length, std::string(1, static_cast<char>(code))};
}

KeyDecoder::Step KeyDecoder::Decode(bool timedOut) const {
  if (buf_.empty()) return {Kind::kEmpty, 0, ""};
  if (InRange(buf_[0], 0x80, 0xFF)) return DecodeUtf8(timedOut);
  if (buf_[0] != kEsc) return {Kind::kKey, 1, Ordinary(buf_[0])};

  const std::string_view have(buf_);
  bool partial = false;
  for (const Entry& e : Table()) {
    if (have.starts_with(e.seq)) return {Kind::kKey, e.seq.size(), e.key};
    if (std::string_view(e.seq).starts_with(have)) partial = true;
  }
  if (partial && !timedOut) return {Kind::kPartial, 0, ""};

  const Step escape{Kind::kKey, 1, std::string(1, kEsc)};
  const Step waitOrEscape = timedOut ? escape : Step{Kind::kPartial, 0, ""};
  if (have.size() == 1) return waitOrEscape;
  // ESC [ or ESC O and nothing more within the escape time: Alt-[, Alt-O.
  if (have.size() == 2 && timedOut && (have[1] == '[' || have[1] == 'O'))
    return {Kind::kSwallow, 2, ""};

  if (OpensString(have[1])) return {Kind::kString, 2, ""};
  if (have[1] != '[' && have[1] != 'O') {
    // Alt with a key of no sysop meaning: no input.
    if (InRange(have[1], 0x20, 0x7f)) return {Kind::kSwallow, 2, ""};
    if (InRange(have[1], 0x80, 0xff)) {
      const Utf8Lead lead = LeadOf(static_cast<unsigned char>(have[1]));
      const auto whole = static_cast<std::size_t>(1 + lead.length);
      if (lead.length == 0 || (have.size() < whole && timedOut)) return {Kind::kSwallow, 2, ""};
      if (have.size() < whole) return {Kind::kPartial, 0, ""};
      for (std::size_t i = 2; i < whole; ++i)
        if (!InRange(have[i], 0x80, 0xbf)) return {Kind::kSwallow, 2, ""};
      return {Kind::kSwallow, whole, ""};
    }
    return escape;  // ESC before a control key: Escape, then that key
  }
  // A sequence of some other key: swallow it whole once it is complete.
  if (have[1] == '[' && have.size() > 2 && have[2] == '[') {  // Linux ESC [ [ x
    if (have.size() == 3) return waitOrEscape;
    return InRange(have[3], 0x40, 0x7e) ? Step{Kind::kSwallow, 4, ""} : escape;
  }
  // CSI takes parameter and intermediate bytes, SS3 only a modifier number.
  // rxvt ends shifted keys with '$', an intermediate byte elsewhere.
  const int paramLo = have[1] == '[' ? 0x20 : 0x30;
  std::size_t i = 2;
  for (; i < have.size() && i < kMaxSequence; ++i) {
    const bool isFinal = InRange(have[i], 0x40, 0x7e) || (have[1] == '[' && have[i] == '$');
    if (isFinal) return {Kind::kSwallow, i + 1, ""};
    if (!InRange(have[i], paramLo, 0x3f)) return escape;
  }
  return i >= kMaxSequence ? escape : waitOrEscape;
}

// A control string ends with BEL, ST (ESC \), CAN or SUB; an ESC that starts
// no ST ends it too and is decoded anew.  It may not grow without end: at
// the cap it is over and what follows counts as keys again.
bool KeyDecoder::SkipString(bool timedOut) {
  std::size_t i = 0;
  bool ended = false;
  for (; i < buf_.size(); ++i) {
    const auto b = static_cast<unsigned char>(buf_[i]);
    if (b == kBel || b == kCan || b == kSub) {
      ++i;
      ended = true;
      break;
    }
    if (b == static_cast<unsigned char>(kEsc)) {
      if (i + 1 == buf_.size()) {
        // Maybe the first half of an ST: wait for the rest.
        if (timedOut) {
          ++i;
          ended = true;
        }
        break;
      }
      if (buf_[i + 1] == '\\') i += 2;
      ended = true;
      break;
    }
    if (++stringLength_ >= kMaxControlString) {
      ++i;
      ended = true;
      break;
    }
  }
  buf_.erase(0, i);
  if (ended) inString_ = false;
  return ended;
}

void KeyDecoder::Resolve(bool timedOut) {
  for (;;) {
    if (inString_) {
      if (!SkipString(timedOut)) return;
      continue;
    }
    Step s = Decode(timedOut);
    if (s.kind == Kind::kEmpty || s.kind == Kind::kPartial) return;
    if (s.kind == Kind::kKey) ready_.push_back(std::move(s.key));
    if (s.kind == Kind::kString) {
      inString_ = true;
      stringLength_ = 0;
    }
    buf_.erase(0, s.length);
  }
}

void KeyDecoder::Feed(std::string_view bytes, long long nowMillis) {
  if (bytes.empty()) return;
  // A partial sequence that timed out before these bytes came ends here:
  // an ESC typed long before an 'x' is Escape and x, not Alt-X.
  if (!buf_.empty() && nowMillis >= deadline_) Resolve(true);
  // A control string that stopped arriving is over: the terminal sends one
  // in a single burst, so bytes after a pause are the sysop's keys.
  if (inString_ && nowMillis >= deadline_) inString_ = false;
  buf_.append(bytes);
  deadline_ = nowMillis + escapeTime_;
  Resolve(false);
}

std::string KeyDecoder::Next(long long nowMillis) {
  if (ready_.empty()) Resolve(!buf_.empty() && nowMillis >= deadline_);
  if (ready_.empty()) return "";
  std::string key = std::move(ready_.front());
  ready_.pop_front();
  return key;
}

long long KeyDecoder::PendingDeadline() const { return buf_.empty() ? -1 : deadline_; }

void KeyDecoder::Clear() {
  buf_.clear();
  inString_ = false;
  ready_.clear();
  deadline_ = -1;
}

}  // namespace plat
