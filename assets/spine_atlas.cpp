// The Spine text atlas: pages (an image name followed by its settings) and regions (a name followed by
// indented "key: values" lines), pages separated by blank lines.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "assets/spine_data.h"

namespace {

// A setting keeps at most four comma-separated values; anything after the fourth comma is dropped.
constexpr int kMaxValues = 4;
// Page width and height may each be at most 65536 pixels.
constexpr int kMaxPageSize = 1 << 16;

struct Line {
  const char* begin;
  const char* end;
};

// '\r' counts as space, so CRLF line endings are trimmed away.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

Line Trim(Line line) {
  while (line.begin < line.end && IsSpace(*line.begin)) ++line.begin;
  while (line.end > line.begin && IsSpace(line.end[-1])) --line.end;
  return line;
}

std::string Text(Line line) { return std::string(line.begin, size_t(line.end - line.begin)); }

bool Equals(Line line, const char* word) {
  const size_t n = std::strlen(word);
  return size_t(line.end - line.begin) == n && std::memcmp(line.begin, word, n) == 0;
}

// values -> value { "," value } (at most kMaxValues)
int SplitValues(Line text, Line* values) {
  // Empty text still yields one empty value. Example: "2, 3" gives the two values "2" and "3".
  int count = 0;
  const char* p = text.begin;
  while (count < kMaxValues) {
    const char* comma = p;
    while (comma < text.end && *comma != ',') ++comma;
    values[count++] = Trim({p, comma});
    if (comma >= text.end) break;
    p = comma + 1;
  }
  return count;
}

// An integer in -10^7 .. 10^7; atlases are pixel measures.
bool ParseInt(Line value, int* out) {
  // The copy ends where the value ends, so any trailing character fails the *end check: "12px" is
  // rejected.
  const std::string s = Text(value);
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (errno || *end || v < -10000000 || v > 10000000) return false;
  *out = int(v);
  return true;
}

// Fewer values than wanted fails; values beyond `want` are ignored.
bool ParseInts(const Line* values, int have, int want, int* out) {
  if (have < want) return false;
  for (int i = 0; i < want; ++i)
    if (!ParseInt(values[i], &out[i])) return false;
  return true;
}

}  // namespace

// Linear scan; with duplicate names the first region wins.
const MSpineAtlasRegion* MSpineAtlas::Find(const char* name) const {
  for (const MSpineAtlasRegion& r : regions)
    if (r.name == name) return &r;
  return nullptr;
}

// Rotated example: ru=0, rv=0 maps to (u, v2) and ru=1, rv=0 maps to (u, v), so the region's x
// runs up the page.
void MSpineRegionUV(const MSpineAtlasRegion& r, float ru, float rv, float* u, float* v) {
  if (r.degrees == 90) {
    // Stored turned a quarter counter-clockwise: the image's left edge lies along the area's bottom.
    *u = r.u + rv * (r.u2 - r.u);
    *v = r.v2 - ru * (r.v2 - r.v);
  } else {
    *u = r.u + ru * (r.u2 - r.u);
    *v = r.v + rv * (r.v2 - r.v);
  }
}

