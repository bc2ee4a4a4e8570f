// Conformance over third-party image files (the shared corpus, read in place; skipped when absent):
// nothing crashes or grows memory past the decode buffer; files a correct reader must load decode,
// unless the engine's formats leave them out, and those are refused with their message.
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "image_test_util.h"

namespace {

// Files marked "ok" that the engine's formats leave out, with the message that refuses them. PNG files
// are judged by their header instead (16-bit samples, grey with alpha).
const std::map<std::string, std::string> kNotCovered = {
    {"bmp/bmpsuite/g/rgb32bf.bmp", "BMP: unsupported bit field masks FF000000/00000FF0/00FF0000"},
    {"bmp/image-rs/V3_A4_R4_G4_B4.bmp", "BMP: unsupported bit field masks 00000F00/000000F0/0000000F"},
    {"bmp/image-rs/V3_A4_R4_G4_B4_Top_Down.bmp", "BMP: unsupported bit field masks 00000F00/000000F0/0000000F"},
    {"bmp/image-rs/V3_X4_R4_G4_B4.bmp", "BMP: unsupported bit field masks 00000F00/000000F0/0000000F"},
    {"bmp/image-rs/V3_X4_R4_G4_B4_Top_Down.bmp", "BMP: unsupported bit field masks 00000F00/000000F0/0000000F"},
    {"tga/image-rs/b5-cmap.tga", "TGA: unsupported color map entry size of 15 bits"},
    {"tga/image-rs/b5-unused-cmap.tga", "TGA: unsupported color map entry size of 15 bits"},
    {"tga/image-rs/ccm8.tga", "TGA: unsupported color map entry size of 16 bits"},
    {"tga/image-rs/ucm8.tga", "TGA: unsupported color map entry size of 16 bits"},
    // Run-length packets that continue on the next row.
    {"tga/image-rs/bottom_left.tga", "TGA: decompressing past the end of the current scanline at 0,0; length was 128"},
    {"tga/image-rs/bottom_right.tga", "TGA: decompressing past the end of the current scanline at 0,0; length was 128"},
    {"tga/image-rs/top_left.tga", "TGA: decompressing past the end of the current scanline at 0,0; length was 128"},
    {"tga/image-rs/top_right.tga", "TGA: decompressing past the end of the current scanline at 0,0; length was 128"},
    {"dds/bgfx/texture_compression_bc1.dds", "DDS: unsupported pixel format (0 bits, flags 4, FourCC \"DXT1\")"},
    {"dds/bgfx/texture_compression_bc2.dds", "DDS: unsupported pixel format (0 bits, flags 4, FourCC \"DXT3\")"},
    {"dds/bgfx/figure-rgba.dds", "DDS: unsupported pixel format (0 bits, flags 4, FourCC \"DXT1\")"},
    {"pvr/bgfx/texture_compression_ptc12.pvr", "PVR: unsupported pixel format 1"},
    {"pvr/bgfx/texture_compression_ptc22.pvr", "PVR: unsupported pixel format 4"},
    {"pvr/bgfx/texture_compression_ptc24.pvr", "PVR: unsupported pixel format 5"},
};

// Files marked "reject" whose fault lies in fields the decoders do not use: they decode correctly.
const char* const kHarmlessFaults[] = {
    "bmp/bmpsuite/b/badbitssize.bmp",    // image size field
    "bmp/bmpsuite/b/baddens1.bmp",       // pixels per metre
    "bmp/bmpsuite/b/baddens2.bmp",
    "bmp/bmpsuite/b/badfilesize.bmp",    // file size field
    "bmp/bmpsuite/b/badheadersize.bmp",  // 66: any header of 40 bytes or more reads as the 40-byte one
    "bmp/bmpsuite/b/badrle4bis.bmp",     // runs past the right edge are dropped
    "bmp/bmpsuite/b/badrlebis.bmp",
};

std::string PngRefusal(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 29 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return "";
  const int depth = bytes[24];
  const int colourType = bytes[25];
  if (depth == 16) return "PNG: unsupported bit depth (16)";
  if (colourType == 4) return "PNG: unsupported number of channels (2)";
  return "";
}

long PeakResidentKiB() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasureMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMeasureMemory = false;
#else
constexpr bool kMeasureMemory = true;
#endif
#else
constexpr bool kMeasureMemory = true;
#endif

TEST(ImageCorpus, DecodesWhatTheFormatsCoverAndRefusesTheRestCleanly) {
  const std::string corpus = VELLOC_CORPUS;
  std::ifstream expect(corpus + "/expect.tsv");
  if (!expect) GTEST_SKIP() << "no corpus at " << corpus;

  // The decode buffer counts as used from the start: growth beyond it is what is measured.
  std::memset(MImageDecodeBuffer(), 0, kImageDecodePixels * 4);
  const long baseline = PeakResidentKiB();

  int decoded = 0, refused = 0;
  std::string line;
  while (std::getline(expect, line)) {
    std::istringstream fields(line);
    std::string path, verdict;
    std::getline(fields, path, '\t');
    std::getline(fields, verdict, '\t');
    const int index = MImageHandlerIndexForPath(path.c_str());
    if (index < 0 || path.find('/') == std::string::npos) continue;
    SCOPED_TRACE(path);
    std::vector<uint8_t> bytes = ReadFileBytes(corpus + "/" + path);
    ASSERT_FALSE(bytes.empty());

    ImageLogCapture log;
    MImageRecord image;
    const bool ok = MImageDecode(index, bytes.data(), bytes.size(), &image, true);
    ok ? ++decoded : ++refused;
    if (ok) {
      EXPECT_GE(image.width, 1);
      EXPECT_GE(image.height, 1);
      EXPECT_LE(static_cast<int64_t>(image.width) * image.height, static_cast<int64_t>(kImageDecodePixels));
      EXPECT_LE(image.payloadSize, kImageDecodePixels * 4);
    } else {
      EXPECT_FALSE(log.Messages().empty()) << "refused without a message";
    }

    std::string refusal = index == 3 ? PngRefusal(bytes) : "";
    auto notCovered = kNotCovered.find(path);
    if (notCovered != kNotCovered.end()) refusal = notCovered->second;
    if (verdict == "ok" && refusal.empty()) {
      EXPECT_TRUE(ok) << log.All();
    } else if (verdict == "ok") {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(log.Contains(refusal)) << log.All();
    } else if (verdict == "reject") {
      bool harmless = false;
      for (const char* name : kHarmlessFaults) harmless = harmless || path == name;
      if (!harmless) {
        EXPECT_FALSE(ok) << "decoded a file that must be refused";
      }
    }
  }
  EXPECT_GT(decoded, 0);
  EXPECT_GT(refused, 0);
  if (kMeasureMemory) {
    EXPECT_LT(PeakResidentKiB() - baseline, 64 * 1024) << "memory grew beyond the decode buffer";
  }
}

}  // namespace
