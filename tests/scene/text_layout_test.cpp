// Text layout: line breaking, alignment, the character limit, colour tags, outline, and the buffers'
// bounds. The font is monospaced: every glyph advances 10 pixels, lines are 20 pixels high.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font_test_util.h"

namespace {

using Lines = std::vector<std::string>;

struct LayoutCase {
  const char* name;
  const char* text;
  float width;  // box from 0 to width
  int mode;
  int limit;
  Lines lines;  // "x,y glyphs" per line
  float measuredWidth, measuredHeight;
};

TEST(TextLayout, BreakingAlignmentAndLimitTable) {
  auto font = MonoFont();
  const LayoutCase cases[] = {
      {"fits", "hello", 100, 0, -1, {"0,0 hello"}, 50, 20},
      {"breaks at the space", "hello world", 100, 0, -1, {"0,0 hello", "0,20 world"}, 50, 40},
      {"trailing and leading blanks dropped", "aaaa     bbbb", 60, 0, -1, {"0,0 aaaa", "0,20 bbbb"}, 40, 40},
      {"a word longer than the line breaks at the glyph", "abcdefghijkl", 100, 0, -1, {"0,0 abcdefghij", "0,20 kl"},
       100, 40},
      {"one code point left stays on the line", "abcdefghijk", 100, 0, -1, {"0,0 abcdefghijk"}, 110, 20},
      {"long word after a short one moves whole", "ab cdefghijkl", 100, 0, -1, {"0,0 ab", "0,20 cdefghijkl"},
       100, 40},
      {"several breaks", "one two three four", 90, 0, -1, {"0,0 one two", "0,20 three", "0,40 four"}, 70, 60},
      {"line feeds end paragraphs", "a\nb\r\nc", 100, 0, -1, {"0,0 a", "0,20 b", "0,40 c"}, 10, 60},
      {"an empty paragraph is an empty line", "a\n\nb", 100, 0, -1, {"0,0 a", "0,40 b"}, 10, 60},
      {"right", "hi", 100, 1, -1, {"80,0 hi"}, 20, 20},
      {"centre", "hi", 100, 2, -1, {"40,0 hi"}, 20, 20},
      {"right, each line", "hello world", 100, 1, -1, {"50,0 hello", "50,20 world"}, 50, 40},
      {"character limit across lines", "abc\ndefg", 100, 0, 5, {"0,0 abc", "0,20 de"}, 40, 40},
      {"character limit 0 draws nothing", "abc", 100, 0, 0, {}, 30, 20},
      {"missing glyph adds nothing", "a~b", 100, 0, -1, {"0,0 ab"}, 20, 20},
      {"control characters (tab too) and BOM dropped", "a\x01\tb\xEF\xBB\xBF" "c", 100, 0, -1, {"0,0 abc"}, 30, 20},
      {"empty text", "", 100, 0, -1, {}, 0, 0},
      {"Japanese breaks between any two characters", "あいうえおかきくけこさし", 100, 0, -1,
       {"0,0 あいうえおかきくけこ", "0,20 さし"}, 100, 40},
      {"Japanese after a Latin word", "ab あいうえおかきくけ", 100, 0, -1, {"0,0 ab あいうえおかき", "0,20 くけ"},
       100, 40},
      {"German", "Schlüssel öffnen", 100, 0, -1, {"0,0 Schlüssel", "0,20 öffnen"}, 90, 40},
  };
  MTextLayout layout;
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    MTextLayoutParams p;
    p.right = c.width;
    p.mode = c.mode;
    p.charLimit = c.limit;
    GlyphRecorder rec;
    MTextExtent e = layout.Draw(*font, c.text, p, &rec);
    EXPECT_EQ(rec.Lines(), c.lines);
    EXPECT_FLOAT_EQ(e.width, c.measuredWidth);
    EXPECT_FLOAT_EQ(e.height, c.measuredHeight);
    MTextExtent m = layout.Measure(*font, c.text, p);
    EXPECT_EQ(m.width, e.width);
    EXPECT_EQ(m.height, e.height);
  }
}

