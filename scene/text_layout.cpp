/*
 * Lays out UTF-8 text in a bitmap font as lines within a horizontal box, either only measuring it
 * or sending each glyph to a sink, and places text boxes by alignment and pivot. Run reads one
 * paragraph at a time into fixed buffers of code points, colours and character indices, consuming
 * brace colour tags as it goes. It then breaks the paragraph into lines at word starts when the
 * next glyph would pass the box width. Measure and Draw share Run, so lines break the same way in
 * both. MDrawTextBox measures first, derives the box and vertical position from that extent, then
 * draws, with four offset outline passes before the main one.
 */
#include "scene/text_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "assets/number_parse.h"
#include "core/utf8.h"
#include "render/renderer.h"

MGlyphSink::~MGlyphSink() = default;

void MRendererGlyphSink::Glyph(const MFontBitmapType& font, const MGlyph& glyph, float x, float y, float w, float h,
                               MColor color) {
  // Glyph rectangles are in texel units of their page; dividing by the page size gives texture
  // coordinates, so left 32 on a 256-wide page becomes 0.125.
  MTexture* page = font.Page(glyph.page);
  if (!m_renderer || !page || page->width <= 0 || page->height <= 0 || w <= 0.0f || h <= 0.0f) return;
  const float tw = static_cast<float>(page->width), th = static_cast<float>(page->height);
  const float s0 = glyph.left / tw, t0 = glyph.top / th, s1 = glyph.right / tw, t1 = glyph.bottom / th;
  // Both arrays list corners in the same order (top-left, top-right, bottom-right, bottom-left),
  // so each texture corner lands on its screen corner.
  const float uv[8] = {s0, t0, s1, t0, s1, t1, s0, t1};
  const float xy[8] = {x, y, x + w, y, x + w, y + h, x, y + h};
  m_renderer->DrawQuad(page, nullptr, nullptr, uv, xy, color, kBlendAlpha);
}

namespace {

constexpr MColor kWhite = {255, 255, 255, 255};

bool IsBlank(uint32_t c) { return c == ' ' || c == '\t'; }
// Ideographs, kana, full-width forms: each is a word of its own, so such a line breaks anywhere.
bool IsOwnWord(uint32_t c) { return c >= 0x3000 && c <= 0xFFFF && c != 0xFEFF; }

float RoundHalfAway(float v) { return v == v ? std::round(v) : 0.0f; }

// The product is formed in int, so 255 * 255 does not wrap; 200 and 128 give 25600 / 255 = 100.
uint8_t MulByte(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a * b / 255); }

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Colour tags

// {c[AA]RRGGBB} {C...} {/c} {/C}; anything else in braces is consumed and ignored.
void MTextLayout::ApplyTag(const char* tag, size_t length) {
  if (length == 0) return;
  // C tags drive the second colour, which replaces the glyph's colour; c tags drive the text
  // colour, which tints it. Each has its own stack and depth.
  const bool second = tag[0] == 'C';
  MColor& current = second ? m_state.second : m_state.text;
  MColor* stack = second ? m_state.secondStack : m_state.textStack;
  int& depth = second ? m_state.secondDepth : m_state.textDepth;
  if (tag[0] == 'c' || tag[0] == 'C') {
    char digits[24];
    const size_t count = length - 1;
    const size_t copy = count < sizeof digits - 1 ? count : sizeof digits - 1;
    std::memcpy(digits, tag + 1, copy);
    digits[copy] = 0;
    const uint32_t v = static_cast<uint32_t>(MParseHexadecimal(digits));
    // Six digits are opaque RRGGBB; otherwise the top byte is the alpha, so cFF8000 gives orange
    // at 255 and c80FF0000 gives red at alpha 128.
    const uint8_t alpha = count == 6 ? 255 : static_cast<uint8_t>(v >> 24);
    // An opening tag past kColorStackDepth is ignored entirely, while a later closing tag still
    // pops.
    if (depth >= kColorStackDepth) return;  // a full stack keeps colour and stack
    current = MColor{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), alpha};
    // The stack holds every open colour with the newest on top, so a closing tag can restore the
    // one before it.
    stack[depth++] = current;
  } else if (length == 2 && tag[0] == '/' && (tag[1] == 'c' || tag[1] == 'C')) {
    MColor& target = tag[1] == 'C' ? m_state.second : m_state.text;
    MColor* targetStack = tag[1] == 'C' ? m_state.secondStack : m_state.textStack;
    int& targetDepth = tag[1] == 'C' ? m_state.secondDepth : m_state.textDepth;
    if (targetDepth == 0) return;
    --targetDepth;
    // Closing the last open colour falls back to white, the colour each Run starts with; a closing
    // tag with nothing open is ignored.
    target = targetDepth > 0 ? targetStack[targetDepth - 1] : kWhite;
  }
}

