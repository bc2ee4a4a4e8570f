// Project loading over small games written to a temporary folder: settings and their defaults, the scene
// list with hidden-object parents and edition rules, atlases, splash screens, pointers,
// the loading scene, scene file texts and the script list past 1024 entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "assets/asset_image.h"
#include "assets/asset_manager.h"
#include "assets/configuration_asset.h"
#include "engine/engine_variables.h"
#include "engine/project.h"
#include "scene/scene_test_util.h"

namespace {

// Interning returns one pointer per text, which the tests rely on: the Prev_pointer check compares
// a script value's name with N("click") by address, not by text.
MName* N(const char* text) { return InternPermanent(text); }

// Builds settings the way the engine does, from a game.cfg text loaded under its usual path. An
// empty text yields every default, as the first settings test shows.
MProjectSettings SettingsFrom(const char* text) {
  MConfigurationAsset cfg("data/game.cfg");
  cfg.LoadFromText(text, std::strlen(text));
  return MReadProjectSettings(cfg);
}

/// A game folder with a world, its scripts and asset manager, and a project over them.
struct TestProject {
  // Only stores a copy of the settings. Project() builds the MProject on first use, so a test can
  // write its files and register its scripts first.
  explicit TestProject(const MProjectSettings& settings = MProjectSettings()) : settings(settings) {}
  /// Writes a scene file holding the given elements.
  void Scene(const std::string& folder, const std::string& name, const std::vector<std::string>& elements = {"e"}) {
    // Each element becomes one "O name" line closed by a "." line. The default {"e"} gives a scene
    // of one element, and {"door"} gives exactly the text "O door\n.\n" checked later.
    std::string text;
    for (const std::string& element : elements) text += "O " + element + "\n.\n";
    // The file name is the folder plus "/_" plus the name. For "_init" that makes "__init.scene".
    game.Write(folder + "/_" + name + ".scene", text);
  }
  MProject& Project() {
    // Built once, over this fixture's world and scripts. Every later call returns the same
    // project, so state from earlier steps carries over.
    if (!project) project = std::make_unique<MProject>(&t.world, &t.scripts, settings);
    return *project;
  }

