// Shared helpers of the asset tests: capturing log lines and reaching reference counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assets/asset.h"
#include "core/log.h"

/// Captures every log line as "category|level|text" while it lives; TrafficLines() keeps only the
/// LOAD / UNLOAD lines as "LOAD path" / "UNLOAD path".
class TrafficCapture {
 public:
  TrafficCapture() { MLogSetObserver(&TrafficCapture::Observe, this); }
  ~TrafficCapture() { MLogSetObserver(nullptr, nullptr); }

  std::vector<std::string> lines;

  std::vector<std::string> TrafficLines() const {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
      size_t load = line.find("|2|LOAD \t"), unload = line.find("|2|UNLOAD \t");
      if (line.rfind("Assets|", 0) != 0 || (load == std::string::npos && unload == std::string::npos)) continue;
      size_t start = line.find('\t') + 1;
      size_t end = line.find(" \t", start);
      out.push_back((load != std::string::npos ? "LOAD " : "UNLOAD ") + line.substr(start, end - start));
    }
    return out;
  }
  bool Contains(const std::string& part) const {
    for (const std::string& line : lines)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  void Clear() { lines.clear(); }

 private:
  static void Observe(int level, const char* category, const char* text, void* user) {
    static_cast<TrafficCapture*>(user)->lines.push_back(std::string(category) + "|" + std::to_string(level) + "|" + text);
  }
};

/// Sets the traffic switches for one test and restores them afterwards.
class SwitchScope {
 public:
  explicit SwitchScope(const MAssetLogSwitches& on) : m_saved(MAssetLogging()) { MAssetLogging() = on; }
  ~SwitchScope() { MAssetLogging() = m_saved; }

 private:
  MAssetLogSwitches m_saved;
};

/// Reaches an asset's reference count (to test the limits without two billion acquires).
struct MAssetTestAccess {
  static void SetReferences(MAsset* asset, int32_t references) { asset->m_references = references; }
};
