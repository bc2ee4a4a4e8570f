// Bitmap font descriptors, their page checks, the font table and its number rule.
#include <gtest/gtest.h>

#include "font_test_util.h"
#include "scene_test_util.h"

namespace {

struct DescriptorCase {
  const char* name;
  std::string text;
  // The size set for page 0 before CheckPages. 0 × 0 stands for a page with no known size, which
  // is skipped.
  int pageWidth, pageHeight;
  size_t glyphs;       // glyph records kept (0: refused or empty)
  const char* message;  // expected "Fonts" message part, or null for none
};

TEST(FontDescriptor, HeadersGlyphLinesAndPagesAreCheckedTable) {
  // A header of version 1, 1 page and 2 glyphs. Each glyph line has ten integers: code, left, top,
  // right, bottom, advance, line height, page, spacing and vertical offset.
  const std::string good = "FONT 1 1 2\r\n65 0 0 8 16 10 20 0 1 2\r\n66 8 0 16 16 10 20 0 1 2\r\n";
  const DescriptorCase cases[] = {
      {"valid", good, 64, 16, 2, nullptr},
      {"LF line ends and blank lines", "FONT 1 1 2\n\n65 0 0 8 16 10 20 0 1 2\n\n66 8 0 16 16 10 20 0 1 2\n", 64, 16,
       2, nullptr},
      {"version 2 loads nothing, quietly", "FONT 2 1 1\r\n65 0 0 8 16 10 20 0 1 2\r\n", 64, 16, 0, nullptr},
      {"no FONT word", "FNT 1 1 1\r\n65 0 0 8 16 10 20 0 1 2\r\n", 64, 16, 0, nullptr},
      {"too short", "FONT", 64, 16, 0, nullptr},
      {"page beyond the declared pages", "FONT 1 1 1\r\n65 0 0 8 16 10 20 1 1 2\r\n", 64, 16, 0, "page"},
      {"negative page", "FONT 1 1 1\r\n65 0 0 8 16 10 20 -1 1 2\r\n", 64, 16, 0, "page"},
      {"page beyond eight", "FONT 1 12 1\r\n65 0 0 8 16 10 20 9 1 2\r\n", 64, 16, 0, "page"},
      {"rectangle past the page's right edge", good, 12, 16, 0, "outside page 0"},
      {"rectangle past the page's bottom", good, 64, 15, 0, "outside page 0"},
      {"reversed rectangle", "FONT 1 1 1\r\n65 8 0 0 16 10 20 0 1 2\r\n", 64, 16, 0, "reversed"},
      {"negative left", "FONT 1 1 1\r\n65 -4 0 4 16 10 20 0 1 2\r\n", 64, 16, 0, "reversed"},
      {"value beyond 16 bits", "FONT 1 1 1\r\n65 0 0 40000 16 10 20 0 1 2\r\n", 64, 16, 0, "16 bits"},
      {"nine numbers", "FONT 1 1 1\r\n65 0 0 8 16 10 20 0 1\r\n", 64, 16, 0, "ten integers"},
      {"text in a glyph line", "FONT 1 1 1\r\n65 0 0 8 x 10 20 0 1 2\r\n", 64, 16, 0, "ten integers"},
      {"fewer lines than declared", "FONT 1 1 3\r\n65 0 0 8 16 10 20 0 1 2\r\n", 64, 16, 0, "fewer glyph lines"},
      {"glyph count beyond the limit", "FONT 1 1 99999999\r\n", 64, 16, 0, "out of range"},
      {"negative code point", "FONT 1 1 1\r\n-65 0 0 8 16 10 20 0 1 2\r\n", 64, 16, 0, "code point"},
      {"a missing page is not checked", good, 0, 0, 2, nullptr},
  };
  // Each case parses into a fresh font under its own log capture, then sets the page size and
  // checks the pages.
  for (const DescriptorCase& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    MFontBitmapType font;
    font.ParseDescriptor(c.text.data(), c.text.size(), "font_1.font");
    font.SetPageSize(0, c.pageWidth, c.pageHeight);
    font.CheckPages("font_1.font");
    EXPECT_EQ(font.GlyphCount(), c.glyphs);
    // A refusal logs exactly one line with the "refused" phrase and the case's reason, and leaves
    // no glyph, so 'A' is gone. Bad headers yield no glyphs without any message.
    if (c.message) {
      ASSERT_EQ(log.Lines().size(), 1u);
      EXPECT_NE(log.Lines()[0].find("[Fonts]: Font font_1.font refused"), std::string::npos) << log.Lines()[0];
      EXPECT_NE(log.Lines()[0].find(c.message), std::string::npos) << log.Lines()[0];
      EXPECT_EQ(font.Find('A'), nullptr);
    } else {
      EXPECT_TRUE(log.Lines().empty()) << log.Text();
    }
  }
}

TEST(FontDescriptor, LineHeightIndexAndNoBreakSpaceCopy) {
  // The header declares 2 pages and 4 glyph lines. Glyph 'B' sits on page 1 with spacing -1, and
  // 70000 is a fifth code point.
  const std::string text =
      "FONT 1 2 4\r\n32 0 0 4 16 6 21 0 1 3\r\n65 4 0 12 16 10 9 0 1 2\r\n66 0 0 8 16 10 9 1 -1 0\r\n"
      "70000 0 0 1 1 1 1 0 0 0\r\n";
  MFontBitmapType font;
  ASSERT_TRUE(font.ParseDescriptor(text.data(), text.size(), "f"));
  EXPECT_EQ(font.lineHeight, 21.0f);  // the seventh number of the first glyph line
  EXPECT_EQ(font.PageCount(), 2);
  ASSERT_NE(font.Find('B'), nullptr);
  EXPECT_EQ(font.Find('B')->page, 1);
  EXPECT_EQ(font.Find('B')->spacing, -1);
  // 70000 is kept as a record and counted, but the lookup cannot reach it.
  EXPECT_EQ(font.Find(70000), nullptr);  // beyond the index
  // With no 160 of its own, the font gets a copy of the space glyph: advance 6 and offset 3, as in
  // the 32 line. That makes 5 records.
  const MGlyph* nbsp = font.Find(160);
  ASSERT_NE(nbsp, nullptr);
  EXPECT_EQ(nbsp->advance, 6);
  EXPECT_EQ(nbsp->offsetY, 3);
  EXPECT_EQ(font.GlyphCount(), 5u);

  // A font that has its own 160 keeps it.
  const std::string own = "FONT 1 1 2\r\n32 0 0 4 16 6 21 0 1 3\r\n160 0 0 4 16 9 21 0 1 3\r\n";
  // Parsing again into the same font replaces its glyphs, so the count is 2 and not 7.
  ASSERT_TRUE(font.ParseDescriptor(own.data(), own.size(), "f"));
  EXPECT_EQ(font.Find(160)->advance, 9);
  EXPECT_EQ(font.GlyphCount(), 2u);
}

TEST(FontDescriptor, NextPageNames) {
  // A trailing number before the extension is incremented (0 → 1, 9 → 10). Without one, "2" is
  // added before the extension, and a dot in a folder name is not taken as one.
  const char* cases[][2] = {
      {"data/_interface/fonts/_font_1_0.bmp", "data/_interface/fonts/_font_1_1.bmp"},
      {"data/_interface/fonts/_font_1_9.bmp", "data/_interface/fonts/_font_1_10.bmp"},
      {"fonts/page.bmp", "fonts/page2.bmp"},
      {"fonts.v2/page", "fonts.v2/page2"},
  };
  for (auto& c : cases) {
    char out[64];
    ASSERT_TRUE(MNextFontPageName(c[0], out, sizeof out));
    EXPECT_STREQ(out, c[1]);
  }
  char small[8];
  // "fonts/page2.bmp" needs more than 8 bytes, so the call reports failure.
  EXPECT_FALSE(MNextFontPageName("fonts/page.bmp", small, sizeof small));
}

TEST(FontTable, NumberRule) {
  MFontTable table;
  EXPECT_EQ(table.Get(1), nullptr);
  // Fonts 1 to 3 are set while entry 0 stays empty.
  for (int n = 1; n <= 3; ++n) table.Set(n, MonoFont(""));
  MFontBitmapType* one = table.Get(1);
  ASSERT_NE(one, nullptr);
  // Font 0 falls back to font 1 while it is absent, and so does any number past the table. A
  // negative number gets nothing.
  EXPECT_EQ(table.Get(0), one);  // font 0 absent
  EXPECT_EQ(table.Get(7), one);  // beyond the table
  EXPECT_NE(table.Get(2), one);
  EXPECT_EQ(table.Get(-1), nullptr);
  // Once font 0 exists, it is returned for 0 itself.
  table.Set(0, MonoFont(""));
  EXPECT_NE(table.Get(0), one);
}

TEST(FontTable, LoadsConsecutiveFontsFromTheInterfaceFolder) {
  TestGame game;
  TestWorld world;  // the archives and names the loader reads through
  const std::string descriptor = MonoDescriptor({'A', 'B', 32});
  // The two-digit keys set lineSpacing per font, and fractional values are kept.
  game.Write("data/_interface/fonts/fonts.cfg", "font_01_line_spacing=4\nfont_02_line_spacing=1.5\n");
  for (int n : {1, 2, 4}) {
    game.Write("data/_interface/fonts/font_" + std::to_string(n) + ".font", descriptor);
    // Each page is 24 pixels wide, which fits the three 8-pixel glyphs side by side.
    game.Write("data/_interface/fonts/_font_" + std::to_string(n) + "_0.bmp", SolidBmp(24, 16, 0xffffff));
  }
  MFontTable table;
  EXPECT_EQ(table.Load(), 3);  // fonts 0 (absent) .. 2; font 4 is beyond the gap at 3
  ASSERT_NE(table.Get(1), nullptr);
  EXPECT_EQ(table.Get(1)->lineSpacing, 4.0f);
  EXPECT_EQ(table.Get(2)->lineSpacing, 1.5f);
  // The page width comes from the BMP header.
  EXPECT_EQ(table.Get(1)->PageWidth(0), 24);
  EXPECT_EQ(table.Get(1)->GlyphCount(), 4u);  // with the copied 160

  // A glyph outside its page refuses the font with a message; the table keeps the empty entry.
  game.Write("data/_interface/fonts/_font_1_0.bmp", SolidBmp(12, 16, 0xffffff));
  LogCapture log;
  table.Load();
  EXPECT_EQ(table.Get(1)->GlyphCount(), 0u);
  EXPECT_NE(log.Text().find("outside page 0"), std::string::npos) << log.Text();
}

}  // namespace
