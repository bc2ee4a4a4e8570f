// The Ogg/Theora reading path: frames decoded by the engine against the frames ffmpeg decodes from the
// same files, the two kinds of transparency, odd sizes and chroma layouts, and files that must be refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "assets/video_decoder.h"
#include "video/video_test_util.h"

namespace {

struct Decoded {
  bool opened = false;
  int width = 0, height = 0, pictureWidth = 0, pictureHeight = 0;
  std::vector<std::vector<uint32_t>> frames;
  std::vector<double> times;
};

Decoded DecodeAll(const std::string& file, const std::vector<uint8_t>& bytes) {
  Decoded out;
  MVideoDecoder decoder;
  decoder.SetSource(bytes.data(), bytes.size());
  out.opened = decoder.Open(file.c_str(), MVideoFlagsFromName(file.c_str()));
  if (!out.opened) return out;
  out.width = decoder.FrameWidth();
  out.height = decoder.FrameHeight();
  out.pictureWidth = decoder.PictureWidth();
  out.pictureHeight = decoder.PictureHeight();
  std::vector<uint32_t> pixels(size_t(out.width) * out.height);
  double time = 0.0;
  int64_t granule = 0;
  while (decoder.DecodeFrame(pixels.data(), &time, &granule) && out.frames.size() < 1000) {
    out.frames.push_back(pixels);
    out.times.push_back(time);
  }
  return out;
}

uint8_t Channel(uint32_t pixel, int shift) { return uint8_t(pixel >> shift); }

/// How far an engine frame is from rows `row0`.. of reference frame `index`: the largest channel
/// difference, except that up to 1% of the pixels may be off by up to 40 (libyuv and ffmpeg's scaler
/// filter chroma differently where the picture has a hard edge). Returns the largest difference of the
/// other 99%, or 1000 when more pixels are off or one is off by more.
int CompareWithReference(const std::vector<uint32_t>& frame, int width, int height, const std::vector<uint8_t>& ref,
                         int refWidth, int refHeight, int index, int row0 = 0) {
  std::vector<int> worstPerPixel;
  const uint8_t* base = ref.data() + size_t(index) * refWidth * refHeight * 3;
  for (int y = 0; y < height && y + row0 < refHeight; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* rgb = base + (size_t(y + row0) * refWidth + x) * 3;
      uint32_t p = frame[size_t(y) * width + x];
      int worst = std::abs(int(Channel(p, 16)) - rgb[0]);
      worst = std::max(worst, std::abs(int(Channel(p, 8)) - rgb[1]));
      worst = std::max(worst, std::abs(int(Channel(p, 0)) - rgb[2]));
      worstPerPixel.push_back(worst);
    }
  }
  std::sort(worstPerPixel.begin(), worstPerPixel.end());
  if (worstPerPixel.empty() || worstPerPixel.back() > 40) return 1000;
  return worstPerPixel[worstPerPixel.size() - 1 - worstPerPixel.size() / 100];
}

// libyuv and ffmpeg's scaler round and interpolate chroma slightly differently.
constexpr int kTolerance = 16;

struct AccuracyCase {
  const char* file;
  int pictureWidth, pictureHeight;
  int frameWidth, frameHeight;
  size_t frames;
};

class VideoAccuracy : public testing::TestWithParam<AccuracyCase> {};

TEST_P(VideoAccuracy, FramesMatchFfmpegDecode) {
  const AccuracyCase& c = GetParam();
  std::vector<uint8_t> bytes = ReadBytes(VideoFixture(std::string(c.file) + ".ogv"));
  std::vector<uint8_t> ref = ReadBytes(VideoFixture(std::string(c.file) + ".rgb"));
  ASSERT_FALSE(bytes.empty());
  Decoded d = DecodeAll(std::string(c.file) + ".ogv", bytes);
  ASSERT_TRUE(d.opened);
  EXPECT_EQ(d.pictureWidth, c.pictureWidth);
  EXPECT_EQ(d.pictureHeight, c.pictureHeight);
  EXPECT_EQ(d.width, c.frameWidth);
  EXPECT_EQ(d.height, c.frameHeight);
  ASSERT_EQ(d.frames.size(), c.frames);
  ASSERT_EQ(ref.size(), size_t(c.pictureWidth) * c.pictureHeight * 3 * c.frames);
  for (size_t i = 0; i < d.frames.size(); ++i) {
    EXPECT_NEAR(d.times[i], 0.1 * double(i), 1e-9) << "frame " << i;
    EXPECT_LE(CompareWithReference(d.frames[i], d.width, std::min(d.height, c.pictureHeight), ref, c.pictureWidth,
                                   c.pictureHeight, int(i)),
              kTolerance)
        << "frame " << i;
    for (uint32_t p : d.frames[i]) ASSERT_EQ(p >> 24, 0xFFu);  // opaque without an alpha name
  }
}

