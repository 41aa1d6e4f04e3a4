// Arbitrary bytes as DORINFO1.DEF through its reader and writer; see
// textfile_fuzz.h for what must hold.
#include "fuzz/textfile_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  textfuzz::WrittenBack("DORINFO1.DEF", {12, 13}, data, size);
  return 0;
}
