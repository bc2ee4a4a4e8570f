// velloc-script: compiles each script file given as the global context, runs its init blocks and a
// number of scheduler updates, and reports every log message on standard error with the file's path
// (and the line, for compile messages). Game makers use it to check their scripts.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builtin_reference.h"
#include "core/log.h"
#include "script/script_harness.h"
#include "tool_common.h"

namespace {

constexpr const char* kName = "velloc-script";

const char kHelp[] =
    "usage: velloc-script [--ticks N] [--steps N] FILE...\n"
    "       velloc-script --list-builtins\n"
    "       velloc-script --builtins-reference DESCRIPTIONS\n"
    "\n"
    "Compiles and links each FILE as the game's global script, runs its init blocks and N scheduler\n"
    "updates (--ticks; default: a line \"// ticks: N\" of the file, else none), with at most N statements\n"
    "run (--steps). Every message goes to standard error as \"FILE:LINE: text\" (compile messages) or\n"
    "\"FILE: [category]: text\". Ends with status 1 when a file cannot be read or any compile or link\n"
    "message was logged, 2 on a wrong use, else 0.\n"
    "  --list-builtins  prints every registered built-in, one a line: its name and result mode (0 none,\n"
    "                   1 a value, 2 in place)\n"
    "  --builtins-reference DESCRIPTIONS  prints the Markdown page of the built-ins (docs/builtins.md)\n"
    "                   from the registered built-ins and the descriptions file\n"
    "                   (tools/builtins_reference.txt); a built-in without description, a described name\n"
    "                   that is not registered or a malformed line is reported as \"FILE:LINE: text\"\n"
    "                   and ends with status 1\n"
    "  --help     this text\n"
    "  --version  the version\n";

// One per script file, reached by the log observer and the link callback through the user pointer;
// compileMessages counts messages at or below kLogError only while linking is still true.
struct FileState {
  const char* path = nullptr;
  std::string base;  // the name compile messages give for the file
  // Starts true and Linked clears it, so messages logged after linking, from init blocks and
  // ticks, are printed but never change the exit status.
  bool linking = true;
  int compileMessages = 0;
};

// Compile messages end with "(NAME:LINE)": shown as "PATH:LINE: text".
bool SplitSource(const std::string& text, const std::string& base, std::string* message, std::string* line) {
  // Returns false and leaves message and line untouched when the text does not end in ')', so
  // Print falls back to the category form.
  if (text.empty() || text.back() != ')') return false;
  // The last " (" is taken, so parentheses earlier in the message stay in the message.
  size_t open = text.rfind(" (");
  if (open == std::string::npos) return false;
  // Keeps what lies between " (" and the final ')': for "bad token (main:12)", open is 9 and
  // inside is substr(11, 7), "main:12".
  std::string inside = text.substr(open + 2, text.size() - open - 3);
  size_t colon = inside.rfind(':');
  // The name before the last colon must equal the file's base exactly and a line number must
  // follow. Messages naming another file are printed whole.
  if (colon == std::string::npos || inside.substr(0, colon) != base || colon + 1 == inside.size()) return false;
  for (size_t i = colon + 1; i < inside.size(); ++i)
    if (inside[i] < '0' || inside[i] > '9') return false;
  *message = text.substr(0, open);
  *line = inside.substr(colon + 1);
  // In the example above, message becomes "bad token" and line becomes "12".
  return true;
}

void Print(int level, const char* category, const char* text, void* user) {
  auto* state = static_cast<FileState*>(user);
  // Counting happens before formatting, so a counted message is still counted when it lacks the
  // "(NAME:LINE)" ending.
  if (state->linking && level <= kLogError) ++state->compileMessages;
  std::string message;
  std::string line;
  if (SplitSource(text, state->base, &message, &line)) {
    std::fprintf(stderr, "%s:%s: %s\n", state->path, line.c_str(), message.c_str());
  } else if (category && *category) {
    std::fprintf(stderr, "%s: [%s]: %s\n", state->path, category, text);
  } else {
    std::fprintf(stderr, "%s: %s\n", state->path, text);
  }
}

// Installed as options.linked, so RunScriptFile marks the end of the compile and link phase for
// this file's state.
void Linked(void* user) { static_cast<FileState*>(user)->linking = false; }

int ListBuiltins() {
  // Each line is the name, a space and the numeric result mode.
  for (const BuiltinRow& row : RegisteredBuiltins()) std::printf("%s %d\n", row.name.c_str(), row.resultMode);
  return 0;
}

int BuiltinsReference(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    std::fprintf(stderr, "%s: cannot read the file\n", path);
    return 1;
  }
  std::string text;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  std::string markdown;
  std::vector<std::string> errors;
  bool good = WriteBuiltinReference(text, RegisteredBuiltins(), &markdown, &errors);
  // Errors are printed even when the page was written; each gets the path and a colon in front.
  for (const std::string& error : errors) std::fprintf(stderr, "%s:%s\n", path, error.c_str());
  // On failure the Markdown is never printed, so stdout stays empty.
  if (!good) return 1;
  std::fputs(markdown.c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int answered = tool::AnswerHelpOrVersion(argc, argv, kName, kHelp);
  // A non-negative result means --help or --version was answered and is the exit status.
  if (answered >= 0) return answered;
  // These modes are only recognized as the first argument, and each rejects any extra argument.
  if (argc >= 2 && !std::strcmp(argv[1], "--list-builtins")) {
    if (argc != 2) return tool::WrongUse(kName, "--list-builtins takes no further arguments");
    return ListBuiltins();
  }
  if (argc >= 2 && !std::strcmp(argv[1], "--builtins-reference")) {
    if (argc != 3) return tool::WrongUse(kName, "--builtins-reference needs the descriptions file and nothing else");
    return BuiltinsReference(argv[2]);
  }
  MScriptRunOptions options;
  std::vector<const char*> paths;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (!std::strcmp(argument, "--ticks") || !std::strcmp(argument, "--steps")) {
      long long value = 0;
      if (i + 1 >= argc) return tool::WrongUse(kName, "%s needs a number", argument);
      // argument[2] tells --ticks from --steps; ticks are capped at INT_MAX because they are
      // stored in an int, while steps keep the full long long.
      if (!tool::ParseCount(argv[++i], &value) || (argument[2] == 't' && value > INT_MAX))
        return tool::WrongUse(kName, "%s takes a whole number of 0 or more, not '%s'", argument, argv[i]);
      if (argument[2] == 't') options.ticks = static_cast<int>(value);
      else options.steps = value;
    } else if (!std::strcmp(argument, "--")) {
      // Everything after "--" is a path, even if it starts with '-'.
      for (++i; i < argc; ++i) paths.push_back(argv[i]);
    } else if (argument[0] == '-' && argument[1]) {
      return tool::WrongUse(kName, "unknown option '%s'", argument);
    } else {
      paths.push_back(argument);
    }
  }
  if (paths.empty()) return tool::WrongUse(kName, "no script file given");

  int status = 0;
  for (const char* path : paths) {
    // A fresh state for each file resets the linking flag and the message count.
    FileState state;
    state.path = path;
    const char* slash = std::strrchr(path, '/');
    state.base = slash ? slash + 1 : path;
    // "scripts/intro.script" gives the base "intro"; a name that is exactly ".script" keeps its
    // suffix because the size must exceed 7.
    if (state.base.size() > 7 && state.base.compare(state.base.size() - 7, 7, ".script") == 0)
      state.base.resize(state.base.size() - 7);
    options.linked = Linked;
    // The options are shared across files, so the user pointer is reset to this iteration's state
    // each time.
    options.user = &state;
    MLogSetObserver(Print, &state);
    bool read = RunScriptFile(path, options);
    // The observer is cleared before state goes out of scope, so later log messages cannot reach
    // it.
    MLogSetObserver(nullptr, nullptr);
    if (!read) {
      std::fprintf(stderr, "%s: cannot read the file\n", path);
      status = 1;
    } else if (state.compileMessages > 0) {
      status = 1;
    }
  }
  return status;
}
