/*
 * Checks serial::TelnetFilter, which splits a telnet byte stream into data for the door and
 * replies for the peer, and serial::WithoutIac, which prepares outgoing bytes. Each case in one
 * table is run once as a single read and again cut into three reads at every pair of points, so
 * the filter's state across reads is held to the same expectations. Further tests feed an endless
 * subnegotiation, repeated requests and every option value, and check that only WONT or DONT
 * replies appear and that a request repeated without being taken back is answered once.
 */
#include "serial/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Both outputs of one or more Filter calls: the bytes meant for the door and the replies for the
// peer, each appended in the order produced.
struct Result {
  std::string data;
  std::string answers;
};

// Passes each read to the same filter in turn, so negotiation or CR state left by one read carries
// into the next; the split test also relies on empty reads leaving that state alone.
Result Feed(serial::TelnetFilter& filter, const std::vector<std::string>& reads) {
  Result r;
  for (const std::string& read : reads) filter.Filter(read, r.data, r.answers);
  return r;
}

// A fresh filter fed the whole input at once gives the reference result for each case.
Result Whole(const std::string& in) {
  serial::TelnetFilter filter;
  return Feed(filter, {in});
}

// IAC = \xff, SE \xf0, SB \xfa, WILL \xfb, WONT \xfc, DO \xfd, DONT \xfe.
struct Case {
  const char* name;
  std::string in;
  std::string data;
  std::string answers;
};

// A function-local static lets both table tests share one list, built on first use; the "s"
// literals keep embedded NUL bytes, which a plain char pointer literal would cut short.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"plain bytes pass", "ab 1\x1b[A\x7f\x80\xfe", "ab 1\x1b[A\x7f\x80\xfe", ""},
      {"IAC IAC is 255", "a\xff\xff" "b", "a\xff" "b", ""},
      {"IAC IAC IAC IAC", "\xff\xff\xff\xff", "\xff\xff", ""},
      {"SE alone", "a\xff\xf0" "b", "ab", ""},
      {"NOP", "a\xff\xf1" "b", "ab", ""},
      {"DM", "a\xff\xf2" "b", "ab", ""},
      {"BRK", "a\xff\xf3" "b", "ab", ""},
      {"IP", "a\xff\xf4" "b", "ab", ""},
      {"AO", "a\xff\xf5" "b", "ab", ""},
      {"AYT", "a\xff\xf6" "b", "ab", ""},
      {"EC", "a\xff\xf7" "b", "ab", ""},
      {"EL", "a\xff\xf8" "b", "ab", ""},
      {"GA", "a\xff\xf9" "b", "ab", ""},
      {"IAC and a data byte", "a\xff" "Ab", "ab", ""},
      {"WILL is refused with DONT", "a\xff\xfb\x01" "b", "ab", "\xff\xfe\x01"},
      {"DO is refused with WONT", "a\xff\xfd\x03" "b", "ab", "\xff\xfc\x03"},
      {"WONT is not answered", "a\xff\xfc\x01" "b", "ab", ""},
      {"DONT is not answered", "a\xff\xfe\x01" "b", "ab", ""},
      {"option byte 255 is an option", "\xff\xfd\xff" "b", "b", "\xff\xfc\xff"},
      {"option byte CR is an option", "\xff\xfb\r" "b", "b", "\xff\xfe\r"},
      {"a usual server greeting, all refused",
       "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x18\xff\xfd\x1f" "5\r",
       "5\r", "\xff\xfe\x01\xff\xfe\x03\xff\xfc\x18\xff\xfc\x1f"},
      {"NAWS subnegotiation", "a\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0" "b"s, "ab", ""},
      {"subnegotiation with IAC IAC inside", "a\xff\xfa\x18\xff\xff\xf0\x41\xff\xf0" "b", "ab", ""},
      {"WILL inside a subnegotiation is its data", "\xff\xfa\x18\xfb\x01\xff\xf0" "b", "b", ""},
      {"a subnegotiation without SE ends at the next command",
       "\xff\xfa\x18xyz\xff\xfd\x01" "b", "b", "\xff\xfc\x01"},
      {"empty subnegotiation", "\xff\xfa\xff\xf0" "b", "b", ""},
      {"CR alone", "a\rb", "a\rb", ""},
      {"CR LF", "a\r\nb", "a\rb", ""},
      {"CR NUL", "a\r\0b"s, "a\rb", ""},
      {"lone LF", "a\nb", "a\rb", ""},
      {"CR CR is two", "\r\r", "\r\r", ""},
      {"CR LF LF is two", "\r\n\n", "\r\r", ""},
      {"LF CR is two", "\n\r", "\r\r", ""},
      {"CR LF CR NUL", "\r\n\r\0"s, "\r\r", ""},
      {"NUL alone passes", "a\0b"s, "a\0b"s, ""},
      {"a command between CR and LF", "\r\xff\xf1\n", "\r", ""},
      {"a negotiation between CR and NUL", "\r\xff\xfd\x01\0"s, "\r", "\xff\xfc\x01"},
      {"255 after CR clears it", "\r\xff\xff\n", "\r\xff\r", ""},
      {"a repeated request gets one answer", "\xff\xfb\x01\xff\xfb\x01\xff\xfb\x01", "",
       "\xff\xfe\x01"},
      {"re-asked after taking it back", "\xff\xfb\x01\xff\xfc\x01\xff\xfb\x01", "",
       "\xff\xfe\x01\xff\xfe\x01"},
      {"DONT does not rearm WILL", "\xff\xfb\x01\xff\xfe\x01\xff\xfb\x01", "", "\xff\xfe\x01"},
      {"DO and WILL of one option are two requests", "\xff\xfb\x01\xff\xfd\x01", "",
       "\xff\xfe\x01\xff\xfc\x01"},
      {"DO after DO taken back", "\xff\xfd\x05\xff\xfe\x05\xff\xfd\x05", "",
       "\xff\xfc\x05\xff\xfc\x05"},
  };
  return cases;
}