// atlas -> { page }
// page -> [blank lines] name { key ":" values } { region }
// region -> name { key ":" values }
bool MSpineReadAtlas(const char* text, size_t size, MSpineAtlas* out, std::string* error) {
  *out = MSpineAtlas();
  const char* p = text;
  const char* end = text + size;
  // Skips a UTF-8 byte order mark.
  if (size >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  int lineNumber = 0;
  bool pageNext = true;        // a name line starts a page (start of file, after a blank line)
  // While null, settings apply to the last page rather than to a region.
  MSpineAtlasRegion* region = nullptr;
  // Clears `out` so the caller never keeps a partial atlas; lineNumber is the 1-based number of
  // the failing line.
  auto fail = [&](const char* what) {
    *error = "line " + std::to_string(lineNumber) + ": " + what;
    *out = MSpineAtlas();
    return false;
  };
  while (p < end) {
    const char* eol = p;
    while (eol < end && *eol != '\n') ++eol;
    Line line = Trim({p, eol});
    // A last line without a newline is still read.
    p = eol < end ? eol + 1 : end;
    ++lineNumber;
    // A line that is empty after trimming ends the current region and makes the next name line
    // start a page.
    if (line.begin == line.end) {
      pageNext = true;
      region = nullptr;
      continue;
    }
    if (std::memchr(line.begin, '\0', size_t(line.end - line.begin))) return fail("not a text file");
    const char* colon = static_cast<const char*>(std::memchr(line.begin, ':', size_t(line.end - line.begin)));
    // A line without a colon is a name: a new page when pageNext is set, otherwise a region on the
    // last page.
    if (!colon) {
      if (pageNext) {
        out->pages.emplace_back();
        out->pages.back().name = Text(line);
        pageNext = false;
        region = nullptr;
      } else {
        if (out->pages.empty()) return fail("region before any page");
        out->regions.emplace_back();
        region = &out->regions.back();
        region->name = Text(line);
        region->page = int(out->pages.size()) - 1;
      }
      continue;
    }
    if (out->pages.empty()) return fail("setting before any page");
    // A setting right after a blank line goes to the previous page, and the name line after it
    // then starts a region, not a page.
    pageNext = false;
    const Line key = Trim({line.begin, colon});
    Line values[kMaxValues];
    const int count = SplitValues(Trim({colon + 1, line.end}), values);
    int n[4] = {0, 0, 0, 0};
    // Settings before the first region of a page describe the page; unknown page keys are ignored.
    if (!region) {
      MSpineAtlasPage& page = out->pages.back();
      if (Equals(key, "size")) {
        // Example: "2048, 1024" is accepted, while "0, 512" or "70000, 64" fails.
        if (!ParseInts(values, count, 2, n) || n[0] <= 0 || n[1] <= 0 || n[0] > kMaxPageSize || n[1] > kMaxPageSize)
          return fail("bad page size");
        page.width = n[0];
        page.height = n[1];
      } else if (Equals(key, "pma")) {
        // Only the exact word "true" turns premultiplication on; any other value turns it off.
        page.premultiplied = Equals(values[0], "true");
      }
      // format, filter, repeat and scale do not change how the engine draws the page.
      continue;
    }
    // Later keys overwrite earlier ones, so "bounds" replaces any "xy" and "size" already read.
    if (Equals(key, "xy")) {
      if (!ParseInts(values, count, 2, n)) return fail("bad region position");
      region->x = n[0];
      region->y = n[1];
    } else if (Equals(key, "size")) {
      if (!ParseInts(values, count, 2, n) || n[0] < 0 || n[1] < 0) return fail("bad region size");
      region->width = n[0];
      region->height = n[1];
    } else if (Equals(key, "bounds")) {
      if (!ParseInts(values, count, 4, n) || n[2] < 0 || n[3] < 0) return fail("bad region bounds");
      region->x = n[0];
      region->y = n[1];
      region->width = n[2];
      region->height = n[3];
    } else if (Equals(key, "orig")) {
      if (!ParseInts(values, count, 2, n) || n[0] < 0 || n[1] < 0) return fail("bad region original size");
      region->originalWidth = n[0];
      region->originalHeight = n[1];
    } else if (Equals(key, "offset")) {
      if (!ParseInts(values, count, 2, n)) return fail("bad region offset");
      region->offsetX = float(n[0]);
      region->offsetY = float(n[1]);
    } else if (Equals(key, "offsets")) {
      if (!ParseInts(values, count, 4, n) || n[2] < 0 || n[3] < 0) return fail("bad region offsets");
      region->offsetX = float(n[0]);
      region->offsetY = float(n[1]);
      region->originalWidth = n[2];
      region->originalHeight = n[3];
    } else if (Equals(key, "rotate")) {
      // "true" and "90" mean a quarter turn, "false" and "0" mean none; any other value fails the
      // read.
      if (Equals(values[0], "true") || Equals(values[0], "90")) {
        region->degrees = 90;
      } else if (Equals(values[0], "false") || Equals(values[0], "0")) {
        region->degrees = 0;
      } else {
        return fail("region rotation other than 0 or 90 degrees is not supported");
      }
    } else if (Equals(key, "index")) {
      if (!ParseInt(values[0], &region->index)) return fail("bad region index");
    }
    // split, pad and custom values are for nine-patches and tools; the engine does not use them.
  }
  // Runs after parsing, because a page's size may follow its regions' lines only in this pass's
  // view; r.page is always a valid index, since regions are made only once a page exists.
  for (MSpineAtlasRegion& r : out->regions) {
    const MSpineAtlasPage& page = out->pages[size_t(r.page)];
    if (page.width <= 0 || page.height <= 0) {
      *error = "page '" + page.name + "' has no size";
      *out = MSpineAtlas();
      return false;
    }
    // A region without original-size settings takes its packed size as its original size.
    if (r.originalWidth == 0 && r.originalHeight == 0) {
      r.originalWidth = r.width;
      r.originalHeight = r.height;
    }
    // Example: x=10, y=20, width=30, height=40, rotated, on a 256x256 page gives w=40 and h=30, so
    // u=10/256, u2=50/256, v=20/256 and v2=50/256.
    const int w = r.degrees == 90 ? r.height : r.width;
    const int h = r.degrees == 90 ? r.width : r.height;
    // The sums are taken in 64 bits before being compared with the page size.
    if (r.x < 0 || r.y < 0 || int64_t(r.x) + w > page.width || int64_t(r.y) + h > page.height) {
      *error = "region '" + r.name + "' lies outside its page";
      *out = MSpineAtlas();
      return false;
    }
    r.u = float(r.x) / float(page.width);
    r.v = float(r.y) / float(page.height);
    r.u2 = float(r.x + w) / float(page.width);
    r.v2 = float(r.y + h) / float(page.height);
  }
  // Checked last: with no pages there can be no regions, so the loop above had nothing to check.
  if (out->pages.empty()) {
    *error = "no pages";
    return false;
  }
  return true;
}
