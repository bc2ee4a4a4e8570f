// Whole text files in memory and the readers that cut them into lines and words in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

/// A whole file in memory, always followed by four zero bytes.
class MTextBuffer {
 public:
  static constexpr size_t kPadding = 4;

  /// Reads the file's bytes as stored through the archive layer. False (buffer empty) when it cannot.
  bool LoadBinary(const char* path);
  /// Reads a text file: a UTF-16 byte-order mark is refused ("All text files should be in ANSI or UTF8
  /// format: %s", category "File"), a UTF-8 mark is removed. False (buffer empty) on failure.
  bool LoadText(const char* path);
  /// Takes a copy of `length` bytes and applies the text rule as LoadText does; `label` names the text
  /// in the message.
  bool SetText(const char* data, size_t length, const char* label);
  /// Empties the buffer.
  void Clear();

  /// The content, zero-terminated (null when empty and never loaded).
  char* Data() { return reinterpret_cast<char*>(m_data.get()); }
  const char* Data() const { return reinterpret_cast<const char*>(m_data.get()); }
  /// Number of content bytes.
  size_t Length() const { return m_length; }

 private:
  bool ApplyTextRule(const char* label);
  std::unique_ptr<uint8_t[]> m_data;
  size_t m_length = 0;
};

/// Walks a zero-terminated text line by line, writing a zero over each line end and restoring it on
/// the next step. Lines end at CR LF, LF or CR ("\n\r" is two line ends).
class MLineReader {
 public:
  ~MLineReader() { Restore(); }
  /// Starts at the beginning of `text` (not owned; must stay alive while reading).
  void Start(char* text);
  /// Moves to the next line. False at the end, the text then being whole again.
  bool Next();
  /// The current line, zero-terminated.
  char* Line() const { return m_line; }
  /// Number of lines returned so far (1 after the first Next).
  int LineNumber() const { return m_lineNumber; }

 private:
  void Restore();
  char* m_text = nullptr;
  size_t m_position = 0;
  char* m_line = nullptr;
  char* m_savedAt = nullptr;
  char m_saved = 0;
  int m_lineNumber = 0;
};

/// Walks the words of a zero-terminated line: bytes 1-32 separate words; a double or single quote
/// inside a word starts a stretch that may hold spaces and runs to the matching quote (the quotes stay
/// part of the word). The byte after each word is zeroed and restored on the next step.
class MWordReader {
 public:
  ~MWordReader() { Restore(); }
  /// Starts at the beginning of `line` (not owned).
  void Start(char* line);
  /// Moves to the next word. False when the line has no more words.
  bool Next();
  /// The current word, zero-terminated.
  char* Word() const { return m_word; }

 private:
  void Restore();
  char* m_line = nullptr;
  size_t m_position = 0;
  char* m_word = nullptr;
  char* m_savedAt = nullptr;
  char m_saved = 0;
};
