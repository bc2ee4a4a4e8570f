// The cfg files as scenes read them (".sxcfg" configuration entries, the sound list, a video's settings
// file): an MConfigurationAsset for the typed entries and lookups by key, plus the entries' file order,
// because '#', "anim:" entries and sound arrays depend on it.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "assets/configuration_asset.h"

/// One entry: the key, the raw value text of its line (after the first '=', zero-terminated at the
/// line's end) and the typed value of the configuration asset.
struct MSceneConfigEntry {
  MName* key = nullptr;
  const char* raw = "";
  MValue value;
};

class MSceneConfig {
 public:
  /// Reads the file through the archive layer. A missing or refused file leaves the config empty and
  /// returns false (no message: a missing file is an empty one).
  bool Load(const char* path);
  /// Parses `length` bytes of `text` (a zero byte ends it). Replaces what the config held.
  void Parse(const char* text, size_t length);
  /// Drops every entry.
  void Clear();

  /// Entries in file order; a key given again later is not repeated (the first one wins).
  size_t Count() const { return m_entries.size(); }
  const MSceneConfigEntry& At(size_t i) const { return m_entries[i]; }
  /// The entry of `key`, or null.
  const MSceneConfigEntry* Find(const MName* key) const;
  /// The number of `key` when it holds one, else `fallback`.
  double Number(const MName* key, double fallback) const;
  /// The configuration asset (owned here, loaded outside the asset manager), or null before a load.
  const MConfigurationAsset* Asset() const { return m_asset.get(); }

 private:
  std::unique_ptr<MConfigurationAsset> m_asset;
  std::vector<MSceneConfigEntry> m_entries;
  std::unordered_map<const MName*, size_t> m_index;
};
