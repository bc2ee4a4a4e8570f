// Image handlers: decoders (and four encoders) that turn a whole image file in memory into pixels in the
// one shared decode buffer, chosen by the file's extension through the decoder table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct MResourceBytes;

/// Pixels the shared decode buffer holds (16 MiB of 32-bit values): the largest image the engine takes.
constexpr size_t kImageDecodePixels = 4194304;
/// Table index that asks every decoder in table order; the first that succeeds wins.
constexpr int kImageHandlerTryAll = 9;
/// Number of handlers in the decoder table.
constexpr int kImageHandlerCount = 8;

/// What the decode buffer holds after a decode, and so which texture format the device must create.
enum MImagePixelFormat : uint8_t {
  kImageFormatArgb8888 = 0,  // plain pixels, A << 24 | R << 16 | G << 8 | B
  kImageFormatDxt5 = 1,      // DXT5 blocks, unchanged from the file (FourCC "DXT5")
  kImageFormatPvrtc4 = 2,    // PVRTC 4 bits per pixel, unchanged (FourCC "PVR2")
  kImageFormatKtx = 3,       // 8-bit RGBA bytes from a KTX file, unchanged (SDL's BGR888 reads them)
  kImageFormatKtxCompressed = 4,  // a KTX payload in a compressed glInternalFormat: no device format
};

/// The image record a decoder fills in (the renderer copies it into its texture).
struct MImageRecord {
  int width = 0;
  int height = 0;
  bool hasAlpha = false;
  /// Set when the decode buffer holds 32-bit pixels; clear for a compressed payload.
  bool plainPixels = false;
  MImagePixelFormat format = kImageFormatArgb8888;
  /// Bytes of the decode buffer in use (width x height x 4 for plain pixels).
  size_t payloadSize = 0;
  /// The file's glInternalFormat for a KTX payload, else 0.
  uint32_t glInternalFormat = 0;
};

/// The decoder-table interface. One instance of each handler exists for the whole run (main thread only).
class MImageHandler {
 public:
  /// Slot 0: destroy.
  virtual ~MImageHandler() = default;

  /// Slot 1: decodes the file image `data` (`size` bytes) into the decode buffer and fills `image`.
  /// With `writePixels` false a decoder may stop after the header. `alphaMerge` (PNG only) takes the
  /// file as an alpha companion: its red channel becomes the alpha of the pixels already in the buffer.
  /// Returns false, with a level-3 message, for a file it does not accept; the buffer may then hold
  /// part of an image.
  virtual bool Decode(const uint8_t* data, size_t size, MImageRecord* image, bool writePixels,
                      bool alphaMerge) = 0;

  /// Slot 2: builds a complete file image of the decode buffer's pixels (bytes R, G, B, A in memory,
  /// rows from the top, `image` giving size and alpha) into `out`, owned by the caller. `quality` 1-100
  /// matters to JPEG only. Returns false, with a message, when the format cannot be written.
  virtual bool Encode(std::vector<uint8_t>* out, const MImageRecord& image, int quality) = 0;
};

/// Windows bitmaps (index 0): 1-32 bits, RLE4/RLE8, bit fields. Encodes 24 or 32 bits.
class MImageHandlerBmp : public MImageHandler {
 public:
  bool Decode(const uint8_t* data, size_t size, MImageRecord* image, bool writePixels, bool alphaMerge) override;
  bool Encode(std::vector<uint8_t>* out, const MImageRecord& image, int quality) override;
};

/// JPEG through libjpeg (index 1): greyscale or three-component colour. Encodes with a quality.
class MImageHandlerJpg : public MImageHandler {
 public:
  bool Decode(const uint8_t* data, size_t size, MImageRecord* image, bool writePixels, bool alphaMerge) override;
  bool Encode(std::vector<uint8_t>* out, const MImageRecord& image, int quality) override;
};

/// Truevision TGA (index 2): raw or run-length encoded, colour-mapped, grey or true colour.
class MImageHandlerTga : public MImageHandler {
 public:
  bool Decode(const uint8_t* data, size_t size, MImageRecord* image, bool writePixels, bool alphaMerge) override;
  bool Encode(std::vector<uint8_t>* out, const MImageRecord& image, int quality) override;
};

/// PNG through libpng (index 3), also the reader of "_a.png" alpha companions.
class MImageHandlerPng : public MImageHandler {
 public:
  bool Decode(const uint8_t* data, size_t size, MImageRecord* image, bool writePixels, bool alphaMerge) override;
  bool Encode(std::vector<uint8_t>* out, const MImageRecord& image, int quality) override;
};