INSTANTIATE_TEST_SUITE_P(Files, VideoAccuracy,
                         testing::Values(AccuracyCase{"plain", 32, 24, 32, 24, 8},
                                         // odd sizes: the width rounds down, the height up to even
                                         AccuracyCase{"odd", 33, 25, 32, 26, 6},
                                         AccuracyCase{"wide444", 32, 16, 32, 16, 4},
                                         AccuracyCase{"wide422", 32, 16, 32, 16, 4},
                                         // an audio stream comes first and is ignored
                                         AccuracyCase{"audio_first", 32, 24, 32, 24, 4}),
                         [](const testing::TestParamInfo<AccuracyCase>& param) { return std::string(param.param.file); });

TEST(VideoDecoder, StackedAlphaTakesTheMaskFromTheLowerHalf) {
  std::vector<uint8_t> ref = ReadBytes(VideoFixture("fire_va.rgb"));
  Decoded d = DecodeAll("fx/fire_va.ogv", ReadBytes(VideoFixture("fire_va.ogv")));
  ASSERT_TRUE(d.opened);
  EXPECT_EQ(d.pictureHeight, 48);
  EXPECT_EQ(d.width, 32);
  EXPECT_EQ(d.height, 24);
  ASSERT_EQ(d.frames.size(), 4u);
  for (size_t i = 0; i < d.frames.size(); ++i) {
    EXPECT_LE(CompareWithReference(d.frames[i], 32, 24, ref, 32, 48, int(i)), kTolerance);
    int worstAlpha = 0;
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 32; ++x) {
        const uint8_t* mask = ref.data() + i * 32 * 48 * 3 + (size_t(y + 24) * 32 + x) * 3;
        worstAlpha = std::max(worstAlpha, std::abs(int(d.frames[i][size_t(y) * 32 + x] >> 24) - mask[0]));
      }
    }
    EXPECT_LE(worstAlpha, kTolerance) << "frame " << i;
  }
  // The mask is a ramp across: the left edge is clear, the right edge opaque.
  EXPECT_LT(d.frames[0][0] >> 24, 24u);
  EXPECT_GT(d.frames[0][31] >> 24, 220u);
}

TEST(VideoDecoder, BrightnessAlphaIsTheBlueValue) {
  Decoded d = DecodeAll("glow_ga.ogv", ReadBytes(VideoFixture("glow_ga.ogv")));
  ASSERT_TRUE(d.opened);
  ASSERT_EQ(d.frames.size(), 4u);
  bool varied = false;
  for (const auto& frame : d.frames) {
    for (uint32_t p : frame) {
      ASSERT_EQ(p >> 24, p & 0xFF);
      varied |= (p >> 24) != (frame[0] >> 24);
    }
  }
  EXPECT_TRUE(varied);
}

TEST(VideoDecoder, NameFlags) {
  struct Case {
    const char* path;
    bool loop, va, ga;
  } cases[] = {
      {"intro_loop_1.ogv", true, false, false}, {"intro.ogv", false, false, false},
      {"a/fire_va.ogv", false, true, false},    {"glow_ga_2.ogg", false, false, true},
      {"x_loop.ogv", true, false, false},       {"my_loop_dir/intro.ogv", false, false, false},
      {"loop_.ogv", false, false, false},       {"a_va_ga_loop_.ogv", true, true, true},
  };
  for (const Case& c : cases) {
    MVideoNameFlags f = MVideoFlagsFromName(c.path);
    EXPECT_EQ(f.loop, c.loop) << c.path;
    EXPECT_EQ(f.stackedAlpha, c.va) << c.path;
    EXPECT_EQ(f.brightnessAlpha, c.ga) << c.path;
  }
  EXPECT_TRUE(MVideoHasVideoExtension("a/b.OGV"));
  EXPECT_TRUE(MVideoHasVideoExtension("b.ogg"));
  EXPECT_FALSE(MVideoHasVideoExtension("b.ogv.png"));
  EXPECT_FALSE(MVideoHasVideoExtension("a.ogv/b"));
}

