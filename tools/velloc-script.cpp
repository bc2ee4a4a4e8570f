// velloc-script: compiles one script file as the global context, runs its init blocks and a number of
// scheduler updates, and prints every log message. Game makers use it to check a script.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "script/script_harness.h"

static void Print(int level, const char* category, const char* text, void* user) {
  if (category && *category) std::printf("[%s]: %s\n", category, text);
  else std::printf("%s\n", text);
  std::fflush(stdout);
}

int main(int argc, char** argv) {
  MScriptRunOptions options;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--ticks") && i + 1 < argc) options.ticks = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--steps") && i + 1 < argc) options.steps = std::atoll(argv[++i]);
    else path = argv[i];
  }
  if (!path) {
    std::fprintf(stderr, "usage: velloc-script [--ticks N] [--steps N] FILE\n");
    return 2;
  }
  MLogSetObserver(Print, nullptr);
  if (!RunScriptFile(path, options)) {
    std::fprintf(stderr, "velloc-script: cannot read %s\n", path);
    return 1;
  }
  return 0;
}
