// Any bytes a door (or whatever listens under a node's name) sends to
// `quillo watch`: the message decoder, the hello and the list the watcher
// prints, and a whole attached session over a socket pair with a stand-in
// terminal.  Besides not crashing and not hanging:
// - the decoder gives the same messages however the stream is cut up;
// - every text the watcher prints from a door is free of control
//   characters (no C0 but the line end, no DEL, no C1) and is UTF-8;
// - the terminal is only ever drawn a picture with the cursor on it, and
//   is given back before the session returns;
// - the watcher sends the door nothing but its attach (no key is typed).
//
// Input: byte 0 seeds the piece sizes; the rest is what the door sends.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "door/watch.h"
#include "platform/watch_protocol.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Printable UTF-8 with line ends: what may reach the sysop's terminal.
void CheckPrintable(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      Check((c >= 0x20 && c != 0x7F) || c == '\n');
      ++i;
      continue;
    }
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    Check(length != 0 && i + length <= text.size());
    char32_t code = c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      Check((next & 0xC0) == 0x80);
      code = code << 6 | (next & 0x3F);
    }
    Check(code >= 0xA0);  // no C1 control
    i += length;
  }
}

class CheckedTerminal : public plat::Renderer {
 public:
  explicit CheckedTerminal(bool& given) : given_(given) {}
  ~CheckedTerminal() override { given_ = true; }
  void Flush(const plat::ScreenModel& model) override {
    Check(model.CursorRow() >= 1 && model.CursorRow() <= plat::ScreenModel::kRows);
    Check(model.CursorCol() >= 1 && model.CursorCol() <= plat::ScreenModel::kCols);
  }
  void Suspend() override {}
  void Resume() override {}

 private:
  bool& given_;
};

std::vector<std::pair<watch::Msg, std::string>> Messages(watch::Decoder& decoder) {
  std::vector<std::pair<watch::Msg, std::string>> got;
  watch::Msg type;
  std::string payload;
  while (decoder.Next(type, payload)) got.emplace_back(type, payload);
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  unsigned state = data[0] | 1u;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  // The decoder, whole and in pieces.
  watch::Decoder whole, pieces;
  whole.Feed(bytes);
  const auto expected = Messages(whole);
  std::vector<std::pair<watch::Msg, std::string>> got;
  for (std::size_t fed = 0; fed < bytes.size();) {
    state = state * 1103515245u + 12345u;
    const std::size_t chunk = std::min<std::size_t>(1 + (state >> 16) % 5000, bytes.size() - fed);
    pieces.Feed(std::string_view(bytes).substr(fed, chunk));
    fed += chunk;
    for (auto& m : Messages(pieces)) got.push_back(std::move(m));
  }
  Check(got == expected);
  Check(pieces.Broken() == whole.Broken());

  // Every hello as the list prints it, and the texts an attached watcher
  // prints.
  std::vector<watch::Listed> listed;
  for (const auto& [type, payload] : expected) {
    if (type == watch::Msg::kHello) {
      watch::Listed entry;
      entry.name = "1";
      if (watch::ParseHello(payload, entry.info)) listed.push_back(entry);
    }
    if (type == watch::Msg::kBusy || type == watch::Msg::kEnd) CheckPrintable(watch::Shown(payload));
  }
  CheckPrintable(watch::NodeTable(listed));

  // A whole session: the door's bytes, then its end of the connection.
  int sv[2], keys[2], stop[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0 || pipe(keys) != 0 || pipe(stop) != 0) abort();
  fcntl(sv[1], F_SETFL, fcntl(sv[1], F_GETFL) | O_NONBLOCK);
  // What does not fit the socket's buffer is not sent: the stream is cut
  // there, as a door that vanished cuts it.
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = send(sv[1], bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  shutdown(sv[1], SHUT_WR);
  bool opened = false, given = false;
  watch::AttachIo io;
  io.socket = sv[0];
  io.keys = keys[0];
  io.stop = stop[0];
  io.openTerminal = [&] {
    Check(!opened);
    opened = true;
    return std::unique_ptr<plat::Renderer>(new CheckedTerminal(given));
  };
  const watch::Result result = watch::RunAttached(io);
  Check(opened == given);
  CheckPrintable(watch::Shown(result.text));
  // Nothing but the attach went to the door (not even that when the
  // door's first words ended the session).
  std::string sentToDoor;
  char buf[4096];
  ssize_t n;
  while ((n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT)) > 0)
    sentToDoor.append(buf, static_cast<std::size_t>(n));
  Check(sentToDoor.empty() || sentToDoor == watch::Encode(watch::Msg::kAttach, ""));
  for (int fd : {sv[0], sv[1], keys[0], keys[1], stop[0], stop[1]}) close(fd);
  return 0;
}
