#include "dropfiles/format.h"

#include <algorithm>

#include "door/session/text.h"
#include "dropfiles/common.h"
#include "platform/runerror.h"
#include "screen/report.h"

namespace dropfile {

namespace {

// ---------------------------------------------------------------------------
// Slots

std::string SlotText(const Format& format, const Image& image, const Field& field) {
  if (format.storage.byLine) {
    size_t at = static_cast<size_t>(field.slot - 1);
    return at < image.lines.size() ? image.lines[at] : std::string();
  }
  size_t at = static_cast<size_t>(field.slot);
  if (at >= image.record.size()) return std::string();
  return image.record.substr(at, static_cast<size_t>(field.width));
}

void PutSlot(const Format& format, Image& image, const Field& field, const std::string& text) {
  if (format.storage.byLine) {
    image.lines[static_cast<size_t>(field.slot - 1)] = text;
    return;
  }
  // A record field takes exactly its width: cut, or padded with blanks.
  size_t at = static_cast<size_t>(field.slot);
  size_t width = static_cast<size_t>(field.width);
  std::string value = text.substr(0, width);
  value.resize(width, ' ');
  if (image.record.size() < at + width) image.record.resize(at + width, '\0');
  image.record.replace(at, width, value);
}

// ---------------------------------------------------------------------------
// Storages

void LoadLines(const std::string& path, size_t size, Image& image, bool trim) {
  dos::TextLines text = dos::ReadTextLines(path, size);
  // A line the door could not keep whole could not go back as read: such a
  // file is damaged, and refused before anything of it is used.
  if (text.cut) throw plat::RunError{plat::kErrBadFileMode};
  image.ending = text.ending;
  image.lines = std::move(text.lines);
  if (trim)
    for (std::string& line : image.lines) line = Trim(line);
}

void LoadTrimmed(const std::string& path, size_t size, Image& image) {
  LoadLines(path, size, image, true);
}

void LoadWhole(const std::string& path, size_t size, Image& image) {
  LoadLines(path, size, image, false);
}

void StoreLines(const std::string& path, const Image& image) {
  // A door killed while writing this file back may have left a temporary
  // holding the caller's data (a password line); only those of writers
  // that are gone are taken.
  dos::SweepStaleTemporaries(path);
  dos::ReplaceFile(path, JoinLines(image.lines, image.ending));
}

void LoadRecord(const std::string& path, size_t size, Image& image) {
  image.record = dos::ReadRecord(path, 1, static_cast<int>(size));
}

void StoreRecord(const std::string& path, const Image& image) {
  dos::WriteRecord(path, 1, image.record);
}

}  // namespace

// Constant-initialised: format tables in other units copy them.
constinit const Storage kTrimmedLines{true, LoadTrimmed, StoreLines};
constinit const Storage kWholeLines{true, LoadWhole, StoreLines};
constinit const Storage kRecord{false, LoadRecord, StoreRecord};

std::string JoinLines(const std::vector<std::string>& lines, dos::LineEnd ending) {
  const char* end = dos::LineEndBytes(ending);
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += end;
  }
  return bytes;
}

// ---------------------------------------------------------------------------
// Reading and writing

void ReadFormat(const Format& format, const std::string& path, Image& image) {
  plat::Section section(format.readSection);
  image = Image{};
  format.storage.load(path, format.size, image);
  for (const Field& field : format.fields)
    if (field.codec.read != nullptr) field.codec.read(field.codec, SlotText(format, image, field));
}

void WriteFormat(const Format& format, const std::string& path, const Image& image) {
  plat::Section section(format.writeSection);
  Image out = image;
  std::vector<bool> dropped;
  if (format.storage.byLine) {
    // The whole line set is written, however short the file was.
    out.lines.resize(format.size);
    dropped.assign(format.size, false);
  }
  for (const Field& field : format.fields) {
    if (field.when != nullptr && !field.when(image)) {
      if (format.storage.byLine) dropped[static_cast<size_t>(field.slot - 1)] = true;
      continue;
    }
    if (field.codec.write == nullptr) continue;
    PutSlot(format, out, field, field.codec.write(field.codec, SlotText(format, image, field)));
  }
  if (format.storage.byLine) {
    std::vector<std::string> kept;
    for (size_t i = 0; i < out.lines.size(); ++i)
      if (!dropped[i]) kept.push_back(std::move(out.lines[i]));
    out.lines = std::move(kept);
  }
  format.storage.store(path, out);
}

void RunReader(int kind, const Format& format, Image& image) {
  // The existence check included: a path it cannot even look for (a drive
  // with no folder) is the reader's failure.
  plat::Section section(format.readSection);
  try {
    Door.DropFileKind = static_cast<Int16>(kind);
    CheckDropFile(Door.DropFilePath, format.readSection);
    ReadFormat(format, Door.DropFilePath, image);
  } catch (const plat::RunError& e) {
    ErrorTrapWithoutClearing(e);
  }
}

void RunWriter(const Format& format, const Image& image) {
  try {
    WriteFormat(format, Door.DropFilePath, image);
  } catch (const plat::RunError& e) {
    ErrorTrapWithoutClearing(e);
  }
}

// ---------------------------------------------------------------------------
// Codecs

namespace codec {

void ReadText(const Codec& c, const std::string& text) { Door.*c.text = text; }
std::string WriteText(const Codec& c, const std::string&) { return Door.*c.text; }

void ReadNumber(const Codec& c, const std::string& text) { Door.*c.number = NumberField(text); }
std::string WriteNumber(const Codec& c, const std::string& asRead) {
  return NumberText(Door.*c.number, asRead);
}

void ReadLong(const Codec& c, const std::string& text) { Door.*c.longNumber = LongField(text); }
std::string WriteLong(const Codec& c, const std::string& asRead) {
  return LongText(Door.*c.longNumber, asRead);
}

std::string WriteNotBelowZero(const Codec& c, const std::string&) {
  return std::to_string(std::max<int>(0, Door.*c.writtenFrom));
}

void ReadFlag(const Codec& c, const std::string& text) {
  Door.*c.number = FlagFromYes(text, c.truth);
}
std::string WriteFlag(const Codec& c, const std::string&) {
  return YesNo(Door.*c.number, c.truth);
}

std::string WriteWholeNumber(const Codec&, const std::string& asRead) {
  return WholeNumberText(asRead);
}

void ReadPort(const Codec&, const std::string& text) { TakePortText(text); }

}  // namespace codec

}  // namespace dropfile
