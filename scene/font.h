// Bitmap fonts: the ".font" descriptor with its page images, and the engine's numbered font table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/texture.h"

/// One glyph line of a descriptor: code point; left, top, right, bottom of the glyph in its page
/// (pixels); advance; height; page; spacing (before a glyph that is not the first of its line); vertical
/// offset.
struct MGlyph {
  uint32_t code = 0;
  int16_t left = 0, top = 0, right = 0, bottom = 0;
  int16_t advance = 0;
  int16_t height = 0;
  int32_t page = 0;
  int32_t spacing = 0;
  int32_t offsetY = 0;
};

/// A font of any kind; the engine only makes bitmap fonts.
class MFont {
 public:
  virtual ~MFont();
};

/// A bitmap font: glyph records indexed by code point for the Basic Multilingual Plane, and up to eight
/// page images. Every glyph that the font keeps lies inside its page's pixels once the pages are known.
class MFontBitmapType : public MFont {
 public:
  static constexpr int kMaxPages = 8;
  /// Glyph lines a descriptor may declare; more refuse the font.
  static constexpr int kMaxGlyphs = 65536;

  MFontBitmapType();
  ~MFontBitmapType() override;
  MFontBitmapType(const MFontBitmapType&) = delete;
  MFontBitmapType& operator=(const MFontBitmapType&) = delete;

  /// Reads a descriptor ("FONT 1 <pages> <glyphs>" and one line of ten integers per glyph). A header
  /// that is not version 1 leaves the font without glyphs (no message); a glyph line that does not hold
  /// ten integers, a code point or page out of range, a reversed rectangle or missing glyph lines refuse
  /// the whole font with a "Fonts" message naming `label`. Returns whether the font has glyphs.
  bool ParseDescriptor(const char* text, size_t length, const char* label);

  /// Reads the descriptor file and the page images: page 0 is `firstPage`, page i the previous page's
  /// name with the number before the extension increased by one. A page that cannot be loaded stays
  /// empty (its glyphs are invisible). Afterwards every glyph is checked against its page's pixels
  /// (CheckPages). Returns whether the font has glyphs.
  bool Load(const char* descriptorPath, const char* firstPage);

  /// Sets a page's size without a texture (tests, tools); 0 x 0 marks a missing page.
  void SetPageSize(int page, int width, int height);
  /// Checks every glyph rectangle against the size of its page (pages of size 0 are missing and not
  /// checked). A glyph outside its page refuses the whole font with a "Fonts" message. Returns whether
  /// the font still has glyphs.
  bool CheckPages(const char* label);

  /// The glyph of `code`, or null (code points from 65,536 on have none).
  const MGlyph* Find(uint32_t code) const {
    if (code >= 65536) return nullptr;
    uint16_t slot = m_index[code];
    return slot ? &m_glyphs[slot - 1] : nullptr;
  }
  /// The texture of page `i`, or null when the page is missing or not uploaded.
  MTexture* Page(int i) const;
  /// The width and height of page `i` (0 when missing).
  int PageWidth(int i) const { return i >= 0 && i < kMaxPages ? m_pageWidth[i] : 0; }
  int PageHeight(int i) const { return i >= 0 && i < kMaxPages ? m_pageHeight[i] : 0; }
  /// Page images the descriptor names (at most kMaxPages).
  int PageCount() const { return m_pageCount; }

  /// The glyph records in descriptor order (a copy of the space as 160 appended when needed).
  const std::vector<MGlyph>& Glyphs() const { return m_glyphs; }
  size_t GlyphCount() const { return m_glyphs.size(); }

  float lineHeight = 0.0f;   // the seventh number of the first glyph line
  float lineSpacing = 0.0f;  // from fonts.cfg

 private:
  void Clear();
  void Refuse(const char* label, int line, const char* what);
  void RebuildIndex();

  std::vector<MGlyph> m_glyphs;
  std::unique_ptr<uint16_t[]> m_index;  // 65,536 entries of 1 + glyph position, 0 for none
  int m_pageCount = 0;
  int m_pageWidth[kMaxPages] = {};
  int m_pageHeight[kMaxPages] = {};
  std::unique_ptr<MTexture> m_pages[kMaxPages];
};

/// The name of the page image after `previous`: the number just before the extension increased by one,
/// or "2" inserted before the extension when there is no number there. Writes at most `capacity` bytes
/// (zero-terminated); false when it does not fit.
bool MNextFontPageName(const char* previous, char* out, size_t capacity);

/// The engine's fonts, indexed by number; numbers are consecutive from 0 or 1.
class MFontTable {
 public:
  /// Reads "data/_interface/fonts/fonts.cfg", then fonts 0, 1, 2 ... from "font_%d.font" with
  /// "_font_%d_0.bmp" until one is missing (font 0 is optional). Replaces what the table held. Returns
  /// the number of entries.
  int Load();
  /// Drops every font.
  void Clear() { m_fonts.clear(); }
  /// Stores `font` at `number` (tests, tools), growing the table.
  void Set(int number, std::unique_ptr<MFontBitmapType> font);

  /// The font that `number` selects: 0 means font 1 when the table has at least two entries and entry
  /// 0 is empty; numbers at or beyond the table size mean font 1; negative numbers give none.
  MFontBitmapType* Get(int number) const;
  /// Entries of the table (empty entries included).
  int Size() const { return static_cast<int>(m_fonts.size()); }

 private:
  std::vector<std::unique_ptr<MFontBitmapType>> m_fonts;
};
