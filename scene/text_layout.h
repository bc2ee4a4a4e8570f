// Text layout with bitmap fonts: paragraphs, line breaking, alignment, the character limit, colour tags,
// and the drawing of a text box (alignment codes, outline) through a glyph sink.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/render_types.h"
#include "scene/font.h"

class MRenderer;

/// Receives the glyphs a layout draws. The sink decides how (renderer batch, test recorder).
class MGlyphSink {
 public:
  virtual ~MGlyphSink();
  /// One glyph of `font` with its top-left corner at (x, y), drawn w x h in `color`.
  virtual void Glyph(const MFontBitmapType& font, const MGlyph& glyph, float x, float y, float w, float h,
                     MColor color) = 0;
};

/// Draws glyphs as textured quads of the font's pages into the renderer's batch (alpha blending). A
/// glyph whose page is missing draws nothing.
class MRendererGlyphSink : public MGlyphSink {
 public:
  explicit MRendererGlyphSink(MRenderer* renderer) : m_renderer(renderer) {}
  void Glyph(const MFontBitmapType& font, const MGlyph& glyph, float x, float y, float w, float h,
             MColor color) override;

 private:
  MRenderer* m_renderer;
};

/// Inputs of one layout run.
struct MTextLayoutParams {
  float left = 0.0f, right = 0.0f;  // the box's left and right x
  float y = 0.0f;                   // the first line's top
  int mode = 0;                     // 0 left, 1 right, 2 centre
  int charLimit = -1;               // code points drawn from the start of the text; -1 all
  float lineHeight = -1.0f;         // negative: the font's line height
  float scaleX = 1.0f, scaleY = 1.0f;
  bool round = false;               // line starts rounded to whole pixels
  MColor color = {255, 255, 255, 255};  // the drawing colour, multiplied into the tag colours
};

/// What a layout run measured.
struct MTextExtent {
  float width = 0.0f;   // the widest line
  float height = 0.0f;  // from the first line's top to the last line's bottom
  int lines = 0;
};

/// Lays texts out in fixed buffers: one paragraph of at most kParagraphCapacity code points at a time,
/// whatever the text's length, and a colour-tag state with two stacks of kColorStackDepth entries. One
/// object serves any number of texts, one at a time; nothing is allocated per text.
class MTextLayout {
 public:
  static constexpr int kParagraphCapacity = 4094;
  static constexpr int kColorStackDepth = 32;
  static constexpr int kMaxTagLength = 65535;

  /// Lays `text` (UTF-8, zero-terminated) out without drawing; colour tags are skipped. Null text
  /// measures 0 x 0.
  MTextExtent Measure(const MFontBitmapType& font, const char* text, const MTextLayoutParams& params);
  /// Lays `text` out and hands every visible glyph to `sink` (null: measure only, colours computed).
  MTextExtent Draw(const MFontBitmapType& font, const char* text, const MTextLayoutParams& params,
                   MGlyphSink* sink);

 private:
  struct ColorState {
    MColor text, second;
    MColor textStack[kColorStackDepth], secondStack[kColorStackDepth];
    int textDepth = 0, secondDepth = 0;
  };
  MTextExtent Run(const MFontBitmapType& font, const char* text, const MTextLayoutParams& params, bool draw,
                  MGlyphSink* sink);
  uint32_t ReadCode(const char** cursor, bool draw, bool* sawTag);
  void ApplyTag(const char* tag, size_t length);
  MColor GlyphColor(MColor drawing) const;
  float LineWidth(const MFontBitmapType& font, int start, int end, float scaleX) const;

  uint32_t m_codes[kParagraphCapacity];
  MColor m_colors[kParagraphCapacity];
  int m_index[kParagraphCapacity];  // position of each code point in the whole text (character limit)
  ColorState m_state;
};

/// A text box as the engine draws element and script texts.
struct MTextBox {
  float x = 0.0f, y = 0.0f;         // the anchor (element position plus text offset)
  float boxWidth = 0.0f, boxHeight = 0.0f;
  float pivotX = 0.5f, pivotY = 0.5f;
  int align = 11;                   // units digit horizontal (1 left, 2 centre, 3 right), tens vertical
  MColor color = {255, 255, 255, 255};
  MColor outlineColor = {0, 0, 0, 0};  // alpha 0: no outline
  int visibleChars = -1;
  float lineHeight = -1.0f;         // below 1: the font's own
  float scaleX = 1.0f, scaleY = 1.0f;
  float globalScale = 1.0f;         // BuildGlobalFontScaling, applied to the drawing passes
  bool round = false;
};

/// Measures the box's text at its scale, places it by the alignment code and draws it: four outline
/// passes offset by one pixel diagonally when the outline colour has alpha, then the text. Returns the
/// measured extent. A null font or text draws nothing.
MTextExtent MDrawTextBox(MTextLayout* layout, const MFontBitmapType* font, const char* text, const MTextBox& box,
                         MGlyphSink* sink);