/// GIF, first image only (index 4). Cannot encode.
class MImageHandlerGif : public MImageHandler {
 public:
  bool Decode(const uint8_t* data, size_t size, MImageRecord* image, bool writePixels, bool alphaMerge) override;
  bool Encode(std::vector<uint8_t>* out, const MImageRecord& image, int quality) override;
};

/// DDS (index 5): 32-bit pixels, or DXT5 blocks kept compressed. Cannot encode.
class MImageHandlerDDS : public MImageHandler {
 public:
  bool Decode(const uint8_t* data, size_t size, MImageRecord* image, bool writePixels, bool alphaMerge) override;
  bool Encode(std::vector<uint8_t>* out, const MImageRecord& image, int quality) override;
};

/// PVR version 3 with PVRTC 4-bit RGBA (index 6), kept compressed. Cannot encode.
class MImageHandlerPVR : public MImageHandler {
 public:
  bool Decode(const uint8_t* data, size_t size, MImageRecord* image, bool writePixels, bool alphaMerge) override;
  bool Encode(std::vector<uint8_t>* out, const MImageRecord& image, int quality) override;
};

/// KTX 1.1 with a compressed payload (index 7), kept compressed. Cannot encode.
class MImageHandlerKTX : public MImageHandler {
 public:
  bool Decode(const uint8_t* data, size_t size, MImageRecord* image, bool writePixels, bool alphaMerge) override;
  bool Encode(std::vector<uint8_t>* out, const MImageRecord& image, int quality) override;
};

/// The shared decode buffer of kImageDecodePixels 32-bit values; never null, never freed.
uint32_t* MImageDecodeBuffer();

/// The handler at a decoder-table index (0-7), or null for any other index.
MImageHandler* MImageHandlerAt(int index);

/// The decoder-table index for a path's extension (".bmp" 0, ".jpg" 1, ".tga" 2, ".png" 3, ".gif" 4,
/// ".dds" 5, ".pvr" 6, ".ktx" 7; case ignored), or -1 when no decoder handles it.
int MImageHandlerIndexForPath(const char* path);

/// Decodes with the handler at `index`, or with each handler in turn for kImageHandlerTryAll. Returns
/// false for an unknown index (silently) or when the decoder(s) refuse the file.
bool MImageDecode(int index, const uint8_t* data, size_t size, MImageRecord* image, bool writePixels);

/// Encodes the decode buffer with the handler at `index` into `out` (owned by the caller).
bool MImageEncode(int index, std::vector<uint8_t>* out, const MImageRecord& image, int quality);

/// Reads an image file (a game path, through MImageReadFile) and decodes it by its extension. With `alphaCompanion`, a file named like
/// the path without its last 4 characters plus "_a.png" is merged in as the alpha channel when it
/// exists and matches the image's size (a mismatched or broken companion is logged and left out).
/// Returns false when the file cannot be read, has no decoder or is refused.
bool MImageLoadFile(const char* path, MImageRecord* image, bool alphaCompanion);

/// Reads a whole image file named by a game path through the archive layer (archives newest first, then
/// the filesystem) into `out` (owned by the caller). Returns false (out emptied) when no source has it.
bool MImageReadFile(const char* path, MResourceBytes* out);

/// The texture format code the renderer creates for a decoded format: SDL's ARGB8888, the FourCCs
/// "DXT5" and "PVR2", SDL's BGR888 for KTX RGBA bytes, or SDL_PIXELFORMAT_UNKNOWN for compressed KTX
/// payloads, which no texture format holds.
uint32_t MImageSdlFormat(MImagePixelFormat format);

/// A short name of the format for messages ("ARGB8888", "DXT5", "PVRTC", "KTX", "compressed KTX").
const char* MImageFormatName(MImagePixelFormat format);

/// Whether the image is a compressed payload the device must support (DXT5, PVRTC, compressed KTX):
/// when the renderer's texture formats lack MImageSdlFormat, the texture is unsupported (a message
/// naming MImageFormatName), not a lack of video memory.
inline bool MImageFormatIsCompressed(MImagePixelFormat format) {
  return format == kImageFormatDxt5 || format == kImageFormatPvrtc4 || format == kImageFormatKtxCompressed;
}

/// Turns pixels from the decode layout (A << 24 | R << 16 | G << 8 | B) into the encode layout (bytes
/// R, G, B, A in memory), in place.
void MImageArgbToRgba(uint32_t* pixels, size_t count);
