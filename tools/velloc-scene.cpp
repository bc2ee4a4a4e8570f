// velloc-scene: loads one scene of a game folder the way the engine does (its paks and plain folders,
// scene list, scene file, prefabs, sound list, preparation) without a window, and prints its elements,
// groups, tracks, hotspots, sounds and kind flags. Log messages go to the error stream.
#include <cstdio>
#include <memory>

#include "assets/asset_manager.h"
#include "assets/resource_archive.h"
#include "core/log.h"
#include "core/system.h"
#include "scene/scene_dump.h"
#include "scene/scene_world.h"
#include "script/script_system.h"
#include "tool_common.h"

namespace {

constexpr const char* kName = "velloc-scene";

const char kHelp[] =
    "usage: velloc-scene GAME_DIR SCENE\n"
    "\n"
    "Loads the scene SCENE of the game in GAME_DIR as the engine does (data.pak and build.pak beside\n"
    "it, then its data/ folder) and prints its elements, groups, tracks, hotspots, sounds and flags.\n"
    "Log messages go to standard error. Ends with status 1 when the game's scene list cannot be read\n"
    "or does not name SCENE, 2 on a wrong use.\n"
    "  --help     this text\n"
    "  --version  the version\n";

void PrintMessage(int level, const char* category, const char* text, void* user) {
  if (category && *category)
    std::fprintf(stderr, "[%s]: %s\n", category, text);
  else
    std::fprintf(stderr, "%s\n", text);
}

}  // namespace

int main(int argc, char** argv) {
  int answered = tool::AnswerHelpOrVersion(argc, argv, kName, kHelp);
  if (answered >= 0) return answered;
  if (argc != 3) return tool::WrongUse(kName, "needs GAME_DIR and SCENE");
  MLogSetObserver(PrintMessage, nullptr);
  if (!MSystem::Get().SetBaseFolder(argv[1])) {
    std::fprintf(stderr, "velloc-scene: %s is not a folder\n", argv[1]);
    return 1;
  }
  MMountGamePaks();
  const char* sceneList = "data/scenes.cfg";
  MResourceBytes probe;
  if (!MResourceReadWhole(sceneList, &probe)) {
    std::fprintf(stderr, "velloc-scene: cannot read %s in %s (nor in its paks)\n", sceneList, argv[1]);
    return 1;
  }
  MAssetManager assets;
  MScriptSystem scripts("game");
  MSceneWorld world(&scripts);
  MReadSceneSettings("data/game.cfg", &world.Settings());
  world.CreateSystemScenes();
  world.ReadSceneList(sceneList);
  MScene* scene = world.FindScene(Names().Find(argv[2]));
  if (!scene) {
    std::fprintf(stderr, "velloc-scene: no scene %s in %s\n", argv[2], sceneList);
    return 1;
  }
  scene->Load();
  scene->Prepare();
  std::fputs(MDumpScene(scene).c_str(), stdout);
  return 0;
}
