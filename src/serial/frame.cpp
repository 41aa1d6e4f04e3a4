#include "serial/frame.h"

#include <algorithm>
#include <array>

namespace serial {

namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kSub = 0x1a;
// The screen the door draws on; a terminal may be larger, never smaller.
constexpr int kRows = 24;
constexpr int kCols = 80;
// A sequence longer than this is none the door makes: it goes out as it is.
constexpr std::size_t kLongestSequence = 32;
// Colour sequences held at most: beyond, they go out (early is never wrong).
constexpr std::size_t kMostHeld = 256;

// A sequence's numbers, without taking memory for each sequence.
struct Params {
  std::array<int, kLongestSequence> value{};
  std::size_t size = 0;
  void push_back(int v) { value[size++] = v; }
  int operator[](std::size_t i) const { return value[i]; }
  const int* begin() const { return value.data(); }
  const int* end() const { return value.data() + size; }
};

// The numbers of a parameter string of digits and ';' (an empty one is 0),
// each at most 9999; false when it holds anything else.  The string is
// shorter than kLongestSequence, so the numbers fit.
bool Numbers(std::string_view params, Params& out) {
  out.size = 0;
  if (params.size() >= kLongestSequence) return false;
  int value = 0;
  for (char ch : params) {
    if (ch == ';') {
      out.push_back(value);
      value = 0;
    } else if (ch >= '0' && ch <= '9') {
      value = std::min(value * 10 + (ch - '0'), 9999);
    } else {
      return false;
    }
  }
  out.push_back(value);
  return true;
}

// Applies SGR parameters; false when one is not a colour, bold or blink.
bool ApplySgr(const Params& params, AnsiFilter::Attr& attr) {
  for (int p : params) {
    if (p == 0) attr = {};
    else if (p == 1) attr.bold = true;
    else if (p == 22) attr.bold = false;
    else if (p == 5) attr.blink = true;
    else if (p == 25) attr.blink = false;
    else if (p >= 30 && p <= 37) attr.fg = p - 30;
    else if (p == 39) attr.fg = -1;
    else if (p >= 40 && p <= 47) attr.bg = p - 40;
    else if (p == 49) attr.bg = -1;
    else return false;
  }
  return true;
}

}  // namespace

void AnsiFilter::Forget() { *this = AnsiFilter{}; }

void AnsiFilter::Feed(std::string_view in, std::string& out) {
  base_ = given_ - out.size();
  for (char c : in) Byte(static_cast<unsigned char>(c), out);
  given_ = base_ + out.size();
}

void AnsiFilter::Release(std::string& out) {
  std::string colour;
  SettleColour(colour);
  // Only line ends, backspaces, bells and cursor moves came after the held
  // colour (anything it acts on would have sent it): it may go before them.
  const unsigned long long after = given_ - heldAt_;
  const std::size_t at = after <= out.size() ? out.size() - after : out.size();
  out.insert(at, colour);
  given_ += colour.size();
}

void AnsiFilter::SettleColour(std::string& out) {
  if (held_.empty()) return;
  if (!(shownKnown_ && wantedKnown_ && shown_ == wanted_)) out += held_;
  held_.clear();
  shown_ = wanted_;
  shownKnown_ = wantedKnown_;
}

void AnsiFilter::Unknown(std::string_view bytes, std::string& out) {
  SettleColour(out);
  out += bytes;
  ForgetPosition();
  shownKnown_ = wantedKnown_ = false;
}

