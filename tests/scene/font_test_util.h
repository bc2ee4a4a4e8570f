// Helpers of the font and text tests: a synthetic monospaced font, a glyph recorder, and a BMP writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "scene/font.h"
#include "scene/text_layout.h"

/// A descriptor of `codes`, each glyph 8 x 16 pixels in a row of page 0, advance 10, height 20 (the
/// font's line height), spacing `spacing`, vertical offset 2.
inline std::string MonoDescriptor(const std::vector<uint32_t>& codes, int spacing = 0, int pages = 1) {
  std::string text = "FONT 1 " + std::to_string(pages) + " " + std::to_string(codes.size()) + "\r\n";
  int x = 0;
  for (uint32_t code : codes) {
    char line[128];
    std::snprintf(line, sizeof line, "%u %d 0 %d 16 10 20 0 %d 2\r\n", code, x, x + 8, spacing);
    text += line;
    x += 8;
  }
  return text;
}

/// The code points of a UTF-8 text.
inline std::vector<uint32_t> Codes(const char* text) {
  std::vector<uint32_t> codes;
  const char* p = text;
  while (uint32_t c = Utf8Next(&p)) codes.push_back(c);
  return codes;
}

/// A font of every printable ASCII character (no '~'), Latin-1 letters, and the given extra characters.
inline std::unique_ptr<MFontBitmapType> MonoFont(const char* extra = "äöüÄÖÜßéあいうえおかきくけこさしすせそ", int spacing = 0) {
  std::vector<uint32_t> codes;
  for (uint32_t c = 32; c < 126; ++c) codes.push_back(c);
  for (uint32_t c : Codes(extra)) codes.push_back(c);
  auto font = std::make_unique<MFontBitmapType>();
  std::string d = MonoDescriptor(codes, spacing);
  font->ParseDescriptor(d.data(), d.size(), "mono");
  font->SetPageSize(0, 8 * static_cast<int>(codes.size()), 16);
  font->CheckPages("mono");
  return font;
}

/// Records every glyph as "x,y text" lines (glyphs on the same y joined) and their colours.
class GlyphRecorder : public MGlyphSink {
 public:
  struct Placed {
    uint32_t code;
    float x, y, w, h;
    MColor color;
  };
  void Glyph(const MFontBitmapType&, const MGlyph& g, float x, float y, float w, float h, MColor color) override {
    glyphs.push_back({g.code, x, y, w, h, color});
  }
  /// Lines as "x,y text": x and y of the line's first glyph (y without the glyph offset of 2).
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    float lastY = -1e9f;
    for (const Placed& p : glyphs) {
      char out[4];
      std::string ch(out, Utf8Encode(p.code, out));
      if (p.y != lastY) {
        char head[64];
        std::snprintf(head, sizeof head, "%g,%g ", p.x, p.y - 2.0f);
        lines.push_back(head + ch);
        lastY = p.y;
      } else {
        lines.back() += ch;
      }
    }
    return lines;
  }
  std::vector<Placed> glyphs;
};

/// A 24-bit bottom-up BMP of `width` x `height` pixels, every pixel `rgb`.
inline std::string SolidBmp(int width, int height, uint32_t rgb) {
  const int row = (width * 3 + 3) / 4 * 4;
  const uint32_t size = 54 + static_cast<uint32_t>(row * height);
  std::string f(size, '\0');
  auto put32 = [&f](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  f[26] = 1;
  f[28] = 24;
  put32(34, static_cast<uint32_t>(row * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      size_t at = 54 + static_cast<size_t>(y * row + x * 3);
      f[at] = static_cast<char>(rgb & 255);
      f[at + 1] = static_cast<char>((rgb >> 8) & 255);
      f[at + 2] = static_cast<char>((rgb >> 16) & 255);
    }
  }
  return f;
}
