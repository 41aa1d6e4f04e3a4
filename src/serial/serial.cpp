#include "serial/serial.h"

#include <functional>
#include <utility>

#include "platform/platform.h"
#include "platform/signals.h"
#include "serial/frame.h"
#include "serial/link.h"

namespace serial {
namespace {

// What the caller is sent gathers in a frame, already filtered, until the
// door waits or the frame passes kFrameBound: then it goes out in one write.
constexpr std::size_t kFrameBound = 4096;

// The serial link's run state, all of it.  The link is what the door runs
// on (main, or a test, installs it); the rest is what a visit leaves here.
struct LinkState {
  Link* link = nullptr;                   // the installed link; null: none
  WriteWaitHook writeWaitHook = nullptr;  // start-up installs the door's
  bool inWriteWait = false;               // true while the hook runs
  bool outputDropped = false;             // what the caller is still sent goes nowhere
  std::function<void()> carrierHandler;   // the carrier-loss event's handler ...
  bool carrierArmed = false;              // ... which runs once after each arming
  std::string frame;                      // gathered for the caller, not yet written
  AnsiFilter filter;                      // what the caller's screen already shows
  bool flushing = false;                  // true while a frame is being written
};
LinkState g_state;

// A new link starts afresh: nothing gathered, nothing known of its screen.
void ForgetFrame() {
  g_state.frame.clear();
  // Room for a whole frame from the start: growing it by doubling would
  // leave each smaller copy behind as dirty heap.
  g_state.frame.reserve(kFrameBound + kFrameBound / 4);
  g_state.filter.Forget();
}

// Before every sleep of the door: the frame goes out, and the link stops
// trusting what it last found on the line.
void BeforeSleep() {
  FlushOutput();
  if (g_state.link != nullptr) g_state.link->DoorSleeps();
}

}  // namespace

Link* CurrentLink() { return g_state.link; }
void InstallLink(Link* link) {
  g_state.link = link;
  g_state.outputDropped = false;
  ForgetFrame();
  plat::SetBeforeSleep(link != nullptr ? BeforeSleep : nullptr);
}

void ResetLinkState() {
  Link* installed = g_state.link;
  g_state = LinkState{};
  g_state.link = installed;
}

void InstallWriteWaitHook(WriteWaitHook hook) { g_state.writeWaitHook = hook; }

bool ServeWriteWait(int fd, long millis) {
  if (g_state.writeWaitHook == nullptr) return false;
  // The hook may end the program by throwing: the flag goes with it.
  struct Inside {
    bool was = g_state.inWriteWait;
    Inside() { g_state.inWriteWait = true; }
    ~Inside() { g_state.inWriteWait = was; }
  } inside;
  g_state.writeWaitHook(fd, millis);
  return true;
}

bool InWriteWait() { return g_state.inWriteWait; }
bool OutputDropped() { return g_state.outputDropped; }
void DropOutput() { g_state.outputDropped = true; }
}  // namespace serial

namespace {

// The longest the door waits at its end for the caller's side to take its
// last output: a slow modem line takes a closing screen in a few seconds.
constexpr long kDrainMillis = 5000;

// Raises the carrier-loss event once: the handler ends the session, and
// anything it sends must not raise it again.
void RaiseCarrierLost() {
  serial::LinkState& state = serial::g_state;
  if (!state.carrierArmed) return;
  state.carrierArmed = false;
  if (state.carrierHandler) state.carrierHandler();
}

serial::Link* OpenLink() {
  serial::Link* link = serial::CurrentLink();
  return link != nullptr && link->IsOpen() ? link : nullptr;
}

// Sends the gathered frame; `release` lets go of the held colour too, so
// that the caller's terminal is left as the door's output leaves it.
void Flush(bool release) {
  // A flush that waits for the caller may reach a wait, which flushes: the
  // frame is already on its way.
  if (serial::g_state.flushing) return;
  serial::Link* link = OpenLink();
  if (link == nullptr || serial::OutputDropped()) {
    serial::g_state.frame.clear();
    return;
  }
  if (release) serial::g_state.filter.Release(serial::g_state.frame);
  if (serial::g_state.frame.empty()) return;
  std::string frame;
  frame.swap(serial::g_state.frame);
  bool sent;
  {
    struct Flushing {
      Flushing() { serial::g_state.flushing = true; }
      ~Flushing() { serial::g_state.flushing = false; }
    } flushing;
    sent = link->Send(frame);
  }
  // The buffer's room is kept for the next frame.
  frame.clear();
  if (serial::g_state.frame.empty()) frame.swap(serial::g_state.frame);
  if (!sent) RaiseCarrierLost();
}

}  // namespace

