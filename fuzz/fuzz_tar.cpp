// Fuzzes the tar archive: header scan, long names, listing, lookups and reads.
#include <SDL_rwops.h>

#include <cstddef>
#include <cstdint>

#include "fuzz_archive_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SDL_RWops* stream = SDL_RWFromConstMem(data, static_cast<int>(size));
  if (!stream) return 0;
  MResourceArchiveTar archive;
  if (archive.OpenStream(stream, "fuzz.tar") == kResourceOk) FuzzWalkArchive(&archive, "", 0);
  return 0;
}
