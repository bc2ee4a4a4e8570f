// The command line of the velloc program.
#pragma once

#include <string>

/// What the command line asks for. `velloc [--game DIR] [--log FILE|-] [--headless] [--frames N]
/// [--version] [--help]`; an option's value may also follow an equals sign (`--frames=10`).
struct MCommandLine {
  std::string gameFolder;  // empty: the program folder
  std::string logFile;     // empty: no log file; "-": standard error
  bool headless = false;   // offscreen (or dummy) video, focus ignored, no message box
  long frames = -1;        // passes of the main loop before the quit; -1: no limit
  bool version = false;
  bool help = false;
  std::string error;       // set when the command line is not understood
};

/// Parses the arguments after the program name. On a mistake `error` says what is wrong (the caller
/// prints the usage and exits with status 2); the other fields are then unspecified.
MCommandLine MParseCommandLine(int argc, const char* const* argv);

/// The usage text (several lines, ending with a newline).
const char* MCommandLineUsage();
