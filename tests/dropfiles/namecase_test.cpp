/*
 * Table tests for CapitalizeWords and ProperCaseName: each case copies its input, changes the copy
 * in place and compares it with the expected text.
 */
#include "dropfiles/namecase.h"

#include <gtest/gtest.h>

namespace {

// The cases expect a letter after any non-letter, digits included, to become upper-case and every
// other letter lower-case, so "3RD" gives "3Rd".
TEST(NameCase, CapitalizeWords) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"JOHN O'BRIEN-SMITH", "John O'Brien-Smith"},
      {"3RD", "3Rd"},
      {"r2d2", "R2D2"},
      {"mARY\x84LOU", "Mary\x84Lou"},  // a byte above 127 ends the run
      {"ab[cd`ef{gh@ij", "Ab[Cd`Ef{Gh@Ij"},  // neighbours of the letter ranges are no letters
      {"", ""},
      {"   ", "   "},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    CapitalizeWords(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

// The cases keep II, III or IV upper-case only when the text holds two or more blanks. With one
// blank, a hyphen or any other suffix, the word is capitalised like the rest.
TEST(NameCase, ProperCaseName) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"JOHN SMITH II", "John Smith II"},
      {"john smith iii", "John Smith III"},
      {"JEAN LUC PICARD IV", "Jean Luc Picard IV"},
      {"JOHN II", "John Ii"},       // one blank: a surname
      {"HENRY IV", "Henry Iv"},
      {"JOHN SMITH IIX", "John Smith Iix"},
      {"JOHN SMITH VI", "John Smith Vi"},
      {"JOHN SMITH JR", "John Smith Jr"},
      {"JOHN SMITH-II", "John Smith-Ii"},
      {"MARY-KATE O'NEIL", "Mary-Kate O'Neil"},
      {"", ""},
      {"  ", "  "},
      {" II", " Ii"},
      {"  II", "  II"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    ProperCaseName(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

}  // namespace