void OpenPort(int port, int& irq, int useFossil) {
  serial::Link* link = serial::CurrentLink();
  serial::ForgetFrame();
  if ((port == 0 && useFossil != 1) || link == nullptr) return;
  int answer = link->Open(port, irq, useFossil == 1);
  if (useFossil == 1) irq = answer;
}

int OpenHandlePort(int fd) {
  serial::Link* link = serial::CurrentLink();
  serial::ForgetFrame();
  return link != nullptr && link->OpenHandle(fd) ? 1 : 0;
}

serial::Handle InspectHandle(int fd) {
  serial::Link* link = serial::CurrentLink();
  return link != nullptr ? link->Inspect(fd) : serial::Handle::kClosed;
}

void ClosePort() {
  Flush(true);
  if (serial::Link* link = OpenLink()) link->Close();
  serial::ForgetFrame();
}

int PortOpen() { return OpenLink() != nullptr ? 1 : 0; }

void ReapplyPort() {
  if (serial::Link* link = OpenLink()) link->Refresh();
}

void PurgeInput() {
  if (serial::Link* link = OpenLink()) link->Purge();
}

int CharWaiting() {
  serial::Link* link = OpenLink();
  if (link == nullptr) return 0;
  // The look itself may be what finds the caller gone (an end of file).
  if (!link->NoCarrier() && link->CharWaiting()) return 1;
  if (link->NoCarrier()) RaiseCarrierLost();
  return 0;
}

std::string ReadChar() {
  serial::Link* link = OpenLink();
  int c = link == nullptr ? -1 : link->ReadChar();
  return std::string(1, c < 0 ? '\0' : static_cast<char>(c));
}

void SendString(std::string_view s) {
  serial::Link* link = OpenLink();
  if (link == nullptr || s.empty() || serial::OutputDropped()) return;
  // Sent from inside a write that waits for the caller: the door is ending
  // the visit, and a caller who takes nothing is not waited for again.
  if (serial::InWriteWait()) {
    serial::DropOutput();
    return;
  }
  link->Submitted(s);
  serial::g_state.filter.Feed(s, serial::g_state.frame);
  if (serial::g_state.frame.size() >= serial::kFrameBound) Flush(false);
}

void FlushOutput() { Flush(false); }

void DrainOutput() {
  // Ending from inside a write that waits: that caller is not waited for.
  if (serial::InWriteWait()) serial::DropOutput();
  Flush(true);
  serial::Link* link = OpenLink();
  if (link == nullptr || serial::OutputDropped() || plat::HangupRequested()) return;
  if (!link->NoCarrier()) link->Drain(kDrainMillis);
}

int NoCarrier() {
  serial::Link* link = OpenLink();
  return link != nullptr && link->NoCarrier() ? 1 : 0;
}

long DelayMillis(int n) { return n <= 0 ? 0 : static_cast<long>(n) * 18 * 10000 / 182; }

void DelaySeconds(int n) {
  if (n > 0) plat::P().clock->Sleep(DelayMillis(n));
}

void ArmCarrierEvent(std::function<void()> handler) {
  serial::g_state.carrierHandler = std::move(handler);
  serial::g_state.carrierArmed = true;
}

void DisarmCarrierEvent() { serial::g_state.carrierArmed = false; }
