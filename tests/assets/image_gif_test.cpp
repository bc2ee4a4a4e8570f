// GIF files built by hand: canvas size from the screen and the first image, background, first frame
// only, LZW faults and size limits.
#include "image_test_util.h"

namespace {

// Builds GIF files with a 4-entry global table (black, red, green, blue) and 2-bit LZW data written
// as a clear code before every two pixels, so every code keeps 3 bits.
class GifBuilder {
 public:
  GifBuilder(int screenWidth, int screenHeight, int background) {
    m_bytes = {'G', 'I', 'F', '8', '9', 'a'};
    PutLe(&m_bytes, screenWidth, 2);
    PutLe(&m_bytes, screenHeight, 2);
    m_bytes.push_back(0x81);  // global table of 4 entries
    m_bytes.push_back(static_cast<uint8_t>(background));
    m_bytes.push_back(0);
    const uint8_t table[12] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    m_bytes.insert(m_bytes.end(), table, table + 12);
  }

  void TransparentIndex(int index) {
    const uint8_t block[8] = {0x21, 0xF9, 4, 1, 0, 0, static_cast<uint8_t>(index), 0};
    m_bytes.insert(m_bytes.end(), block, block + 8);
  }

  void Image(int left, int top, int width, int height, const std::vector<int>& indices) {
    m_bytes.push_back(',');
    PutLe(&m_bytes, left, 2);
    PutLe(&m_bytes, top, 2);
    PutLe(&m_bytes, width, 2);
    PutLe(&m_bytes, height, 2);
    m_bytes.push_back(0);
    std::vector<int> codes;
    for (size_t i = 0; i < indices.size(); ++i) {
      if (i % 2 == 0) codes.push_back(4);
      codes.push_back(indices[i]);
    }
    codes.push_back(5);
    WriteCodes(codes, 2);
  }

  // Raw 3-bit codes after a minimum code size of 2.
  void WriteCodes(const std::vector<int>& codes, int minCodeSize) {
    m_bytes.push_back(static_cast<uint8_t>(minCodeSize));
    std::vector<uint8_t> packed;
    uint32_t bits = 0;
    int count = 0;
    for (int code : codes) {
      bits |= static_cast<uint32_t>(code) << count;
      count += 3;
      while (count >= 8) {
        packed.push_back(static_cast<uint8_t>(bits));
        bits >>= 8;
        count -= 8;
      }
    }
    if (count > 0) packed.push_back(static_cast<uint8_t>(bits));
    for (size_t at = 0; at < packed.size(); at += 255) {
      size_t n = std::min<size_t>(255, packed.size() - at);
      m_bytes.push_back(static_cast<uint8_t>(n));
      m_bytes.insert(m_bytes.end(), packed.begin() + at, packed.begin() + at + n);
    }
    m_bytes.push_back(0);
  }

  void Raw(std::initializer_list<uint8_t> bytes) { m_bytes.insert(m_bytes.end(), bytes); }
  std::vector<uint8_t> Finish() {
    m_bytes.push_back(';');
    return m_bytes;
  }

