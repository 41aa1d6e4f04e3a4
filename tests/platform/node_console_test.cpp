#include "platform/node_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "door/input.h"
#include "door/session/session.h"
#include "platform/posix_clock.h"
#include "platform/posix_waiter.h"
#include "platform/runerror.h"
#include "platform/watch_protocol.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace {

using watch::Msg;
using Message = std::pair<Msg, std::string>;

// The watcher's end of a connection to the console.
class Watcher {
 public:
  explicit Watcher(int fd) : fd_(fd) { fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK); }
  ~Watcher() {
    if (fd_ >= 0) close(fd_);
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  void Send(Msg type, const std::string& payload = "") { SendRaw(watch::Encode(type, payload)); }
  void SendRaw(const std::string& bytes) {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Everything that has arrived, as messages; notes an end of file.
  std::vector<Message> Take() {
    char buf[65536];
    for (;;) {
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) {
        in_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
        continue;
      }
      if (n == 0) closed_ = true;
      break;
    }
    std::vector<Message> got;
    Msg type;
    std::string payload;
    while (in_.Next(type, payload)) got.emplace_back(type, payload);
    return got;
  }
  bool Closed() const { return closed_; }

 private:
  int fd_;
  watch::Decoder in_;
  bool closed_ = false;
};

std::vector<std::string> FramesIn(const std::vector<Message>& messages) {
  std::vector<std::string> frames;
  for (const Message& m : messages)
    if (m.first == Msg::kFrame) frames.push_back(m.second);
  return frames;
}

// The row of a frame as text.
std::string FrameRow(const std::string& frame, int row) {
  std::string text;
  for (int col = 0; col < 80; ++col) text += frame[static_cast<std::size_t>(((row - 1) * 80 + col) * 2)];
  return text;
}

class NodeConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fp.clock.Set(2026, 12, 13, 10, 0, 5);
    fake::StartRemoteSession(fp);
    Door.UserName = "ANN LEE";
    Door.TimeLeft = 42;
    plat::InstallNodeConsole(&console);
  }
  void TearDown() override {
    plat::InstallNodeConsole(nullptr);
    plat::P().keyboard = &fp.keyboard;
  }
  // A watcher connected over a socketpair, from the given user.
  std::unique_ptr<Watcher> Connect(uid_t uid = geteuid(), pid_t pid = 4321, int sendBuffer = 0) {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    if (sendBuffer > 0) setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    console.Adopt(sv[0], uid, pid);
    return std::make_unique<Watcher>(sv[1]);
  }
  std::unique_ptr<Watcher> Attach(pid_t pid = 4321) {
    auto w = Connect(geteuid(), pid);
    w->Send(Msg::kAttach);
    console.Service();
    return w;
  }
  void TypeAtWatcher(Watcher& w, const std::string& bytes) {
    w.Send(Msg::kKeys, bytes);
    console.Service();
  }

  fake::Platform fp;
  plat::NodeConsole console{[] { return plat::CallerInfo{Door.UserName, Door.TimeLeft}; }};
};

TEST(WatcherAllowedTest, OnlyTheDoorsOwnUserOrRoot) {
  struct Case {
    uid_t peer, self;
    bool allowed;
  } cases[] = {
      {1000, 1000, true}, {0, 1000, true}, {1001, 1000, false}, {1000, 0, false}, {0, 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::WatcherAllowed(c.peer, c.self), c.allowed) << c.peer << " on " << c.self;
}

TEST_F(NodeConsoleTest, HelloTellsNodeCallerAndMinutesLeft) {
  auto w = Connect();
  std::vector<Message> got = w->Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, Msg::kHello);
  EXPECT_EQ(got[0].second, "1\tANN LEE\t42\t");
  EXPECT_FALSE(w->Closed());
}

TEST_F(NodeConsoleTest, APeerOfAnotherUserIsClosedAtOnce) {
  auto w = Connect(geteuid() + 1);
  EXPECT_TRUE(w->Take().empty());
  EXPECT_TRUE(w->Closed());
  EXPECT_FALSE(console.Attached());
}

TEST_F(NodeConsoleTest, AttachSendsTheWholePicture) {
  plat::P().screen.Write("Hello, caller");
  plat::FlushScreen();
  auto w = Attach();
  std::vector<std::string> frames = FramesIn(w->Take());
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(frames[0].size(), watch::kFrameSize);
  EXPECT_EQ(FrameRow(frames[0], 1).substr(0, 13), "Hello, caller");
  EXPECT_EQ(frames[0][4000], 1);   // cursor row
  EXPECT_EQ(frames[0][4001], 14);  // cursor column
}