TEST(VideoDecoder, RewindDecodesTheSameFramesAgain) {
  std::vector<uint8_t> bytes = ReadBytes(VideoFixture("plain.ogv"));
  MVideoDecoder decoder;
  decoder.SetSource(bytes.data(), bytes.size());
  ASSERT_TRUE(decoder.Open("plain.ogv", MVideoNameFlags()));
  std::vector<uint32_t> a(32 * 24), b(32 * 24);
  double t = 0.0;
  int64_t g = 0;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(decoder.DecodeFrame(a.data(), &t, &g));
  decoder.Rewind();
  std::vector<uint8_t> ref = ReadBytes(VideoFixture("plain.rgb"));
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(decoder.DecodeFrame(b.data(), &t, &g));
    EXPECT_NEAR(t, 0.1 * i, 1e-9);
    EXPECT_LE(CompareWithReference(b, 32, 24, ref, 32, 24, i), kTolerance);
  }
  EXPECT_FALSE(decoder.DecodeFrame(b.data(), &t, &g));
}

// ---- refused files ----

struct RefusedCase {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* message;
};

std::vector<uint8_t> Patched(size_t offset, std::vector<uint8_t> values) {
  std::vector<uint8_t> bytes = ReadBytes(VideoFixture("plain.ogv"));
  for (size_t i = 0; i < values.size(); ++i) bytes[offset + i] = values[i];
  FixOggPageChecksum(bytes, 0);
  return bytes;
}

TEST(VideoDecoder, RefusedFilesSayWhy) {
  std::vector<uint8_t> plain = ReadBytes(VideoFixture("plain.ogv"));
  std::vector<uint8_t> garbage(5000);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 131 + 7);
  // The comment header (second page) with its packet type byte damaged.
  std::vector<uint8_t> badComment = plain;
  size_t second = 0x46;
  ASSERT_EQ(memcmp(&badComment[second], "OggS", 4), 0);
  size_t packet = second + 27 + badComment[second + 26];
  ASSERT_EQ(badComment[packet], 0x81);
  badComment[packet] = 0x85;
  FixOggPageChecksum(badComment, second);

  std::vector<RefusedCase> cases = {
      {"empty.ogv", {}, "end of file while searching for codec headers, ERROR"},
      {"cut_headers.ogv", ReadBytes(VideoFixture("cut_headers.ogv")),
       "end of file while searching for codec headers, ERROR"},
      {"garbage.ogv", garbage, "end of file while searching for codec headers, ERROR"},
      {"no_video.ogg", ReadBytes(VideoFixture("no_video.ogg")), "no video stream found!"},
      {"bad_comment.ogv", badComment, "error parsing Theora stream headers; corrupt stream?"},
      // 400 macroblocks across (6400 pixels) holding a 6000 pixel wide picture: refused before any buffer
      {"huge.ogv", Patched(0x26, {0x01, 0x90, 0x00, 0x02, 0x00, 0x17, 0x70}), "picture 6000x24 is larger than 4096x4096"},
      // 30 rows of picture in a frame of 32 rows, 8 rows up: does not fit
      {"offset.ogv", Patched(0x2d, {0x00, 0x00, 0x1e, 0x00, 0x08}), ""},
  };
  for (RefusedCase& c : cases) {
    VideoLogCapture log;
    MVideoDecoder decoder;
    decoder.SetSource(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(decoder.Open(c.name, MVideoNameFlags())) << c.name;
    EXPECT_TRUE(log.Contains(std::string(c.name) + ": " + c.message)) << c.name << "\n" << log.All();
  }
}

TEST(VideoDecoder, StackedAlphaNeedsTwoRows) {
  // A one-row picture cannot hold a mask below it.
  std::vector<uint8_t> bytes = Patched(0x2d, {0x00, 0x00, 0x01});
  VideoLogCapture log;
  MVideoDecoder decoder;
  decoder.SetSource(bytes.data(), bytes.size());
  EXPECT_FALSE(decoder.Open("thin_va.ogv", MVideoFlagsFromName("thin_va.ogv")));
  EXPECT_TRUE(log.Contains("too small to show with its alpha mask")) << log.All();
}

}  // namespace
