/*
 * Turns the arguments into an MCommandLine in one pass that stops at the first error. Flags set
 * booleans, while value options take the next argument or the text after '=' through TakeValue,
 * which moves the shared index past what it consumes. TakeCount adds a digits-only numeric check,
 * and checks that involve two options run after the loop, because options may come in any order.
 */
#include "app/command_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Options that take a value; the value is the next argument or follows '='.
bool TakeValue(const char* name, int argc, const char* const* argv, int* index, const char* inlineValue,
               std::string* value, std::string* error) {
  // A value after '=' wins even when it is empty, so "--log=" is reported as missing a value
  // rather than taking the next argument.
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

// A whole number of at least `minimum`: digits only, within the range of long.
bool TakeCount(const char* name, int argc, const char* const* argv, int* index, const char* inlineValue,
               long minimum, long* out, std::string* error) {
  std::string text;
  if (!TakeValue(name, argc, argv, index, inlineValue, &text, error)) return false;
  char* end = nullptr;
  // errno is cleared first because strtol only sets it, to ERANGE, when the number does not fit in
  // a long.
  errno = 0;
  long value = strtol(text.c_str(), &end, 10);
  // Leading spaces, '+' and '-' are rejected through the first character, even though strtol
  // accepts them. Trailing text is rejected through end, so "10x" and "+5" both fail, and with a
  // minimum of 1 the value "0" fails as well.
  if (errno != 0 || *end != '\0' || value < minimum || text[0] < '0' || text[0] > '9') {
    *error = std::string(name) + " needs a whole number of " + std::to_string(minimum) + " or more, not '" + text + "'";
    return false;
  }
  *out = value;
  return true;
}

bool EndsWithPng(const std::string& path) {
  // The name must be longer than the suffix, so ".png" alone is refused. The match ignores case,
  // so "SHOT.PNG" is accepted.
  return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".png") == 0;
}

}  // namespace

MCommandLine MParseCommandLine(int argc, const char* const* argv) {
  MCommandLine result;
  // The loop starts at index 0 because argv holds only the arguments after the program name. Once
  // an error is set, the remaining arguments are not read.
  for (int i = 0; i < argc && result.error.empty(); ++i) {
    // A null argument becomes an empty name and ends up as an unknown option.
    const char* arg = argv[i] ? argv[i] : "";
    std::string name = arg;
    const char* inlineValue = nullptr;
    // Only arguments that start with "--" are split, at their first '='. So "--scene=a=b" takes
    // "a=b", while "-h=1" stays whole and is unknown.
    if (const char* equals = strchr(arg, '='); equals && strncmp(arg, "--", 2) == 0) {
      name.assign(arg, equals);
      inlineValue = equals + 1;
    }
    bool flag = name == "--headless" || name == "--version" || name == "--help" || name == "-h" ||
                name == "--fixed-step" || name == "--allow-errors" || name == "--autoplay" || name == "--log-assets" ||
                name == "--log-files";
    // A flag given with '=' is refused even when the text after it is empty, as in "--headless=".
    if (flag && inlineValue) {
      result.error = "option " + name + " takes no value";
    } else if (name == "--headless") {
      result.headless = true;
    } else if (name == "--fixed-step") {
      result.fixedStep = true;
    } else if (name == "--autoplay") {
      result.autoplay = true;
    } else if (name == "--allow-errors") {
      result.allowErrors = true;
    } else if (name == "--log-assets") {
      result.logAssets = true;
    } else if (name == "--log-files") {
      result.logFiles = true;
    } else if (name == "--scene") {
      // On a missing value TakeValue sets the error itself, and the loop condition then ends
      // parsing.
      TakeValue("--scene", argc, argv, &i, inlineValue, &result.scene, &result.error);
    } else if (name == "--version") {
      result.version = true;
    } else if (name == "--help" || name == "-h") {
      result.help = true;
    } else if (name == "--game") {
      TakeValue("--game", argc, argv, &i, inlineValue, &result.gameFolder, &result.error);
    } else if (name == "--log") {
      TakeValue("--log", argc, argv, &i, inlineValue, &result.logFile, &result.error);
    } else if (name == "--input") {
      TakeValue("--input", argc, argv, &i, inlineValue, &result.inputFile, &result.error);
    } else if (name == "--record") {
      TakeValue("--record", argc, argv, &i, inlineValue, &result.recordFile, &result.error);
    } else if (name == "--frames") {
      // --frames accepts 0, and --screenshot-every needs at least 1, so 0 is never stored as an
      // explicit interval.
      TakeCount("--frames", argc, argv, &i, inlineValue, 0, &result.frames, &result.error);
    } else if (name == "--screenshot") {
      // The suffix is checked only when a value was read, so a missing value keeps TakeValue's own
      // message.
      if (TakeValue("--screenshot", argc, argv, &i, inlineValue, &result.screenshot, &result.error) &&
          !EndsWithPng(result.screenshot))
        result.error = "--screenshot needs a file name ending in .png, not '" + result.screenshot + "'";
    } else if (name == "--screenshot-every") {
      TakeCount("--screenshot-every", argc, argv, &i, inlineValue, 1, &result.screenshotEvery, &result.error);
    } else {
      result.error = "unknown option '" + name + "'";
    }
  }
  // This runs after the loop, so "--screenshot-every 5 --screenshot a.png" is accepted in either
  // order.
  if (result.error.empty() && result.screenshotEvery > 0 && result.screenshot.empty())
    result.error = "--screenshot-every needs --screenshot";
  return result;
}

