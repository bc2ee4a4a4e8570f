/*
 * Keeps the localized texts and the supported characters of one game. The chosen language code
 * becomes a suffix "_code" that is inserted into file paths. The localization file is parsed into
 * a map from interned key names to interned texts. Compose fills placeholders marked by the
 * replacement character from script arguments. The file-level pointer g_current holds the instance
 * MakeCurrent installed, and the script built-ins and the character hook read it at each call.
 * Configure must run before ChooseLanguage, because it sets the supported list, and ChooseLanguage
 * must run before LoadTexts, because the suffix picks the file.
 */
#include "engine/localization.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "assets/configuration_asset.h"
#include "assets/key_file.h"
#include "assets/text_buffer.h"
#include "core/array.h"
#include "core/log.h"
#include "core/text_builder.h"
#include "core/text_util.h"
#include "core/utf8.h"
#include "core/value_text.h"
#include "script/builtins.h"
#include "script/script.h"
#include "script/script_machine.h"

namespace {

// Set by MakeCurrent and cleared only by the destructor of the instance it points at.
MLocalization* g_current = nullptr;

constexpr const char* kCategory = "Localization";

// Bytes outside this set are logged once per key but still kept in the key.
bool IsKeyCharacter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '/' ||
         c == ':';
}

// UTF-8 continuation bytes have the form 10xxxxxx, so masking the top two bits tells them from
// lead and ASCII bytes.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Moves past one line end (CR LF, LF or CR) when `p` rests on one.
const char* SkipLineEnd(const char* p, const char* end) {
  // CR followed by LF counts as one line end, so "\r\n" advances the line counter only once.
  if (p < end && *p == '\r') return (p + 1 < end && p[1] == '\n') ? p + 2 : p + 1;
  if (p < end && *p == '\n') return p + 1;
  return p;
}

// Returns `end` when no line end follows.
const char* FindLineEnd(const char* p, const char* end) {
  while (p < end && !IsLineEnd(*p)) ++p;
  return p;
}

}  // namespace

size_t MUtf8CutLength(const char* text, size_t length, size_t limit) {
  if (length <= limit) return length;
  // Find the lead byte of the character the limit falls in: at most three continuation bytes back.
  size_t start = limit;
  int back = 0;
  // Walks back over continuation bytes. For example, with "ab" followed by a three-byte character
  // at bytes 2 to 4 and a limit of 4, the walk stops with start 3 after one step, because byte 2
  // is the lead.
  while (start > 0 && back < 4 && IsContinuation(static_cast<unsigned char>(text[start - 1]))) {
    --start;
    ++back;
  }
  // Start 0 means only continuation bytes lie before the limit, and four steps back means more
  // continuation bytes than any character holds. In either case no lead byte applies, so the raw
  // limit stands.
  if (start == 0 || back == 4) return limit;
  const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
  // A byte of 0xF8 or above starts no character and counts as one byte, as do ASCII bytes.
  const size_t bytes = lead >= 0xF8 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // In the example, 2 + 3 = 5 exceeds 4, so the cut falls at 2, before the lead byte.
  return start - 1 + bytes > limit ? start - 1 : limit;
}

// Loads the ASCII range at once, so IsCharacterSupported answers before LoadCharacters runs.
MLocalization::MLocalization() {
  m_scratch[0] = '\0';
  LoadCharactersFromText(nullptr, 0);
}

MLocalization::~MLocalization() {
  // Destroying an instance that is not current leaves the current one in place.
  if (g_current == this) g_current = nullptr;
}

// ---- Language

void MLocalization::Configure(const MConfigurationAsset& settings) {
  SetSupportedLanguages(settings.GetString("BuildSupportedLanguages", ""));
  SetReplacementCharacter(settings.GetString("BuildLocalizationReplaceChar", ""));
}

void MLocalization::SetSupportedLanguages(const char* list) { m_supported = list ? list : ""; }

void MLocalization::SetReplacementCharacter(const char* text) {
  // Zeroing first keeps m_replace terminated whatever length the new character has, which strlen
  // and strstr in Compose rely on.
  memset(m_replace, 0, sizeof m_replace);
  if (!text || !*text) {
    m_replace[0] = '%';
    return;
  }
  // The first character, whole: a lead byte and the continuation bytes that follow it (at most four).
  size_t n = 1;
  while (n < 4 && text[n] && IsContinuation(static_cast<unsigned char>(text[n]))) ++n;
  memcpy(m_replace, text, n);
}

bool MLocalization::IsSupported(const char* code) const {
  return code && *code && ListContains(m_supported.c_str(), code);
}

