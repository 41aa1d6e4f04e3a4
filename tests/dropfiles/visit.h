// What the text drop-file tests share: fixtures by format, lines of a text,
// and a visit as start-up and the time accounting run it around a reader
// and a writer, on the fake clock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "door/session/clock.h"
#include "door/session/session.h"
#include "dropfiles/select.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace visit {

namespace fs = std::filesystem;

inline const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures";

inline std::string Fixture(const std::string& format, const std::string& name) {
  return fake::ReadFile(kFixtures / format / name);
}

// The lines of a text, split at `end`; a final line end ends the last line.
inline std::vector<std::string> Lines(const std::string& text, const std::string& end = "\r\n") {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t next = text.find(end, at);
    if (next == std::string::npos) next = text.size();
    lines.push_back(text.substr(at, next - at));
    at = next + end.size();
  }
  return lines;
}

inline std::string Joined(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

inline std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

inline std::string Logged() {
  return fs::exists("TRELLIS.ERR") ? fake::ReadFile("TRELLIS.ERR") : std::string();
}

// Puts a drop file on disk under `diskName` (folders made as needed).
inline void Put(const std::string& diskName, const std::string& bytes) {
  fs::path p(diskName);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  fake::WriteFile(diskName, bytes);
}

// Reads the drop file `path` names through its kind's reader, as start-up
// does: the door starts now, and the rate decides local mode.
inline void Read(const std::string& path) {
  Door.DropFilePath = path;
  Door.DoorStartMinute = MinuteNow();
  ReadDropFile();
  Door.LocalMode = Door.BaudRate == "LOCAL" ? 1 : 0;
}

// A fixture with some lines replaced (numbered from 1), cut to `keep`
// lines, put on disk as `diskName` and read through `path` on a fresh
// session record.
using Changes = std::vector<std::pair<int, std::string>>;
inline void ReadChanged(const std::string& format, const std::string& fixture,
                        const std::string& diskName, const std::string& path,
                        const Changes& changes, size_t keep = SIZE_MAX) {
  std::vector<std::string> lines = Lines(Fixture(format, fixture));
  for (const auto& [line, text] : changes) lines[static_cast<size_t>(line - 1)] = text;
  if (keep < lines.size()) lines.resize(keep);
  ResetDoorSession();
  Put(diskName, Joined(lines));
  Read(path);
}

// Runs the writer and gives the lines it wrote into `diskName`.
inline std::vector<std::string> Written(void (*writer)(), const std::string& diskName) {
  writer();
  return Lines(fake::ReadFile(diskName));
}

// The caller spends `minutes` in the door; the time accounting has its
// last update at the end.
inline void Spend(fake::Platform& fp, int minutes) {
  fp.clock.Advance(minutes * 60 * 1000L);
  UpdateTimeAccounting();
}

}  // namespace visit
