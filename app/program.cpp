#include "app/program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/game.h"
#include "app/input_replay.h"
#include "assets/asset.h"
#include "assets/resource_archive.h"
#include "core/log.h"
#include "core/system.h"

#ifndef VELLOC_VERSION_TEXT
#define VELLOC_VERSION_TEXT "Dev"
#endif

namespace {

// Messages of level 0 and 1 logged during the run: they go to standard error as they happen (unless the
// whole log already does), and a headless run that logged any lists them at the end and ends with status 1.
constexpr size_t kSummaryMessages = 20;
struct ErrorRecord {
  std::mutex mutex;
  long count = 0;
  std::vector<std::string> first;  // the first kSummaryMessages, "[category]: text"
  bool echo = true;
  // The maker's traffic lines (--log-assets, --log-files) are printed too.
  bool echoAssets = false;
  bool echoFiles = false;
};
ErrorRecord g_errors;

void NoteErrors(int level, const char* category, const char* text, void* user) {
  ErrorRecord& record = *static_cast<ErrorRecord*>(user);
  if (level > kLogError) {
    if (!record.echo || !category) return;
    if ((record.echoAssets && level == kLogTraffic && strcmp(category, "Assets") == 0) ||
        (record.echoFiles && level == kLogDiagnostic && strcmp(category, "Resource") == 0))
      fprintf(stderr, "velloc: [%s]: %s\n", category, text);
    return;
  }
  std::string line = category && category[0] ? "[" + std::string(category) + "]: " + text : std::string(text);
  std::lock_guard<std::mutex> lock(record.mutex);
  ++record.count;
  if (record.first.size() < kSummaryMessages) record.first.push_back(line);
  // A critical error is printed once, by the application, when the run ends.
  if (record.echo && level == kLogError) fprintf(stderr, "velloc: %s\n", line.c_str());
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

bool IsFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Mounts the game's paks from the base folder ("build.pak" is searched before "data.pak") and checks
// that there is a game to play. Returns why the game cannot start, or an empty text.
std::string MountGame() {
  MSystem& system = MSystem::Get();
  const std::string base = system.BaseFolder().empty() ? "." : system.BaseFolder();
  const std::string dataPak = base + "/data.pak";
  const bool pak = IsFile(dataPak);
  const bool folder = IsFolder(base + "/data");
  if (!pak && !folder)
    return "No game found in '" + base + "': there is neither a data.pak nor a data folder beside the program.";
  bool pakMounted = false;
  if (pak) pakMounted = MAddResourceArchive("data.pak", 0, MPakPassword().c_str()) == kResourceOk;
  std::string buildPak;
  if (system.ResolvePath("build.pak", &buildPak) && IsFile(buildPak))
    MAddResourceArchive("build.pak", 0, MPakPassword().c_str());
  if (pak && !pakMounted && !folder)
    return "The game's data.pak in '" + base + "' cannot be read: it is not a zip or tar archive, or it is damaged.";

  // A game has its settings or its scene list; a file that is there but cannot be read is a pak read
  // with the wrong password.
  bool found = false;
  for (const char* file : {"data/game.cfg", "data/scenes.cfg"}) {
    MResourceFileInfo info;
    if (!MResourceInfo(file, &info) || info.isFolder) continue;
    MResourceBytes bytes;
    if (MResourceReadWhole(file, &bytes)) {
      found = true;
      continue;
    }
    if (info.inArchive)
      return std::string("The game's ") + file + " cannot be read from its pak: the pak password in VELLOC_PAK_PASSWORD " +
             (MPakPassword().empty() ? "is not set" : "may be wrong") + ", or the pak is damaged.";
    return std::string("The game's ") + file + " cannot be read.";
  }
  if (!found) {
    if (pak && !pakMounted)
      return "The game's data.pak in '" + base + "' cannot be read (not a zip or tar archive, or damaged), and its data folder holds no game.";
    if (pak) return "No game found: the data.pak in '" + base + "' holds neither data/game.cfg nor data/scenes.cfg.";
    return "No game found in '" + base + "': the data folder holds neither data/game.cfg nor data/scenes.cfg.";
  }
  return std::string();
}

// Every run writes its log into the user folder: "logs/velloc.log", the runs before it as
// "velloc.1.log" ... "velloc.<kKeptLogs>.log" (the oldest goes).
constexpr int kKeptLogs = 4;

void OpenRunLog(const std::string& userFolder) {
  if (userFolder.empty()) return;
  const std::string folder = userFolder + "/logs";
  MSystem::Get().CreateNativeDirectory(folder.c_str());
  auto name = [&](int n) { return n == 0 ? folder + "/velloc.log" : folder + "/velloc." + std::to_string(n) + ".log"; };
  unlink(name(kKeptLogs).c_str());
  for (int n = kKeptLogs - 1; n >= 0; --n) rename(name(n).c_str(), name(n + 1).c_str());
  if (!MSystem::Get().OpenLogFile(name(0).c_str()))
    fprintf(stderr, "velloc: cannot write the log file '%s': %s\n", name(0).c_str(), strerror(errno));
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
  {
    std::lock_guard<std::mutex> lock(g_errors.mutex);
    g_errors.count = 0;
    g_errors.first.clear();
    // With the whole log on standard error the messages are there already.
    g_errors.echo = commandLine.logFile != "-";
    g_errors.echoAssets = commandLine.logAssets;
    g_errors.echoFiles = commandLine.logFiles;
  }
  // The maker's switches: every asset group's LOAD / UNLOAD lines, and where each file was read from.
  if (commandLine.logAssets) MAssetLogging() = MAssetLogSwitches{true, true, true, true, false};  // the groups, each load once
  MSetResourceLogging(commandLine.logFiles);
  MLogSetObserver(&NoteErrors, &g_errors);
  system.Start();

  const std::string noGame = MountGame();

  MGameStartOptions options;
  options.headless = commandLine.headless;
  options.frames = commandLine.frames;
  options.screenshot = screenshot;
  options.screenshotEvery = commandLine.screenshotEvery;
  options.fixedStep = commandLine.fixedStep;
  options.input = std::move(input);
  options.record = AbsoluteFromStart(commandLine.recordFile);
  options.autoplay = commandLine.autoplay;
  options.startScene = commandLine.scene;
  auto game = std::make_unique<MGame>(options);

  // A second copy goes on until its window exists, then shows the message and ends; so does a game that
  // cannot start.
  if (system.AlreadyRunning()) {
    if (system.InstanceLockProblem().empty())
      MLog(kLogCritical, "Critical Error", "Game is already running!");
    else
      MLog(kLogCritical, "Critical Error", "The game cannot start: %s.", system.InstanceLockProblem().c_str());
  } else if (!noGame.empty()) {
    MLog(kLogCritical, "Critical Error", "%s", noGame.c_str());
  }

  game->Init();
  if (commandLine.logFile.empty()) OpenRunLog(game->UserFolder());
  // The player options are read once, before the window exists.
  game->LoadOptions();
  game->Run();
  int status = game->ExitStatus();
  game.reset();
  MLogSetObserver(nullptr, nullptr);
  // Unattended runs fail on any error in the game data unless the caller accepts them; the summary
  // lists the messages.
  long errors = 0;
  std::vector<std::string> first;
  {
    std::lock_guard<std::mutex> lock(g_errors.mutex);
    errors = g_errors.count;
    first.swap(g_errors.first);
  }
  if (commandLine.headless && errors > 0) {
    fprintf(stderr, "velloc: %ld error message(s) logged in a headless run%s:\n", errors,
            commandLine.allowErrors ? " (allowed)" : "");
    for (const std::string& line : first) fprintf(stderr, "  %s\n", line.c_str());
    if (errors > long(first.size())) fprintf(stderr, "  ... and %ld more (see the log)\n", errors - long(first.size()));
    if (!commandLine.allowErrors) status = 1;
  }
  system.CloseLogFile();
  return status;
}
