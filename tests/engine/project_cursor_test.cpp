// Cursor files: bitmaps of several depths with their masks, embedded PNGs, hot spots, and broken files.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/image_handler.h"
#include "engine/project_cursor.h"
#include "scene/scene_test_util.h"

namespace {

void Put16(std::vector<uint8_t>* v, unsigned x) {
  v->push_back(uint8_t(x));
  v->push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>* v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v->push_back(uint8_t(x >> (8 * i)));
}

/// A cursor file of one image: the directory, its entry with the hot spot, then `image`.
std::vector<uint8_t> CursorFile(const std::vector<uint8_t>& image, int hotX, int hotY, int type = 2) {
  std::vector<uint8_t> file;
  Put16(&file, 0);
  Put16(&file, unsigned(type));
  Put16(&file, 1);
  file.push_back(2);  // width and height (informative)
  file.push_back(2);
  file.push_back(0);
  file.push_back(0);
  Put16(&file, unsigned(hotX));
  Put16(&file, unsigned(hotY));
  Put32(&file, uint32_t(image.size()));
  Put32(&file, 22);
  file.insert(file.end(), image.begin(), image.end());
  return file;
}

std::vector<uint8_t> BitmapHeader(int width, int height, int bits, int colours) {
  std::vector<uint8_t> h;
  Put32(&h, 40);
  Put32(&h, uint32_t(width));
  Put32(&h, uint32_t(height * 2));
  Put16(&h, 1);
  Put16(&h, unsigned(bits));
  for (int i = 0; i < 4; ++i) Put32(&h, 0);  // compression, size, resolution
  Put32(&h, uint32_t(colours));
  Put32(&h, 0);
  return h;
}

// A 2 x 2 cursor of 32 bits: rows bottom-up, blue-green-red-alpha bytes; then a mask of two rows.
std::vector<uint8_t> Bitmap32(bool withAlpha) {
  std::vector<uint8_t> b = BitmapHeader(2, 2, 32, 0);
  const uint8_t a = withAlpha ? 0x80 : 0;
  const uint8_t rows[] = {/* bottom */ 0, 0, 255, a, 0, 255, 0, a, /* top */ 255, 0, 0, a, 255, 255, 255, a};
  b.insert(b.end(), rows, rows + sizeof(rows));
  // Mask rows (bottom first), 4 bytes each: the top-left pixel is transparent.
  const uint8_t mask[] = {0, 0, 0, 0, 0x80, 0, 0, 0};
  b.insert(b.end(), mask, mask + sizeof(mask));
  return b;
}

TEST(ProjectCursor, Bitmap32WithMaskAndHotSpot) {
  std::vector<uint8_t> file = CursorFile(Bitmap32(false), 1, 0);
  MCursorImage image;
  ASSERT_TRUE(MDecodeCursor(file.data(), file.size(), &image));
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.hotX, 1);
  EXPECT_EQ(image.hotY, 0);
  const uint32_t expected[] = {0x00000000u, 0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u};
  ASSERT_EQ(image.pixels.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(image.pixels[size_t(i)], expected[i]) << i;
}

TEST(ProjectCursor, AlphaOfA32BitImageRulesOverTheMask) {
  std::vector<uint8_t> file = CursorFile(Bitmap32(true), 0, 0);
  MCursorImage image;
  ASSERT_TRUE(MDecodeCursor(file.data(), file.size(), &image));
  EXPECT_EQ(image.pixels[0], 0x800000FFu);
}

TEST(ProjectCursor, OneBitWithPalette) {
  std::vector<uint8_t> b = BitmapHeader(2, 2, 1, 2);
  const uint8_t palette[] = {0, 0, 0, 0, 255, 255, 255, 0};
  b.insert(b.end(), palette, palette + sizeof(palette));
  const uint8_t rows[] = {/* bottom: white black */ 0x80, 0, 0, 0, /* top: black white */ 0x40, 0, 0, 0};
  b.insert(b.end(), rows, rows + sizeof(rows));
  const uint8_t mask[] = {0x40, 0, 0, 0, 0, 0, 0, 0};  // bottom-right transparent
  b.insert(b.end(), mask, mask + sizeof(mask));
  std::vector<uint8_t> file = CursorFile(b, 5, 9);
  MCursorImage image;
  ASSERT_TRUE(MDecodeCursor(file.data(), file.size(), &image));
  const uint32_t expected[] = {0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x00000000u};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(image.pixels[size_t(i)], expected[i]) << i;
  EXPECT_EQ(image.hotX, 1);  // kept inside the image
  EXPECT_EQ(image.hotY, 1);
}

TEST(ProjectCursor, EmbeddedPng) {
  uint32_t* pixels = MImageDecodeBuffer();
  // Red and blue alike: the encoder reads bytes in R, G, B, A order, the decoder gives 0xAARRGGBB.
  const uint32_t colours[] = {0xFF102010u, 0x80405040u, 0xFF708070u};
  std::memcpy(pixels, colours, sizeof(colours));
  MImageRecord record;
  record.width = 3;
  record.height = 1;
  record.hasAlpha = true;
  record.plainPixels = true;
  record.payloadSize = sizeof(colours);
  std::vector<uint8_t> png;
  ASSERT_TRUE(MImageEncode(3, &png, record, 100));
  std::vector<uint8_t> file = CursorFile(png, 2, 0);
  MCursorImage image;
  ASSERT_TRUE(MDecodeCursor(file.data(), file.size(), &image));
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 1);
  EXPECT_EQ(image.hotX, 2);
  ASSERT_EQ(image.pixels.size(), 3u);
  EXPECT_EQ(image.pixels[2], colours[2]);
}

