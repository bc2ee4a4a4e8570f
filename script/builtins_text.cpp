// Text built-ins: text forms, comparisons and edits.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/value_text.h"
#include "script/builtins.h"

namespace {

const char* TextOf(const MValue& v) { return v.IsText() ? v.As<MName>()->Text() : ""; }

// str / set_str: the text forms of all non-null arguments, joined.
void Str(MScriptMachine& m, int argc, const MValue* args) {
  static char buffer[kValueTextCapacity];
  buffer[0] = 0;
  size_t length = 0;
  for (int i = 0; i < argc; ++i) {
    if (!args[i].IsNull()) length = AppendText(args[i], buffer, sizeof buffer);
  }
  m.Push(MakeText(Intern(buffer, length)));
}

// number / set_number: a number; a text gives the decimal number at its start.
void Number(MScriptMachine& m, int argc, const MValue* args) {
  if (argc < 1) {
    m.Push(MakeNumber(0));
    return;
  }
  if (args[0].IsText()) {
    m.Push(MakeNumber(std::strtod(TextOf(args[0]), nullptr)));
    return;
  }
  m.Push(MakeNumber(ToNumber(args[0])));
}

void StrCmp(MScriptMachine& m, int argc, const MValue* args) {
  int d = std::strcmp(argc > 0 ? TextOf(args[0]) : "", argc > 1 ? TextOf(args[1]) : "");
  m.Push(MakeNumber(d < 0 ? -1 : (d > 0 ? 1 : 0)));
}

void StrContains(MScriptMachine& m, int argc, const MValue* args) {
  const char* a = argc > 0 ? TextOf(args[0]) : "";
  const char* b = argc > 1 ? TextOf(args[1]) : "";
  m.Push(MakeNumber(std::strlen(b) <= std::strlen(a) && std::strstr(a, b) ? 1 : 0));
}

void StrReplace(MScriptMachine& m, int argc, const MValue* args) {
  std::string text = argc > 0 ? TextOf(args[0]) : "";
  const char* what = argc > 1 ? TextOf(args[1]) : "";
  size_t at = *what ? text.find(what) : std::string::npos;
  if (at != std::string::npos) text.replace(at, std::strlen(what), argc > 2 ? TextOf(args[2]) : "");
  m.Push(MakeText(Intern(text.c_str(), text.size())));
}

// set_char text position code: one byte replaced, or appended one past the end.
void SetChar(MScriptMachine& m, int argc, const MValue* args) {
  std::string text = argc > 0 ? TextOf(args[0]) : "";
  int64_t position = argc > 1 ? ToInteger(args[1]) : 0;
  int64_t code = argc > 2 ? ToInteger(args[2]) : -1;
  if (code >= 0 && code <= 255 && position >= 1) {
    if (position <= static_cast<int64_t>(text.size())) text[static_cast<size_t>(position - 1)] = static_cast<char>(code);
    else if (position == static_cast<int64_t>(text.size()) + 1) text.push_back(static_cast<char>(code));
  }
  m.Push(MakeText(Intern(text.c_str(), text.size())));
}

void GetType(MScriptMachine& m, int argc, const MValue* args) {
  const char* name = nullptr;
  switch (argc > 0 ? args[0].Tag() : kTagNull) {
    case kTagNumber: name = "number"; break;
    case kTagText: name = "string"; break;
    case kTagElement: name = "element"; break;
    case kTagGroup: name = "group"; break;
    case kTagScene: name = "scene"; break;
    case kTagItem: name = "item"; break;
    case kTagSound: name = "sound"; break;
    case kTagFunction: name = "function"; break;
    case kTagTask: name = "task"; break;
    case kTagSignal: name = "signal"; break;
    case kTagArray: name = "array"; break;
    case kTagClass: name = "class"; break;
    case kTagObject: name = "instance"; break;
    case kTagTableEntry: name = "variable"; break;
    default: break;
  }
  m.Push(name ? MakeText(InternPermanent(name)) : MValue());
}

}  // namespace

const MBuiltinEntry kTextBuiltins[] = {
    {"str", Str, 0},
    {"set_str", Str, 1},
    {"number", Number, 0},
    {"set_number", Number, 1},
    {"str_cmp", StrCmp, 1},
    {"str_contains", StrContains, 1},
    {"str_replace", StrReplace, 1},
    {"set_char", SetChar, 2},
    {"get_type", GetType, 1},
};
const size_t kTextBuiltinCount = sizeof kTextBuiltins / sizeof kTextBuiltins[0];
