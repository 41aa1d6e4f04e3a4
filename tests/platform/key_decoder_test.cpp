#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc.h"

namespace {

using Keys = std::vector<std::string>;

using pc::ExtendedKey;

const std::string kUp = ExtendedKey(pc::kUp), kDown = ExtendedKey(pc::kDown),
                  kLeft = ExtendedKey(pc::kLeft), kRight = ExtendedKey(pc::kRight),
                  kHome = ExtendedKey(pc::kHome), kF3 = ExtendedKey(pc::kF3),
                  kF4 = ExtendedKey(pc::kF4), kF5 = ExtendedKey(pc::kF5),
                  kF7 = ExtendedKey(pc::kF7), kF8 = ExtendedKey(pc::kF8),
                  kF9 = ExtendedKey(pc::kF9), kF10 = ExtendedKey(pc::kF10),
                  kAltX = ExtendedKey(pc::kAltX), kAltN = ExtendedKey(pc::kAltN), kEsc = "\x1b";

// Everything the decoder hands out for the bytes, once the escape time is
// long over.
Keys DecodeAll(const std::vector<std::pair<long long, std::string>>& feeds) {
  plat::KeyDecoder d;
  Keys got;
  long long last = 0;
  auto drain = [&](long long now) {
    for (std::string k = d.Next(now); !k.empty(); k = d.Next(now)) got.push_back(k);
  };
  for (const auto& [at, bytes] : feeds) {
    d.Feed(bytes, at);
    drain(at);
    last = at;
  }
  drain(last + 10 * plat::kEscapeTimeMillis);
  return got;
}

struct Case {
  const char* name;
  std::string bytes;
  Keys keys;
};

// Each case is fed at once and then byte by byte (1 ms apart, well inside
// the escape time): a sequence split over reads must decode the same.
void RunTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeAll({{0, c.bytes}}), c.keys) << "whole";
    std::vector<std::pair<long long, std::string>> split;
    for (std::size_t i = 0; i < c.bytes.size(); ++i)
      split.push_back({static_cast<long long>(i), c.bytes.substr(i, 1)});
    EXPECT_EQ(DecodeAll(split), c.keys) << "byte by byte";
  }
}

TEST(KeyDecoder, OrdinaryKeys) {
  RunTable({
      {"printable", "a1 ~Z", {"a", "1", " ", "~", "Z"}},
      {"DEL is Backspace", "x\x7f", {"x", "\b"}},
      {"BS stays Backspace", "\b", {"\b"}},
      {"CR and LF are Enter", "\r\n", {"\r", "\r"}},
      {"control bytes pass", "\x03\x1a", {"\x03", "\x1a"}},
      {"NUL is the PC's Ctrl-@", std::string(1, '\0'), {ExtendedKey(pc::kCtrlAt)}},
  });
}

