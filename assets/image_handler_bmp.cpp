// Windows bitmaps: OS/2 core and Windows info headers, 1-32 bits per pixel, RLE4, RLE8 and bit fields.
#include <cstring>

#include "assets/image_decode_util.h"
#include "core/log.h"

namespace {

constexpr const char* kCategory = "BMP";
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;

// Colour-mapped rows convert through ready pixels (main thread only, like the decode buffer).
uint32_t g_palette[256];
// Entries the file's palette declares; higher indices are refused.
int g_paletteCount = 0;

struct BmpLayout {
  int64_t width = 0;
  int64_t height = 0;
  bool topDown = false;
  int bitsPerPixel = 0;
  uint32_t compression = 0;
  size_t dataOffset = 0;
};

// Fills the palette with `count` entries of `entrySize` bytes (B, G, R[, unused]) from `offset`; entries
// the file does not hold stay opaque black.
void ReadPalette(const uint8_t* data, size_t size, size_t offset, int entrySize, int count) {
  for (uint32_t& entry : g_palette) entry = 0xFF000000u;
  g_paletteCount = count;
  for (int i = 0; i < count; ++i) {
    size_t at = offset + static_cast<size_t>(i) * entrySize;
    if (at > size || size - at < static_cast<size_t>(entrySize)) break;
    g_palette[i] = ImageOpaque(data[at + 2], data[at + 1], data[at]);
  }
}

uint32_t Pixel565(uint32_t v) {
  return ImageOpaque(static_cast<uint8_t>((v >> 11 & 31) << 3), static_cast<uint8_t>((v >> 5 & 63) << 2),
                     static_cast<uint8_t>((v & 31) << 3));
}

// How each row of an uncompressed or bit-field image becomes pixels.
enum class RowKind { kIndexed, k555, k565, kCopy32, kAlphaFirst32, k24 };

bool DecodeRows(const uint8_t* data, size_t size, const BmpLayout& bmp, RowKind kind, uint32_t* out) {
  const int64_t width = bmp.width;
  const int64_t rowBits = width * bmp.bitsPerPixel;
  const int64_t stride = (rowBits + 31) / 32 * 4;
  // The last row may lack its padding; every pixel must be there.
  const int64_t needed = stride * (bmp.height - 1) + (rowBits + 7) / 8;
  if (bmp.dataOffset > size || static_cast<int64_t>(size - bmp.dataOffset) < needed) {
    MLog(kLogDiagnostic, kCategory, "pixel data is truncated");
    return false;
  }
  const int bpp = bmp.bitsPerPixel;
  for (int64_t r = 0; r < bmp.height; ++r) {
    const uint8_t* row = data + bmp.dataOffset + r * stride;
    uint32_t* dst = out + (bmp.topDown ? r : bmp.height - 1 - r) * width;
    for (int64_t x = 0; x < width; ++x) {
      switch (kind) {
        case RowKind::kIndexed: {
          int64_t bit = x * bpp;
          int shift = 8 - bpp - static_cast<int>(bit & 7);
          int index = row[bit >> 3] >> shift & ((1 << bpp) - 1);
          if (index >= g_paletteCount) {
            MLog(kLogDiagnostic, kCategory, "palette index %d out of range", index);
            return false;
          }
          dst[x] = g_palette[index];
          break;
        }
        case RowKind::k555: dst[x] = ImagePixel555(ImageLe16(row + x * 2)); break;
        case RowKind::k565: dst[x] = Pixel565(ImageLe16(row + x * 2)); break;
        case RowKind::kCopy32: dst[x] = ImageLe32(row + x * 4); break;
        case RowKind::kAlphaFirst32: {
          const uint8_t* p = row + x * 4;
          dst[x] = ImageOpaque(p[3], p[2], p[1]);
          break;
        }
        case RowKind::k24: {
          const uint8_t* p = row + x * 3;
          dst[x] = ImageOpaque(p[2], p[1], p[0]);
          break;
        }
      }
    }
  }
  return true;
}

// RLE4 / RLE8: count byte > 0 repeats a colour (RLE4: two alternating nibble colours); 0,0 ends the line;
// 0,1 ends the bitmap; 0,2,dx,dy moves; 0,n copies n literal indices padded to 16 bits. A row is as long
// as a stored row: the width padded to 32 bits of pixels. A run that passes the end of that row continues
// at the start of the next one (a row filled exactly and then ended with 0,0 moves down once, not twice);
// pixels in the padding are dropped, so writers such as ImageMagick that run each row over its padding
// decode as they meant. What a run would spill past the last row is clipped, but a run or literal that
// starts below the image (line ends or moves took it there) is refused, as are indices outside the
// palette. The data ending early ends the bitmap.
class RleWriter {
 public:
  RleWriter(const BmpLayout& bmp, uint32_t* out)
      : m_bmp(bmp), m_out(out), m_rowLength((bmp.width * bmp.bitsPerPixel + 31) / 32 * 32 / bmp.bitsPerPixel) {}

