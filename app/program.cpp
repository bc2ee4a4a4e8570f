#include "app/program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/command_line.h"
#include "app/game.h"
#include "core/log.h"
#include "core/system.h"

#ifndef VELLOC_VERSION_TEXT
#define VELLOC_VERSION_TEXT "Dev"
#endif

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
  if (!commandLine.gameFolder.empty() && !system.SetBaseFolder(commandLine.gameFolder.c_str())) {
    fprintf(stderr, "velloc: the game folder '%s' is not a folder\n", commandLine.gameFolder.c_str());
    return 2;
  }
  system.Start();

  // Archives: the resource layer mounts "data.pak" and, when it can be opened, "build.pak" here.

  MGameStartOptions options;
  options.headless = commandLine.headless;
  options.frames = commandLine.frames;
  auto game = std::make_unique<MGame>(options);

  // A second copy goes on until its window exists, then shows the message and ends.
  if (system.AlreadyRunning()) MLog(kLogCritical, "Critical Error", "Game is already running!");

  game->Init();
  // Options: the options layer loads the player options here.
  game->Run();
  int status = game->ExitStatus();
  game.reset();
  system.CloseLogFile();
  return status;
}