  TestGame game;
  // Collects the engine's log lines. The tests query them with Has, Count and Lines.
  LogCapture log;
  TestWorld t;
  MProjectSettings settings;
  // Declared last, so it is destroyed first, before the world and scripts in t whose addresses it
  // was given.
  std::unique_ptr<MProject> project;
};

// ---------------------------------------------------------------------------------------------------------
// Settings

TEST(ProjectSettings, DefaultsForAbsentKeysAndKeysOfTheOtherType) {
  // Two inputs must give the same defaults: no keys at all, and keys whose values have the other
  // type. For example, BuildScreenW as text and BuildTitleName as a number are treated as absent.
  for (const char* text : {"", "BuildScreenW=\"wide\"\nBuildVersion=3\nBuildIsSteam=\"yes\"\nBuildTitleName=7\n"}) {
    MProjectSettings s = SettingsFrom(text);
    EXPECT_EQ(s.screenWidth, 640) << text;
    EXPECT_EQ(s.screenHeight, 480);
    EXPECT_TRUE(s.collectorsEdition);
    EXPECT_TRUE(s.steam);
    EXPECT_FALSE(s.survey);
    EXPECT_EQ(s.version, "Dev");
    EXPECT_EQ(s.titleName, "Title");
    EXPECT_EQ(s.developerName, "Quarrow Games");
    EXPECT_EQ(s.splashTime, 4);
    EXPECT_EQ(s.atlasTexturesExtensions, "dds");
    EXPECT_EQ(s.savegameExt, "profile");
    EXPECT_EQ(s.forceAspectRatio, -1);
    EXPECT_EQ(s.globalFontScaling, 1.0);
    EXPECT_EQ(s.dragOffset, 64);
    EXPECT_EQ(s.defaultOrientation, 1);
    // An absent key leaves the value at 1 and the flag false. The flag alone tells a default from
    // an explicit BuildDefaultOrientation, which the next test sets to 2.
    EXPECT_FALSE(s.defaultOrientationSet);
    EXPECT_EQ(s.minPakVersion, 1);
  }
}

TEST(ProjectSettings, ValuesAndTheSurveyRule) {
  // Keys of both types at once, including the lower-case hotspot_size_increment_hos key.
  MProjectSettings s = SettingsFrom(
      "BuildScreenW=1024\nBuildIsSteam=0\nBuildGameName=\"Quest\"\nBuildDefaultOrientation=2\n"
      "BuildSupportMScene=1\nhotspot_size_increment_hos=12\nBuildVersion=\"2.0\"\n");
  EXPECT_EQ(s.screenWidth, 1024);
  EXPECT_FALSE(s.steam);
  EXPECT_EQ(s.gameName, "Quest");
  EXPECT_EQ(s.defaultOrientation, 2);
  EXPECT_TRUE(s.defaultOrientationSet);
  EXPECT_TRUE(s.supportMScene);
  EXPECT_EQ(s.hotspotSizeIncrementHos, 12);
  EXPECT_EQ(s.version, "2.0");

  // The survey rule: BuildIsSurvey=1 turns the collector's edition off even with BuildIsCE=1. It
  // also replaces the given version with "Survey".
  MProjectSettings survey = SettingsFrom("BuildIsSurvey=1\nBuildIsCE=1\nBuildVersion=\"2.0\"\n");
  EXPECT_FALSE(survey.collectorsEdition);
  EXPECT_EQ(survey.version, "Survey");
}

// ---------------------------------------------------------------------------------------------------------
// Scene list

TEST(ProjectSceneList, HiddenObjectParentAndSpecialScenes) {
  TestProject p;
  p.Scene("data/_interface", "_init");
  p.Scene("data/a/b", "b");
  p.Scene("data/a/b/ho", "ho");
  p.Scene("data/a/b/ho/c", "c");
  p.Scene("data/_interface/hud", "hud");
  p.Scene("data/_interface/pointers", "pointers");
  // Five folders are listed. The _init scene is not among them; it comes from
  // CreateInterfaceFolders, which makes the world count six.
  p.game.Write("data/scenes.cfg", "data/a/b\ndata/a/b/ho\ndata/a/b/ho/c\ndata/_interface/hud\ndata/_interface/pointers\n");
  MProject& project = p.Project();
  project.CreateInterfaceFolders();
  EXPECT_EQ(project.ReadSceneList(), 5);
  EXPECT_EQ(p.t.world.Scenes().Count(), 6u);
  MScene* c = p.t.world.FindScene(N("c"));
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->parent, nullptr);
  // The scene of the folder ho, inside b, is expected under the joined name "b_ho", and c hangs
  // below it.
  EXPECT_STREQ(c->parent->name->Text(), "b_ho");
  EXPECT_NE(project.Scenes().hud, nullptr);
  EXPECT_NE(project.Scenes().pointers, nullptr);
  // No inventory folder is listed, so that special scene stays null while hud and pointers are
  // set.
  EXPECT_EQ(project.Scenes().inventory, nullptr);
  EXPECT_NE(p.t.world.FindScene(N("_init")), nullptr);
  EXPECT_NE(p.t.world.InterfaceScene(), nullptr);
  EXPECT_NE(p.t.world.SplashScene(), nullptr);
}

// Without an __init.scene file no _init scene is made and the world holds no scenes, yet the
// interface scene exists.
TEST(ProjectSceneList, InitSceneOnlyWithItsFile) {
  TestProject p;
  p.Project().CreateInterfaceFolders();
  EXPECT_EQ(p.t.world.FindScene(N("_init")), nullptr);
  EXPECT_EQ(p.t.world.Scenes().Count(), 0u);
  EXPECT_NE(p.t.world.InterfaceScene(), nullptr);
}

