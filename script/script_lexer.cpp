/*
 * Splits a caller-owned buffer into lines and each line into tokens, returning views into that
 * buffer without copying. MScriptLineReader must be Reset before Next and gives each line without
 * its end. An MScriptTokenCutter is then built over one of those lines and asked for tokens until
 * Next returns false. The buffer must outlive every view handed out.
 */
#include "script/script_lexer.h"

void MScriptLineReader::Reset(const char* text, size_t length) {
  m_text = text;
  // A null text reads as empty whatever length is passed, so the first Next returns false.
  m_length = text ? length : 0;
  m_pos = 0;
  m_line = 0;
}

bool MScriptLineReader::Next(std::string_view* line) {
  if (m_pos >= m_length) return false;
  size_t start = m_pos;
  while (m_pos < m_length && m_text[m_pos] != '\r' && m_text[m_pos] != '\n') ++m_pos;
  *line = std::string_view(m_text + start, m_pos - start);
  if (m_pos < m_length) {
    // "\r\n" is one line end; "\n\r" is two.
    if (m_text[m_pos] == '\r' && m_pos + 1 < m_length && m_text[m_pos + 1] == '\n') ++m_pos;
    ++m_pos;
  }
  ++m_line;
  return true;
}

// Every byte from 0 to 32, NUL included, separates tokens. Bytes 128 to 255 count as token bytes
// because of the unsigned cast.
static bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 32; }

// A comment mark at `pos`: ";", "--" or "//".
static bool IsCommentAt(std::string_view s, size_t pos) {
  char c = s[pos];
  if (c == ';') return true;
  if ((c == '-' || c == '/') && pos + 1 < s.size() && s[pos + 1] == c) return true;
  return false;
}

bool MScriptTokenCutter::Next(std::string_view* token) {
  const std::string_view s = m_line;
  while (m_pos < s.size() && IsSeparator(s[m_pos])) ++m_pos;
  if (m_pos >= s.size()) return false;
  size_t start = m_pos;
  if (IsCommentAt(s, start)) {
    m_pos = s.size();
    return false;
  }
  const bool quoted = s[start] == '"' || s[start] == '\'';
  bool comment = false;
  while (m_pos < s.size() && !IsSeparator(s[m_pos])) {
    char c = s[m_pos];
    if (c == '"' || c == '\'') {
      // The quoted part may hold spaces and tabs; it stops at its closing quote or any other control byte.
      ++m_pos;
      while (m_pos < s.size() && s[m_pos] != c) {
        unsigned char b = static_cast<unsigned char>(s[m_pos]);
        if (b < 32 && b != '\t') break;
        ++m_pos;
      }
      if (m_pos < s.size() && s[m_pos] == c) ++m_pos;
      continue;
    }
    // A mark ends a token only after its first byte. For example "a--b" gives "a", and the rest of
    // the line is dropped. A token that starts with a quote never stops at a mark.
    if (!quoted && m_pos > start && IsCommentAt(s, m_pos)) {
      comment = true;
      break;
    }
    ++m_pos;
  }
  *token = s.substr(start, m_pos - start);
  if (comment) m_pos = s.size();
  return true;
}
