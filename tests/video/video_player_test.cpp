// The player: which frame is current at chosen clock values, loops whose loop time differs from the
// file's length, a video that finishes and ends, restart and seek requests racing the decoding thread,
// and many loads and unloads leaving no thread behind.
#include <gtest/gtest.h>

#include <dirent.h>

#include "assets/video_player.h"
#include "video/video_test_util.h"

namespace {

std::unique_ptr<MVideoPlayer> OpenFixture(const std::string& file, float loopTime, FrameTrace* trace) {
  std::vector<uint8_t> bytes = ReadBytes(VideoFixture(file));
  std::unique_ptr<MVideoPlayer> player =
      MVideoPlayer::OpenMemory(file.c_str(), bytes.data(), bytes.size(), MVideoFlagsFromName(file.c_str()), loopTime);
  if (player && trace) player->SetFrameSink(&FrameTrace::Sink, trace);
  return player;
}

int FrameIndex(double time) { return int(time * 10.0 + 0.5); }

int ThreadCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

TEST(VideoPlayer, NonLoopingVideoWaitsForItsStartThenPlaysAndEnds) {
  FrameTrace trace;
  auto player = OpenFixture("plain.ogv", 0.0f, &trace);
  ASSERT_TRUE(player);
  EXPECT_FALSE(player->Loops());
  EXPECT_EQ(player->FrameWidth(), 32);
  EXPECT_EQ(player->FrameHeight(), 24);
  EXPECT_EQ(player->Texture()->width, 32);
  EXPECT_FALSE(player->Texture()->hasAlpha);
  Settle(player.get(), 0.5);
  EXPECT_TRUE(trace.taken.empty());  // a video that does not loop starts stopped
  EXPECT_TRUE(player->Ended());

  player->Restart();
  EXPECT_FALSE(player->Ended());
  // clock -> the frame on show (frames every 0.1 s)
  struct Step {
    double clock;
    int frame;
  } steps[] = {{0.0, 0}, {0.05, 0}, {0.1, 1}, {0.19, 1}, {0.45, 4}, {0.7, 7}, {3.0, 7}};
  for (const Step& step : steps) {
    Settle(player.get(), step.clock);
    ASSERT_FALSE(trace.taken.empty());
    EXPECT_EQ(FrameIndex(trace.taken.back().time), step.frame) << "clock " << step.clock;
    EXPECT_EQ(trace.taken.back().loop, 0);
  }
  // Nothing was shown twice and nothing out of order.
  for (size_t i = 1; i < trace.taken.size(); ++i) EXPECT_LT(trace.taken[i - 1].time, trace.taken[i].time);
  EXPECT_TRUE(player->Finished());
  EXPECT_TRUE(player->Ended());

  // A restart plays it again from the first frame.
  player->Restart();
  Settle(player.get(), 0.0);
  EXPECT_EQ(FrameIndex(trace.taken.back().time), 0);
  EXPECT_FALSE(player->Ended());
  std::vector<uint8_t> ref = ReadBytes(VideoFixture("plain.rgb"));
  const uint8_t* rgb = ref.data();
  EXPECT_NEAR(int(trace.lastPixels[0] >> 16 & 0xFF), rgb[0], 16);
}

TEST(VideoPlayer, LoopsFollowTheLoopTimeSetting) {
  // intro_loop_1 holds 5 frames (0.5 s); a loop time of 0.8 s leaves a gap, the stream's own length none.
  struct Case {
    float loopTime;
    double clock;
    int loop, frame;
  } cases[] = {
      {0.8f, 0.45, 0, 4}, {0.8f, 0.75, 0, 4}, {0.8f, 0.85, 1, 0}, {0.8f, 1.25, 1, 4}, {0.8f, 1.65, 2, 0},
      {0.0f, 0.45, 0, 4}, {0.0f, 0.55, 1, 0}, {0.0f, 1.05, 2, 0}, {0.3f, 0.35, 1, 0},
  };
  for (const Case& c : cases) {
    FrameTrace trace;
    auto player = OpenFixture("intro_loop_1.ogv", c.loopTime, &trace);
    ASSERT_TRUE(player);
    EXPECT_TRUE(player->Loops());
    // Walk the clock there in steps of one update, as the scene does.
    for (int tick = 0; tick <= int(c.clock * 100 + 0.5); ++tick) {
      player->CurrentFrame(tick / 100.0, true);
      if (tick % 5 == 0) Settle(player.get(), tick / 100.0);
    }
    Settle(player.get(), c.clock);
    ASSERT_FALSE(trace.taken.empty());
    EXPECT_EQ(trace.taken.back().loop, c.loop) << c.loopTime << " at " << c.clock;
    EXPECT_EQ(FrameIndex(trace.taken.back().time), c.frame) << c.loopTime << " at " << c.clock;
    EXPECT_FALSE(player->Ended());
  }
}

TEST(VideoPlayer, FramesAfterALoopAndARestartMatchTheFirstPass) {
  FrameTrace trace;
  auto player = OpenFixture("intro_loop_1.ogv", 0.5f, &trace);
  ASSERT_TRUE(player);
  Settle(player.get(), 0.2);
  std::vector<uint32_t> first = trace.lastPixels;
  EXPECT_EQ(FrameIndex(trace.taken.back().time), 2);
  for (double clock = 0.2; clock < 0.7; clock += 0.05) Settle(player.get(), clock);
  Settle(player.get(), 0.7);
  EXPECT_EQ(trace.taken.back().loop, 1);
  EXPECT_EQ(FrameIndex(trace.taken.back().time), 2);
  EXPECT_EQ(trace.lastPixels, first);
  player->Restart();
  Settle(player.get(), 0.2);
  EXPECT_EQ(trace.taken.back().loop, 0);
  EXPECT_EQ(FrameIndex(trace.taken.back().time), 2);
  EXPECT_EQ(trace.lastPixels, first);
}

TEST(VideoPlayer, SeekAndARestartDuringASeek) {
  FrameTrace trace;
  auto player = OpenFixture("plain.ogv", 0.0f, &trace);
  ASSERT_TRUE(player);
  player->Seek(0.35);
  Settle(player.get(), 0.35);
  ASSERT_FALSE(trace.taken.empty());
  EXPECT_EQ(FrameIndex(trace.taken.front().time), 3);  // nothing before the seek position is shown
  EXPECT_EQ(FrameIndex(trace.taken.back().time), 3);

  // The restart comes while the thread may still be seeking: it is not lost.
  for (int round = 0; round < 20; ++round) {
    trace.taken.clear();
    player->Seek(0.6);
    player->Restart();
    Settle(player.get(), 0.0);
    ASSERT_FALSE(trace.taken.empty()) << "round " << round;
    EXPECT_EQ(FrameIndex(trace.taken.back().time), 0) << "round " << round;
  }
}

TEST(VideoPlayer, StackedAlphaTexture) {
  auto player = OpenFixture("fire_va.ogv", 0.0f, nullptr);
  ASSERT_TRUE(player);
  EXPECT_EQ(player->FrameWidth(), 32);
  EXPECT_EQ(player->FrameHeight(), 24);
  EXPECT_TRUE(player->HasAlpha());
  EXPECT_TRUE(player->Texture()->hasAlpha);
}

TEST(VideoPlayer, HundredLoadsAndUnloadsLeaveNoThread) {
  const int before = ThreadCount();
  const char* files[] = {"plain.ogv", "intro_loop_1.ogv", "fire_va.ogv", "glow_ga.ogv"};
  for (int i = 0; i < 100; ++i) {
    FrameTrace trace;
    auto player = OpenFixture(files[i % 4], 0.0f, &trace);
    ASSERT_TRUE(player);
    if (i % 3 == 0) player->Restart();
    if (i % 5 == 0) player->Seek(0.2);
    // Unload at different moments: at once, while decoding, after a few frames.
    for (int step = 0; step < i % 4; ++step) {
      player->CurrentFrame(step * 0.1, true);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  EXPECT_EQ(ThreadCount(), before);
}

TEST(VideoPlayer, RefusedOpenLeavesNoThread) {
  const int before = ThreadCount();
  std::vector<uint8_t> bytes = ReadBytes(VideoFixture("no_video.ogg"));
  VideoLogCapture log;
  EXPECT_FALSE(MVideoPlayer::OpenMemory("no_video.ogg", bytes.data(), bytes.size(), MVideoNameFlags(), 0.0f));
  EXPECT_FALSE(MVideoPlayer::Open("scene/intro.png", MVideoNameFlags(), 0.0f, true));
  EXPECT_TRUE(log.Contains("no_video.ogg: no video stream found!"));
  EXPECT_TRUE(log.Contains("not an Ogg video"));
  EXPECT_EQ(ThreadCount(), before);
}

}  // namespace
