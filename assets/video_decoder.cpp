/*
 * Decodes a Theora video from an Ogg file held in memory or read through a resource file into
 * 32-bit ARGB frames. The caller sets a source and calls Open, which finds the Theora stream,
 * reads its three headers and checks every size. After that the caller calls DecodeFrame or
 * SkipFrame once per frame, and Rewind to start over. Data moves from ReadData into the Ogg sync
 * layer, as pages into the one kept stream, as packets into the Theora decoder, and as planes
 * through libyuv. A scratch image is used when the picture needs cropping or carries a stacked
 * alpha mask.
 */
#include "assets/video_decoder.h"

#include <libyuv/convert_argb.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "assets/resource_archive.h"
#include "core/log.h"

namespace {

constexpr const char* kCategory = "MVideoResource";

bool NameHas(const char* name, const char* stem) {
  // "<stem>_" or "<stem>." anywhere in the file name.
  size_t length = strlen(stem);
  // Every occurrence is checked: in "a_loopy_loop.ogv" the first "_loop" is followed by 'y', but
  // the second is followed by '.' and matches.
  for (const char* at = strstr(name, stem); at; at = strstr(at + 1, stem)) {
    if (at[length] == '_' || at[length] == '.') return true;
  }
  return false;
}

}  // namespace

MVideoNameFlags MVideoFlagsFromName(const char* path) {
  MVideoNameFlags flags;
  if (!path) return flags;
  const char* slash = strrchr(path, '/');
  // Only the file name is searched, so folder names never set flags.
  const char* name = slash ? slash + 1 : path;
  flags.loop = NameHas(name, "_loop");
  flags.stackedAlpha = NameHas(name, "_va");
  flags.brightnessAlpha = NameHas(name, "_ga");
  return flags;
}

bool MVideoHasVideoExtension(const char* path) {
  const char* dot = path ? strrchr(path, '.') : nullptr;
  // A slash after the last dot means the dot is in a folder name.
  if (!dot || strchr(dot, '/')) return false;
  return strcasecmp(dot, ".ogv") == 0 || strcasecmp(dot, ".ogg") == 0;
}

// ---------------------------------------------------------------------------------------------------------
// Set-up and source

MVideoDecoder::MVideoDecoder() {
  ogg_sync_init(&m_sync);
  // The stream state is initialised only when a Theora stream is found, and m_streamOpen records
  // that for the destructor.
  memset(&m_stream, 0, sizeof(m_stream));
  th_info_init(&m_info);
  th_comment_init(&m_comment);
}

MVideoDecoder::~MVideoDecoder() {
  if (m_decoder) th_decode_free(m_decoder);
  if (m_setup) th_setup_free(m_setup);
  if (m_streamOpen) ogg_stream_clear(&m_stream);
  th_comment_clear(&m_comment);
  th_info_clear(&m_info);
  ogg_sync_clear(&m_sync);
}

void MVideoDecoder::SetSource(const uint8_t* bytes, size_t size) {
  m_bytes = bytes;
  m_size = size;
  m_position = 0;
  m_file.reset();
}

void MVideoDecoder::SetSource(std::unique_ptr<MResourceFile> file) {
  m_bytes = nullptr;
  m_size = file ? static_cast<size_t>(file->Size()) : 0;
  m_position = 0;
  m_file = std::move(file);
}

size_t MVideoDecoder::ReadData() {
  // At most kReadStep bytes go in per call; a return of 0 means no more data, which callers treat
  // as the end of the file.
  size_t count = m_size - m_position < kReadStep ? m_size - m_position : kReadStep;
  if (count == 0) return 0;
  char* buffer = ogg_sync_buffer(&m_sync, static_cast<long>(count));
  if (!buffer) return 0;
  if (m_bytes) {
    memcpy(buffer, m_bytes + m_position, count);
  } else if (!m_file || m_file->Read(buffer, count) != 0) {
    m_position = m_size;  // a read failure ends the data
    return 0;
  }
  m_position += count;
  ogg_sync_wrote(&m_sync, static_cast<long>(count));
  return count;
}

void MVideoDecoder::Fail(const char* format, int value) {
  // Only the first failure is logged, and m_failed then makes DecodePacket refuse further frames.
  if (!m_failed) MLog(kLogDiagnostic, kCategory, format, m_name, value);
  m_failed = true;
}

// ---------------------------------------------------------------------------------------------------------
// Headers

