// MGameSettings: the key/value settings of a cfg file such as "data/game.cfg", as the application shell
// reads them before the resource layer exists. The interface is kept narrow (numbers and strings by key)
// so that the configuration asset of the resource layer can take its place.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

/// One parsed cfg file: "key=value" lines, `;` comment lines, nothing trimmed, keys case-sensitive, the
/// first occurrence of a key wins. A value starting with a digit, or `-` and a digit, is a number; one
/// starting with `"` is a text without its quotes; anything else is a text.
class MGameSettings {
 public:
  /// Reads and parses the file named by a game path (resolved against the base folder). Returns false,
  /// leaving the settings empty, when the file cannot be read or is UTF-16.
  bool Load(const char* path);
  /// Parses a text already in memory (a zero byte ends it). Replaces what was held.
  void LoadText(const char* text, size_t length);
  /// Forgets every entry.
  void Clear() { m_entries.clear(); }

  /// The number held by `key`, or `fallback` when the key is missing or holds a text.
  double GetNumber(const char* key, double fallback) const;
  /// The number held by `key` rounded half away from zero, or `fallback` as for GetNumber.
  int GetInteger(const char* key, int fallback) const;
  /// The text held by `key` (owned by the settings, valid until the next load), or `fallback` when the
  /// key is missing or holds a number.
  const char* GetString(const char* key, const char* fallback) const;
  /// The value text of `key` exactly as written (owned by the settings), or null when the key is missing.
  const char* GetRaw(const char* key) const;
  /// Number of entries.
  size_t Count() const { return m_entries.size(); }

  /// Reads a decimal number as the engine's data files write it: an optional `-`, digits, optionally `.`
  /// and digits; no exponent; the first other character ends it. Null or non-numeric text gives 0.
  static double ParseDecimal(const char* text);
  /// Rounds half away from zero, as every number-to-integer conversion of the engine does; values beyond
  /// the int range are clamped, NaN gives 0.
  static int RoundHalfAway(double value);

 private:
  struct Entry {
    std::string key;
    std::string raw;
    std::string text;
    double number = 0.0;
    bool isNumber = false;
  };
  const Entry* Find(const char* key) const;

  std::vector<Entry> m_entries;
};