TEST(ProjectSceneList, EditionRules) {
  struct Case {
    bool edition;
    int created;
  };
  // Without the edition only cellar is created. With it, room, hall_ec, attic and cellar make
  // four. The blank line and the missing folder add nothing in either case.
  for (const Case& c : {Case{false, 1}, Case{true, 4}}) {
    MProjectSettings settings;
    settings.collectorsEdition = c.edition;
    TestProject p(settings);
    // The edition markers are tried in both spellings and in different places: _ce on a parent
    // folder, _ec on the scene folder itself, and _ec on a parent.
    p.Scene("data/x_ce/room", "room");
    p.Scene("data/y/hall_ec", "hall_ec");
    p.Scene("data/z_ec/attic", "attic");
    p.Scene("data/z/cellar", "cellar");
    p.game.Write("data/scenes.cfg", "data/x_ce/room\ndata/y/hall_ec\ndata/z_ec/attic\n\ndata/z/cellar\ndata/missing/gone\n");
    EXPECT_EQ(p.Project().ReadSceneList(), c.created) << c.edition;
    EXPECT_NE(p.t.world.FindScene(N("cellar")), nullptr);
    EXPECT_EQ(p.t.world.FindScene(N("room")) != nullptr, c.edition);
  }
}

TEST(ProjectSceneList, SceneFileTextIsReadOnceAndUnknownScenesAreReported) {
  TestProject p;
  p.Scene("data/hall", "hall", {"door"});
  p.game.Write("data/scenes.cfg", "data/hall\n");
  MProject& project = p.Project();
  project.ReadSceneList();
  const std::string* text = project.SceneFileText(N("hall"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(*text, "O door\n.\n");
  // The file is rewritten after the first read. Getting back the same pointer shows the text was
  // kept from that read and not loaded again.
  p.game.Write("data/hall/_hall.scene", "changed");
  EXPECT_EQ(project.SceneFileText(N("hall")), text);
  EXPECT_EQ(project.SceneFileText(N("nowhere")), nullptr);
  EXPECT_TRUE(p.log.Has("[Engine]: Scene 'nowhere' does not exist!"));
}

// ---------------------------------------------------------------------------------------------------------
// Atlases

TEST(ProjectAtlases, FormatFromTheAtlasList) {
  TestProject p;
  MConfigurationAsset list("data/atlases.cfg");
  const char* text =
      "data/pvr=\"nformat:pvr,dynamic_format:png\"\n"
      "data/etc=\"nformat:etc\"\n"
      "data/ctx=\"nformat:ctx\"\n"
      "data/long=\"nformat:abcdefghijklmnopqrst,x\"\n"
      "_default=\"nformat:tga,dynamic_format:pvr\"\n";
  list.LoadFromText(text, std::strlen(text));
  MProject& project = p.Project();
  // pvr is not kept as a format: it falls back to the settings' atlasTexturesExtensions, "dds" by
  // default. The dynamic_format of the same entry is used as given.
  EXPECT_EQ(project.AtlasFormat(&list, "data/pvr", false), "dds");
  EXPECT_EQ(project.AtlasFormat(&list, "data/pvr", true), "png");
  // etc also falls back. With no dynamic_format in the folder's entry, the dynamic case gives the
  // same default and does not use _default's.
  EXPECT_EQ(project.AtlasFormat(&list, "data/etc", false), "dds");
  EXPECT_EQ(project.AtlasFormat(&list, "data/etc", true), "dds");  // the folder's entry names no dynamic format
  // Only the first 15 characters of an over-long format are kept, and the text after the comma is
  // dropped.
  EXPECT_EQ(project.AtlasFormat(&list, "data/long", false), "abcdefghijklmno");
  // A folder with no entry takes _default's tga. _default's dynamic pvr falls back to dds, as does
  // every lookup without a list.
  EXPECT_EQ(project.AtlasFormat(&list, "data/other", false), "tga");
  EXPECT_EQ(project.AtlasFormat(&list, "data/other", true), "dds");
  EXPECT_EQ(project.AtlasFormat(nullptr, "data/other", false), "dds");
  // ctx: the scripts' compressed texture format, the default until it is published.
  EXPECT_EQ(project.AtlasFormat(&list, "data/ctx", false), "dds");
  // The project already exists when the script global is written, so ctx is looked up on each call
  // rather than fixed when the project was made.
  p.t.scripts.Global()->Entry(kRowVariable, N("COMPRESSED_TEXTURE_FORMAT"), true)->value = MValue::Text(N("ktx"));
  EXPECT_EQ(project.AtlasFormat(&list, "data/ctx", false), "ktx");
}

TEST(ProjectAtlases, AtlasFilesRegisterTexturesAndImages) {
  MProjectSettings settings;
  settings.atlasTexturesExtensions = "png";
  TestProject p(settings);
  p.Scene("data/room", "room");
  p.game.Write("data/scenes.cfg", "data/room\n");
  p.game.Write("data/room/_room.atlas",
               "1 lamp.png 0 0 32 16\n1 data/shared/key.png 32 0 8 8\n\n0 loose.png 1 2 3 4\n2 door.png 5 6 7 8\nbroken\n");
  p.game.Write("data/room/_room_dynamic.atlas", "1 glow.png 0 0 4 4\n");
  MConfigurationAsset list("data/atlases.cfg");
  const char* text = "data/room=\"nformat:pvr,dynamic_format:tga\"\n";
  list.LoadFromText(text, std::strlen(text));
  MProject& project = p.Project();
  project.ReadSceneList();
  // Five images: lamp, key, loose and door from the main file, and glow from the dynamic one. The
  // blank and broken lines add none.
  EXPECT_EQ(project.LoadAtlases(&list, &p.t.assets), 5);
  EXPECT_TRUE(p.log.Has("[Engine]: Invalid atlas line 6 in 'data/room/_room.atlas'"));

  // Looks an image asset up by kind and path and casts it. The result is null when nothing was
  // registered under that path.
  auto image = [&](const char* path) { return static_cast<MImageAsset*>(p.t.assets.Find(kAssetImage, path)); };
  MImageAsset* lamp = image("data/room/lamp.png");
  ASSERT_NE(lamp, nullptr);
  ASSERT_NE(lamp->Atlas(), nullptr);
  EXPECT_STREQ(lamp->Atlas()->Path(), "data/room/_room_01.png");  // pvr falls back to the default
  EXPECT_EQ(lamp->Width(), 32);
  MImageAsset* key = image("data/shared/key.png");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->Atlas(), lamp->Atlas());
  EXPECT_EQ(key->AtlasX(), 32);
  MImageAsset* loose = image("data/room/loose.png");
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->Atlas(), nullptr);
  MImageAsset* door = image("data/room/door.png");
  ASSERT_NE(door, nullptr);
  ASSERT_NE(door->Atlas(), nullptr);
  // Page 2 gives a second file.
  EXPECT_STREQ(door->Atlas()->Path(), "data/room/_room_02.png");
  MImageAsset* glow = image("data/room/glow.png");
  ASSERT_NE(glow, nullptr);
  ASSERT_NE(glow->Atlas(), nullptr);
  // Atlases listed in the dynamic file use the entry's dynamic_format, tga, instead of the
  // fallback png.
  EXPECT_STREQ(glow->Atlas()->Path(), "data/room/_room_dynamic_01.tga");
  // The main atlas file is read before the dynamic one, so its images come first in AtlasImages.
  EXPECT_TRUE(project.AtlasImages().back().dynamic);
  EXPECT_FALSE(project.AtlasImages().front().dynamic);
}

