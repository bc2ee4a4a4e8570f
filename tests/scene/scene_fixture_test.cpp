// Scene fixtures of both formats, loaded as the engine loads them, dumped and compared with the
// expected dumps and log lines under tests/data/scenes/expected (made by velloc-scene).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "assets/asset_sound.h"
#include "common/scoped_temp_folder.h"
#include "scene/element_ops.h"
#include "scene/scene_dump.h"
#include "scene_test_util.h"

namespace {

struct Fixture {
  const char* game;
  const char* scene;
  const char* expected;
};

const Fixture kFixtures[] = {
    {"line", "castle", "line_castle"},         {"line", "castle_ho", "line_castle_ho"},
    {"line", "zz_m3_x", "line_zz_m3_x"},       {"line", "pz_clock_ms", "line_pz_clock_ms"},
    {"json", "garden", "json_garden"},
};

class SceneFixtureTest : public ::testing::TestWithParam<Fixture> {};

std::string Expected(const std::string& name) {
  return ReadWholeFile(std::string(VELLOC_TEST_DATA) + "/scenes/expected/" + name);
}

TEST_P(SceneFixtureTest, DumpAndMessagesMatch) {
  const Fixture& f = GetParam();
  ASSERT_TRUE(MSystem::Get().SetBaseFolder((std::string(VELLOC_TEST_DATA) + "/scenes/" + f.game).c_str()));
  LogCapture log;
  TestWorld t;
  MReadSceneSettings("data/game.cfg", &t.world.Settings());
  t.world.CreateSystemScenes();
  t.world.ReadSceneList("data/scenes.cfg");
  MScene* scene = t.world.FindScene(Names().Find(f.scene));
  ASSERT_NE(scene, nullptr);
  scene->Load();
  scene->Prepare();
  EXPECT_EQ(MDumpScene(scene), Expected(std::string(f.expected) + ".txt"));
  EXPECT_EQ(log.Text(), Expected(std::string(f.expected) + ".log"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SceneFixtureTest, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& param) { return std::string(param.param.expected); });

// The edge cases the fixtures hold, stated directly.
TEST(SceneFixtureFacts, LineCastle) {
  ASSERT_TRUE(MSystem::Get().SetBaseFolder((std::string(VELLOC_TEST_DATA) + "/scenes/line").c_str()));
  LogCapture log;
  TestWorld t;
  MReadSceneSettings("data/game.cfg", &t.world.Settings());
  t.world.ReadSceneList("data/scenes.cfg");
  MScene* ho = t.world.FindScene(Names().Find("castle_ho"));
  ASSERT_NE(ho, nullptr);
  EXPECT_EQ(ho->parent, t.world.FindScene(Names().Find("castle")));
  MScene* castle = ho->parent;
  castle->Load();
  // key*3 gives key_01 .. key_03, all sharing one visual; ghost*0 leaves a placeholder.
  MElement* key1 = castle->FindElement(Names().Find("key_01"));
  MElement* key3 = castle->FindElement(Names().Find("key_03"));
  ASSERT_TRUE(key1 && key3);
  EXPECT_EQ(key1->visual, key3->visual);
  EXPECT_EQ(castle->elements[5], nullptr);
  // Pixel snapping: the resting x 10.4 becomes 10 and every x key moves with it.
  MElement* chest = castle->FindElement(Names().Find("chest"));
  ASSERT_TRUE(chest);
  EXPECT_FLOAT_EQ(chest->channels[kChannelX], 10.0f);
  EXPECT_FLOAT_EQ(chest->visual->tracks[kChannelX].keys[1].value, 19.6f);
  EXPECT_FLOAT_EQ(chest->visual->startTime, 0.2f);
  EXPECT_FLOAT_EQ(chest->visual->loopTime, 1.0f);
  // A track line with key count 1 opens no track: lamp keeps x 0.
  MElement* lamp = castle->FindElement(Names().Find("lamp"));
  EXPECT_EQ(lamp->visual->Track(kChannelX), nullptr);
  EXPECT_FLOAT_EQ(lamp->channels[kChannelX], 0.0f);
  // 'Q' with 2 points was dropped: two polygons remain, one of them an exclusion.
  EXPECT_EQ(chest->visual->polygonCount, 2);
  EXPECT_EQ(chest->visual->exclusionCount, 1);
  // The 'G' line: alignment 1 gives 22, colours clamped, outline set.
  EXPECT_EQ(chest->align, 22);
  EXPECT_EQ(chest->textColor[0], 255);
  EXPECT_EQ(chest->textColor[1], 0);
  EXPECT_TRUE(chest->flags & kElementOutline);
  // Sound list: "0.5L" keeps its loop letter; door_01 after door is refused.
  EXPECT_TRUE(log.Has("[Scene]: Sound data/castle:door used both as normal and array"));
  ASSERT_EQ(castle->sounds.Count(), 5u);
  ASSERT_NE(castle->sounds[0]->asset, nullptr);
  EXPECT_TRUE(castle->sounds[0]->asset->Settings().loop);
  EXPECT_FLOAT_EQ(castle->sounds[0]->asset->Settings().cfgVolume, 0.5f);
}

TEST(SceneFixtureFacts, ToolPrintsTheDump) {
  std::string tool = std::string(VELLOC_BIN_DIR) + "/velloc-scene";
  if (access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "velloc-scene is not built";
  ScopedTempFolder out;
  std::string command = tool + " " + VELLOC_TEST_DATA + "/scenes/json garden > " + (out / "dump.txt") + " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadWholeFile(out / "dump.txt"), Expected("json_garden.txt"));
}

}  // namespace
