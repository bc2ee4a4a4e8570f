// The script source cache: every script text the project compiles, read once and kept for the run.
#pragma once

#include <memory>
#include <string>
#include <vector>

/// Reads a whole script file (a game path) into `out`. Returns false when it cannot be read or the path
/// climbs out with "..". This is the one place where the compiler touches files.
bool LoadScriptText(const char* path, std::string* out);

/// Game paths given to LoadScriptText are read relative to this folder on disk (tools and the harness);
/// when empty they are read through the archive layer (paks, then the game folder).
void SetScriptFileRoot(const std::string& folder);

/// One cached source: its name, its place in the list and its text (NUL-terminated).
struct MScriptSource {
  std::string name;
  int index = 0;
  std::string text;
};

/// The cache of script sources, owned by the engine. Sources are never removed while it lives.
class MScriptSourceCache {
 public:
  /// More sources than this are still kept, with a warning.
  static constexpr int kExpectedMaxSources = 1024;

  /// Adds (or replaces the text of) a source. Logs "Too many scripts in project - maximum is 1024!"
  /// (category "Engine") when the list grows past 1024 entries and goes on. Returns the cached entry.
  const MScriptSource* Register(const std::string& name, std::string text);

  /// Returns the cached source `name`, or loads it from "<folder>/<name>.script",
  /// "data/_interface/_scripts/<name>.script" or "tools/data/_interface/_scripts/<name>.script" (the
  /// first that exists) and caches it. Returns null when none exists (nothing is logged here).
  const MScriptSource* Find(const std::string& name, const std::string& folder);

  /// The cached source `name` or null, without touching files.
  const MScriptSource* Cached(const std::string& name) const;

  /// The source with this index, or null.
  const MScriptSource* At(int index) const {
    return index >= 0 && index < Count() ? m_sources[static_cast<size_t>(index)].get() : nullptr;
  }

  /// Number of cached sources.
  int Count() const { return static_cast<int>(m_sources.size()); }

 private:
  std::vector<std::unique_ptr<MScriptSource>> m_sources;
};
