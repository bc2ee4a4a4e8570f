// Fuzz target: the DDS decoder (MImageHandlerDDS) on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "assets/image_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MImageRecord image;
  MImageDecode(5, data, size, &image, true);
  MImageDecode(5, data, size, &image, false);
  return 0;
}