uint32_t MTextLayout::ReadCode(const char** cursor, bool draw, bool* sawTag) {
  for (;;) {
    const char* start = *cursor;
    uint32_t c = Utf8Next(cursor);
    // The loop consumes several tags in a row before returning the next visible code point.
    if (c != '{') return c;
    // Find the closing brace within the tag length limit; without one the brace is a character.
    const char* p = *cursor;
    size_t characters = 0;
    // Counts code points rather than bytes by skipping UTF-8 continuation bytes; the scan stops
    // once the count passes kMaxTagLength.
    while (*p && *p != '}' && characters <= static_cast<size_t>(kMaxTagLength)) {
      if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++characters;
      ++p;
    }
    if (*p != '}' || characters > static_cast<size_t>(kMaxTagLength)) {
      *cursor = start + 1;
      return '{';
    }
    // Tags change colour only while drawing; measuring consumes them so they take no width.
    if (draw) ApplyTag(*cursor, static_cast<size_t>(p - *cursor));
    // An empty {} is consumed but does not report a tag.
    if (p > *cursor) *sawTag = true;
    *cursor = p + 1;
  }
}

MColor MTextLayout::GlyphColor(MColor d) const {
  // While a second colour is open, its RGB is used as is and only the alphas multiply; otherwise
  // each channel of the tag colour scales the draw colour, so white leaves it unchanged.
  if (m_state.secondDepth > 0) {
    const MColor& s = m_state.second;
    return MColor{s.r, s.g, s.b, MulByte(s.a, d.a)};
  }
  const MColor& t = m_state.text;
  return MColor{MulByte(t.r, d.r), MulByte(t.g, d.g), MulByte(t.b, d.b), MulByte(t.a, d.a)};
}

// ---------------------------------------------------------------------------------------------------------
// Layout

float MTextLayout::LineWidth(const MFontBitmapType& font, int start, int end, float scaleX) const {
  float width = 0.0f;
  bool first = true;
  // Code points without a glyph add nothing and do not count as the first glyph, so spacing
  // precedes every found glyph except the first.
  for (int k = start; k < end; ++k) {
    const MGlyph* g = font.Find(m_codes[k]);
    if (!g) continue;
    width += (g->advance + (first ? 0 : g->spacing)) * scaleX;
    first = false;
  }
  return width;
}

MTextExtent MTextLayout::Measure(const MFontBitmapType& font, const char* text, const MTextLayoutParams& params) {
  return Run(font, text, params, false, nullptr);
}

MTextExtent MTextLayout::Draw(const MFontBitmapType& font, const char* text, const MTextLayoutParams& params,
                              MGlyphSink* sink) {
  return Run(font, text, params, true, sink);
}

