// Text built-ins: text forms, comparisons and edits.
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/number_parse.h"
#include "core/dates.h"
#include "core/sha1.h"
#include "core/system.h"
#include "core/text_builder.h"
#include "core/url.h"
#include "core/utf8.h"
#include "core/value_text.h"
#include "script/builtins.h"
#include "script/script_machine.h"

namespace {

// Any value that is not text reads as the empty text.
const char* TextOf(const MValue& v) { return v.IsText() ? v.As<MName>()->Text() : ""; }

// str / set_str: the text forms of all non-null arguments, joined.
void Str(MScriptMachine& m, int argc, const MValue* args) {
  // Static buffer that every call reuses. Null arguments are skipped and the rest are joined with
  // no separator, so (1, null, "a") gives "1a".
  static char buffer[kValueTextCapacity];
  const size_t length = JoinArgumentTexts(argc, args, "", buffer, sizeof buffer);
  m.Push(MakeText(Intern(buffer, length)));
}

// number / set_number: a number; a text gives the decimal number at its start (no exponent, hexadecimal,
// infinity or NaN forms).
void Number(MScriptMachine& m, int argc, const MValue* args) {
  // With no argument the result is 0.
  if (argc < 1) {
    m.Push(MakeNumber(0));
    return;
  }
  if (args[0].IsText()) {
    m.Push(MakeNumber(MParseDouble(TextOf(args[0]))));
    return;
  }
  m.Push(MakeNumber(ToNumber(args[0])));
}

void StrCmp(MScriptMachine& m, int argc, const MValue* args) {
  int d = std::strcmp(argc > 0 ? TextOf(args[0]) : "", argc > 1 ? TextOf(args[1]) : "");
  // The strcmp result is reduced to -1, 0 or 1: "abc" against "abd" gives -1.
  m.Push(MakeNumber(d < 0 ? -1 : (d > 0 ? 1 : 0)));
}

void StrContains(MScriptMachine& m, int argc, const MValue* args) {
  const char* a = argc > 0 ? TextOf(args[0]) : "";
  const char* b = argc > 1 ? TextOf(args[1]) : "";
  // The length check comes first. An empty second text is found in any text, so it gives 1.
  m.Push(MakeNumber(std::strlen(b) <= std::strlen(a) && std::strstr(a, b) ? 1 : 0));
}

void StrReplace(MScriptMachine& m, int argc, const MValue* args) {
  std::string text = argc > 0 ? TextOf(args[0]) : "";
  const char* what = argc > 1 ? TextOf(args[1]) : "";
  // Only the first occurrence is replaced, and an empty search text replaces nothing. ("a-b-c",
  // "-", "+") gives "a+b-c".
  size_t at = *what ? text.find(what) : std::string::npos;
  if (at != std::string::npos) text.replace(at, std::strlen(what), argc > 2 ? TextOf(args[2]) : "");
  m.Push(MakeText(Intern(text.c_str(), text.size())));
}

// set_char text position code: one byte replaced, or appended one past the end.
void SetChar(MScriptMachine& m, int argc, const MValue* args) {
  std::string text = argc > 0 ? TextOf(args[0]) : "";
  int64_t position = argc > 1 ? ToInteger(args[1]) : 0;
  int64_t code = argc > 2 ? ToInteger(args[2]) : -1;
  // Positions count from 1. A missing code defaults to -1 and leaves the text unchanged. ("abc",
  // 4, 65) appends to give "abcA", while position 5 changes nothing.
  if (code >= 0 && code <= 255 && position >= 1) {
    if (position <= static_cast<int64_t>(text.size())) text[static_cast<size_t>(position - 1)] = static_cast<char>(code);
    else if (position == static_cast<int64_t>(text.size()) + 1) text.push_back(static_cast<char>(code));
  }
  m.Push(MakeText(Intern(text.c_str(), text.size())));
}

void GetType(MScriptMachine& m, int argc, const MValue* args) {
  const char* name = nullptr;
  // A call with no argument counts as null and, like any kind not listed, pushes null.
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

void PushText(MScriptMachine& m, const char* text, size_t length) { m.Push(MakeText(Intern(text, length))); }
void PushText(MScriptMachine& m, const std::string& text) { PushText(m, text.data(), text.size()); }

void CharToUtf8(MScriptMachine& m, int argc, const MValue* args) {
  const int64_t code = argc > 0 ? ToInteger(args[0]) : 0;
  char bytes[4];
  // Codes outside the Unicode range 0 to 0x10FFFF are encoded as '?'.
  size_t length = code >= 0 && code <= 0x10FFFF ? Utf8Encode(static_cast<uint32_t>(code), bytes) : Utf8Encode('?', bytes);
  PushText(m, bytes, length);
}

void Utf8ToChar(MScriptMachine& m, int argc, const MValue* args) {
  const char* cursor = argc > 0 ? TextOf(args[0]) : "";
  m.Push(MakeNumber(static_cast<double>(Utf8Next(&cursor))));
}

MCharacterSupportedFn g_characterSupported = nullptr;

void IsCharacterSupported(MScriptMachine& m, int argc, const MValue* args) {
  const int64_t code = argc > 0 ? ToInteger(args[0]) : 0;
  bool supported;
  // Code 0 always counts as supported. Without a hook, every code from 32 up is supported except
  // 127, so 10 gives 0.
  if (code == 0) supported = true;
  else if (code < 0 || code > 0x10FFFF) supported = false;
  else if (g_characterSupported) supported = g_characterSupported(static_cast<uint32_t>(code));
  else supported = code >= 32 && code != 127;
  m.Push(MakeNumber(supported ? 1 : 0));
}

void GetSha1(MScriptMachine& m, int argc, const MValue* args) {
  // Forty hex digits plus a terminator. Only the 40 digits are pushed.
  char digest[41];
  const MName* text = argc > 0 ? ToName(args[0]) : nullptr;
  // A non-name argument is hashed as the empty text.
  Sha1Hex(text ? text->Text() : "", text ? text->Length() : 0, digest);
  PushText(m, digest, 40);
}

void UrlEncodeText(MScriptMachine& m, int argc, const MValue* args) {
  PushText(m, UrlEncode(argc > 0 ? TextOf(args[0]) : "", 2));
}

void GenerateGuid(MScriptMachine& m, int, const MValue*) {
  // Thirty-six characters plus a terminator.
  char guid[37];
  MSystem::Get().GenerateGuidText(guid);
  PushText(m, guid, std::strlen(guid));
}

// get_local_time [date]: now, or the given date rolled over by the calendar, with the daylight digit.
void GetLocalTime(MScriptMachine& m, int argc, const MValue* args) {
  time_t when = argc > 0 && args[0].IsText() ? DateTextToCalendarTime(TextOf(args[0])) : std::time(nullptr);
  char text[40];
  // A date that could not be read converts to time_t -1 and is shown as time 0.
  PushText(m, text, TimeToText(when == static_cast<time_t>(-1) ? 0 : when, true, text, sizeof text));
}

}  // namespace

// Joins the text forms of the non-null arguments, writing the separator only between two of them:
// (1, null, "a") with " " gives "1 a". Returns the length written. A zero capacity returns 0
// without touching the buffer.
size_t JoinArgumentTexts(int argc, const MValue* args, const char* separator, char* buffer, size_t capacity) {
  if (capacity == 0) return 0;
  MTextBuilder out(buffer, capacity);
  bool first = true;
  for (int i = 0; i < argc; ++i) {
    if (args[i].IsNull()) continue;
    if (!first) out.Append(separator);
    first = false;
    AppendText(args[i], out);
  }
  return out.Length();
}

void MSetCharacterSupportedHook(MCharacterSupportedFn fn) { g_characterSupported = fn; }

// Each set_ entry reuses its plain counterpart's function and differs only in the last field.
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
    {"char_to_utf8", CharToUtf8, 1},
    {"utf8_to_char", Utf8ToChar, 1},
    {"is_character_supported", IsCharacterSupported, 1},
    {"get_sha1", GetSha1, 1},
    {"url_encode", UrlEncodeText, 1},
    {"generate_guid", GenerateGuid, 1},
    {"get_local_time", GetLocalTime, 1},
};
const size_t kTextBuiltinCount = sizeof kTextBuiltins / sizeof kTextBuiltins[0];
