// velloc-font: makes the engine's bitmap fonts from a TrueType or OpenType font with FreeType.
//   velloc-font [options] FONT OUTDIR
// writes OUTDIR/font_N.font and the page images OUTDIR/_font_N_0.bmp, _font_N_1.bmp, ... (32-bit BMP with
// alpha, white glyphs), the files the engine reads from data/_interface/fonts. The character set is the
// printable ASCII range plus every character of the given texts (typically the localization files of
// every language), so that no text of the game lacks a glyph; characters the font lacks are reported.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "assets/image_handler.h"
#include "core/atomic_file.h"
#include "core/utf8.h"

namespace {

constexpr const char* kVersion = "velloc-font 1.0";
// Packing ends with an error as soon as a glyph would open a ninth page (page index 8).
constexpr int kMaxPages = 8;

// These are the defaults for any option not given; main accepts other values only within the
// ranges it passes to ParseInt.
struct Options {
  int size = 24;
  int outline = 0;
  int padding = 1;
  int pageSize = 512;
  int number = 1;
  std::vector<std::string> textFiles;
  std::string chars;
  std::string font, outDir;
};

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: velloc-font [options] FONT OUTDIR\n"
               "Makes OUTDIR/font_N.font and OUTDIR/_font_N_<page>.bmp from a TrueType or OpenType font.\n"
               "  --size PIXELS        pixel height of the font (default 24)\n"
               "  --outline PIXELS     a black border of that width baked around every glyph (default 0)\n"
               "  --padding PIXELS     free pixels around each glyph in the page (default 1)\n"
               "  --page-size PIXELS   width and height of each page image (default 512; at most 8 pages)\n"
               "  --number N           the font number N of the file names (default 1)\n"
               "  --chars-from FILE    add every character of a UTF-8 text file (repeatable), such as the\n"
               "                       localization texts of each language\n"
               "  --chars TEXT         add the characters of TEXT\n"
               "  --help, --version\n"
               "Characters the font lacks are listed on standard error; the exit status is then still 0.\n");
}

// Appends the whole file to *out in 64 KiB chunks and does not clear it first; it returns false
// when the file cannot be opened or a read error stopped the loop before the end.
bool ReadFile(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Decodes until Utf8Next yields 0 and keeps codes from 32 up to 65535 only, dropping control
// characters, DEL (127) and U+FEFF; the set drops duplicates, so "Ää\n" adds U+00C4 and U+00E4 and
// nothing for the newline.
void AddCharacters(const std::string& text, std::set<uint32_t>* codes) {
  const char* p = text.c_str();
  while (uint32_t c = Utf8Next(&p)) {
    if (c >= 32 && c != 0xFEFF && c != 127 && c < 65536) codes->insert(c);
  }
}

// The whole text must be a base-10 number: "" and "12px" fail on the empty or end checks, and
// "600" fails for the range 4 to 512; on failure *out keeps its old value.
bool ParseInt(const char* text, int low, int high, int* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < low || v > high) return false;
  *out = static_cast<int>(v);
  return true;
}

// A glyph cell: coverage of the glyph (and its outline) from the pen position on the line's top.
struct Cell {
  uint32_t code = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> fill, border;  // coverage 0-255, row by row
  // advance is the pen step written to the descriptor, spacing is zero or a negative left bearing,
  // and offsetY is the number of rows from the line's top down to the cell's top.
  int advance = 0, spacing = 0, offsetY = 0;
  // Filled in later by the shelf packing in main; they stay 0 until then.
  int page = 0, x = 0, y = 0;
};