TEST(TelnetFilter, CasesWhole) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Result r = Whole(c.in);
    EXPECT_EQ(r.data, c.data);
    EXPECT_EQ(r.answers, c.answers);
  }
}

// The filter keeps its state between reads: the same stream cut at any one
// or two points gives the same bytes and the same answers.
TEST(TelnetFilter, CasesSplitAnywhere) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::size_t n = c.in.size();
    // i and j run over 0 to n with j at least i, so empty first, middle and last pieces are all
    // tried; a 3-byte input gives 4+3+2+1 = 10 runs.
    for (std::size_t i = 0; i <= n; ++i) {
      for (std::size_t j = i; j <= n; ++j) {
        // A new filter for each split, since Filter keeps state between calls.
        serial::TelnetFilter filter;
        Result r = Feed(filter, {c.in.substr(0, i), c.in.substr(i, j - i), c.in.substr(j)});
        ASSERT_EQ(r.data, c.data) << "cut at " << i << " and " << j;
        ASSERT_EQ(r.answers, c.answers) << "cut at " << i << " and " << j;
      }
    }
  }
}

// A caller who sends a subnegotiation that never ends: nothing comes
// through, nothing is kept, and the first proper IAC SE puts it right.
TEST(TelnetFilter, RunawaySubnegotiationIsSkippedInConstantSpace) {
  serial::TelnetFilter filter;
  const std::size_t before = sizeof filter;
  Result r;
  // IAC SB with option 0x18 opens a subnegotiation that the 64 reads of 65536 bytes, 4 MiB in all,
  // never close.
  filter.Filter("\xff\xfa\x18", r.data, r.answers);
  const std::string junk(1 << 16, 'x');
  for (int i = 0; i < 64; ++i) filter.Filter(junk, r.data, r.answers);
  EXPECT_EQ(r.data, "");
  EXPECT_EQ(r.answers, "");
  // IAC SE ends it; the trailing CR LF then comes out as a lone CR, as in the CR LF case.
  filter.Filter("\xff\xf0ok\r\n", r.data, r.answers);
  EXPECT_EQ(r.data, "ok\r");
  EXPECT_EQ(sizeof filter, before);
}

// A peer that answers every refusal by asking again cannot hold the door
// in an endless exchange.
TEST(TelnetFilter, APeerThatKeepsAskingGetsOneAnswer) {
  serial::TelnetFilter filter;
  std::string data, answers;
  // Each round asks DO option 1 and WILL option 3 again without taking either back, so only the
  // first round is answered.
  for (int i = 0; i < 1000; ++i) filter.Filter("\xff\xfd\x01\xff\xfb\x03", data, answers);
  EXPECT_EQ(answers, "\xff\xfc\x01\xff\xfe\x03");
}

// Only refusals ever come out: WONT or DONT, never WILL, DO, a command or
// a subnegotiation, whichever option is asked for.
TEST(TelnetFilter, EveryOptionIsRefusedAndNothingElseIsSaid) {
  // Every option byte is tried, including 255 and CR, which could be mistaken for IAC or a line
  // end.
  for (int option = 0; option < 256; ++option) {
    const char o = static_cast<char>(option);
    struct {
      std::string in;
      std::string answer;
    } asks[] = {
        {"\xff\xfd"s + o, "\xff\xfc"s + o},
        {"\xff\xfb"s + o, "\xff\xfe"s + o},
        {"\xff\xfc"s + o, ""},
        {"\xff\xfe"s + o, ""},
    };
    for (const auto& ask : asks) {
      Result r = Whole(ask.in);
      EXPECT_EQ(r.answers, ask.answer) << option;
      EXPECT_EQ(r.data, "") << option;
    }
  }
}

TEST(TelnetFilter, OutgoingNeverHolds255) {
  // Each 255 becomes a space; 0xfe and escape sequences pass unchanged.
  EXPECT_EQ(serial::WithoutIac("a\xff\xff" "b\xfe\x1b[0m"), "a  b\xfe\x1b[0m");
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const std::string sent = serial::WithoutIac(all);
  EXPECT_EQ(sent.find('\xff'), std::string::npos);
  // Bytes 0 to 254 come out unchanged; only the final 255 is replaced.
  EXPECT_EQ(sent.substr(0, 255), all.substr(0, 255));
  EXPECT_EQ(sent[255], ' ');
}

}  // namespace
