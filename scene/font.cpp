/*
 * Reads bitmap fonts and keeps the numbered font table. Load drops old pages, ParseDescriptor
 * validates the header and glyph lines into the glyph vector, and RebuildIndex maps each code
 * below 65,536 to its record. Each page image is then loaded under names from MNextFontPageName,
 * and CheckPages refuses the font when a glyph rectangle leaves its page. A refusal logs a message
 * and clears glyphs and index, so Find then returns null for every code. MFontTable::Load walks
 * the numbered descriptor and page files and stores each font with its configured line spacing.
 */
#include "scene/font.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/asset_image.h"
#include "assets/configuration_asset.h"
#include "assets/image_handler.h"
#include "assets/resource_archive.h"
#include "assets/text_buffer.h"
#include "core/log.h"
#include "render/renderer.h"

MFont::~MFont() = default;

// The trailing () zero-fills all 65,536 index entries, so a new font finds no glyph.
MFontBitmapType::MFontBitmapType() : m_index(new uint16_t[65536]()) {}

MFontBitmapType::~MFontBitmapType() = default;

void MFontBitmapType::Clear() {
  m_glyphs.clear();
  std::memset(m_index.get(), 0, 65536 * sizeof(uint16_t));
  lineHeight = 0.0f;
}

// A refused font keeps its page records but loses every glyph and its line height.
void MFontBitmapType::Refuse(const char* label, int line, const char* what) {
  MLog(kLogError, "Fonts", "Font %s refused: %s (glyph line %d)", label ? label : "", what, line);
  Clear();
}

void MFontBitmapType::RebuildIndex() {
  std::memset(m_index.get(), 0, 65536 * sizeof(uint16_t));
  // The table never holds more than 65,537 records (the declared maximum plus the copied 160), so the
  // first 65,535 positions fit the 16-bit index; a later duplicate code takes over the slot.
  for (size_t i = 0; i < m_glyphs.size() && i < 65535; ++i) {
    uint32_t code = m_glyphs[i].code;
    // Slots hold position plus one so that 0 can mean no glyph; codes from 65,536 up stay in the
    // vector but are never indexed.
    if (code < 65536) m_index[code] = static_cast<uint16_t>(i + 1);
  }
}

namespace {

// Skips the rest of the current line and every following line end; returns the start of the next line.
const char* NextLine(const char* p, const char* end) {
  while (p < end && *p != '\r' && *p != '\n') ++p;
  while (p < end && (*p == '\r' || *p == '\n')) ++p;
  return p;
}

// Reads up to `count` integers separated by blanks from one line (up to 255 characters). Returns how
// many were read; values beyond the int range count as unread.
int ReadIntegers(const char* p, const char* end, long* values, int count) {
  // Only the first 255 characters of a line are read; numbers past that point count as unread, so
  // such a glyph line is refused.
  char line[256];
  size_t n = 0;
  while (p + n < end && p[n] != '\r' && p[n] != '\n' && n < sizeof line - 1) {
    line[n] = p[n];
    ++n;
  }
  line[n] = 0;
  const char* cursor = line;
  int read = 0;
  while (read < count) {
    char* after = nullptr;
    long v = std::strtol(cursor, &after, 10);
    // Reading stops at the first token that is not a decimal integer, and at a value that does not
    // fit 32 bits.
    if (after == cursor || v < INT32_MIN || v > INT32_MAX) break;
    values[read++] = v;
    cursor = after;
  }
  return read;
}

bool Fits16(long v) { return v >= INT16_MIN && v <= INT16_MAX; }

}  // namespace

