// Helpers shared by the resource tests: temporary folders, file bytes and a log capture.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/log.h"

/// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/velloc_assets_XXXXXX";
    const char* made = mkdtemp(pattern);
    m_path = made ? made : "/tmp";
  }
  ~TempDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
  const std::string& Path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

inline std::string ReadFileText(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) out.append(chunk, n);
  std::fclose(f);
  return out;
}

inline bool WriteFileText(const std::string& path, const std::string& data) {
  std::string folder = path.substr(0, path.rfind('/'));
  std::system(("mkdir -p '" + folder + "'").c_str());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fwrite(data.data(), 1, data.size(), f);
  return std::fclose(f) == 0;
}

inline std::string Fixture(const std::string& name) { return std::string(VELLOC_TEST_DATA) + "/assets/" + name; }

/// Collects "[category] text" of every message logged while it lives.
class LogCapture {
 public:
  LogCapture() { MLogSetObserver(&LogCapture::Observe, this); }
  ~LogCapture() { MLogSetObserver(nullptr, nullptr); }
  bool Contains(const std::string& part) const {
    for (const std::string& line : m_lines) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
  const std::vector<std::string>& Lines() const { return m_lines; }

 private:
  static void Observe(int, const char* category, const char* text, void* user) {
    static_cast<LogCapture*>(user)->m_lines.push_back(std::string("[") + category + "] " + text);
  }
  std::vector<std::string> m_lines;
};
