// Truevision TGA: colour-mapped, grey and true-colour images, raw or run-length encoded, any origin.
#include "assets/image_decode_util.h"
#include "core/log.h"

namespace {

constexpr const char* kCategory = "TGA";
// The image ID field of data[0] bytes and then the colour map follow this fixed header.
constexpr size_t kHeaderSize = 18;

// Colour-mapped pixels convert through ready pixels (main thread only, like the decode buffer).
uint32_t g_palette[256];

// The pixel layout read from the header, shared by the raw and run-length decoders; depth is in
// bits, bytesPerPixel in whole bytes.
struct TgaLayout {
  int width = 0;
  int height = 0;
  int bytesPerPixel = 0;
  int depth = 0;
  bool indexed = false;
  bool rightToLeft = false;
  bool topFirst = false;
};

// One byte indexes g_palette, two go through ImagePixel555, three reach ImageOpaque in reverse
// file order, and four are read as one little-endian word, keeping the file's fourth byte.
uint32_t ReadPixel(const TgaLayout& tga, const uint8_t* p) {
  switch (tga.bytesPerPixel) {
    case 1: return g_palette[p[0]];
    case 2: return ImagePixel555(ImageLe16(p));
    case 3: return ImageOpaque(p[2], p[1], p[0]);
    default: return ImageLe32(p);
  }
}

// Where the pixel at (column, row) in file order lands in the decode buffer.
inline uint32_t* Target(const TgaLayout& tga, uint32_t* out, int column, int row) {
  // Bottom-first files fill the buffer from its last row up: with height 4, file row 0 lands in
  // buffer row 3.
  int y = tga.topFirst ? row : tga.height - 1 - row;
  int x = tga.rightToLeft ? tga.width - 1 - column : column;
  return out + static_cast<size_t>(y) * tga.width + x;
}

bool DecodeRaw(const uint8_t* data, size_t size, size_t at, const TgaLayout& tga, uint32_t* out) {
  // The whole pixel block is checked against the file once, so the loop reads without further
  // bounds tests.
  const size_t needed = static_cast<size_t>(tga.width) * tga.height * tga.bytesPerPixel;
  if (at > size || size - at < needed) {
    MLog(kLogDiagnostic, kCategory, "file is too short");
    return false;
  }
  const uint8_t* p = data + at;
  for (int r = 0; r < tga.height; ++r) {
    for (int c = 0; c < tga.width; ++c, p += tga.bytesPerPixel) *Target(tga, out, c, r) = ReadPixel(tga, p);
  }
  return true;
}

// Packets: a header byte with the top bit set repeats the next pixel (header & 127) + 1 times, otherwise
// (header & 127) + 1 literal pixels follow. A packet never crosses the end of a row.
bool DecodeRle(const uint8_t* data, size_t size, size_t at, const TgaLayout& tga, uint32_t* out) {
  const size_t bpp = static_cast<size_t>(tga.bytesPerPixel);
  for (int r = 0; r < tga.height; ++r) {
    int c = 0;
    while (c < tga.width) {
      if (at >= size) {
        MLog(kLogDiagnostic, kCategory, "end of file met while decompressing");
        return false;
      }
      const uint8_t header = data[at++];
      // Header 0x83 has the top bit set and repeats one pixel 4 times, taking bpp bytes; header
      // 0x02 brings 3 literal pixels, taking 3 x bpp bytes.
      const int length = (header & 127) + 1;
      if (c + length > tga.width) {
        MLog(kLogDiagnostic, kCategory, "decompressing past the end of the current scanline at %d,%d; length was %d", c,
             r, length);
        return false;
      }
      const size_t bytes = header & 128 ? bpp : bpp * length;
      // After the header byte, at is at most size, so size - at cannot wrap.
      if (size - at < bytes) {
        MLog(kLogDiagnostic, kCategory, "end of file met while decompressing");
        return false;
      }
      if (header & 128) {
        const uint32_t pixel = ReadPixel(tga, data + at);
        for (int i = 0; i < length; ++i) *Target(tga, out, c + i, r) = pixel;
      } else {
        for (int i = 0; i < length; ++i) *Target(tga, out, c + i, r) = ReadPixel(tga, data + at + i * bpp);
      }
      at += bytes;
      c += length;
    }
  }
  return true;
}

}  // namespace

