// Sprite-sheet frame arithmetic.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "assets/asset_image.h"

namespace {

MFrameParams Sheet(int columns, int rows, float fps, int delay = 0, int first = 0) {
  MFrameParams p;
  p.columns = columns;
  p.rows = rows;
  p.framesPerSecond = fps;
  p.delay = delay;
  p.firstFrame = first;
  return p;
}

struct FrameCase {
  const char* name;
  MFrameParams frames;
  int64_t time;
  int index;
};

TEST(AssetFrames, FrameIndexTable) {
  const FrameCase cases[] = {
      // 4 x 2 at 10 fps: L = 80, r = 8 x 35 / 80 = 3.
      {"plain cycle", Sheet(4, 2, 10), 35, 3},
      {"start of cycle", Sheet(4, 2, 10), 0, 0},
      {"last frame", Sheet(4, 2, 10), 79, 7},
      {"wraps", Sheet(4, 2, 10), 80 + 35, 3},
      {"negative time", Sheet(4, 2, 10), -45, 3},
      {"first frame offset", Sheet(4, 2, 10, 0, 6), 35, 1},
      // D = 50: frame 0 is held while T mod 130 < 50, then 8 frames over 80.
      {"delay holds first", Sheet(4, 2, 10, 50), 49, 0},
      {"delay held in next cycle", Sheet(4, 2, 10, 50), 130 + 10, 0},
      {"after the delay", Sheet(4, 2, 10, 50), 50 + 35, 3},
      {"end of delayed cycle", Sheet(4, 2, 10, 50), 129, 7},
      // D = -50: the last frame is held during the final 50.
      {"negative delay", Sheet(4, 2, 10, -50), 35, 3},
      {"negative delay holds last", Sheet(4, 2, 10, -50), 120, 7},
      // Rates that give no frame time show the first frame instead of dividing by zero.
      {"zero rate", Sheet(4, 2, 0), 35, 0},
      {"zero rate with negative delay", Sheet(4, 2, 0, -50), 35, 0},
      {"zero rate, first frame", Sheet(4, 2, 0, -50, 5), 35, 5},
      {"negative rate", Sheet(4, 2, -10, -20), 35, 0},
      {"huge rate", Sheet(4, 2, 1e9f, -20), 35, 0},
      {"infinite rate", Sheet(4, 2, std::numeric_limits<float>::infinity(), -20), 35, 0},
      {"not a number", Sheet(4, 2, std::nanf("")), 35, 0},
      {"tiny rate", Sheet(4, 2, FLT_MIN), 123456789, 0},
      {"one frame", Sheet(1, 1, 10), 35, 0},
      {"zero frames", Sheet(0, 0, 10), 35, 0},
  };
  for (const FrameCase& c : cases) {
    MFrameParams clamped = MClampFrames(c.frames, 64, 32);
    EXPECT_EQ(MFrameIndex(c.time, clamped), c.index) << c.name;
  }
}

TEST(AssetFrames, RectangleOfFrameThree) {
  // A 4 x 2 sheet of 400 x 200 pixels shows frame 3 (column 3, row 0) at T = 35.
  MFrameCorners c = MFrameRectangle(400, 200, 35, Sheet(4, 2, 10));
  const float expected[8] = {300, 0, 400, 0, 400, 100, 300, 100};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(c.xy[i], expected[i]) << i;
  // Frame 5 lies in the second row.
  c = MFrameRectangle(400, 200, 50 + 55, Sheet(4, 2, 10, 50));
  EXPECT_FLOAT_EQ(c.xy[0], 100);
  EXPECT_FLOAT_EQ(c.xy[1], 100);
  EXPECT_FLOAT_EQ(c.xy[4], 200);
  EXPECT_FLOAT_EQ(c.xy[5], 200);
}

TEST(AssetFrames, DelayHoldsFrameZeroThroughTheCycle) {
  for (int64_t t = -260; t < 520; ++t) {
    int64_t m = ((t % 130) + 130) % 130;
    int index = MFrameIndex(t, Sheet(4, 2, 10, 50));
    if (m < 50) EXPECT_EQ(index, 0) << t;
    else EXPECT_EQ(index, static_cast<int>(8 * (m - 50) / 80)) << t;
  }
}

TEST(AssetFrames, SceneDataIsClampedToTheSheet) {
  struct Case {
    MFrameParams in;
    int columns, rows, first;
  } cases[] = {
      {Sheet(0, -3, 10), 1, 1, 0},
      {Sheet(1000, 1000, 10), 16, 8, 0},  // a 16 x 8 image has at most 16 x 8 frames
      {Sheet(4, 2, 10, 0, -5), 4, 2, 0},
      {Sheet(4, 2, 10, 0, 99), 4, 2, 7},
  };
  for (const Case& c : cases) {
    MFrameParams out = MClampFrames(c.in, 16, 8);
    EXPECT_EQ(out.columns, c.columns);
    EXPECT_EQ(out.rows, c.rows);
    EXPECT_EQ(out.firstFrame, c.first);
  }
  // Out-of-range input still yields a rectangle inside the image.
  MFrameCorners corners = MFrameRectangle(16, 8, 1234567, Sheet(100000, 100000, 3, -7, 1 << 30));
  for (int i = 0; i < 8; i += 2) {
    EXPECT_GE(corners.xy[i], 0);
    EXPECT_LE(corners.xy[i], 16);
    EXPECT_GE(corners.xy[i + 1], 0);
    EXPECT_LE(corners.xy[i + 1], 8);
  }
}

TEST(AssetFrames, SingleFrameIsTheWholeImage) {
  MFrameCorners c = MFrameRectangle(30, 20, 999, Sheet(1, 1, 10));
  const float expected[8] = {0, 0, 30, 0, 30, 20, 0, 20};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(c.xy[i], expected[i]);
}

}  // namespace
