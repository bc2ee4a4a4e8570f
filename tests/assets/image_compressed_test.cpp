// DDS, PVR and KTX: payloads copied unchanged, header-only reads, layouts refused, and the texture
// formats the renderer must be able to report as unsupported.
#include <SDL_pixels.h>

#include <cstring>

#include "image_test_util.h"

namespace {

// Builds a DDS file from a zeroed 128-byte header that begins with the "DDS " magic, then appends
// the payload unchanged. Fields this helper does not set stay zero. A null fourcc or null masks
// also leaves those bytes zero, so the decoder sees only the flags, bit count and any masks given.
std::vector<uint8_t> MakeDds(uint32_t width, uint32_t height, uint32_t flags, const char* fourcc, uint32_t bits,
                             const uint32_t masks[4], const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out(128, 0);
  std::memcpy(out.data(), "DDS ", 4);
  // Stores v least significant byte first at offset at; for example, 124 becomes 7C 00 00 00.
  auto put = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i)); };
  put(4, 124);
  put(12, height);
  put(16, width);
  // Offsets 76 to 107 hold the pixel-format block: its size of 32, then flags, FourCC, bit count
  // and four masks. The fourth mask is the alpha mask, as
  // ByteOrderFollowsTheMasksAndNoAlphaMaskMeansOpaque uses it.
  put(76, 32);
  put(80, flags);
  if (fourcc) std::memcpy(out.data() + 84, fourcc, 4);
  put(88, bits);
  for (int i = 0; i < 4 && masks; ++i) put(92 + 4 * i, masks[i]);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Produces i * 7 + 3 modulo 256 (3, 10, 17, ..., 255 at i = 36, then 6). Because 7 is odd, the
