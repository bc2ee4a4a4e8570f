// Fuzzes the tar archive: header scan, long names, listing, lookups and reads.
#include <cstddef>
#include <cstdint>

#include "fuzz_archive_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MResourceArchiveTar archive;
  if (archive.OpenStream(MOpenMemoryStream(data, size), "fuzz.tar") == kResourceOk) FuzzWalkArchive(&archive, "", 0);
  return 0;
}