TEST(KeyDecoder, XtermKeys) {
  RunTable({
      {"CSI cursor", "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H", {kUp, kDown, kRight, kLeft, kHome}},
      {"SS3 cursor", "\x1bOA\x1bOB\x1bOC\x1bOD\x1bOH", {kUp, kDown, kRight, kLeft, kHome}},
      {"F3 F4 SS3", "\x1bOR\x1bOS", {kF3, kF4}},
      {"F5 F7-F10", "\x1b[15~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {kF5, kF7, kF8, kF9, kF10}},
      {"modifiers map to the plain key", "\x1b[1;5A\x1b[1;2B\x1b[1;3H\x1b[1;2R\x1b[1;5S\x1b[15;5~",
       {kUp, kDown, kHome, kF3, kF4, kF5}},
      {"keys between text", "a\x1b[Ab", {"a", kUp, "b"}},
  });
}

TEST(KeyDecoder, Vt220RxvtAndLinuxConsoleKeys) {
  RunTable({
      {"VT220 Find as Home", "\x1b[1~", {kHome}},
      {"rxvt Home F3 F4", "\x1b[7~\x1b[13~\x1b[14~", {kHome, kF3, kF4}},
      {"rxvt modified", "\x1b[13$\x1b[14^\x1b[a\x1bOd", {kF3, kF4, kUp, kLeft}},
      {"Linux console F3 F4 F5", "\x1b[[C\x1b[[D\x1b[[E", {kF3, kF4, kF5}},
  });
}

TEST(KeyDecoder, AltAndEscape) {
  RunTable({
      {"Alt-X either case", "\x1bx\x1bX", {kAltX, kAltX}},
      {"Alt-N either case", "\x1bn\x1bN", {kAltN, kAltN}},

      {"ESC before a sequence", "\x1b\x1b[A", {kEsc, kUp}},
      {"lone ESC at the end", "\x1b", {kEsc}},
      {"incomplete sequence at the end passes through", "\x1b[1;", {kEsc, "[", "1", ";"}},
      {"control byte breaks a sequence", "\x1b[\x01", {kEsc, "[", "\x01"}},
      {"overlong parameters are not a key", "\x1b[" + std::string(40, '1') + "A",
       [] {
         Keys k{kEsc, "["};
         for (int i = 0; i < 40; ++i) k.push_back("1");
         k.push_back("A");
         return k;
       }()},
  });
}

// Alt with a key that has no sysop meaning is no input: the letter must not
// reach the caller's line.
TEST(KeyDecoder, UnknownAltKeysAreSwallowed) {
  RunTable({
      {"Alt-letters", "\x1b" "a\x1bq\x1bZ", {}},
      {"Alt-digit, Alt-punctuation, Alt-space", "\x1b" "5\x1b;\x1b \x1b~", {}},
      {"Alt-Backspace", "\x1b\x7f", {}},
      {"Alt-[ and Alt-O stay prefixes", "\x1b[A\x1bOA", {kUp, kUp}},
      {"between text", "h\x1bji", {"h", "i"}},
      {"Alt with a non-ASCII letter", "a\x1b\xc3\xa9z", {"a", "z"}},
      {"Alt-X and Alt-N still work", "\x1bx\x1b" "b\x1bN", {kAltX, kAltN}},
  });
}

// Strings a terminal may send (title reports, answers, pastes) are swallowed
// whole up to their end, BEL or ST (ESC \\), however they are cut.
TEST(KeyDecoder, ControlStringsAreSwallowedWhole) {
  RunTable({
      {"OSC ended by BEL", "a\x1b]0;title\x07" "b", {"a", "b"}},
      {"OSC ended by ST", "\x1b]2;my term\x1b\\c", {"c"}},
      {"DCS", "\x1bP1$r0m\x1b\\d", {"d"}},
      {"APC and PM", "\x1b_app\x07\x1b^pm\x1b\\e", {"e"}},
      {"CAN cancels a string", "\x1b]0;ab\x18" "f", {"f"}},
      {"ESC that is no ST ends the string and starts a key", "\x1b]0;x\x1b[Ag", {kUp, "g"}},
      {"keys inside are not keys", "\x1b]0;\r\n\x7f\x03\x07h", {"h"}},
      {"UTF-8 title", "\x1b]0;caf\xc3\xa9\x07i", {"i"}},
  });
}

TEST(KeyDecoder, ControlStringsAreBounded) {
  // Garbage without an end cannot eat keys forever: past the length cap the
  // bytes are keys again.
  std::string endless = "\x1b]" + std::string(plat::kMaxControlString, 'x');
  Keys keys = DecodeAll({{0, endless + "yz"}});
  EXPECT_EQ(keys, (Keys{"y", "z"}));

  // A string that stops arriving ends with the escape time: the sysop's
  // next keys count (Alt-] is swallowed, as any unknown Alt key).
  const long long t = plat::kEscapeTimeMillis;
  EXPECT_EQ(DecodeAll({{0, "\x1b]0;ti"}, {t + 1, "ok"}}), (Keys{"o", "k"}));
  EXPECT_EQ(DecodeAll({{0, "\x1b]"}, {t / 2, "0;t"}, {t, "le\x07"}, {t + 1, "k"}}), (Keys{"k"}));
  // An ST cut after its ESC ends the string when nothing follows.
  EXPECT_EQ(DecodeAll({{0, "\x1b]0;t\x1b"}, {3 * t, "m"}}), (Keys{"m"}));
}

// The sysop's terminal sends UTF-8; the door's keys are code page 437.
TEST(KeyDecoder, Utf8LettersBecomeCp437) {
  RunTable({
      {"Latin letters", "h\xc3\xa9llo \xc3\x84\xc3\xb1\xc3\x9f", {"h", "\x82", "l", "l", "o", " ", "\x8e", "\xa4", "\xe1"}},
      {"symbols and box drawing", "\xc2\xa3\xe2\x96\x91\xcf\x80", {"\x9c", "\xb0", "\xe3"}},
      {"no CP437 glyph: dropped", "a\xe2\x82\xac\xf0\x9f\x98\x80" "b", {"a", "b"}},
      {"the PC's low glyphs are no control keys", "\xe2\x86\x91\xe2\x8c\x82\xe2\x98\xba" "c", {"c"}},
      {"C1 controls dropped", "\xc2\x85\xc2\x9b" "d", {"d"}},
  });
}

TEST(KeyDecoder, InvalidUtf8IsDropped) {
  RunTable({
      {"stray continuation bytes", "a\x80\xbf" "b", {"a", "b"}},
      {"lead without continuation", "\xc3" "a\xe2\x82" "b", {"a", "b"}},
      {"overlong forms", "\xc0\xaf\xe0\x80\xaf\xc1\xbf" "c", {"c"}},
      {"surrogates and past U+10FFFF", "\xed\xa0\x80\xf4\x90\x80\x80\xf5\x80" "d", {"d"}},
      {"bytes never in UTF-8", "\xfe\xff" "e", {"e"}},
      {"lead cut at the end", "f\xe2\x82", {"f"}},
  });
  // A letter split over reads inside the escape time is one key; a lead
  // byte left alone past it is dropped, and what follows counts.
  const long long t = plat::kEscapeTimeMillis;
  EXPECT_EQ(DecodeAll({{0, "\xc3"}, {t - 1, "\xa9"}}), (Keys{"\x82"}));
  EXPECT_EQ(DecodeAll({{0, "\xc3"}, {t + 1, "a"}}), (Keys{"a"}));
  plat::KeyDecoder d;
  d.Feed("\xe2\x96", 100);
  EXPECT_EQ(d.Next(100), "");
  EXPECT_EQ(d.PendingDeadline(), 100 + t);
}

TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
  RunTable({
      {"F1 xterm", "a\x1bOPb", {"a", "b"}},
      {"F1 rxvt, PgUp, Insert", "\x1b[11~\x1b[5~\x1b[2~z", {"z"}},
      {"shift-Tab, ctrl-F1", "\x1b[Z\x1b[1;5P", {}},
      {"Linux console F1", "\x1b[[Aq", {"q"}},
      {"SS3 with modifier, rxvt shift-Insert", "\x1bO5P\x1b[2$x", {"x"}},
  });
}

