#include "app/command_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Options that take a value; the value is the next argument or follows '='.
bool TakeValue(const char* name, int argc, const char* const* argv, int* index, const char* inlineValue,
               std::string* value, std::string* error) {
  if (inlineValue) {
    *value = inlineValue;
  } else if (*index + 1 < argc) {
    *value = argv[++*index];
  } else {
    *error = std::string("option ") + name + " needs a value";
    return false;
  }
  if (value->empty()) {
    *error = std::string("option ") + name + " needs a value";
    return false;
  }
  return true;
}

}  // namespace

MCommandLine MParseCommandLine(int argc, const char* const* argv) {
  MCommandLine result;
  for (int i = 0; i < argc && result.error.empty(); ++i) {
    const char* arg = argv[i] ? argv[i] : "";
    std::string name = arg;
    const char* inlineValue = nullptr;
    if (const char* equals = strchr(arg, '='); equals && strncmp(arg, "--", 2) == 0) {
      name.assign(arg, equals);
      inlineValue = equals + 1;
    }
    bool flag = name == "--headless" || name == "--version" || name == "--help" || name == "-h";
    if (flag && inlineValue) {
      result.error = "option " + name + " takes no value";
    } else if (name == "--headless") {
      result.headless = true;
    } else if (name == "--version") {
      result.version = true;
    } else if (name == "--help" || name == "-h") {
      result.help = true;
    } else if (name == "--game") {
      TakeValue("--game", argc, argv, &i, inlineValue, &result.gameFolder, &result.error);
    } else if (name == "--log") {
      TakeValue("--log", argc, argv, &i, inlineValue, &result.logFile, &result.error);
    } else if (name == "--frames") {
      std::string text;
      if (TakeValue("--frames", argc, argv, &i, inlineValue, &text, &result.error)) {
        char* end = nullptr;
        errno = 0;
        long frames = strtol(text.c_str(), &end, 10);
        if (errno != 0 || *end != '\0' || frames < 0 || text[0] < '0' || text[0] > '9')
          result.error = "--frames needs a whole number of 0 or more, not '" + text + "'";
        else
          result.frames = frames;
      }
    } else {
      result.error = "unknown option '" + name + "'";
    }
  }
  return result;
}

const char* MCommandLineUsage() {
  return "usage: velloc [--game DIR] [--log FILE|-] [--headless] [--frames N] [--version] [--help]\n"
         "  --game DIR     play the game in DIR instead of the program's own folder\n"
         "  --log FILE|-   write the debug log to FILE (appended), or to standard error with -\n"
         "  --headless     run without a display (offscreen video, no focus wait, no message box)\n"
         "  --frames N     quit after N passes of the main loop\n"
         "  --version      print the version and exit\n"
         "  --help         print this help and exit\n";
}
