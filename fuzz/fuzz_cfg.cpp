// Fuzzes the cfg parser and its getters.
#include <cstddef>
#include <cstdint>

#include "assets/configuration_asset.h"
#include "assets/text_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MTextBuffer buffer;
  // Input that SetText rejects is skipped.
  if (!buffer.SetText(reinterpret_cast<const char*>(data), size, "fuzz.cfg")) return 0;
  MConfigurationAsset cfg("fuzz.cfg");
  cfg.LoadFromText(buffer.Data(), buffer.Length());
  // Each getter runs on an empty key, a one-letter key, two named keys and a key with a leading
  // space, at list positions 0 to 3.
  for (const char* key : {"", "a", "BuildScreenW", "BuildSupportedLanguages", " key"}) {
    cfg.GetNumber(key, 0);
    cfg.GetString(key, "");
    for (int n = 0; n < 4; ++n) cfg.GetListItem(key, n, nullptr);
  }
  return 0;
}
