// The decoder table, the shared decode buffer and loading an image file by path.
#include "assets/image_handler.h"

#include <SDL_pixels.h>

#include <cstring>
#include <string>
#include <strings.h>

#include "assets/image_decode_util.h"
#include "assets/resource_archive.h"
#include "core/log.h"

namespace {

// Zero-initialised storage: pages are only committed once an image of that size is decoded.
uint32_t g_decodeBuffer[kImageDecodePixels];

// One handler object per format, alive for the whole run.
MImageHandlerBmp g_bmp;
MImageHandlerJpg g_jpg;
MImageHandlerTga g_tga;
MImageHandlerPng g_png;
MImageHandlerGif g_gif;
MImageHandlerDDS g_dds;
MImageHandlerPVR g_pvr;
MImageHandlerKTX g_ktx;

// The two tables line up index for index with the public decoder indexes. Each extension must be
// exactly four characters, because only the path's last four are compared.
MImageHandler* const g_handlers[kImageHandlerCount] = {&g_bmp, &g_jpg, &g_tga, &g_png, &g_gif, &g_dds, &g_pvr, &g_ktx};
const char* const g_extensions[kImageHandlerCount] = {".bmp", ".jpg", ".tga", ".png", ".gif", ".dds", ".pvr", ".ktx"};

}  // namespace

// Every decode writes into this one buffer, so a caller must use the pixels before the next
// decode.
uint32_t* MImageDecodeBuffer() { return g_decodeBuffer; }

MImageHandler* MImageHandlerAt(int index) {
  return index >= 0 && index < kImageHandlerCount ? g_handlers[index] : nullptr;
}

// E.g. "title.PNG" ends in ".PNG", which matches ".png" ignoring case, giving 3; "a.jpeg" gives
// -1. The length check keeps path + length - 4 inside the string.
int MImageHandlerIndexForPath(const char* path) {
  if (!path) return -1;
  size_t length = std::strlen(path);
  if (length < 4) return -1;
  for (int i = 0; i < kImageHandlerCount; ++i) {
    if (strcasecmp(path + length - 4, g_extensions[i]) == 0) return i;
  }
  return -1;
}

bool MImageDecode(int index, const uint8_t* data, size_t size, MImageRecord* image, bool writePixels) {
  // Null data with zero size is allowed and passed on to the decoders.
  if (!image || (!data && size > 0)) return false;
  if (index == kImageHandlerTryAll) {
    for (MImageHandler* handler : g_handlers) {
      *image = MImageRecord();
      if (handler->Decode(data, size, image, writePixels, false)) return true;
    }
    return false;
  }
  MImageHandler* handler = MImageHandlerAt(index);
  if (!handler) return false;
  *image = MImageRecord();
  return handler->Decode(data, size, image, writePixels, false);
}

bool MImageEncode(int index, std::vector<uint8_t>* out, const MImageRecord& image, int quality) {
  MImageHandler* handler = MImageHandlerAt(index);
  return handler && out && handler->Encode(out, image, quality);
}

bool MImageReadFile(const char* path, MResourceBytes* out) {
  // Image files, like every game file, come through the archives first, then the filesystem.
  *out = MResourceBytes();
  return path && MResourceReadWhole(path, out, 0);
}

bool MImageLoadFile(const char* path, MImageRecord* image, bool alphaCompanion) {
  int index = MImageHandlerIndexForPath(path);
  MResourceBytes bytes;
  if (index < 0 || !image || !MImageReadFile(path, &bytes)) return false;
  if (!MImageDecode(index, bytes.data.get(), bytes.size, image, true)) return false;
  if (!alphaCompanion) return true;

  // The last four characters are the extension (index >= 0 guarantees at least four), so "bg.png"
  // looks for "bg_a.png". `bytes` is reused for the companion.
  std::string companion(path, std::strlen(path) - 4);
  companion += "_a.png";
  // A missing companion is not an error; the image stays as decoded.
  if (!MImageReadFile(companion.c_str(), &bytes)) return true;
  // Alpha can only be merged into plain 32-bit pixels.
  if (!image->plainPixels) {
    MLog(kLogDiagnostic, "PNG", "alpha image %s ignored: the image holds a compressed payload", companion.c_str());
    return true;
  }
  // The merge checks the companion's size before it touches the buffer, so a refused companion leaves
  // the image as decoded.
  MImageRecord merged = *image;
  // The PNG handler decodes the companion in alpha-merge mode into a copy of the record; the copy
  // is kept only on success, and a refused companion still returns true.
  if (g_png.Decode(bytes.data.get(), bytes.size, &merged, true, true)) *image = merged;
  return true;
}

