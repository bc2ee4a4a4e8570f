// Writing the current frame to a PNG file.
#include <png.h>

#include <cstdio>
#include <vector>

#include "core/log.h"
#include "render/renderer.h"

namespace {

// Logs and jumps back to the setjmp in WritePng; libpng expects this handler not to return.
void PngError(png_structp png, png_const_charp message) {
  MLog(kLogDiagnostic, "PNG", "library error: %s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp message) { MLog(kLogDiagnostic, "PNG", "library warning: %s", message); }

// libpng reports failures by longjmp; nothing with a destructor may live in this frame.
bool WritePng(FILE* file, const uint8_t* rgba, int width, int height, png_bytep* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // A libpng failure comes back here and frees both structures.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Each row points into the frame buffer without copying, and rows go from the top.
  for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(rgba + static_cast<size_t>(y) * width * 4);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// The frame is read before the file is opened, so a failed read creates no file.
bool MRenderer::SaveFramePng(const char* path) {
  std::vector<uint8_t> rgba;
  int width = 0, height = 0;
  if (!path || !ReadFrame(&rgba, &width, &height)) {
    MLog(kLogError, "Renderer", "cannot read the frame for %s", path ? path : "(null)");
    return false;
  }
  FILE* file = fopen(path, "wb");
  if (!file) {
    MLog(kLogError, "Renderer", "cannot write %s", path);
    return false;
  }
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  bool ok = WritePng(file, rgba.data(), width, height, rows.data());
  // A failed close counts as a failure, like a failed write.
  ok = fclose(file) == 0 && ok;
  if (!ok) {
    MLog(kLogError, "Renderer", "cannot write %s", path);
    // Deletes the partial file so no broken PNG remains.
    remove(path);
  }
  return ok;
}