TEST(ProjectCursor, BrokenFilesAreRefused) {
  std::vector<uint8_t> good = CursorFile(Bitmap32(false), 0, 0);
  std::vector<std::vector<uint8_t>> broken;
  broken.push_back({});
  broken.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 30));      // cut inside the header
  broken.push_back(std::vector<uint8_t>(good.begin(), good.end() - 12));        // cut inside the pixels
  std::vector<uint8_t> far = good;
  far[18] = 0xFF;  // image offset beyond the end
  broken.push_back(far);
  std::vector<uint8_t> huge = good;
  huge[22 + 4] = 0x00;
  huge[22 + 5] = 0x10;  // width 4096
  broken.push_back(huge);
  std::vector<uint8_t> type = good;
  type[2] = 3;
  broken.push_back(type);
  std::vector<uint8_t> rle = good;
  rle[22 + 16] = 1;  // compressed
  broken.push_back(rle);
  std::vector<uint8_t> noMask = CursorFile([] {
    std::vector<uint8_t> b = BitmapHeader(2, 2, 24, 0);
    b.resize(b.size() + 16, 0);  // colour rows only
    return b;
  }(), 0, 0);
  broken.push_back(noMask);
  for (size_t i = 0; i < broken.size(); ++i) {
    MCursorImage image;
    EXPECT_FALSE(MDecodeCursor(broken[i].data(), broken[i].size(), &image)) << i;
    EXPECT_TRUE(image.pixels.empty()) << i;
  }
}

TEST(ProjectCursor, HardwareCursorFromAFile) {
  TestGame game;
  std::vector<uint8_t> file = CursorFile(Bitmap32(false), 1, 1);
  game.Write("data/pointer_click.cur", std::string(file.begin(), file.end()));
  game.Write("data/pointer_bad.cur", "not a cursor");
  // Without the video system there are no cursors.
  EXPECT_EQ(MCreateCursorFromFile("data\\pointer_click.cur"), nullptr);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  {
    LogCapture log;
    SDL_ClearError();
    SDL_Cursor* cursor = MCreateCursorFromFile("data\\pointer_click.cur");
    // The dummy video driver has no cursors: then the file was read and decoded, and SDL said no.
    if (cursor)
      SDL_FreeCursor(cursor);
    else
      EXPECT_STREQ(SDL_GetError(), "Cursors are not currently supported");
    EXPECT_EQ(MCreateCursorFromFile("data\\pointer_missing.cur"), nullptr);
    EXPECT_EQ(MCreateCursorFromFile("data\\pointer_bad.cur"), nullptr);
    EXPECT_TRUE(log.Has("[Engine]: Invalid cursor file 'data\\pointer_bad.cur'"));
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

namespace {

// Files written by ImageMagick (the fuzz seeds, made by tests/data/engine/make_cursor_seeds.sh).
TEST(ProjectCursor, FilesOfAnotherWriter) {
  const std::string folder = std::string(VELLOC_SOURCE_DIR) + "/fuzz/corpus/cursor/";
  const std::string cursorText = ReadWholeFile(folder + "cursor_hotspot.cur");
  const std::string pngText = ReadWholeFile(folder + "icon_png.ico");
  ASSERT_FALSE(cursorText.empty());
  ASSERT_FALSE(pngText.empty());
  MCursorImage image;
  ASSERT_TRUE(MDecodeCursor(reinterpret_cast<const uint8_t*>(cursorText.data()), cursorText.size(), &image));
  EXPECT_EQ(image.width, 16);
  EXPECT_EQ(image.height, 16);
  EXPECT_EQ(image.hotX, 3);
  EXPECT_EQ(image.hotY, 3);
  EXPECT_EQ(image.pixels[0], 0xFFFF0000u);
  EXPECT_EQ(image.pixels[3 * 16 + 3], 0xFF0000FFu);
  ASSERT_TRUE(MDecodeCursor(reinterpret_cast<const uint8_t*>(pngText.data()), pngText.size(), &image));
  EXPECT_EQ(image.width, 256);
  EXPECT_EQ(image.hotX, 0);  // an icon has no hot spot
  EXPECT_EQ(image.pixels[255 * 256 + 255] & 0xFF00FF00u, 0xFF008000u);
}

}  // namespace