TEST(KeyDecoder, PartialSequencesWaitForTheEscapeTime) {
  const long long t = plat::kEscapeTimeMillis;
  struct Timed {
    const char* name;
    std::vector<std::pair<long long, std::string>> feeds;
    Keys keys;
  };
  const Timed cases[] = {
      {"sequence split inside the escape time", {{0, "\x1b"}, {t - 1, "[A"}}, {kUp}},
      {"ESC, then x after the escape time", {{0, "\x1b"}, {t + 5, "x"}}, {kEsc, "x"}},
      {"ESC[, then A after the escape time: Alt-[ and A", {{0, "\x1b["}, {t, "A"}}, {"A"}},
      {"ESC O alone is Alt-O", {{0, "a\x1bO"}, {2 * t, "b"}}, {"a", "b"}},
      {"ESC[1 cut short is no Alt key", {{0, "\x1b[1"}, {2 * t, "b"}}, {kEsc, "[", "1", "b"}},
      {"two lone ESCs", {{0, "\x1b"}, {2 * t, "\x1b"}}, {kEsc, kEsc}},
  };
  for (const Timed& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeAll(c.feeds), c.keys);
  }

  plat::KeyDecoder d;
  EXPECT_EQ(d.PendingDeadline(), -1);
  d.Feed("\x1b", 1000);
  EXPECT_EQ(d.Next(1000), "");
  EXPECT_EQ(d.PendingDeadline(), 1000 + t);
  EXPECT_EQ(d.Next(1000 + t - 1), "");
  EXPECT_EQ(d.Next(1000 + t), kEsc);
  EXPECT_EQ(d.Next(1000 + t), "");
  EXPECT_EQ(d.PendingDeadline(), -1);
}

}  // namespace
