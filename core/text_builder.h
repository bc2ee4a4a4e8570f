// MTextBuilder: appends into a caller's fixed buffer, never past its capacity, always terminated.
#pragma once

#include <cstdarg>
#include <cstddef>

/// Builds a NUL-terminated text in a buffer the caller owns. What does not fit is cut (at a UTF-8
/// character boundary) and the builder remembers that it was cut.
class MTextBuilder {
 public:
  /// Starts an empty text in `buffer` of `capacity` bytes (a zero capacity takes nothing).
  MTextBuilder(char* buffer, size_t capacity);
  /// Continues the NUL-terminated text already in `buffer` (its first `capacity` bytes at most).
  static MTextBuilder Continue(char* buffer, size_t capacity);

  /// Appends `length` bytes of `text`.
  void Append(const char* text, size_t length);
  /// Appends a NUL-terminated text (null appends nothing).
  void Append(const char* text);
  /// Appends one byte.
  void Append(char c);
  /// Appends printf-style formatted text.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

  const char* Text() const { return m_buffer; }
  size_t Length() const { return m_length; }
  size_t Capacity() const { return m_capacity; }
  /// True once anything was cut for lack of room.
  bool Truncated() const { return m_truncated; }

 private:
  char* m_buffer;
  size_t m_capacity;
  size_t m_length = 0;
  bool m_truncated = false;
};