TEST_F(NodeConsoleTest, WatcherKeysActAsTheSysopsKeys) {
  plat::MergedKeyboard keyboard(&fp.keyboard, &console);
  plat::P().keyboard = &keyboard;
  Door.MinutesAllowed = 30;
  Door.DoorStartMinute = 600;
  auto w = Attach();
  // Up twice, Down once, then Enter ends the read.
  TypeAtWatcher(*w, "\x1b[A\x1b[A\x1b[B\r");
  GetInput(0, {.promptFg = 15});
  EXPECT_EQ(Door.TimeAdjust, -5);
  EXPECT_EQ(Door.TimeLeft, 35);
}

TEST_F(NodeConsoleTest, F8AtTheWatcherEndsTheVisit) {
  plat::MergedKeyboard keyboard(&fp.keyboard, &console);
  plat::P().keyboard = &keyboard;
  auto w = Attach();
  TypeAtWatcher(*w, "\x1b[19~");
  EXPECT_THROW(GetInput(0, {.promptFg = 15}), plat::ProgramEnd);
  EXPECT_NE(fp.link.sent.find("Thank you for using "), std::string::npos);
  EXPECT_EQ(plat::SessionEndNote(), "The sysop ended the visit.");
}

TEST_F(NodeConsoleTest, KeysOfAWatcherThatHasNotAttachedAreIgnored) {
  auto w = Connect();
  TypeAtWatcher(*w, "abc");
  EXPECT_EQ(console.ReadKey(), "");
}

TEST_F(NodeConsoleTest, F9AtTheWatcherBlanksOnlyTheWatchersView) {
  plat::P().screen.Write("Hello, caller");
  plat::FlushScreen();
  fake::TakeSent(fp);
  auto w = Attach();
  w->Take();
  const Int16 display = Door.LocalDisplay;
  TypeAtWatcher(*w, "\x1b[20~");
  plat::FlushScreen();
  EXPECT_EQ(fake::TakeSent(fp), "") << "the caller saw the watcher come or blank";
  EXPECT_EQ(console.ReadKey(), "");  // the door never sees it
  EXPECT_EQ(Door.LocalDisplay, display);
  std::vector<std::string> frames = FramesIn(w->Take());
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(FrameRow(frames[0], 1), std::string(80, ' '));
  TypeAtWatcher(*w, "\x1b[20~");
  frames = FramesIn(w->Take());
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(FrameRow(frames[0], 1).substr(0, 13), "Hello, caller");
}

TEST_F(NodeConsoleTest, AStalledWatcherGetsTheLatestPictureOnceItDrains) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int small = 4096;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  console.Adopt(sv[0], geteuid(), 1);
  Watcher w(sv[1]);
  w.Send(Msg::kAttach);
  console.Service();
  // The watcher reads nothing while the screen changes many times.
  constexpr int kChanges = 200;
  for (int i = 0; i < kChanges; ++i) {
    plat::P().screen.SetCursor(1, 1);
    plat::P().screen.Write("picture " + std::to_string(i) + "   ");
    plat::FlushScreen();
  }
  std::vector<Message> got;
  for (int round = 0; round < 100; ++round) {
    std::vector<Message> more = w.Take();
    got.insert(got.end(), more.begin(), more.end());
    console.Service();
  }
  std::vector<std::string> frames = FramesIn(got);
  ASSERT_FALSE(frames.empty());
  for (const std::string& f : frames) EXPECT_EQ(f.size(), watch::kFrameSize);
  EXPECT_LT(frames.size(), 10u) << "frames were queued instead of coalesced";
  EXPECT_EQ(FrameRow(frames.back(), 1).substr(0, 14), "picture " + std::to_string(kChanges - 1) + "   ");
}

TEST_F(NodeConsoleTest, DetachLeavesTheDoorAndANewAttachGetsTheWholePicture) {
  plat::P().screen.Write("Move 3");
  plat::FlushScreen();
  auto first = Attach();
  first->Take();
  first->Send(Msg::kDetach);
  console.Service();
  first->Take();
  EXPECT_TRUE(first->Closed());
  EXPECT_FALSE(console.Attached());
  // Nothing changed on screen since: the new watcher still gets it all.
  auto second = Attach();
  std::vector<std::string> frames = FramesIn(second->Take());
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(FrameRow(frames[0], 1).substr(0, 6), "Move 3");
}

