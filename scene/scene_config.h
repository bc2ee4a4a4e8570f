// The cfg key/value format as scenes read it (".sxcfg" configuration entries, the sound list, a video's
// settings file): entries keep their file order, because '#', "anim:" entries and sound arrays depend on
// it, while lookups by key find the first entry of that key.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/value.h"

/// One entry: the key, the raw value text (after the first '=') and the typed value (a number, or a
/// text with its surrounding double quotes removed).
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

  /// Entries in file order; a key given again later is not repeated.
  size_t Count() const { return m_entries.size(); }
  const MSceneConfigEntry& At(size_t i) const { return m_entries[i]; }
  /// The entry of `key`, or null.
  const MSceneConfigEntry* Find(const MName* key) const;
  /// The number of `key` when it holds one, else `fallback`.
  double Number(const MName* key, double fallback) const;

 private:
  std::unique_ptr<char[]> m_text;
  std::vector<MSceneConfigEntry> m_entries;
  std::unordered_map<const MName*, size_t> m_index;
};
