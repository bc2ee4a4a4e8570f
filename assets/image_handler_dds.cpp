// DDS: uncompressed 32-bit pixels, or DXT5 blocks copied unchanged for the device to decompress.
#include <cstring>

#include "assets/image_decode_util.h"
#include "core/log.h"

namespace {

// Decode checks the "DDS " magic and the fixed header, reads height then width, and takes one of
// two paths: 32-bit pixels with byte masks are copied into the shared decode buffer (with red and
// blue swapped for R, G, B, A files, and forced opaque without an alpha mask), or DXT5 blocks are
// copied unchanged. Any other format is refused after logging its FourCC. The image record is
// filled on both paths even when `writePixels` is false, so sizes and formats are checked without
// touching the buffer. Encode always fails.
constexpr const char* kCategory = "DDS";
// Covers the four magic bytes and the header; pixel data starts directly after it.
constexpr size_t kHeaderSize = 128;
constexpr uint32_t kFlagFourCC = 4;

}  // namespace

bool MImageHandlerDDS::Decode(const uint8_t* data, size_t size, MImageRecord* image, bool writePixels,
                              bool alphaMerge) {
  if (size < kHeaderSize || std::memcmp(data, "DDS ", 4) != 0) {
    MLog(kLogDiagnostic, kCategory, "not a DDS file");
    return false;
  }
  const int64_t height = ImageLe32(data + 12);
  const int64_t width = ImageLe32(data + 16);
  if (!ImageCheckSize(kCategory, width, height)) return false;
  const uint32_t flags = ImageLe32(data + 80);
  const uint32_t bitCount = ImageLe32(data + 88);
  // Cannot wrap, since the first check already required `size >= kHeaderSize`.
  const size_t available = size - kHeaderSize;
  uint32_t* out = MImageDecodeBuffer();

  if (bitCount == 32) {
    const uint32_t red = ImageLe32(data + 92), green = ImageLe32(data + 96), blue = ImageLe32(data + 100),
                   alpha = ImageLe32(data + 104);
    // Bytes B, G, R, A are the decode buffer's layout; R, G, B, A files get red and blue swapped.
    const bool bgra = red == 0x00FF0000 && green == 0x0000FF00 && blue == 0x000000FF;
    const bool rgba = red == 0x000000FF && green == 0x0000FF00 && blue == 0x00FF0000;
    if (!bgra && !rgba) {
      MLog(kLogDiagnostic, kCategory, "unsupported pixel masks %08X/%08X/%08X", red, green, blue);
      return false;
    }
    const size_t pixels = static_cast<size_t>(width * height);
    if (available < pixels * 4) {
      MLog(kLogDiagnostic, kCategory, "file is too short");
      return false;
    }
    if (writePixels) {
      std::memcpy(out, data + kHeaderSize, pixels * 4);
      if (rgba) MImageArgbToRgba(out, pixels);
      // Without an alpha mask the fourth byte is padding: the pixels are opaque.
      if (alpha == 0) {
        for (size_t i = 0; i < pixels; ++i) out[i] |= 0xFF000000u;
      }
    }
    // Alpha is reported only when the file declares an alpha mask; the bytes are not inspected.
    image->hasAlpha = alpha != 0;
    image->plainPixels = true;
    image->format = kImageFormatArgb8888;
    image->payloadSize = pixels * 4;
  } else if (flags == kFlagFourCC && std::memcmp(data + 84, "DXT5", 4) == 0) {
    // 16 bytes per block of 4 x 4 pixels; edges round up to whole blocks.
    const size_t bytes = static_cast<size_t>((width + 3) / 4) * static_cast<size_t>((height + 3) / 4) * 16;
    if (bytes > kImageDecodePixels * 4) {
      MLog(kLogDiagnostic, kCategory, "DXT5 data of %zu bytes exceeds the decode buffer", bytes);
      return false;
    }
    if (available < bytes) {
      MLog(kLogDiagnostic, kCategory, "file is too short");
      return false;
    }
    if (writePixels) std::memcpy(out, data + kHeaderSize, bytes);
    image->hasAlpha = true;
    image->plainPixels = false;
    image->format = kImageFormatDxt5;
    image->payloadSize = bytes;
  } else {
    char fourcc[5] = {};
    std::memcpy(fourcc, data + 84, 4);
    // Unprintable bytes become '?', while zero bytes stay terminators, so the logged FourCC stops
    // at the first zero.
    for (char& c : fourcc) c = (c >= 32 && c < 127) ? c : (c ? '?' : '\0');
    MLog(kLogDiagnostic, kCategory, "unsupported pixel format (%u bits, flags %u, FourCC \"%s\")", bitCount, flags,
         fourcc);
    return false;
  }
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  return true;
}

bool MImageHandlerDDS::Encode(std::vector<uint8_t>* out, const MImageRecord& image, int quality) {
  MLog(kLogDiagnostic, "DDS", "encoding of DDS images is not supported yet");
  return false;
}
