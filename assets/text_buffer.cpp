/*
 * Loads whole files into a zero-padded buffer and walks text in place. The line and word readers
 * each zero one byte to terminate the current piece. They put that byte back on their next step,
 * on Start or when destroyed, so the text has at most one changed byte per reader. Readers point
 * into the text, so it must stay in place while one runs.
 */
#include "assets/text_buffer.h"

#include <cstring>
#include <new>

#include "assets/resource_archive.h"
#include "core/log.h"

bool MTextBuffer::LoadBinary(const char* path) {
  Clear();
  MResourceBytes bytes;
  if (!path || !MResourceReadWhole(path, &bytes, kPadding)) return false;
  m_data = std::move(bytes.data);
  m_length = bytes.size;
  return true;
}

bool MTextBuffer::LoadText(const char* path) { return LoadBinary(path) && ApplyTextRule(path); }

bool MTextBuffer::SetText(const char* data, size_t length, const char* label) {
  Clear();
  uint8_t* copy = new (std::nothrow) uint8_t[length + kPadding];
  if (!copy) return false;
  if (length) memcpy(copy, data, length);
  memset(copy + length, 0, kPadding);
  m_data.reset(copy);
  m_length = length;
  return ApplyTextRule(label ? label : "");
}

void MTextBuffer::Clear() {
  m_data.reset();
  m_length = 0;
}

bool MTextBuffer::ApplyTextRule(const char* label) {
  const uint8_t* d = m_data.get();
  // Either UTF-16 byte-order mark empties the buffer and fails the load.
  if (m_length > 2 && ((d[0] == 0xFF && d[1] == 0xFE) || (d[0] == 0xFE && d[1] == 0xFF))) {
    MLog(kLogTraffic, "File", "All text files should be in ANSI or UTF8 format: %s", label);
    Clear();
    return false;
  }
  if (m_length > 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) {
    // Move the content and its zero padding to the front; the buffer stays zero-terminated.
    memmove(m_data.get(), m_data.get() + 3, m_length - 3 + kPadding);
    // Example: a 10-byte file with a UTF-8 mark keeps 7 content bytes, and the move covers 7 +
    // kPadding bytes.
    m_length -= 3;
  }
  return true;
}

// ---- Line reader

void MLineReader::Start(char* text) {
  Restore();
  m_text = text;
  m_position = 0;
  m_line = nullptr;
  m_lineNumber = 0;
}

void MLineReader::Restore() {
  if (m_savedAt) *m_savedAt = m_saved;
  m_savedAt = nullptr;
}

bool MLineReader::Next() {
  Restore();
  if (!m_text || m_text[m_position] == '\0') {
    m_line = nullptr;
    return false;
  }
  char* start = m_text + m_position;
  char* end = start;
  while (*end && *end != '\r' && *end != '\n') ++end;
  m_position = static_cast<size_t>(end - m_text);
  if (*end) {
    // CR LF is one line end. Example: in "a\r\nb" the first line is "a" and the position moves to
    // 3.
    m_position += (end[0] == '\r' && end[1] == '\n') ? 2 : 1;
    // The end byte is saved before it is zeroed so Restore can put back the CR or LF; the last
    // line ends at the text's own zero and needs no save.
    m_savedAt = end;
    m_saved = *end;
    *end = '\0';
  }
  m_line = start;
  ++m_lineNumber;
  return true;
}

// ---- Word reader

void MWordReader::Start(char* line) {
  Restore();
  m_line = line;
  m_position = 0;
  m_word = nullptr;
}

void MWordReader::Restore() {
  if (m_savedAt) *m_savedAt = m_saved;
  m_savedAt = nullptr;
}

bool MWordReader::Next() {
  Restore();
  if (!m_line) return false;
  auto byte = [this](size_t i) { return static_cast<uint8_t>(m_line[i]); };
  size_t i = m_position;
  while (byte(i) >= 1 && byte(i) <= 32) ++i;
  if (byte(i) == 0) {
    m_position = i;
    m_word = nullptr;
    return false;
  }
  size_t start = i;
  while (byte(i) > 32) {
    uint8_t c = byte(i++);
    if (c != '"' && c != '\'') continue;
    // A quoted stretch may hold spaces; a control byte or the end of the line cuts it short.
    while (byte(i) >= 32 && byte(i) != c) ++i;
    if (byte(i) == c) ++i;
  }
  m_word = m_line + start;
  m_position = i;
  if (byte(i) != 0) {
    m_savedAt = m_line + i;
    m_saved = m_line[i];
    m_line[i] = '\0';
    // The zeroed byte is a separator or control byte, so stepping past it loses nothing of the
    // next word.
    m_position = i + 1;
  }
  return true;
}
