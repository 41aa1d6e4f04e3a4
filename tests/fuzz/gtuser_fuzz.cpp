// Arbitrary bytes as GTUSER.BBS through its reader: an empty line (error
// 5) and a line short of blanks (62) are the only refusals, under the
// reader's code 45, and the file is never written; see textfile_fuzz.h.
#include "fuzz/textfile_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  textfuzz::ReadOnly("GTUSER.BBS", 45, {5, 62}, data, size);
  return 0;
}