  bool Put(unsigned index) {
    if (index >= static_cast<unsigned>(g_paletteCount)) {
      MLog(kLogDiagnostic, kCategory, "palette index %u out of range", index);
      return false;
    }
    if (m_x >= m_rowLength) {
      m_x = 0;
      ++m_row;
    }
    if (m_row < m_bmp.height && m_x < m_bmp.width) m_out[(m_bmp.height - 1 - m_row) * m_bmp.width + m_x] = g_palette[index];
    ++m_x;
    return true;
  }
  // True once line ends or moves have left the image: data that still follows runs past its end.
  bool PastTheEnd() const { return m_row >= m_bmp.height; }
  void EndLine() {
    m_x = 0;
    ++m_row;
  }
  void Move(unsigned dx, unsigned dy) {
    m_x += dx;
    m_row += dy;
  }

 private:
  const BmpLayout& m_bmp;
  uint32_t* m_out;
  int64_t m_rowLength;  // pixels of a stored row, padding included
  int64_t m_x = 0;
  int64_t m_row = 0;  // in file order, from the bottom
};

bool DecodeRle(const uint8_t* data, size_t size, const BmpLayout& bmp, bool rle4, uint32_t* out) {
  for (int64_t i = 0; i < bmp.width * bmp.height; ++i) out[i] = g_palette[0];
  RleWriter writer(bmp, out);
  size_t at = bmp.dataOffset;
  while (at + 2 <= size) {
    const unsigned count = data[at];
    const unsigned value = data[at + 1];
    at += 2;
    if ((count > 0 || value >= 3) && writer.PastTheEnd()) {
      MLog(kLogDiagnostic, kCategory, "RLE data runs past the end of the image");
      return false;
    }
    if (count > 0) {
      for (unsigned i = 0; i < count; ++i) {
        if (!writer.Put(rle4 ? (i & 1 ? value & 15 : value >> 4) : value)) return false;
      }
    } else if (value == 0) {
      writer.EndLine();
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (at + 2 > size) break;
      writer.Move(data[at], data[at + 1]);
      at += 2;
    } else {
      size_t bytes = rle4 ? (value + 1) / 2 : value;
      for (unsigned i = 0; i < value; ++i) {
        const size_t byte = at + (rle4 ? i / 2 : i);
        if (byte >= size) break;
        if (!writer.Put(rle4 ? (i & 1 ? data[byte] & 15 : data[byte] >> 4) : data[byte])) return false;
      }
      at += bytes + (bytes & 1);
    }
  }
  return true;
}

}  // namespace

