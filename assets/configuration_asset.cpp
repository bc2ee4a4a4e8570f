/*
 * Parses cfg text into typed entries keyed by interned names. Load reads the file into a text
 * buffer and hands it to LoadFromText, which keeps its own zero-terminated copy, splits it into
 * lines in place and passes each line to AddLine. The pool-allocated entries are listed twice:
 * m_entries sorted by key pointer for binary search in Find, and m_order in file order. Entry::raw
 * points into the text copy, so entries must not outlive it. Each getter resolves its text key
 * through the names table before searching.
 */
#include "assets/configuration_asset.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "assets/number_parse.h"
#include "assets/text_buffer.h"
#include "core/log.h"

// Also runs at the start of LoadFromText and in the destructor, so a reload never mixes old and
// new entries.
void MConfigurationAsset::ReleaseContent() {
  m_entries.clear();
  m_order.clear();
  m_pool.Clear();
  m_text.reset();
}

void MConfigurationAsset::Unload() {
  if (MAssetLogging().configuration) MAssetLogTraffic(false, Path());
  ReleaseContent();
}

bool MConfigurationAsset::Load() {
  Unload();
  if (MAssetLogging().configuration) MAssetLogTraffic(true, Path());
  MTextBuffer buffer;
  if (!Path() || !buffer.LoadText(Path())) return false;
  LoadFromText(buffer.Data(), buffer.Length());
  return true;
}

void MConfigurationAsset::LoadFromText(const char* text, size_t length) {
  ReleaseContent();
  // strnlen stops at the first zero, so "a=1\0b=2" with length 7 parses only "a=1".
  length = strnlen(text, length);  // a zero byte ends a cfg file
  m_text.reset(new (std::nothrow) char[length + 1]);
  if (!m_text) {
    MLog(kLogError, "Config", "no memory for the %zu bytes of '%s'", length, Path() ? Path() : "");
    return;
  }
  memcpy(m_text.get(), text, length);
  m_text[length] = '\0';
  // Every line end (CR LF, LF or CR) is zeroed for good, so each raw value ends where its line ends.
  char* p = m_text.get();
  char* end = p + length;
  // CR LF is consumed as one line end, so "a=1\r\nb=2" gives two lines, not an empty third one; a
  // lone CR or LF also ends a line, and text after the last line end is still added.
  while (p < end) {
    char* line = p;
    while (p < end && *p != '\r' && *p != '\n') ++p;
    if (p < end) {
      const char terminator = *p;
      *p++ = '\0';
      if (terminator == '\r' && p < end && *p == '\n') *p++ = '\0';
    }
    AddLine(line);
  }
}

// line -> ";" comment | key "=" value | value (the empty key). Nothing is trimmed.
void MConfigurationAsset::AddLine(char* line) {
  // A line without '=' is stored under the empty key, so only the first such line is kept.
  if (line[0] == '\0' || line[0] == ';') return;
  char* equals = strchr(line, '=');
  const char* raw = equals ? equals + 1 : line;
  MName* key = equals ? Names().Intern(line, static_cast<size_t>(equals - line)) : Names().Empty();
  if (!key) return;
  // The same lower_bound position is used for the insert below, which keeps m_entries sorted by
  // key address.
  auto at = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                             [](const Entry* e, const MName* k) { return e->key < k; });
  if (at != m_entries.end() && (*at)->key == key) return;  // the first occurrence wins

  MValue value;
  size_t length = strlen(raw);
  // Drops the opening quote and a closing one if present: "\"abc\"" (length 5) gives abc, "\"abc"
  // gives abc, a lone "\"" gives an empty text.
  if (raw[0] == '"') {
    size_t inner = length - 1;
    if (inner > 0 && raw[length - 1] == '"') --inner;
    value = MValue::Text(Names().Intern(raw + 1, inner));
  } else if ((raw[0] >= '0' && raw[0] <= '9') || (raw[0] == '-' && raw[1] >= '0' && raw[1] <= '9')) {
    // Only a digit, or '-' followed by a digit, makes a number; "-x" or ".5" stays text.
    value = MValue::Number(MParseDouble(raw));
  } else {
    value = MValue::Text(Names().Intern(raw, length));
  }
  // If the pool cannot allocate, the line is dropped without a message.
  Entry* entry = m_pool.New();
  if (!entry) return;
  entry->key = key;
  entry->raw = raw;
  entry->value = value;
  m_entries.insert(at, entry);
  m_order.push_back(entry);
}

const MConfigurationAsset::Entry* MConfigurationAsset::Find(const MName* key) const {
  if (!key) return nullptr;
  auto at = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                             [](const Entry* e, const MName* k) { return e->key < k; });
  return at != m_entries.end() && (*at)->key == key ? *at : nullptr;
}

const MConfigurationAsset::Entry* MConfigurationAsset::Find(const char* key) const {
  return key ? Find(Names().Find(key)) : nullptr;
}

int MConfigurationAsset::GetNumber(const char* key, int fallback) const {
  const Entry* e = Find(key);
  return e && e->value.IsNumber() ? MRoundToInt(e->value.number) : fallback;
}

const char* MConfigurationAsset::GetString(const char* key, const char* fallback) const {
  const Entry* e = Find(key);
  MName* name = e ? ToName(e->value) : nullptr;
  return name ? name->Text() : fallback;
}

// Items are split on commas with nothing trimmed, each interned. For "a,b,,c": n=2 gives "b", n=3
// an empty name, n=4 "c", n=5 the fallback.
MName* MConfigurationAsset::GetListItem(const char* key, int n, MName* fallback) const {
  const Entry* e = Find(key);
  MName* name = e ? ToName(e->value) : nullptr;
  if (!name || n < 1) return fallback;
  const char* item = name->Text();
  const char* end = name->Text() + name->Length();
  // Skips n-1 commas to reach item n; too few commas means there are fewer items.
  for (int i = 1; i < n; ++i) {
    const char* comma = static_cast<const char*>(memchr(item, ',', static_cast<size_t>(end - item)));
    if (!comma) return fallback;
    item = comma + 1;
  }
  const char* comma = static_cast<const char*>(memchr(item, ',', static_cast<size_t>(end - item)));
  MName* result = Names().Intern(item, static_cast<size_t>((comma ? comma : end) - item));
  return result ? result : fallback;
}