 private:
  std::vector<uint8_t> m_bytes;
};

constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

bool DecodeGif(const std::vector<uint8_t>& file, MImageRecord* image) {
  return MImageDecode(4, file.data(), file.size(), image, true);
}

TEST(ImageGif, CanvasHeightIsTheLargerOfScreenAndImageBottom) {
  // Screen 4x4; a 2x2 image at (3, 3) reaches column 5 and row 5.
  GifBuilder gif(4, 4, 3);
  gif.Image(3, 3, 2, 2, {1, 2, 2, 1});
  MImageRecord image;
  ASSERT_TRUE(DecodeGif(gif.Finish(), &image));
  EXPECT_EQ(image.width, 5);
  EXPECT_EQ(image.height, 5);
  const uint32_t* px = MImageDecodeBuffer();
  EXPECT_EQ(px[0], kBlue);  // background colour everywhere else
  EXPECT_EQ(px[3 * 5 + 3], kRed);
  EXPECT_EQ(px[3 * 5 + 4], kGreen);
  EXPECT_EQ(px[4 * 5 + 3], kGreen);
  EXPECT_EQ(px[4 * 5 + 4], kRed);
  EXPECT_EQ(px[4 * 5 + 2], kBlue);
}

TEST(ImageGif, ImageInsideTheScreenKeepsTheScreenSize) {
  GifBuilder gif(6, 5, 0);
  gif.Image(1, 1, 2, 1, {3, 3});
  MImageRecord image;
  ASSERT_TRUE(DecodeGif(gif.Finish(), &image));
  EXPECT_EQ(image.width, 6);
  EXPECT_EQ(image.height, 5);
  EXPECT_EQ(MImageDecodeBuffer()[6 + 1], kBlue);
  EXPECT_EQ(MImageDecodeBuffer()[6 + 3], kBlack);
}

TEST(ImageGif, BackgroundIsLookedUpAfterTheLocalColourTable) {
  // Background index 1: red in the global table, white in the image's local table.
  GifBuilder gif(2, 1, 1);
  gif.Raw({',', 1, 0, 0, 0, 1, 0, 1, 0, 0x81});  // 1x1 image at (1, 0) with a local table of 4 entries
  gif.Raw({0, 0, 0, 255, 255, 255, 0, 255, 0, 0, 0, 255});
  gif.WriteCodes({4, 3, 5}, 2);
  MImageRecord image;
  ASSERT_TRUE(DecodeGif(gif.Finish(), &image));
  EXPECT_EQ(MImageDecodeBuffer()[0], 0xFFFFFFFFu);  // background, from the local table
  EXPECT_EQ(MImageDecodeBuffer()[1], kBlue);
}

TEST(ImageGif, WideMinimumCodeSizesDecode) {
  // Minimum code size 11: clear is 2048, end 2049, and every code has 12 bits from the start.
  GifBuilder gif(3, 1, 0);
  gif.Raw({',', 0, 0, 0, 0, 3, 0, 1, 0, 0, 11});
  std::vector<uint8_t> packed;
  uint32_t bits = 0;
  int count = 0;
  for (int code : {2048, 1, 2, 3, 2049}) {
    bits |= static_cast<uint32_t>(code) << count;
    for (count += 12; count >= 8; count -= 8, bits >>= 8) packed.push_back(static_cast<uint8_t>(bits));
  }
  if (count > 0) packed.push_back(static_cast<uint8_t>(bits));
  gif.Raw({static_cast<uint8_t>(packed.size())});
  for (uint8_t b : packed) gif.Raw({b});
  gif.Raw({0});
  ImageLogCapture log;
  MImageRecord image;
  ASSERT_TRUE(DecodeGif(gif.Finish(), &image)) << log.All();
  EXPECT_EQ(MImageDecodeBuffer()[0], kRed);
  EXPECT_EQ(MImageDecodeBuffer()[1], kGreen);
  EXPECT_EQ(MImageDecodeBuffer()[2], kBlue);
}

TEST(ImageGif, OnlyTheFirstFrameIsDrawnAndTransparencyIsIgnored) {
  GifBuilder gif(2, 1, 0);
  gif.TransparentIndex(1);
  gif.Image(0, 0, 2, 1, {1, 2});
  gif.Image(0, 0, 2, 1, {3, 3});
  MImageRecord image;
  ASSERT_TRUE(DecodeGif(gif.Finish(), &image));
  EXPECT_FALSE(image.hasAlpha);
  EXPECT_EQ(MImageDecodeBuffer()[0], kRed);
  EXPECT_EQ(MImageDecodeBuffer()[1], kGreen);
}

TEST(ImageGif, DataEndingEarlyLeavesTheBackground) {
  GifBuilder gif(8, 1, 3);
  gif.Raw({',', 0, 0, 0, 0, 8, 0, 1, 0, 0});
  gif.WriteCodes({4, 1, 2, 4, 1, 2, 4, 1}, 2);  // 24 bits: five of eight pixels, no end code
  MImageRecord image;
  ASSERT_TRUE(DecodeGif(gif.Finish(), &image));
  EXPECT_EQ(MImageDecodeBuffer()[3], kGreen);
  EXPECT_EQ(MImageDecodeBuffer()[4], kRed);
  EXPECT_EQ(MImageDecodeBuffer()[5], kBlue);
  EXPECT_EQ(MImageDecodeBuffer()[7], kBlue);
}

std::vector<ImageRefusal> GifFaults() {
  GifBuilder noImage(2, 2, 0);
  GifBuilder badCode(2, 1, 0);
  badCode.Raw({',', 0, 0, 0, 0, 2, 0, 1, 0, 0});
  badCode.WriteCodes({4, 7}, 2);  // 7 is past the next free slot (6)
  GifBuilder firstIsNext(2, 1, 0);
  firstIsNext.Raw({',', 0, 0, 0, 0, 2, 0, 1, 0, 0});
  firstIsNext.WriteCodes({4, 6}, 2);  // the next free slot needs a previous code
  GifBuilder bigScreen(2049, 2049, 0);
  bigScreen.Image(0, 0, 1, 1, {1});
  GifBuilder bigCanvas(10, 10, 0);
  bigCanvas.Image(65535, 65535, 1, 1, {1});
  GifBuilder codeSize(2, 1, 0);
  codeSize.Raw({',', 0, 0, 0, 0, 2, 0, 1, 0, 0, 12, 1, 0, 0});
  GifBuilder shortTable(2, 1, 0);
  std::vector<uint8_t> truncatedTable = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x87, 0, 0, 1, 2, 3};
  return {
      {"not_gif.gif", {'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "GIF: not a GIF file"},
      {"no_image.gif", noImage.Finish(), "GIF: file has no image"},
      {"invalid_code.gif", badCode.Finish(), "GIF: invalid LZW code"},
      {"next_without_previous.gif", firstIsNext.Finish(), "GIF: invalid LZW code"},
      {"big_screen.gif", bigScreen.Finish(), "GIF: image of 2049x2049 pixels exceeds the decode buffer of 4194304 pixels"},
      {"big_canvas.gif", bigCanvas.Finish(), "GIF: image of 65536x65536 pixels exceeds the decode buffer of 4194304 pixels"},
      {"code_size.gif", codeSize.Finish(), "GIF: invalid LZW code size 12"},
      {"short_table.gif", truncatedTable, "GIF: file is too short"},
  };
}

INSTANTIATE_TEST_SUITE_P(Gif, ImageRefusalTest, ::testing::ValuesIn(GifFaults()), ImageCaseName<ImageRefusal>);

TEST(ImageGif, EncodingIsRefused) {
  ImageLogCapture log;
  std::vector<uint8_t> out;
  MImageRecord image;
  EXPECT_FALSE(MImageEncode(4, &out, image, 90));
  EXPECT_TRUE(log.Contains("GIF: encoding of GIF images is not supported yet")) << log.All();
}

}  // namespace
