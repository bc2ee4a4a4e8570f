#include "scene/scene_config.h"

#include "assets/text_buffer.h"

bool MSceneConfig::Load(const char* path) {
  Clear();
  MTextBuffer buffer;
  // Keeps a scene cfg file as a typed configuration asset, plus an entry list in file order and a
  // map from key to list position. Load and Parse both clear first, so a failed load leaves the
  // config empty. Find and Number look keys up through the map, whose positions point into the
  // entry list and hold until the next Parse or Clear.
  if (!buffer.LoadText(path)) return false;
  Parse(buffer.Data(), buffer.Length());
  return true;
}

void MSceneConfig::Clear() {
  m_entries.clear();
  m_index.clear();
  m_asset.reset();
}

void MSceneConfig::Parse(const char* text, size_t length) {
  Clear();
  if (!text) return;
  m_asset.reset(new MConfigurationAsset(nullptr));
  m_asset->SetOwnerLoaded(true);
  m_asset->LoadFromText(text, length);
  // The asset types the values, keeps the first entry of each key and ends raw values at their line's end.
  m_entries.reserve(m_asset->EntryCount());
  for (size_t i = 0; i < m_asset->EntryCount(); ++i) {
    const MConfigurationAsset::Entry& entry = m_asset->EntryAt(i);
    // emplace leaves an earlier key's position in place, so lookups find the first entry of a key.
    m_index.emplace(entry.key, m_entries.size());
    m_entries.push_back({entry.key, entry.raw, entry.value});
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
