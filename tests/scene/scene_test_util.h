// Helpers of the scene tests: captured log lines, a game folder written on the fly, and a scene world
// with its script system and asset manager.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assets/asset_manager.h"
#include "common/scoped_temp_folder.h"
#include "core/log.h"
#include "core/system.h"
#include "scene/scene.h"
#include "scene/scene_world.h"
#include "script/script_system.h"

/// Collects every log line as "[category]: text" while it lives.
class LogCapture {
 public:
  LogCapture() { MLogSetObserver(&LogCapture::Observe, this); }
  ~LogCapture() { MLogSetObserver(nullptr, nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<std::string>& Lines() const { return m_lines; }
  std::string Text() const {
    std::string all;
    for (const std::string& line : m_lines) all += line + "\n";
    return all;
  }
  bool Has(const std::string& line) const {
    for (const std::string& l : m_lines) {
      if (l == line) return true;
    }
    return false;
  }
  int Count(const std::string& line) const {
    int n = 0;
    for (const std::string& l : m_lines) n += l == line;
    return n;
  }
  void Clear() { m_lines.clear(); }

 private:
  static void Observe(int, const char* category, const char* text, void* user) {
    auto* self = static_cast<LogCapture*>(user);
    self->m_lines.push_back(category && *category ? std::string("[") + category + "]: " + text : std::string(text));
  }
  std::vector<std::string> m_lines;
};

/// A game folder in a temporary directory that becomes the base folder; files are written on demand.
class TestGame {
 public:
  TestGame() { MSystem::Get().SetBaseFolder(m_folder.Path().c_str()); }
  /// Writes `content` at the game path `path`, creating its folders.
  void Write(const std::string& path, const std::string& content) {
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      mkdir((m_folder / path.substr(0, slash)).c_str(), 0700);
    }
    WriteWholeFile(m_folder / path, content);
  }
  const std::string& Path() const { return m_folder.Path(); }

 private:
  ScopedTempFolder m_folder;
};

/// A scene world with its own script system and asset manager.
struct TestWorld {
  MAssetManager assets;
  MScriptSystem scripts{"game"};
  MSceneWorld world{&scripts};

  /// A loaded-from-nothing scene for element tests (folder "data/test", not system).
  MScene* EmptyScene(const char* name = "test", MScene* parent = nullptr) {
    return world.CreateScene((std::string("data/") + name).c_str(), parent, name, false);
  }
};

// Writes an uncompressed top-first 24-bit TGA of one colour.
inline std::string SolidTga(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  std::string data(18, '\0');
  data[2] = 2;
  data[12] = static_cast<char>(w & 255);
  data[13] = static_cast<char>(w >> 8);
  data[14] = static_cast<char>(h & 255);
  data[15] = static_cast<char>(h >> 8);
  data[16] = 24;
  data[17] = 0x20;
  for (int i = 0; i < w * h; ++i) data += std::string{static_cast<char>(b), static_cast<char>(g), static_cast<char>(r)};
  return data;
}
