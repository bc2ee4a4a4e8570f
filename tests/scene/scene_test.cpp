// Scenes: names and kinds, the scene list, configuration entries, anchors, element setup (render
// targets, crops, hover partners), media, and the paths that scene data may not leave the game by.
#include <gtest/gtest.h>

#include <string>

#include "assets/asset_sound.h"
#include "scene/element_ops.h"
#include "scene/scene_file.h"
#include "scene_test_util.h"
#include "script/script.h"

namespace {

MName* N(const char* text) { return Intern(text); }

// Each case creates one scene and checks its name and base name: "ho" and "ho_2" under castle take
// the "castle_" prefix but "hook" does not; "~old" is cut from the name only; "old." is cut from
// both; and the repeated slash and "./" disappear from the stored folder (see the hall lookup
// below).
TEST(SceneNames, FullNamesBaseNamesAndFolders) {
  TestWorld t;
  // Castle is created first so that cases can name it as their parent.
  MScene* castle = t.world.CreateScene("data/castle", nullptr, "castle", false);
  struct Case {
    const char* folder;
    const char* entry;
    MScene* parent;
    const char* name;
    const char* base;
  } cases[] = {
      {"data/castle/ho", "ho", castle, "castle_ho", "ho"},
      {"data/castle/ho_2", "ho_2", castle, "castle_ho_2", "ho_2"},
      {"data/ho", "ho", nullptr, "ho", "ho"},
      {"data/castle/hook", "hook", castle, "hook", "hook"},
      {"data/room~old", "room~old", nullptr, "room", "room~old"},
      {"data/old.room", "old.room", nullptr, "room", "room"},
      {"data//x/./hall", "hall", nullptr, "hall", "hall"},
  };
  // Every case also expects the scene-name variable to hold the same interned name pointer as
  // `name`.
  for (const Case& c : cases) {
    MScene* scene = t.world.CreateScene(c.folder, c.parent, c.entry, false);
    ASSERT_NE(scene, nullptr) << c.folder;
    EXPECT_STREQ(scene->name->Text(), c.name);
    EXPECT_STREQ(scene->baseName->Text(), c.base);
    EXPECT_EQ(ToName(scene->Var(kVarSceneName)), scene->name);
  }
  EXPECT_STREQ(t.world.FindScene(N("hall"))->folder->Text(), "data/x/hall");
  // A folder under tools/data yields no scene, yet its entry is recorded once in the tool folder
  // list.
  EXPECT_EQ(t.world.CreateScene("tools/data/editor", nullptr, "editor", false), nullptr);
  ASSERT_EQ(t.world.ToolFolders().size(), 1u);
  EXPECT_EQ(t.world.ToolFolders()[0], N("editor"));
  // A prefab under data/_prefabs whose entry contains zz_m3 is counted among the zoom-zone
  // prefabs.
  t.world.CreateScene("data/_prefabs/prefab_zz_m3", nullptr, "prefab_zz_m3", false);
  EXPECT_EQ(t.world.ZoomZonePrefabs().Count(), 1u);
  // The system scenes make "game" the interface scene, a system kind that runs on the global
  // script.
  t.world.CreateSystemScenes();
  EXPECT_EQ(t.world.FindScene(N("game")), t.world.InterfaceScene());
  EXPECT_TRUE(t.world.InterfaceScene()->kinds.system);
  EXPECT_EQ(t.world.InterfaceScene()->script, t.scripts.Global());
}

// The kinds come from the entry's prefix and suffix and from whether the scene has a parent:
// "hall" at top level is main and play, but as a sub-scene it is only gameplay, and "mg_old_ms" is
// plain gameplay until the switch below is set.
TEST(SceneNames, KindFlags) {
  TestWorld t;
  // The top-level parent for every case whose `sub` is true.
  MScene* top = t.world.CreateScene("data/castle_ce", nullptr, "castle_ce", false);
  struct Case {
    const char* entry;
    bool sub;
    const char* kinds;
  } cases[] = {
      {"zz_m3_x", true, "gameplay zoomzone matchthree"},
      {"zz_door", false, "gameplay"},
      {"pz_clock_ms", true, "gameplay puzzle play minishow"},
      {"pz_clock", true, "gameplay puzzle play"},
      {"zs_view", true, "gameplay zoomscene play"},
      {"ho", true, "gameplay play ho"},
      {"item_key", true, "gameplay item"},
      {"m3_board", false, "gameplay main play matchthree"},
      {"prefab_thing", false, "gameplay prefab"},
      {"mg_old_ms", true, "gameplay"},
      {"hall", false, "gameplay main play"},
      {"hall", true, "gameplay"},
  };
  // Flags are joined in one fixed order, so each expected string lists exactly the flags that must
  // be on and in that order.
  for (const Case& c : cases) {
    MScene* s = t.world.CreateScene((std::string("data/") + c.entry).c_str(), c.sub ? top : nullptr, c.entry, false);
    const MSceneKinds& k = s->kinds;
    std::string kinds;
    auto add = [&](bool on, const char* name) {
      if (on) kinds += (kinds.empty() ? "" : " ") + std::string(name);
    };
    add(k.gameplay, "gameplay");
    add(k.main, "main");
    add(k.zoomZone, "zoomzone");
    add(k.zoomScene, "zoomscene");
    add(k.puzzle, "puzzle");
    add(k.play, "play");
    add(k.prefab, "prefab");
    add(k.ho, "ho");
    add(k.item, "item");
    add(k.matchThree, "matchthree");
    add(k.minishow, "minishow");
    EXPECT_EQ(kinds, c.kinds) << c.entry;
    // The play-scene variable mirrors the play kind for every case, sub-scene or not.
    EXPECT_EQ(ToNumber(s->Var(kVarIsPlayScene)), k.play);
    // Each sub-scene created under the top scene expects district index 1.
    if (c.sub) {
      EXPECT_EQ(ToNumber(s->Var(kVarDistrictIndex)), 1) << c.entry;
    }
  }
  // Old-style scenes only with the project switch.
  t.world.Settings().supportOldStyleScenes = true;
  // With supportOldStyleScenes on, the same mg_..._ms shape gains puzzle, minishow and play.
  MScene* mg = t.world.CreateScene("data/mg_x_ms", top, "mg_x_ms", false);
  EXPECT_TRUE(mg->kinds.puzzle && mg->kinds.minishow && mg->kinds.play);
  // A folder under data/_interface makes a system scene with no gameplay or play kind and a null
  // district index.
  MScene* system = t.world.CreateScene("data/_interface/hud", nullptr, "hud", false);
  EXPECT_TRUE(system->kinds.system);
  EXPECT_FALSE(system->kinds.gameplay || system->kinds.play);
  EXPECT_TRUE(system->Var(kVarDistrictIndex).IsNull());
}

// The scene list lines mix a CRLF ending, a blank line, a collector's edition room, a tool folder,
// an empty scene file and three paths that lead outside the game.
TEST(SceneList, ParentsHoFoldersEditionAndRefusedPaths) {
  TestGame game;
  LogCapture log;
  TestWorld t;
  for (const char* path : {"data/a/b/_b.scene", "data/a/b/ho/_ho.scene", "data/a/b/ho/c/_c.scene",
                           "data/x_ce/room/_room.scene", "tools/data/t/_t.scene", "data/empty/_empty.scene"}) {
    game.Write(path, std::string(path).find("empty") != std::string::npos ? "" : "O e\n.\n");
  }
  game.Write("data/scenes.cfg", "data/a/b\r\ndata/a/b/ho\n\ndata/a/b/ho/c\ndata/x_ce/room\ndata/t\ndata/empty\n"
                                "../outside/evil\n//etc/passwd\nC:/evil\n");
  // With collectorsEdition off, the data/x_ce/room line creates no scene, which the lookup of
  // "room" below confirms.
  t.world.Settings().collectorsEdition = false;
  EXPECT_EQ(t.world.ReadSceneList("data/scenes.cfg"), 3);
  MScene* c = t.world.FindScene(N("c"));
  ASSERT_NE(c, nullptr);
  // c lies in b's ho folder, so its parent is the ho sub-scene, named b_ho by the same prefix rule
  // as castle_ho.
  EXPECT_EQ(c->parent, t.world.FindScene(N("b_ho")));
  EXPECT_STREQ(c->folder->Text(), "data/a/b/ho/c");
  EXPECT_EQ(t.world.FindScene(N("room")), nullptr);
  EXPECT_EQ(t.world.ToolFolders().size(), 1u);
  // Each refused line is logged by itself and creates no scene.
  EXPECT_TRUE(log.Has("[File]: refused path '../outside/evil': outside the game's folders"));
  EXPECT_TRUE(log.Has("[File]: refused path '//etc/passwd': outside the game's folders"));
  EXPECT_TRUE(log.Has("[File]: refused path 'C:/evil': outside the game's folders"));
}

TEST(SceneConfig, EntriesInFileOrderAndVariables) {
  TestGame game;
  LogCapture log;
  TestWorld t;
  // The config text repeats #count, comments out one line with ';', and has anim entries for an
  // existing lamp, a missing ghost element and a path leading out, plus the two retired scene: and
  // instance: keys.
  game.Write("data/room/_room.sxcfg",
             "#count=3\n#count=4\n#title=\"Hall\"\n;#skipped=1\n#flag_2=1\nanim:lamp=lamp_on.png 1\n"
             "anim:ghost=x.png\nanim:door=../../secret.png\nscene:x=1\ninstance:y=2\n");
  game.Write("data/room/_room.scene", "O lamp\n.\nO door\n.\n");
  MScene* room = t.world.CreateScene("data/room", nullptr, "room", false);
  EXPECT_TRUE(log.Has("[Scene]: Parameter 'scene' is not supported anymore in 'data/room/_room.sxcfg'"));
  EXPECT_TRUE(log.Has("[Scene]: Parameter 'instance' is not supported anymore in 'data/room/_room.sxcfg'"));
  // Eight is the nine uncommented lines minus the repeated #count; the first value, 3, is kept
  // (see below), so #title sits at index 1.
  ASSERT_EQ(room->config.Count(), 8u);
  EXPECT_EQ(room->config.At(0).key, N("#count"));
  EXPECT_EQ(room->config.At(1).key, N("#title"));
  // Prepare turns the '#' entries into script variables without the '#', and "#flag_2" becomes
  // index 2 of the array "flag[]".
  room->Prepare();
  EXPECT_EQ(room->script->Entry(kRowVariable, N("count"), false)->value.number, 3);
  EXPECT_EQ(ToName(room->script->Entry(kRowVariable, N("title"), false)->value), N("Hall"));
  EXPECT_EQ(room->script->Array(kRowVariable, N("flag[]"), false)->Get(2).number, 1);
  MElement* lamp = room->FindElement(N("lamp"));
  ASSERT_NE(lamp->visual->image, nullptr);
  // The anim path is resolved against the scene folder, and its trailing 1 becomes the element's
  // image mode.
  EXPECT_STREQ(lamp->visual->image->Path(), "data/room/lamp_on.png");
  EXPECT_EQ(lamp->imageMode, 1);
  // The door's path is refused, so it gets no image.
  EXPECT_EQ(room->FindElement(N("door"))->visual->image, nullptr);
  EXPECT_TRUE(log.Has("[File]: refused path '../../secret.png': outside the game's folders"));
}

TEST(SceneSafety, ImagePathsStayInsideTheGame) {
  TestWorld t;
  LogCapture log;
  MScene* scene = t.EmptyScene();
  // Elements a to d point outside the game or at ".." and must stay without an image; e and f show
  // how accepted paths are stored.
  std::string text = "O a\nI ../../etc/passwd\n.\nO b\nI //etc/passwd\n.\nO c\nI C:/windows/x.png\n.\nO d\nI ..\n.\n"
                     "O e\nI ui/./logo.png 2\n.\nO f\nI plain.png\n.\n";
  MReadSceneLines(scene, text.c_str(), text.size());
  for (const char* refused : {"a", "b", "c", "d"}) EXPECT_EQ(scene->FindElement(N(refused))->visual->image, nullptr) << refused;
  EXPECT_TRUE(log.Has("[File]: refused path '../../etc/passwd': outside the game's folders"));
  EXPECT_TRUE(log.Has("[File]: refused path 'C:/windows/x.png': outside the game's folders"));
  MElement* e = scene->FindElement(N("e"));
  ASSERT_NE(e->visual->image, nullptr);
  // The "./" segment is dropped and the path is kept as given, without the scene folder, while f's
  // bare file name below is placed under data/test; the trailing 2 becomes e's image mode.
  EXPECT_STREQ(e->visual->image->Path(), "ui/logo.png");
  EXPECT_EQ(e->imageMode, 2);
  EXPECT_STREQ(scene->FindElement(N("f"))->visual->image->Path(), "data/test/plain.png");
  // In JSON a leading slash is stripped from an accepted path, and "/../../x.png" and ".." are
  // still refused.
  std::string json = R"({"elements": {"j": {"I": ["/../../x.png"]}, "k": {"I": [".."]}, "l": {"I": ["/ui/y.png"]}}})";
  MReadSceneJson(scene, json.c_str(), json.size());
  EXPECT_EQ(scene->FindElement(N("j"))->visual->image, nullptr);
  EXPECT_EQ(scene->FindElement(N("k"))->visual->image, nullptr);
  EXPECT_STREQ(scene->FindElement(N("l"))->visual->image->Path(), "ui/y.png");
}

TEST(SceneSetup, RenderTargetsCropsHoverPartnersAndVideos) {
  TestGame game;
  LogCapture log;
  TestWorld t;
  // The intro's path is refused; "hall:outro" resolves into the hall scene's folder and gains
  // ".ogv".
  game.Write("data/room/_room.sxcfg", "image:movie_intro=../../../etc/intro\nimage:movie_outro=hall:outro\n");
  game.Write("data/hall/_hall.scene", "O x\n.\n");
  game.Write("data/room/_room.scene",
             "O rtt_zero\nD 0 0\n.\nO rtt_huge\nD 9000 10\n.\nO rtt_ok\nD 64 64\n.\nO rtt_lost\nD 8 8\n.\nO rtt_two\nD 16 16\n.\n"
             "O a\n.\nO b\n.\nO crop_box\nq 1\nQ 3\nu 0\nv 0\nu 1\nv 0\nu 0\nv 1\n.\nO crop_other\n.\n"
             "O button\n.\nO button_h\n.\nO movie_intro\n.\nO movie_outro\n.\n"
             "C rtt_zero\nc a\nC rtt_huge\nc a\nC rtt_ok\nc a\nc b\nC rtt_other\nC crop_box\nc a\nC crop_other\nc a\n"
             "C crop_none\nc b\nC rtt_second\nC rtt_two\nc a\n");
  // Hall must exist before room is prepared for the "hall:" reference to resolve.
  t.world.CreateScene("data/hall", nullptr, "hall", false);
  MScene* room = t.world.CreateScene("data/room", nullptr, "room", false);
  room->Load();
  room->Prepare();
  // The sizes 0x0 and 9000x10 are rejected, and rtt_lost is logged because no C line opens a group
  // for it.
  EXPECT_TRUE(log.Has("[Scene]: Render target '$room:rtt_zero' has an unusable size 0x0"));
  EXPECT_TRUE(log.Has("[Scene]: Render target '$room:rtt_huge' has an unusable size 9000x10"));
  EXPECT_TRUE(log.Has("[Scene]: Render target '$room:rtt_lost' missing group '~rtt_lost'"));
  MElement* ok = room->FindElement(N("rtt_ok"));
  MElement* a = room->FindElement(N("a"));
  // Element a belongs to the groups of rtt_zero, rtt_huge, rtt_ok and rtt_two; the two unusable
  // targets are passed over, rtt_ok is taken, and rtt_two is only logged as a duplicate.
  EXPECT_EQ(a->renderTarget, ok);
  EXPECT_TRUE(log.Has("[Scene]: Duplicate render target for element '$room:a' - '$rtt_ok' and 'rtt_two'"));
  EXPECT_EQ(room->FindElement(N("rtt_zero"))->targetGroup, nullptr);
  ASSERT_NE(ok->visual->image, nullptr);
  EXPECT_TRUE(ok->visual->image->IsRenderTarget());
  EXPECT_TRUE(room->FindGroup(N("rtt_ok"))->renderTarget);
  // crop_box carries hotspot lines (q, Q, u, v) and is logged for them, yet it still becomes a's
  // crop; crop_other is logged as a second crop and crop_none as missing.
  EXPECT_TRUE(log.Has("[Scene]: Crop elements cannot have hotspot - $room:crop_box"));
  EXPECT_EQ(a->crop, room->FindElement(N("crop_box")));
  EXPECT_TRUE(log.Has("[Scene]: Element $room:a has multiple crop elements : $crop_box and $crop_other"));
  EXPECT_TRUE(log.Has("[Scene]: Crop element does not exist : $room : crop_none"));
  // The only hover pair expected is button with button_h.
  ASSERT_EQ(room->hoverPairs.size(), 1u);
  EXPECT_EQ(room->hoverPairs[0].element, room->FindElement(N("button")));
  EXPECT_EQ(room->hoverPairs[0].partner, room->FindElement(N("button_h")));
  EXPECT_EQ(room->FindElement(N("movie_intro"))->visual->video, nullptr);
  MAsset* outro = room->FindElement(N("movie_outro"))->visual->video;
  ASSERT_NE(outro, nullptr);
  EXPECT_STREQ(outro->Path(), "data/hall/outro.ogv");
  // Unparented elements move to screen pixels.
  EXPECT_FLOAT_EQ(a->channels[kChannelX], 320.0f);
}

// Root_offset_x and Root_offset_y are global variables written before the scene is created, so
// Prepare already reads -80 and 0.
TEST(SceneAnchors, RootOffsetsPlaceTheNineAnchors) {
  TestGame game;
  TestWorld t;
  game.Write("data/room/_room.scene",
             "O root_top_left\n.\nO root_top\n.\nO root_top_right\n.\nO root_left\n.\nO root_right\n.\n"
             "O root_bottom_left\n.\nO root_bottom\n.\nO root_bottom_right\n.\nO glued\n.\np 9 1\n");
  MVariable* x = t.scripts.Global()->Entry(kRowVariable, N("Root_offset_x"), true);
  MVariable* y = t.scripts.Global()->Entry(kRowVariable, N("Root_offset_y"), true);
  x->value = MValue::Number(-80);
  y->value = MValue::Number(0);
  MScene* room = t.world.CreateScene("data/room", nullptr, "room", false);
  room->Prepare();
  auto offsetX = [&](const char* name) {
    MElement* e = room->FindElement(N(name));
    return e->offset ? e->offset->x : 0.0f;
  };
  // Left anchors take the x offset, right anchors take it negated, and the centre column gets 0.
  EXPECT_EQ(offsetX("root_top_left"), -80);
  EXPECT_EQ(offsetX("root_left"), -80);
  EXPECT_EQ(offsetX("root_bottom_left"), -80);
  EXPECT_EQ(offsetX("root_top_right"), 80);
  EXPECT_EQ(offsetX("root_bottom_right"), 80);
  EXPECT_EQ(offsetX("root_top"), 0);
  EXPECT_EQ(offsetX("root_bottom"), 0);
  // Enter reads the variables again: 40 gives the top-left 40 and the bottom-right -40, and a text
  // y counts as 0.
  x->value = MValue::Number(40);
  y->value = MValue::Text(N("not a number"));
  room->Enter();
  EXPECT_EQ(offsetX("root_top_left"), 40);
  EXPECT_EQ(offsetX("root_bottom_right"), -40);
  EXPECT_EQ(room->FindElement(N("root_top_left"))->offset->y, 0.0f);
}

TEST(SceneMedia, AcquireAndReleaseBalance) {
  TestGame game;
  LogCapture log;
  TestWorld t;
  game.Write("data/room/_room.scene", "O a\nI a.png\n.\nO b\nI a.png\n.\n");
  // The sounds config lists three names, one of which leads out of the game.
  game.Write("data/room/_sounds/_sounds.cfg", "click=1\n../../../x=1\nm_song=1\n");
  t.world.Settings().preloadSounds = true;
  MScene* room = t.world.CreateScene("data/room", nullptr, "room", false);
  room->Prepare();
  MAsset* image = room->FindElement(N("a"))->visual->image;
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(room->sounds.Count(), 2u);  // a sound name may not lead out of the game
  EXPECT_TRUE(log.Has("[File]: refused path 'data/room/_sounds/../../../x.ogg': outside the game's folders"));
  // Both elements share a.png, so one acquire brings its reference count to 2, and a repeated
  // acquire leaves it there.
  room->AcquireMedia(true, false);
  EXPECT_EQ(image->References(), 2);
  room->AcquireMedia(true, false);
  EXPECT_EQ(image->References(), 2);  // already acquired
  // Only "click" is preloaded; "m_song" is among the scene's sounds but not in the preloaded list.
  ASSERT_EQ(room->preloadedSounds.Count(), 1u);
  EXPECT_EQ(room->preloadedSounds[0]->name, N("click"));
  // Release brings the image back to 0 references and starts each sound's release countdown at 500
  // while its asset is left with no references.
  room->ReleaseMedia();
  EXPECT_EQ(image->References(), 0);
  EXPECT_EQ(room->sounds[0]->releaseCountdown, 500);
  EXPECT_EQ(room->sounds[0]->asset->References(), 0);
}

}  // namespace