// FONT <version> <pages> <glyphs> CRLF, then <glyphs> lines of ten integers.
bool MFontBitmapType::ParseDescriptor(const char* text, size_t length, const char* label) {
  Clear();
  m_pageCount = 0;
  // Text that is not "FONT" followed by a blank gives false without a message and with no glyphs.
  if (!text || length <= 5 || std::strncmp(text, "FONT", 4) != 0 || (text[4] != ' ' && text[4] != '\t'))
    return false;
  const char* end = text + length;
  long header[3];
  // A header with fewer than three integers, or with a version other than 1, is also rejected
  // without a message.
  if (ReadIntegers(text + 5, end, header, 3) != 3 || header[0] != 1) return false;
  if (header[1] < 0 || header[2] < 0 || header[2] > kMaxGlyphs) {
    Refuse(label, 0, "page or glyph count out of range");
    return false;
  }
  // The stored page count is capped at eight, but glyph pages are checked against the declared
  // count as well: with 3 declared pages, a glyph on page 3 is refused.
  m_pageCount = header[1] > kMaxPages ? kMaxPages : static_cast<int>(header[1]);
  const int declaredPages = static_cast<int>(header[1]);
  const int count = static_cast<int>(header[2]);
  // One extra slot is reserved for the copy of the space as 160.
  m_glyphs.reserve(count + 1);
  // Glyph lines begin after the header line.
  const char* p = NextLine(text, end);
  for (int i = 0; i < count; ++i) {
    if (p >= end) {
      Refuse(label, i + 1, "fewer glyph lines than the header declares");
      return false;
    }
    long v[10];
    if (ReadIntegers(p, end, v, 10) != 10) {
      Refuse(label, i + 1, "a glyph line does not hold ten integers");
      return false;
    }
    if (v[0] < 0 || v[0] > 0x10FFFF) {
      Refuse(label, i + 1, "code point out of range");
      return false;
    }
    // Advance and height must fit 16 bits too; spacing and vertical offset only need to fit 32
    // bits.
    if (!Fits16(v[1]) || !Fits16(v[2]) || !Fits16(v[3]) || !Fits16(v[4]) || !Fits16(v[5]) || !Fits16(v[6])) {
      Refuse(label, i + 1, "a glyph value does not fit 16 bits");
      return false;
    }
    // Right and bottom may equal left and top, which gives an empty rectangle.
    if (v[1] < 0 || v[2] < 0 || v[3] < v[1] || v[4] < v[2]) {
      Refuse(label, i + 1, "a glyph rectangle is reversed or negative");
      return false;
    }
    if (v[7] < 0 || v[7] >= declaredPages || v[7] >= kMaxPages) {
      Refuse(label, i + 1, "a glyph names a page the font does not have");
      return false;
    }
    MGlyph g;
    g.code = static_cast<uint32_t>(v[0]);
    g.left = static_cast<int16_t>(v[1]);
    g.top = static_cast<int16_t>(v[2]);
    g.right = static_cast<int16_t>(v[3]);
    g.bottom = static_cast<int16_t>(v[4]);
    g.advance = static_cast<int16_t>(v[5]);
    g.height = static_cast<int16_t>(v[6]);
    g.page = static_cast<int32_t>(v[7]);
    g.spacing = static_cast<int32_t>(v[8]);
    g.offsetY = static_cast<int32_t>(v[9]);
    m_glyphs.push_back(g);
    p = NextLine(p, end);
  }
  // The table ends with a record whose code is 0: a glyph for code 0 ends it early.
  for (size_t i = 0; i < m_glyphs.size(); ++i) {
    if (m_glyphs[i].code == 0) {
      m_glyphs.resize(i);
      break;
    }
  }
  // Line height comes from the first record left after the cut. If the first glyph line has code
  // 0, the font has no glyphs and a line height of 0.
  if (!m_glyphs.empty()) lineHeight = m_glyphs[0].height;
  RebuildIndex();
  // A font with a space but no code 160 gets a copy of the space under 160. Three glyph lines that
  // include code 32 end as four records, and the index is rebuilt so the copy can be found.
  if (Find(32) && !Find(160)) {
    MGlyph copy = *Find(32);
    copy.code = 160;
    m_glyphs.push_back(copy);
    RebuildIndex();
  }
  return !m_glyphs.empty();
}

void MFontBitmapType::SetPageSize(int page, int width, int height) {
  if (page < 0 || page >= kMaxPages) return;
  // A non-positive width or height marks the page missing, with both sizes 0.
  m_pageWidth[page] = width > 0 && height > 0 ? width : 0;
  m_pageHeight[page] = width > 0 && height > 0 ? height : 0;
}

bool MFontBitmapType::CheckPages(const char* label) {
  for (size_t i = 0; i < m_glyphs.size(); ++i) {
    const MGlyph& g = m_glyphs[i];
    // g.page is below kMaxPages because ParseDescriptor refused any other page.
    const int w = m_pageWidth[g.page], h = m_pageHeight[g.page];
    if (w == 0) continue;  // a missing page: its glyphs stay invisible
    // Right and bottom are exclusive edges: on a page 256 pixels wide, a right of 256 passes and
    // 257 refuses the font.
    if (g.right > w || g.bottom > h) {
      char what[96];
      std::snprintf(what, sizeof what, "glyph %u lies outside page %d (%d x %d)", g.code, g.page, w, h);
      Refuse(label, static_cast<int>(i) + 1, what);
      return false;
    }
  }
  // After a refusal the glyphs are cleared, so this returns false.
  return !m_glyphs.empty();
}

MTexture* MFontBitmapType::Page(int i) const {
  // A texture that exists but has not finished loading also gives null.
  if (i < 0 || i >= kMaxPages || !m_pages[i] || !m_pages[i]->Loaded()) return nullptr;
  return m_pages[i].get();
}

bool MFontBitmapType::Load(const char* descriptorPath, const char* firstPage) {
  // Pages and sizes from any earlier load are dropped first, so a failed reload keeps no page from
  // before.
  for (int i = 0; i < kMaxPages; ++i) {
    m_pages[i].reset();
    m_pageWidth[i] = m_pageHeight[i] = 0;
  }
  MTextBuffer buffer;
  if (!descriptorPath || !buffer.LoadBinary(descriptorPath)) {
    Clear();
    m_pageCount = 0;
    return false;
  }
  // A refused descriptor returns before any page is loaded.
  if (!ParseDescriptor(buffer.Data(), buffer.Length(), descriptorPath)) return false;
  char name[512];
  // A first page name that does not fit 512 bytes returns false before any page is loaded; the
  // parsed glyphs remain.
  if (!firstPage || std::strlen(firstPage) >= sizeof name) return false;
  std::strcpy(name, firstPage);
  for (int i = 0; i < m_pageCount; ++i) {
    if (i > 0) {
      char next[sizeof name];
      // When no next name can be formed, the remaining pages stay missing.
      if (!MNextFontPageName(name, next, sizeof next)) break;
      std::strcpy(name, next);
    }
    auto texture = std::make_unique<MTexture>();
    if (MRenderer::Get()) {
      MLoadTexture(texture.get(), name, false);
    } else {
      // Without a renderer (tools, tests) the page is still decoded for its size.
      MImageRecord image;
      if (MImageLoadFile(name, &image, false)) {
        texture->width = image.width;
        texture->height = image.height;
      }
    }
    // A page that failed to load has width 0 and so is recorded as missing.
    SetPageSize(i, texture->width, texture->height);
    m_pages[i] = std::move(texture);
  }
  return CheckPages(descriptorPath);
}

