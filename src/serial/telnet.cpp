#include "serial/telnet.h"

namespace serial {

using namespace telnet;

void TelnetFilter::Negotiate(unsigned char verb, unsigned char option, std::string& answers) {
  auto refuse = [&](std::bitset<256>& refused, unsigned char answer) {
    if (refused.test(option)) return;  // asked again without taking it back
    refused.set(option);
    answers += static_cast<char>(kIac);
    answers += static_cast<char>(answer);
    answers += static_cast<char>(option);
  };
  switch (verb) {
    case kWill: refuse(refusedWill_, kDont); break;
    case kDo: refuse(refusedDo_, kWont); break;
    case kWont: refusedWill_.reset(option); break;
    case kDont: refusedDo_.reset(option); break;
    default: break;
  }
}

void TelnetFilter::Filter(std::string_view in, std::string& data, std::string& answers) {
  auto put = [&](unsigned char c) {
    if (afterCr_ && (c == '\n' || c == '\0')) {
      afterCr_ = false;
      return;
    }
    afterCr_ = c == '\r';
    data += static_cast<char>(c == '\n' ? '\r' : c);  // a lone LF is Enter too
  };
  for (char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    if (state_ == State::kSubIac) {
      // IAC SE ends it and IAC IAC is a 255 of its data.  A peer that left
      // the SE out is back in step at its next command: the subnegotiation
      // ends there and the command counts.
      if (c == kSe) {
        state_ = State::kData;
        continue;
      }
      if (c == kIac) {
        state_ = State::kSub;
        continue;
      }
      state_ = State::kIac;
    }
    switch (state_) {
      case State::kData:
        if (c == kIac) state_ = State::kIac;
        else put(c);
        break;
      case State::kIac:
        if (c == kIac) {
          put(c);
          state_ = State::kData;
        } else if (c >= kWill) {
          verb_ = c;
          state_ = State::kOption;
        } else if (c == kSb) {
          state_ = State::kSub;
        } else {
          state_ = State::kData;  // a command of its own: NOP, GA, AYT, ...
        }
        break;
      case State::kOption:
        Negotiate(verb_, c, answers);
        state_ = State::kData;
        break;
      case State::kSub:
        if (c == kIac) state_ = State::kSubIac;
        break;
      case State::kSubIac:
        break;  // settled above
    }
  }
}

std::string WithoutIac(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out)
    if (static_cast<unsigned char>(c) == kIac) c = ' ';
  return out;
}

}  // namespace serial
