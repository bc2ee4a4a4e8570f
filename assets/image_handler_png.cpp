// PNG through libpng: 8-bit RGB and RGBA after expanding palettes, grey and transparency chunks; the
// "_a.png" alpha companion merge; and the PNG encoder.
//
// libpng reports errors by long-jumping back to the setjmp of the function that drives it. Each such
// function holds only trivial locals, and everything it allocates lives in its caller, so the jump
// skips no destructor.
#include <png.h>

#include <cstring>

#include "assets/image_decode_util.h"
#include "core/log.h"

namespace {

constexpr const char* kCategory = "PNG";
// No chunk the decoder keeps needs more; a file claiming a larger one is refused, not allocated for.
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;
// Chunks of text, profiles and metadata are never used: skipped without being read into memory.
const png_byte kIgnoredChunks[] = "tEXt\0zTXt\0iTXt\0sPLT\0pCAL\0sCAL\0iCCP\0eXIf\0hIST\0tIME\0";

struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  MemoryReader* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (reader->size - reader->at < length) png_error(png, "unexpected end of file");
  std::memcpy(out, reader->data + reader->at, length);
  reader->at += length;
}

void WriteToMemory(png_structp png, png_bytep data, png_size_t length) {
  std::vector<uint8_t>* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void FlushMemory(png_structp) {}

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  MLog(kLogDiagnostic, kCategory, "library error: %s", message);
  png_longjmp(png, 1);
}

// Warnings (a bad ancillary chunk, an odd colour profile) leave the image readable: log and go on.
void OnWarning(png_structp, png_const_charp message) {
  MLog(kLogDiagnostic, kCategory, "library warning: %s", message);
}

// The companion's red byte becomes the alpha of the pixel already decoded; colour is kept.
void MergeAlpha(uint32_t* target, const uint32_t* companion, size_t count) {
  for (size_t i = 0; i < count; ++i) target[i] = (target[i] & 0x00FFFFFFu) | (companion[i] >> 16 & 0xFF) << 24;
}

bool ReadPng(png_structp png, png_infop info, MemoryReader* reader, MImageRecord* image, bool alphaMerge,
             std::vector<uint32_t>* scratch) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, reader, ReadFromMemory);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, (sizeof(kIgnoredChunks) - 1) / 5);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
  if (!ImageCheckSize(kCategory, width, height)) return false;

  // Palettes become RGB, grey without alpha becomes 8-bit RGB, a transparency chunk becomes alpha; grey
  // with alpha stays two channels and 16-bit samples stay 16 bits, so both are refused below.
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  int depthAfter = bitDepth;
  int channels = png_get_channels(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(png);
    depthAfter = 8;
    channels = 3;
  } else if (colorType == PNG_COLOR_TYPE_GRAY) {
    if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
    depthAfter = bitDepth < 8 ? 8 : bitDepth;
    channels = 3;
  }
  if (transparency) {
    png_set_tRNS_to_alpha(png);
    ++channels;
  }
  if (depthAfter != 8) {
    MLog(kLogDiagnostic, kCategory, "unsupported bit depth (%d)", depthAfter);
    return false;
  }
  if (channels != 3 && channels != 4) {
    MLog(kLogDiagnostic, kCategory, "unsupported number of channels (%d)", channels);
    return false;
  }
  // Bytes B, G, R, A are the decode buffer's 32-bit pixels.
  png_set_bgr(png);
  if (channels == 3) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) {
    MLog(kLogDiagnostic, kCategory, "unexpected row layout");
    return false;
  }

  uint32_t* buffer = MImageDecodeBuffer();
  if (!alphaMerge) {
    for (int pass = 0; pass < passes; ++pass) {
      for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, reinterpret_cast<png_bytep>(buffer + y * width), nullptr);
    }
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->hasAlpha = channels == 4;
  } else {
    if (static_cast<int64_t>(width) != image->width || static_cast<int64_t>(height) != image->height) {
      MLog(kLogDiagnostic, kCategory, "alpha image of %ux%u pixels does not match the image of %dx%d pixels",
           static_cast<unsigned>(width), static_cast<unsigned>(height), image->width, image->height);
      return false;
    }
    // An interlaced companion is only complete after its last pass: it goes whole into the scratch
    // image. Otherwise one scratch row is merged at a time.
    const bool interlaced = passes > 1;
    scratch->resize(interlaced ? static_cast<size_t>(width) * height : width);
    for (int pass = 0; pass < passes; ++pass) {
      for (png_uint_32 y = 0; y < height; ++y) {
        uint32_t* row = scratch->data() + (interlaced ? static_cast<size_t>(y) * width : 0);
        png_read_row(png, reinterpret_cast<png_bytep>(row), nullptr);
        if (!interlaced) MergeAlpha(buffer + static_cast<size_t>(y) * width, row, width);
      }
    }
    if (interlaced) MergeAlpha(buffer, scratch->data(), static_cast<size_t>(width) * height);
    // The merged image has an alpha channel whatever the companion's own colour type.
    image->hasAlpha = true;
  }
  image->plainPixels = true;
  image->format = kImageFormatArgb8888;
  image->payloadSize = static_cast<size_t>(width) * height * 4;
  return true;
}

bool WritePng(png_structp png, png_infop info, const MImageRecord& image, std::vector<uint8_t>* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, WriteToMemory, FlushMemory);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               image.hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The buffer holds R, G, B, A bytes; without alpha the fourth byte is dropped.
  if (!image.hasAlpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  const uint32_t* pixels = MImageDecodeBuffer();
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, reinterpret_cast<png_const_bytep>(pixels + static_cast<size_t>(y) * image.width));
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool MImageHandlerPng::Decode(const uint8_t* data, size_t size, MImageRecord* image, bool writePixels,
                              bool alphaMerge) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!png) {
    MLog(kLogDiagnostic, kCategory, "png_create_read_struct failed to initialize for decoding");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    MLog(kLogDiagnostic, kCategory, "png_create_info_struct failed to initialize for decoding");
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  MemoryReader reader = {data, size, 0};
  std::vector<uint32_t> scratch;
  bool ok = ReadPng(png, info, &reader, image, alphaMerge, &scratch);
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

bool MImageHandlerPng::Encode(std::vector<uint8_t>* out, const MImageRecord& image, int quality) {
  if (!ImageCheckEncodable(kCategory, image)) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!png) {
    MLog(kLogDiagnostic, kCategory, "png_create_write_struct failed to initialize for encoding");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    MLog(kLogDiagnostic, kCategory, "png_create_info_struct failed to initialize for encoding");
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  out->clear();
  out->reserve(static_cast<size_t>(image.width) * image.height * 6 + 4096);
  bool ok = WritePng(png, info, image, out);
  png_destroy_write_struct(&png, &info);
  if (!ok) out->clear();
  return ok;
}