TEST_F(NodeConsoleTest, ASecondWatcherIsToldWhoWatchesAndTheFirstKeepsItsFrames) {
  auto first = Attach(111);
  first->Take();
  auto second = Attach(222);
  std::vector<Message> got = second->Take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, Msg::kHello);
  EXPECT_EQ(got[0].second, "1\tANN LEE\t42\tpid 111");
  EXPECT_EQ(got[1].first, Msg::kBusy);
  EXPECT_EQ(got[1].second, "watched since 10:00:05 by pid 111");
  EXPECT_TRUE(second->Closed());
  plat::P().screen.Write("still here");
  plat::FlushScreen();
  EXPECT_EQ(FramesIn(first->Take()).size(), 1u);
  EXPECT_TRUE(console.Attached());
}

TEST_F(NodeConsoleTest, GarbageFromAWatcherOnlyLosesThatWatcher) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"unknown type", std::string("Z\0\0\0\0", 5)},
      {"length beyond the limit", std::string("K\xff\xff\xff\x7f", 5)},
      {"a message only the door sends", watch::Encode(Msg::kFrame, "x")},
  };
  for (const Case& c : cases) {
    auto w = Attach();
    w->SendRaw(c.bytes);
    console.Service();
    w->Take();
    EXPECT_TRUE(w->Closed()) << c.name;
    EXPECT_FALSE(console.Attached()) << c.name;
  }
}

TEST_F(NodeConsoleTest, EndTellsTheWatcherHowAndCloses) {
  auto w = Attach();
  w->Take();
  console.End("The caller hung up.");
  std::vector<Message> got = w->Take();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().first, Msg::kEnd);
  EXPECT_EQ(got.back().second, "The caller hung up.");
  EXPECT_TRUE(w->Closed());
}

TEST_F(NodeConsoleTest, TheFirstWordOnHowTheSessionEndedStays) {
  EXPECT_EQ(plat::SessionEndNote(), "The session ended.");
  plat::NoteSessionEnd("Time limit reached.");
  plat::NoteSessionEnd("The caller left.");
  EXPECT_EQ(plat::SessionEndNote(), "Time limit reached.");
}

// The socket file in a folder of its own.
class NodeSocketTest : public NodeConsoleTest {
 protected:
  void SetUp() override {
    NodeConsoleTest::SetUp();
    char templ[] = "/tmp/quillo-console-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    path_ = dir_ + "/" + watch::SocketName(5);
  }
  void TearDown() override {
    console.Close();
    std::filesystem::remove_all(dir_);
    NodeConsoleTest::TearDown();
  }
  int ConnectTo(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // A socket file nobody listens on, as a door that is gone leaves it.
  static void BindAndClose(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    close(fd);
  }
  // The hello of the door listening at path; "" when none answers.
  std::string HelloAt(const std::string& path, plat::NodeConsole& door) {
    int fd = ConnectTo(path);
    if (fd < 0) return "";
    door.Service();
    Watcher w(fd);
    std::vector<Message> got = w.Take();
    return got.size() == 1 && got[0].first == Msg::kHello ? got[0].second : "";
  }
  // A pid that no process can have, however busy the machine: above the
  // system's largest.
  static pid_t GonePid() {
    static pid_t next = 0;
    if (next == 0) {
      long most = 4194304;
      if (FILE* f = std::fopen("/proc/sys/kernel/pid_max", "r")) {
        if (std::fscanf(f, "%ld", &most) != 1) most = 4194304;
        std::fclose(f);
      }
      next = static_cast<pid_t>(most + 1);
    }
    return next++;
  }
  std::string dir_, path_;
};

TEST_F(NodeSocketTest, ListensOwnerOnlyAndRemovesTheFileAtTheEnd) {
  ASSERT_EQ(console.Listen(5, dir_), plat::NodeConsole::ListenResult::kListening);
  const std::string own = dir_ + "/" + watch::PidSocketName(5, getpid());
  EXPECT_EQ(console.NodeSocketPath(), path_);
  struct stat st, ownSt;
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The node's name and the door's own are one socket.
  ASSERT_EQ(lstat(own.c_str(), &ownSt), 0);
  EXPECT_EQ(st.st_ino, ownSt.st_ino);
  int fd = ConnectTo(path_);
  ASSERT_GE(fd, 0);
  console.Service();
  Watcher w(fd);
  std::vector<Message> got = w.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second, "5\tANN LEE\t42\t");
  console.End("The caller left.");
  EXPECT_EQ(Names(), std::vector<std::string>{}) << "both names gone, no temporary";
}

