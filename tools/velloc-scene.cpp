// velloc-scene: loads one scene of a game folder the way the engine does (scene list, scene file,
// prefabs, sound list, preparation) without a window, and prints its elements, groups, tracks,
// hotspots, sounds and kind flags. Log messages go to the error stream.
//   velloc-scene GAME_DIR SCENE
#include <cstdio>
#include <memory>

#include "assets/asset_manager.h"
#include "core/log.h"
#include "core/system.h"
#include "scene/scene_dump.h"
#include "scene/scene_world.h"
#include "script/script_system.h"

static void PrintMessage(int level, const char* category, const char* text, void* user) {
  if (category && *category)
    std::fprintf(stderr, "[%s]: %s\n", category, text);
  else
    std::fprintf(stderr, "%s\n", text);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velloc-scene GAME_DIR SCENE\n");
    return 2;
  }
  MLogSetObserver(PrintMessage, nullptr);
  if (!MSystem::Get().SetBaseFolder(argv[1])) {
    std::fprintf(stderr, "velloc-scene: %s is not a folder\n", argv[1]);
    return 1;
  }
  MAssetManager assets;
  MScriptSystem scripts("game");
  MSceneWorld world(&scripts);
  MReadSceneSettings("data/game.cfg", &world.Settings());
  world.CreateSystemScenes();
  world.ReadSceneList("data/scenes.cfg");
  MScene* scene = world.FindScene(Names().Find(argv[2]));
  if (!scene) {
    std::fprintf(stderr, "velloc-scene: no scene %s in data/scenes.cfg\n", argv[2]);
    return 1;
  }
  scene->Load();
  scene->Prepare();
  std::fputs(MDumpScene(scene).c_str(), stdout);
  return 0;
}
