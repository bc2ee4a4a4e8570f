// Video elements in a running engine: a "movie_" element loads its video and subtitles when its scene is
// prepared, plays while visible and active, ends, restarts with reset, stands still while the engine is
// paused; a "_loop_" video plays at once and keeps playing; scripts read the size, video_playing and the
// subtitle arrays.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "assets/asset_video.h"
#include "engine/engine_test_util.h"
#include "core/array.h"
#include "scene/scene_video.h"

namespace {

std::string FixtureBytes(const char* name) {
  std::ifstream in(std::string(VELLOC_TEST_DATA) + "/video/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteVideoGame(EngineTestGame& game) {
  game.Write("data/game.cfg", "BuildScreenW=640\nBuildScreenH=480\nBuildReportNonSerializableVariables=0\n");
  game.Write("data/scenes.cfg", "data/startup\n");
  game.Write("data/startup/_startup.scene", "O movie_intro\nD 32 24\n.\nO movie_waves_loop_1\nD 32 24\n.\n");
  game.Write("data/startup/movie_intro.ogv", FixtureBytes("plain.ogv"));
  game.Write("data/startup/movie_waves_loop_1.ogv", FixtureBytes("intro_loop_1.ogv"));
  game.Write("data/startup/_movie_waves_loop_1.cfg", "loop_time=0.5\n");
  game.Write("data/startup/movie_intro.srt",
             "1\n00:00:00,100 --> 00:00:00,400\nHello\n\n2\n00:00:00,500 --> 00:00:00,750\nWorld\n");
  game.Write("data/_localization.txt", "startup:sub_intro_01\t\"Hello\"\n");
  game.Write("data/_interface/_scripts/common_all.script", "\n");
  game.Write("data/_interface/game.script",
             "fun probe {\n"
             "  #w = get_image_w $startup:movie_intro\n"
             "  #h = get_image_h $startup:movie_intro\n"
             "  #playing = $startup:movie_intro.video_playing\n"
             "  #looping = $startup:movie_waves_loop_1.video_playing\n"
             "  #loop_time = $startup:movie_waves_loop_1.loop_time\n"
             "}\n"
             "fun replay {\n"
             "  reset $startup:movie_intro\n"
             "  start $startup:movie_intro\n"
             "}\n");
  game.Write("data/_interface/_scripts/common_all_post.script", "\n");
}

double SceneNumber(EngineDriver& d, const char* name) {
  MValue v = d.Global(name);
  if (v.IsNumber()) return v.number;
  MScene* play = d.engine->PlayScene();
  MVariable* s = play && play->script ? play->script->Entry(kRowVariable, InternPermanent(name), false) : nullptr;
  return s && s->value.IsNumber() ? s->value.number : -12345.0;
}

void Probe(EngineDriver& d) { d.Call("probe"); }
void CallScene(EngineDriver& d, const char* name) { d.Call(name); }

TEST(VideoInTheEngine, MovieElementsPlayEndRestartAndPause) {
  EngineTestGame game;
  WriteVideoGame(game);
  LogCapture log;
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  MScene* room = d.engine->PlayScene();
  ASSERT_NE(room, nullptr);
  MVideoAsset* intro = MElementVideo(room->FindElement(Names().Find("movie_intro")));
  MVideoAsset* waves = MElementVideo(room->FindElement(Names().Find("movie_waves_loop_1")));
  ASSERT_NE(intro, nullptr);
  ASSERT_NE(waves, nullptr);
  ASSERT_NE(intro->Player(), nullptr) << log.Text();
  ASSERT_NE(waves->Player(), nullptr);
  EXPECT_FLOAT_EQ(waves->LoopTime(), 0.5f);

  MElement* introElement = room->FindElement(Names().Find("movie_intro"));
  EXPECT_TRUE(introElement->Visible());
  EXPECT_TRUE(introElement->Active());
  for (int i = 0; i < 20; ++i) d.Frame(0.01);
  Probe(d);
  EXPECT_EQ(SceneNumber(d, "w"), 32.0);
  EXPECT_EQ(SceneNumber(d, "h"), 24.0);
  EXPECT_EQ(SceneNumber(d, "playing"), 1.0);
  EXPECT_EQ(SceneNumber(d, "looping"), 1.0);
  EXPECT_NEAR(SceneNumber(d, "loop_time"), 0.5, 1e-6);
  // The subtitle arrays in the scene's script.
  MArray* times = room->script->Array(kRowVariable, Intern("Subtitles_sub_intro_time[]"), false);
  MArray* durations = room->script->Array(kRowVariable, Intern("Subtitles_sub_intro_duration[]"), false);
  ASSERT_NE(times, nullptr);
  ASSERT_NE(durations, nullptr);
  EXPECT_NEAR(ToNumber(times->Get(1)), 0.1, 1e-9);
  EXPECT_NEAR(ToNumber(times->Get(2)), 0.5, 1e-9);
  EXPECT_NEAR(ToNumber(durations->Get(2)), 0.25, 1e-9);
  EXPECT_TRUE(log.Has("[Localization]: Subtitle text for $startup:movie_intro, title number 2(line 7) is missing "
                      "localization entry startup:sub_intro_02"))
      << log.Text();
  EXPECT_GT(intro->Clock(), 0.1);

  // The engine's pause holds the clocks; resuming lets them run again.
  d.engine->Pause();
  EXPECT_TRUE(intro->EnginePaused());
  EXPECT_TRUE(waves->EnginePaused());
  d.engine->Resume();
  EXPECT_FALSE(intro->EnginePaused());

  // Past its 0.8 s the intro ends; the loop plays on.
  for (int i = 0; i < 150; ++i) {
    d.Frame(0.01);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Probe(d);
  EXPECT_EQ(SceneNumber(d, "playing"), 0.0);
  EXPECT_EQ(SceneNumber(d, "looping"), 1.0);

  // reset restarts it (and stops the element); start lets it play again from its first frame.
  CallScene(d, "replay");
  for (int i = 0; i < 5; ++i) d.Frame(0.01);
  EXPECT_LT(intro->Clock(), 0.1);
  Probe(d);
  EXPECT_EQ(SceneNumber(d, "playing"), 1.0);
}

}  // namespace