uint32_t MImageSdlFormat(MImagePixelFormat format) {
  switch (format) {
    case kImageFormatDxt5: return SDL_DEFINE_PIXELFOURCC('D', 'X', 'T', '5');
    case kImageFormatPvrtc4: return SDL_DEFINE_PIXELFOURCC('P', 'V', 'R', '2');
    case kImageFormatKtx: return SDL_PIXELFORMAT_BGR888;
    case kImageFormatKtxCompressed: return SDL_PIXELFORMAT_UNKNOWN;
    default: return SDL_PIXELFORMAT_ARGB8888;
  }
}

const char* MImageFormatName(MImagePixelFormat format) {
  switch (format) {
    case kImageFormatDxt5: return "DXT5";
    case kImageFormatPvrtc4: return "PVRTC";
    case kImageFormatKtx: return "KTX";
    case kImageFormatKtxCompressed: return "compressed KTX";
    default: return "ARGB8888";
  }
}

// Worked value: 0x80112233 becomes 0x80002200 | 0x11 | 0x330000 = 0x80332211; alpha and green
// stay, red and blue trade places.
void MImageArgbToRgba(uint32_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t p = pixels[i];
    // Bytes B, G, R, A become R, G, B, A: swap the red and blue bytes.
    pixels[i] = (p & 0xFF00FF00u) | (p >> 16 & 0xFF) | (p & 0xFF) << 16;
  }
}

// E.g. 4096x1024 = 4194304 passes. For 4096x1025, 4194304 / 1025 truncates to 4091, and 4096 >
// 4091 is refused; the truncating division gives the same answer as the exact product test.
bool ImageCheckSize(const char* category, int64_t width, int64_t height) {
  if (width < 1 || height < 1) {
    MLog(kLogDiagnostic, category, "invalid image size %lldx%lld", static_cast<long long>(width),
         static_cast<long long>(height));
    return false;
  }
  // Divided, not multiplied: two 32-bit header fields can make a product past the signed 64-bit range.
  if (width > static_cast<int64_t>(kImageDecodePixels) / height) {
    MLog(kLogDiagnostic, category, "image of %lldx%lld pixels exceeds the decode buffer of %zu pixels",
         static_cast<long long>(width), static_cast<long long>(height), kImageDecodePixels);
    return false;
  }
  return true;
}

// A compressed payload is refused before its size is checked.
bool ImageCheckEncodable(const char* category, const MImageRecord& image) {
  if (!image.plainPixels) {
    MLog(kLogDiagnostic, category, "cannot encode a compressed %s payload", MImageFormatName(image.format));
    return false;
  }
  return ImageCheckSize(category, image.width, image.height);
}

// Rows are padded to a multiple of rowAlign, which must be at least 1; e.g. width 5 without alpha
// gives 15 bytes, stride 16, one zero byte per row.
void ImagePutBgrRowsBottomUp(std::vector<uint8_t>* out, const MImageRecord& image, size_t rowAlign) {
  const size_t width = static_cast<size_t>(image.width);
  const size_t height = static_cast<size_t>(image.height);
  const size_t rowBytes = width * (image.hasAlpha ? 4 : 3);
  const size_t stride = (rowBytes + rowAlign - 1) / rowAlign * rowAlign;
  out->reserve(out->size() + stride * height);
  const uint8_t* pixels = reinterpret_cast<const uint8_t*>(MImageDecodeBuffer());
  for (size_t r = 0; r < height; ++r) {
    // Source rows are always width x 4 bytes apart, even when the output drops alpha; starting
    // from the last row writes the image bottom-up.
    const uint8_t* src = pixels + (height - 1 - r) * width * 4;
    for (size_t x = 0; x < width; ++x, src += 4) {
      out->push_back(src[2]);
      out->push_back(src[1]);
      out->push_back(src[0]);
      if (image.hasAlpha) out->push_back(src[3]);
    }
    out->insert(out->end(), stride - rowBytes, 0);
  }
}
