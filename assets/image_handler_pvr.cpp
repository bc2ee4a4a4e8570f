// PVR version 3 containers holding one square PVRTC 4-bit RGBA surface, copied unchanged for the device.
#include <cstring>

#include "assets/image_decode_util.h"
#include "core/log.h"

namespace {

constexpr const char* kCategory = "PVR";
// The metadata block, whose length is the word at offset 48, follows the header before the surface
// data.
constexpr size_t kHeaderSize = 52;
constexpr uint32_t kVersion3 = 0x03525650;
constexpr uint64_t kPvrtc4Rgba = 3;

}  // namespace

bool MImageHandlerPVR::Decode(const uint8_t* data, size_t size, MImageRecord* image, bool writePixels,
                              bool alphaMerge) {
  if (size < kHeaderSize || ImageLe32(data) != kVersion3) {
    MLog(kLogDiagnostic, kCategory, "not a PVR version 3 file");
    return false;
  }
  // Two 32-bit words, with the low word at offset 8, form the 64-bit pixel format, which must
  // equal kPvrtc4Rgba exactly.
  const uint64_t pixelFormat = ImageLe32(data + 8) | static_cast<uint64_t>(ImageLe32(data + 12)) << 32;
  if (pixelFormat != kPvrtc4Rgba) {
    MLog(kLogDiagnostic, kCategory, "unsupported pixel format %llu", static_cast<unsigned long long>(pixelFormat));
    return false;
  }
  // Linear colour, unsigned bytes, one 2D surface, one face, one mipmap level.
  if (ImageLe32(data + 16) != 0 || ImageLe32(data + 20) != 0 || ImageLe32(data + 32) != 1 || ImageLe32(data + 36) != 1 ||
      ImageLe32(data + 40) != 1 || ImageLe32(data + 44) != 1) {
    MLog(kLogDiagnostic, kCategory, "unsupported surface layout");
    return false;
  }
  // Height comes before width in the header.
  const uint32_t height = ImageLe32(data + 24);
  const uint32_t width = ImageLe32(data + 28);
  // width & (width - 1) clears the lowest set bit, so it is zero only for a power of two: 64 & 63
  // is 0, but 48 & 47 is 32.
  if (width != height || width == 0 || (width & (width - 1)) != 0) {
    MLog(kLogDiagnostic, kCategory, "image of %ux%u pixels is not a power-of-two square", width, height);
    return false;
  }
  if (!ImageCheckSize(kCategory, width, height)) return false;
  // 4 bits per pixel, at least one 8 x 8 block area.
  const size_t side = width < 8 ? 8 : width;
  // A 4 x 4 surface is padded to 8 x 8 and needs 8 x 8 / 2 = 32 bytes; a 256 x 256 surface needs
  // 32,768.
  const size_t bytes = side * side / 2;
  const uint64_t at = kHeaderSize + static_cast<uint64_t>(ImageLe32(data + 48));
  // Testing at > size first keeps size - at from wrapping when the metadata length points past the
  // end.
  if (at > size || size - at < bytes) {
    MLog(kLogDiagnostic, kCategory, "file is too short");
    return false;
  }
  if (writePixels) std::memcpy(MImageDecodeBuffer(), data + at, bytes);
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->hasAlpha = true;
  image->plainPixels = false;
  image->format = kImageFormatPvrtc4;
  image->payloadSize = bytes;
  return true;
}

bool MImageHandlerPVR::Encode(std::vector<uint8_t>* out, const MImageRecord& image, int quality) {
  MLog(kLogDiagnostic, "DDS", "encoding of PVR images is not supported yet.");
  return false;
}
