// The four encoders: file layouts as stated, and what they write decodes back to the same pixels.
#include <cstring>

#include "image_test_util.h"

namespace {

// The odd width makes each 24-bit BMP row 15 bytes long, so padding to 16 is exercised.
constexpr int kWidth = 5;
constexpr int kHeight = 3;

// Fills the decode buffer with bytes R, G, B, A (the encoders' input) and returns them.
std::vector<uint8_t> FillRgba(bool withAlpha) {
  std::vector<uint8_t> rgba(kWidth * kHeight * 4);
  // A smooth picture, so that JPEG keeps it close; alpha differs per pixel.
  for (size_t i = 0; i < rgba.size(); ++i) {
    const size_t pixel = i / 4, x = pixel % kWidth, y = pixel / kWidth, channel = i % 4;
    // A colour channel is 60 + 12x + 10y + 30 per channel index, at most 188, so no byte wraps.
    // For example, pixel (1, 0) has R 72, G 102, B 132 and alpha 1 * 13 + 20 = 33.
    rgba[i] = static_cast<uint8_t>(channel == 3 ? pixel * 13 + 20 : 60 + x * 12 + y * 10 + channel * 30);
  }
  if (!withAlpha) {
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  }
  std::memcpy(MImageDecodeBuffer(), rgba.data(), rgba.size());
  return rgba;
}

MImageRecord Record(bool withAlpha) {
  MImageRecord image;
  image.width = kWidth;
  image.height = kHeight;
  image.hasAlpha = withAlpha;
  // CompressedPayloadsCannotBeEncoded clears this flag to obtain the encoder's refusal.
  image.plainPixels = true;
  return image;
}

// index selects the handler (0 BMP, 1 JPEG, 2 TGA, 3 PNG in kRoundTrips); tolerance is the largest
// per-channel difference allowed after decoding.
struct RoundTrip {
  const char* name;
  int index;
  bool alpha;
  int tolerance;
};

// Lets GoogleTest show the case name in failure output.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class ImageRoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ImageRoundTripTest, DecodesBackToTheSamePixels) {
  const RoundTrip& c = GetParam();
  std::vector<uint8_t> rgba = FillRgba(c.alpha);
  std::vector<uint8_t> file;
  ImageLogCapture log;
  // Every encoder gets quality 100; only the JPEG case allows a difference, of up to 4.
  ASSERT_TRUE(MImageEncode(c.index, &file, Record(c.alpha), 100)) << log.All();
  MImageRecord image;
  ASSERT_TRUE(MImageDecode(c.index, file.data(), file.size(), &image, true)) << log.All();
  EXPECT_EQ(image.width, kWidth);
  EXPECT_EQ(image.height, kHeight);
  EXPECT_EQ(image.hasAlpha, c.alpha);
  std::vector<uint8_t> decoded = DecodedRgba(kWidth * kHeight);
  for (size_t i = 0; i < rgba.size(); ++i) EXPECT_NEAR(decoded[i], rgba[i], c.tolerance) << i;
}

const RoundTrip kRoundTrips[] = {
    {"bmp24", 0, false, 0}, {"bmp32", 0, true, 0}, {"tga24", 2, false, 0},
    {"tga32", 2, true, 0},  {"png_rgb", 3, false, 0}, {"png_rgba", 3, true, 0},
    {"jpeg", 1, false, 4},
};

INSTANTIATE_TEST_SUITE_P(Encoders, ImageRoundTripTest, ::testing::ValuesIn(kRoundTrips), ImageCaseName<RoundTrip>);

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened before the 24-bit shift, because as an int a byte of 128 or more would
  // shift into the sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(ImageEncode, BmpHeaderAndPaddedBottomUpRows) {
  std::vector<uint8_t> rgba = FillRgba(false);
  std::vector<uint8_t> file;
  ASSERT_TRUE(MImageEncode(0, &file, Record(false), 0));
  const size_t stride = 16;  // 5 x 3 bytes padded to 4
  // 54 header bytes plus 3 rows of 16 bytes make 102.
  ASSERT_EQ(file.size(), 54 + stride * kHeight);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(Le32(file, 2), file.size());
  EXPECT_EQ(Le32(file, 10), 54u);
  EXPECT_EQ(Le32(file, 14), 40u);
  EXPECT_EQ(file[26], 1);   // planes
  EXPECT_EQ(file[28], 24);  // bits per pixel
  EXPECT_EQ(Le32(file, 30), 0u);
  EXPECT_EQ(Le32(file, 38), 2835u);
  EXPECT_EQ(Le32(file, 42), 2835u);
  // The first stored row is the bottom one, bytes B, G, R, then one zero byte of padding.
  const uint8_t* bottom = rgba.data() + (kHeight - 1) * kWidth * 4;
  EXPECT_EQ(file[54], bottom[2]);
  EXPECT_EQ(file[55], bottom[1]);
  EXPECT_EQ(file[56], bottom[0]);
  // Byte 15 of the first row is the padding after five 3-byte pixels.
  EXPECT_EQ(file[54 + 15], 0);
}

TEST(ImageEncode, TgaHeaderIsUncompressedBottomUp) {
  FillRgba(true);
  std::vector<uint8_t> file;
  ASSERT_TRUE(MImageEncode(2, &file, Record(true), 0));
  // 18 header bytes plus 15 pixels of 4 bytes, with no run-length packets, make 78.
  ASSERT_EQ(file.size(), 18u + kWidth * kHeight * 4);
  // Type 2 is uncompressed; a descriptor of 0 leaves the top-to-bottom bit clear.
  EXPECT_EQ(file[2], 2);
  EXPECT_EQ(file[12], kWidth);
  EXPECT_EQ(file[14], kHeight);
  EXPECT_EQ(file[16], 32);
  EXPECT_EQ(file[17], 0);
}

TEST(ImageEncode, JpegQualityChangesTheFile) {
  FillRgba(false);
  std::vector<uint8_t> low, high;
  ASSERT_TRUE(MImageEncode(1, &low, Record(false), -5));  // clamped to 1
  ASSERT_TRUE(MImageEncode(1, &high, Record(false), 500));  // clamped to 100
  EXPECT_LT(low.size(), high.size());
  MImageRecord image;
  EXPECT_TRUE(MImageDecode(1, low.data(), low.size(), &image, true));
}

TEST(ImageEncode, CompressedPayloadsCannotBeEncoded) {
  MImageRecord image = Record(true);
  // The encoder must refuse and name the format in its message.
  image.plainPixels = false;
  image.format = kImageFormatDxt5;
  ImageLogCapture log;
  std::vector<uint8_t> file;
  EXPECT_FALSE(MImageEncode(3, &file, image, 90));
  EXPECT_TRUE(log.Contains("PNG: cannot encode a compressed DXT5 payload")) << log.All();
}

TEST(ImageEncode, ArgbToRgbaSwapsRedAndBlue) {
  uint32_t pixels[2] = {0x80112233u, 0xFF0000FFu};
  MImageArgbToRgba(pixels, 2);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixels);
  // 0x80112233 carries alpha 0x80, red 0x11, green 0x22 and blue 0x33, and is rewritten in place
  // to the bytes 11 22 33 80. The expected values are checked in memory order.
  const uint8_t expected[8] = {0x11, 0x22, 0x33, 0x80, 0, 0, 0xFF, 0xFF};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], expected[i]) << i;
}

}  // namespace