// A single constant string with no per-call state, returned for the caller to print.
const char* MCommandLineUsage() {
  return "usage: velloc [--game DIR] [--log FILE|-] [--headless] [--frames N]\n"
         "              [--screenshot FILE.png [--screenshot-every K]] [--fixed-step] [--allow-errors]\n"
         "              [--input FILE] [--record FILE] [--autoplay] [--scene NAME] [--log-assets] [--log-files]\n"
         "              [--version] [--help]\n"
         "  --game DIR             play the game in DIR instead of the program's own folder\n"
         "  --log FILE|-           write the debug log to FILE (appended), or to standard error with -\n"
         "  --headless             run without a display (offscreen video, software rendering, no focus\n"
         "                         wait, no message box); ends with status 1 when an error was logged\n"
         "  --frames N             quit after N passes of the main loop\n"
         "  --screenshot FILE.png  write the last frame of the run to FILE.png\n"
         "  --screenshot-every K   also write every K-th frame, numbered: FILE000010.png for frame 10\n"
         "  --fixed-step           every frame advances exactly 10 ms of game time\n"
         "  --input FILE           feed the input events of FILE at their passes (TICK move X Y, TICK down\n"
         "                         left|right|middle, TICK up ..., TICK key NAME, TICK keydown NAME,\n"
         "                         TICK keyup NAME, TICK text UTF-8, TICK wheel N; # starts a comment)\n"
         "  --record FILE          write the input of the run to FILE in the same form\n"
         "  --autoplay             the game plays itself by following its hints and prints its route\n"
         "                         (pass, scene, task, action per line); it ends with status 0 when the\n"
         "                         game quits or enters the scene game.cfg names in AutoplayEndScene, and\n"
         "                         with status 1 on a dead end (no hint while mandatory tasks remain open),\n"
         "                         a loop (one hint 10 times while no task changed) or at --frames N\n"
         "                         (default 200000); --record FILE keeps its input for --input\n"
         "  --allow-errors         a headless run that logged errors still ends with status 0\n"
         "  --scene NAME           start in the scene NAME once loading is done, without the splash\n"
         "                         screens; a name the game lacks ends the run with status 1\n"
         "  --log-assets           log a LOAD / UNLOAD line with the size of every asset loaded or\n"
         "                         released (also printed on standard error)\n"
         "  --log-files            log which pak or folder each file is read from (also printed on\n"
         "                         standard error)\n"
         "  --version              print the version and exit\n"
         "  --help                 print this help and exit\n";
}
