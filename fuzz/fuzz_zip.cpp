// Fuzzes the zip archive: indexing, listing, lookups and reads (with a password, so encrypted
// entries are tried too).
#include <SDL_rwops.h>

#include <cstddef>
#include <cstdint>

#include "fuzz_archive_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SDL_RWops* stream = SDL_RWFromConstMem(data, static_cast<int>(size));
  if (!stream) return 0;
  MResourceArchiveZip archive;
  if (archive.OpenStream(stream, "fuzz.zip", "secret") == kResourceOk) FuzzWalkArchive(&archive, "", 0);
  return 0;
}