TEST(ProjectAtlases, PathsLeadingOutOfTheGameAreRefused) {
  TestProject p;
  p.Scene("data/room", "room");
  p.game.Write("data/scenes.cfg", "data/room\n");
  // The first path climbs above the game folder and is skipped. Only ok.png counts, which also
  // shows a null atlas list is accepted.
  p.game.Write("data/room/_room.atlas", "1 ../../../etc/passwd 0 0 1 1\n1 ok.png 0 0 1 1\n");
  MProject& project = p.Project();
  project.ReadSceneList();
  EXPECT_EQ(project.LoadAtlases(nullptr, &p.t.assets), 1);
}

// ---------------------------------------------------------------------------------------------------------
// Images, splash screens, pointers and the loading scene

TEST(ProjectSplash, SplashListFromTheSplashScene) {
  TestProject p;
  p.Scene("data/_interface/splash", "splash", {"logo", "studio"});
  // The splash scene's init writes element references into numbered SPLASH_SCREENS variables, and
  // these become the splash list. The scene is found from its folder alone, since no scenes.cfg is
  // written.
  p.t.scripts.Sources().Register("splash", "init {\n #SPLASH_SCREENS_1 = $logo\n #SPLASH_SCREENS_2 = $studio\n}\n");
  MProject& project = p.Project();
  project.CreateInterfaceFolders();
  project.ReadSceneList();
  // When the splash scene gives a list, the image names passed here are not used at all.
  project.PrepareImagesAndSplash("_en", {"ignored"}, &p.t.assets);
  ASSERT_EQ(project.SplashList().size(), 2u);
  EXPECT_EQ(project.SplashList()[0].Tag(), kTagElement);
  EXPECT_TRUE(project.SplashImagePaths().empty());
}

