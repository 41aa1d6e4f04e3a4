#include "door/watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/watch_protocol.h"

namespace {

using watch::Msg;
using watch::Outcome;

// A frame whose every cell is `ch` in `attr`, except the text at row 1.
std::string Frame(const std::string& top, char ch = ' ', std::uint8_t attr = 0x07, int row = 1,
                  int col = 1, bool cursor = true) {
  std::string cells;
  for (int i = 0; i < 25 * 80; ++i) {
    cells += i < static_cast<int>(top.size()) ? top[static_cast<std::size_t>(i)] : ch;
    cells += static_cast<char>(attr);
  }
  cells += static_cast<char>(row);
  cells += static_cast<char>(col);
  cells += static_cast<char>(cursor ? 1 : 0);
  return cells;
}

// What the watcher's terminal was given.
struct Drawn {
  int flushes = 0;
  std::string row1;
  std::uint8_t attr11 = 0;
  int cursorRow = 0, cursorCol = 0;
  bool cursorShown = false;
  bool suspended = false;
  bool destroyed = false;
};

class FakeTerminal : public plat::Renderer {
 public:
  explicit FakeTerminal(Drawn& drawn) : drawn_(drawn) {}
  ~FakeTerminal() override { drawn_.destroyed = true; }
  void Flush(const plat::ScreenModel& model) override {
    ++drawn_.flushes;
    drawn_.row1 = model.RowText(1);
    drawn_.attr11 = model.At(1, 1).attr;
    drawn_.cursorRow = model.CursorRow();
    drawn_.cursorCol = model.CursorCol();
    drawn_.cursorShown = model.CursorVisible();
  }
  void Suspend() override { drawn_.suspended = true; }
  void Resume() override {}