TEST(TextLayout, SpacingScaleLineHeightAndRounding) {
  auto font = MonoFont("", 3);
  font->lineSpacing = 5;
  MTextLayout layout;
  MTextLayoutParams p;
  p.right = 1000;
  p.scaleX = 2.0f;
  p.scaleY = 0.5f;
  GlyphRecorder rec;
  MTextExtent e = layout.Draw(*font, "ab\ncd", p, &rec);
  ASSERT_EQ(rec.glyphs.size(), 4u);
  // Spacing comes before every glyph but the first of a line; the glyph is drawn at its offset, scaled.
  EXPECT_FLOAT_EQ(rec.glyphs[0].x, 0);
  EXPECT_FLOAT_EQ(rec.glyphs[1].x, 26);  // 10 * 2 + 3 * 2
  EXPECT_FLOAT_EQ(rec.glyphs[0].y, 1);   // offset 2 * 0.5
  EXPECT_FLOAT_EQ(rec.glyphs[0].w, 16);
  EXPECT_FLOAT_EQ(rec.glyphs[0].h, 8);
  EXPECT_FLOAT_EQ(rec.glyphs[2].y, 12.5f + 1);  // (5 + 20) * 0.5
  EXPECT_FLOAT_EQ(e.width, 46);
  EXPECT_FLOAT_EQ(e.height, 25 - 2.5f);

  // A given line height replaces the font's; rounding puts line starts on whole pixels.
  p = MTextLayoutParams();
  p.left = 0.4f;
  p.right = 1000.4f;
  p.y = 2.5f;
  p.lineHeight = 30;
  p.round = true;
  rec.glyphs.clear();
  layout.Draw(*font, "a\nb", p, &rec);
  ASSERT_EQ(rec.glyphs.size(), 2u);
  EXPECT_FLOAT_EQ(rec.glyphs[0].x, 0);
  EXPECT_FLOAT_EQ(rec.glyphs[0].y, 3 + 2);
  EXPECT_FLOAT_EQ(rec.glyphs[1].y, 38 + 2);  // 2.5 + 35 = 37.5 rounds away from zero
}

struct ColorCase {
  const char* name;
  const char* text;
  MColor drawing;
  std::vector<std::pair<char, MColor>> expected;  // glyph and its colour, in order
};

