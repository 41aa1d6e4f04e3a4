// Arbitrary bytes as CALLINFO.BBS through its reader and writer; see
// textfile_fuzz.h for what must hold.
#include "fuzz/textfile_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  textfuzz::WrittenBack("CALLINFO.BBS", {36}, data, size);
  return 0;
}
