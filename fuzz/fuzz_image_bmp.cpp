// Fuzz target: the BMP decoder (MImageHandlerBmp) on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "assets/image_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MImageRecord image;
  MImageDecode(0, data, size, &image, true);
  return 0;
}
