// Scene fixtures of both formats, loaded as the engine loads them, dumped and compared with the
// expected dumps and log lines under tests/data/scenes/expected (made by velloc-scene).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "assets/asset_sound.h"
#include "common/scoped_temp_folder.h"
#include "scene/element_ops.h"
#include "scene/group.h"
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
  // 'Q' with 2 points was dropped: two polygons remain, one of them an exclusion; the dropped polygon's
  // points go with it without a message.
  EXPECT_EQ(chest->visual->polygonCount, 2);
  EXPECT_EQ(chest->visual->exclusionCount, 1);
  EXPECT_FALSE(log.Has("[Scene]: Hotspot point of element chest outside any polygon")) << log.Text();
  // The image the chest names is not in the fixture: said once, with its name.
  EXPECT_TRUE(log.Has("[Scene]: Image 'data/castle/chest.png' of element $castle:chest does not exist")) << log.Text();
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

// Loads one fixture scene as the parametrised test does.
MScene* LoadFixture(TestWorld& t, const char* game, const char* name) {
  if (!MSystem::Get().SetBaseFolder((std::string(VELLOC_TEST_DATA) + "/scenes/" + game).c_str())) return nullptr;
  MReadSceneSettings("data/game.cfg", &t.world.Settings());
  t.world.CreateSystemScenes();
  t.world.ReadSceneList("data/scenes.cfg");
  MScene* scene = t.world.FindScene(Names().Find(name));
  if (!scene) return nullptr;
  scene->Load();
  scene->Prepare();
  return scene;
}

MElement* Element(MScene* scene, const char* name) { return scene->FindElement(Names().Find(name)); }

const char* ParentName(MElement* e) { return e && e->parent && e->parent->name ? e->parent->name->Text() : ""; }

TEST(SceneFixtureFacts, LineCastleHo) {
  LogCapture log;
  TestWorld t;
  MScene* ho = LoadFixture(t, "line", "castle_ho");
  ASSERT_NE(ho, nullptr);
  // "castle/ho" hangs under castle and is a hidden-object play scene.
  ASSERT_NE(ho->parent, nullptr);
  EXPECT_STREQ(ho->parent->name->Text(), "castle");
  EXPECT_TRUE(ho->kinds.ho && ho->kinds.play && ho->kinds.gameplay);
  // The ruby's square of +-5 grows by hotspot_size_increment_hos=2 along its corners' bisectors.
  MElement* ruby = Element(ho, "ruby");
  ASSERT_TRUE(ruby);
  ASSERT_EQ(ruby->visual->polygonCount, 1);
  ASSERT_EQ(ruby->visual->polygons[0].pointCount, 4);
  EXPECT_NEAR(ruby->visual->polygons[0].X(0), -5.0 - std::sqrt(2.0), 1e-4);
  EXPECT_NEAR(ruby->visual->polygons[0].Y(0), 5.0 + std::sqrt(2.0), 1e-4);
  // The play-scene prefab brings its hud under its own renamed root; the scene's template root sits at
  // the screen centre moved by root_scene (100, 50).
  EXPECT_STREQ(ParentName(Element(ho, "hud")), "root$2");
  MElement* templateRoot = Element(ho, "_template_root");
  ASSERT_TRUE(templateRoot);
  EXPECT_FLOAT_EQ(templateRoot->channels[kChannelX], 500.0f);
  EXPECT_FLOAT_EQ(templateRoot->channels[kChannelY], 350.0f);
  EXPECT_STREQ(ParentName(Element(ho, "ho_list")), "root");
}

TEST(SceneFixtureFacts, LineZoomZoneAndPuzzle) {
  LogCapture log;
  TestWorld t;
  MScene* zone = LoadFixture(t, "line", "zz_m3_x");
  ASSERT_NE(zone, nullptr);
  EXPECT_TRUE(zone->kinds.zoomZone && zone->kinds.matchThree && zone->kinds.gameplay);
  EXPECT_FALSE(zone->kinds.play);
  // The match-three prefab lacks a template root (reported); its board comes over with its size.
  EXPECT_TRUE(log.Has("[Scene]: Missing element '_template_root' in prefab scene prefab_m3")) << log.Text();
  MElement* board = Element(zone, "board");
  ASSERT_TRUE(board);
  EXPECT_FLOAT_EQ(board->visual->width, 400.0f);
  EXPECT_FLOAT_EQ(board->visual->height, 400.0f);
  EXPECT_STREQ(ParentName(Element(zone, "zz_frame")), "root$2");

  MScene* puzzle = t.world.FindScene(Names().Find("pz_clock_ms"));
  ASSERT_NE(puzzle, nullptr);
  puzzle->Load();
  puzzle->Prepare();
  EXPECT_TRUE(puzzle->kinds.puzzle && puzzle->kinds.minishow && puzzle->kinds.play);
  // A puzzle that is also a mini-show gets both prefabs, each under its own root.
  EXPECT_STREQ(ParentName(Element(puzzle, "pz_close")), "root$3");
  EXPECT_STREQ(ParentName(Element(puzzle, "ms_skip")), "root");
  MElement* hand = Element(puzzle, "hand");
  ASSERT_TRUE(hand);
  const MAnimTrack* angle = hand->visual->Track(kChannelAngle);
  ASSERT_NE(angle, nullptr);
  EXPECT_FLOAT_EQ(angle->keys[1].value, 360.0f);
  EXPECT_FLOAT_EQ(hand->visual->loopTime, 1.0f);
}

TEST(SceneFixtureFacts, JsonGarden) {
  LogCapture log;
  TestWorld t;
  MScene* garden = LoadFixture(t, "json", "garden");
  ASSERT_NE(garden, nullptr);
  EXPECT_TRUE(garden->kinds.main && garden->kinds.play);
  MElement* tree = Element(garden, "tree");
  ASSERT_TRUE(tree);
  EXPECT_FLOAT_EQ(tree->channels[kChannelScaleX], 1.5f);
  EXPECT_FLOAT_EQ(tree->channels[kChannelRed], 0.2f);
  EXPECT_FLOAT_EQ(tree->visual->width, 64.0f);
  EXPECT_FLOAT_EQ(tree->visual->height, 128.0f);
  EXPECT_EQ(tree->align, 31);
  ASSERT_NE(tree->visual->image, nullptr);
  EXPECT_STREQ(tree->visual->image->Path(), "data/garden/tree.png");
  EXPECT_EQ(tree->imageMode, 2);
  EXPECT_EQ(tree->visual->frames.columns, 2);
  EXPECT_EQ(tree->visual->frames.rows, 4);
  EXPECT_EQ(tree->visual->frames.firstFrame, 1);
  EXPECT_EQ(tree->visual->frames.delay, 50);
  EXPECT_EQ(tree->visual->polygonCount, 2);
  EXPECT_EQ(tree->visual->exclusionCount, 1);
  // apple*2 shares one visual; bug hangs under leaf under tree.
  MElement* apple1 = Element(garden, "apple_01");
  MElement* apple2 = Element(garden, "apple_02");
  ASSERT_TRUE(apple1 && apple2);
  EXPECT_EQ(apple1->visual, apple2->visual);
  EXPECT_STREQ(ParentName(apple2), "tree");
  EXPECT_STREQ(ParentName(Element(garden, "bug")), "leaf");
  // The named instance of the play prefab: gate$hud under gate.
  EXPECT_STREQ(ParentName(Element(garden, "gate$hud")), "gate");
  MGroup* fruit = garden->FindGroup(Names().Find("fruit"));
  ASSERT_NE(fruit, nullptr);
  EXPECT_EQ(fruit->members.Count(), 3u);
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