void AnsiFilter::Byte(unsigned char c, std::string& out) {
  switch (parse_) {
    case Parse::kText:
      break;
    case Parse::kEsc:
      seq_ += static_cast<char>(c);
      if (c == '[') {
        parse_ = Parse::kCsi;
        return;
      }
      // Not a sequence the door makes: as it is, and nothing is known.
      if (c == kEsc) {
        seq_.pop_back();
        Unknown(seq_, out);
        seq_.assign(1, static_cast<char>(kEsc));
        return;
      }
      Unknown(seq_, out);
      seq_.clear();
      parse_ = (c >= 0x20 && c <= 0x2f) || (c < 0x20 && c != kCan && c != kSub)
                   ? Parse::kEscRaw
                   : Parse::kText;
      return;
    case Parse::kEscRaw:
    case Parse::kCsiRaw:
      // The rest of a sequence the filter does not follow, as it is.
      if (c == kEsc) {
        seq_.assign(1, static_cast<char>(kEsc));
        parse_ = Parse::kEsc;
        return;
      }
      out += static_cast<char>(c);
      if (c == kCan || c == kSub || c >= 0x80) parse_ = Parse::kText;
      else if (parse_ == Parse::kEscRaw && c >= 0x30 && c <= 0x7e) parse_ = Parse::kText;
      else if (parse_ == Parse::kCsiRaw && c >= 0x40 && c <= 0x7e) parse_ = Parse::kText;
      return;
    case Parse::kCsi:
      if (c >= 0x30 && c <= 0x3f && seq_.size() < kLongestSequence) {
        seq_ += static_cast<char>(c);
        return;
      }
      if (c >= 0x40 && c <= 0x7e) {
        seq_ += static_cast<char>(c);
        parse_ = Parse::kText;
        Csi(c, out);
        seq_.clear();
        return;
      }
      if (c == kEsc) {
        Unknown(seq_, out);
        seq_.assign(1, static_cast<char>(kEsc));
        parse_ = Parse::kEsc;
        return;
      }
      seq_ += static_cast<char>(c);
      Unknown(seq_, out);
      seq_.clear();
      parse_ = c == kCan || c == kSub || c >= 0x80 ? Parse::kText : Parse::kCsiRaw;
      return;
  }

  if (c == kEsc) {
    seq_.assign(1, static_cast<char>(kEsc));
    parse_ = Parse::kEsc;
  } else if (c == '\r') {
    out += '\r';
    col_ = 1;
  } else if (c == '\n') {
    // At the bottom the line feed scrolls, and the new line takes the
    // colour the terminal has.
    if (row_ == 0 || row_ >= kRows) SettleColour(out);
    out += '\n';
    row_ = row_ != 0 && row_ < kRows ? row_ + 1 : 0;
    // Some terminals return the carriage with a line feed.
    if (col_ != 1) col_ = 0;
  } else if (c == '\b') {
    out += '\b';
    // In column 1 some terminals go back to the line above.
    if (col_ > 1) --col_;
    else ForgetPosition();
  } else if (c == '\a') {
    out += '\a';
  } else if (c < 0x20 || c == 0x7f) {
    Unknown(std::string_view(reinterpret_cast<const char*>(&c), 1), out);
  } else {
    SettleColour(out);
    out += static_cast<char>(c);
    // A character in the last column leaves a wrap pending, which
    // terminals resolve in different ways.
    if (col_ >= 1 && col_ < kCols) ++col_;
    else ForgetPosition();
  }
}

void AnsiFilter::Csi(unsigned char final, std::string& out) {
  const std::string_view params = std::string_view(seq_).substr(2, seq_.size() - 3);
  Params n;
  if (!Numbers(params, n)) {
    Unknown(seq_, out);
    return;
  }
  switch (final) {
    case 'm': {
      // A reset first makes what was held before meaningless.
      const bool absolute = n[0] == 0;
      Attr attr = absolute ? Attr{} : wanted_;
      const bool understood = ApplySgr(n, attr);
      if (absolute) held_.clear();
      if (held_.empty()) heldAt_ = base_ + out.size();
      held_ += seq_;
      wanted_ = attr;
      wantedKnown_ = understood && (absolute || wantedKnown_);
      if (held_.size() > kMostHeld) SettleColour(out);
      return;
    }
    case 'f':
    case 'H': {
      if (n.size > 2) break;
      const int row = std::max(n[0], 1);
      const int col = n.size > 1 ? std::max(n[1], 1) : 1;
      if (row == row_ && col == col_) return;  // already there
      out += seq_;
      const bool fits = row <= kRows && col <= kCols;
      row_ = fits ? row : 0;
      col_ = fits ? col : 0;
      return;
    }
    case 'J':
      // Clears in the terminal's colour; where the cursor ends differs.
      SettleColour(out);
      out += seq_;
      ForgetPosition();
      return;
    case 'K':
      if (n.size > 1 || n[0] > 2) break;
      SettleColour(out);  // erases in the terminal's colour
      out += seq_;
      return;
    default:
      break;
  }
  Unknown(seq_, out);
}

}  // namespace serial
