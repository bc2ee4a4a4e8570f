/*
 * Decodes UTF-8 one character at a time with Utf8Next and encodes with Utf8Encode. The two
 * converters are built on these, joining or splitting surrogate pairs on the UTF-16 side and
 * keeping every write within the caller's capacity.
 */
#include "core/utf8.h"

namespace {
constexpr uint32_t kMaxCodepoint = 0x10FFFF;
inline bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
}  // namespace

uint32_t Utf8Next(const char** cursor) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
  uint32_t lead = *p;
  if (lead == 0) return 0;
  int following;
  uint32_t value;
  if (lead < 0x80) {
    *cursor += 1;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    following = 1;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    following = 2;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    following = 3;
    value = lead & 0x07;
  } else {
    *cursor += 1;
    return lead;
  }
  // Stops at a zero byte so that a cut-short sequence never reads past the terminator. For "é" (C3
  // A9): 0xC3 & 0x1F = 3 and 0xA9 & 0x3F = 0x29, giving (3 << 6) | 0x29 = 0xE9.
  for (int i = 1; i <= following; ++i) {
    if (p[i] == 0) {
      *cursor += i;
      return 0;
    }
    value = (value << 6) | (p[i] & 0x3F);
  }
  *cursor += following + 1;
  return value;
}

size_t Utf8Encode(uint32_t c, char out[4]) {
  if (c < 0x80) {
    out[0] = char(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = char(0xC0 | (c >> 6));
    out[1] = char(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = char(0xE0 | (c >> 12));
    out[1] = char(0x80 | ((c >> 6) & 0x3F));
    out[2] = char(0x80 | (c & 0x3F));
    return 3;
  }
  if (c <= kMaxCodepoint) {
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
  }
  out[0] = '?';
  return 1;
}

size_t Utf8ToUtf16(uint16_t* out, const char* text, size_t capacity) {
  if (!out || capacity == 0) return 0;
  size_t used = 0;
  if (text) {
    // Stopping at capacity - 2 leaves room for one surrogate pair and the terminator.
    while (used + 2 < capacity) {
      uint32_t c = Utf8Next(&text);
      if (c == 0) break;
      // For U+1F600 the subtraction leaves 0xF600. Its top ten bits give 0xD83D and its low ten
      // bits give 0xDE00.
      if (c > 0xFFFF && c <= kMaxCodepoint) {
        c -= 0x10000;
        out[used++] = uint16_t(0xD800 | (c >> 10));
        out[used++] = uint16_t(0xDC00 | (c & 0x3FF));
      } else if (c > kMaxCodepoint || IsHighSurrogate(c) || IsLowSurrogate(c)) {
        out[used++] = '?';
      } else {
        out[used++] = uint16_t(c);
      }
    }
  }
  out[used] = 0;
  return used + 1;
}

size_t Utf16ToUtf8(char* out, const uint16_t* text, size_t capacity) {
  if (!out || capacity == 0) return 0;
  size_t used = 0;
  if (text) {
    while (*text) {
      uint32_t c = *text++;
      // A high surrogate followed by the terminator fails the low-surrogate test and becomes "?".
      // The loop then stops on that zero.
      if (IsHighSurrogate(c) && IsLowSurrogate(*text)) {
        c = 0x10000 + ((c - 0xD800) << 10) + (*text++ - 0xDC00);
      } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
        c = '?';
      }
      char bytes[4];
      size_t n = Utf8Encode(c, bytes);
      // A character is written whole or not at all, leaving room for the terminator.
      if (used + n > capacity - 1) break;
      for (size_t i = 0; i < n; ++i) out[used++] = bytes[i];
    }
  }
  out[used] = '\0';
  return used + 1;
}
