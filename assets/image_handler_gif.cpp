// GIF: the first image of the file drawn opaque on a canvas of the background colour.
#include <algorithm>
#include <cstring>

#include "assets/image_decode_util.h"
#include "core/log.h"

namespace {

constexpr const char* kCategory = "GIF";
constexpr int kMaxCodes = 4096;

// The colour table as ready pixels (main thread only, like the decode buffer).
uint32_t g_palette[256];

// Reads `entries` colour table entries (R, G, B) at `at` into the palette's first entries.
bool ReadColourTable(const uint8_t* data, size_t size, size_t* at, int entries) {
  const size_t bytes = static_cast<size_t>(entries) * 3;
  if (*at > size || size - *at < bytes) {
    MLog(kLogDiagnostic, kCategory, "file is too short");
    return false;
  }
  const uint8_t* p = data + *at;
  for (int i = 0; i < entries; ++i, p += 3) g_palette[i] = ImageOpaque(p[0], p[1], p[2]);
  *at += bytes;
  return true;
}

// Codes least-significant bit first, drawn from data sub-blocks; a zero-length sub-block or the end of
// the file ends the data.
class CodeReader {
 public:
  CodeReader(const uint8_t* data, size_t size, size_t at) : m_data(data), m_size(size), m_at(at) {}

  int Read(int codeSize) {
    while (m_bitCount < codeSize) {
      if (m_blockLeft == 0) {
        if (m_at >= m_size || m_data[m_at] == 0) return -1;
        m_blockLeft = m_data[m_at++];
      }
      if (m_at >= m_size) return -1;
      m_bits |= static_cast<uint32_t>(m_data[m_at++]) << m_bitCount;
      m_bitCount += 8;
      --m_blockLeft;
    }
    int code = static_cast<int>(m_bits & ((1u << codeSize) - 1));
    m_bits >>= codeSize;
    m_bitCount -= codeSize;
    return code;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at;
  size_t m_blockLeft = 0;
  uint32_t m_bits = 0;
  int m_bitCount = 0;
};

// Where the image's pixels go: its rectangle on the canvas, rows in order or in the four interlace passes.
class FrameWriter {
 public:
  FrameWriter(uint32_t* canvas, int canvasWidth, int left, int top, int width, int height, bool interlaced)
      : m_canvas(canvas), m_canvasWidth(canvasWidth), m_left(left), m_top(top), m_width(width), m_height(height),
        m_interlaced(interlaced) {}

  bool Done() const { return m_y >= m_height; }

  void Put(uint8_t index) {
    m_canvas[static_cast<size_t>(m_top + m_y) * m_canvasWidth + m_left + m_x] = g_palette[index];
    if (++m_x < m_width) return;
    m_x = 0;
    if (!m_interlaced) {
      ++m_y;
      return;
    }
    static const int kStart[4] = {0, 4, 2, 1};
    static const int kStep[4] = {8, 8, 4, 2};
    m_y += kStep[m_pass];
    while (m_y >= m_height && m_pass < 3) m_y = kStart[++m_pass];
  }

