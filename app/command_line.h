// The command line of the velloc program.
#pragma once

#include <string>

/// What the command line asks for. `velloc [--game DIR] [--log FILE|-] [--headless] [--frames N]
/// [--screenshot FILE.png [--screenshot-every K]] [--fixed-step] [--input FILE] [--record FILE] [--autoplay] [--allow-errors]
/// [--scene NAME] [--log-assets] [--log-files] [--version] [--help]`;
/// an option's value may also follow an equals sign (`--frames=10`).
struct MCommandLine {
  std::string gameFolder;  // empty: the program folder
  std::string logFile;     // empty: no log file; "-": standard error
  bool headless = false;   // offscreen (or dummy) video, software rendering, focus ignored, no message box
  long frames = -1;        // passes of the main loop before the quit; -1: no limit
  std::string screenshot;  // the last frame is written there as PNG (ends in ".png"); empty: none
  long screenshotEvery = 0;  // also every K frames, numbered; 0: only the last frame
  bool fixedStep = false;    // every frame advances exactly 10 ms of game time
  std::string inputFile;   // input events fed at main-loop passes; empty: none
  std::string recordFile;  // the run's input is written there; empty: not recorded
  bool autoplay = false;     // the game plays itself by following its hints
  bool allowErrors = false;  // a headless run that logged errors still ends with status 0
  std::string scene;       // the scene the game starts in, splash screens skipped; empty: the usual start
  bool logAssets = false;  // LOAD / UNLOAD lines of every asset group, with sizes
  bool logFiles = false;   // an "opened" line for every file read, naming the pak or folder it came from
  bool version = false;
  bool help = false;
  std::string error;       // set when the command line is not understood
};

/// Parses the arguments after the program name. On a mistake `error` says what is wrong (the caller
/// prints the usage and exits with status 2); the other fields are then unspecified.
MCommandLine MParseCommandLine(int argc, const char* const* argv);

/// The usage text (several lines, ending with a newline).
const char* MCommandLineUsage();