bool SameColor(MColor a, MColor b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

TEST(TextLayout, ColourTagsTable) {
  auto font = MonoFont();
  const MColor grey = {200, 200, 200, 255}, half = {255, 255, 255, 128};
  const ColorCase cases[] = {
      {"red word", "{cFF0000}red{/c}x", grey, {{'r', {200, 0, 0, 255}}, {'e', {200, 0, 0, 255}}, {'d', {200, 0, 0, 255}}, {'x', grey}}},
      {"nested", "{c00FF00}a{c0000FF}b{/c}c{/c}d", {255, 255, 255, 255},
       {{'a', {0, 255, 0, 255}}, {'b', {0, 0, 255, 255}}, {'c', {0, 255, 0, 255}}, {'d', {255, 255, 255, 255}}}},
      {"alpha first with eight digits", "{c80FF0000}a", {255, 255, 255, 255}, {{'a', {255, 0, 0, 128}}}},
      {"too few digits give alpha 0", "{cFF00}a", {255, 255, 255, 255}, {{'a', {0, 255, 0, 0}}}},
      {"pop on an empty stack changes nothing", "{/c}a", grey, {{'a', grey}}},
      {"unknown and empty tags are consumed", "{zz}{}a{b}b", grey, {{'a', grey}, {'b', grey}}},
      {"unclosed brace is drawn", "{c00FF00", grey, {{'{', grey}, {'c', grey}, {'0', grey}, {'0', grey},
                                                    {'F', grey}, {'F', grey}, {'0', grey}, {'0', grey}}},
      {"second colour replaces colour, keeps drawing alpha", "{C00FF00}a{/C}b", half,
       {{'a', {0, 255, 0, 128}}, {'b', half}}},
      {"colour survives a line feed", "{c0000FF}a\nb", {255, 255, 255, 255},
       {{'a', {0, 0, 255, 255}}, {'b', {0, 0, 255, 255}}}},
  };
  MTextLayout layout;
  for (const ColorCase& c : cases) {
    SCOPED_TRACE(c.name);
    MTextLayoutParams p;
    p.right = 1000;
    p.color = c.drawing;
    GlyphRecorder rec;
    layout.Draw(*font, c.text, p, &rec);
    ASSERT_EQ(rec.glyphs.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(rec.glyphs[i].code, static_cast<uint32_t>(c.expected[i].first)) << i;
      const MColor got = rec.glyphs[i].color, want = c.expected[i].second;
      EXPECT_TRUE(SameColor(got, want)) << i << ": " << int(got.r) << "," << int(got.g) << "," << int(got.b) << ","
                                        << int(got.a);
    }
    // Measuring skips tags: the width counts only the glyphs.
    EXPECT_FLOAT_EQ(layout.Measure(*font, c.text, p).width, 10.0f * c.expected.size() -
                                                               (std::string(c.text).find('\n') != std::string::npos ? 10 : 0));
  }

  // A full stack keeps colour and stack: 40 pushes, then pops return through the 32 kept entries.
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += i < 32 ? "{c000001}" : "{cFF0000}";
  deep += "a{/c}b";
  GlyphRecorder rec;
  MTextLayoutParams p;
  p.right = 1000;
  layout.Draw(*font, deep.c_str(), p, &rec);
  ASSERT_EQ(rec.glyphs.size(), 2u);
  EXPECT_TRUE(SameColor(rec.glyphs[0].color, {0, 0, 1, 255}));
  EXPECT_TRUE(SameColor(rec.glyphs[1].color, {0, 0, 1, 255}));
}

TEST(TextLayout, NeverWritesPastItsBuffers) {
  auto font = MonoFont();
  MTextLayout layout;
  MTextLayoutParams p;
  p.right = 200;
  // One paragraph far longer than the paragraph buffer keeps its first 4094 code points.
  std::string huge(100000, 'x');
  GlyphRecorder rec;
  MTextExtent e = layout.Draw(*font, huge.c_str(), p, &rec);
  EXPECT_EQ(rec.glyphs.size(), static_cast<size_t>(MTextLayout::kParagraphCapacity));
  EXPECT_GT(e.lines, 1);
  // Many paragraphs, multi-byte characters and an unclosed tag that runs to the end.
  std::string mixed;
  for (int i = 0; i < 5000; ++i) mixed += "ä {c00ff00}あ\n";
  mixed += "{";
  mixed += std::string(70000, 'c');
  rec.glyphs.clear();
  layout.Draw(*font, mixed.c_str(), p, &rec);
  EXPECT_EQ(rec.glyphs.size(), 5000u * 3 + MTextLayout::kParagraphCapacity);
  // A tag longer than the limit is not a tag.
  std::string longTag = "{" + std::string(70000, 'z') + "}";
  rec.glyphs.clear();
  layout.Draw(*font, longTag.c_str(), p, &rec);
  EXPECT_EQ(rec.glyphs[0].code, static_cast<uint32_t>('{'));
}

TEST(TextBox, AlignmentCodesAndOutline) {
  auto font = MonoFont();
  MTextLayout layout;
  struct Case {
    int align;
    float x, y;  // expected top-left of the first glyph (without the glyph offset)
  };
  // Box 100 x 50 with the pivot in the middle at (200, 100); text "hi" is 20 x 20.
  const Case cases[] = {
      {11, 150, 75},   // top-left corner at the box's top-left
      {22, 190, 90},   // centred on the position
      {33, 230, 105},  // bottom-right
      {12, 190, 75},
      {21, 150, 90},
      {31, 150, 105},
      {44, 200, 100},  // other codes leave y and give a box of no width at x
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    MTextBox box;
    box.x = 200;
    box.y = 100;
    box.boxWidth = 100;
    box.boxHeight = 50;
    box.align = c.align;
    GlyphRecorder rec;
    MDrawTextBox(&layout, font.get(), "hi", box, &rec);
    ASSERT_EQ(rec.glyphs.size(), 2u);
    EXPECT_FLOAT_EQ(rec.glyphs[0].x, c.x);
    EXPECT_FLOAT_EQ(rec.glyphs[0].y - 2, c.y);
  }

  // A box of no width puts every word on a line of its own, whole.
  MTextBox narrow;
  narrow.align = 0;
  GlyphRecorder words;
  MDrawTextBox(&layout, font.get(), "take the key", narrow, &words);
  EXPECT_EQ(words.Lines(), (Lines{"0,0 take", "0,20 the", "0,40 key"}));

  // Outline: four passes one pixel off diagonally in the outline colour, then the text.
  MTextBox box;
  box.boxWidth = 100;
  box.align = 11;
  box.pivotX = box.pivotY = 0;
  box.color = {255, 0, 0, 255};
  box.outlineColor = {0, 0, 0, 200};
  GlyphRecorder rec;
  MDrawTextBox(&layout, font.get(), "a", box, &rec);
  ASSERT_EQ(rec.glyphs.size(), 5u);
  const float offsets[5][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}, {0, 0}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(rec.glyphs[i].x, offsets[i][0]);
    EXPECT_FLOAT_EQ(rec.glyphs[i].y, 2 + offsets[i][1]);
    EXPECT_EQ(rec.glyphs[i].color.a, i < 4 ? 200 : 255);
  }
  box.outlineColor.a = 0;
  rec.glyphs.clear();
  MDrawTextBox(&layout, font.get(), "a", box, &rec);
  EXPECT_EQ(rec.glyphs.size(), 1u);

  // Nothing without a font or a text.
  EXPECT_EQ(MDrawTextBox(&layout, nullptr, "a", box, &rec).lines, 0);
  EXPECT_EQ(MDrawTextBox(&layout, font.get(), nullptr, box, &rec).lines, 0);
}

}  // namespace
