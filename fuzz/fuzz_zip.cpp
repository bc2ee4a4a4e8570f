// Fuzzes the zip archive: indexing, listing, lookups and reads (with a password, so encrypted
// entries are tried too).
#include <cstddef>
#include <cstdint>

#include "fuzz_archive_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MResourceArchiveZip archive;
  if (archive.OpenStream(MOpenMemoryStream(data, size), "fuzz.zip", "secret") == kResourceOk) FuzzWalkArchive(&archive, "", 0);
  return 0;
}
