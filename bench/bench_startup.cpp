// Start-up of the script tool as a whole process: velloc-script on a one-line script against lua5.4 on
// a one-line chunk. Every script test, tool run and fuzz input pays this.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

namespace {

// Runs the program to its end with standard output and error sent to /dev/null; false when it cannot
// be started or fails.
bool RunQuiet(char* const argv[]) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string OneLineScript() {
  static std::string path;
  if (path.empty()) {
    char pattern[] = "/tmp/velloc_startup_XXXXXX.script";
    int fd = mkstemps(pattern, 7);
    if (fd < 0) return path;
    const char line[] = "def #x 1\n";
    bool ok = write(fd, line, sizeof line - 1) == static_cast<ssize_t>(sizeof line - 1);
    close(fd);
    if (ok) path = pattern;
  }
  return path;
}

void Run(benchmark::State& state, char* const argv[]) {
  if (!RunQuiet(argv)) {
    state.SkipWithError("the program could not be run");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(RunQuiet(argv));
}

void StartupEngine(benchmark::State& state) {
  std::string script = OneLineScript();
  std::string program = VELLOC_SCRIPT_PROGRAM;
  char* argv[] = {&program[0], &script[0], nullptr};
  Run(state, argv);
}

void StartupLua(benchmark::State& state) {
  std::string program = "lua5.4";
  std::string flag = "-e";
  std::string chunk = "x = 1";
  char* argv[] = {&program[0], &flag[0], &chunk[0], nullptr};
  Run(state, argv);
}

}  // namespace

BENCHMARK(StartupEngine)->Name("script_startup:engine")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StartupLua)->Name("script_startup:anchor")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
