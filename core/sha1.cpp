/*
 * Incremental SHA-1. Update gathers bytes into a 64-byte buffer and hands each full buffer to
 * Block, which folds it into the five chaining words. m_length counts every byte for the final
 * length field. Finish pads through Update itself, so padding reuses the same buffering, then
 * writes the chaining words big-endian. Sha1Hex runs one fresh object through Update and Finish
 * and spells the digest in hex.
 */
#include "core/sha1.h"

#include <cstring>

namespace {
// n must stay within 1..31, since a shift by 32 is undefined; the callers use 1, 5 and 30.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
}  // namespace

void MSha1::Reset() {
  m_h[0] = 0x67452301u;
  m_h[1] = 0xEFCDAB89u;
  m_h[2] = 0x98BADCFEu;
  m_h[3] = 0x10325476u;
  m_h[4] = 0xC3D2E1F0u;
  m_length = 0;
  m_used = 0;
}

void MSha1::Block(const uint8_t* block) {
  uint32_t w[80];
  // Each block is read as sixteen big-endian words, then expanded to eighty.
  for (int i = 0; i < 16; ++i) {
    w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) | (uint32_t(block[4 * i + 2]) << 8) |
           uint32_t(block[4 * i + 3]);
  }
  for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = m_h[0], b = m_h[1], c = m_h[2], d = m_h[3], e = m_h[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    uint32_t t = Rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = t;
  }
  m_h[0] += a;
  m_h[1] += b;
  m_h[2] += c;
  m_h[3] += d;
  m_h[4] += e;
}

void MSha1::Update(const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  m_length += length;
  while (length > 0) {
    // A call copies at most what fills the buffer, so long input is compressed 64 bytes at a time.
    size_t take = 64 - m_used;
    if (take > length) take = length;
    std::memcpy(m_buffer + m_used, p, take);
    m_used += take;
    p += take;
    length -= take;
    if (m_used == 64) {
      Block(m_buffer);
      m_used = 0;
    }
  }
}

void MSha1::Finish(uint8_t digest[20]) {
  // The bit count is taken before padding, because the padding Updates below also raise m_length.
  uint64_t bits = m_length * 8;
  uint8_t pad = 0x80;
  Update(&pad, 1);
  uint8_t zero = 0;
  while (m_used != 56) Update(&zero, 1);
  uint8_t size[8];
  for (int i = 0; i < 8; ++i) size[i] = uint8_t(bits >> (56 - 8 * i));
  Update(size, 8);
  for (int i = 0; i < 5; ++i) {
    digest[4 * i] = uint8_t(m_h[i] >> 24);
    digest[4 * i + 1] = uint8_t(m_h[i] >> 16);
    digest[4 * i + 2] = uint8_t(m_h[i] >> 8);
    digest[4 * i + 3] = uint8_t(m_h[i]);
  }
}

void Sha1Hex(const void* data, size_t length, char out[41]) {
  static const char kHex[] = "0123456789abcdef";
  MSha1 sha;
  sha.Update(data, length);
  uint8_t digest[20];
  sha.Finish(digest);
  for (int i = 0; i < 20; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  out[40] = '\0';
}

void Sha1Hex(const char* text, char out[41]) {
  if (!text) text = "";
  Sha1Hex(text, std::strlen(text), out);
}
