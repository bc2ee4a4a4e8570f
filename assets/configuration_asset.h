// One parsed cfg file: "key=value" lines, the first occurrence of a key winning, values typed as
// numbers or texts, looked up by the identity of the interned key name.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "assets/asset.h"
#include "core/containers.h"
#include "core/names.h"
#include "core/value.h"

class MConfigurationAsset : public MAsset {
 public:
  /// One key and its value. `raw` is the value's text as written: the line after its first '=' (the whole
  /// line for the empty key), zero-terminated where the line ends, in the asset's text copy (valid until
  /// unload).
  struct Entry {
    MName* key = nullptr;
    const char* raw = nullptr;
    MValue value;
  };

  /// An empty configuration asset for `path` (not copied; see MAsset).
  explicit MConfigurationAsset(const char* path) : MAsset(kAssetConfiguration, path) {}
  ~MConfigurationAsset() override { ReleaseContent(); }

  void ReleaseContent() override;
  /// Unloads, then reads and parses the file (as text, through the archive layer). A file that cannot
  /// be read leaves the asset empty and returns false.
  bool Load() override;
  /// Drops every entry and the text copy (logging the UNLOAD line when configuration logging is on).
  void Unload() override;

  /// Parses `length` bytes of cfg text (cut at its first zero byte) into the asset, replacing what it
  /// held. The text is copied.
  void LoadFromText(const char* text, size_t length);

  /// The entry of `key`, or null.
  const Entry* Find(const MName* key) const;
  /// Find by text; a text that was never interned has no entry.
  const Entry* Find(const char* key) const;
  /// The key's number rounded half away from zero, or `fallback` when it is missing or a text.
  int GetNumber(const char* key, int fallback) const;
  /// The key's text, or `fallback` when it is missing or a number. The text belongs to the names table.
  const char* GetString(const char* key, const char* fallback) const;
  /// Item `n` (from 1) of the key's comma-separated text as an interned name, or `fallback` when the
  /// key is missing, not a text, or has fewer items.
  MName* GetListItem(const char* key, int n, MName* fallback) const;
  /// Number of entries.
  size_t EntryCount() const { return m_entries.size(); }
  /// Entry `i` (0 <= i < EntryCount()) in file order: each key at its first line.
  const Entry& EntryAt(size_t i) const { return *m_order[i]; }

 private:
  void AddLine(char* line);

  std::unique_ptr<char[]> m_text;
  std::vector<Entry*> m_entries;  // sorted by key address
  std::vector<Entry*> m_order;    // the same entries in file order
  MObjectPool<Entry, 100> m_pool;
};
