// The table machinery on its own, with small made-up formats: what the
// formats still to come (untrimmed lines, conditional lines, fixed records)
// rely on.
#include "dropfiles/format.h"

#include <gtest/gtest.h>

#include "door/session/session.h"
#include "platform/runerror.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace {

using namespace dropfile;
using D = DoorSession;

class FormatTest : public ::testing::Test {
 protected:
  fake::TempWorkDir dir;
  fake::Platform fp;
};

bool CommentGiven(const Image& image) { return image.lines.size() >= 3 && !image.lines[2].empty(); }

void ReadFirstWord(const Codec& c, const std::string& text) {
  size_t b = text.find_first_not_of(' ');
  Door.*c.text = b == std::string::npos ? "" : text.substr(b, text.find(' ', b) - b);
}

// Four lines, kept whole: line 1 feeds two fields (the second field after
// the first), line 3 is written only when it was given, line 4 has no field.
const Field kLines[] = {
    {1, 0, Text(&D::UserName)},
    {1, 0, Writes(Reads(Text(&D::FirstName), ReadFirstWord), nullptr)},
    {2, 0, Number(&D::TimesOn)},
    {3, 0, Carried(), CommentGiven},
};
const Format kLineFormat{11, 12, 4, kWholeLines, kLines};

TEST_F(FormatTest, LinesAreTakenInTableOrderAndWrittenInLineOrder) {
  struct Case {
    const char* file;
    const char* written;
  } cases[] = {
      {" ANN LEE \n12\nhello\nkept\n", " ANN LEE \n13\nhello\nkept\n"},
      {" ANN LEE \n12\n\nkept\nnever read\n", " ANN LEE \n13\nkept\n"},
      {" ANN LEE \n12", " ANN LEE \n13\n\n"},  // short: the full set, the empty line 3 left out
  };
  for (const Case& c : cases) {
    fake::WriteFile("TEST.TXT", c.file);
    Image image;
    ReadFormat(kLineFormat, "TEST.TXT", image);
    EXPECT_EQ(Door.UserName, " ANN LEE ") << "untrimmed";
    EXPECT_EQ(Door.FirstName, "ANN");
    ++Door.TimesOn;
    WriteFormat(kLineFormat, "TEST.TXT", image);
    EXPECT_EQ(fake::ReadFile("TEST.TXT"), c.written) << c.file;
  }
}

TEST_F(FormatTest, ErrorsCarryTheFormatsSections) {
  Image image;
  try {
    ReadFormat(kLineFormat, "MISSING.TXT", image);
    FAIL();
  } catch (const plat::RunError& e) {
    EXPECT_EQ(e.number, 53);
    EXPECT_EQ(e.line, 11);
  }
  try {
    WriteFormat(kLineFormat, "NODIR/TEST.TXT", image);
    FAIL();
  } catch (const plat::RunError& e) {
    EXPECT_EQ(e.number, 76);
    EXPECT_EQ(e.line, 12);
  }
  EXPECT_EQ(plat::CurrentSectionLine(), 0) << "the sections are left again";
}

// A fixed record: a two-byte flag text at 0, a name of 8 bytes at 2 read
// trimmed, and bytes the table does not name, which go back untouched.
void ReadFlagText(const Codec& c, const std::string& text) { Door.*c.number = text == "-1" ? -1 : 0; }
std::string WriteFlagText(const Codec& c, const std::string&) {
  return Door.*c.number == -1 ? "-1" : " 0";
}
void ReadTrimmed(const Codec& c, const std::string& text) {
  size_t b = text.find_first_not_of(' ');
  size_t e = text.find_last_not_of(' ');
  Door.*c.text = b == std::string::npos ? "" : text.substr(b, e - b + 1);
}

const Field kFields[] = {
    {0, 2, Writes(Reads(Number(&D::PrinterOn), ReadFlagText), WriteFlagText)},
    {2, 8, Reads(Text(&D::City), ReadTrimmed)},
    {10, 2, Carried()},
};
const Format kRecordFormat{0, 0, 16, kRecord, kFields};

TEST_F(FormatTest, RecordFieldsKeepEveryOtherByte) {
  struct Case {
    std::string file;
    std::string city;
    std::string written;
  } cases[] = {
      {std::string("-1  Paris \x01\x02\xff\x00XY", 16) + "tail", "Paris",
       std::string(" 0Springfi\x01\x02\xff\x00XY", 16) + "tail"},
      // Short: read padded with NUL bytes, written back whole.
      {"-1AB", std::string("AB\0\0\0\0\0\0", 8), std::string(" 0Springfi\0\0\0\0\0\0", 16)},
  };
  for (const Case& c : cases) {
    fake::WriteFile("TEST.REC", c.file);
    Image image;
    ReadFormat(kRecordFormat, "test.rec", image);
    EXPECT_EQ(Door.PrinterOn, -1);
    EXPECT_EQ(Door.City, c.city);
    Door.PrinterOn = 0;
    Door.City = "Springfield";  // cut to its 8 bytes
    WriteFormat(kRecordFormat, "test.rec", image);
    EXPECT_EQ(fake::ReadFile("TEST.REC"), c.written);
  }
}

}  // namespace
