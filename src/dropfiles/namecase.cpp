#include "dropfiles/namecase.h"

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

void CapitalizeWords(std::string& text) {
  bool inRun = false;
  for (char& c : text) {
    if (!IsLetter(c)) {
      inRun = false;
    } else if (!inRun) {
      c = static_cast<char>(c & ~0x20);
      inRun = true;
    } else {
      c = static_cast<char>(c | 0x20);
    }
  }
}

void ProperCaseName(std::string& name) {
  CapitalizeWords(name);
  if (!name.ends_with(" Ii") && !name.ends_with(" Iii") && !name.ends_with(" Iv")) return;
  // A two-word name such as "Henry Iv" is taken for a surname, not a suffix.
  std::string::size_type first = name.find(' ');
  if (name.find(' ', first + 1) == std::string::npos) return;
  for (std::string::size_type i = name.size(); i > 0 && name[i - 1] != ' '; --i) {
    char& c = name[i - 1];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
}
