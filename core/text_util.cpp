/*
 * Stand-alone helpers over NUL-terminated text and colour floats. None keeps state, and each
 * helper that takes a pointer returns early on null.
 */
#include "core/text_util.h"

#include <cstring>

namespace {

uint32_t ColourByte(float v) {
  // Written as !(v > 0) so that NaN, which fails every comparison, lands here with the negatives.
  // For example, 0.5 gives 127 because 127.5 is truncated.
  if (!(v > 0.0f)) return 0;  // negatives and NaN
  if (v >= 1.0f) return 255;
  return uint32_t(v * 255.0f);
}

}  // namespace

uint32_t PackColour(float r, float g, float b, float a) {
  return ColourByte(r) | (ColourByte(g) << 8) | (ColourByte(b) << 16) | (ColourByte(a) << 24);
}

bool ListContains(const char* list, const char* item) {
  if (!item) item = "";
  if (!list) return *item == '\0';
  size_t length = std::strlen(item);
  const char* start = list;
  // Each pass measures one item up to the next comma. Empty items count, so "a,,b" contains the
  // empty text.
  for (;;) {
    const char* end = std::strchr(start, ',');
    size_t itemLength = end ? size_t(end - start) : std::strlen(start);
    if (itemLength == length && std::memcmp(start, item, length) == 0) return true;
    if (!end) return false;
    start = end + 1;
  }
}

bool IsPlainName(const char* text) {
  if (!text) return false;
  if (*text == '\0') return true;
  if (!IsIdentifierStart(static_cast<unsigned char>(*text))) return false;
  for (const char* p = text + 1; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!IsIdentifierStart(c) && !(c >= '0' && c <= '9') && c != '/') return false;
  }
  return true;
}

const char* FindLast(const char* text, const char* part) {
  if (!text || !part) return nullptr;
  size_t textLength = std::strlen(text);
  size_t partLength = std::strlen(part);
  if (partLength == 0 || partLength >= textLength) return nullptr;
  // Counts down from textLength - partLength with i-- > 0 so the unsigned index stops at 0 without
  // wrapping. For "abab" and "ab" the first position tried is 2.
  for (size_t i = textLength - partLength + 1; i-- > 0;) {
    if (std::memcmp(text + i, part, partLength) == 0) return text + i;
  }
  return nullptr;
}

std::unique_ptr<char[]> Duplicate(const char* text) {
  if (!text) return nullptr;
  size_t length = std::strlen(text) + 1;
  std::unique_ptr<char[]> copy(new char[length]);
  std::memcpy(copy.get(), text, length);
  return copy;
}

bool IsPlainFileName(const char* name) {
  if (!name || !name[0] || name[0] == '.' || std::strstr(name, "..")) return false;
  for (const char* c = name; *c; ++c)
    if (*c == '/' || *c == '\\') return false;
  return true;
}
