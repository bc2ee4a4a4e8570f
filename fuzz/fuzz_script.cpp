// Compiles arbitrary script text as the global context and runs its init blocks and a few scheduler
// updates with a step limit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/log.h"
#include "script/builtins.h"
#include "script/script_harness.h"

static void Quiet(int, const char*, const char*, void*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  MLogSetObserver(Quiet, nullptr);
  MSetBuiltinSandbox(true);  // fuzzed text never reaches the network, the desktop or the disk
  MScriptRunOptions options;
  options.steps = 20000;
  options.ticks = 30;
  RunScriptText(std::string(reinterpret_cast<const char*>(data), size), options);
  MLogClearPending();
  return 0;
}
