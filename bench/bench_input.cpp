// Input routing per tick: 500 hotspot elements with tasks across three open scenes (overlay, hud and the
// play scene; the pointer lies over the play scene's 167 and beside the others' 333), the gesture update
// and the routing that finds the topmost task under the pointer, against a plain loop that runs the same
// 500 point-in-rotated-rectangle tests over an array and keeps the frontmost hit.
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
#include "core/trig_tables.h"
#include "engine/engine.h"
#include "engine/engine_clock.h"
#include "engine/engine_pointer.h"
#include "engine/project.h"
#include "engine/scene_flow.h"
#include "scene/scene.h"
#include "script/script.h"

namespace {

// Three scenes of 167 spots each, with indices 1..167 in every scene.
constexpr int kPerScene = 167;
// Screen coordinates; on a 1024 × 768 screen this point lies (188, 16) from the centre (512, 384).
constexpr float kPointerX = 700.0f, kPointerY = 400.0f;

// The spots of one scene: rotated 60 x 40 rectangles around (cx, cy) relative to the screen centre.
std::string Spots(float cx, float cy) {
  std::string text;
  for (int i = 1; i <= kPerScene; ++i) {
    char buffer[256];
    // The offsets spread the spots by -6..+6 in x and -3..+3 in y around the centre; for example i
    // = 20 gives +1 and +3.
    const float x = cx + float(i % 13) - 6.0f, y = cy + float(i % 7) - 3.0f;
    // Each of X, Y and A is written as two keys of equal value; A is (i * 7) % 90, so i = 20 gives
    // 50, the same angle RoutingAnchor uses.
    snprintf(buffer, sizeof buffer, "O spot_%d\nD 60 40\nX 2\nK 0 %.1f\nK 0 %.1f\nY 2\nK 0 %.1f\nK 0 %.1f\nA 2\nK 0 %d\nK 0 %d\n.\n",
             i, x, x, y, y, (i * 7) % 90, (i * 7) % 90);
    text += buffer;
  }
  return text;
}

void Write(const std::string& folder, const std::string& path, const std::string& text) {
  // The slash search starts past the folder's own path, so only the directories below it are
  // created, one level at a time; mkdir failing on an existing directory is ignored.
  std::string full = folder + "/" + path;
  for (size_t slash = full.find('/', folder.size() + 1); slash != std::string::npos; slash = full.find('/', slash + 1))
    mkdir(full.substr(0, slash).c_str(), 0700);
  FILE* f = fopen(full.c_str(), "wb");
  // A file that cannot be opened is skipped without any report.
  if (!f) return;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

struct RoutingGame {
  std::string folder;
  MConfigurationAsset settings{"data/game.cfg"};
  std::unique_ptr<MAssetManager> assets;
  MManualEngineClock clock;
  std::unique_ptr<MEngine> engine;

  RoutingGame() {
    char pattern[] = "/tmp/velloc-bench-input-XXXXXX";
    // Falls back to /tmp if mkdtemp fails; the destructor only deletes a folder with the benchmark
    // prefix, so that fallback is never removed.
    folder = mkdtemp(pattern) ? pattern : "/tmp";
    const char* script = "action @t \"\" $spot[] {\n  do {\n  }\n}\ninit {\n  enable @t\n}\n";
    Write(folder, "data/game.cfg", "BuildScreenW=1024\nBuildScreenH=768\nBuildReportNonSerializableVariables=0\n");
    // The order here is hud, overlay, then the startup scene.
    Write(folder, "data/scenes.cfg", "data/_interface/hud\ndata/_interface/overlay\ndata/startup\n");
    // Centre offset (-350, -300) puts these spots near screen (162, 84), and overlay's (-350, 250)
    // puts them near (162, 634), both far from the pointer at (700, 400).
    Write(folder, "data/_interface/hud/_hud.scene", Spots(-350, -300));
    Write(folder, "data/_interface/hud/_hud.script", script);
    Write(folder, "data/_interface/overlay/_overlay.scene", Spots(-350, 250));
    Write(folder, "data/_interface/overlay/_overlay.script", script);
    // Offsets (188, 16) centre the startup spots on the pointer.
    Write(folder, "data/startup/_startup.scene", Spots(kPointerX - 512, kPointerY - 384));
    Write(folder, "data/startup/_startup.script", script);
    MSystem::Get().SetBaseFolder(folder.c_str());
    settings.Load();
    assets = std::make_unique<MAssetManager>();
    MEngineEnvironment environment;
    environment.settings = &settings;
    environment.assets = assets.get();
    environment.clock = &clock;
    engine = std::make_unique<MEngine>(environment);
    engine->Start();
    // At 0.01 s per frame, 400 frames allow 4 s of engine time to reach the playing phase with the
    // fade at 1; the 50 frames after that let the game settle.
    for (int i = 0; i < 400 && (engine->Phase() != kPhasePlaying || engine->Flow().FadeValue() < 1.0f); ++i) Frame();
    for (int i = 0; i < 50; ++i) Frame();
  }
  ~RoutingGame() {
    // The engine is destroyed before the asset manager, because the engine was given a raw pointer
    // to it through the environment.
    engine.reset();
    assets.reset();
    std::string command = "rm -rf '" + folder + "'";
    if (folder.rfind("/tmp/velloc-bench-input-", 0) == 0 && system(command.c_str()) != 0) fprintf(stderr, "cleanup failed\n");
  }
  void Frame() {
    // The manual clock advances by 0.01 in each frame, before events are dispatched and the engine
    // steps run in a fixed order.
    clock.Advance(0.01);
    MSystem::Get().Events().Dispatch();
    engine->ResumeCheck();
    engine->Update();
    engine->FocusStep();
  }
};

void RoutingEngine(benchmark::State& state) {
  // The game is built and started outside the timed loop.
  RoutingGame game;
  MEnginePointer& pointer = game.engine->Pointer();
  MEngineInput& input = game.engine->Input();
  // The pointer position is set directly on the input state, without any events.
  input.mouseX = kPointerX;
  input.mouseY = kPointerY;
  const MProjectScenes& special = game.engine->Project().Scenes();
  // Without both interface scenes and at least 167 tasks in hud, the routing would be timed over
  // fewer hotspots than the anchor tests.
  if (!special.hud || !special.overlay || !special.hud->script || !special.overlay->script ||
      special.hud->script->Tasks().size() < kPerScene) {
    state.SkipWithError("the hud and overlay scenes with their tasks are missing");
    return;
  }
  int64_t consumed = 0;
  for (auto _ : state) {
    pointer.GestureUpdate();
    pointer.RouteInput();
    // Counts the iterations in which the play scene took the input; the check after the loop
    // requires this for every iteration.
    consumed += pointer.consumedBy == game.engine->PlayScene();
    benchmark::DoNotOptimize(pointer.clickHover.task);
  }
  if (consumed != int64_t(state.iterations())) state.SkipWithError("the routing found no task under the pointer");
}

// The same hotspots as plain records: centre, half size, angle.
struct Spot {
  // hw and hh are half sizes, so the 60 × 40 spot gives 30 and 20.
  float x, y, hw, hh, angle;
};

void RoutingAnchor(benchmark::State& state) {
  std::vector<Spot> spots;
  // Screen centre plus the scene offsets: hud at (162, 84), overlay at (162, 634), startup on the
  // pointer.
  const float centres[3][2] = {{512 - 350, 384 - 300}, {512 - 350, 384 + 250}, {kPointerX, kPointerY}};
  for (const auto& c : centres)
    for (int i = 1; i <= kPerScene; ++i)
      spots.push_back({c[0] + float(i % 13) - 6.0f, c[1] + float(i % 7) - 3.0f, 30.0f, 20.0f, float((i * 7) % 90)});
  int found = -1;
  for (auto _ : state) {
    found = -1;
    // The loop runs backwards with no early exit, so all 501 tests always run and each hit
    // overwrites found; it ends at the smallest hit index, 334, the first startup spot.
    for (int i = int(spots.size()) - 1; i >= 0; --i) {
      const Spot& s = spots[size_t(i)];
      const float dx = kPointerX - s.x, dy = kPointerY - s.y;
      const float sn = SinDegrees(s.angle), cs = CosDegrees(s.angle);
      // Rotates the pointer offset into the rectangle's own frame; at angle 0 this gives lx = dx
      // and ly = dy. A startup spot is at most about 6.7 from the pointer, under the 20 half
      // height, so it hits at any angle.
      const float lx = cs * dx + sn * dy, ly = cs * dy - sn * dx;
      if (std::fabs(lx) <= s.hw && std::fabs(ly) <= s.hh) found = i;
    }
    benchmark::DoNotOptimize(found);
  }
  if (found < 0) state.SkipWithError("the plain loop found no spot under the pointer");
}

}  // namespace

BENCHMARK(RoutingEngine)->Name("routing500:engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(RoutingAnchor)->Name("routing500:anchor")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  // The dummy video driver is chosen before anything starts SDL, so no display is needed.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
