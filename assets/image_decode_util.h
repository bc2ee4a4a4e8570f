// Internal helpers shared by the image handlers: little-endian reads, the decode-buffer size check and
// the growable output of the encoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "assets/image_handler.h"

inline uint16_t ImageLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline uint32_t ImageLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline uint32_t ImageOpaque(uint8_t r, uint8_t g, uint8_t b) {
  return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
}

/// A 16-bit 5-5-5 pixel (the top bit ignored) as an opaque pixel; each channel widened by a shift of 3
/// without copying its high bits down (BMP and TGA share it).
inline uint32_t ImagePixel555(uint32_t v) {
  return ImageOpaque(static_cast<uint8_t>((v >> 10 & 31) << 3), static_cast<uint8_t>((v >> 5 & 31) << 3),
                     static_cast<uint8_t>((v & 31) << 3));
}

/// Checks a decoded size against the decode buffer in 64-bit arithmetic: both sides at least 1 and the
/// product at most kImageDecodePixels. Logs under `category` and returns false otherwise.
bool ImageCheckSize(const char* category, int64_t width, int64_t height);

/// Appends little-endian values to an encoder's file image.
inline void ImagePut16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
inline void ImagePut32(std::vector<uint8_t>* out, uint32_t v) {
  ImagePut16(out, v & 0xFFFF);
  ImagePut16(out, v >> 16);
}

/// Appends the decode buffer's pixels (bytes R, G, B, A) as rows from the bottom of bytes B, G, R and,
/// when the image has alpha, A; each row padded with zero bytes to a multiple of `rowAlign`.
void ImagePutBgrRowsBottomUp(std::vector<uint8_t>* out, const MImageRecord& image, size_t rowAlign);

/// Checks that the decode buffer holds an image an encoder can write. Logs under `category`.
bool ImageCheckEncodable(const char* category, const MImageRecord& image);