 private:
  Drawn& drawn_;
};

// The watcher on one end of a socket pair, the test as the door on the
// other; the sysop's keys and the stop signal come through pipes.
class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sock_), 0);
    ASSERT_EQ(pipe(keys_), 0);
    ASSERT_EQ(pipe(stop_), 0);
    io_.socket = sock_[0];
    io_.keys = keys_[0];
    io_.stop = stop_[0];
    io_.openTerminal = [this] {
      ++opened_;
      return std::unique_ptr<plat::Renderer>(new FakeTerminal(drawn_));
    };
  }
  void TearDown() override {
    for (int fd : {sock_[0], sock_[1], keys_[0], keys_[1], stop_[0], stop_[1]})
      if (fd >= 0) close(fd);
  }
  void DoorSends(Msg type, const std::string& payload) {
    const std::string bytes = watch::Encode(type, payload);
    ASSERT_EQ(write(sock_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void DoorSendsRaw(const std::string& bytes) {
    ASSERT_EQ(write(sock_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void SysopTypes(const std::string& bytes) {
    ASSERT_EQ(write(keys_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Every message the watcher sent, once its end is closed.
  std::vector<std::pair<Msg, std::string>> DoorReceived() {
    watch::Decoder decoder;
    std::string all;
    fcntl(sock_[1], F_SETFL, O_NONBLOCK);
    char buf[4096];
    ssize_t n;
    while ((n = read(sock_[1], buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
    decoder.Feed(all);
    std::vector<std::pair<Msg, std::string>> got;
    Msg type;
    std::string payload;
    while (decoder.Next(type, payload)) got.emplace_back(type, payload);
    EXPECT_FALSE(decoder.Broken());
    return got;
  }

  int sock_[2] = {-1, -1};
  int keys_[2] = {-1, -1};
  int stop_[2] = {-1, -1};
  watch::AttachIo io_;
  Drawn drawn_;
  int opened_ = 0;
};

TEST_F(WatchTest, APictureIsDrawnAndCtrlRightBracketDetaches) {
  DoorSends(Msg::kHello, "1\tAnn Lee\t42\t");
  DoorSends(Msg::kFrame, Frame("Ann Lee", ' ', 0x1F, 12, 34, true));
  // Typed keys go to the door raw; nothing after Ctrl-] does.
  SysopTypes(std::string("\x1b[A", 3));
  std::thread later([this] {
    // After the picture: the keys are read only once the terminal is taken.
    pollfd p{sock_[1], POLLIN, 0};
    poll(&p, 1, 5000);
    SysopTypes("x\x1dy");
  });
  const watch::Result r = watch::RunAttached(io_);
  later.join();
  EXPECT_EQ(r.outcome, Outcome::kDetached);
  EXPECT_EQ(opened_, 1);
  EXPECT_GE(drawn_.flushes, 1);
  EXPECT_EQ(drawn_.row1.substr(0, 8), "Ann Lee ");
  EXPECT_EQ(drawn_.attr11, 0x1F);
  EXPECT_EQ(drawn_.cursorRow, 12);
  EXPECT_EQ(drawn_.cursorCol, 34);
  EXPECT_TRUE(drawn_.cursorShown);
  EXPECT_TRUE(drawn_.suspended);  // given back without the last picture printed
  EXPECT_TRUE(drawn_.destroyed);

  const auto got = DoorReceived();
  std::string keys;
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got.front().first, Msg::kAttach);
  for (std::size_t i = 1; i + 1 < got.size(); ++i) {
    EXPECT_EQ(got[i].first, Msg::kKeys);
    keys += got[i].second;
  }
  EXPECT_EQ(keys, "\x1b[Ax");
  EXPECT_EQ(got.back().first, Msg::kDetach);
}

TEST_F(WatchTest, HowTheSessionLeavesTheWatcher) {
  struct Case {
    const char* name;
    std::string stream;   // what the door sends after its greeting
    bool closeAfter;      // the door's side closes then
    Outcome outcome;
    std::string text;
    bool terminalTaken;
  } const cases[] = {
      {"busy", watch::Encode(Msg::kBusy, "tty7"), true, Outcome::kBusy, "tty7", false},
      {"ended after a picture",
       watch::Encode(Msg::kFrame, Frame("Thanks")) + watch::Encode(Msg::kEnd, "the caller left"), true,
       Outcome::kEnded, "the caller left", true},
      {"ended at once", watch::Encode(Msg::kEnd, "time is up"), false, Outcome::kEnded, "time is up",
       false},
      {"vanished", watch::Encode(Msg::kFrame, Frame("x")), true, Outcome::kLost, "", true},
      {"vanished mid-message", watch::Encode(Msg::kFrame, Frame("x")).substr(0, 100), true,
       Outcome::kLost, "", false},
      {"unknown type", std::string("Z\0\0\0\0", 5), false, Outcome::kBroken, "", false},
      {"too long", std::string("F\xff\xff\xff\x7f", 5), false, Outcome::kBroken, "", false},
      {"frame too short", watch::Encode(Msg::kFrame, "abc"), false, Outcome::kBroken, "", false},
      {"cursor off the screen", watch::Encode(Msg::kFrame, Frame("", ' ', 7, 26, 1)), false,
       Outcome::kBroken, "", false},
      {"cursor column 0", watch::Encode(Msg::kFrame, Frame("", ' ', 7, 1, 0)), false,
       Outcome::kBroken, "", false},
      {"a watcher's message", watch::Encode(Msg::kKeys, "x"), false, Outcome::kBroken, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    drawn_ = Drawn{};
    opened_ = 0;
    SetUp();
    DoorSends(Msg::kHello, "2\tBo\t5\t");
    DoorSendsRaw(c.stream);
    if (c.closeAfter) {
      close(sock_[1]);
      sock_[1] = -1;
    }
    const watch::Result r = watch::RunAttached(io_);
    EXPECT_EQ(r.outcome, c.outcome);
    if (c.outcome != Outcome::kBroken) {
      EXPECT_EQ(r.text, c.text);
    }
    EXPECT_EQ(opened_, c.terminalTaken ? 1 : 0);
    if (c.terminalTaken) {
      EXPECT_TRUE(drawn_.destroyed);
    }
  }
}

TEST_F(WatchTest, AStopSignalGivesTheTerminalBack) {
  DoorSends(Msg::kFrame, Frame("board"));
  const unsigned char sig = 15;
  ASSERT_EQ(write(stop_[1], &sig, 1), 1);
  const watch::Result r = watch::RunAttached(io_);
  // The picture that was there may or may not have been drawn first; the
  // terminal, once taken, is always given back.
  EXPECT_EQ(r.outcome, Outcome::kSignalled);
  EXPECT_EQ(r.signal, 15);
  if (opened_ == 1) {
    EXPECT_TRUE(drawn_.suspended && drawn_.destroyed);
  }
}

TEST_F(WatchTest, ManyPicturesInOneReadDrawOnlyTheLatest) {
  std::string burst;
  for (char c = 'a'; c <= 'e'; ++c) burst += watch::Encode(Msg::kFrame, Frame(std::string(1, c)));
  DoorSendsRaw(burst);
  close(sock_[1]);
  sock_[1] = -1;
  const watch::Result r = watch::RunAttached(io_);
  EXPECT_EQ(r.outcome, Outcome::kLost);
  EXPECT_EQ(drawn_.row1[0], 'e');
  EXPECT_LT(drawn_.flushes, 5);
}

// A door that has stopped reading: the sysop's typing never blocks the
// watcher, and Ctrl-] still leaves within a second.
TEST_F(WatchTest, ADoorThatDoesNotReadNeverHoldsTheWatcher) {
  int size = 4096;
  setsockopt(sock_[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  setsockopt(sock_[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  DoorSends(Msg::kFrame, Frame("board"));
  std::thread typist([this] {
    const std::string chunk(4096, 'k');
    for (int i = 0; i < 256; ++i) SysopTypes(chunk);  // a megabyte
    SysopTypes("\x1d");
  });
  const watch::Result r = watch::RunAttached(io_);
  typist.join();
  EXPECT_EQ(r.outcome, Outcome::kDetached);
  std::size_t received = 0;
  for (const auto& m : DoorReceived()) received += m.second.size();
  EXPECT_LT(received, 512u * 1024u);
}

TEST(WatchParseTest, Hello) {
  struct Case {
    std::string payload;
    bool ok;
    int node;
    std::string caller, minutes, watcher;
  } const cases[] = {
      {"1\tAnn Lee\t42\t", true, 1, "Ann Lee", "42", ""},
      {"12\tBo\t0\tpts/3", true, 12, "Bo", "0", "pts/3"},
      {"1\t\t\t", true, 1, "", "", ""},
      {"1\tAnn\t42", false, 0, "", "", ""},
      {"1\tA\t4\tw\textra", false, 0, "", "", ""},
      {"x\tAnn\t42\t", false, 0, "", "", ""},
      {"0\tAnn\t42\t", false, 0, "", "", ""},
      {"", false, 0, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    watch::NodeInfo info;
    ASSERT_EQ(watch::ParseHello(c.payload, info), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(info.node, c.node);
    EXPECT_EQ(info.caller, c.caller);
    EXPECT_EQ(info.minutesLeft, c.minutes);
    EXPECT_EQ(info.watcher, c.watcher);
  }
}

TEST(WatchParseTest, NodeNumbersAndSocketNames) {
  struct Case {
    std::string text;
    int node;
  } const cases[] = {{"1", 1}, {"65535", 65535}, {"0", 0},   {"65536", 0}, {"-1", 0},
                     {"", 0},  {"1a", 0},        {" 1", 0},  {"999999", 0}};
  for (const Case& c : cases) EXPECT_EQ(watch::ParseNodeNumber(c.text), c.node) << c.text;

  const std::vector<std::string> names = {
      "quillo-node2.sock", "quillo-node10.sock", "quillo-node1.sock", "quillo-node02.sock",
      "quillo-node.sock",  "quillo-nodex.sock",  "QUILLO-NODE3.SOCK", "quillo-node4.sock.tmp",
      "DOOR.SYS",          ".",                  "quillo-node2.sock"};
  EXPECT_EQ(watch::NodesAmong(names), (std::vector<int>{1, 2, 10}));
}

TEST(WatchParseTest, AFrameOfTheWrongShapeLeavesTheModelAlone) {
  plat::ScreenModel model;
  model.PutCell(1, 1, 'Q', 0x0E);
  const std::string good = Frame("Z", '.', 0x70, 25, 80, false);
  EXPECT_FALSE(watch::ApplyFrame(good.substr(1), model));
  EXPECT_FALSE(watch::ApplyFrame(good + "x", model));
  std::string badShown = good;
  badShown.back() = 2;
  EXPECT_FALSE(watch::ApplyFrame(badShown, model));
  EXPECT_EQ(model.At(1, 1).ch, 'Q');
  ASSERT_TRUE(watch::ApplyFrame(good, model));
  EXPECT_EQ(model.At(1, 1).ch, 'Z');
  EXPECT_EQ(model.At(25, 80).ch, '.');
  EXPECT_EQ(model.At(25, 80).attr, 0x70);
  EXPECT_EQ(model.CursorRow(), 25);
  EXPECT_EQ(model.CursorCol(), 80);
  EXPECT_FALSE(model.CursorVisible());
}

}  // namespace
