#include "scene/scene_config.h"

#include <cstring>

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
  m_lines.clear();
  m_asset.reset();
}

void MSceneConfig::Parse(const char* text, size_t length) {
  Clear();
  if (!text) return;
  length = strnlen(text, length);
  m_asset.reset(new MConfigurationAsset(nullptr));
  m_asset->SetOwnerLoaded(true);
  m_asset->LoadFromText(text, length);
  // The asset types the values and keeps the first entry of each key; walking the lines again gives
  // the entries' file order, with raw values that end where their line ends.
  m_lines.assign(text, length);
  char* p = &m_lines[0];
  char* end = p + length;
  while (p < end) {
    char* line = p;
    while (p < end && *p != '\n' && *p != '\r') ++p;
    if (p < end) {
      const char terminator = *p;
      *p++ = 0;
      if (terminator == '\r' && p < end && *p == '\n') ++p;
    }
    if (!*line || *line == ';') continue;
    const char* equals = std::strchr(line, '=');
    MName* key = equals ? Names().Find(line, size_t(equals - line)) : Names().Empty();
    const MConfigurationAsset::Entry* typed = key ? m_asset->Find(key) : nullptr;
    if (!typed || m_index.count(key)) continue;
    m_index.emplace(key, m_entries.size());
    m_entries.push_back({key, equals ? equals + 1 : line, typed->value});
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
