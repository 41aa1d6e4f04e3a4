#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Keys = std::vector<std::string>;

std::string Ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

const std::string kUp = Ext(72), kDown = Ext(80), kLeft = Ext(75), kRight = Ext(77),
                  kHome = Ext(71), kF3 = Ext(61), kF4 = Ext(62), kF5 = Ext(63),
                  kF7 = Ext(65), kF8 = Ext(66), kF9 = Ext(67), kF10 = Ext(68),
                  kAltX = Ext(45), kAltN = Ext(49), kEsc = "\x1b";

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
      {"control and high bytes pass", std::string("\x03\x80\xe9", 3), {"\x03", "\x80", "\xe9"}},
      {"NUL is the PC's Ctrl-@", std::string(1, '\0'), {Ext(3)}},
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
      {"ESC and a letter that is no sequence", "\x1b" "a", {kEsc, "a"}},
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
      {"ESC[, then A after the escape time", {{0, "\x1b["}, {t, "A"}}, {kEsc, "[", "A"}},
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
