// Facts of the IBM PC that the door's keys, screens and clock are written
// in, kept in one place: the scan codes of the keys the door knows, the
// text attribute byte and the cell words of a screen copy, the PC's colour
// order against ANSI's and the colour sequences made of it, and the
// seconds and minutes of a day.  No I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// --- Keys ---

// Scan codes: an extended key arrives as code 0 followed by one of these.
enum Scan : int {
  kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kHome = 71,
  kF3 = 61, kF4 = 62, kF5 = 63, kF7 = 65, kF8 = 66, kF9 = 67, kF10 = 68,
  kAltX = 45, kAltN = 49,
  kCtrlAt = 3,  // Ctrl-@: code 0 with scan code 3
};

inline constexpr int kEscape = 27;

// An extended key as a keyboard hands it: code 0, then the scan code.
inline std::string ExtendedKey(int scan) {
  std::string key(1, '\0');
  key += static_cast<char>(scan);
  return key;
}

// A key's code: its two bytes read as a little-endian number (a plain key
// is its character, an extended key its scan code x 256).
constexpr int KeyCodeOf(unsigned char first, unsigned char second) { return first + second * 256; }
constexpr int ExtendedCode(int scan) { return KeyCodeOf(0, static_cast<unsigned char>(scan)); }

// --- The attribute byte ---
//
// Bits 0-3 the foreground (bit 3 bright), bits 4-6 the background, bit 7
// blink.  The door numbers a blinking foreground 16-31: the colour + 16.

inline constexpr int kPlain = 0x07;  // light grey on black: a cleared screen's
inline constexpr int kBright = 0x08;
inline constexpr int kBlink = 0x80;
inline constexpr int kForegroundBits = 0x07;  // the colour, not its brightness
inline constexpr int kBackgroundBits = 0x70;

// The attribute of a foreground 0..31 and a background 0..15, taken to 8 bits.
constexpr int Attribute(int fg, int bg) {
  return ((fg & 16) * 8 + (bg & 15) * 16 + (fg & 15)) & 0xFF;
}
// The foreground 0..31 and the background 0..7 of an attribute.
constexpr int ForegroundOf(int attribute) {
  return (attribute & 15) + ((attribute & kBlink) != 0 ? 16 : 0);
}
constexpr int BackgroundOf(int attribute) { return (attribute / 16) & 7; }

// A cell of a screen copy: the character in the low byte, the attribute in
// the high byte.
constexpr std::uint16_t CellWord(std::uint8_t ch, std::uint8_t attribute) {
  return static_cast<std::uint16_t>(ch | (attribute << 8));
}
constexpr std::uint8_t CharOf(std::uint16_t word) { return static_cast<std::uint8_t>(word & 0xFF); }
constexpr std::uint8_t AttributeOf(std::uint16_t word) {
  return static_cast<std::uint8_t>(word >> 8);
}

// --- Colours on an ANSI terminal ---

// The PC's colour order (black blue green cyan red magenta brown white)
// against ANSI's (black red green yellow blue magenta cyan white): the
// mapping is its own inverse, so one table serves both ways.
inline constexpr int kColourOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int AnsiColourOf(int pcColour) { return kColourOrder[pcColour & 7]; }
constexpr int PcColourOf(int ansiColour) { return kColourOrder[ansiColour & 7]; }

// The start of every control sequence, and the one that resets the colours.
inline constexpr std::string_view kCsi = "\x1b[";
inline constexpr std::string_view kResetColours = "\x1b[0m";

// The two pieces of the colour sequence of a foreground 0..15 and a
// background 0..7, the brightness as intensity 1 or 0: ESC "[1;33;" and
// "44m" for yellow on blue.
inline std::string ForegroundPiece(int fg) {
  return std::string(kCsi) + (fg > 7 ? "1;" : "0;") + std::to_string(30 + AnsiColourOf(fg)) + ";";
}
inline std::string BackgroundPiece(int bg) { return std::to_string(40 + AnsiColourOf(bg)) + "m"; }
// Both joined: the 10-byte colour sequence.
inline std::string ColourSequence(int fg, int bg) { return ForegroundPiece(fg) + BackgroundPiece(bg); }

// --- The day ---

inline constexpr int kSecondsPerDay = 86400;
inline constexpr int kMinutesPerDay = 1440;

constexpr long long SecondOfDay(int hour, int minute, int second) {
  return (hour * 60LL + minute) * 60 + second;
}

}  // namespace pc
