// Every decoder against files written by other tools, pixel for pixel with a reference decode.
#include "image_test_util.h"

namespace {

// One file is decoded and compared with a raw RGBA reference file whose name is the fixture's name
// with ".rgba" appended.
struct FixtureCase {
  const char* name;
  bool hasAlpha;
  int tolerance;      // largest difference allowed per channel
  bool opaqueCheck;   // compare colour only where the reference is opaque; expect alpha 255 everywhere
};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.name; }

class ImageFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(ImageFixtureTest, MatchesReferenceDecode) {
  const FixtureCase& c = GetParam();
  std::vector<uint8_t> bytes = ReadImageFixture(c.name);
  // The reference holds 9 x 7 pixels of R, G, B, A bytes, 252 in all, the size every fixture must
  // decode to.
  std::vector<uint8_t> reference = ReadImageFixture(std::string(c.name) + ".rgba");
  ImageLogCapture log;
  MImageRecord image;
  ASSERT_TRUE(DecodeImageBytes(c.name, bytes, &image)) << log.All();
  EXPECT_EQ(image.width, 9);
  EXPECT_EQ(image.height, 7);
  EXPECT_EQ(image.hasAlpha, c.hasAlpha);
  EXPECT_TRUE(image.plainPixels);
  // Every fixture, the DDS file included, must come out as plain ARGB8888 pixels.
  EXPECT_EQ(image.format, kImageFormatArgb8888);
  EXPECT_EQ(image.payloadSize, 9u * 7 * 4);
  ASSERT_EQ(reference.size(), 9u * 7 * 4);
  std::vector<uint8_t> decoded = DecodedRgba(9 * 7);
  for (size_t i = 0; i < reference.size(); ++i) {
    const size_t pixel = i / 4;
    if (c.opaqueCheck) {
      // Alpha is checked against 255 and then skipped, because the reference alpha differs at
      // transparent pixels and would fail the comparison below.
      if (i % 4 == 3) {
        EXPECT_EQ(decoded[i], 255) << "pixel " << pixel;
        continue;
      }
      if (reference[pixel * 4 + 3] != 255) continue;
    }
    EXPECT_NEAR(decoded[i], reference[i], c.tolerance) << "pixel " << pixel << " channel " << i % 4;
  }
}

// A tolerance of 0 means an exact match. The 565 entry allows 7 because widening 5-bit 31 by
// shifting gives 248, while copying the high bits down gives 255.
const FixtureCase kFixtures[] = {
    {"bmp_1bit.bmp", false, 0, false},
    {"bmp_4bit.bmp", false, 0, false},
    {"bmp_8bit.bmp", false, 0, false},
    {"bmp_rle4.bmp", false, 0, false},
    {"bmp_rle8.bmp", false, 0, false},
    {"bmp_16bit.bmp", false, 0, false},
    {"bmp_555_bitfields.bmp", false, 0, false},
    // ImageMagick copies the high bits down when it widens 5 and 6-bit channels; the engine shifts only.
    {"bmp_565_bitfields.bmp", false, 7, false},
    {"bmp_24bit.bmp", false, 0, false},
    {"bmp_24bit_topdown.bmp", false, 0, false},
    {"bmp_32bit.bmp", true, 0, false},
    {"bmp_32bit_bitfields.bmp", true, 0, false},
    {"bmp_32bit_xbgr.bmp", false, 0, false},
    {"bmp_core_8bit.bmp", false, 0, false},
    {"tga_24bit.tga", false, 0, false},
    {"tga_24bit_rle.tga", false, 0, false},
    {"tga_24bit_bottom.tga", false, 0, false},
    {"tga_24bit_bottom_right.tga", false, 0, false},
    {"tga_32bit.tga", true, 0, false},
    {"tga_32bit_rle.tga", true, 0, false},
    {"tga_colormap.tga", false, 0, false},
    {"tga_colormap_rle.tga", false, 0, false},
    {"tga_grey.tga", false, 0, false},
    {"gif_plain.gif", false, 0, false},
    {"gif_interlaced.gif", false, 0, false},
    // The transparent index is drawn opaque in its palette colour.
    {"gif_transparent.gif", false, 0, true},
    {"png_rgb.png", false, 0, false},
    {"png_rgba.png", true, 0, false},
    {"png_interlaced.png", true, 0, false},
    {"png_palette_trns.png", true, 0, false},
    {"png_grey.png", false, 0, false},
    {"png_grey2.png", false, 0, false},
    {"jpeg_colour.jpg", false, 3, false},
    {"jpeg_grey.jpg", false, 3, false},
    {"dds_32bit.dds", true, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, ImageFixtureTest, ::testing::ValuesIn(kFixtures), ImageCaseName<FixtureCase>);

// Shared by every ImageRefusalTest instantiation: the decode must fail and the expected message
// must appear in the captured log.
TEST_P(ImageRefusalTest, RefusedWithMessage) {
  const ImageRefusal& c = GetParam();
  ImageLogCapture log;
  MImageRecord image;
  EXPECT_FALSE(DecodeImageBytes(c.name, c.bytes, &image));
  EXPECT_TRUE(log.Contains(c.message)) << log.All();
}

// Fixture files refused by the formats' stated limits.
std::vector<ImageRefusal> FixtureRefusals() {
  // Each fixture lies outside a stated limit: 16-bit PNG samples, grey with alpha, or a
  // four-component JPEG.
  return {
      {"png_16bit.png", ReadImageFixture("png_16bit.png"), "PNG: unsupported bit depth (16)"},
      {"png_grey_alpha.png", ReadImageFixture("png_grey_alpha.png"), "PNG: unsupported number of channels (2)"},
      {"jpeg_cmyk.jpg", ReadImageFixture("jpeg_cmyk.jpg"), "Jpeg: unsupported number of color components (4)"},
  };
}

// This reuses the Fixtures prefix, which is allowed because the suite name differs from the one
// above.
INSTANTIATE_TEST_SUITE_P(Fixtures, ImageRefusalTest, ::testing::ValuesIn(FixtureRefusals()), ImageCaseName<ImageRefusal>);

}  // namespace
