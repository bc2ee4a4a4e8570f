#include "app/program.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/game.h"
#include "app/input_replay.h"
#include "assets/resource_archive.h"
#include "core/log.h"
#include "core/system.h"

#ifndef VELLOC_VERSION_TEXT
#define VELLOC_VERSION_TEXT "Dev"
#endif

namespace {

// Messages of level 0 and 1 logged during the run: a headless run that logged any ends with status 1.
std::atomic<long> g_errorsLogged{0};

void CountErrors(int level, const char*, const char*, void*) {
  if (level <= kLogError) g_errorsLogged.fetch_add(1);
}

// A path given on the command line, made absolute against the folder velloc was started in (the base
// folder becomes the current directory later).
std::string AbsoluteFromStart(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof(cwd))) return path;
  std::string folder = cwd;
  return folder == "/" ? "/" + path : folder + "/" + path;
}

}  // namespace

int MRunProgram(int argc, char** argv) {
  MCommandLine commandLine = MParseCommandLine(argc > 0 ? argc - 1 : 0, argc > 0 ? argv + 1 : argv);
  if (!commandLine.error.empty()) {
    fprintf(stderr, "velloc: %s\n%s", commandLine.error.c_str(), MCommandLineUsage());
    return 2;
  }
  if (commandLine.help) {
    fputs(MCommandLineUsage(), stdout);
    return 0;
  }
  if (commandLine.version) {
    printf("velloc %s\n", VELLOC_VERSION_TEXT);
    return 0;
  }

  MSystem& system = MSystem::Get();
  // The log file is opened first (relative to where velloc was started) so that it sees the whole run.
  if (!commandLine.logFile.empty() && !system.OpenLogFile(commandLine.logFile.c_str())) {
    fprintf(stderr, "velloc: cannot open the log file '%s': %s\n", commandLine.logFile.c_str(), strerror(errno));
    return 2;
  }
  std::string screenshot = AbsoluteFromStart(commandLine.screenshot);
  // An input file is read whole before the game starts: a bad line ends the run before it begins.
  std::vector<MInputAction> input;
  if (!commandLine.inputFile.empty()) {
    std::string error;
    if (!MLoadInputScript(AbsoluteFromStart(commandLine.inputFile), &input, &error)) {
      fprintf(stderr, "velloc: %s\n", error.c_str());
      return 2;
    }
  }
  if (!commandLine.gameFolder.empty() && !system.SetBaseFolder(commandLine.gameFolder.c_str())) {
    fprintf(stderr, "velloc: the game folder '%s' is not a folder\n", commandLine.gameFolder.c_str());
    return 2;
  }
  g_errorsLogged.store(0);
  MLogSetObserver(&CountErrors, nullptr);
  system.Start();

  // The game's paks, in the base folder (after --game): "build.pak" is searched before "data.pak".
  MAddResourceArchive("data.pak", 0, MPakPassword().c_str());
  std::string buildPak;
  if (system.ResolvePath("build.pak", &buildPak)) {
    if (FILE* file = fopen(buildPak.c_str(), "rbe")) {
      fclose(file);
      MAddResourceArchive("build.pak", 0, MPakPassword().c_str());
    }
  }

  MGameStartOptions options;
  options.headless = commandLine.headless;
  options.frames = commandLine.frames;
  options.screenshot = screenshot;
  options.screenshotEvery = commandLine.screenshotEvery;
  options.fixedStep = commandLine.fixedStep;
  options.input = std::move(input);
  options.record = AbsoluteFromStart(commandLine.recordFile);
  auto game = std::make_unique<MGame>(options);

  // A second copy goes on until its window exists, then shows the message and ends.
  if (system.AlreadyRunning()) MLog(kLogCritical, "Critical Error", "Game is already running!");

  game->Init();
  // Options: the options layer loads the player options here.
  game->Run();
  int status = game->ExitStatus();
  game.reset();
  MLogSetObserver(nullptr, nullptr);
  // Unattended runs fail on any error in the game data unless the caller accepts them.
  if (commandLine.headless && !commandLine.allowErrors && g_errorsLogged.load() > 0) {
    if (status == 0) fprintf(stderr, "velloc: %ld error message(s) logged in a headless run\n", g_errorsLogged.load());
    status = 1;
  }
  system.CloseLogFile();
  return status;
}
