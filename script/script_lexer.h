// Cutting script text into lines and tokens.
#pragma once

#include <cstddef>
#include <string_view>

/// At most this many tokens are kept per line; more log "Too many command parameters".
constexpr int kScriptMaxLineTokens = 32;
/// Each token buffer of the compiler holds this many bytes including the terminator.
constexpr size_t kScriptTokenBufferSize = 2048;

/// Splits a text into lines. A line ends at "\r", "\n" or "\r\n"; "\n\r" is two line ends. The text is
/// not copied: the caller keeps it alive while reading.
class MScriptLineReader {
 public:
  /// Starts reading `text` (`length` bytes; NUL bytes inside are ordinary separators).
  void Reset(const char* text, size_t length);

  /// Gives the next line (without its end) and advances the line counter. Returns false at the end.
  bool Next(std::string_view* line);

  /// The number of the line last returned by Next (1-based; 0 before the first).
  int LineNumber() const { return m_line; }

  /// True once every byte has been read.
  bool AtEnd() const { return m_pos >= m_length; }

 private:
  const char* m_text = nullptr;
  size_t m_length = 0;
  size_t m_pos = 0;
  int m_line = 0;
};

/// Cuts one line into tokens, one at a time. Tokens are runs of bytes above 32; a part in double or single
/// quotes may hold spaces and tabs and stops at the matching quote or at any other control byte. A token
/// that starts with ";", "--" or "//" begins a comment running to the end of the line; inside a token
/// (after its first byte, outside quotes, and not in tokens that start with a quote) the same marks end
/// the token and begin the comment.
class MScriptTokenCutter {
 public:
  explicit MScriptTokenCutter(std::string_view line) : m_line(line) {}

  /// Gives the next token as a view into the line. Returns false when the line has no more tokens.
  bool Next(std::string_view* token);

 private:
  std::string_view m_line;
  size_t m_pos = 0;
};
