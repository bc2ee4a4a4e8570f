// Fuzzes the key-file reader side: the text rule, line cutting, key lookups and the rewrite of a key.
#include <cstddef>
#include <cstdint>
#include <string>

#include "assets/key_file.h"
#include "assets/text_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MTextBuffer buffer;
  if (!buffer.SetText(reinterpret_cast<const char*>(data), size, "fuzz.cfg")) return 0;
  std::string value;
  for (const char* key : {"a", ";a", "Language", " key", "URL"}) {
    MReadKeyFromText(buffer.Data(), key, &value, 257);
    MReadKeyFromText(buffer.Data(), key, &value, 9);
  }
  MRewriteKeyText(buffer.Data(), "a", "1");
  MRewriteKeyText(buffer.Data(), "a", "");
  return 0;
}
