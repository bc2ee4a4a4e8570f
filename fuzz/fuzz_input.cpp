// Fuzzes input files: the bounded reader, then the replay of what it accepted into an input object.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/input_replay.h"
#include "core/system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<MInputAction> actions;
  std::string error;
  if (!MParseInputScript(reinterpret_cast<const char*>(data), size, "fuzz.input", &actions, &error)) return 0;
  long last = actions.empty() ? 0 : actions.back().tick;
  if (last > 2000) return 0;  // the passes to feed stay few
  MInput input(640, 480);
  MEngineInput engine;
  MInputReplay replay(std::move(actions));
  for (long tick = 0; tick <= last + 1; ++tick) {
    replay.Feed(tick, &input, true);
    input.HandOver(&engine);
    engine.ClearOneFrame();
  }
  MSystem::Get().Events().ClearPending();
  return 0;
}
