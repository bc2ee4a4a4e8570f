// Cursor files: a directory of images (type 2 for cursors, 1 for icons), each entry with its hot spot,
// pointing at a bitmap without file header (colour rows, then a 1-bit transparency mask, both bottom-up
// and padded to 4 bytes, the header's height counting both) or at a PNG.
#include "engine/project_cursor.h"

#include <SDL.h>

#include <cstring>

#include "assets/image_handler.h"
#include "assets/resource_archive.h"
#include "core/log.h"

namespace {

// The directory is three 16-bit fields (reserved, type, image count); each entry is 16 bytes, and
// only the first entry is read.
constexpr size_t kDirectorySize = 6;
constexpr size_t kEntrySize = 16;
constexpr size_t kBitmapHeaderMin = 40;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// The handler id handed to MImageDecode for an embedded PNG.
constexpr int kPngHandler = 3;

// Both readers take little-endian values.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Only plain-pixel results within 1..kMaxSide on each side are accepted; the pixels are copied out
// of MImageDecodeBuffer right after the decode.
bool DecodePng(const uint8_t* data, size_t size, MCursorImage* out) {
  MImageRecord record;
  if (!MImageDecode(kPngHandler, data, size, &record, true) || !record.plainPixels) return false;
  if (record.width <= 0 || record.height <= 0 || record.width > MCursorImage::kMaxSide ||
      record.height > MCursorImage::kMaxSide)
    return false;
  const uint32_t* pixels = MImageDecodeBuffer();
  out->width = record.width;
  out->height = record.height;
  out->pixels.assign(pixels, pixels + size_t(record.width) * size_t(record.height));
  return true;
}

// The header's height counts colour rows plus mask rows, so it must be even: a 32x32 cursor stores
// 64.
bool DecodeBitmap(const uint8_t* data, size_t size, MCursorImage* out) {
  if (size < kBitmapHeaderMin) return false;
  const uint32_t headerSize = U32(data);
  const int32_t width = static_cast<int32_t>(U32(data + 4));
  const int32_t doubledHeight = static_cast<int32_t>(U32(data + 8));
  const uint16_t bits = U16(data + 14);
  const uint32_t compression = U32(data + 16);
  uint32_t colours = U32(data + 32);
  if (headerSize < kBitmapHeaderMin || headerSize > size || compression != 0) return false;
  if (width <= 0 || width > MCursorImage::kMaxSide || doubledHeight <= 0 || doubledHeight % 2 != 0 ||
      doubledHeight / 2 > MCursorImage::kMaxSide)
    return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  const int height = doubledHeight / 2;
  // A zero or oversized palette count becomes the full 2^bits, e.g. 4 bits gives 16 entries, 64
  // bytes of palette.
  if (bits <= 8 && (colours == 0 || colours > (1u << bits))) colours = 1u << bits;
  if (bits > 8) colours = 0;
  const size_t paletteAt = headerSize;
  const size_t pixelsAt = paletteAt + size_t(colours) * 4;
  // Rows are padded to 4 bytes: width 20 at 4 bits gives (80+31)/32*4 = 12 bytes, and its mask row
  // (20+31)/32*4 = 4 bytes.
  const size_t colourStride = (size_t(width) * bits + 31) / 32 * 4;
  const size_t maskStride = (size_t(width) + 31) / 32 * 4;
  const size_t maskAt = pixelsAt + colourStride * size_t(height);
  // The mask may be missing from 32-bit images whose alpha says everything.
  const bool hasMask = maskAt + maskStride * size_t(height) <= size;
  // Only 32-bit images may lack the mask; the colour rows must always fit.
  if (maskAt > size || (!hasMask && bits != 32)) return false;

  out->width = width;
  out->height = height;
  out->pixels.assign(size_t(width) * size_t(height), 0);
  bool anyAlpha = false;
  for (int y = 0; y < height; ++y) {
    // Rows are stored bottom-up, so output row y reads stored row height-1-y.
    const uint8_t* row = data + pixelsAt + colourStride * size_t(height - 1 - y);
    uint32_t* target = &out->pixels[size_t(y) * size_t(width)];
    for (int x = 0; x < width; ++x) {
      uint32_t pixel = 0;
      if (bits == 32) {
        const uint8_t* p = row + x * 4;
        pixel = uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        anyAlpha = anyAlpha || p[3] != 0;
      } else if (bits == 24) {
        const uint8_t* p = row + x * 3;
        pixel = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      } else {
        const size_t bit = size_t(x) * bits;
        // Pixels are packed most significant bits first: at 4 bits, x=0 shifts by 4 (high nibble),
        // x=1 by 0. An index beyond the palette uses entry 0.
        const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        const uint8_t* p = data + paletteAt + size_t(index < colours ? index : 0) * 4;
        pixel = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      }
      target[x] = pixel;
    }
  }
  // With alpha in a 32-bit image the alpha rules; otherwise the mask's set bits are transparent.
  const bool useMask = hasMask && !(bits == 32 && anyAlpha);
  for (int y = 0; y < height && useMask; ++y) {
    const uint8_t* row = data + maskAt + maskStride * size_t(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      uint32_t& pixel = out->pixels[size_t(y) * size_t(width) + size_t(x)];
      // The mask is also most significant bit first, one bit per pixel.
      const bool transparent = (row[x / 8] >> (7 - x % 8)) & 1;
      // Opaque pixels get alpha forced to 0xFF, so a 32-bit image whose alpha is all zero still
      // shows.
      pixel = transparent ? 0 : (pixel | 0xFF000000u);
    }
  }
  return true;
}

}  // namespace

