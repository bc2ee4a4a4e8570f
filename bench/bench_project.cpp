// Project loading: a generated game of 200 scenes (scene files of 40 elements, configuration entries,
// scripts with tasks, signals and init blocks, atlas files) read through the project's loading steps, then
// every scene loaded, prepared and its script compiled, as the engine's loading phases do. Counters give
// the time per scene and the process's peak resident memory (getrusage).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "assets/asset_manager.h"
#include "assets/configuration_asset.h"
#include "core/log.h"
#include "core/system.h"
#include "engine/engine_variables.h"
#include "engine/project.h"
#include "scene/scene.h"
#include "scene/scene_world.h"
#include "script/script_source.h"
#include "script/script_system.h"

namespace {

constexpr int kScenes = 200;
constexpr int kElements = 40;

void WriteFile(const std::string& root, const std::string& path, const std::string& content) {
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
    mkdir((root + "/" + path.substr(0, slash)).c_str(), 0700);
  if (FILE* file = std::fopen((root + "/" + path).c_str(), "wb")) {
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
  }
}

std::string SceneScript(int scene) {
  std::string text = "def #scene_number " + std::to_string(scene) + "\n";
  for (int i = 1; i <= 8; ++i) {
    std::string n = std::to_string(i);
    text += "task @use_" + n + " \"hand\" $item_" + n + " {\n  do {\n    #used_" + n + " = 1\n    signal !changed\n  }\n}\n";
  }
  text += "on !changed {\n  #changes = add #changes 1\n}\n";
  text += "init {\n  #changes = 0\n  #title = str \"scene \" #scene_number\n}\n";
  return text;
}

// A game folder, written once per process under the temporary folder.
const std::string& GameFolder() {
  static std::string folder;
  if (!folder.empty()) return folder;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/velloc-bench-project-XXXXXX";
  if (!mkdtemp(&pattern[0])) return folder;
  folder = pattern;
  std::string list;
  WriteFile(folder, "data/_interface/_game.scene", "O cursor\n.\n");
  WriteFile(folder, "data/_interface/game.script", "init {\n  #started = 1\n}\n");
  WriteFile(folder, "data/_interface/_scripts/common_all.script", "def #common 1\n");
  WriteFile(folder, "data/_interface/_scripts/common_all_post.script", "def #common_post 1\n");
  for (int s = 1; s <= kScenes; ++s) {
    const std::string name = "room_" + std::to_string(s);
    const std::string dir = "data/scenes/" + name;
    std::string scene = "V 1\n";
    std::string atlas;
    for (int e = 1; e <= kElements; ++e) {
      const std::string element = "item_" + std::to_string(e);
      scene += "O " + element + "\nD " + std::to_string(20 + e * 7) + " " + std::to_string(30 + e * 5) + " 0.5 0.5\n";
      scene += "I " + element + ".png 0 10 0 0 0.5 0.5\n.\n";
      atlas += "1 " + element + ".png " + std::to_string(e * 16) + " 0 16 16\n";
    }
    scene += "C items\nc item*\n";
    WriteFile(folder, dir + "/_" + name + ".scene", scene);
    WriteFile(folder, dir + "/_" + name + ".sxcfg", "#Is_serializable=1\n#visits=0\n#label=\"" + name + "\"\n#difficulty=2\n");
    WriteFile(folder, dir + "/_" + name + ".atlas", atlas);
    WriteFile(folder, dir + "/" + name + ".script", SceneScript(s));
    list += dir + "\n";
  }
  WriteFile(folder, "data/scenes.cfg", list);
  return folder;
}

long PeakKilobytes() {
  struct rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Messages are counted, not printed: a clean project logs none.
int gMessages = 0;

void ProjectLoad(benchmark::State& state) {
  gMessages = 0;
  MLogSetObserver([](int, const char*, const char*, void*) { ++gMessages; }, nullptr);
  const std::string& folder = GameFolder();
  if (folder.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  MSystem::Get().SetBaseFolder(folder.c_str());
  SetScriptFileRoot(folder);
  MProjectSettings settings;
  MPublishInputs inputs;
  inputs.settings = &settings;
  MGameValues game;
  int loaded = 0;
  size_t elements = 0;
  for (auto _ : state) {
    auto assets = std::make_unique<MAssetManager>();
    auto scripts = std::make_unique<MScriptSystem>("game");
    auto world = std::make_unique<MSceneWorld>(scripts.get());
    MEngineValues engine;
    MProject project(world.get(), scripts.get(), settings);
    project.CreateInterfaceFolders();
    loaded = project.ReadSceneList();
    // The main module is saved with the game (its scene has no configuration file to say so).
    scripts->Global()->Entry(kRowVariable, InternPermanent("Is_serializable"), true)->value = MValue::Number(1);
    project.CompileMainModule();
    MPublishEngineVariables(scripts->Global(), inputs, &engine, &game);
    project.LoadAtlases(nullptr, assets.get());
    for (MScene* scene : world->Scenes()) scene->Load();
    for (MScene* scene : world->Scenes()) scene->Prepare();
    for (MScene* scene : world->Scenes()) {
      if (scene->script) scripts->CompileScene(scene->script, true);
    }
    engine.ReleaseGameValues();
    elements = world->ElementCount();
    benchmark::DoNotOptimize(loaded);
  }
  SetScriptFileRoot("");
  MLogSetObserver(nullptr, nullptr);
  MLogClearPending();
  state.SetItemsProcessed(state.iterations() * loaded);
  state.counters["scenes"] = loaded;
  state.counters["messages"] = gMessages;
  state.counters["elements"] = static_cast<double>(elements);
  // CPU seconds per scene (the process's CPU time, so other programs on the machine do not count).
  state.counters["per_scene"] = benchmark::Counter(static_cast<double>(loaded),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
  state.counters["peak_rss_kb"] = static_cast<double>(PeakKilobytes());
}
BENCHMARK(ProjectLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
