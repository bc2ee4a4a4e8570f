// Image decoding through the engine's handlers against plain libpng / libjpeg-turbo decoding the same
// 2048 x 2048 file into a preallocated buffer of the same pixel layout.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "assets/image_handler.h"

namespace {

// The picture is square, 2048 × 2048 = 4,194,304 pixels, or 12,582,912 bytes as RGB.
constexpr int kSide = 2048;

// A gradient with noise in bytes R, G, B, so that neither codec finds it trivial.
std::vector<uint8_t> MakePicture() {
  // Three bytes per pixel in row-major order; pixel (x, y) starts at byte (y * 2048 + x) * 3.
  std::vector<uint8_t> rgb(static_cast<size_t>(kSide) * kSide * 3);
  uint32_t seed = 12345;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // A linear congruential step for each pixel, in raster order from a fixed seed, so every run
      // builds the same picture.
      seed = seed * 1664525u + 1013904223u;
      // The top four bits give 0..15, and subtracting 8 moves the noise to -8..7.
      const int noise = static_cast<int>(seed >> 28) - 8;
      uint8_t* p = &rgb[(static_cast<size_t>(y) * kSide + x) * 3];
      // The & 255 wraps both ends: at x = 0 with noise -8 the byte is 248, and at x = 2047 with
      // noise 0 it is 255.
      p[0] = static_cast<uint8_t>((x / 8 + noise) & 255);
      p[1] = static_cast<uint8_t>((y / 8 + noise) & 255);
      p[2] = static_cast<uint8_t>(((x + y) / 16 + noise) & 255);
    }
  }
  return rgb;
}

std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgb) {
  png_image image;
  // The simplified libpng API expects a zeroed png_image before version and format are set.
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = kSide;
  image.height = kSide;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // The first call, with a null buffer, only reports the needed size in size; the second writes
  // into a buffer of that size, and resize trims it to the bytes actually written.
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr);
  out.resize(size);
  return out;
}

std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& rgb) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = kSide;
  cinfo.image_height = kSide;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // JSAMPROW is a non-const pointer, so the const source row is cast; row r starts at r * 2048 *
    // 3.
    JSAMPROW row = const_cast<uint8_t*>(&rgb[static_cast<size_t>(cinfo.next_scanline) * kSide * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  // jpeg_mem_dest allocated this buffer with the C allocator, so it is released with free once it
  // has been copied.
  std::free(buffer);
  return out;
}

struct Files {
  std::vector<uint8_t> png;
  std::vector<uint8_t> jpeg;
  std::vector<uint32_t> anchorBuffer;
  // Built once through TheFiles, so the picture and both encodings are made outside every timed
  // loop.
  Files() {
    std::vector<uint8_t> rgb = MakePicture();
    png = EncodePng(rgb);
    jpeg = EncodeJpeg(rgb);
    // One uint32_t per 4-byte BGRA pixel.
    anchorBuffer.resize(kImageDecodePixels);
  }
};

Files& TheFiles() {
  // Created on first use; each benchmark calls TheFiles before its loop, so the encoding cost
  // never falls inside the timing.
  static Files files;
  return files;
}

void Engine(benchmark::State& state, int index, const std::vector<uint8_t>& file) {
  MImageRecord image;
  for (auto _ : state) {
    if (!MImageDecode(index, file.data(), file.size(), &image, true)) state.SkipWithError("decode failed");
    // Reading the last decoded pixel (index 4,194,303 for 2048 × 2048) keeps the decode from being
    // optimised away.
    benchmark::DoNotOptimize(MImageDecodeBuffer()[image.width * image.height - 1]);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PngEngine(benchmark::State& state) { Engine(state, 3, TheFiles().png); }

void BM_PngAnchor(benchmark::State& state) {
  Files& files = TheFiles();
  for (auto _ : state) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    // The header is parsed in every iteration, so it is part of the timed work.
    png_image_begin_read_from_memory(&image, files.png.data(), files.png.size());
    // Set after the header is read, this asks libpng for 4-byte BGRA output.
    image.format = PNG_FORMAT_BGRA;
    if (!png_image_finish_read(&image, nullptr, files.anchorBuffer.data(), 0, nullptr)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(files.anchorBuffer.back());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_JpegEngine(benchmark::State& state) { Engine(state, 1, TheFiles().jpeg); }

void BM_JpegAnchor(benchmark::State& state) {
  Files& files = TheFiles();
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, files.jpeg.data(), files.jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    // The libjpeg-turbo BGRA extension yields 4 bytes per pixel, one uint32_t element each.
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
      // Row r starts at element r * 2048 of the uint32_t buffer, which is byte r * 8192.
      JSAMPROW row = reinterpret_cast<JSAMPROW>(&files.anchorBuffer[static_cast<size_t>(cinfo.output_scanline) * kSide]);
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    // Creating and destroying the decompressor in each iteration keeps its setup cost inside the
    // timing.
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(files.anchorBuffer.back());
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_PngEngine)->Name("png_decode_2048:engine")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngAnchor)->Name("png_decode_2048:anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegEngine)->Name("jpeg_decode_2048:engine")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegAnchor)->Name("jpeg_decode_2048:anchor")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
