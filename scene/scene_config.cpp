#include "scene/scene_config.h"

#include <cstring>

#include "assets/number_parse.h"
#include "assets/text_buffer.h"

bool MSceneConfig::Load(const char* path) {
  Clear();
  MTextBuffer buffer;
  if (!buffer.LoadText(path)) return false;
  Parse(buffer.Data(), buffer.Length());
  return true;
}

void MSceneConfig::Clear() {
  m_entries.clear();
  m_index.clear();
  m_text.reset();
}

// line -> ';' comment | key '=' value | value
// Nothing is trimmed; a value opening with '"' is a text without its quotes; a value starting with a
// digit, or '-' and a digit, is a number; anything else is a text.
void MSceneConfig::Parse(const char* text, size_t length) {
  Clear();
  if (!text) return;
  length = strnlen(text, length);
  m_text.reset(new char[length + 1]);
  std::memcpy(m_text.get(), text, length);
  m_text[length] = 0;
  char* p = m_text.get();
  char* end = p + length;
  while (p < end) {
    char* line = p;
    while (p < end && *p != '\n' && *p != '\r') ++p;
    if (p < end) {
      char terminator = *p;
      *p++ = 0;
      if (terminator == '\r' && p < end && *p == '\n') ++p;
    }
    if (!*line || *line == ';') continue;
    char* equals = std::strchr(line, '=');
    const char* key = "";
    char* value = line;
    if (equals) {
      *equals = 0;
      key = line;
      value = equals + 1;
    }
    MSceneConfigEntry entry;
    entry.key = Intern(key);
    entry.raw = value;
    if (value[0] == '"') {
      size_t n = std::strlen(value + 1);
      if (n && value[n] == '"') n -= 1;
      entry.value = MValue::Text(Names().Intern(value + 1, n));
    } else if ((value[0] >= '0' && value[0] <= '9') || (value[0] == '-' && value[1] >= '0' && value[1] <= '9')) {
      entry.value = MValue::Number(MParseDouble(value));
    } else {
      entry.value = MValue::Text(Intern(value));
    }
    if (!entry.key || m_index.count(entry.key)) continue;
    m_index.emplace(entry.key, m_entries.size());
    m_entries.push_back(entry);
  }
}

const MSceneConfigEntry* MSceneConfig::Find(const MName* key) const {
  auto it = m_index.find(key);
  return it == m_index.end() ? nullptr : &m_entries[it->second];
}

double MSceneConfig::Number(const MName* key, double fallback) const {
  const MSceneConfigEntry* entry = Find(key);
  return entry && entry->value.IsNumber() ? entry->value.number : fallback;
}
