// Fuzzes the localization file reader, the lookups and the composition of texts with placeholders.
#include <cstddef>
#include <cstdint>

#include "assets/text_buffer.h"
#include "core/array.h"
#include "core/log.h"
#include "engine/localization.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MTextBuffer buffer;
  if (!buffer.SetText(reinterpret_cast<const char*>(data), size, "fuzz_localization.txt")) return 0;
  MArray keys(Intern("Localization_keys[]"), nullptr, 0);
  MLocalization localization;
  // The first byte picks the replacement character, so placeholders other than "%" are reached too.
  char replace[2] = {size > 0 ? static_cast<char>(data[0]) : '%', 0};
  localization.SetReplacementCharacter(replace);
  localization.LoadFromText(buffer.Data(), buffer.Length(), &keys);
  const MValue args[3] = {MValue::Text(Intern("argument")), MValue::Number(2.5), MValue()};
  for (uint32_t i = 1; i <= keys.Count() && i <= 64; ++i) {
    MName* key = ToName(keys.Get(i));
    if (!localization.Find(key)) __builtin_trap();  // every listed key has a text
    for (int argc = 0; argc <= 3; ++argc) {
      MName* text = localization.Compose(key, argc, args);
      // A composed text stays within its limit; a text without placeholders comes back as it is.
      if (!text || (text != localization.Find(key) && text->Length() >= MLocalization::kComposedCapacity)) {
        __builtin_trap();
      }
    }
  }
  MLogClearPending();
  return 0;
}