// A door the BBS forgot still runs on node 5 when the next caller's door
// starts there: the new door takes the node's name, the old one stays
// reachable under its own, and neither removes the other's names.
TEST_F(NodeSocketTest, TheNewestDoorTakesTheNodesNameAndAnOlderOneKeepsItsOwn) {
  for (bool olderEndsFirst : {true, false}) {
    SCOPED_TRACE(olderEndsFirst ? "the older door ends first" : "the newer door ends first");
    plat::NodeConsole older{[] { return plat::CallerInfo{"FORGOTTEN", 3}; }};
    plat::NodeConsole newer{[] { return plat::CallerInfo{"LIVE CALLER", 45}; }};
    ASSERT_EQ(older.Listen(5, dir_, 1001), plat::NodeConsole::ListenResult::kListening);
    ASSERT_EQ(newer.Listen(5, dir_, 1002), plat::NodeConsole::ListenResult::kListening);
    const std::string olderOwn = dir_ + "/quillo-node5.1001.sock";
    EXPECT_EQ(newer.NodeSocketPath(), path_);
    EXPECT_EQ(Names(), (std::vector<std::string>{"quillo-node5.1001.sock", "quillo-node5.1002.sock",
                                                 "quillo-node5.sock"}));
    EXPECT_EQ(HelloAt(path_, newer), "5\tLIVE CALLER\t45\t");
    EXPECT_EQ(HelloAt(olderOwn, older), "5\tFORGOTTEN\t3\t");
    if (olderEndsFirst) {
      older.End("Inactivity.");
      EXPECT_EQ(Names(), (std::vector<std::string>{"quillo-node5.1002.sock", "quillo-node5.sock"}));
      EXPECT_EQ(HelloAt(path_, newer), "5\tLIVE CALLER\t45\t");
      newer.End("The caller left.");
    } else {
      newer.End("The caller left.");
      EXPECT_EQ(Names(), std::vector<std::string>{"quillo-node5.1001.sock"});
      EXPECT_EQ(HelloAt(olderOwn, older), "5\tFORGOTTEN\t3\t");
      older.End("Inactivity.");
    }
    EXPECT_EQ(Names(), std::vector<std::string>{});
  }
}

// What the node's name may be when a door starts, and what the door does
// with it.  A file, a link or another user's socket is never replaced:
// the door is then reachable by its own name only.
TEST_F(NodeSocketTest, TheNodesNameIsTakenOnlyFromThisUsersSockets) {
  struct Case {
    const char* name;
    std::function<void()> plant;
    bool taken;
  };
  std::vector<Case> cases = {
      {"nothing there", [] {}, true},
      {"a stale socket of a door that is gone", [&] { BindAndClose(path_); }, true},
      {"the sysop's notes", [&] { fake::WriteFile(path_, "sysop's notes\n"); }, false},
      {"a link to another node's socket",
       [&] { ASSERT_EQ(symlink("/tmp/elsewhere/quillo-node2.sock", path_.c_str()), 0); }, false},
  };
  if (geteuid() == 0) {
    cases.push_back({"another user's socket",
                     [&] {
                       BindAndClose(path_);
                       ASSERT_EQ(lchown(path_.c_str(), 65534, 65534), 0);
                     },
                     false});
  } else {
    std::fprintf(stderr, "note: another user's socket is tried only as root\n");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    c.plant();
    struct stat before{};
    const bool existed = lstat(path_.c_str(), &before) == 0;
    ASSERT_EQ(console.Listen(5, dir_), plat::NodeConsole::ListenResult::kListening);
    EXPECT_EQ(console.NodeSocketPath().empty(), !c.taken);
    // Whatever the node's name, the door answers on its own.
    const std::string own = dir_ + "/" + watch::PidSocketName(5, getpid());
    EXPECT_EQ(HelloAt(own, console), "5\tANN LEE\t42\t");
    if (!c.taken) {
      struct stat after{};
      ASSERT_EQ(lstat(path_.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_uid, before.st_uid);
    }
    console.Close();
    struct stat left{};
    EXPECT_EQ(lstat(path_.c_str(), &left) == 0, existed && !c.taken) << "left alone, or removed as ours";
    EXPECT_FALSE(std::filesystem::exists(own));
  }
}

// Doors killed outright leave their sockets; the next door on the node
// sweeps this user's that nobody answers on and whose pid is gone, and
// nothing else.
TEST_F(NodeSocketTest, SocketsOfKilledDoorsOfTheNodeAreSwept) {
  const auto name = [](int node, pid_t pid) { return watch::PidSocketName(node, pid); };
  const pid_t gone = GonePid(), gone2 = GonePid(), olderPid = GonePid();
  BindAndClose(dir_ + "/" + name(5, gone));
  BindAndClose(dir_ + "/" + name(5, gone) + ".new");  // killed while taking the node's name
  std::vector<std::string> kept = {
      name(6, gone),         // another node's
      name(5, gone2),        // no socket
      name(5, getppid()),    // its pid runs: perhaps a door between bind and listen
      name(5, olderPid),     // a live older door
  };
  BindAndClose(dir_ + "/" + name(6, gone));
  fake::WriteFile(dir_ + "/" + name(5, gone2), "");
  BindAndClose(dir_ + "/" + name(5, getppid()));
  if (geteuid() == 0) {
    const pid_t strangers = GonePid();
    BindAndClose(dir_ + "/" + name(5, strangers));
    ASSERT_EQ(lchown((dir_ + "/" + name(5, strangers)).c_str(), 65534, 65534), 0);
    kept.push_back(name(5, strangers));
  }
  plat::NodeConsole older{[] { return plat::CallerInfo{"FORGOTTEN", 3}; }};
  ASSERT_EQ(older.Listen(5, dir_, olderPid), plat::NodeConsole::ListenResult::kListening);

  ASSERT_EQ(console.Listen(5, dir_), plat::NodeConsole::ListenResult::kListening);
  kept.push_back(name(5, getpid()));
  kept.push_back(watch::SocketName(5));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Names(), kept);
  EXPECT_EQ(HelloAt(dir_ + "/" + name(5, olderPid), older), "5\tFORGOTTEN\t3\t");
}

