// Arbitrary bytes as SFDOORS.DAT through its reader and writer; see
// textfile_fuzz.h for what must hold.
#include "fuzz/textfile_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  textfuzz::WrittenBack("SFDOORS.DAT", {32, 33}, data, size);
  return 0;
}
