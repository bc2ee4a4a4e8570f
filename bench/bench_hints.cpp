// One hint request over a generated game of 40 scenes with 50 hint-relevant tasks each: 49 tasks weighed
// by their on_hint to nothing and one link to the next scene, so the search walks all 40 scenes before the
// one step of the last scene is found (and hinted as the first link). The goal is well under 1 ms, so that
// asking for a hint never costs a frame. The anchor sorts the same 2,000 weights into nine lists in a
// plain loop. The counter "tasks" is the number of tasks the request weighed.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "assets/asset_manager.h"
#include "assets/configuration_asset.h"
#include "core/system.h"
#include "engine/engine.h"
#include "engine/engine_clock.h"
#include "engine/hints.h"
#include "engine/scene_flow.h"
#include "script/script.h"

namespace {

constexpr int kScenes = 40;
constexpr int kTasksPerScene = 50;

std::string SceneName(int i) { return i == 0 ? "startup" : "s" + std::to_string(i); }

std::string Element(const std::string& name, int x, int y) {
  char buffer[256];
  snprintf(buffer, sizeof buffer, "O %s\nD 16 16\nX 2\nK 0 %d\nK 0 %d\nY 2\nK 0 %d\nK 0 %d\n.\n", name.c_str(), x, x, y, y);
  return buffer;
}

void Write(const std::string& folder, const std::string& path, const std::string& text) {
  std::string full = folder + "/" + path;
  for (size_t slash = full.find('/', folder.size() + 1); slash != std::string::npos; slash = full.find('/', slash + 1))
    mkdir(full.substr(0, slash).c_str(), 0700);
  FILE* f = fopen(full.c_str(), "wb");
  if (!f) return;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

struct HintGame {
  std::string folder;
  MConfigurationAsset settings{"data/game.cfg"};
  std::unique_ptr<MAssetManager> assets;
  MManualEngineClock clock;
  std::unique_ptr<MEngine> engine;

  HintGame() {
    char pattern[] = "/tmp/velloc-bench-hints-XXXXXX";
    folder = mkdtemp(pattern) ? pattern : "/tmp";
    Write(folder, "data/game.cfg", "BuildScreenW=1024\nBuildScreenH=768\nBuildReportNonSerializableVariables=0\n");
    std::string list;
    for (int s = 0; s < kScenes; ++s) {
      const std::string name = SceneName(s);
      list += "data/" + name + "\n";
      std::string scene;
      for (int i = 1; i < kTasksPerScene; ++i) scene += Element("spot_" + std::to_string(i), -480 + (i % 25) * 38, -300 + (i / 25) * 40);
      std::string script =
          "action @look \"\" $spot[] {\n  do {\n  }\n  fun on_hint {\n    ##Show_hint = 0\n  }\n}\n";
      if (s + 1 < kScenes) {
        const std::string next = SceneName(s + 1);
        scene += Element("portal_" + next, 400, 300);
        script += "action @next \"\" $portal_" + next + " +" + next + " {\n  do {\n  }\n}\ninit {\n  enable @look @next\n}\n";
      } else {
        scene += Element("goal", 400, 300);
        script += "task @goal \"\" $goal {\n  do {\n  }\n}\ninit {\n  enable @look @goal\n}\n";
      }
      Write(folder, "data/" + name + "/_" + name + ".scene", scene);
      Write(folder, "data/" + name + "/_" + name + ".script", script);
    }
    Write(folder, "data/scenes.cfg", list);
    MSystem::Get().SetBaseFolder(folder.c_str());
    settings.Load();
    assets = std::make_unique<MAssetManager>();
    MEngineEnvironment environment;
    environment.settings = &settings;
    environment.assets = assets.get();
    environment.clock = &clock;
    engine = std::make_unique<MEngine>(environment);
    engine->Start();
    for (int i = 0; i < 600 && (engine->Phase() != kPhasePlaying || engine->Flow().State() != MSceneFlow::kIdle); ++i) Frame();
    for (int i = 0; i < 20; ++i) Frame();
  }
  ~HintGame() {
    engine.reset();
    assets.reset();
    std::string command = "rm -rf '" + folder + "'";
    if (folder.rfind("/tmp/velloc-bench-hints-", 0) == 0 && system(command.c_str()) != 0) fprintf(stderr, "cleanup failed\n");
  }
  void Frame() {
    clock.Advance(0.01);
    MSystem::Get().Events().Dispatch();
    engine->ResumeCheck();
    engine->Update();
    engine->FocusStep();
  }
};

void HintEngine(benchmark::State& state) {
  HintGame game;
  MHintSystem& hints = game.engine->Hints();
  MTask* answer = hints.Request();
  if (!answer || !answer->name || std::string(answer->name->Text()) != "next") {
    state.SkipWithError("the request did not find the step of the last scene");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(answer = hints.Request());
  state.counters["tasks"] = hints.TasksEvaluated();
  state.counters["scenes"] = double(hints.RecordsCreated());
}

// The same 2,000 weights as plain records, each sorted into one of nine lists by its level.
struct Weighed {
  int state;
  bool visible;
  double weight;
};

void HintAnchor(benchmark::State& state) {
  std::vector<Weighed> tasks;
  for (int i = 0; i < kScenes * kTasksPerScene; ++i) tasks.push_back({1, true, i == kScenes * kTasksPerScene - 1 ? 1.0 : 0.0});
  std::vector<const Weighed*> lists[9];
  for (auto _ : state) {
    for (auto& list : lists) list.clear();
    for (const Weighed& t : tasks) {
      if (t.state != 1 || !t.visible || !(t.weight > 0.01)) continue;
      const long level = std::lround(t.weight * 10.0);
      lists[level >= 30 ? 0 : level >= 20 ? 1 : level <= 5 ? 5 : 2].push_back(&t);
    }
    benchmark::DoNotOptimize(lists[2].data());
  }
  state.counters["tasks"] = double(tasks.size());
}

}  // namespace

BENCHMARK(HintEngine)->Name("hint40x50:engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(HintAnchor)->Name("hint40x50:anchor")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
