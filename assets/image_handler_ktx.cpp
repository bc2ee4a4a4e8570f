// KTX 1.1 files holding one square 2D texture with glType and glFormat 0: the first mipmap level is
// copied unchanged. 8-bit RGBA payloads upload as 32-bit pixels; any other internal format is a
// compressed payload the device must know.
#include <cstring>

#include "assets/image_decode_util.h"
#include "core/log.h"

namespace {

constexpr const char* kCategory = "KTX";
constexpr size_t kHeaderSize = 64;
constexpr uint8_t kIdentifier[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kEndianness = 0x04030201;
constexpr uint32_t kGlRgba = 0x1908;
constexpr uint32_t kGlRgba8 = 0x8058;

}  // namespace

// Header words: endianness 12, glType 16, glFormat 24, glInternalFormat 28, width 36, height 40, depth
// 44, array elements 48, faces 52, mipmap levels 56, key/value bytes 60. After the header and the
// key/value data each level starts with its 32-bit image size.
bool MImageHandlerKTX::Decode(const uint8_t* data, size_t size, MImageRecord* image, bool writePixels,
                              bool alphaMerge) {
  if (size < kHeaderSize || std::memcmp(data, kIdentifier, sizeof(kIdentifier)) != 0) {
    MLog(kLogDiagnostic, kCategory, "not a KTX 1.1 file");
    return false;
  }
  if (ImageLe32(data + 12) != kEndianness) {
    MLog(kLogDiagnostic, kCategory, "unsupported byte order");
    return false;
  }
  const uint32_t glType = ImageLe32(data + 16);
  const uint32_t glFormat = ImageLe32(data + 24);
  if (glType != 0 || glFormat != 0) {
    MLog(kLogDiagnostic, kCategory, "unsupported glType 0x%X and glFormat 0x%X", glType, glFormat);
    return false;
  }
  const uint32_t width = ImageLe32(data + 36);
  const uint32_t height = ImageLe32(data + 40);
  if (width != height || width == 0 || (width & (width - 1)) != 0) {
    MLog(kLogDiagnostic, kCategory, "image of %ux%u pixels is not a power-of-two square", width, height);
    return false;
  }
  if (!ImageCheckSize(kCategory, width, height)) return false;
  // Writers put 0 or 1 in the depth, array and face counts of a plain 2D texture.
  if (ImageLe32(data + 44) > 1 || ImageLe32(data + 48) > 1 || ImageLe32(data + 52) > 1) {
    MLog(kLogDiagnostic, kCategory, "unsupported texture layout (3D, array or cube map)");
    return false;
  }
  const uint64_t at = kHeaderSize + static_cast<uint64_t>(ImageLe32(data + 60));
  if (at > size || size - at < 4) {
    MLog(kLogDiagnostic, kCategory, "file is too short");
    return false;
  }
  const uint32_t bytes = ImageLe32(data + at);
  if (bytes == 0 || bytes > kImageDecodePixels * 4) {
    MLog(kLogDiagnostic, kCategory, "invalid image size of %u bytes", bytes);
    return false;
  }
  if (size - at - 4 < bytes) {
    MLog(kLogDiagnostic, kCategory, "file is too short");
    return false;
  }
  if (writePixels) std::memcpy(MImageDecodeBuffer(), data + at + 4, bytes);
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->hasAlpha = false;
  image->plainPixels = false;
  const uint32_t internalFormat = ImageLe32(data + 28);
  const bool rgba8 = (internalFormat == kGlRgba8 || internalFormat == kGlRgba) &&
                     bytes == static_cast<uint64_t>(width) * height * 4;
  image->format = rgba8 ? kImageFormatKtx : kImageFormatKtxCompressed;
  image->payloadSize = bytes;
  image->glInternalFormat = internalFormat;
  return true;
}

bool MImageHandlerKTX::Encode(std::vector<uint8_t>* out, const MImageRecord& image, int quality) {
  MLog(kLogDiagnostic, "DDS", "encoding of PVR images is not supported yet.");
  return false;
}