MTextExtent MTextLayout::Run(const MFontBitmapType& font, const char* text, const MTextLayoutParams& params,
                             bool draw, MGlyphSink* sink) {
  MTextExtent extent;
  if (!text || !*text) return extent;
  // The colour stacks are reset on each call, so tags never carry over from an earlier text.
  m_state = ColorState();
  m_state.text = m_state.second = kWhite;
  MColor glyphColor = GlyphColor(params.color);

  const float sx = params.scaleX, sy = params.scaleY;
  const float lineHeight = params.lineHeight < 0.0f ? font.lineHeight : params.lineHeight;
  const double boxWidth = static_cast<double>(params.right) - params.left;
  // Hundredths of a pixel; NaN and negative widths give no width, endless ones a very long line.
  const long long limit = boxWidth > 0.0 ? static_cast<long long>(std::min(boxWidth, 1e12) * 100.0 + 0.5) : 0;
  float y = params.y;
  int counted = 0;  // code points read so far, for the character limit
  const char* cursor = text;

  bool more = true;
  while (more) {
    // One paragraph: up to a line feed or the end; control characters and U+FEFF dropped.
    int n = 0;
    for (;;) {
      bool sawTag = false;
      uint32_t c = ReadCode(&cursor, draw, &sawTag);
      if (sawTag && draw) glyphColor = GlyphColor(params.color);
      if (c == 0) {
        more = false;
        break;
      }
      if (c == '\n') {
        // A line feed at the very end of the text ends it without an empty paragraph, while \n\n
        // in the middle gives an empty line.
        more = *cursor != 0;
        break;
      }
      if (c < 32 || c == 0xFEFF) continue;
      // Code points past kParagraphCapacity are dropped, but counted still grows, so charLimit
      // indices stay in step with the text.
      if (n < kParagraphCapacity) {
        m_codes[n] = c;
        m_colors[n] = glyphColor;
        // m_index holds the position in the whole text, not in the paragraph, for the
        // visible-character limit.
        m_index[n] = counted;
        ++n;
      }
      ++counted;
    }

    // Lines of the paragraph.
    int start = 0;
    do {
      float width = 0.0f;
      bool first = true, prevBlank = true, prevOwn = false;
      int words = 0, breakAt = -1;
      int end = n, next = n;
      for (int j = start; j < n; ++j) {
        const uint32_t c = m_codes[j];
        const bool blank = IsBlank(c), own = IsOwnWord(c);
        // A word starts at a non-blank after a blank, at every own-word code point, and at the
        // code point after one; breakAt remembers the last such start past the line's first code
        // point.
        if (!blank && (prevBlank || own || prevOwn)) {
          if (j > start) breakAt = j;
          ++words;
        }
        const MGlyph* g = font.Find(c);
        const float add = g ? (g->advance + (first ? 0 : g->spacing)) * sx : 0.0f;
        // Blanks never overflow, so trailing spaces may hang past the box, and the first code
        // point of a line always fits.
        const bool overflow = !blank && j > start && static_cast<double>(width + add) * 100.0 > limit;
        // With two or more words, the line breaks before the last word start; a single overlong
        // word is cut at the overflowing code point when the box has width.
        if (overflow && ((words >= 2 && breakAt > start) || limit > 0)) {
          // A box of no width breaks only between words: every word goes on a line of its own.
          end = next = words >= 2 && breakAt > start ? breakAt : j;
          break;
        }
        width += add;
        if (g) first = false;
        prevBlank = blank;
        prevOwn = own;
      }
      // With n 10 and a break found at 9, the last code point joins this line instead of forming a
      // line alone.
      if (next == n - 1) end = next = n;  // a single code point left stays on this line
      while (end > start && IsBlank(m_codes[end - 1])) --end;

      // end has already been trimmed of trailing blanks, so they count neither in right or centred
      // alignment nor in extent.width.
      const float lineWidth = LineWidth(font, start, end, sx);
      if (lineWidth > extent.width) extent.width = lineWidth;
      // Mode 1 aligns right, 2 centres in the box, and any other value aligns left.
      float x = params.mode == 1 ? params.right - lineWidth
                : params.mode == 2 ? params.left + (params.right - params.left - lineWidth) / 2.0f
                                   : params.left;
      float lineY = y;
      if (params.round) {
        x = RoundHalfAway(x);
        lineY = RoundHalfAway(lineY);
      }
      if (draw) {
        bool firstGlyph = true;
        for (int k = start; k < end; ++k) {
          const MGlyph* g = font.Find(m_codes[k]);
          if (!g) continue;
          if (!firstGlyph) x += g->spacing * sx;
          firstGlyph = false;
          // Glyphs at or past charLimit are not sent, but x still advances, so visible glyphs
          // already sit in their final places as more appear; a negative limit shows all.
          if (sink && (params.charLimit < 0 || m_index[k] < params.charLimit)) {
            sink->Glyph(font, *g, x, lineY + g->offsetY * sy, (g->right - g->left) * sx, (g->bottom - g->top) * sy,
                        m_colors[k]);
          }
          x += g->advance * sx;
        }
      }
      // An empty paragraph still runs this loop once, so it takes up a line height.
      y += (font.lineSpacing + lineHeight) * sy;
      ++extent.lines;
      // The next line starts where this one broke, after the blanks there are skipped.
      start = next;
      while (start < n && IsBlank(m_codes[start])) ++start;
    } while (start < n);
  }
  // The spacing after the last line is not counted: two lines with lineHeight 20, lineSpacing 4
  // and scaleY 1 advance y by 48 and give a height of 44.
  extent.height = y - font.lineSpacing * sy - params.y;
  if (extent.height < 0.0f) extent.height = 0.0f;
  return extent;
}