// Connections that never attach (a script that connects and says nothing)
// are closed a while after they came, so a watcher that comes behind
// them gets in: it waits in the backlog until there is room.  Real
// sockets, a real wait.
TEST_F(NodeSocketTest, SilentConnectionsNeverLockAWatcherOut) {
  console.SetIdleLimit(300);
  ASSERT_EQ(console.Listen(5, dir_), plat::NodeConsole::ListenResult::kListening);
  plat::PosixWaiter waiter(nullptr);
  waiter.SetConsole(&console);
  std::vector<std::unique_ptr<Watcher>> silent;
  for (int i = 0; i < 8; ++i) {
    int fd = ConnectTo(path_);
    ASSERT_GE(fd, 0);
    silent.push_back(std::make_unique<Watcher>(fd));
    waiter.WaitKeyboard(50);  // the door takes them in as they come
  }
  int fd = ConnectTo(path_);
  ASSERT_GE(fd, 0);
  Watcher late(fd);
  std::vector<Message> got;
  const long long deadline = plat::MonotonicMillis() + 20000;
  while (got.empty() && !late.Closed() && plat::MonotonicMillis() < deadline) {
    waiter.WaitKeyboard(100);
    got = late.Take();
  }
  ASSERT_EQ(got.size(), 1u) << "the watcher was turned away";
  EXPECT_EQ(got[0].first, Msg::kHello);
  late.Send(Msg::kAttach);
  // The silent ones go, each at its own time.
  const auto allClosed = [&] {
    for (auto& w : silent) {
      w->Take();
      if (!w->Closed()) return false;
    }
    return true;
  };
  while (!allClosed() && plat::MonotonicMillis() < deadline) waiter.WaitKeyboard(100);
  EXPECT_TRUE(allClosed());
  // The watcher that attached stays past the limit: it is never idle.
  const long long stay = plat::MonotonicMillis() + 1000;
  while (plat::MonotonicMillis() < stay) waiter.WaitKeyboard(100);
  EXPECT_FALSE(FramesIn(late.Take()).empty());
  EXPECT_FALSE(late.Closed());
  EXPECT_TRUE(console.Attached());
}