bool MVideoDecoder::Open(const char* name, const MVideoNameFlags& flags) {
  m_name = name ? name : "";
  m_flags = flags;
  ogg_page page;
  ogg_packet packet;
  bool found = false;
  int headers = 0;

  // Beginning-of-stream pages: the first stream whose first packet is a Theora header is kept.
  for (bool bosDone = false; !bosDone;) {
    if (ReadData() == 0) {
      MLog(kLogDiagnostic, kCategory, "%s: end of file while searching for codec headers, ERROR", m_name);
      return false;
    }
    while (ogg_sync_pageout(&m_sync, &page) > 0) {
      if (!ogg_page_bos(&page)) {
        // The page was already taken from the sync layer, so it goes into the kept stream to avoid
        // losing it.
        if (found) ogg_stream_pagein(&m_stream, &page);
        bosDone = true;
        break;
      }
      ogg_stream_state test;
      if (ogg_stream_init(&test, ogg_page_serialno(&page)) != 0) continue;
      ogg_stream_pagein(&test, &page);
      // Each BOS page gets a trial stream. The first stream whose first packet the header parser
      // accepts is kept, and every other trial state is freed.
      if (!found && ogg_stream_packetout(&test, &packet) == 1 &&
          th_decode_headerin(&m_info, &m_comment, &m_setup, &packet) > 0) {
        m_stream = test;  // the stream state moves here (its buffers with it)
        m_streamOpen = true;
        found = true;
        headers = 1;
      } else {
        ogg_stream_clear(&test);
      }
    }
  }
  if (!found) {
    MLog(kLogError, kCategory, "%s: no video stream found!", m_name);
    return false;
  }

  // Theora needs three header packets. The loop takes packets first, then buffered pages, then new
  // data, and here a hole in the stream is an error.
  while (headers < 3) {
    int got = ogg_stream_packetout(&m_stream, &packet);
    if (got > 0) {
      if (th_decode_headerin(&m_info, &m_comment, &m_setup, &packet) <= 0) {
        MLog(kLogDiagnostic, kCategory, "%s: error parsing Theora stream headers; corrupt stream?", m_name);
        return false;
      }
      ++headers;
      continue;
    }
    if (got < 0) {
      MLog(kLogDiagnostic, kCategory, "%s: error parsing Theora stream headers; corrupt stream?", m_name);
      return false;
    }
    if (ogg_sync_pageout(&m_sync, &page) > 0) {
      ogg_stream_pagein(&m_stream, &page);  // pages of other streams are refused here
      continue;
    }
    if (ReadData() == 0) {
      MLog(kLogDiagnostic, kCategory, "%s: end of file while searching for codec headers, ERROR", m_name);
      return false;
    }
  }

  if (m_info.pixel_fmt != TH_PF_420 && m_info.pixel_fmt != TH_PF_422 && m_info.pixel_fmt != TH_PF_444) {
    MLog(kLogError, kCategory, "%s: chroma sampling unknown!", m_name);
    return false;
  }
  // An unknown colour space is logged but still played.
  if (m_info.colorspace != TH_CS_UNSPECIFIED && m_info.colorspace != TH_CS_ITU_REC_470M &&
      m_info.colorspace != TH_CS_ITU_REC_470BG) {
    MLog(kLogError, kCategory, "%s: encoder specified unknown colorspace (%d)", m_name, int(m_info.colorspace));
  }

  // Every size of the stream is checked before anything is allocated from it.
  const uint32_t fw = m_info.frame_width, fh = m_info.frame_height;
  const uint32_t pw = m_info.pic_width, ph = m_info.pic_height, px = m_info.pic_x, py = m_info.pic_y;
  // The tests subtract from the frame size so no sum can overflow.
  if (fw == 0 || fh == 0 || pw == 0 || ph == 0 || px > fw || py > fh || pw > fw - px || ph > fh - py) {
    MLog(kLogError, kCategory, "%s: picture %ux%u at %u,%u does not fit the frame %ux%u", m_name, pw, ph, px, py, fw,
         fh);
    return false;
  }
  if (pw > kVideoMaxPictureSide || ph > kVideoMaxPictureSide) {
    MLog(kLogError, kCategory, "%s: picture %ux%u is larger than %ux%u", m_name, pw, ph, kVideoMaxPictureSide,
         kVideoMaxPictureSide);
    return false;
  }
  // The frame duration divides by these, so neither may be zero.
  if (m_info.fps_numerator == 0 || m_info.fps_denominator == 0) {
    MLog(kLogError, kCategory, "%s: frame rate %u/%u is not usable", m_name, m_info.fps_numerator,
         m_info.fps_denominator);
    return false;
  }
  // With stacked alpha the top half is the image and the bottom half its mask. Example: a 641x481
  // stacked picture gives a 640x240 frame and 480 decoded rows. Unstacked, it gives 482 rows,
  // which must still fit below pic_y.
  const uint32_t shown = m_flags.stackedAlpha ? ph / 2 : ph;
  const uint32_t frameWidth = pw & ~1u, frameHeight = (shown + 1) & ~1u;
  const uint32_t rows = m_flags.stackedAlpha ? frameHeight * 2 : frameHeight;
  if (frameWidth == 0 || frameHeight == 0 || rows > fh - py) {
    MLog(kLogError, kCategory, "%s: picture %ux%u is too small to show%s", m_name, pw, ph,
         m_flags.stackedAlpha ? " with its alpha mask" : "");
    return false;
  }
  m_pictureWidth = int(pw);
  m_pictureHeight = int(ph);
  m_frameWidth = int(frameWidth);
  m_frameHeight = int(frameHeight);
  m_frameDuration = double(m_info.fps_denominator) / double(m_info.fps_numerator);

  m_decoder = th_decode_alloc(&m_info, m_setup);
  if (!m_decoder) {
    MLog(kLogDiagnostic, kCategory, "%s: error parsing Theora stream headers; corrupt stream?", m_name);
    return false;
  }
  int level = 0;
  th_decode_ctl(m_decoder, TH_DECCTL_SET_PPLEVEL, &level, sizeof(level));
  // A picture that starts inside a chroma sample is converted from the sample's first row and column.
  m_alignX = int(px) & !(m_info.pixel_fmt & 1);
  m_alignY = int(py) & !(m_info.pixel_fmt & 2);
  if (m_flags.stackedAlpha || m_alignX || m_alignY)
    m_scratch.reset(new uint32_t[size_t(frameWidth + m_alignX) * (rows + m_alignY)]);
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// Frames

bool MVideoDecoder::NextPacket(ogg_packet* packet) {
  ogg_page page;
  for (;;) {
    int got = ogg_stream_packetout(&m_stream, packet);
    if (got > 0) return true;
    // The stream state has moved past the gap, so reading simply continues.
    if (got < 0) continue;  // a hole in the data: go on with the next packet
    if (ogg_sync_pageout(&m_sync, &page) > 0) {
      ogg_stream_pagein(&m_stream, &page);
      continue;
    }
    if (ReadData() == 0) return false;
  }
}

bool MVideoDecoder::DecodePacket(double* time, int64_t* granule) {
  if (!m_decoder || m_failed) return false;
  ogg_packet packet;
  while (NextPacket(&packet)) {
    // Theora header packets have the top bit of their first byte set.
    if (packet.bytes > 0 && (packet.packet[0] & 0x80)) continue;  // the headers again after a rewind
    ogg_int64_t position = -1;
    int result = th_decode_packetin(m_decoder, &packet, &position);
    if (result != 0 && result != TH_DUPFRAME) continue;  // a damaged packet is dropped
    *time = th_granule_time(m_decoder, position) - m_frameDuration;
    if (*time < 0.0) *time = 0.0;
    if (granule) *granule = position;
    return true;
  }
  return false;
}

// Theora frames depend on earlier ones, so a skipped frame still passes through the decoder; only
// the conversion is saved.
bool MVideoDecoder::SkipFrame(double* time) { return DecodePacket(time, nullptr); }

bool MVideoDecoder::DecodeFrame(uint32_t* pixels, double* time, int64_t* granule) {
  if (!DecodePacket(time, granule)) return false;
  return Convert(pixels);
}

bool MVideoDecoder::CheckPlanes(const th_ycbcr_buffer planes) {
  const int xdec = !(m_info.pixel_fmt & 1), ydec = !(m_info.pixel_fmt & 2);
  const int width = int(m_info.frame_width), height = int(m_info.frame_height);
  for (int i = 0; i < 3; ++i) {
    // Chroma planes are halved, rounding up, in each subsampled direction: a 641x481 4:2:0 frame
    // expects 321x241. Absolute strides are compared because planes may be stored with a negative
    // stride.
    int w = i ? (width + xdec) >> xdec : width, h = i ? (height + ydec) >> ydec : height;
    if (!planes[i].data || planes[i].width != w || planes[i].height != h || std::abs(planes[i].stride) < w) {
      Fail("%s: decoded plane %d does not match the stream's frame size", i);
      return false;
    }
  }
  return true;
}

bool MVideoDecoder::Convert(uint32_t* pixels) {
  th_ycbcr_buffer planes;
  if (th_decode_ycbcr_out(m_decoder, planes) != 0 || !CheckPlanes(planes)) return false;
  const int xdec = !(m_info.pixel_fmt & 1), ydec = !(m_info.pixel_fmt & 2);
  // Starting from the aligned corner makes px >> xdec an exact chroma column.
  const int px = int(m_info.pic_x) - m_alignX, py = int(m_info.pic_y) - m_alignY;
  const uint8_t* y = planes[0].data + ptrdiff_t(py) * planes[0].stride + px;
  const uint8_t* u = planes[1].data + ptrdiff_t(py >> ydec) * planes[1].stride + (px >> xdec);
  const uint8_t* v = planes[2].data + ptrdiff_t(py >> ydec) * planes[2].stride + (px >> xdec);
  const int rows = (m_flags.stackedAlpha ? m_frameHeight * 2 : m_frameHeight) + m_alignY;
  const int width = m_frameWidth + m_alignX;
  // Without scratch the picture is neither offset nor stacked, so libyuv writes straight into the
  // caller's pixels.
  uint32_t* target = m_scratch ? m_scratch.get() : pixels;
  uint8_t* out = reinterpret_cast<uint8_t*>(target);
  const int outStride = width * 4;
  int result;
  if (m_info.pixel_fmt == TH_PF_420)
    result = libyuv::I420ToARGB(y, planes[0].stride, u, planes[1].stride, v, planes[2].stride, out, outStride,
                                width, rows);
  else if (m_info.pixel_fmt == TH_PF_422)
    result = libyuv::I422ToARGB(y, planes[0].stride, u, planes[1].stride, v, planes[2].stride, out, outStride,
                                width, rows);
  else
    result = libyuv::I444ToARGB(y, planes[0].stride, u, planes[1].stride, v, planes[2].stride, out, outStride,
                                width, rows);
  if (result != 0) {
    Fail("%s: frame conversion failed (%d)", result);
    return false;
  }

  const size_t count = size_t(m_frameWidth) * size_t(m_frameHeight);
  if (m_scratch) {
    // The picture starts at (alignX, alignY) of the scratch; with stacked alpha the mask's red value
    // becomes the alpha of the picture pixel in the same column.
    const uint32_t* picture = m_scratch.get() + size_t(m_alignY) * width + m_alignX;
    const uint32_t* mask = picture + size_t(m_frameHeight) * width;
    for (int row = 0; row < m_frameHeight; ++row) {
      uint32_t* line = pixels + size_t(row) * m_frameWidth;
      const uint32_t* from = picture + size_t(row) * width;
      if (m_flags.stackedAlpha) {
        const uint32_t* alpha = mask + size_t(row) * width;
        // In libyuv's ARGB word red sits in bits 16-23 and alpha in bits 24-31, so the shift moves
        // the mask's red into alpha.
        for (int x = 0; x < m_frameWidth; ++x) line[x] = (from[x] & 0xFFFFFFu) | ((alpha[x] & 0xFF0000u) << 8);
      } else {
        memcpy(line, from, size_t(m_frameWidth) * 4);
      }
    }
  }
  // The low byte (blue) becomes alpha; stacked alpha takes precedence when a name sets both flags.
  if (m_flags.brightnessAlpha && !m_flags.stackedAlpha) {
    for (size_t i = 0; i < count; ++i) pixels[i] = (pixels[i] & 0xFFFFFFu) | ((pixels[i] & 0xFFu) << 24);
  }
  return true;
}

void MVideoDecoder::Rewind() {
  if (!m_streamOpen) return;
  m_position = 0;
  // A memory source only needs its position reset.
  if (m_file) m_file->Seek(MResourceFile::kFromStart, 0);
  ogg_sync_reset(&m_sync);
  ogg_stream_reset(&m_stream);
  // A fresh decoder starts the granule count as at load.
  if (m_decoder) th_decode_free(m_decoder);
  // The headers are read again after a rewind and skipped by DecodePacket. A failed allocation
  // leaves the decoder null, and DecodePacket then returns false.
  m_decoder = th_decode_alloc(&m_info, m_setup);
  int level = 0;
  if (m_decoder) th_decode_ctl(m_decoder, TH_DECCTL_SET_PPLEVEL, &level, sizeof(level));
}
