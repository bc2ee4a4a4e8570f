// Logging built-ins: error and critical, with an optional "[Category] " at the start of the text.
#include <cstring>

#include "core/log.h"
#include "core/value_text.h"
#include "script/builtins.h"
#include "script/extension.h"

namespace {

// Joins the non-null arguments with single spaces into one static buffer that every call reuses,
// then logs the text. A leading "[Name]" becomes the category in place of "Script": "[Audio] lost
// device" logs "lost device" under "Audio".
void LogArgs(int level, int argc, const MValue* args) {
  static char buffer[kValueTextCapacity];
  JoinArgumentTexts(argc, args, " ", buffer, sizeof buffer);
  const char* text = buffer;
  char category[256] = "Script";
  if (text[0] == '[') {
    // The ']' is searched for only in the first 255 characters, so the category is at most 253
    // characters and always fits, with its terminator, in the 256-byte array. A '[' with no ']' in
    // that range leaves the whole text and the "Script" category as they are.
    const char* close = static_cast<const char*>(std::memchr(text, ']', std::strlen(text) < 255 ? std::strlen(text) : 255));
    if (close) {
      // The length runs from just after '[' to just before ']'. For "[Audio] x", ']' is at offset
      // 6, so n is 5.
      size_t n = static_cast<size_t>(close - text - 1);
      std::memcpy(category, text + 1, n);
      category[n] = 0;
      text = close + 1;
      // Only one space after the bracket is skipped.
      if (*text == ' ') ++text;
    }
  }
  // The text goes in as an argument, so '%' signs in script text are not read as format
  // directives.
  MLog(level, category, "%s", text);
}

void Error(MScriptMachine&, int argc, const MValue* args) { LogArgs(kLogError, argc, args); }
void Critical(MScriptMachine&, int argc, const MValue* args) { LogArgs(kLogCritical, argc, args); }

}  // namespace

const MBuiltinEntry kLogBuiltins[] = {
    {"error", Error, 0},
    {"critical", Critical, 0},
};
const size_t kLogBuiltinCount = sizeof kLogBuiltins / sizeof kLogBuiltins[0];

// Registers each language table in turn, then the forwarded built-ins, and last the extensions'
// built-ins, but only when a current extension registry exists.
void RegisterLanguageBuiltins(MScriptSystem& system) {
  system.RegisterBuiltins(kMathBuiltins, kMathBuiltinCount);
  system.RegisterBuiltins(kTextBuiltins, kTextBuiltinCount);
  system.RegisterBuiltins(kLogBuiltins, kLogBuiltinCount);
  system.RegisterBuiltins(kTaskBuiltins, kTaskBuiltinCount);
  system.RegisterBuiltins(kArrayBuiltins, kArrayBuiltinCount);
  system.RegisterBuiltins(kFileBuiltins, kFileBuiltinCount);
  system.RegisterBuiltins(kWebBuiltins, kWebBuiltinCount);
  system.RegisterBuiltins(kPlatformBuiltins, kPlatformBuiltinCount);
  RegisterForwardedBuiltins(system);
  if (MExtensionRegistry* extensions = MExtensionRegistry::Current()) extensions->RegisterBuiltins(system);
}
