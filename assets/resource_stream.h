// Internal helpers shared by the archive kinds: byte buffers, positioned stream reads and the minizip
// file functions over a byte stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assets/resource_archive.h"

struct zlib_filefunc64_def_s;

/// Makes `out` hold `size` bytes plus `padding` zero bytes. False (out emptied) when the size does not
/// fit in memory arithmetic or the allocation fails.
bool MAllocateBytes(uint64_t size, size_t padding, MResourceBytes* out);

/// Reads exactly `length` bytes at `offset` of the stream. False on a seek failure or short read.
bool MReadStreamAt(MByteStream* stream, int64_t offset, void* buffer, size_t length);

/// Fills minizip's file-function table so that minizip reads `stream` (opened, never closed by it).
void MFillZipStreamFunctions(zlib_filefunc64_def_s* functions, MByteStream* stream);

/// An archive file that keeps its own position: seek never fails and is not clamped; tell reports the
/// position. Zip and tar files differ only in how they read.
class MResourceFilePositioned : public MResourceFile {
 public:
  explicit MResourceFilePositioned(int64_t size) : m_size(size) {}
  int Seek(int origin, int64_t offset) override {
    int64_t base = origin == kFromCurrent ? m_position : origin == kFromEnd ? m_size : 0;
    m_position = base + offset;
    return kResourceOk;
  }
  int Tell(int64_t* out) override {
    *out = m_position;
    return kResourceOk;
  }
  uint64_t Size() override { return static_cast<uint64_t>(m_size); }

 protected:
  int64_t m_size;
  int64_t m_position = 0;
};
