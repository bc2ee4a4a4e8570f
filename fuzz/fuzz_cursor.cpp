// Fuzz target: the cursor-file decoder (MDecodeCursor) on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "core/log.h"
#include "engine/project_cursor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MCursorImage image;
  MDecodeCursor(data, size, &image);
  // Nothing delivers the log's pending messages here: drop them so they do not pile up.
  MLogClearPending();
  return 0;
}