void MLocalization::ChooseLanguage(const char* forcedLanguage) {
  std::string code;
  // A forced "en" that is not in the supported list skips data/language.txt and is then rejected
  // below, which leaves the default files.
  if (forcedLanguage && *forcedLanguage && strlen(forcedLanguage) < kLanguageCapacity &&
      (IsSupported(forcedLanguage) || strcmp(forcedLanguage, "en") == 0)) {
    code = forcedLanguage;
  } else {
    MReadKey("data/language.txt", "Language", &code, kLanguageCapacity);
  }
  // Both are cleared first, so a rejected choice leaves no language from an earlier call.
  m_language[0] = m_suffix[0] = '\0';
  if (code.empty() || code.size() >= kLanguageCapacity || !IsSupported(code.c_str())) return;
  memcpy(m_language, code.c_str(), code.size() + 1);
  // "de" gives "_de". A 15-byte code plus the underscore and the terminator fills all 17 bytes.
  m_suffix[0] = '_';
  memcpy(m_suffix + 1, m_language, strlen(m_language) + 1);
}

std::string MLocalization::SuffixedPath(const char* path) const {
  std::string out = path ? path : "";
  size_t slash = out.rfind('/');
  size_t dot = out.rfind('.');
  // The suffix goes before the last dot only when that dot lies in the last component.
  // "data.v1/file" gives "data.v1/file_de", and an empty suffix leaves the path unchanged.
  size_t at = (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? out.size() : dot;
  out.insert(at, m_suffix);
  return out;
}

// ---- Texts

void MLocalization::Clear(MArray* keys) {
  m_table.clear();
  if (keys) keys->Clear();
}

MArray* MLocalization::KeysArray(MScript* mainModule) {
  return mainModule ? mainModule->Array(kRowVariable, Intern("Localization_keys[]"), true) : nullptr;
}

bool MLocalization::LoadTexts(MArray* keys) {
  Clear(keys);
  MTextBuffer buffer;
  // With language "de" this reads "data/_localization_de.txt".
  if (!buffer.LoadText(SuffixedPath("data/_localization.txt").c_str())) return false;
  LoadFromText(buffer.Data(), buffer.Length(), keys);
  return true;
}

// file  -> { line }
// line  -> ";" comment | key [ TAB text ]
// key   -> bytes up to the first TAB or line end (a-z A-Z 0-9 _ / : expected)
// text  -> '"' quoted '"' | unquoted to the line end
// A quoted text may span lines; "" inside it is one double quote and each line end becomes LF.
void MLocalization::LoadFromText(const char* text, size_t length, MArray* keys) {
  Clear(keys);
  if (!text) return;
  const char* p = text;
  // A zero byte inside `length` ends the text early.
  const char* end = text + strnlen(text, length);
  std::string value;
  int line = 1;
  while (p < end) {
    if (*p == ';') {
      p = SkipLineEnd(FindLineEnd(p, end), end);
      ++line;
      continue;
    }
    // A quoted text can move `line` forward, so errors about the entry report the line where it
    // began.
    const int keyLine = line;
    const char* key = p;
    bool reported = false;
    while (p < end && *p != '\t' && !IsLineEnd(*p)) {
      if (!reported && !IsKeyCharacter(static_cast<unsigned char>(*p))) {
        MLog(kLogError, kCategory, "Invalid text key character on line %d", keyLine);
        reported = true;
      }
      ++p;
    }
    const size_t keyLength = static_cast<size_t>(p - key);
    const bool hasText = p < end && *p == '\t';
    bool endsLine = true;  // false when reading goes on right after a closing quote
    value.clear();
    if (hasText) {
      ++p;
      if (p < end && *p == '"') {
        ++p;
        bool closed = false;
        while (p < end) {
          if (*p == '"') {
            // Inside quotes, a doubled quote is one literal quote: `"say ""hi"""` gives say "hi".
            if (p + 1 < end && p[1] == '"') {
              value += '"';
              p += 2;
              continue;
            }
            ++p;
            closed = true;
            break;
          }
          // Each line end inside quotes, CR LF included, is stored as a single LF.
          if (IsLineEnd(*p)) {
            value += '\n';
            p = SkipLineEnd(p, end);
            ++line;
            continue;
          }
          value += *p++;
        }
        // Without a closing quote, reading has run to the end of the text, and the value keeps
        // everything after the opening quote.
        if (!closed) {
          MLog(kLogError, kCategory, "Missing quotes on line %d", keyLine);
        } else if (p < end && !IsLineEnd(*p)) {
          MLog(kLogError, kCategory, "New localization key inside line %d", line);
          // On a single line, the rest of that line is dropped. After a multi-line text, reading
          // resumes right after the quote, so those bytes are read as the next key.
          if (line == keyLine) p = FindLineEnd(p, end);
          else endsLine = false;
        }
      } else {
        // The unquoted text is logged but still kept, up to the line end.
        MLog(kLogError, kCategory, "Missing quotes on line %d", keyLine);
        const char* stop = FindLineEnd(p, end);
        value.assign(p, static_cast<size_t>(stop - p));
        p = stop;
      }
    }
    if (endsLine && p < end) {
      p = SkipLineEnd(p, end);
      ++line;
    }
    // A blank line holds no entry; nor does a text without a key, which no lookup could reach.
    if (keyLength > 0) AddEntry(key, keyLength, value, keyLine, keys);
  }
}

void MLocalization::AddEntry(const char* key, size_t keyLength, const std::string& text, int line, MArray* keys) {
  MName* name = Names().Intern(key, keyLength);
  if (!name) return;
  bool upper = false;
  for (size_t i = 0; i < keyLength && !upper; ++i) upper = key[i] >= 'A' && key[i] <= 'Z';
  // Keys beginning "ART:" may hold upper-case letters without a log. The entry is added either
  // way.
  if (upper && strncmp(name->Text(), "ART:", 4) != 0) {
    MLog(kLogError, kCategory, "Upper-case letter in localization key on line %d: %s", line, name->Text());
  }
  // The first occurrence of a key wins; later duplicates are logged, dropped and left out of
  // `keys`.
  if (m_table.count(name)) {
    MLog(kLogError, kCategory, "Duplicate localization key on line %d: %s", line, name->Text());
    return;
  }
  MName* value = Names().Intern(text.data(), text.size());
  if (!value) return;
  m_table.emplace(name, value);
  if (keys) keys->Append(MValue::Text(name));
}

MName* MLocalization::Find(const MName* key) const {
  if (!key) return nullptr;
  // The map is keyed by interned pointers, so a lookup only succeeds with the same name object the
  // table stored.
  auto it = m_table.find(key);
  return it == m_table.end() ? nullptr : it->second;
}

MName* MLocalization::Find(const char* key) const { return key ? Find(Names().Find(key)) : nullptr; }

bool MLocalization::Set(MName* key, MName* text) {
  if (!key || !text) return false;
  // Unlike AddEntry, Set overwrites an existing text.
  m_table[key] = text;
  return true;
}

MName* MLocalization::Compose(const MName* key, int argc, const MValue* args) {
  MName* text = Find(key);
  if (!text) return nullptr;
  const size_t marker = strlen(m_replace);
  const char* p = text->Text();
  const char* hit = strstr(p, m_replace);
  // A text with no marker comes back as the table's own name.
  if (!hit) return text;
  // Composed in a buffer twice the limit, so the cut below always sees whole characters up to the limit.
  MTextBuilder out(m_scratch, sizeof m_scratch);
  // The n-th marker takes args[n]. Markers beyond argc are removed and surplus arguments are
  // ignored: "Take % of %" with the single argument 3 gives "Take 3 of ".
  for (int n = 0; hit && !out.Truncated(); ++n) {
    out.Append(p, static_cast<size_t>(hit - p));
    if (n < argc && !out.Truncated()) AppendText(args[n], out);
    p = hit + marker;
    hit = strstr(p, m_replace);
  }
  if (!out.Truncated()) out.Append(p);
  // A three-byte character starting at byte 4093 would end at 4096, past 4095, so the result stops
  // at 4093 bytes.
  return Names().Intern(m_scratch, MUtf8CutLength(m_scratch, out.Length(), kComposedCapacity - 1));
}

std::string MLocalization::WindowTitle(const MConfigurationAsset& settings, bool collectorsEdition) const {
  std::string title;
  MTextBuffer file;
  // The BuildGameTitleLocKey text is tried only when this file is missing or empty. A non-empty
  // file lacking the key falls through to the project names.
  if (file.LoadText(SuffixedPath("data/game_title.txt").c_str()) && file.Length() > 0) {
    MReadKeyFromText(file.Data(), collectorsEdition ? "TitleCE" : "Title", &title, SIZE_MAX);
  } else if (MName* text = Find(settings.GetString("BuildGameTitleLocKey", "game_title"))) {
    title = text->Text();
  }
  if (title.empty()) {
    std::string first = settings.GetString("BuildTitleName", "Title");
    std::string second = settings.GetString("BuildGameName", "Game");
    // "Title" and "Game" give "Title: Game".
    if (!first.empty() && !second.empty()) title = first + ": " + second;
    else if (!first.empty()) title = first;
    else if (!second.empty()) title = second;
    else title = "Game";
  }
  title.resize(MUtf8CutLength(title.data(), title.size(), kTitleCapacity - 1));
  return title;
}

// ---- Supported characters

bool MLocalization::LoadCharacters() {
  MTextBuffer buffer;
  const bool read = buffer.LoadText("data/_interface/fonts/characters.cfg");
  LoadCharactersFromText(read ? buffer.Data() : nullptr, read ? buffer.Length() : 0);
  return read;
}

void MLocalization::LoadCharactersFromText(const char* text, size_t length) {
  // Reloading replaces the earlier sets instead of adding to them.
  m_characters.reset();
  m_characterSets.clear();
  std::string ascii;
  for (char c = ' '; c <= '~'; ++c) ascii += c;
  m_characterSets.push_back(ascii);
  for (char c : ascii) m_characters.set(static_cast<unsigned char>(c));
  if (!text) return;
  const char* p = text;
  const char* end = text + strnlen(text, length);
  std::string line;
  std::vector<uint32_t> codes;
  while (p < end) {
    const char* stop = FindLineEnd(p, end);
    line.clear();
    for (const char* c = p; c < stop; ++c) {
      // Bytes below 32 are dropped wherever they stand. UTF-8 bytes, being 0x80 and above, are
      // kept through the unsigned cast.
      if (static_cast<unsigned char>(*c) >= 32) line += *c;  // leading and inner control characters go
    }
    p = SkipLineEnd(stop, end);
    // The comment test runs after control bytes are dropped, so a tab followed by ';' still marks
    // a comment.
    if (line.empty() || line[0] == ';') continue;
    codes.clear();
    const char* cursor = line.c_str();
    while (uint32_t code = Utf8Next(&cursor)) {
      codes.push_back(code);
      // Code points of 0x11000 and above stay in the set's text but get no flag, so
      // IsCharacterSupported reports them false.
      if (code < kCharacterFlags) m_characters.set(code);
    }
    // Sorting and removing repeats makes each set ascending and duplicate-free: "cabba" gives
    // "abc".
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    std::string set;
    for (uint32_t code : codes) {
      char bytes[4];
      set.append(bytes, Utf8Encode(code, bytes));
    }
    m_characterSets.push_back(set);
  }
}

// ---- Built-ins

namespace {

bool CharacterSupported(uint32_t code) {
  const MLocalization* l = MLocalization::Current();
  // With no current localization, every code from 32 upward except 127 counts as supported.
  return l ? l->IsCharacterSupported(code) : code >= 32 && code != 127;
}

// The key named by a script value: a text as it stands, any other non-null value by its text form.
MName* KeyOf(const MValue& value, bool create) {
  if (value.IsNull()) return nullptr;
  if (MName* name = ToName(value)) return name;
  // Other values are formatted into text. `create` chooses interning, used by set_local_text, or a
  // plain lookup, so that queries do not grow the names table.
  char buffer[256];
  MTextBuilder out(buffer, sizeof buffer);
  AppendText(value, out);
  return create ? Names().Intern(out.Text(), out.Length()) : Names().Find(out.Text(), out.Length());
}

// has_local_text key: 1 when the key has a text, else 0.
void HasLocalText(MScriptMachine& machine, int argc, const MValue* args) {
  MLocalization* l = MLocalization::Current();
  // A key that was never interned finds no text and gives 0.
  bool has = l && argc > 0 && l->Find(KeyOf(args[0], false));
  machine.Push(MValue::Number(has ? 1 : 0));
}

// get_local_text key [args...]: the text with its placeholders filled, or nil.
void GetLocalText(MScriptMachine& machine, int argc, const MValue* args) {
  MLocalization* l = MLocalization::Current();
  // The arguments after the key fill the placeholders.
  MName* text = l && argc > 0 ? l->Compose(KeyOf(args[0], false), argc - 1, args + 1) : nullptr;
  machine.Push(text ? MValue::Text(text) : MValue());
}

// set_local_text key text: the key's text becomes the text form of the value.
void SetLocalText(MScriptMachine&, int argc, const MValue* args) {
  MLocalization* l = MLocalization::Current();
  if (!l || argc < 1) return;
  // Without a text argument the key is set to the empty text.
  MName* text = Names().Empty();
  if (argc > 1) {
    if (MName* name = ToName(args[1])) {
      text = name;
    } else {
      static char buffer[kValueTextCapacity];
      buffer[0] = '\0';
      const size_t length = AppendText(args[1], buffer, sizeof buffer);
      text = Names().Intern(buffer, length);
    }
  }
  l->Set(KeyOf(args[0], true), text);
}

}  // namespace

void MLocalization::MakeCurrent() {
  // The built-ins read g_current at each call, so calling MakeCurrent on another instance
  // redirects them.
  g_current = this;
  MSetForwardedBuiltin("has_local_text", HasLocalText);
  MSetForwardedBuiltin("get_local_text", GetLocalText);
  MSetForwardedBuiltin("set_local_text", SetLocalText);
  MSetCharacterSupportedHook(CharacterSupported);
}

MLocalization* MLocalization::Current() { return g_current; }