bool MImageHandlerBmp::Decode(const uint8_t* data, size_t size, MImageRecord* image, bool writePixels,
                              bool alphaMerge) {
  if (size < kFileHeaderSize || data[0] != 'B' || data[1] != 'M') {
    MLog(kLogDiagnostic, kCategory, "not a BMP file");
    return false;
  }
  if (size < kFileHeaderSize + 4) {
    MLog(kLogDiagnostic, kCategory, "file is too short");
    return false;
  }
  BmpLayout bmp;
  bmp.dataOffset = ImageLe32(data + 10);
  const uint32_t headerSize = ImageLe32(data + 14);
  size_t paletteOffset = kFileHeaderSize + headerSize;
  int entrySize = 4;
  uint32_t colorsUsed = 0;
  int planes = 0;
  if (headerSize == 12) {
    if (size < kFileHeaderSize + 12) {
      MLog(kLogDiagnostic, kCategory, "file is too short");
      return false;
    }
    bmp.width = ImageLe16(data + 18);
    bmp.height = ImageLe16(data + 20);
    planes = ImageLe16(data + 22);
    bmp.bitsPerPixel = ImageLe16(data + 24);
    entrySize = 3;
  } else if (headerSize >= kInfoHeaderSize) {
    if (size < kFileHeaderSize + kInfoHeaderSize) {
      MLog(kLogDiagnostic, kCategory, "file is too short");
      return false;
    }
    bmp.width = static_cast<int32_t>(ImageLe32(data + 18));
    bmp.height = static_cast<int32_t>(ImageLe32(data + 22));
    planes = ImageLe16(data + 26);
    bmp.bitsPerPixel = ImageLe16(data + 28);
    bmp.compression = ImageLe32(data + 30);
    colorsUsed = ImageLe32(data + 46);
    if (bmp.height < 0) {
      bmp.topDown = true;
      bmp.height = -bmp.height;
    }
  } else {
    MLog(kLogDiagnostic, kCategory, "unsupported header size %u", headerSize);
    return false;
  }

  const int bpp = bmp.bitsPerPixel;
  if (planes != 1) {
    MLog(kLogDiagnostic, kCategory, "invalid number of planes %d", planes);
    return false;
  }
  if (bmp.compression > 3) {
    MLog(kLogDiagnostic, kCategory, "unsupported compression method %d", static_cast<int>(bmp.compression));
    return false;
  }
  if (bmp.compression == 1 && bpp != 8) {
    MLog(kLogDiagnostic, kCategory, "unsupported bit depth of %d for RLE8 method", bpp);
    return false;
  }
  if (bmp.compression == 2 && bpp != 4) {
    MLog(kLogDiagnostic, kCategory, "unsupported bit depth of %d for RLE4 method", bpp);
    return false;
  }
  if (bmp.compression == 3 && bpp != 16 && bpp != 32) {
    MLog(kLogDiagnostic, kCategory, "unsupported bit depth of %d for bitfields method", bpp);
    return false;
  }
  if (bmp.compression == 0 && bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    MLog(kLogDiagnostic, kCategory, "unsupported bit depth of %d for uncompressed data", bpp);
    return false;
  }
  if (!ImageCheckSize(kCategory, bmp.width, bmp.height)) return false;
  if (bmp.dataOffset >= size) {
    MLog(kLogDiagnostic, kCategory, "pixel data is missing");
    return false;
  }

  if (bpp <= 8) {
    const uint32_t entries = 1u << bpp;
    if (colorsUsed > entries) {
      MLog(kLogDiagnostic, kCategory, "palette of %u colours is too large for %d bits", colorsUsed, bpp);
      return false;
    }
    ReadPalette(data, size, paletteOffset, entrySize, static_cast<int>(colorsUsed > 0 ? colorsUsed : entries));
  }

  uint32_t* out = MImageDecodeBuffer();
  image->hasAlpha = false;
  bool ok = true;
  if (bmp.compression == 1 || bmp.compression == 2) {
    if (bmp.topDown) {
      MLog(kLogDiagnostic, kCategory, "RLE images cannot be stored top-down");
      return false;
    }
    ok = DecodeRle(data, size, bmp, bmp.compression == 2, out);
  } else if (bmp.compression == 3) {
    // Masks follow the 40-byte header (or are part of a larger header). A file whose pixel data starts
    // where the masks should be has no masks to tell the channels apart: it is refused like any other
    // masks, never decoded with guessed ones.
    const size_t masksAt = kFileHeaderSize + kInfoHeaderSize;
    const bool hasMasks = bmp.dataOffset >= masksAt + 12 || headerSize >= kInfoHeaderSize + 12;
    if (!hasMasks || size < masksAt + 12) {
      MLog(kLogDiagnostic, kCategory, "unsupported bit field masks (other masks): the file has no room for them");
      return false;
    }
    const uint32_t red = ImageLe32(data + masksAt);
    const uint32_t green = ImageLe32(data + masksAt + 4);
    const uint32_t blue = ImageLe32(data + masksAt + 8);
    RowKind kind;
    if (bpp == 16 && red == 0x7C00 && green == 0x03E0 && blue == 0x001F) {
      kind = RowKind::k555;
    } else if (bpp == 16 && red == 0xF800 && green == 0x07E0 && blue == 0x001F) {
      kind = RowKind::k565;
    } else if (bpp == 32 && red == 0x00FF0000 && green == 0x0000FF00 && blue == 0x000000FF) {
      kind = RowKind::kCopy32;
      image->hasAlpha = true;
    } else if (bpp == 32 && red == 0xFF000000u && green == 0x00FF0000 && blue == 0x0000FF00) {
      kind = RowKind::kAlphaFirst32;
    } else {
      MLog(kLogDiagnostic, kCategory, "unsupported bit field masks %08X/%08X/%08X", red, green, blue);
      return false;
    }
    ok = DecodeRows(data, size, bmp, kind, out);
  } else {
    RowKind kind = bpp <= 8 ? RowKind::kIndexed : bpp == 16 ? RowKind::k555 : bpp == 24 ? RowKind::k24 : RowKind::kCopy32;
    image->hasAlpha = bpp == 32;
    ok = DecodeRows(data, size, bmp, kind, out);
  }
  if (!ok) return false;

  image->width = static_cast<int>(bmp.width);
  image->height = static_cast<int>(bmp.height);
  image->plainPixels = true;
  image->format = kImageFormatArgb8888;
  image->payloadSize = static_cast<size_t>(bmp.width * bmp.height) * 4;
  return true;
}