TEST(ProjectSplash, ImageSplashScreensWithoutASplashList) {
  TestProject p;
  p.Scene("data/_interface/images", "images", {"black", "white", "grey"});
  p.game.Write("data/scenes.cfg", "data/_interface/images\n");
  // studio has a language file, publisher has no file, and maker has only its plain file. The
  // three results show the fallback order.
  p.game.Write("data/_interface/splash/studio_en.dds", "x");
  p.game.Write("data/_interface/splash/maker.dds", "x");
  MProject& project = p.Project();
  project.CreateInterfaceFolders();
  project.ReadSceneList();
  project.PrepareImagesAndSplash("_en", {"studio", "publisher", "maker"}, &p.t.assets);
  EXPECT_TRUE(project.SplashList().empty());
  ASSERT_EQ(project.SplashImagePaths().size(), 3u);
  EXPECT_EQ(project.SplashImagePaths()[0], "data/_interface/splash/studio_en.dds");
  // With no file found, the plain path is kept without an extension and still counts as an entry.
  EXPECT_EQ(project.SplashImagePaths()[1], "data/_interface/splash/publisher");
  // Without a language file the plain name is taken, with the texture extension when that file exists.
  EXPECT_EQ(project.SplashImagePaths()[2], "data/_interface/splash/maker.dds");
  ASSERT_NE(project.SplashImages()[0], nullptr);
  // The black and white images come from the elements of the images scene.
  EXPECT_NE(project.BlackImage(), nullptr);
  EXPECT_STREQ(project.WhiteImage()->name->Text(), "white");
  // No splash scene file: no scene splash screens, and nothing to report.
  EXPECT_FALSE(p.log.Has("[Engine]: Scene 'splash' does not exist!")) << p.log.Text();
}

TEST(ProjectPointers, PointerElementsBecomePointers) {
  TestProject p;
  // Only elements named pointer_ become pointers, named after that prefix, so "paused" is left
  // out. Every element of the scene, paused included, is hidden.
  p.Scene("data/_interface/pointers", "pointers", {"pointer_click", "pointer_look", "paused"});
  p.game.Write("data/scenes.cfg", "data/_interface/pointers\n");
  // The file holds no real cursor. Only its existence is recorded here.
  p.game.Write("data/pointer_click.cur", "cursor");
  p.t.scripts.Sources().Register("pointers", "init {\n #Current_pointer = \"look\"\n}\n");
  MProject& project = p.Project();
  project.ReadSceneList();
  MEngineValues engine;
  project.LoadPointers(&engine);
  ASSERT_EQ(project.Pointers().size(), 2u);
  EXPECT_STREQ(project.Pointers()[0].name->Text(), "click");
  EXPECT_TRUE(project.Pointers()[0].cursorFileExists);
  EXPECT_EQ(project.Pointers()[0].cursorPath, "data\\pointer_click.cur");
  EXPECT_STREQ(project.Pointers()[1].name->Text(), "look");
  EXPECT_FALSE(project.Pointers()[1].cursorFileExists);  // no cursor file is no error
  for (MElement* element : project.Scenes().pointers->elements) EXPECT_FALSE(element->Visible());
  // Bound after the scene's start-up: the engine's state replaces what the scripts wrote, and from then
  // on both sides share it.
  EXPECT_TRUE(engine.IsBound(kEvCurrentPointer));
  // The scripts' init set Current_pointer to "look", but the engine's own empty value replaced it
  // once bound.
  EXPECT_TRUE(engine[kEvCurrentPointer].IsNull());
  // A write on the engine side shows up in the pointers script's Prev_pointer, so the value is
  // shared, not copied once.
  engine[kEvPrevPointer] = MValue::Text(N("click"));
  MScript* pointers = project.Scenes().pointers->script;
  EXPECT_EQ(ToName(pointers->Entry(kRowVariable, N("Prev_pointer"), false)->value), N("click"));
  // Neither the undecodable click file nor look's missing one leaves any log line naming a .cur
  // file.
  for (const std::string& line : p.log.Lines()) EXPECT_EQ(line.find(".cur"), std::string::npos) << line;
}