// values repeat only every 256 bytes, so a shifted or truncated copy fails memcmp.
std::vector<uint8_t> Sequence(size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

TEST(ImageDds, Dxt5BlocksAreCopiedUnchanged) {
  std::vector<uint8_t> file = ReadImageFixture("dds_dxt5.dds");
  MImageRecord image;
  ASSERT_TRUE(MImageDecode(5, file.data(), file.size(), &image, true));
  EXPECT_EQ(image.width, 8);
  EXPECT_EQ(image.height, 8);
  EXPECT_TRUE(image.hasAlpha);
  EXPECT_FALSE(image.plainPixels);
  EXPECT_EQ(image.format, kImageFormatDxt5);
  // An 8x8 DXT5 image is 2x2 blocks of 16 bytes, so the payload is 64 bytes, taken from just after
  // the 128-byte header.
  ASSERT_EQ(image.payloadSize, 4u * 16);
  EXPECT_EQ(std::memcmp(MImageDecodeBuffer(), file.data() + 128, 64), 0);
}

// When the last argument is false, only the header is read: 9x7 must be reported while the
// sentinel placed in the decode buffer beforehand survives.
TEST(ImageDds, HeaderOnlyLeavesTheBufferAlone) {
  std::vector<uint8_t> file = ReadImageFixture("dds_32bit.dds");
  MImageDecodeBuffer()[0] = 0x12345678u;
  MImageRecord image;
  ASSERT_TRUE(MImageDecode(5, file.data(), file.size(), &image, false));
  EXPECT_EQ(image.width, 9);
  EXPECT_EQ(image.height, 7);
  EXPECT_EQ(MImageDecodeBuffer()[0], 0x12345678u);
}

TEST(ImageDds, ByteOrderFollowsTheMasksAndNoAlphaMaskMeansOpaque) {
  const uint32_t rgba[4] = {0x000000FF, 0x0000FF00, 0x00FF0000, 0};
  // The pixel 10, 20, 30, 0 becomes 0xFF0A141E: red 0x0A, green 0x14 and blue 0x1E land in ARGB
  // order, and alpha is forced to 0xFF because the alpha mask is zero. The second pixel's fourth
  // byte, 7, is ignored in the same way.
  std::vector<uint8_t> file = MakeDds(2, 1, 0x40, nullptr, 32, rgba, {10, 20, 30, 0, 40, 50, 60, 7});
  MImageRecord image;
  ASSERT_TRUE(MImageDecode(5, file.data(), file.size(), &image, true));
  EXPECT_FALSE(image.hasAlpha);
  EXPECT_EQ(MImageDecodeBuffer()[0], 0xFF0A141Eu);
  EXPECT_EQ(MImageDecodeBuffer()[1], 0xFF28323Cu);
}

TEST(ImagePvr, Pvrtc4PayloadAfterTheMetadataIsCopied) {
  std::vector<uint8_t> file;
  // Format 3 sits at index 2, height and width 16 at indices 6 and 7, and the last word gives 5
  // metadata bytes, which must be skipped.
  const uint32_t header[13] = {0x03525650, 0, 3, 0, 0, 0, 16, 16, 1, 1, 1, 1, 5};
  for (uint32_t v : header) PutLe(&file, v, 4);
  file.insert(file.end(), 5, 0xEE);  // metadata
  // At four bits per pixel, 16 * 16 / 2 gives 128 payload bytes.
  std::vector<uint8_t> payload = Sequence(16 * 16 / 2);
  file.insert(file.end(), payload.begin(), payload.end());
  MImageRecord image;
  ASSERT_TRUE(MImageDecode(6, file.data(), file.size(), &image, true));
  EXPECT_EQ(image.width, 16);
  EXPECT_TRUE(image.hasAlpha);
  EXPECT_FALSE(image.plainPixels);
  EXPECT_EQ(image.format, kImageFormatPvrtc4);
  ASSERT_EQ(image.payloadSize, payload.size());
  EXPECT_EQ(std::memcmp(MImageDecodeBuffer(), payload.data(), payload.size()), 0);

  // Leaves 127 of the 128 bytes the header promises.
  file.resize(file.size() - 1);
  ImageLogCapture log;
  EXPECT_FALSE(MImageDecode(6, file.data(), file.size(), &image, true));
  EXPECT_TRUE(log.Contains("PVR: file is too short")) << log.All();
}

// Builds a KTX 1.1 file: the 12-byte identifier, thirteen header words with one face and one
// mipmap level, the key-value bytes, one image-size word, then the payload. The key-value count
// sits at bytes 60 to 63.
std::vector<uint8_t> MakeKtx(uint32_t glType, uint32_t glFormat, uint32_t internalFormat, uint32_t width,
                             uint32_t height, const std::vector<uint8_t>& keyValues,
                             const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> file = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
  const uint32_t words[13] = {0x04030201, glType, 1, glFormat, internalFormat, internalFormat, width, height,
                              0, 0, 1, 1, static_cast<uint32_t>(keyValues.size())};
  for (uint32_t v : words) PutLe(&file, v, 4);
  file.insert(file.end(), keyValues.begin(), keyValues.end());
  PutLe(&file, static_cast<uint32_t>(payload.size()), 4);
  file.insert(file.end(), payload.begin(), payload.end());
  return file;
}

TEST(ImageKtx, CompressedPayloadIsCopiedAndHasNoDeviceFormat) {
  std::vector<uint8_t> payload = Sequence(4 * 16);
  // The twelve 0x44 key-value bytes must be skipped using the count word, or they would open the
  // copied payload.
  std::vector<uint8_t> file = MakeKtx(0, 0, 0x83F3, 8, 8, std::vector<uint8_t>(12, 0x44), payload);
  MImageRecord image;
  ASSERT_TRUE(MImageDecode(7, file.data(), file.size(), &image, true));
  EXPECT_EQ(image.width, 8);
  EXPECT_FALSE(image.hasAlpha);
  EXPECT_FALSE(image.plainPixels);
  EXPECT_EQ(image.format, kImageFormatKtxCompressed);
  EXPECT_EQ(image.glInternalFormat, 0x83F3u);
  ASSERT_EQ(image.payloadSize, payload.size());
  EXPECT_EQ(std::memcmp(MImageDecodeBuffer(), payload.data(), payload.size()), 0);
  EXPECT_TRUE(MImageFormatIsCompressed(image.format));
  EXPECT_EQ(MImageSdlFormat(image.format), static_cast<uint32_t>(SDL_PIXELFORMAT_UNKNOWN));
}

TEST(ImageKtx, RgbaBytesUploadAsBgr888) {
  // A 4x4 image at 4 bytes per pixel gives a 64-byte payload. plainPixels stays false even though
  // this format is not compressed.
  std::vector<uint8_t> file = MakeKtx(0, 0, 0x8058, 4, 4, {}, Sequence(4 * 4 * 4));
  MImageRecord image;
  ASSERT_TRUE(MImageDecode(7, file.data(), file.size(), &image, true));
  EXPECT_EQ(image.format, kImageFormatKtx);
  EXPECT_FALSE(image.plainPixels);
  EXPECT_FALSE(MImageFormatIsCompressed(image.format));
  EXPECT_EQ(MImageSdlFormat(image.format), static_cast<uint32_t>(SDL_PIXELFORMAT_BGR888));
}

TEST(ImageFormats, DeviceFormatsOfEveryDecodedKind) {
  EXPECT_EQ(MImageSdlFormat(kImageFormatArgb8888), static_cast<uint32_t>(SDL_PIXELFORMAT_ARGB8888));
  EXPECT_EQ(MImageSdlFormat(kImageFormatDxt5), SDL_DEFINE_PIXELFOURCC('D', 'X', 'T', '5'));
  EXPECT_EQ(MImageSdlFormat(kImageFormatPvrtc4), SDL_DEFINE_PIXELFOURCC('P', 'V', 'R', '2'));
  EXPECT_FALSE(MImageFormatIsCompressed(kImageFormatArgb8888));
  EXPECT_TRUE(MImageFormatIsCompressed(kImageFormatDxt5));
  EXPECT_TRUE(MImageFormatIsCompressed(kImageFormatPvrtc4));
  EXPECT_STREQ(MImageFormatName(kImageFormatPvrtc4), "PVRTC");
}

// Builds a PVR version 3 header with no metadata, followed by 4096 zero bytes. That covers the 128
// bytes a 16x16 image needs at four bits per pixel, so each PVR case fails for its named fault and
// not for length.
std::vector<uint8_t> MakePvr(uint32_t format, uint32_t width, uint32_t height, uint32_t mipmaps) {
  std::vector<uint8_t> file;
  const uint32_t header[13] = {0x03525650, 0, format, 0, 0, 0, height, width, 1, 1, 1, mipmaps, 0};
  for (uint32_t v : header) PutLe(&file, v, 4);
  file.resize(file.size() + 4096, 0);
  return file;
}

// The bgra masks place blue in the low byte and alpha in the top byte; odd holds 16-bit 5-6-5
// masks.
std::vector<ImageRefusal> Refusals() {
  const uint32_t bgra[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000u};
  const uint32_t odd[4] = {0xF800, 0x07E0, 0x001F, 0};
  // In short.dds and dxt5_short.dds, 64 bytes are needed but only 63 are present. huge.dds and
  // huge.ktx carry no payload yet report the size limit, so dimensions are checked before length:
  // 4096x4096 is 16777216 pixels. 65536x65536 is 2^32, which wraps to 0 in 32 bits. In
  // keyvalues.ktx, byte 61 raises the key-value count to 0x1000 in a 132-byte file.
  return {
      {"magic.dds", std::vector<uint8_t>(128, 0), "DDS: not a DDS file"},
      {"dxt1.dds", MakeDds(4, 4, 4, "DXT1", 0, nullptr, std::vector<uint8_t>(8)),
       "DDS: unsupported pixel format (0 bits, flags 4, FourCC \"DXT1\")"},
      {"short.dds", MakeDds(4, 4, 0x41, nullptr, 32, bgra, std::vector<uint8_t>(63)), "DDS: file is too short"},
      {"dxt5_short.dds", MakeDds(8, 8, 4, "DXT5", 0, nullptr, std::vector<uint8_t>(63)), "DDS: file is too short"},
      {"masks.dds", MakeDds(1, 1, 0x41, nullptr, 32, odd, std::vector<uint8_t>(4)) ,
       "DDS: unsupported pixel masks 0000F800/000007E0/0000001F"},
      {"huge.dds", MakeDds(4096, 4096, 4, "DXT5", 0, nullptr, {}),
       "DDS: image of 4096x4096 pixels exceeds the decode buffer of 4194304 pixels"},
      {"wrap.dds", MakeDds(65536, 65536, 0x41, nullptr, 32, bgra, {}),
       "DDS: image of 65536x65536 pixels exceeds the decode buffer of 4194304 pixels"},
      // The product of the two largest header fields passes the signed 64-bit range (a 152-byte file).
      {"overflow.dds", MakeDds(0xFFFFFFFF, 0xFFFFFFFF, 0x41, nullptr, 32, bgra, std::vector<uint8_t>(24)),
       "DDS: image of 4294967295x4294967295 pixels exceeds the decode buffer of 4194304 pixels"},
      {"version.pvr", std::vector<uint8_t>(52, 0), "PVR: not a PVR version 3 file"},
      {"2bpp.pvr", MakePvr(1, 16, 16, 1), "PVR: unsupported pixel format 1"},
      {"mipmaps.pvr", MakePvr(3, 16, 16, 5), "PVR: unsupported surface layout"},
      {"oblong.pvr", MakePvr(3, 16, 8, 1), "PVR: image of 16x8 pixels is not a power-of-two square"},
      {"not_pow2.pvr", MakePvr(3, 12, 12, 1), "PVR: image of 12x12 pixels is not a power-of-two square"},
      {"huge.pvr", MakePvr(3, 4096, 4096, 1), "PVR: image of 4096x4096 pixels exceeds the decode buffer of 4194304 pixels"},
      {"magic.ktx", std::vector<uint8_t>(80, 0), "KTX: not a KTX 1.1 file"},
      {"gltype.ktx", MakeKtx(0x1401, 0x1908, 0x8058, 4, 4, {}, std::vector<uint8_t>(64)),
       "KTX: unsupported glType 0x1401 and glFormat 0x1908"},
      {"oblong.ktx", MakeKtx(0, 0, 0x83F3, 8, 4, {}, std::vector<uint8_t>(32)),
       "KTX: image of 8x4 pixels is not a power-of-two square"},
      {"keyvalues.ktx", [] { auto f = MakeKtx(0, 0, 0x83F3, 8, 8, {}, std::vector<uint8_t>(64)); f[61] = 0x10; return f; }(),
       "KTX: file is too short"},
      {"empty.ktx", MakeKtx(0, 0, 0x83F3, 8, 8, {}, {}), "KTX: invalid image size of 0 bytes"},
      {"payload.ktx", [] { auto f = MakeKtx(0, 0, 0x83F3, 8, 8, {}, std::vector<uint8_t>(64)); f.pop_back(); return f; }(),
       "KTX: file is too short"},
      {"huge.ktx", MakeKtx(0, 0, 0x83F3, 4096, 4096, {}, {}),
       "KTX: image of 4096x4096 pixels exceeds the decode buffer of 4194304 pixels"},
  };
}

// Each case must fail to decode and leave its message in the captured log.
INSTANTIATE_TEST_SUITE_P(Compressed, ImageRefusalTest, ::testing::ValuesIn(Refusals()), ImageCaseName<ImageRefusal>);

TEST(ImageCompressed, EncodingIsRefusedWithTheStatedMessages) {
  struct Case {
    int index;
    const char* message;
  };
  // Indices 5, 6 and 7 are the handlers decoded above as DDS, PVR and KTX.
  const Case cases[] = {{5, "DDS: encoding of DDS images is not supported yet"},
                        {6, "DDS: encoding of PVR images is not supported yet."},
                        {7, "DDS: encoding of PVR images is not supported yet."}};
  for (const Case& c : cases) {
    ImageLogCapture log;
    std::vector<uint8_t> out;
    MImageRecord image;
    EXPECT_FALSE(MImageEncode(c.index, &out, image, 90));
    EXPECT_TRUE(log.Contains(c.message)) << log.All();
  }
}

}  // namespace