// ---------------------------------------------------------------------------------------------------------
// Text boxes

MTextExtent MDrawTextBox(MTextLayout* layout, const MFontBitmapType* font, const char* text, const MTextBox& box,
                         MGlyphSink* sink) {
  MTextExtent measured;
  if (!layout || !font || !text || !*text) return measured;
  // align holds two decimal digits, ones for horizontal and tens for vertical; 23 means right and
  // middle.
  const int h = box.align % 10, v = box.align / 10 % 10;
  float left, right;
  int mode = 0;
  // Values 1 and 3 use the box placed by its pivot, with 3 aligning right inside it; x 100, width
  // 200 and pivot 0.5 give a box from 0 to 200.
  if (h == 1 || h == 3) {
    left = box.x - box.boxWidth * box.pivotX;
    right = left + box.boxWidth;
    mode = h == 3 ? 1 : 0;
  } else if (h == 2) {
    left = box.x - box.boxWidth * box.pivotX;
    right = left + box.boxWidth;
    mode = 2;
  } else {
    // Any other value gives a box of no width at x.
    left = right = box.x;
  }
  MTextLayoutParams p;
  p.left = left;
  p.right = right;
  p.y = box.y;
  // Heights below 1 fall back to the font's own line height.
  p.lineHeight = box.lineHeight >= 1.0f ? box.lineHeight : -1.0f;
  p.scaleX = box.scaleX;
  p.scaleY = box.scaleY;
  // The measure pass uses this box without globalScale, mode or rounding; only its extent is used
  // to place the text.
  measured = layout->Measure(*font, text, p);

  float y = box.y;
  // 1 puts the text's top at the box's top edge found from the pivot, 2 centres the measured text
  // on y, and 3 puts its bottom on the box's bottom edge; any other value draws from y.
  if (v == 1) {
    y = box.y - box.boxHeight * box.pivotY;
  } else if (v == 2) {
    y = box.y - measured.height / 2.0f;
  } else if (v == 3) {
    y = box.y + (1.0f - box.pivotY) * box.boxHeight - measured.height;
  }
  if (h == 2) {
    // The drawing box is the text itself, centred on x; its width is what the measure found, so the
    // lines break where they broke while measuring.
    left = box.x - measured.width / 2.0f;
    right = box.x + measured.width / 2.0f;
  }
  p.left = left;
  p.right = right;
  p.y = y;
  p.mode = mode;
  p.charLimit = box.visibleChars;
  p.scaleX = box.scaleX * box.globalScale;
  p.scaleY = box.scaleY * box.globalScale;
  p.round = box.round;
  // A fully transparent outline colour skips the four extra passes; each pass shifts the text one
  // pixel diagonally and goes to the sink before the main text.
  if (box.outlineColor.a != 0) {
    static constexpr float kOffsets[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (const auto& o : kOffsets) {
      MTextLayoutParams q = p;
      q.left += o[0];
      q.right += o[0];
      q.y += o[1];
      q.color = box.outlineColor;
      layout->Draw(*font, text, q, sink);
    }
  }
  p.color = box.color;
  layout->Draw(*font, text, p, sink);
  // Returns the extent from the measure pass, not anything from the drawing passes.
  return measured;
}