TEST(ProjectPointers, NoPointersSceneLeavesThemOut) {
  TestProject p;
  MEngineValues engine;
  p.Project().LoadPointers(&engine);
  EXPECT_TRUE(p.Project().Pointers().empty());
  // With no pointers scene the current pointer is never bound.
  EXPECT_FALSE(engine.IsBound(kEvCurrentPointer));
}

TEST(ProjectLoadingScene, Choice) {
  struct Case {
    bool edition;
    const char* restart;
    const char* expected;
  };
  // Without a restart scene, the edition picks loading, and its absence picks loading_se. A
  // restart naming an existing scene wins, while an unknown name falls back to the edition's
  // choice.
  const Case cases[] = {
      {false, "", "loading_se"},
      {true, "", "loading"},
      {false, "custom_loading", "custom_loading"},
      {true, "no_such_scene", "loading"},
  };
  for (const Case& c : cases) {
    MProjectSettings settings;
    settings.collectorsEdition = c.edition;
    TestProject p(settings);
    p.Scene("data/_interface/loading", "loading");
    p.Scene("data/_interface/loading_se", "loading_se");
    p.Scene("data/_interface/custom_loading", "custom_loading");
    p.game.Write("data/scenes.cfg", "data/_interface/loading\ndata/_interface/loading_se\ndata/_interface/custom_loading\n");
    MProject& project = p.Project();
    project.ReadSceneList();
    std::string restart = c.restart;
    MScene* scene = project.StartLoadingScene(&restart);
    ASSERT_NE(scene, nullptr);
    EXPECT_STREQ(scene->name->Text(), c.expected);
    EXPECT_TRUE(scene->prepared);
    // The restart name is cleared in every case, used or not.
    EXPECT_TRUE(restart.empty());
  }
  TestProject none;
  std::string restart;
  // With no loading scenes at all, the result is null.
  EXPECT_EQ(none.Project().StartLoadingScene(&restart), nullptr);
}

TEST(ProjectLoadingScene, TheEnginesCompilerCompilesIt) {
  TestProject p;
  p.Scene("data/_interface/loading", "loading");
  p.game.Write("data/scenes.cfg", "data/_interface/loading\n");
  p.t.scripts.Sources().Register("loading", "init {\n #shown = 1\n}\n");
  MProject& project = p.Project();
  project.ReadSceneList();
  struct Compiler {
    MScriptSystem* scripts;
    int calls = 0;
  } compiler{&p.t.scripts};
  // The callback gets the scene and the user pointer back unchanged. Here it counts its calls and
  // compiles the scene's script.
  project.SetSceneCompiler(
      [](MScene* scene, void* user) {
        auto* c = static_cast<Compiler*>(user);
        ++c->calls;
        c->scripts->CompileScene(scene->script, false);
      },
      &compiler);
  std::string restart;
  MScene* scene = project.StartLoadingScene(&restart);
  ASSERT_NE(scene, nullptr);
  // The loading scene is compiled exactly once. It is then started, so its init has already set
  // shown to 1.
  EXPECT_EQ(compiler.calls, 1);
  EXPECT_TRUE(scene->script->started);
  EXPECT_EQ(scene->script->Entry(kRowVariable, N("shown"), false)->value.number, 1);
}

// ---------------------------------------------------------------------------------------------------------
// Scripts

