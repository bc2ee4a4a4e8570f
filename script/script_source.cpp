/*
 * Reads script texts and caches them by name. With no root folder set, LoadScriptText reads
 * through MTextBuffer; otherwise it reads the file below the root in 16 KiB chunks. Find checks
 * the cache first, then tries the candidate paths in order and registers the first text that
 * loads. Register replaces the text of a known name in place and keeps its index.
 */
#include "script/script_source.h"

#include <cstdio>
#include <cstring>

#include "assets/text_buffer.h"
#include "core/log.h"

namespace {
std::string g_root;
}

void SetScriptFileRoot(const std::string& folder) { g_root = folder; }

bool LoadScriptText(const char* path, std::string* out) {
  // Any path that holds ".." anywhere is refused, even "a..b".
  if (!path || !out || std::strstr(path, "..")) return false;
  // Game scripts come through the archive layer (paks first, then the game folder); a root set by the
  // tools and tests reads plain files below it.
  if (g_root.empty()) {
    MTextBuffer buffer;
    if (!buffer.LoadText(path)) return false;
    out->assign(buffer.Data() ? buffer.Data() : "", buffer.Length());
    return true;
  }
  std::string resolved = g_root.empty() ? std::string(path) : g_root + "/" + path;
  FILE* file = std::fopen(resolved.c_str(), "rb");
  if (!file) return false;
  // The output is cleared only once the file has opened, so a missing file leaves it untouched; a
  // read error returns false with the partial text kept.
  out->clear();
  char chunk[16384];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) out->append(chunk, got);
  bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

const MScriptSource* MScriptSourceCache::Cached(const std::string& name) const {
  for (const auto& source : m_sources) {
    if (source->name == name) return source.get();
  }
  return nullptr;
}

const MScriptSource* MScriptSourceCache::Register(const std::string& name, std::string text) {
  for (auto& source : m_sources) {
    if (source->name == name) {
      source->text = std::move(text);
      return source.get();
    }
  }
  // The check is for equality, so the error is logged once, when the 1025th source is added.
  if (static_cast<int>(m_sources.size()) == kExpectedMaxSources) {
    MLog(kLogError, "Engine", "Too many scripts in project - maximum is 1024!");
  }
  auto source = std::make_unique<MScriptSource>();
  source->name = name;
  source->index = static_cast<int>(m_sources.size());
  source->text = std::move(text);
  m_sources.push_back(std::move(source));
  return m_sources.back().get();
}

const MScriptSource* MScriptSourceCache::Find(const std::string& name, const std::string& folder) {
  if (const MScriptSource* cached = Cached(name)) return cached;
  const std::string candidates[] = {
      folder + "/" + name + ".script",
      "data/_interface/_scripts/" + name + ".script",
      "tools/data/_interface/_scripts/" + name + ".script",
  };
  std::string text;
  for (const std::string& path : candidates) {
    // With no folder, the folder-relative candidate would be "/name.script", so it is skipped.
    if (folder.empty() && &path == &candidates[0]) continue;
    if (LoadScriptText(path.c_str(), &text)) return Register(name, std::move(text));
  }
  return nullptr;
}