namespace {

TEST(SceneEnter, FiresOpenAndRewindsElements) {
  TestGame game;
  LogCapture log;
  TestWorld t;
  game.Write("data/hall/_hall.scene", "O clock\n.\nO lamp\n.\n");
  MScene* hall = t.world.CreateScene("data/hall", nullptr, "hall", false);
  hall->Prepare();
  // The !open handler logs through `error`, so the log shows whether Enter fired it and which
  // element `$clock` named.
  t.scripts.Sources().Register("hall_entry", "on !open {\n  error \"opened\" $clock\n}\n");
  // Compile, link, mark as compiled and start must all happen before Enter, for the handler to be
  // live when open fires.
  t.scripts.CompileSource(hall->script, "hall_entry", true);
  t.scripts.LinkScript(hall->script);
  hall->script->compiled = true;
  t.scripts.StartScript(hall->script);
  MElement* clock = hall->FindElement(N("clock"));
  // Nonzero times show that Enter rewinds the element: time goes back to 0 and previousTime to
  // -999999.
  clock->time = 250.0f;
  clock->previousTime = 240.0f;
  hall->Enter();
  EXPECT_TRUE(log.Has("[Script]: opened $hall:clock")) << log.Text();
  EXPECT_EQ(clock->time, 0.0f);
  EXPECT_EQ(clock->previousTime, -999999.0f);
}

}  // namespace

namespace {

TEST(SceneLoad, MissingFileLeavesTheSceneEmpty) {
  TestGame game;
  LogCapture log;
  TestWorld t;
  game.Write("data/_prefabs/prefab_play/_prefab_play.scene", "O root\n.\nO _template_root\n.\n");
  game.Write("data/scenes.cfg", "data/_prefabs/prefab_play\n");
  t.world.ReadSceneList("data/scenes.cfg");
  MScene* ghost = t.world.CreateScene("data/ghost", nullptr, "ghost", false);
  // Loading twice must log the missing scene only once; the scene still counts as loaded, with no
  // elements, and Prepare succeeds on it.
  ghost->Load();
  ghost->Load();
  EXPECT_EQ(log.Count("[Engine]: Scene 'ghost' does not exist!"), 1);
  EXPECT_TRUE(ghost->loaded);
  EXPECT_EQ(ghost->elements.Count(), 0u);
  ghost->Prepare();
  EXPECT_TRUE(ghost->prepared);
}

}  // namespace