 private:
  uint32_t* m_canvas;
  int m_canvasWidth, m_left, m_top, m_width, m_height;
  bool m_interlaced;
  int m_x = 0, m_y = 0, m_pass = 0;
};

// LZW: the clear code resets the table, the end code stops, a code may name at most the next free slot.
// Data that ends early leaves the rest of the image in the background colour.
bool DecodeLzw(const uint8_t* data, size_t size, size_t at, FrameWriter* frame) {
  if (at >= size) {
    MLog(kLogDiagnostic, kCategory, "file is too short");
    return false;
  }
  const int minCodeSize = data[at++];
  // Colour indices need at most 8 bits, but encoders may start with wider codes (up to 11 bits, so that
  // the first code width stays within the 12-bit limit).
  if (minCodeSize < 1 || minCodeSize > 11) {
    MLog(kLogDiagnostic, kCategory, "invalid LZW code size %d", minCodeSize);
    return false;
  }
  static uint16_t prefix[kMaxCodes];
  static uint8_t suffix[kMaxCodes];
  static uint8_t stack[kMaxCodes];
  const int clear = 1 << minCodeSize;
  const int end = clear + 1;
  int next = clear + 2;
  int codeSize = minCodeSize + 1;
  int previous = -1;
  uint8_t first = 0;
  CodeReader reader(data, size, at);
  while (!frame->Done()) {
    const int code = reader.Read(codeSize);
    if (code < 0 || code == end) break;
    if (code == clear) {
      next = clear + 2;
      codeSize = minCodeSize + 1;
      previous = -1;
      continue;
    }
    if (code > next || (code == next && previous < 0)) {
      MLog(kLogDiagnostic, kCategory, "invalid LZW code");
      return false;
    }
    if (code < clear && code > 255) {
      MLog(kLogDiagnostic, kCategory, "invalid LZW code");  // a colour index no table can hold
      return false;
    }
    if (previous < 0) {
      first = static_cast<uint8_t>(code);
      frame->Put(first);
      previous = code;
      continue;
    }
    int depth = 0;
    int current = code;
    if (code == next) {
      stack[depth++] = first;
      current = previous;
    }
    while (current >= clear) {
      if (depth >= kMaxCodes) {
        MLog(kLogDiagnostic, kCategory, "stack overflow");
        return false;
      }
      stack[depth++] = suffix[current];
      current = prefix[current];
    }
    if (depth >= kMaxCodes) {
      MLog(kLogDiagnostic, kCategory, "stack overflow");
      return false;
    }
    first = static_cast<uint8_t>(current);
    stack[depth++] = first;
    while (depth > 0 && !frame->Done()) frame->Put(stack[--depth]);
    if (next < kMaxCodes) {
      prefix[next] = static_cast<uint16_t>(previous);
      suffix[next] = first;
      if (++next == 1 << codeSize && codeSize < 12) ++codeSize;
    }
    previous = code;
  }
  return true;
}

}  // namespace

bool MImageHandlerGif::Decode(const uint8_t* data, size_t size, MImageRecord* image, bool writePixels,
                              bool alphaMerge) {
  if (size <= 12 || std::memcmp(data, "GIF", 3) != 0) {
    MLog(kLogDiagnostic, kCategory, "not a GIF file");
    return false;
  }
  const int screenWidth = ImageLe16(data + 6);
  const int screenHeight = ImageLe16(data + 8);
  const uint8_t screenFlags = data[10];
  const uint8_t backgroundIndex = data[11];
  for (int i = 0; i < 256; ++i) g_palette[i] = ImageOpaque(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i));
  size_t at = 13;
  if ((screenFlags & 0x80) && !ReadColourTable(data, size, &at, 2 << (screenFlags & 7))) return false;

  // Extensions (the graphic control block with its transparent index included) are skipped sub-block by
  // sub-block until the first image descriptor.
  for (;;) {
    if (at >= size || data[at] == ';') {
      MLog(kLogDiagnostic, kCategory, "file has no image");
      return false;
    }
    const uint8_t block = data[at++];
    if (block == ',') break;
    if (block != '!') {
      MLog(kLogDiagnostic, kCategory, "unknown block type 0x%02X", block);
      return false;
    }
    ++at;  // extension label
    while (at < size && data[at] != 0) at += 1 + static_cast<size_t>(data[at]);
    ++at;  // terminator
  }

  if (size - at < 9) {
    MLog(kLogDiagnostic, kCategory, "file is too short");
    return false;
  }
  const int left = ImageLe16(data + at);
  const int top = ImageLe16(data + at + 2);
  const int width = ImageLe16(data + at + 4);
  const int height = ImageLe16(data + at + 6);
  const uint8_t flags = data[at + 8];
  at += 9;
  if ((flags & 0x80) && !ReadColourTable(data, size, &at, 2 << (flags & 7))) return false;
  // The background colour is looked up after a local colour table replaced the palette's first entries.
  const uint32_t background = g_palette[backgroundIndex];

  const int canvasWidth = std::max(screenWidth, left + width);
  const int canvasHeight = std::max(screenHeight, top + height);
  if (!ImageCheckSize(kCategory, width, height) || !ImageCheckSize(kCategory, canvasWidth, canvasHeight)) return false;

  uint32_t* canvas = MImageDecodeBuffer();
  std::fill(canvas, canvas + static_cast<size_t>(canvasWidth) * canvasHeight, background);
  FrameWriter frame(canvas, canvasWidth, left, top, width, height, flags & 0x40);
  if (!DecodeLzw(data, size, at, &frame)) return false;

  image->width = canvasWidth;
  image->height = canvasHeight;
  image->hasAlpha = false;
  image->plainPixels = true;
  image->format = kImageFormatArgb8888;
  image->payloadSize = static_cast<size_t>(canvasWidth) * canvasHeight * 4;
  return true;
}

bool MImageHandlerGif::Encode(std::vector<uint8_t>* out, const MImageRecord& image, int quality) {
  MLog(kLogDiagnostic, "GIF", "encoding of GIF images is not supported yet");
  return false;
}
