// SHA-1 digests (FIPS 180-4), used for get_sha1 and content checks.
#pragma once

#include <cstddef>
#include <cstdint>

/// Incremental SHA-1.
class MSha1 {
 public:
  MSha1() { Reset(); }
  /// Starts a new digest.
  void Reset();
  /// Adds `length` bytes.
  void Update(const void* data, size_t length);
  /// Finishes and writes the 20-byte digest; the object must be Reset before reuse.
  void Finish(uint8_t digest[20]);

 private:
  void Block(const uint8_t* block);

  uint32_t m_h[5];
  uint64_t m_length;
  uint8_t m_buffer[64];
  size_t m_used;
};

/// The 40 lower-case hexadecimal digits of the SHA-1 of `length` bytes, plus the terminator, into `out`.
void Sha1Hex(const void* data, size_t length, char out[41]);
/// Sha1Hex of a NUL-terminated text (without the terminator); null hashes as the empty text.
void Sha1Hex(const char* text, char out[41]);