bool MNextFontPageName(const char* previous, char* out, size_t capacity) {
  if (!previous || !out || capacity == 0) return false;
  const size_t length = std::strlen(previous);
  const char* slash = std::strrchr(previous, '/');
  const char* dot = std::strrchr(previous, '.');
  // A dot inside a directory name is not taken as the extension; without an extension, the number
  // goes at the end of the name.
  if (!dot || (slash && dot < slash)) dot = previous + length;
  size_t stem = static_cast<size_t>(dot - previous);
  size_t digits = stem;
  while (digits > 0 && previous[digits - 1] >= '0' && previous[digits - 1] <= '9') --digits;
  char number[24];
  // No trailing number: "page.bmp" becomes "page2.bmp".
  if (digits == stem) {
    std::snprintf(number, sizeof number, "2");
  } else {
    // More than nine digits is refused so the number fits a 32-bit long. "_font_1_9.bmp" becomes
    // "_font_1_10.bmp", and leading zeros are lost: "p01.bmp" gives "p2.bmp".
    if (stem - digits > 9) return false;
    char digitsText[16];
    std::memcpy(digitsText, previous + digits, stem - digits);
    digitsText[stem - digits] = 0;
    std::snprintf(number, sizeof number, "%ld", std::strtol(digitsText, nullptr, 10) + 1);
  }
  int n = std::snprintf(out, capacity, "%.*s%s%s", static_cast<int>(digits), previous, number, dot);
  // A formatting error or an output that did not fit returns false; the written text is then cut
  // short.
  return n >= 0 && static_cast<size_t>(n) < capacity;
}

// ---------------------------------------------------------------------------------------------------------
// Font table

int MFontTable::Load() {
  m_fonts.clear();
  MConfigurationAsset config("data/_interface/fonts/fonts.cfg");
  config.Load();
  for (int n = 0;; ++n) {
    char page[96], descriptor[96];
    std::snprintf(page, sizeof page, "data/_interface/fonts/_font_%d_0.bmp", n);
    std::snprintf(descriptor, sizeof descriptor, "data/_interface/fonts/font_%d.font", n);
    MResourceFileInfo pageInfo, descriptorInfo;
    // A font counts as present only when its page-0 image and its descriptor both exist with a
    // nonzero size.
    const bool present = MResourceInfo(page, &pageInfo) && pageInfo.size > 0 &&
                         MResourceInfo(descriptor, &descriptorInfo) && descriptorInfo.size > 0;
    if (!present) {
      // A missing font 0 is skipped; the first missing number after it ends the scan, so with
      // files for fonts 1, 2 and 4 only 1 and 2 load.
      if (n > 0) break;
      continue;  // font 0 is optional
    }
    auto font = std::make_unique<MFontBitmapType>();
    // The load result is not checked, so a refused font is still stored, with no glyphs.
    font->Load(descriptor, page);
    char key[48];
    // %.2d pads to at least two digits: font 3 reads the key "font_03_line_spacing".
    std::snprintf(key, sizeof key, "font_%.2d_line_spacing", n);
    const MConfigurationAsset::Entry* entry = config.Find(key);
    // A missing or non-numeric entry gives a spacing of 0.
    font->lineSpacing = entry && entry->value.IsNumber() ? static_cast<float>(entry->value.number) : 0.0f;
    Set(n, std::move(font));
  }
  return Size();
}

void MFontTable::Set(int number, std::unique_ptr<MFontBitmapType> font) {
  if (number < 0 || number > 255) return;
  // Growing fills the new entries with null: storing font 5 in an empty table gives size 6 with
  // entries 0 to 4 empty.
  if (static_cast<size_t>(number) >= m_fonts.size()) m_fonts.resize(number + 1);
  m_fonts[number] = std::move(font);
}

MFontBitmapType* MFontTable::Get(int number) const {
  if (number < 0) return nullptr;
  const int size = Size();
  // With size 3 and entry 0 null, Get(0) and Get(7) both return font 1. With only font 0 loaded
  // (size 1), Get(5) becomes 1, which is not below the size, so it returns null. An empty entry
  // also returns null.
  if ((number == 0 && size >= 2 && !m_fonts[0]) || number >= size) number = 1;
  return number < size ? m_fonts[number].get() : nullptr;
}
