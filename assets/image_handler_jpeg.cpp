// JPEG through libjpeg: greyscale or three-component images decoded straight into the decode buffer, and
// the JPEG encoder with its quality scale.
//
// libjpeg's default error exit ends the process; ours logs the library's message and long-jumps back to
// the setjmp of the function that drives the library. Those functions hold only trivial locals, and
// whatever needs freeing lives in their callers, so the jump skips no destructor.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "assets/image_decode_util.h"
#include "core/log.h"

namespace {

constexpr const char* kCategory = "Jpeg";
// Progressive files keep every coefficient in memory; no image the decode buffer can hold needs more.
constexpr long kMaxLibraryMemory = 128L << 20;

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  MLog(kLogDiagnostic, kCategory, "library error: %s", text);
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings (corrupt data the library works around) are logged; the decode goes on.
void OnMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  MLog(kLogDiagnostic, kCategory, "library warning: %s", text);
}

void InstallErrorManager(ErrorManager* err, jpeg_error_mgr** slot) {
  *slot = jpeg_std_error(&err->pub);
  err->pub.error_exit = OnError;
  err->pub.output_message = OnMessage;
}

bool ReadJpeg(jpeg_decompress_struct* cinfo, ErrorManager* err, const uint8_t* data, size_t size,
              MImageRecord* image) {
  if (setjmp(err->jump)) return false;
  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = kMaxLibraryMemory;
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(cinfo, TRUE);
  if (cinfo->num_components != 1 && cinfo->num_components != 3) {
    MLog(kLogDiagnostic, kCategory, "unsupported number of color components (%d)", cinfo->num_components);
    return false;
  }
  if (!ImageCheckSize(kCategory, cinfo->image_width, cinfo->image_height)) return false;
  // Bytes B, G, R, A (alpha 255) are the decode buffer's 32-bit pixels; grey expands to R = G = B.
  cinfo->out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(cinfo);
  const JDIMENSION width = cinfo->output_width;
  if (cinfo->output_components != 4 || width != cinfo->image_width || cinfo->output_height != cinfo->image_height) {
    MLog(kLogDiagnostic, kCategory, "unexpected output layout");
    return false;
  }
  uint32_t* buffer = MImageDecodeBuffer();
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(buffer + static_cast<size_t>(cinfo->output_scanline) * width);
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(cinfo->output_height);
  image->hasAlpha = false;
  image->plainPixels = true;
  image->format = kImageFormatArgb8888;
  image->payloadSize = static_cast<size_t>(width) * cinfo->output_height * 4;
  return true;
}

// A growing memory destination that starts at width x height x 6 + 4,096 bytes.
struct MemoryDestination {
  jpeg_destination_mgr pub;
  uint8_t* buffer = nullptr;
  size_t capacity = 0;
  size_t length = 0;
};

void InitDestination(j_compress_ptr cinfo) {
  MemoryDestination* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  dest->buffer = static_cast<uint8_t*>(std::malloc(dest->capacity));
  if (!dest->buffer) {
    std::fputs("jpeg_memory_dest: memory buffer needs to be allocated\n", stderr);
    ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  }
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = dest->capacity;
}

boolean EmptyDestination(j_compress_ptr cinfo) {
  MemoryDestination* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  uint8_t* grown = static_cast<uint8_t*>(std::realloc(dest->buffer, dest->capacity * 2));
  if (!grown) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  dest->buffer = grown;
  dest->pub.next_output_byte = grown + dest->capacity;
  dest->pub.free_in_buffer = dest->capacity;
  dest->capacity *= 2;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  MemoryDestination* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  dest->length = dest->capacity - dest->pub.free_in_buffer;
}

bool WriteJpeg(jpeg_compress_struct* cinfo, ErrorManager* err, MemoryDestination* dest, const MImageRecord& image,
               int quality) {
  if (setjmp(err->jump)) return false;
  jpeg_create_compress(cinfo);
  dest->pub.init_destination = InitDestination;
  dest->pub.empty_output_buffer = EmptyDestination;
  dest->pub.term_destination = TermDestination;
  cinfo->dest = &dest->pub;
  cinfo->image_width = static_cast<JDIMENSION>(image.width);
  cinfo->image_height = static_cast<JDIMENSION>(image.height);
  // The buffer's R, G, B, A bytes are read as R, G, B with the fourth byte skipped.
  cinfo->input_components = 4;
  cinfo->in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(cinfo);
  // Standard tables scaled by 5000 / quality below 50, else 200 - 2 x quality.
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  const uint32_t* pixels = MImageDecodeBuffer();
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(pixels) +
                                              static_cast<size_t>(cinfo->next_scanline) * image.width);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

bool MImageHandlerJpg::Decode(const uint8_t* data, size_t size, MImageRecord* image, bool writePixels,
                              bool alphaMerge) {
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof(cinfo));
  ErrorManager err;
  InstallErrorManager(&err, &cinfo.err);
  bool ok = ReadJpeg(&cinfo, &err, data, size, image);
  jpeg_destroy_decompress(&cinfo);
  return ok;
}

bool MImageHandlerJpg::Encode(std::vector<uint8_t>* out, const MImageRecord& image, int quality) {
  if (!ImageCheckEncodable(kCategory, image)) return false;
  quality = quality < 1 ? 1 : quality > 100 ? 100 : quality;
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof(cinfo));
  ErrorManager err;
  InstallErrorManager(&err, &cinfo.err);
  MemoryDestination dest;
  dest.capacity = static_cast<size_t>(image.width) * image.height * 6 + 4096;
  bool ok = WriteJpeg(&cinfo, &err, &dest, image, quality);
  jpeg_destroy_compress(&cinfo);
  if (ok) out->assign(dest.buffer, dest.buffer + dest.length);
  std::free(dest.buffer);
  return ok;
}