bool MImageHandlerTga::Decode(const uint8_t* data, size_t size, MImageRecord* image, bool writePixels,
                              bool alphaMerge) {
  // A file of 17 bytes or fewer cannot hold the 18-byte header.
  if (size <= 17) {
    MLog(kLogDiagnostic, kCategory, "file is too short");
    return false;
  }
  const int mapType = data[1];
  const int imageType = data[2];
  const unsigned mapFirst = ImageLe16(data + 3);
  const unsigned mapLength = ImageLe16(data + 5);
  const int mapEntryBits = data[7];
  TgaLayout tga;
  tga.width = ImageLe16(data + 12);
  tga.height = ImageLe16(data + 14);
  tga.depth = data[16];
  // Bit 4 of the descriptor byte marks right-to-left columns and bit 5 marks top-first rows;
  // Target applies both.
  tga.rightToLeft = data[17] & 0x10;
  tga.topFirst = data[17] & 0x20;

  size_t at = kHeaderSize + data[0];
  if (at > size) {
    MLog(kLogDiagnostic, kCategory, "file is too short");
    return false;
  }
  // The palette is reset on each decode, so indices the current map leaves out read as 0xFF000000
  // rather than an earlier file's colours.
  for (uint32_t& entry : g_palette) entry = 0xFF000000u;
  if (mapType != 0) {
    if (mapEntryBits != 24) {
      MLog(kLogDiagnostic, kCategory, "unsupported color map entry size of %d bits", mapEntryBits);
      return false;
    }
    if (size - at < static_cast<size_t>(mapLength) * 3) {
      MLog(kLogDiagnostic, kCategory, "file is too short");
      return false;
    }
    // Entry i of the map belongs to index first + i; indices the map does not cover stay black.
    for (unsigned i = 0; i < mapLength && mapFirst + i < 256; ++i) {
      const uint8_t* p = data + at + i * 3;
      g_palette[mapFirst + i] = ImageOpaque(p[2], p[1], p[0]);
    }
    at += static_cast<size_t>(mapLength) * 3;
  }

  // The low three bits pick colour-mapped (1), true-colour (2) or grey (3); bit 3 selects
  // run-length packets.
  const int kind = imageType & 7;
  const bool validDepth = tga.depth == 8 || tga.depth == 15 || tga.depth == 16 || tga.depth == 24 || tga.depth == 32;
  // True-colour images need more than 8 bits per pixel; mapped and grey images need exactly 8, so
  // their pixels always go through g_palette.
  if (!validDepth || (kind == 2 && tga.depth == 8) || (kind != 2 && tga.depth != 8)) {
    MLog(kLogDiagnostic, kCategory, "unsupported pixel depth of %d", tga.depth);
    return false;
  }
  if (kind == 1 && mapType == 0) {
    MLog(kLogDiagnostic, kCategory, "colour-mapped image without a colour map");
    return false;
  }
  // Grey images reuse the one-byte path: each index maps to the grey of the same level.
  if (kind == 3) {
    for (int i = 0; i < 256; ++i) g_palette[i] = ImageOpaque(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i));
  } else if (kind != 1 && kind != 2) {
    MLog(kLogDiagnostic, kCategory, "unsupported image type %d", imageType);
    return false;
  }
  if (!ImageCheckSize(kCategory, tga.width, tga.height)) return false;
  // Rounds up to whole bytes: depth 15 takes 2 bytes, depth 24 takes 3.
  tga.bytesPerPixel = (tga.depth + 7) / 8;

  uint32_t* out = MImageDecodeBuffer();
  bool ok = imageType & 8 ? DecodeRle(data, size, at, tga, out) : DecodeRaw(data, size, at, tga, out);
  if (!ok) return false;
  image->width = tga.width;
  image->height = tga.height;
  image->hasAlpha = tga.depth == 32;
  image->plainPixels = true;
  image->format = kImageFormatArgb8888;
  image->payloadSize = static_cast<size_t>(tga.width) * tga.height * 4;
  return true;
}

bool MImageHandlerTga::Encode(std::vector<uint8_t>* out, const MImageRecord& image, int quality) {
  if (!ImageCheckEncodable(kCategory, image)) return false;
  // Width and height are 16-bit header fields.
  if (image.width > 65535 || image.height > 65535) {
    MLog(kLogDiagnostic, kCategory, "image of %dx%d pixels is too large for a TGA file", image.width, image.height);
    return false;
  }
  const size_t width = static_cast<size_t>(image.width);
  const size_t height = static_cast<size_t>(image.height);
  const size_t bytesPerPixel = image.hasAlpha ? 4 : 3;
  // Byte 2 is type 2, uncompressed true colour; descriptor byte 17 stays 0, which Decode reads as
  // bottom-first and left to right.
  out->assign(kHeaderSize, 0);
  (*out)[2] = 2;
  (*out)[12] = static_cast<uint8_t>(width);
  (*out)[13] = static_cast<uint8_t>(width >> 8);
  (*out)[14] = static_cast<uint8_t>(height);
  (*out)[15] = static_cast<uint8_t>(height >> 8);
  (*out)[16] = static_cast<uint8_t>(bytesPerPixel * 8);
  ImagePutBgrRowsBottomUp(out, image, 1);
  return true;
}
