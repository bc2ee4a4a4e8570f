// Fuzz target: the GIF decoder (MImageHandlerGif) on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "assets/image_handler.h"
#include "core/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MImageRecord image;
  MImageDecode(4, data, size, &image, true);
  // Nothing delivers the log's pending messages here: drop them so they do not pile up.
  MLogClearPending();
  return 0;
}
