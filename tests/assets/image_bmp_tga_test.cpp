// BMP and TGA layouts built byte by byte: RLE deltas, packets crossing rows, size limits and messages.
#include "image_test_util.h"

namespace {

// A BMP with a 40-byte info header; `extra` (masks, palette) sits between header and pixels.
std::vector<uint8_t> MakeBmp(int32_t width, int32_t height, int bpp, uint32_t compression,
                             const std::vector<uint8_t>& extra, const std::vector<uint8_t>& pixels,
                             uint32_t colorsUsed = 0) {
  std::vector<uint8_t> out = {'B', 'M'};
  const uint32_t offset = 54 + static_cast<uint32_t>(extra.size());
  PutLe(&out, offset + static_cast<uint32_t>(pixels.size()), 4);
  PutLe(&out, 0, 4);
  PutLe(&out, offset, 4);
  PutLe(&out, 40, 4);
  PutLe(&out, static_cast<uint32_t>(width), 4);
  PutLe(&out, static_cast<uint32_t>(height), 4);
  PutLe(&out, 1, 2);
  PutLe(&out, bpp, 2);
  PutLe(&out, compression, 4);
  PutLe(&out, static_cast<uint32_t>(pixels.size()), 4);
  PutLe(&out, 2835, 4);
  PutLe(&out, 2835, 4);
  PutLe(&out, colorsUsed, 4);
  PutLe(&out, 0, 4);
  out.insert(out.end(), extra.begin(), extra.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// Palette entries B, G, R, 0: red, green, blue.
const std::vector<uint8_t> kPalette3 = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

TEST(ImageBmp, Rle8DeltaLeavesSkippedPixelsInPaletteColourZero) {
  // 4x3, rows bottom-up: row 0 = run of 4 green; delta right 1, up 1; run of 2 blue; end of bitmap.
  std::vector<uint8_t> rle = {4, 1, 0, 0, 0, 2, 1, 1, 2, 2, 0, 1};
  std::vector<uint8_t> file = MakeBmp(4, 3, 8, 1, kPalette3, rle, 3);
  MImageRecord image;
  ASSERT_TRUE(MImageDecode(0, file.data(), file.size(), &image, true));
  ASSERT_EQ(image.width, 4);
  ASSERT_EQ(image.height, 3);
  const uint32_t* px = MImageDecodeBuffer();
  const uint32_t expected[12] = {kRed, kBlue, kBlue, kRed,  // top row: delta landed at x = 1
                                 kRed, kRed, kRed, kRed,       // middle row: skipped by the delta
                                 kGreen, kGreen, kGreen, kGreen};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(px[i], expected[i]) << i;
}

TEST(ImageBmp, RleRunPastTheRightEdgeContinuesOnTheNextRow) {
  // 3x2, rows bottom-up. A stored row holds 4 pixels at 8 bits and 8 at 4 bits (32-bit padding): a red
  // run one pixel longer than that fills row 0, its padding and the first pixel of row 1; a run of 2
  // green finishes row 1; a long blue run would spill past the last row and is clipped.
  struct Case {
    const char* what;
    int bpp;
    uint32_t compression;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
      {"RLE8", 8, 1, {5, 0, 2, 1, 9, 2, 0, 1}},
      {"RLE4", 4, 2, {9, 0x00, 2, 0x11, 9, 0x22, 0, 1}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = MakeBmp(3, 2, c.bpp, c.compression, kPalette3, c.data, 3);
    ImageLogCapture log;
    MImageRecord image;
    ASSERT_TRUE(MImageDecode(0, file.data(), file.size(), &image, true)) << c.what << "\n" << log.All();
    const uint32_t* px = MImageDecodeBuffer();
    const uint32_t expected[6] = {kRed, kGreen, kGreen,  // top row: the run went on here
                                  kRed, kRed, kRed};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(px[i], expected[i]) << c.what << " pixel " << i;
  }
}

TEST(ImageBmp, BitFieldsWithoutRoomForTheirMasksAreRefused) {
  // An RGB565 file whose pixels start right after the 40-byte header: no masks to read, so the
  // channels cannot be told apart (guessing 5-5-5 gives wrong greens).
  std::vector<uint8_t> file = MakeBmp(1, 1, 16, 3, {}, {0xE0, 0x07, 0, 0});  // pure 5-6-5 green
  ImageLogCapture log;
  MImageRecord image;
  EXPECT_FALSE(MImageDecode(0, file.data(), file.size(), &image, true));
  EXPECT_NE(log.All().find("other masks"), std::string::npos) << log.All();
  // With its masks the same pixel is green.
  file = MakeBmp(1, 1, 16, 3, {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}, {0xE0, 0x07, 0, 0});
  ASSERT_TRUE(MImageDecode(0, file.data(), file.size(), &image, true));
  EXPECT_EQ(MImageDecodeBuffer()[0], 0xFF00FC00u);
}

TEST(ImageBmp, Width3With24BitsReadsRowsPaddedTo12Bytes) {
  std::vector<uint8_t> pixels = {
      0, 0, 255, 0, 255, 0, 255, 0, 0, 0xEE, 0xEE, 0xEE,  // bottom row: red, green, blue + padding
      255, 0, 0, 255, 255, 255, 0, 0, 0, 0xEE, 0xEE, 0xEE,  // top row: blue, white, black + padding
  };
  std::vector<uint8_t> file = MakeBmp(3, 2, 24, 0, {}, pixels);
  MImageRecord image;
  ASSERT_TRUE(MImageDecode(0, file.data(), file.size(), &image, true));
  const uint32_t* px = MImageDecodeBuffer();
  const uint32_t expected[6] = {kBlue, 0xFFFFFFFFu, 0xFF000000u, kRed, kGreen, kBlue};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(px[i], expected[i]) << i;
}

TEST(ImageBmp, SixteenBitChannelsWidenByShiftingOnly) {
  std::vector<uint8_t> pixels = {0xFF, 0x7F, 0, 0};  // 0x7FFF: every 5-bit channel at 31
  std::vector<uint8_t> file = MakeBmp(1, 1, 16, 0, {}, pixels);
  MImageRecord image;
  ASSERT_TRUE(MImageDecode(0, file.data(), file.size(), &image, true));
  EXPECT_EQ(MImageDecodeBuffer()[0], 0xFFF8F8F8u);
}

TEST(ImageBmp, LargestImageFitsTheBuffer) {
  // 2048 x 2048 at 1 bit: exactly the decode buffer.
  std::vector<uint8_t> palette = {0, 0, 0, 0, 255, 255, 255, 0};
  std::vector<uint8_t> pixels(2048 / 8 * 2048, 0x55);
  std::vector<uint8_t> file = MakeBmp(2048, 2048, 1, 0, palette, pixels);
  MImageRecord image;
  ASSERT_TRUE(MImageDecode(0, file.data(), file.size(), &image, true));
  EXPECT_EQ(image.payloadSize, kImageDecodePixels * 4);
  EXPECT_EQ(MImageDecodeBuffer()[kImageDecodePixels - 1], 0xFFFFFFFFu);
}

std::vector<uint8_t> BmpWithHeaderSize(uint32_t headerSize) {
  std::vector<uint8_t> file = MakeBmp(1, 1, 24, 0, {}, {0, 0, 0, 0});
  file[14] = static_cast<uint8_t>(headerSize);
  return file;
}

// An 18-byte TGA header followed by `body`.
std::vector<uint8_t> MakeTga(int type, int width, int height, int depth, int descriptor,
                             const std::vector<uint8_t>& body, int mapType = 0, int mapLength = 0, int mapBits = 0) {
  std::vector<uint8_t> out = {0, static_cast<uint8_t>(mapType), static_cast<uint8_t>(type), 0, 0};
  PutLe(&out, mapLength, 2);
  out.push_back(static_cast<uint8_t>(mapBits));
  PutLe(&out, 0, 4);
  PutLe(&out, width, 2);
  PutLe(&out, height, 2);
  out.push_back(static_cast<uint8_t>(depth));
  out.push_back(static_cast<uint8_t>(descriptor));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<ImageRefusal> BadFiles() {
  std::vector<uint8_t> bgr4(4 * 3, 0);
  return {
      {"short.bmp", {'B', 'M', 0, 0}, "BMP: not a BMP file"},
      {"header20.bmp", BmpWithHeaderSize(20), "BMP: unsupported header size 20"},
      {"jpeg_in.bmp", MakeBmp(1, 1, 24, 4, {}, {0, 0, 0, 0}), "BMP: unsupported compression method 4"},
      {"rle8_4bit.bmp", MakeBmp(1, 1, 4, 1, kPalette3, {0, 1}), "BMP: unsupported bit depth of 4 for RLE8 method"},
      {"rle4_8bit.bmp", MakeBmp(1, 1, 8, 2, kPalette3, {0, 1}), "BMP: unsupported bit depth of 8 for RLE4 method"},
      {"fields24.bmp", MakeBmp(1, 1, 24, 3, {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0}, {0, 0, 0, 0}),
       "BMP: unsupported bit depth of 24 for bitfields method"},
      {"depth2.bmp", MakeBmp(1, 1, 2, 0, kPalette3, {0, 0, 0, 0}), "BMP: unsupported bit depth of 2 for uncompressed data"},
      {"truncated.bmp", MakeBmp(4, 4, 24, 0, {}, std::vector<uint8_t>(40, 0)), "BMP: pixel data is truncated"},
      {"huge.bmp", MakeBmp(2049, 2048, 1, 0, {}, {0}), "BMP: image of 2049x2048 pixels exceeds the decode buffer of 4194304 pixels"},
      // 65536 x 65536 is 0 in 32-bit arithmetic.
      {"wrap.bmp", MakeBmp(65536, 65536, 1, 0, {}, {0}), "BMP: image of 65536x65536 pixels exceeds the decode buffer of 4194304 pixels"},
      {"zero.bmp", MakeBmp(0, 5, 24, 0, {}, {0}), "BMP: invalid image size 0x5"},
      {"badindex.bmp", MakeBmp(1, 1, 8, 0, kPalette3, {7, 0, 0, 0}, 3), "BMP: palette index 7 out of range"},
      // A line end takes the data below the last row: what follows is refused, not clipped.
      {"rle_overrun.bmp", MakeBmp(2, 1, 8, 1, kPalette3, {2, 1, 0, 0, 2, 1, 0, 1}, 3),
       "BMP: RLE data runs past the end of the image"},
      {"rle_topdown.bmp", MakeBmp(2, -1, 8, 1, kPalette3, {2, 1, 0, 1}, 3), "BMP: RLE images cannot be stored top-down"},
      {"bigpalette.bmp", MakeBmp(1, 1, 8, 0, kPalette3, {0, 0, 0, 0}, 300), "BMP: palette of 300 colours is too large for 8 bits"},
      {"short.tga", std::vector<uint8_t>(17, 0), "TGA: file is too short"},
      {"idlong.tga", [] { auto f = MakeTga(2, 1, 1, 24, 0, {0, 0, 0}); f[0] = 200; return f; }(), "TGA: file is too short"},
      {"map16.tga", MakeTga(1, 1, 1, 8, 0, {0, 0, 0}, 1, 1, 16), "TGA: unsupported color map entry size of 16 bits"},
      {"maplong.tga", MakeTga(1, 1, 1, 8, 0, {0, 0, 0}, 1, 200, 24), "TGA: file is too short"},
      {"depth12.tga", MakeTga(2, 1, 1, 12, 0, {0, 0}), "TGA: unsupported pixel depth of 12"},
      {"nomap.tga", MakeTga(1, 1, 1, 8, 0, {0}), "TGA: colour-mapped image without a colour map"},
      {"raw_short.tga", MakeTga(2, 4, 1, 24, 0, {0, 0, 0}), "TGA: file is too short"},
      {"huge.tga", MakeTga(2, 65535, 65535, 24, 0, {0, 0, 0}),
       "TGA: image of 65535x65535 pixels exceeds the decode buffer of 4194304 pixels"},
      // 4 pixels wide: a raw packet of 2, then a run of 3 that would need the next row.
      {"crossrow.tga", MakeTga(10, 4, 2, 24, 0, {0x01, 1, 1, 1, 2, 2, 2, 0x82, 3, 3, 3, 0x80, 4, 4, 4}),
       "TGA: decompressing past the end of the current scanline at 2,0; length was 3"},
      {"rle_eof.tga", MakeTga(10, 4, 1, 24, 0, {0x83, 1, 1}), "TGA: end of file met while decompressing"},
      {"rle_eof2.tga", MakeTga(10, 4, 1, 24, 0, {0x81, 1, 1, 1}), "TGA: end of file met while decompressing"},
  };
}

INSTANTIATE_TEST_SUITE_P(BmpTga, ImageRefusalTest, ::testing::ValuesIn(BadFiles()), ImageCaseName<ImageRefusal>);

TEST(ImageTga, ColourMapStartsAtItsFirstIndex) {
  // Map of one entry (green) for index 5; pixel indices 5 and 0 (uncovered: black).
  std::vector<uint8_t> file = MakeTga(1, 2, 1, 8, 0x20, {0, 255, 0, 5, 0}, 1, 1, 24);
  file[3] = 5;
  MImageRecord image;
  ASSERT_TRUE(MImageDecode(2, file.data(), file.size(), &image, true));
  EXPECT_EQ(MImageDecodeBuffer()[0], kGreen);
  EXPECT_EQ(MImageDecodeBuffer()[1], 0xFF000000u);
}

TEST(ImageTga, SixteenBitIgnoresTheTopBit) {
  std::vector<uint8_t> file = MakeTga(2, 2, 1, 16, 0x20, {0x1F, 0x00, 0x1F, 0x80});
  MImageRecord image;
  ASSERT_TRUE(MImageDecode(2, file.data(), file.size(), &image, true));
  EXPECT_FALSE(image.hasAlpha);
  EXPECT_EQ(MImageDecodeBuffer()[0], 0xFF0000F8u);
  EXPECT_EQ(MImageDecodeBuffer()[1], 0xFF0000F8u);
}

}  // namespace
