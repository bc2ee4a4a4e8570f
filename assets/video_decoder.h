// MVideoDecoder: the Ogg/Theora reading path of a video, without threads. It finds the Theora stream
// among the Ogg streams of a file held in memory or read from a file, checks every size the stream
// states, decodes frames one at a time and converts them to ARGB pixels (BT.601 limited range) with the
// transparency the file name asks for. The player runs one on its decoding thread; tests, benchmarks and
// the fuzz target drive one directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <ogg/ogg.h>
#include <theora/theoradec.h>

class MResourceFile;

/// What the file name of a video says about it.
struct MVideoNameFlags {
  bool loop = false;             // "_loop_" or "_loop." in the name after the last '/'
  bool stackedAlpha = false;     // "_va_" or "_va.": lower half of each picture is the alpha mask
  bool brightnessAlpha = false;  // "_ga_" or "_ga.": each pixel's alpha is its blue value
};

/// Derives the flags from a path (only the part after the last '/' counts).
MVideoNameFlags MVideoFlagsFromName(const char* path);
/// Whether the path ends in ".ogv" or ".ogg" (any case).
bool MVideoHasVideoExtension(const char* path);

/// The largest picture a video may have, in pixels per side. Larger pictures are refused at load.
constexpr uint32_t kVideoMaxPictureSide = 4096;

class MVideoDecoder {
 public:
  MVideoDecoder();
  ~MVideoDecoder();
  MVideoDecoder(const MVideoDecoder&) = delete;
  MVideoDecoder& operator=(const MVideoDecoder&) = delete;

  /// Reads from `bytes` (not copied; must outlive the decoder) / from an open file (owned from now on).
  void SetSource(const uint8_t* bytes, size_t size);
  void SetSource(std::unique_ptr<MResourceFile> file);

  /// Finds the Theora stream, reads its three header packets, checks the sizes and creates the decoder.
  /// `name` is used in messages (category "MVideoResource"). False with the cause logged.
  bool Open(const char* name, const MVideoNameFlags& flags);

  /// Decodes the next frame into `pixels` (frame width x frame height ARGB values, rows of frame width),
  /// storing its presentation time (seconds) and granule position. False at the end of the data or on a
  /// damaged frame (then `Failed()` is true and the failure is logged once).
  bool DecodeFrame(uint32_t* pixels, double* time, int64_t* granule);
  /// Like DecodeFrame, without converting the picture (seeking skips frames this way).
  bool SkipFrame(double* time);
  /// Goes back to the first frame: the source to its start, the Ogg state and a fresh decoder.
  void Rewind();

  bool Failed() const { return m_failed; }
  int FrameWidth() const { return m_frameWidth; }
  int FrameHeight() const { return m_frameHeight; }
  /// The picture size the stream states (the stacked picture included).
  int PictureWidth() const { return m_pictureWidth; }
  int PictureHeight() const { return m_pictureHeight; }
  /// One frame's duration in seconds.
  double FrameDuration() const { return m_frameDuration; }
  bool HasAlpha() const { return m_flags.stackedAlpha || m_flags.brightnessAlpha; }

  /// Bytes handed to the Ogg synchroniser per read.
  static constexpr size_t kReadStep = 4096;

 private:
  size_t ReadData();
  bool NextPacket(ogg_packet* packet);
  bool DecodePacket(double* time, int64_t* granule);
  bool Convert(uint32_t* pixels);
  bool CheckPlanes(const th_ycbcr_buffer planes);
  void Fail(const char* format, int value);

  const char* m_name = "";
  MVideoNameFlags m_flags;
  const uint8_t* m_bytes = nullptr;
  size_t m_size = 0;
  size_t m_position = 0;
  std::unique_ptr<MResourceFile> m_file;

  ogg_sync_state m_sync;
  ogg_stream_state m_stream;
  bool m_streamOpen = false;
  th_info m_info;
  th_comment m_comment;
  th_setup_info* m_setup = nullptr;
  th_dec_ctx* m_decoder = nullptr;
  bool m_failed = false;

  int m_pictureWidth = 0, m_pictureHeight = 0;
  int m_frameWidth = 0, m_frameHeight = 0;
  double m_frameDuration = 0.0;
  // The picture converted from chroma-aligned rows and columns, when an odd offset or the stacked mask
  // needs it; otherwise frames are converted in place.
  std::unique_ptr<uint32_t[]> m_scratch;
  int m_alignX = 0, m_alignY = 0;
};
