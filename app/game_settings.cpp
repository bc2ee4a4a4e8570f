/*
 * Turns a cfg file into an ordered list of key/value entries and answers lookups by key. Load
 * reads the whole file, refuses UTF-16, skips a UTF-8 mark and passes the text to LoadText.
 * LoadText splits the lines and classifies each value once, as number or text. Every getter goes
 * through Find, a linear scan, and returns the field that matches that classification.
 */
#include "app/game_settings.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "assets/resource_archive.h"

bool MGameSettings::Load(const char* path) {
  Clear();
  MResourceBytes file;
  // Clear runs first, so a failed read leaves no entries from an earlier load.
  if (!path || !MResourceReadWhole(path, &file)) return false;

  // Text files are ANSI or UTF-8; a UTF-16 file is refused and a UTF-8 mark skipped.
  const unsigned char* bytes = file.data.get();
  size_t size = file.size;
  if (size > 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) return false;
  size_t start = size > 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
  LoadText(reinterpret_cast<const char*>(bytes) + start, size - start);
  return true;
}

void MGameSettings::LoadText(const char* text, size_t length) {
  Clear();
  if (!text) return;
  // A zero byte inside the buffer ends the text early; without one the given length is used.
  const char* end = static_cast<const char*>(memchr(text, '\0', length));
  if (!end) end = text + length;

  for (const char* line = text; line < end;) {
    const char* lineEnd = line;
    while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r') ++lineEnd;
    const char* next = lineEnd;
    // A \r\n pair counts as one break, and a lone \r or \n also ends a line; the empty lines this
    // leaves are skipped below.
    if (next < end && *next == '\r') ++next;
    if (next < end && *next == '\n') ++next;

    // Nothing is trimmed, so only a line whose very first character is ; is a comment.
    if (lineEnd > line && *line != ';') {
      const char* equals = static_cast<const char*>(memchr(line, '=', static_cast<size_t>(lineEnd - line)));
      Entry entry;
      const char* valueStart = line;
      // A line without = becomes an entry with an empty key whose value is the whole line.
      if (equals) {
        entry.key.assign(line, equals);
        valueStart = equals + 1;
      }
      entry.raw.assign(valueStart, lineEnd);
      const std::string& raw = entry.raw;
      if (!raw.empty() && raw[0] == '"') {
        // The closing quote is dropped only when present: "abc" and "abc both give abc, and a lone
        // " gives an empty text.
        size_t stop = raw.size() > 1 && raw.back() == '"' ? raw.size() - 1 : raw.size();
        entry.text = raw.substr(1, stop - 1);
      } else if (!raw.empty() && ((raw[0] >= '0' && raw[0] <= '9') ||
                                  (raw[0] == '-' && raw.size() > 1 && raw[1] >= '0' && raw[1] <= '9'))) {
        entry.isNumber = true;
        entry.number = ParseDecimal(raw.c_str());
      } else {
        entry.text = raw;
      }
      // A later line whose key is already held is dropped, so the first occurrence wins.
      if (!Find(entry.key.c_str())) m_entries.push_back(std::move(entry));
    }
    line = next;
  }
}

const MGameSettings::Entry* MGameSettings::Find(const char* key) const {
  if (!key) return nullptr;
  for (const Entry& entry : m_entries)
    if (entry.key == key) return &entry;
  return nullptr;
}

double MGameSettings::GetNumber(const char* key, double fallback) const {
  const Entry* entry = Find(key);
  return entry && entry->isNumber ? entry->number : fallback;
}

int MGameSettings::GetInteger(const char* key, int fallback) const {
  const Entry* entry = Find(key);
  return entry && entry->isNumber ? RoundHalfAway(entry->number) : fallback;
}

const char* MGameSettings::GetString(const char* key, const char* fallback) const {
  const Entry* entry = Find(key);
  return entry && !entry->isNumber ? entry->text.c_str() : fallback;
}

const char* MGameSettings::GetRaw(const char* key) const {
  const Entry* entry = Find(key);
  return entry ? entry->raw.c_str() : nullptr;
}

double MGameSettings::ParseDecimal(const char* text) {
  if (!text) return 0.0;
  bool negative = *text == '-';
  if (negative) ++text;
  double value = 0.0;
  // Digits accumulate left to right, then each fractional digit adds at a tenfold smaller scale:
  // -3.25 gives 3, 3.2, 3.25, then -3.25.
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10.0 + (*text - '0');
  if (*text == '.') {
    double scale = 0.1;
    for (++text; *text >= '0' && *text <= '9'; ++text, scale /= 10.0) value += (*text - '0') * scale;
  }
  return negative ? -value : value;
}

int MGameSettings::RoundHalfAway(double value) {
  if (std::isnan(value)) return 0;
  // 2.5 gives floor(3.0) = 3 and -2.5 gives ceil(-3.0) = -3.
  double rounded = value >= 0.0 ? std::floor(value + 0.5) : std::ceil(value - 0.5);
  // Infinities and values past the int range clamp to its ends before the cast, which would
  // otherwise be undefined.
  if (rounded >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(rounded);
}
