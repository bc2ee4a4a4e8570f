// PNG and JPEG through their libraries: library errors fail the decode (the process goes on), size
// limits, and the "_a.png" alpha companion.
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>

#include "assets/resource_archive.h"
#include "image_test_util.h"

namespace {

// Pushes the four bytes most significant first, as PNG stores lengths, sizes and CRCs. For
// example, 0x01020304 appends 01 02 03 04.
void PutBe32(std::vector<uint8_t>* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

// The length field counts only `data`. The CRC is zlib's CRC-32 over the 4 type bytes plus the
// data, not over the length. `type` must point to at least four characters, and only those four
// are used.
void PngChunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
  PutBe32(out, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out->insert(out->end(), body.begin(), body.end());
  PutBe32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// The signature (8 bytes) plus the IHDR chunk (4 + 4 + 13 + 4 bytes) come to 33 bytes, the offset
// HugeChunkClaimIsRefusedWithoutAllocatingIt inserts at. IHDR asks for bit depth 8, colour type 2
// (RGB), no interlace. The empty IDAT carries no pixels, so only checks made on the header alone
// can pass.
std::vector<uint8_t> PngHeaderOnly(uint32_t width, uint32_t height) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  PutBe32(&ihdr, width);
  PutBe32(&ihdr, height);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  PngChunk(&out, "IHDR", ihdr);
  PngChunk(&out, "IDAT", {});
  PngChunk(&out, "IEND", {});
  return out;
}

// A message shorter than the prefix compares unequal, so it never matches.
bool HasMessageStartingWith(const ImageLogCapture& log, const std::string& prefix) {
  for (const std::string& m : log.Messages()) {
    if (m.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

// Each case is decoded with handler index 3, the PNG entry in PathsPickDecodersByExtension. It
// must return false and log a message starting with "PNG: library error: ", showing that the
// library's error path ends in an ordinary failed decode.
TEST(ImagePng, LibraryErrorsFailTheDecode) {
  std::vector<uint8_t> file = ReadImageFixture("png_rgba.png");
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> badCrc = file;
  // The IHDR checksum starts at offset 29: an 8-byte signature, 4 length bytes, 4 type bytes and
  // 13 data bytes. XOR with 0xFF flips all eight bits, so the stored CRC can no longer match.
  badCrc[29] ^= 0xFF;  // the IHDR checksum
  const Case cases[] = {
      {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
      {"cut inside the image data", std::vector<uint8_t>(file.begin(), file.begin() + file.size() / 2)},
      {"bad header checksum", badCrc},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so a message logged by an earlier case cannot satisfy this
    // case's check.
    ImageLogCapture log;
    MImageRecord image;
    EXPECT_FALSE(MImageDecode(3, c.bytes.data(), c.bytes.size(), &image, true)) << c.what;
    EXPECT_TRUE(HasMessageStartingWith(log, "PNG: library error: ")) << c.what << "\n" << log.All();
  }
}

TEST(ImagePng, HugeChunkClaimIsRefusedWithoutAllocatingIt) {
  std::vector<uint8_t> file = PngHeaderOnly(4, 4);
  // A text chunk that claims 2 GiB in front of the image data.
  std::vector<uint8_t> huge;
  // 0x7FFFFFF0 (2147483632) is below PNG's 2^31-1 cap on chunk lengths, so only a size limit can
  // refuse this chunk.
  PutBe32(&huge, 0x7FFFFFF0u);
  // The claimed length is followed by just three data bytes ("k", NUL, "v"), so the file ends long
  // before the claimed data and its CRC.
  huge.insert(huge.end(), {'t', 'E', 'X', 't', 'k', 0, 'v'});
  // Offset 33 is right after IHDR, in front of the empty IDAT.
  file.insert(file.begin() + 33, huge.begin(), huge.end());
  ImageLogCapture log;
  MImageRecord image;
  EXPECT_FALSE(MImageDecode(3, file.data(), file.size(), &image, true));
  EXPECT_TRUE(log.Contains("PNG: library warning: tEXt: chunk data is too large")) << log.All();
}

// Looks for a baseline (C0) or progressive (C2) frame marker, starting after the 2-byte
// start-of-image marker. In that segment, bytes i+2..i+3 hold its length and i+4 the precision.
// Height is at i+5..i+6 and width at i+7..i+8, both big-endian. The condition i + 9 < size keeps
// i+8 inside the file. Only the first frame header found is patched.
std::vector<uint8_t> PatchJpegSize(std::vector<uint8_t> file, int width, int height) {
  for (size_t i = 2; i + 9 < file.size(); ++i) {
    if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) {
      file[i + 5] = static_cast<uint8_t>(height >> 8);
      file[i + 6] = static_cast<uint8_t>(height);
      file[i + 7] = static_cast<uint8_t>(width >> 8);
      file[i + 8] = static_cast<uint8_t>(width);
      return file;
    }
  }
  // ADD_FAILURE lets the test go on. The unpatched file is returned, so the refusal case then
  // fails on its message.
  ADD_FAILURE() << "no frame header";
  return file;
}

// Files whose header claims more pixels than the decode buffer holds: refused from the header alone,
// before the library decodes anything.
std::vector<ImageRefusal> LargerThanTheBuffer() {
  // 3000 x 3000 = 9,000,000 pixels, more than the 4,194,304 pixels (2048 x 2048) quoted as the
  // buffer size, so both files are refused from their headers.
  return {
      {"huge.png", PngHeaderOnly(3000, 3000), "PNG: image of 3000x3000 pixels exceeds the decode buffer of 4194304 pixels"},
      {"huge.jpg", PatchJpegSize(ReadImageFixture("jpeg_colour.jpg"), 3000, 3000),
       "Jpeg: image of 3000x3000 pixels exceeds the decode buffer of 4194304 pixels"},
  };
}

// ImageCaseName turns "huge.png" into the test name "huge_png".
INSTANTIATE_TEST_SUITE_P(PngJpeg, ImageRefusalTest, ::testing::ValuesIn(LargerThanTheBuffer()), ImageCaseName<ImageRefusal>);

TEST(ImageJpeg, BrokenFilesFailTheDecodeAndTheProcessGoesOn) {
  std::vector<uint8_t> file = ReadImageFixture("jpeg_colour.jpg");
  // The cases are empty input, a start-of-image marker followed by FF 00 (not a marker), a PNG
  // signature, and the first 100 bytes of a real JPEG.
  const std::vector<uint8_t> cases[] = {
      {},
      {0xFF, 0xD8, 0xFF, 0x00, 0x12, 0x34},
      {0x89, 'P', 'N', 'G'},
      std::vector<uint8_t>(file.begin(), file.begin() + 100),  // cut inside the headers
  };
  for (const std::vector<uint8_t>& bytes : cases) {
    ImageLogCapture log;
    MImageRecord image;
    // The case's size goes into the failure output, because the byte vectors have no names.
    EXPECT_FALSE(MImageDecode(1, bytes.data(), bytes.size(), &image, true)) << bytes.size();
    EXPECT_TRUE(HasMessageStartingWith(log, "Jpeg: library error: ")) << log.All();
  }
  // Cut inside the scan: the library pads the rest; whatever it returns, a later decode still works.
  std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() * 3 / 4);
  MImageRecord image;
  // The result is ignored. The test only needs this call to return, and the next decode to still
  // work with the same record.
  MImageDecode(1, cut.data(), cut.size(), &image, true);
  EXPECT_TRUE(MImageDecode(1, file.data(), file.size(), &image, true));
}

TEST(ImageCompanion, RedChannelOfTheCompanionBecomesAlpha) {
  ScopedImageBase base;  // image files are game paths
  // The same companion written plainly and interlaced (its rows then arrive in seven passes).
  for (const char* file : {"companion.jpg", "companion_interlaced.jpg"}) {
    MImageRecord image;
    // With true as the last argument the companion is merged;
    // NotRequestedOrMissingLeavesTheImageOpaque shows false keeps the image opaque.
    ASSERT_TRUE(MImageLoadFile(file, &image, true)) << file;
    EXPECT_EQ(image.width, 9);
    EXPECT_EQ(image.height, 7);
    EXPECT_TRUE(image.hasAlpha);
    // The companion holds the source's alpha as grey; bmp_32bit.bmp.rgba holds the source pixels exactly.
    std::vector<uint8_t> source = ReadImageFixture("bmp_32bit.bmp.rgba");
    std::vector<uint8_t> colour = ReadImageFixture("jpeg_colour.jpg.rgba");
    // DecodedRgba splits each 32-bit pixel, alpha in the top byte, into R, G, B, A bytes: 63
    // pixels give 252 bytes.
    std::vector<uint8_t> decoded = DecodedRgba(9 * 7);
    int wrong = 0;
    for (size_t i = 0; i < decoded.size(); ++i) {
      // Every fourth byte is alpha. It must match the source exactly, while the colour bytes come
      // from lossy JPEG and may differ from the reference decode by up to 3.
      if (i % 4 == 3) {
        wrong += decoded[i] != source[i];
      } else {
        EXPECT_NEAR(decoded[i], colour[i], 3) << file << " pixel " << i / 4;
      }
    }
    EXPECT_EQ(wrong, 0) << file << ": alpha of " << wrong << " of 63 pixels differs from the companion";
  }
}

TEST(ImageCompanion, NotRequestedOrMissingLeavesTheImageOpaque) {
  ScopedImageBase base;  // image files are game paths
  MImageRecord image;
  ASSERT_TRUE(MImageLoadFile("companion.jpg", &image, false));
  EXPECT_FALSE(image.hasAlpha);
  // The top byte of the pixel word is alpha; 0xFF is fully opaque.
  EXPECT_EQ(MImageDecodeBuffer()[0] >> 24, 0xFFu);
  // jpeg_colour.jpg has no companion beside it, so asking for one still gives an opaque image and
  // a successful load.
  ASSERT_TRUE(MImageLoadFile("jpeg_colour.jpg", &image, true));
  EXPECT_FALSE(image.hasAlpha);
}

TEST(ImageCompanion, CompanionOfAnotherSizeIsLeftOut) {
  ScopedImageBase base;  // image files are game paths
  ImageLogCapture log;
  MImageRecord image;
  ASSERT_TRUE(MImageLoadFile("companion_small.jpg", &image, true));
  // The companion is decoded by the PNG handler, hence the "PNG:" category. The load still
  // succeeds, with the JPEG's size.
  EXPECT_TRUE(log.Contains("PNG: alpha image of 4x4 pixels does not match the image of 9x7 pixels")) << log.All();
  EXPECT_EQ(image.width, 9);
  EXPECT_EQ(image.height, 7);
  EXPECT_FALSE(image.hasAlpha);
  // Every one of the 63 pixels stays opaque, so no part of the smaller companion reaches the
  // buffer.
  for (size_t i = 0; i < 9 * 7; ++i) EXPECT_EQ(MImageDecodeBuffer()[i] >> 24, 0xFFu) << i;
}

TEST(ImageCompanion, ImageAndCompanionComeFromAMountedArchive) {
  // The image and its companion live only inside a zip: both are read through the archive layer.
  ScopedTempFolder game;
  ASSERT_EQ(mkdir((game / "pics").c_str(), 0700), 0);
  ASSERT_TRUE(WriteWholeFile(game / "pics/c.jpg", ReadWholeFile(ImageFixturePath("companion.jpg"))));
  ASSERT_TRUE(WriteWholeFile(game / "pics/c_a.png", ReadWholeFile(ImageFixturePath("companion_a.png"))));
  // Needs the zip command-line tool. Removing the loose folder means the files can only come from
  // data.pak.
  ASSERT_EQ(std::system(("cd '" + game.Path() + "' && zip -qr data.pak pics && rm -r pics").c_str()), 0);
  ScopedImageBase base(game.Path());
  ASSERT_EQ(MAddResourceArchive("data.pak", 0, ""), kResourceOk);
  MImageRecord image;
  EXPECT_TRUE(MImageLoadFile("pics/c.jpg", &image, true));
  EXPECT_TRUE(image.hasAlpha);
  // Byte 3 is the alpha of the first pixel, taken from the companion inside the archive.
  EXPECT_EQ(DecodedRgba(9 * 7)[3], ReadImageFixture("bmp_32bit.bmp.rgba")[3]);
  MRemoveAllResourceArchives();
  // Once the archive is removed the files exist nowhere, so the same load fails.
  EXPECT_FALSE(MImageLoadFile("pics/c.jpg", &image, true));
}

TEST(ImageLoad, PathsPickDecodersByExtension) {
  struct Case {
    const char* path;
    int index;
  };
  // Indices 0-7 follow bmp, jpg, tga, png, gif, dds, pvr, ktx. Case is ignored, and only the text
  // after the last dot counts: "dir.x/a.Png" is PNG. "jpeg", a name without a dot, the empty
  // string and null all give -1.
  const Case cases[] = {{"a.bmp", 0}, {"a.jpg", 1}, {"A.TGA", 2}, {"dir.x/a.Png", 3}, {"a.gif", 4}, {"a.dds", 5},
                        {"a.pvr", 6}, {"a.ktx", 7}, {"a.jpeg", -1}, {"png", -1}, {"", -1}, {nullptr, -1}};
  for (const Case& c : cases) EXPECT_EQ(MImageHandlerIndexForPath(c.path), c.index) << (c.path ? c.path : "null");
  // Index 8 is past the eight handlers. kImageHandlerTryAll is not a single handler either, so
  // both give null.
  EXPECT_EQ(MImageHandlerAt(8), nullptr);
  EXPECT_EQ(MImageHandlerAt(kImageHandlerTryAll), nullptr);
}

TEST(ImageLoad, UnknownExtensionOrIndexFailsSilently) {
  ScopedImageBase base;  // image files are game paths
  ImageLogCapture log;
  MImageRecord image;
  std::vector<uint8_t> bytes = ReadImageFixture("png_rgb.png");
  EXPECT_FALSE(MImageLoadFile("make_fixtures.sh", &image, true));
  EXPECT_FALSE(MImageDecode(8, bytes.data(), bytes.size(), &image, true));
  EXPECT_FALSE(MImageLoadFile("missing.png", &image, true));
  // Unknown extension, out-of-range index and a missing file each fail without logging anything.
  EXPECT_TRUE(log.Messages().empty()) << log.All();
}

TEST(ImageLoad, TryAllFindsTheDecoderThatAccepts) {
  std::vector<uint8_t> bytes = ReadImageFixture("png_rgb.png");
  MImageRecord image;
  // kImageHandlerTryAll returns the result of the first handler that accepts the bytes; here PNG
  // gives width 9.
  ASSERT_TRUE(MImageDecode(kImageHandlerTryAll, bytes.data(), bytes.size(), &image, true));
  EXPECT_EQ(image.width, 9);
  // 64 bytes of 0x5A, which no handler accepts, so trying all of them fails.
  std::vector<uint8_t> garbage(64, 0x5A);
  EXPECT_FALSE(MImageDecode(kImageHandlerTryAll, garbage.data(), garbage.size(), &image, true));
}

}  // namespace
