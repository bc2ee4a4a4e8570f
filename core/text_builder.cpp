/*
 * Keeps a running length for a caller's buffer so that each append writes at m_length and
 * terminates again. Append(text, length) is where text is clipped to the room left, and the other
 * appends pass through it. Format first tries a 512-byte local buffer.
 */
#include "core/text_builder.h"

#include <cstdio>
#include <cstring>

MTextBuilder::MTextBuilder(char* buffer, size_t capacity) : m_buffer(buffer), m_capacity(buffer ? capacity : 0) {
  if (m_capacity) m_buffer[0] = '\0';
}

// With no terminator inside the first capacity bytes, the text is clipped to capacity - 1. For
// capacity 8 the length becomes 7 and byte 7 is overwritten with the terminator.
MTextBuilder MTextBuilder::Continue(char* buffer, size_t capacity) {
  MTextBuilder builder(nullptr, 0);
  builder.m_buffer = buffer;
  builder.m_capacity = buffer ? capacity : 0;
  if (builder.m_capacity) {
    const char* end = static_cast<const char*>(std::memchr(buffer, 0, builder.m_capacity));
    builder.m_length = end ? size_t(end - buffer) : builder.m_capacity - 1;
    buffer[builder.m_length] = '\0';
  }
  return builder;
}

void MTextBuilder::Append(const char* text, size_t length) {
  if (!text || length == 0) return;
  if (m_capacity == 0) {
    m_truncated = true;
    return;
  }
  size_t room = m_capacity - 1 - m_length;
  // text[length] is the first byte left out. For room 2 and "aé" (61 C3 A9) that byte is A9, a
  // continuation byte, so length backs off to 1 and only "a" is copied.
  if (length > room) {
    // Cut before a UTF-8 continuation byte so the text stays whole characters.
    length = room;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    m_truncated = true;
  }
  std::memcpy(m_buffer + m_length, text, length);
  m_length += length;
  m_buffer[m_length] = '\0';
}

void MTextBuilder::Append(const char* text) {
  if (text) Append(text, std::strlen(text));
}

void MTextBuilder::Append(char c) { Append(&c, 1); }

void MTextBuilder::Format(const char* format, ...) {
  char local[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(local, sizeof(local), format, args);
  va_end(args);
  if (n < 0) return;
  if (size_t(n) < sizeof(local)) {
    Append(local, size_t(n));
    return;
  }
  // Longer than the local buffer: format straight into the remaining room.
  if (m_capacity == 0) {
    m_truncated = true;
    return;
  }
  size_t room = m_capacity - m_length;
  va_start(args, format);
  int written = std::vsnprintf(m_buffer + m_length, room, format, args);
  va_end(args);
  if (written < 0) {
    m_buffer[m_length] = '\0';
    return;
  }
  if (size_t(written) >= room) {
    m_length = m_capacity - 1;
    m_truncated = true;
  } else {
    m_length += size_t(written);
  }
}