// `out` is reset first, so every early false leaves it empty.
bool MDecodeCursor(const uint8_t* data, size_t size, MCursorImage* out) {
  if (!out) return false;
  *out = MCursorImage();
  if (!data || size < kDirectorySize + kEntrySize) return false;
  const uint16_t type = U16(data + 2);
  if (U16(data) != 0 || (type != 1 && type != 2) || U16(data + 4) == 0) return false;
  const uint8_t* entry = data + kDirectorySize;
  const uint32_t length = U32(entry + 8);
  const uint32_t offset = U32(entry + 12);
  // Written as length > size - offset so that offset + length cannot wrap around.
  if (offset > size || length > size - offset || length == 0) return false;
  const uint8_t* image = data + offset;
  // Data starting with the PNG signature goes to the PNG decoder; anything else is read as a
  // headerless bitmap.
  const bool ok = length >= sizeof(kPngSignature) && std::memcmp(image, kPngSignature, sizeof(kPngSignature)) == 0
                      ? DecodePng(image, length, out)
                      : DecodeBitmap(image, length, out);
  if (!ok) {
    *out = MCursorImage();
    return false;
  }
  // Icons keep their planes and bit count where cursors keep the hot spot.
  if (type == 2) {
    out->hotX = U16(entry + 4);
    out->hotY = U16(entry + 6);
    // The hot spot is clamped into the image, e.g. hotX 40 on a 32-wide cursor becomes 31. Icons
    // keep hot spot 0,0.
    if (out->hotX >= out->width) out->hotX = out->width - 1;
    if (out->hotY >= out->height) out->hotY = out->height - 1;
  }
  return true;
}

SDL_Cursor* MCreateCursorFromFile(const char* path) {
  MResourceBytes bytes;
  // Returns null before reading anything when the video subsystem is not initialised.
  if (!path || !SDL_WasInit(SDL_INIT_VIDEO) || !MResourceReadWhole(path, &bytes, 0)) return nullptr;
  MCursorImage image;
  if (!MDecodeCursor(bytes.data.get(), bytes.size, &image)) {
    MLog(kLogError, "Engine", "Invalid cursor file '%s'", path);
    return nullptr;
  }
  // The surface borrows image.pixels, so it is freed before image goes out of scope.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(image.pixels.data(), image.width, image.height, 32,
                                                            image.width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return nullptr;
  SDL_Cursor* cursor = SDL_CreateColorCursor(surface, image.hotX, image.hotY);
  SDL_FreeSurface(surface);
  return cursor;
}