bool MImageHandlerBmp::Encode(std::vector<uint8_t>* out, const MImageRecord& image, int quality) {
  if (!ImageCheckEncodable(kCategory, image)) return false;
  const size_t width = static_cast<size_t>(image.width);
  const size_t height = static_cast<size_t>(image.height);
  const size_t bytesPerPixel = image.hasAlpha ? 4 : 3;
  const size_t stride = (width * bytesPerPixel + 3) & ~static_cast<size_t>(3);
  const size_t dataSize = stride * height;
  const size_t headerSize = kFileHeaderSize + kInfoHeaderSize;

  out->clear();
  out->reserve(headerSize + dataSize);
  out->push_back('B');
  out->push_back('M');
  ImagePut32(out, static_cast<uint32_t>(headerSize + dataSize));
  ImagePut32(out, 0);
  ImagePut32(out, static_cast<uint32_t>(headerSize));
  ImagePut32(out, kInfoHeaderSize);
  ImagePut32(out, static_cast<uint32_t>(width));
  ImagePut32(out, static_cast<uint32_t>(height));
  ImagePut16(out, 1);
  ImagePut16(out, static_cast<uint32_t>(bytesPerPixel * 8));
  ImagePut32(out, 0);
  ImagePut32(out, static_cast<uint32_t>(dataSize));
  ImagePut32(out, 2835);
  ImagePut32(out, 2835);
  ImagePut32(out, 0);
  ImagePut32(out, 0);

  ImagePutBgrRowsBottomUp(out, image, 4);
  return true;
}
