// MByteStream: a read-only stream of bytes with a position, over a file or over memory. The archive
// readers use it, so reading a game's files needs no media library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class MByteStream {
 public:
  enum Whence { kSet = 0, kCurrent = 1, kEnd = 2 };

  virtual ~MByteStream() = default;
  /// Size in bytes.
  virtual int64_t Size() const = 0;
  /// Moves the position; returns the new position, or -1 (position unchanged) when it would fall before
  /// the start or overflow. A position after the end is allowed: reads there give nothing.
  int64_t Seek(int64_t offset, int whence);
  int64_t Tell() const { return m_position; }
  /// Reads up to `length` bytes at the position and moves it on; returns the number of bytes read.
  virtual size_t Read(void* buffer, size_t length) = 0;

 protected:
  int64_t m_position = 0;
};

/// Opens a regular file for reading (folders and devices are refused); null when it cannot be opened.
std::unique_ptr<MByteStream> MOpenFileStream(const char* path);

/// A stream over `size` bytes at `data`, which the caller keeps alive for the stream's life.
std::unique_ptr<MByteStream> MOpenMemoryStream(const void* data, size_t size);
