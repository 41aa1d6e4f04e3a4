// The machinery behind every drop-file format: a format is one table of
// fields that both its reader and its writer walk, so the two cannot
// disagree about where a value sits or how it is spelt.
//
// A field names a slot of the file (a line of a text file, or a byte range of
// a fixed record), the codec that turns the slot's text into session fields
// and back, and when the slot is written.  Reading walks the table in order
// (a format whose values depend on each other lists them in the order they
// must be taken, a slot may appear more than once); writing starts from the
// file as it was read, lets every field with a write function put its slot,
// and drops the slots whose "only when" condition fails.  Whatever the table
// does not write goes back as read.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "door/session/session.h"
#include "platform/dos.h"

namespace dropfile {

// A drop file as its reader found it: the text of each line (trimmed where
// the format trims) or the bytes of its record, and its line-end style.
// The writer starts from it, so carried values need no storage of their own.
struct Image {
  std::vector<std::string> lines;
  std::string record;
  dos::LineEnd ending = dos::LineEnd::kCrLf;
};

struct Codec;
// Takes the slot's text into the session record.
using ReadFn = void (*)(const Codec& codec, const std::string& text);
// Gives the slot's new text; `asRead` is the slot's text as read.
using WriteFn = std::string (*)(const Codec& codec, const std::string& asRead);
// Whether a slot is written at all.
using WhenFn = bool (*)(const Image& image);

// How a slot's text becomes session fields and back.  The member pointers
// are the fields the read and write functions work on (unused ones null).
struct Codec {
  ReadFn read = nullptr;    // null: the slot feeds no field (carried)
  WriteFn write = nullptr;  // null: this field leaves the slot as read
  std::string DoorSession::*text = nullptr;
  Int16 DoorSession::*number = nullptr;
  Int32 DoorSession::*longNumber = nullptr;
  Int16 DoorSession::*writtenFrom = nullptr;  // a number written from another field
  Int16 truth = 0;                            // the set value of a flag: -1 or 1
};

struct Field {
  int slot;      // line number from 1, or byte offset in the record
  int width;     // 0 for a line; the byte count of a record field
  Codec codec;
  WhenFn when = nullptr;  // null: always written
};

// How a format's file becomes an image and back.
struct Storage {
  bool byLine;  // slots are lines; otherwise byte ranges of image.record
  // Fills the image from the file; `size` is the format's line limit or
  // record length.
  void (*load)(const std::string& path, std::size_t size, Image& image);
  // Writes the image out as the whole new file (or record).
  void (*store)(const std::string& path, const Image& image);
};

struct Format {
  int readSection;           // location code of the reader
  int writeSection;          // section of the writer in the error log
  std::size_t size;          // lines read and written, or record length
  Storage storage;
  std::span<const Field> fields;
};

// Text files, lines trimmed of blanks (the usual rule) or kept whole.
extern const Storage kTrimmedLines;
extern const Storage kWholeLines;
// One fixed-length record (record 1), rewritten in place.
extern const Storage kRecord;

// Reads the format's file at `path` into the image and the session record.
// Run-time errors carry the format's read section.
void ReadFormat(const Format& format, const std::string& path, Image& image);
// Writes the session record back into the file at `path` through the image
// the reader left.  Run-time errors carry the format's write section.
void WriteFormat(const Format& format, const std::string& path, const Image& image);

// A drop-file kind's reader and writer as start-up and the session end run
// them, under the drop-file error trap: the reader sets DropFileKind, runs
// the existence check with the format's location code and reads
// DropFilePath; the writer writes DropFilePath back.
void RunReader(int kind, const Format& format, Image& image);
void RunWriter(const Format& format, const Image& image);

// The bytes of a text file made of these lines, each ended in `ending`.
std::string JoinLines(const std::vector<std::string>& lines, dos::LineEnd ending);

// ---------------------------------------------------------------------------
// Codecs shared by the formats
//
// They are built at compile time, so that every format table is a constant
// the program maps read-only from its file: a table filled in at start-up
// would be a private copy in every running door.

// The read and write functions behind them.
namespace codec {
void ReadText(const Codec& c, const std::string& text);
std::string WriteText(const Codec& c, const std::string& asRead);
void ReadNumber(const Codec& c, const std::string& text);
std::string WriteNumber(const Codec& c, const std::string& asRead);
void ReadLong(const Codec& c, const std::string& text);
std::string WriteLong(const Codec& c, const std::string& asRead);
std::string WriteNotBelowZero(const Codec& c, const std::string& asRead);
void ReadFlag(const Codec& c, const std::string& text);
std::string WriteFlag(const Codec& c, const std::string& asRead);
std::string WriteWholeNumber(const Codec& c, const std::string& asRead);
void ReadPort(const Codec& c, const std::string& text);
}  // namespace codec

// Text stored unchanged and written back from the field.
constexpr Codec Text(std::string DoorSession::*field) {
  Codec c{codec::ReadText, codec::WriteText};
  c.text = field;
  return c;
}
// A number into a 16-bit or 32-bit field, written in decimal (the number as
// read while the field still holds what it gave).
constexpr Codec Number(Int16 DoorSession::*field) {
  Codec c{codec::ReadNumber, codec::WriteNumber};
  c.number = field;
  return c;
}
constexpr Codec Long(Int32 DoorSession::*field) {
  Codec c{codec::ReadLong, codec::WriteLong};
  c.longNumber = field;
  return c;
}
// A number read into one field and written from another, never below 0
// (minutes allowed in, minutes left out).
constexpr Codec NumberWrittenFrom(Int16 DoorSession::*field, Int16 DoorSession::*source) {
  Codec c{codec::ReadNumber, codec::WriteNotBelowZero};
  c.number = field;
  c.writtenFrom = source;
  return c;
}
// "Y" sets the flag to `truth`; written "Y" or "N".
constexpr Codec FlagYes(Int16 DoorSession::*field, Int16 truth) {
  Codec c{codec::ReadFlag, codec::WriteFlag};
  c.number = field;
  c.truth = truth;
  return c;
}
// A carried line: written back as read.
constexpr Codec Carried() { return Codec{}; }
// A carried number: written back as its decimal value.
constexpr Codec CarriedNumber() { return Codec{nullptr, codec::WriteWholeNumber}; }
// The port rule (ComPort and local mode from the port text), read only; a
// format lists it after the values it must override (the speed).
constexpr Codec PortRule() { return Codec{codec::ReadPort, nullptr}; }

// A codec with its read or write function replaced, for the values a
// format spells its own way.
constexpr Codec Reads(Codec codec, ReadFn read) {
  codec.read = read;
  return codec;
}
constexpr Codec Writes(Codec codec, WriteFn write) {
  codec.write = write;
  return codec;
}

// The port rule on reading, ComPortText written back.
constexpr Codec PortText() { return Reads(Text(&DoorSession::ComPortText), codec::ReadPort); }

}  // namespace dropfile