// Expects face->glyph to already hold this code's glyph, rendered by FT_Load_Char as an 8-bit grey
// bitmap; main checks that pixel mode before calling.
Cell Render(FT_Face face, uint32_t code, int outline, int ascender) {
  Cell cell;
  cell.code = code;
  FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  const int bw = static_cast<int>(bm.width), bh = static_cast<int>(bm.rows);
  // The bitmap's left edge is moved outward by the outline width so that the border has room.
  const int left = slot->bitmap_left - outline;
  // FreeType gives the advance in 26.6 fixed point: adding 32 before the shift rounds to the
  // nearest pixel, so 1000 (15.6 px) becomes 1032 >> 6 = 16.
  const int advance = static_cast<int>((slot->advance.x + 32) >> 6);
  // The engine draws a glyph from the pen position: blank columns carry a positive bearing, the spacing
  // before the glyph a negative one (the advance makes up for it).
  const int lead = left > 0 ? left : 0;
  cell.spacing = left < 0 ? left : 0;
  // With a left edge of -2 and an advance of 10, spacing is -2 and the written advance is 12.
  cell.advance = advance - cell.spacing;
  // With an ascender of 19, a bitmap_top of 17 and an outline of 1, the cell starts 1 row below
  // the line's top.
  cell.offsetY = ascender - slot->bitmap_top - outline;
  // A glyph with no pixels, such as a space, keeps empty fill and border; its height of 0 makes
  // the painting loop in main skip it.
  if (bw == 0 || bh == 0) {
    cell.width = lead;
    cell.height = 0;
    return cell;
  }
  // The cell holds the blank lead columns, then the bitmap, with an outline-wide margin on every
  // side.
  cell.width = lead + bw + 2 * outline;
  cell.height = bh + 2 * outline;
  cell.fill.assign(static_cast<size_t>(cell.width) * cell.height, 0);
  cell.border.assign(cell.fill.size(), 0);
  for (int y = 0; y < bh; ++y) {
    for (int x = 0; x < bw; ++x) {
      // Source rows are bm.pitch bytes apart, which can be more than the bitmap's width.
      uint8_t v = bm.buffer[y * bm.pitch + x];
      // Each pixel lands at column lead + outline + x and row outline + y, inside the margin.
      cell.fill[static_cast<size_t>(y + outline) * cell.width + lead + outline + x] = v;
    }
  }
  // Without an outline the border stays all zero and main uses the fill in its place.
  if (outline > 0) {
    // The border is the coverage spread over a disc of the outline's radius.
    for (int y = 0; y < cell.height; ++y) {
      for (int x = 0; x < cell.width; ++x) {
        uint8_t best = 0;
        // Once a neighbour gives full coverage (255) nothing can raise best, so the remaining rows
        // of the disc are skipped.
        for (int dy = -outline; dy <= outline && best < 255; ++dy) {
          for (int dx = -outline; dx <= outline; ++dx) {
            // The threshold is r² + r, not r², which rounds the disc out: for outline 1 it is 2,
            // so the diagonals count and the disc is the full 3×3 square; for outline 2 it is 6,
            // so (2,1) at 5 counts and (2,2) at 8 does not.
            if (dx * dx + dy * dy > outline * outline + outline) continue;
            int sx = x + dx, sy = y + dy;
            // Neighbours outside the cell are skipped; the outline-wide margin means no coverage
            // lies beyond them.
            if (sx < 0 || sy < 0 || sx >= cell.width || sy >= cell.height) continue;
            best = std::max(best, cell.fill[static_cast<size_t>(sy) * cell.width + sx]);
          }
        }
        cell.border[static_cast<size_t>(y) * cell.width + x] = best;
      }
    }
  }
  return cell;
}

// Copies size×size×4 bytes from rgba into the shared MImageDecodeBuffer, then encodes with the
// handler chosen by the path's extension at quality 100 and writes the result atomically.
bool WritePage(const std::string& path, const std::vector<uint32_t>& rgba, int size) {
  MImageRecord image;
  image.width = size;
  image.height = size;
  image.hasAlpha = true;
  image.plainPixels = true;
  image.payloadSize = static_cast<size_t>(size) * size * 4;
  std::memcpy(MImageDecodeBuffer(), rgba.data(), image.payloadSize);
  std::vector<uint8_t> bytes;
  return MImageEncode(MImageHandlerIndexForPath(path.c_str()), &bytes, image, 100) &&
         MWriteFileAtomic(path, bytes.data(), bytes.size());
}

}  // namespace

