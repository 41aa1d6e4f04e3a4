// The node's console socket: what a running door and `quillo watch` say to
// each other over the Unix-domain socket quillo-node<N>.sock (and the
// door's own quillo-node<N>.<pid>.sock) in the door's working folder.
//
// Every message is a type byte, the payload's length as a 32-bit
// little-endian number, then the payload.  A length above kMaxPayload, or
// an unknown type, breaks the connection (the reader drops it).
//
// On connect the door sends kHello; a connection that has not attached a
// few seconds later is closed, so that idle ones never lock a watcher out.
// A watcher that only lists nodes reads it and closes.  A watcher that
// attaches sends kAttach; the door answers kBusy (and closes) when another
// watcher is attached, else a kFrame with the whole picture, and further
// frames as the picture changes.  Keys typed at the watcher go to the door
// as kKeys, the raw bytes of the watcher's terminal, which the door decodes
// as it decodes its local keyboard.  kDetach (or closing) leaves the door
// running; kEnd says the session has ended and how, and the door closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace watch {

enum class Msg : unsigned char {
  kHello = 'H',   // door: "<node>\t<caller's name>\t<minutes left>\t<who watches, or empty>"
  kAttach = 'A',  // watcher: take the console; empty payload
  kBusy = 'B',    // door: refused; the payload says who is watching
  kFrame = 'F',   // door: the whole 80x25 picture, see EncodeFrame
  kKeys = 'K',    // watcher: bytes typed at its terminal
  kDetach = 'D',  // watcher: leaving; the door goes on
  kEnd = 'E',     // door: the session ended; the payload says how
};

constexpr std::size_t kHeaderSize = 5;
constexpr std::size_t kMaxPayload = 64 * 1024;

inline bool KnownType(unsigned char type) {
  switch (static_cast<Msg>(type)) {
    case Msg::kHello: case Msg::kAttach: case Msg::kBusy: case Msg::kFrame:
    case Msg::kKeys: case Msg::kDetach: case Msg::kEnd:
      return true;
  }
  return false;
}

inline std::string Encode(Msg type, std::string_view payload) {
  std::string bytes;
  bytes.reserve(kHeaderSize + payload.size());
  bytes += static_cast<char>(type);
  auto n = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((n >> (8 * i)) & 0xFF);
  bytes.append(payload);
  return bytes;
}

// Takes a byte stream in pieces and gives whole messages.
class Decoder {
 public:
  void Feed(std::string_view bytes) {
    if (!broken_) buffer_.append(bytes);
  }
  // The next whole message; false when none is complete yet (or the stream
  // is broken).
  bool Next(Msg& type, std::string& payload) {
    if (broken_ || buffer_.size() < kHeaderSize) return false;
    auto t = static_cast<unsigned char>(buffer_[0]);
    std::uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(buffer_[1 + i]);
    if (!KnownType(t) || n > kMaxPayload) {
      broken_ = true;
      buffer_.clear();
      return false;
    }
    if (buffer_.size() < kHeaderSize + n) return false;
    type = static_cast<Msg>(t);
    payload.assign(buffer_, kHeaderSize, n);
    buffer_.erase(0, kHeaderSize + n);
    return true;
  }
  bool Broken() const { return broken_; }

 private:
  std::string buffer_;
  bool broken_ = false;
};

// The node's name, in the door's working folder: held by the newest door
// on the node.
inline std::string SocketName(int node) { return "quillo-node" + std::to_string(node) + ".sock"; }

// A door's own name for the same socket, with its pid: it stays when a
// newer door on the node takes the node's name, so that an older door the
// BBS forgot can still be watched and ended.
inline std::string PidSocketName(int node, long pid) {
  return "quillo-node" + std::to_string(node) + "." + std::to_string(pid) + ".sock";
}

namespace detail {
// Decimal digits without a leading zero, 1 to `most`; 0 when not one.
inline long Number(std::string_view digits, long most) {
  if (digits.empty() || digits.size() > 10 || digits[0] == '0') return 0;
  long long n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n <= most ? static_cast<long>(n) : 0;
}
}  // namespace detail

// Which door a file name in the folder names: exactly the names above, no
// leading zeros.  pid is 0 for the node's name.  False for any other name.
inline bool ParseSocketName(std::string_view name, int& node, long& pid) {
  constexpr std::string_view prefix = "quillo-node", suffix = ".sock";
  if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
      name.substr(name.size() - suffix.size()) != suffix)
    return false;
  std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const std::size_t dot = middle.find('.');
  const long n = detail::Number(middle.substr(0, dot), 65535);
  const long p = dot == std::string_view::npos ? 0 : detail::Number(middle.substr(dot + 1), 2147483647);
  if (n == 0 || (dot != std::string_view::npos && p == 0)) return false;
  node = static_cast<int>(n);
  pid = p;
  return true;
}

// A frame's payload: 25 rows of 80 cells, row by row, each cell its CP437
// character then its attribute byte (4000 bytes), then the cursor's row and
// column (1-based) and 1 when the cursor is shown, else 0 (3 bytes).
constexpr std::size_t kFrameSize = 25 * 80 * 2 + 3;

}  // namespace watch