// The door sleeps until a silent connection is due, closes it and sleeps
// on to the end of its wait: neither the wait cut short nor spinning.
TEST_F(NodeSocketTest, AWaitWakesOnceForADueConnectionAndGoesOn) {
  console.SetIdleLimit(200);
  ASSERT_EQ(console.Listen(5, dir_), plat::NodeConsole::ListenResult::kListening);
  EXPECT_EQ(console.MillisUntilDue(), -1) << "nothing due while nobody connects";
  plat::PosixWaiter waiter(nullptr);
  waiter.SetConsole(&console);
  int fd = ConnectTo(path_);
  ASSERT_GE(fd, 0);
  Watcher w(fd);
  rusage before{}, after{};
  getrusage(RUSAGE_THREAD, &before);
  const long long start = plat::MonotonicMillis();
  waiter.WaitKeyboard(3000);
  const long long took = plat::MonotonicMillis() - start;
  getrusage(RUSAGE_THREAD, &after);
  const auto cpuMillis = [](const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000LL +
           (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
  };
  EXPECT_GE(took, 3000);
  w.Take();
  EXPECT_TRUE(w.Closed());
  EXPECT_EQ(console.MillisUntilDue(), -1);
  EXPECT_LT(cpuMillis(after) - cpuMillis(before), 150) << "the wait spun";
}

// A watcher who attaches to a node nobody watched sees the status line as
// it is now (the clock, the time left) at once: the door, asleep until
// something is due, draws it for them.
TEST_F(NodeConsoleTest, AWatcherWhoAttachesToAnUnwatchedNodeSeesTheStatusLineCurrent) {
  struct Case {
    int attachAfter;  // seconds into the read (started at 10:00:05)
    const char* clock;
    const char* minutesLeft;
  } cases[] = {
      {15, "10:00", " 30"},   // within the read's first 30-second mark
      {428, "10:07", " 23"},  // minutes later
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attachAfter);
    fp.clock.Set(2026, 12, 13, 10, 0, 5);
    fake::StartRemoteSession(fp);
    plat::P().screen = plat::ScreenModel();
    plat::P().renderer = nullptr;
    fp.link.modemLines = false;
    Door.MinutesAllowed = 30;
    Door.TimeLeft = 30;
    Door.InactivityLimit = 3600;
    const long long start = fp.clock.NowMillis();
    std::unique_ptr<Watcher> w;
    std::string row25;  // as the watcher's first picture after the attach shows it
    long long shownAt = -1;
    fp.waiter.waits = 0;
    fp.waiter.WakeAt(start + c.attachAfter * 1000LL, [&] {
      w = Attach();
      w->Take();  // the picture of the moment of attaching, before the door woke
    });
    fp.waiter.onWait = [&] {
      if (!w || !row25.empty()) return;
      plat::FlushScreen();
      std::vector<std::string> frames = FramesIn(w->Take());
      if (frames.empty()) return;
      row25 = FrameRow(frames.back(), 25);
      shownAt = fp.clock.NowMillis();
    };
    fp.link.CallerTypes("\r", start + (c.attachAfter + 60) * 1000LL);
    GetInput(0, {.promptFg = 15});
    fp.waiter.onWait = nullptr;
    ASSERT_FALSE(row25.empty()) << "no picture after the attach";
    EXPECT_EQ(shownAt, start + c.attachAfter * 1000LL) << "drawn at once";
    EXPECT_EQ(row25.substr(74, 5), c.clock);
    EXPECT_EQ(row25.substr(70, 3), c.minutesLeft);
    EXPECT_LE(fp.waiter.waits, 4);
    console.Close();
  }
}

// Real time, generous margins: a watcher attaching ends the door's key
// wait, for the door to draw the status line; a pause that only a key
// ends (an error's) goes on.
TEST_F(NodeConsoleTest, AWatcherAttachingEndsAKeyWaitButNotAPause) {
  plat::PosixWaiter waiter(nullptr);
  waiter.SetConsole(&console);
  auto w = Connect();
  w->Send(Msg::kAttach);
  long long start = plat::MonotonicMillis();
  waiter.Wait(30000);
  EXPECT_LT(plat::MonotonicMillis() - start, 10000);
  EXPECT_TRUE(console.Attached());

  auto later = Connect(geteuid(), 4322);
  w->Send(Msg::kDetach);
  later->Send(Msg::kAttach);
  start = plat::MonotonicMillis();
  waiter.WaitKeyboard(300);
  EXPECT_GE(plat::MonotonicMillis() - start, 300);
  EXPECT_TRUE(console.Attached());
}

// Real time, generous margins: a watcher's key ends a keyboard wait long
// before its timeout.
TEST_F(NodeConsoleTest, AWatchersKeyEndsAKeyboardWait) {
  plat::PosixWaiter waiter(nullptr);
  waiter.SetConsole(&console);
  auto w = Attach();
  w->Send(Msg::kKeys, "x");
  const long long start = plat::MonotonicMillis();
  waiter.WaitKeyboard(30000);
  EXPECT_LT(plat::MonotonicMillis() - start, 10000);
  EXPECT_EQ(console.ReadKey(), "x");
}

}  // namespace
