// Telnet on the caller's line.  Some BBSes hand a door the caller's own
// telnet connection, and some that clean the stream still let stray
// commands through, so every link reads through this filter:
//
//   - IAC IAC is the data byte 255;
//   - IAC and a command (NOP, DM, BRK, IP, AO, AYT, EC, EL, GA, SE, ...) is
//     dropped, and so is IAC WILL/WONT/DO/DONT with its option byte;
//   - a subnegotiation, IAC SB ... IAC SE, is skipped whole without being
//     stored, however long it runs (IAC IAC inside is its data); one whose
//     IAC SE never came ends at the peer's next IAC and command;
//   - CR NUL, CR LF and a lone LF are each one Enter, a single CR.  Telnet
//     commands between a CR and its LF or NUL do not split the pair.
//
// The door turns every option on neither side: a DO is refused with WONT
// and a WILL with DONT, and nothing else is ever said.  Refusals and
// WONT/DONT are never answered, so two refusing sides cannot loop.  A peer
// that asks again for an option it was just refused is not answered again
// until it has taken the request back itself (WONT after its WILL, DONT
// after its DO): a peer that re-asks on every refusal gets one answer, not a
// conversation without end.
//
// The filter keeps its state between reads, so a sequence may be split
// anywhere.  Output is never longer than the input that produced it.
#pragma once

#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>

namespace serial {

namespace telnet {
constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
}  // namespace telnet

class TelnetFilter {
 public:
  // Appends the data bytes of `in` to `data` and any refusals to `answers`
  // (to be written to the line as they are).
  void Filter(std::string_view in, std::string& data, std::string& answers);

 private:
  enum class State {
    kData,
    kIac,        // after IAC
    kOption,     // after IAC WILL/WONT/DO/DONT: the option byte next
    kSub,        // inside a subnegotiation
    kSubIac,     // an IAC inside a subnegotiation
  };
  void Negotiate(unsigned char verb, unsigned char option, std::string& answers);

  State state_ = State::kData;
  unsigned char verb_ = 0;
  bool afterCr_ = false;  // the last data byte was a CR: a LF or NUL now belongs to it
  // Options whose request (the peer's WILL, or its DO) was refused and not
  // taken back since.
  std::bitset<256> refusedWill_;
  std::bitset<256> refusedDo_;
};

// The door's outgoing bytes with 255 (CP437's non-breaking blank, telnet's
// IAC) sent as a blank, so no stream ever carries an IAC from the door.
std::string WithoutIac(std::string_view bytes);

}  // namespace serial
