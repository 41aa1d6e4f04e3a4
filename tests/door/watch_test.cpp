#include "door/watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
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
      "DOOR.SYS",          ".",                  "quillo-node2.sock",
      // Older doors' own names: the pid as the door writes it, nothing else.
      "quillo-node1.4242.sock", "quillo-node1.77.sock", "quillo-node5.12.sock",
      "quillo-node1.0.sock", "quillo-node1.042.sock", "quillo-node1..sock", "quillo-node1.4.2.sock",
      "quillo-node1.-4.sock", "quillo-node.4242.sock", "quillo-node1.4242.sock.new",
      "quillo-node1.99999999999.sock"};
  using File = watch::SocketFile;
  EXPECT_EQ(watch::SocketsAmong(names),
            (std::vector<File>{{1, 0}, {1, 77}, {1, 4242}, {2, 0}, {5, 12}, {10, 0}}));

  // The names the command line takes for them.
  struct Named {
    std::string text;
    bool ok;
    int node;
    long pid;
  } const doors[] = {{"1", true, 1, 0},        {"1.4242", true, 1, 4242}, {"65535.1", true, 65535, 1},
                     {"1.", false, 0, 0},      {"1.0", false, 0, 0},      {".4242", false, 0, 0},
                     {"1.4242.sock", false, 0, 0}, {"1/../2", false, 0, 0}, {"01", false, 0, 0}};
  for (const Named& d : doors) {
    int node = 0;
    long pid = 0;
    EXPECT_EQ(watch::ParseDoorName(d.text, node, pid), d.ok) << d.text;
    if (!d.ok) continue;
    EXPECT_EQ(node, d.node) << d.text;
    EXPECT_EQ(pid, d.pid) << d.text;
    EXPECT_EQ(watch::DoorName(node, pid), d.text);
  }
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

// What a door or a drop file says reaches the sysop's terminal as the
// console draws it: every byte a glyph, none a terminal command.
TEST(WatchListTest, DoorTextsShowAsGlyphsNeverAsCommands) {
  // A title (OSC ... BEL), a clear screen and blinking (CSI), the same
  // as 8-bit C1 bytes (CSI, OSC, ST), DEL, and a clipboard write.
  const std::string hostile =
      "\x1b]0;title\x07\x1b[2J\x1b[5m\x9b" "2J\x9d" "52;c;eA==\x9c\x7f\x1b]52;c;eA==\x07";
  watch::Listed door;
  door.name = "1";
  door.info.caller = hostile;
  door.info.minutesLeft = "4\x1b[5m";
  door.info.watcher = "pid\x1b[2J";
  watch::Listed refused;
  refused.name = "2";
  refused.problem = "no answer: " + hostile;  // a user name from the system, say
  const std::string table = watch::NodeTable({door, refused});
  for (unsigned char c : table) {
    if (c == '\n') continue;
    EXPECT_GE(c, 0x20) << "a control character reached the terminal";
    EXPECT_NE(c, 0x7F);
  }
  // Nor C1 controls as UTF-8 (U+0080..U+009F).
  for (std::size_t i = 0; i + 1 < table.size(); ++i) {
    const auto lead = static_cast<unsigned char>(table[i]);
    const auto next = static_cast<unsigned char>(table[i + 1]);
    EXPECT_FALSE(lead == 0xC2 && next >= 0x80 && next <= 0x9F) << "C1 control at " << i;
  }
  // The glyphs the console draws for them (the whole text on the second
  // line): ESC as a left arrow, BEL as a dot, 0x9B as a cent sign, DEL as
  // a house.
  EXPECT_NE(table.find("\u2190]0;title\u2022\u2190[2J"), std::string::npos) << table;
  EXPECT_NE(table.find("\u00a22J"), std::string::npos);
  EXPECT_NE(table.find("\u2302"), std::string::npos);
  // Names of 25 characters and more keep the columns (one column a byte).
  std::istringstream lines(table);
  std::string heading, first;
  std::getline(lines, heading);
  std::getline(lines, first);
  const auto column = [](const std::string& utf8, std::size_t at) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < at; ++i) n += (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80;
    return n;
  };
  ASSERT_NE(first.find("4\u2190[5m"), std::string::npos);
  EXPECT_EQ(column(first, first.find("4\u2190[5m")), column(heading, heading.find("Minutes left")));
}

TEST(WatchListTest, TheListNamesOlderAndRefusedDoors) {
  watch::Listed current, older, refused;
  current.name = "1";
  current.info = {1, "ANN LEE", "45", ""};
  older.name = "1.4242";
  older.info = {1, "BO DIAZ", "3", "pid 77"};
  older.older = true;
  refused.name = "2";
  refused.problem = "refused: quillo-node2.sock is a symbolic link";
  EXPECT_EQ(watch::NodeTable({current, older, refused}),
            "Node           Caller                     Minutes left  Watched by\n"
            "1              ANN LEE                    45\n"
            "1.4242         BO DIAZ                    3             pid 77        older\n"
            "2              refused: quillo-node2.sock is a symbolic link\n");
}

TEST(WatchListTest, WhoseSocketsAWatcherTrusts) {
  struct Case {
    uid_t owner, watcher, folderOwner;
    bool trusted;
  } const cases[] = {
      {1000, 1000, 1000, true},   // the watcher's own door
      {1000, 1000, 0, true},      // ... in a folder of root's
      {1001, 1000, 1001, false},  // another user's, even in that user's folder
      {0, 1000, 1000, false},     // root's door is not a user's to type into
      {0, 0, 1000, true},         // root's own door
      {1000, 0, 1000, true},      // root watching the folder owner's door
      {1001, 0, 1000, false},     // root: a stranger's socket in the folder
  };
  for (const Case& c : cases)
    EXPECT_EQ(watch::SocketOwnerTrusted(c.owner, c.watcher, c.folderOwner), c.trusted)
        << c.owner << " for " << c.watcher << " in a folder of " << c.folderOwner;
}

}  // namespace
