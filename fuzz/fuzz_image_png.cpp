// Fuzz target: the PNG decoder (MImageHandlerPng) on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "assets/image_handler.h"
#include "core/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MImageRecord image;
  MImageDecode(3, data, size, &image, true);
  // The same bytes as an alpha companion of a 16 x 16 image already in the buffer.
  MImageRecord base;
  base.width = 16;
  base.height = 16;
  base.plainPixels = true;
  MImageHandlerAt(3)->Decode(data, size, &base, true, true);
  // Nothing delivers the log's pending messages here: drop them so they do not pile up.
  MLogClearPending();
  return 0;
}