// Steps run in order: parse the options, gather the character set, render each glyph, shelf-pack,
// paint the pages, write the page images, then the descriptor last; the exit status is 0 on
// success, 1 on a failure and 2 on a wrong use.
int main(int argc, char** argv) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Reads the next argument as a number within [low, high] and moves i past it only on success.
    auto value = [&](int low, int high, int* out) {
      if (i + 1 >= argc || !ParseInt(argv[i + 1], low, high, out)) {
        std::fprintf(stderr, "velloc-font: %s needs a number from %d to %d\n", a.c_str(), low, high);
        return false;
      }
      ++i;
      return true;
    };
    if (a == "--help") {
      Usage(stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("%s\n", kVersion);
      return 0;
    } else if (a == "--size") {
      if (!value(4, 512, &o.size)) return 2;
    } else if (a == "--outline") {
      if (!value(0, 16, &o.outline)) return 2;
    } else if (a == "--padding") {
      if (!value(0, 16, &o.padding)) return 2;
    } else if (a == "--page-size") {
      if (!value(16, 4096, &o.pageSize)) return 2;
    } else if (a == "--number") {
      if (!value(0, 255, &o.number)) return 2;
    } else if (a == "--chars-from" && i + 1 < argc) {
      o.textFiles.push_back(argv[++i]);
    } else if (a == "--chars" && i + 1 < argc) {
      o.chars += argv[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "velloc-font: unknown option %s\n", a.c_str());
      Usage(stderr);
      return 2;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) {
    Usage(stderr);
    return 2;
  }
  o.font = positional[0];
  o.outDir = positional[1];

  std::set<uint32_t> codes;
  // Printable ASCII (32 to 126) is always in the set, even when no texts are given.
  for (uint32_t c = 32; c < 127; ++c) codes.insert(c);
  for (const std::string& path : o.textFiles) {
    std::string text;
    // An unreadable text file stops the run before FreeType is started.
    if (!ReadFile(path, &text)) {
      std::fprintf(stderr, "%s: cannot read the file\n", path.c_str());
      return 1;
    }
    AddCharacters(text, &codes);
  }
  AddCharacters(o.chars, &codes);

  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) != 0) {
    std::fprintf(stderr, "velloc-font: FreeType cannot start\n");
    return 1;
  }
  if (FT_New_Face(library, o.font.c_str(), 0, &face) != 0) {
    std::fprintf(stderr, "%s: not a font FreeType can read\n", o.font.c_str());
    FT_Done_FreeType(library);
    return 1;
  }
  // A width of 0 tells FreeType to use the same value as the height.
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(o.size)) != 0) {
    std::fprintf(stderr, "%s: has no size %d\n", o.font.c_str(), o.size);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 1;
  }
  // Both metrics are 26.6 values rounded up: an ascender of 1190 (18.6 px) gives 1253 >> 6 = 19;
  // the line height also gains the outline on the top and the bottom.
  const int ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  const int lineHeight = static_cast<int>((face->size->metrics.height + 63) >> 6) + 2 * o.outline;

  std::vector<Cell> cells;
  int missing = 0;
  for (uint32_t code : codes) {
    // Glyph index 0 means the font has no glyph for this code; it is reported and counted, but the
    // run goes on.
    if (FT_Get_Char_Index(face, code) == 0) {
      // A code needs at most 4 UTF-8 bytes; the zeroed fifth byte ends the string.
      char utf8[5] = {};
      Utf8Encode(code, utf8);
      std::fprintf(stderr, "%s: lacks U+%04X '%s'\n", o.font.c_str(), code, utf8);
      ++missing;
      continue;
    }
    // Render handles only 8-bit grey bitmaps, so a glyph rendered in any other pixel mode counts
    // as missing.
    if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0 ||
        face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
      std::fprintf(stderr, "%s: cannot render U+%04X\n", o.font.c_str(), code);
      ++missing;
      continue;
    }
    // The std::set is iterated in ascending order, so cells, and later the descriptor lines,
    // follow code order.
    cells.push_back(Render(face, code, o.outline, ascender));
  }
  // The face and library can be released here because each Cell holds its own copy of the
  // coverage.
  FT_Done_Face(face);
  FT_Done_FreeType(library);

  // Shelf packing, tallest glyphs first, into pages of the given size.
  std::vector<Cell*> order;
  // These are pointers into cells; cells is not resized after this, so they stay valid.
  for (Cell& c : cells) order.push_back(&c);
  // The sort is stable, so glyphs of equal height keep their code order.
  std::stable_sort(order.begin(), order.end(), [](const Cell* a, const Cell* b) { return a->height > b->height; });
  // (x, y) is the next free spot, and shelf is the height of the current shelf's tallest glyph,
  // which is its first glyph because heights come in descending order.
  int page = 0, x = o.padding, y = o.padding, shelf = 0;
  for (Cell* c : order) {
    // Each glyph reserves one padding after itself; with the padding at the page's start, every
    // glyph has padding on both sides. With padding 1, a 10-pixel-wide glyph at x = 1 is followed
    // at x = 12.
    const int w = c->width + o.padding, h = c->height + o.padding;
    // A glyph that cannot fit even an empty page ends the run.
    if (w + o.padding > o.pageSize || h + o.padding > o.pageSize) {
      std::fprintf(stderr, "velloc-font: U+%04X does not fit a page of %d pixels\n", c->code, o.pageSize);
      return 1;
    }
    // The next shelf starts below the tallest glyph of the current one.
    if (x + w > o.pageSize) {
      x = o.padding;
      y += shelf;
      shelf = 0;
    }
    if (y + h > o.pageSize) {
      ++page;
      x = y = o.padding;
      shelf = 0;
    }
    // No file has been written yet, so this failure leaves OUTDIR unchanged.
    if (page >= kMaxPages) {
      std::fprintf(stderr, "velloc-font: the glyphs need more than %d pages; use a larger --page-size\n", kMaxPages);
      return 1;
    }
    c->page = page;
    c->x = x;
    c->y = y;
    x += w;
    shelf = std::max(shelf, h);
  }
  // Even with no glyphs, one empty page is written.
  const int pages = cells.empty() ? 1 : page + 1;

  // Pages: white glyphs over a black border, transparent elsewhere (bytes R, G, B, A).
  const size_t area = static_cast<size_t>(o.pageSize) * o.pageSize;
  // Every pixel starts as zero, which is transparent black.
  std::vector<std::vector<uint32_t>> images(pages, std::vector<uint32_t>(area, 0));
  for (const Cell& c : cells) {
    for (int cy = 0; cy < c.height; ++cy) {
      for (int cx = 0; cx < c.width; ++cx) {
        const size_t at = static_cast<size_t>(cy) * c.width + cx;
        // Without an outline the border equals the fill, so alpha is the coverage and grey is 255
        // wherever there is any coverage.
        const uint32_t fill = c.fill[at], border = o.outline > 0 ? c.border[at] : fill;
        const uint32_t alpha = std::max(fill, border);
        // Scaling the fill by alpha makes pure glyph white and pure border black: fill 128 over
        // border 255 gives alpha 255 and grey 128; the alpha check keeps a division by zero out of
        // empty pixels.
        const uint32_t grey = alpha ? fill * 255 / alpha : 0;
        uint8_t px[4] = {static_cast<uint8_t>(grey), static_cast<uint8_t>(grey), static_cast<uint8_t>(grey),
                         static_cast<uint8_t>(alpha)};
        uint32_t word;
        // Going through the byte array puts R, G, B, A in that order in memory, whatever the
        // host's byte order.
        std::memcpy(&word, px, 4);
        // Packing keeps cells on the same page from overlapping, so writing each pixel directly is
        // enough.
        images[c.page][static_cast<size_t>(c.y + cy) * o.pageSize + c.x + cx] = word;
      }
    }
  }
  const std::string base = o.outDir + "/";
  // The pages are written before the descriptor; if a page fails, no descriptor is written.
  for (int p = 0; p < pages; ++p) {
    std::string path = base + "_font_" + std::to_string(o.number) + "_" + std::to_string(p) + ".bmp";
    if (!WritePage(path, images[p], o.pageSize)) {
      std::fprintf(stderr, "%s: cannot write the page image\n", path.c_str());
      return 1;
    }
  }

  // The descriptor: every glyph line carries the line height as its height.
  std::string d = "FONT 1 " + std::to_string(pages) + " " + std::to_string(cells.size()) + "\r\n";
  // Each line holds the code, the cell's top-left corner and its bottom-right corner one past the
  // last pixel, the advance, the line height, the page, the spacing and offsetY, and ends with CR
  // LF.
  for (const Cell& c : cells) {
    char line[160];
    std::snprintf(line, sizeof line, "%u %d %d %d %d %d %d %d %d %d\r\n", c.code, c.x, c.y, c.x + c.width,
                  c.y + c.height, c.advance, lineHeight, c.page, c.spacing, c.offsetY);
    d += line;
  }
  const std::string descriptor = base + "font_" + std::to_string(o.number) + ".font";
  if (!MWriteFileAtomic(descriptor, d.data(), d.size())) {
    std::fprintf(stderr, "%s: cannot write the descriptor\n", descriptor.c_str());
    return 1;
  }
  // Missing characters are noted here, but the status stays 0.
  std::printf("%s: %zu glyphs on %d page%s, line height %d%s\n", descriptor.c_str(), cells.size(), pages,
              pages == 1 ? "" : "s", lineHeight, missing ? ", some characters missing" : "");
  return 0;
}