TEST(ProjectScripts, MoreThan1024ScriptsKeepLoadingWithOneWarning) {
  TestProject p;
  MScriptSourceCache& sources = p.t.scripts.Sources();
  // 1030 is six past the limit.
  for (int i = 0; i < 1030; ++i) sources.Register("s" + std::to_string(i), "init {\n}\n");
  EXPECT_EQ(sources.Count(), 1030);
  EXPECT_NE(sources.Cached("s1029"), nullptr);
  // Every script past 1024 is still registered, yet the warning appears once rather than once per
  // extra script.
  EXPECT_EQ(p.log.Count("[Engine]: Too many scripts in project - maximum is 1024!"), 1);
}

}  // namespace

namespace {

// The start order of the engine over one small game: every step sees what the earlier ones left.
TEST(ProjectStart, StepsInTheEnginesOrder) {
  // The only ktx in this game is this setting, and the atlas list's _default names ctx.
  MProjectSettings settings = SettingsFrom("BuildCompressedTextureFormats=\"ktx\"\nBuildIsSteam=0\n");
  TestProject p(settings);
  p.Scene("data/_interface/images", "images", {"black", "white"});
  p.Scene("data/_interface/pointers", "pointers", {"pointer_click"});
  p.Scene("data/_interface/loading", "loading", {"bar"});
  p.Scene("data/rooms/hall", "hall", {"door"});
  p.game.Write("data/scenes.cfg", "data/_interface/images\ndata/_interface/pointers\ndata/_interface/loading\ndata/rooms/hall\n");
  p.game.Write("data/rooms/hall/_hall.atlas", "1 door.png 0 0 10 10\n");
  p.t.scripts.Sources().Register("game",
                                 "init {\n"
                                 " #inventory_count = 4\n"
                                 " #hud_pointer_scale = 2\n"
                                 " #started_with_steam = #STEAM\n"
                                 "}\n");
  MConfigurationAsset atlasList("data/atlases.cfg");
  const char* list = "_default=\"nformat:ctx\"\n";
  atlasList.LoadFromText(list, std::strlen(list));

  MProject& project = p.Project();
  MEngineValues engine;
  MGameValues game;
  MPublishInputs inputs;
  inputs.settings = &project.Settings();
  // Set before publishing, so that the global Initializing the scripts see is 1.
  engine[kEvInitializing] = MValue::Number(1);

  project.CreateInterfaceFolders();
  EXPECT_EQ(project.ReadSceneList(), 4);
  project.CompileMainModule();
  // Publishing comes before the global script starts. Its init therefore copies #STEAM as 0, from
  // BuildIsSteam=0. Publishing also sets the scripts' texture format that ctx resolves to, which
  // LoadAtlases only reads afterwards.
  MPublishEngineVariables(p.t.scripts.Global(), inputs, &engine, &game);
  project.PrepareImagesAndSplash("", {}, &p.t.assets);
  p.t.scripts.StartScript(p.t.scripts.Global());
  EXPECT_EQ(project.LoadAtlases(&atlasList, &p.t.assets), 1);
  project.LoadPointers(&engine);
  std::string restart;
  MScene* loading = project.StartLoadingScene(&restart);
  MHudTuning tuning;
  // Runs after the global init, so the inventory_count and hud_pointer_scale that init set end up
  // in the tuning.
  MPublishLoadingValues(p.t.scripts.Global(), &p.t.scripts.Machine(), MValue::Number(1), MValue::Number(1), {}, &tuning);

  MScript* global = p.t.scripts.Global();
  EXPECT_EQ(global->Entry(kRowVariable, N("started_with_steam"), false)->value.number, 0);
  EXPECT_EQ(global->Entry(kRowVariable, N("Initializing"), false)->value.number, 1);
  EXPECT_NE(project.BlackImage(), nullptr);
  ASSERT_EQ(project.AtlasImages().size(), 1u);
  ASSERT_NE(project.AtlasImages()[0].atlas, nullptr);
  EXPECT_STREQ(project.AtlasImages()[0].atlas->Path(), "data/rooms/hall/_hall_01.ktx");  // ctx after publication
  EXPECT_EQ(project.Pointers().size(), 1u);
  ASSERT_NE(loading, nullptr);
  EXPECT_STREQ(loading->name->Text(), "loading");
  EXPECT_EQ(tuning.inventoryCount, 4);
  EXPECT_EQ(tuning.hudPointerScale, 2);
  engine.ReleaseGameValues();
}

}  // namespace
