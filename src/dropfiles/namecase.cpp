#include "dropfiles/namecase.h"

#include "platform/ascii.h"

void CapitalizeWords(std::string& text) {
  bool inRun = false;
  for (char& c : text) {
    if (!ascii::IsLetter(c)) {
      inRun = false;
    } else if (!inRun) {
      c = ascii::Upper(c);
      inRun = true;
    } else {
      c = ascii::Lower(c);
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
    c = ascii::Upper(c);
  }
}
