// The engine's text: the font table, element texts drawn by the scene renderer, the text built-ins
// (get_text_w, get_text_h, render_text, render_image) and the text drawing that tooltips use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "render/render_types.h"
#include "scene/font.h"
#include "scene/text_layout.h"

class MEngine;
class MRenderer;
class MSceneRenderer;
struct MElement;
struct MTextDraw;

/// Owned by the engine, one per engine. Fonts are loaded once at start; drawing allocates nothing.
class MEngineText {
 public:
  /// A display text holds at most this many bytes (longer texts are cut at a character boundary).
  static constexpr size_t kDisplayCapacity = 16384;

  explicit MEngineText(MEngine* engine);
  ~MEngineText();
  MEngineText(const MEngineText&) = delete;
  MEngineText& operator=(const MEngineText&) = delete;

  /// Reads the fonts of the interface folder (see MFontTable::Load) and installs the text hooks of the
  /// scene renderer and the text built-ins. Returns the font table's size.
  int Start(MSceneRenderer* sceneRenderer);

  MFontTable& Fonts() { return m_fonts; }
  MTextLayout& Layout() { return *m_layout; }

  /// The element's display text: the localized text of its `text_key`, then (when it has a variable
  /// `text`) that variable's text or its array's texts joined by CR LF, preceded by the localized text
  /// only when BuildMergeTextKeyAndText is on. Null when there is none. The text lives in a buffer of
  /// this object until the next call.
  const char* DisplayText(MElement* element);

  /// Draws an element's text as the scene renderer asks (font, alignment, colours, outline, rounding).
  void DrawElementText(MElement* element, const MTextDraw& draw);

  /// Measures `text` with the font that `font` selects (font rule of MFontTable::Get) in a box of
  /// `boxWidth` (0 or less: no wrapping). False, with 0 x 0, without a font or text.
  bool Measure(int font, const char* text, float boxWidth, float scaleX, float scaleY, float lineHeight,
               MTextExtent* out);

  /// Draws `text` with font `font` at (x, y) by alignment code `align` (a box of no size at the point,
  /// so a centred text is centred on it), in `color`, showing the first `visibleChars` characters (-1:
  /// all), without wrapping. Only while the engine draws a frame. False when nothing could be drawn.
  bool DrawText(int font, const char* text, float x, float y, int align, MColor color, int visibleChars);

  /// The tooltip text: font `hud_tooltip_font`; with `clamp` the box stays on the game screen; the
  /// `hud_tooltip_back` image of the `gui_images` scene behind it; drawn in (0.78, 0.67, 0.54) at `alpha`,
  /// typing itself out with `reveal` (ticks since the text appeared). Nothing while not drawing, without
  /// a font, or for an empty text.
  void DrawTooltipText(float x, float y, const char* text, int reveal, float alpha, bool clamp);

  /// The tooltip's text alone, for the pointer's tooltip drawer: the first `bytes` bytes of `text` at
  /// (x, y) in the tooltip font and colour at `alpha` (its background is the drawer's).
  void DrawTooltipLine(float x, float y, const char* text, size_t bytes, float alpha);
  /// Width and line height of a tooltip text in the tooltip font; 0 x 0 without a font.
  void MeasureTooltip(const char* text, float* width, float* lineHeight);

  /// Set by the engine around its draw pass: render_text and the tooltip draw only inside it.
  void SetDrawing(bool drawing) { m_drawing = drawing; }
  bool Drawing() const { return m_drawing; }

  /// The engine's text object, or null without a running engine.
  static MEngineText* Current();

 private:
  // The tooltip's glyphs: the first `characters` characters of `text` in the tooltip colour at `alpha`.
  void DrawTooltipGlyphs(MFontBitmapType& font, MRenderer* r, float x, float y, const char* text, int characters,
                         float alpha);
  MRenderer* Renderer() const;
  void InstallBuiltins();

  MEngine* m_engine;
  MFontTable m_fonts;
  std::unique_ptr<MTextLayout> m_layout;
  MRendererGlyphSink m_sink{nullptr};
  bool m_drawing = false;
  char m_display[kDisplayCapacity];
};
