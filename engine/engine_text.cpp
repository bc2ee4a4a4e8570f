/*
 * Turns element variables into displayable text and draws it, through one engine-wide instance
 * that the scene renderer's hooks and the script built-ins reach via a global pointer. Start loads
 * the font table, points the renderer's text hooks at DrawElementText and a character counter, and
 * registers get_text_w, get_text_h, render_text, render_image and a font-exists check for
 * set_text_props. DisplayText resolves an element's text into a shared buffer that drawing,
 * measuring and the hooks all read. Drawing calls take effect only while the drawing flag is set.
 * The tooltip entry points draw in the tuning's tooltip font with a typed-out reveal.
 */
#include "engine/engine_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "assets/asset_image.h"
#include "core/array.h"
#include "core/names.h"
#include "core/utf8.h"
#include "engine/engine.h"
#include "engine/project.h"
#include "render/renderer.h"
#include "scene/element.h"
#include "scene/element_builtins.h"
#include "scene/scene.h"
#include "scene/scene_render.h"
#include "script/builtins.h"
#include "script/script_machine.h"
#include "script/script_value.h"

namespace {

// The instance the hooks, built-ins and font-exists check reach; each of them does nothing, or
// returns 0 or false, while it is null.
MEngineText* gText = nullptr;

struct TextWords {
  MName* textKey = nullptr;
  MName* text = nullptr;
  MName* fontHeight = nullptr;
  MName* tooltipBack = nullptr;
};

// Interned once, on the first call; the constructor calls it so the names exist before any hook or
// built-in looks them up.
const TextWords& Words() {
  static TextWords w = [] {
    TextWords t;
    t.textKey = InternPermanent("text_key");
    t.text = InternPermanent("text");
    t.fontHeight = InternPermanent("font_height");
    t.tooltipBack = InternPermanent("hud_tooltip_back");
    return t;
  }();
  return w;
}

// Appends up to `length` bytes of `text`, cutting at a UTF-8 character boundary when the buffer is full.
void Append(char* buffer, size_t capacity, size_t* used, const char* text, size_t length) {
  // One byte is kept for the terminator, so `*used` must stay below `capacity`. Example: capacity
  // 8, used 5, so room is 2; for "a\xC3\xA9" of length 3 the cut lands on 0xA9, a continuation
  // byte, so it steps back to 1 and copies only "a".
  size_t room = capacity - 1 - *used;
  if (length > room) {
    length = room;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(buffer + *used, text, length);
  *used += length;
  buffer[*used] = 0;
}

// Maps 0..1 onto 0..255: NaN and values of 0 or less give 0, 1 or more gives 255, and 0.5 gives
// lround(127.5) = 128.
uint8_t ByteOf(double unit) {
  if (!(unit > 0.0)) return 0;
  if (unit >= 1.0) return 255;
  return static_cast<uint8_t>(std::lround(unit * 255.0));
}

// NaN gives 0, because NaN is the only value not equal to itself; halves round away from zero, so
// 2.5 gives 3 and -2.5 gives -3.
float RoundHalfAway(float v) { return v == v ? std::round(v) : 0.0f; }

// Null when argument `i` is missing or is not an element.
MElement* ElementArg(int argc, const MValue* args, int i) {
  return i < argc && args[i].Tag() == kTagElement ? args[i].As<MElement>() : nullptr;
}

bool HasNumber(int argc, const MValue* args, int i) { return i < argc && args[i].IsNumber(); }

// The image an element shows: its image element's, else its own.
MImageAsset* ElementImage(const MElement* e) {
  const MElement* source = e->imageElement ? e->imageElement : e;
  return source->visual ? source->visual->image : nullptr;
}

// Stretches the whole texture (uv 0..1) over the box, corners in the same order as the uvs;
// nothing is drawn without a renderer or a loaded texture.
void DrawWholeImage(MRenderer* r, MImageAsset* image, float x0, float y0, float x1, float y1, MColor color) {
  MTexture* texture = image ? image->Texture() : nullptr;
  if (!r || !texture || !texture->Loaded()) return;
  const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  const float xy[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
  r->DrawQuad(texture, nullptr, nullptr, uv, xy, color, kBlendAlpha);
}

// ---- built-ins

// get_text_w element [width], get_text_h element [width]
void MeasureElement(MScriptMachine& m, int argc, const MValue* args, bool height) {
  MEngineText* text = MEngineText::Current();
  MElement* e = ElementArg(argc, args, 0);
  MEngine* engine = MEngine::Get();
  double result = 0.0;
  if (text && e && engine) {
    const MProjectSettings& settings = engine->ProjectSettings();
    const char* display = text->DisplayText(e);
    // An explicit width argument wins over the element's own width; both are rounded, and Measure
    // treats a width of 0 or less as unbounded.
    const float box = static_cast<float>(HasNumber(argc, args, 1) ? RoundHalfAway(float(args[1].number))
                                                                   : RoundHalfAway(e->absW));
    const MValue& fh = e->variables.Get(Words().fontHeight);
    // A font_height below 1, or one that is not a number, is passed as -1, the same marker Measure
    // uses.
    const float lineHeight = fh.IsNumber() && fh.number >= 1.0 ? float(fh.number) : -1.0f;
    const float global = static_cast<float>(settings.globalFontScaling);
    // The element's absolute scale counts only when the project enables font scaling; the global
    // factor always applies.
    const float sx = global * (settings.fontScaling ? e->absSx : 1.0f);
    const float sy = global * (settings.fontScaling ? e->absSy : 1.0f);
    MTextExtent extent;
    if (display && text->Measure(e->font, display, box, sx, sy, lineHeight, &extent))
      result = height ? extent.height : extent.width;
  }
  // A number is always pushed, 0 when the text layer, element, engine, text or font is missing.
  m.Push(MakeNumber(result));
}

void GetTextW(MScriptMachine& m, int argc, const MValue* args) { MeasureElement(m, argc, args, false); }
void GetTextH(MScriptMachine& m, int argc, const MValue* args) { MeasureElement(m, argc, args, true); }

// render_text text [x] [y] [align] [red] [green] [blue] [alpha]
void RenderText(MScriptMachine&, int argc, const MValue* args) {
  MEngineText* text = MEngineText::Current();
  MEngine* engine = MEngine::Get();
  if (!text || !engine || argc < 1 || !args[0].IsText()) return;
  const MProjectSettings& settings = engine->ProjectSettings();
  auto number = [&](int i, double fallback) { return HasNumber(argc, args, i) ? args[i].number : fallback; };
  // The defaults are the screen centre and align 22, which DrawText reads as centred both ways;
  // each colour channel defaults to 1, i.e. 255.
  const float x = static_cast<float>(number(1, settings.screenWidth / 2));
  const float y = static_cast<float>(number(2, settings.screenHeight / 2));
  const int align = static_cast<int>(std::lround(number(3, 22)));
  const MColor color = {ByteOf(number(4, 1)), ByteOf(number(5, 1)), ByteOf(number(6, 1)), ByteOf(number(7, 1))};
  // The first font: font 1 when font 0 is absent.
  text->DrawText(0, args[0].As<MName>()->Text(), x, y, align, color, -1);
}

// render_image element [x] [y] [alpha] [scale]: the element's image, whole, centred on (x, y) (default:
// the element's position), while the engine draws.
void RenderImage(MScriptMachine&, int argc, const MValue* args) {
  MEngineText* text = MEngineText::Current();
  MElement* e = ElementArg(argc, args, 0);
  MRenderer* r = MRenderer::Get();
  // The image is drawn only inside a frame, while the text layer's drawing flag is set.
  if (!text || !text->Drawing() || !e || !r) return;
  MImageAsset* image = ElementImage(e);
  MTexture* texture = image ? image->Texture() : nullptr;
  if (!texture) return;
  auto number = [&](int i, double fallback) { return HasNumber(argc, args, i) ? args[i].number : fallback; };
  const float x = static_cast<float>(number(1, e->absX)), y = static_cast<float>(number(2, e->absY));
  const float scale = static_cast<float>(number(4, 1));
  // Example: a 64x32 texture at scale 2 centred on (100, 100) fills (36, 68) to (164, 132).
  const float w = texture->width * scale, h = texture->height * scale;
  DrawWholeImage(r, image, x - w / 2, y - h / 2, x + w / 2, y + h / 2, MColor{255, 255, 255, ByteOf(number(3, 1))});
}

}  // namespace

// The newest instance becomes the current one that the hooks and built-ins use.
MEngineText::MEngineText(MEngine* engine) : m_engine(engine), m_layout(std::make_unique<MTextLayout>()) {
  m_display[0] = 0;
  Words();
  gText = this;
}

// Only the current instance clears the global and the font-exists hook, so destroying an older one
// leaves a newer one hooked up.
MEngineText::~MEngineText() {
  if (gText == this) {
    gText = nullptr;
    MSetFontExistsHook(nullptr);
  }
}

MEngineText* MEngineText::Current() { return gText; }

// The environment's renderer when it has one, else the process-wide renderer.
MRenderer* MEngineText::Renderer() const {
  return m_engine && m_engine->Environment().renderer ? m_engine->Environment().renderer : MRenderer::Get();
}

// The hooks capture nothing and go through the global, so they become no-ops once this instance is
// gone. Returns the number of fonts in the table.
int MEngineText::Start(MSceneRenderer* sceneRenderer) {
  m_fonts.Load();
  if (sceneRenderer) {
    MSceneRenderHooks& hooks = sceneRenderer->Hooks();
    hooks.drawText = [](MElement* element, const MTextDraw& draw, void*) {
      if (gText) gText->DrawElementText(element, draw);
    };
    hooks.textLength = [](const MElement* element, void*) -> size_t {
      if (!gText) return 0;
      const char* text = gText->DisplayText(const_cast<MElement*>(element));
      size_t count = 0;
      // Counts characters, not bytes, by stepping with Utf8Next until it returns false; no text
      // counts as 0.
      for (const char* p = text; p && Utf8Next(&p);) ++count;
      return count;
    };
  }
  InstallBuiltins();
  return m_fonts.Size();
}

void MEngineText::InstallBuiltins() {
  MSetForwardedBuiltin("get_text_w", GetTextW);
  MSetForwardedBuiltin("get_text_h", GetTextH);
  MSetForwardedBuiltin("render_text", RenderText);
  MSetForwardedBuiltin("render_image", RenderImage);
  // set_text_props keeps a font number only when the font it selects is in the table.
  MSetFontExistsHook([](int font) { return gText && gText->Fonts().Get(font) != nullptr; });
}

// A non-empty text_key whose localization is non-empty supplies `localized`. Without a `text`
// variable that localization is returned as is, or null. Otherwise the result is built in
// m_display, which the next call overwrites. The localized text comes first only when the project
// merges key and text, and it is joined with no separator. Next comes the own text, or the array's
// text entries from index 1, joined by CRLF, with non-text entries skipped. An empty result is
// null.
const char* MEngineText::DisplayText(MElement* e) {
  if (!e || !m_engine) return nullptr;
  const TextWords& w = Words();
  MName* localized = nullptr;
  const MValue& key = e->variables.Get(w.textKey);
  if (key.IsText() && key.As<MName>()->Length() > 0) {
    MName* found = m_engine->Localization().Find(key.As<MName>());
    if (found && found->Length() > 0) localized = found;
  }
  MValue* own = e->variables.Find(w.text);
  if (!own) return localized ? localized->Text() : nullptr;
  size_t used = 0;
  m_display[0] = 0;
  if (localized && m_engine->ProjectSettings().mergeTextKeyAndText)
    Append(m_display, sizeof m_display, &used, localized->Text(), localized->Length());
  if (own->IsText()) {
    const MName* t = own->As<MName>();
    Append(m_display, sizeof m_display, &used, t->Text(), t->Length());
  } else if (own->Tag() == kTagArray) {
    const MArray* array = own->As<MArray>();
    bool first = true;
    for (uint32_t i = 1; i <= array->Count(); ++i) {
      const MValue& v = array->Get(i);
      if (!v.IsText()) continue;
      if (!first) Append(m_display, sizeof m_display, &used, "\r\n", 2);
      first = false;
      Append(m_display, sizeof m_display, &used, v.As<MName>()->Text(), v.As<MName>()->Length());
    }
  }
  return used > 0 ? m_display : nullptr;
}

// Nothing is drawn without a font for the element's font number or without text.
void MEngineText::DrawElementText(MElement* e, const MTextDraw& draw) {
  MFontBitmapType* font = e ? m_fonts.Get(e->font) : nullptr;
  if (!font) return;
  const char* text = DisplayText(e);
  if (!text || !*text) return;
  const MProjectSettings& settings = m_engine->ProjectSettings();
  MTextBox box;
  box.x = draw.x;
  box.y = draw.y;
  box.boxWidth = e->absW;
  box.boxHeight = e->absH;
  box.pivotX = e->pivotX;
  box.pivotY = e->pivotY;
  // Units hold the horizontal alignment and tens the vertical, the same encoding DrawText splits
  // apart.
  box.align = draw.alignX + 10 * draw.alignY;
  box.color = draw.color;
  box.outlineColor = draw.outlineColor;
  // A zero outline alpha hides the outline when the draw has none.
  if (!draw.outline) box.outlineColor.a = 0;
  box.visibleChars = draw.visibleChars;
  box.lineHeight = draw.lineHeight >= 1.0f ? draw.lineHeight : -1.0f;
  box.scaleX = draw.scaleX;
  box.scaleY = draw.scaleY;
  box.globalScale = static_cast<float>(settings.globalFontScaling);
  box.round = draw.round;
  // The sink is rebuilt on each call so that glyphs go to the current renderer.
  m_sink = MRendererGlyphSink(Renderer());
  MDrawTextBox(m_layout.get(), font, text, box, &m_sink);
}

// `out` is reset first, so a false return (no font or no text) leaves an empty extent.
bool MEngineText::Measure(int fontNumber, const char* text, float boxWidth, float scaleX, float scaleY,
                          float lineHeight, MTextExtent* out) {
  *out = MTextExtent();
  MFontBitmapType* font = m_fonts.Get(fontNumber);
  if (!font || !text || !*text) return false;
  MTextLayoutParams p;
  p.right = boxWidth > 0.0f ? boxWidth : 1e9f;
  p.scaleX = scaleX;
  p.scaleY = scaleY;
  p.lineHeight = lineHeight >= 1.0f ? lineHeight : -1.0f;
  *out = m_layout->Measure(*font, text, p);
  return true;
}

// The text is measured unwrapped and then shifted: horizontal 2 centres on x and 3 ends at x, and
// the vertical digit does the same for y. Example: align 23 with an 80-wide text at x 100 starts
// at 20 and is centred on y. Returns false when nothing could be drawn.
bool MEngineText::DrawText(int fontNumber, const char* text, float x, float y, int align, MColor color,
                           int visibleChars) {
  MFontBitmapType* font = m_fonts.Get(fontNumber);
  MRenderer* r = Renderer();
  if (!m_drawing || !font || !text || !*text || !r) return false;
  MTextLayoutParams p;
  const int h = align % 10, v = align / 10 % 10;
  MTextExtent extent = m_layout->Measure(*font, text, MTextLayoutParams{0.0f, 1e9f});
  p.left = h == 2 ? x - extent.width / 2 : h == 3 ? x - extent.width : x;
  p.right = p.left + 1e9f;
  p.y = v == 2 ? y - extent.height / 2 : v == 3 ? y - extent.height : y;
  p.charLimit = visibleChars;
  p.color = color;
  m_sink = MRendererGlyphSink(r);
  m_layout->Draw(*font, text, p, &m_sink);
  return true;
}

// With `clamp`, the text is kept on screen with a 6-pixel right and bottom margin and never goes
// below 0. The hud_tooltip_back image of the GUI scene is stretched from (x-2, y-5) to 8 pixels
// wider than the text, at its own texture height.
void MEngineText::DrawTooltipText(float x, float y, const char* text, int reveal, float alpha, bool clamp) {
  if (!m_engine || !m_drawing || !text || !*text) return;
  const int fontNumber = m_engine->Tuning().hudTooltipFont;
  MFontBitmapType* font = m_fonts.Get(fontNumber);
  MRenderer* r = Renderer();
  if (!font || !r) return;
  MTextLayoutParams unbounded;
  unbounded.right = 1e9f;
  const float w = m_layout->Measure(*font, text, unbounded).width;
  if (clamp) {
    const MProjectSettings& s = m_engine->ProjectSettings();
    x = std::max(0.0f, std::min(x, static_cast<float>(s.screenWidth) - w - 6.0f));
    y = std::max(0.0f, std::min(y, static_cast<float>(s.screenHeight) - std::trunc(font->lineHeight) - 6.0f));
  }
  const MColor faded = {255, 255, 255, ByteOf(alpha)};
  if (MScene* gui = m_engine->Project().Scenes().guiImages) {
    MElement* back = gui->FindElement(Words().tooltipBack);
    MImageAsset* image = back ? ElementImage(back) : nullptr;
    MTexture* texture = image ? image->Texture() : nullptr;
    if (texture) DrawWholeImage(r, image, x - 2, y - 5, x + w + 6, y - 5 + texture->height, faded);
  }
  const size_t bytes = std::strlen(text);
  // The limit is reveal times the byte length (at least 10) over 50. A 30-byte text at reveal 25
  // gets 15, and at reveal 50 any text of 10 or more bytes reaches its full length. The cap keeps
  // the value within int.
  const long long shown = static_cast<long long>(std::max(reveal, 0)) * static_cast<long long>(std::max<size_t>(bytes, 10)) / 50;
  DrawTooltipGlyphs(*font, r, x, y, text, shown > 1000000 ? 1000000 : static_cast<int>(shown), alpha);
}

// The position is rounded to whole pixels (NaN to 0), and the unbounded right edge keeps the text
// on one line. The colour is fixed apart from the alpha.
void MEngineText::DrawTooltipGlyphs(MFontBitmapType& font, MRenderer* r, float x, float y, const char* text,
                                    int characters, float alpha) {
  MTextLayoutParams p;
  p.left = RoundHalfAway(x);
  p.right = p.left + 1e9f;
  p.y = RoundHalfAway(y);
  p.charLimit = characters;
  p.color = MColor{ByteOf(0.78), ByteOf(0.67), ByteOf(0.54), ByteOf(alpha)};
  m_sink = MRendererGlyphSink(r);
  m_layout->Draw(font, text, p, &m_sink);
}

void MEngineText::DrawTooltipLine(float x, float y, const char* text, size_t bytes, float alpha) {
  if (!m_engine || !m_drawing || !text || !*text) return;
  MFontBitmapType* font = m_fonts.Get(m_engine->Tuning().hudTooltipFont);
  MRenderer* r = Renderer();
  if (!font || !r) return;
  // The pointer counts the typed-out part in bytes; the layout's limit counts characters.
  int characters = 0;
  // Counts bytes that are not UTF-8 continuation bytes and stops at a terminator. Example:
  // "n\xC3\xA9!" with bytes 3 counts 'n' and 0xC3, so 2 characters.
  for (size_t i = 0; i < bytes && text[i]; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++characters;
  DrawTooltipGlyphs(*font, r, x, y, text, characters, alpha);
}

// Both outputs are zeroed first, so a missing engine, text or font reports 0 wide and 0 high. The
// width is that of the unwrapped line.
void MEngineText::MeasureTooltip(const char* text, float* width, float* lineHeight) {
  *width = 0.0f;
  *lineHeight = 0.0f;
  if (!m_engine || !text || !*text) return;
  MFontBitmapType* font = m_fonts.Get(m_engine->Tuning().hudTooltipFont);
  if (!font) return;
  MTextLayoutParams unbounded;
  unbounded.right = 1e9f;
  *width = m_layout->Measure(*font, text, unbounded).width;
  *lineHeight = font->lineHeight;
}

