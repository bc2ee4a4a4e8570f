// The inventory with three bars of 40 items each (slots of 80 pixels, 8 visible, every item textured):
// the engine's tick with the bar steps, item steps, slide step and bar input, and the drawing of the three
// bars on the software device, against plain loops that do the same slot arithmetic over arrays and draw
// the same quads (one per visible item) straight through the renderer.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "assets/asset_image.h"
#include "assets/asset_manager.h"
#include "assets/configuration_asset.h"
#include "core/system.h"
#include "core/value.h"
#include "engine/engine.h"
#include "engine/engine_clock.h"
#include "engine/engine_variables.h"
#include "engine/inventory.h"
#include "engine/scene_flow.h"
#include "render/renderer.h"
#include "render/viewport.h"

namespace {

constexpr int kBars = 3, kPerBar = 40, kItems = kBars * kPerBar;

// Creates each directory between the folder and the file in turn, then writes the text in binary.
// For folder/data/_interface/hud/_hud.scene it makes folder/data, then folder/data/_interface,
// then folder/data/_interface/hud. The search starts past folder.size() + 1, so the folder's own
// slashes are skipped. mkdir errors, such as an existing directory, are ignored. A file that
// cannot be opened is silently left out, which later shows up as a start that leaves ok false.
void Write(const std::string& folder, const std::string& path, const std::string& text) {
  std::string full = folder + "/" + path;
  for (size_t slash = full.find('/', folder.size() + 1); slash != std::string::npos; slash = full.find('/', slash + 1))
    mkdir(full.substr(0, slash).c_str(), 0700);
  FILE* f = fopen(full.c_str(), "wb");
  if (!f) return;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

// A 64 x 64 TGA of one colour with alpha.
std::string Tga() {
  std::string data(18, '\0');
  data[2] = 2;
  data[12] = 64;
  data[14] = 64;
  data[16] = 32;
  data[17] = 0x28;
  for (int i = 0; i < 64 * 64; ++i) data += std::string("\x40\x80\xC0\xFF", 4);
  return data;
}

// Builds the scene text for one named bar element, with x and y each written twice. The hud scene
// below joins one of these per bar.
std::string Box(const std::string& name, int x, int y) {
  return "O " + name + "\nD 800 80\nX 2\nK 0 " + std::to_string(x) + "\nK 0 " + std::to_string(x) + "\nY 2\nK 0 " +
         std::to_string(y) + "\nK 0 " + std::to_string(y) + "\n.\n";
}

// A single instance is shared by all four benchmarks. The clock is manual, so each Frame advances
// game time by exactly 0.01 whatever the wall time.
struct InventoryGame {
  std::string folder;
  // Names a path relative to the base folder, so Load must run only after SetBaseFolder points
  // into the temp folder.
  MConfigurationAsset settings{"data/game.cfg"};
  std::unique_ptr<MViewport> viewport;
  std::unique_ptr<MRenderer> renderer;
  std::unique_ptr<MAssetManager> assets;
  MManualEngineClock clock;
  std::unique_ptr<MEngine> engine;
  int frame = 0;
  // Becomes true only after the engine started, the inventory reports kBars bars and kItems items,
  // and every item has been placed.
  bool ok = false;

  InventoryGame() {
    char pattern[] = "/tmp/velloc-bench-inventory-XXXXXX";
    // mkdtemp fills in the XXXXXX of pattern in place. On failure the folder falls back to /tmp,
    // which the destructor's prefix check then refuses to delete.
    folder = mkdtemp(pattern) ? pattern : "/tmp";
    Write(folder, "data/game.cfg", "BuildScreenW=1024\nBuildScreenH=768\nBuildReportNonSerializableVariables=0\n");
    Write(folder, "data/scenes.cfg", "data/startup\ndata/_interface/hud\ndata/_interface/inventory\n");
    Write(folder, "data/startup/_startup.scene", "O floor\nD 1024 600\n.\n");
    std::string items;
    // Writes kItems objects named item_thing0 to item_thing119, all pointing at the same thing.tga
    // written next to them.
    for (int i = 0; i < kItems; ++i) items += "O item_thing" + std::to_string(i) + "\nD 80 80\nI thing.tga\n.\n";
    Write(folder, "data/_interface/inventory/_inventory.scene", items);
    Write(folder, "data/_interface/inventory/thing.tga", Tga());
    Write(folder, "data/_interface/hud/_hud.scene",
          Box("inventory_items_01", 0, 344) + Box("inventory_items_02", 0, 250) + Box("inventory_items_03", 0, 150));
    Write(folder, "data/_interface/game.script", "init {\n  #inventory_count = 3\n  #INVENTORY_ITEMS_VISIBLE = 8\n}\n");
    // Set before settings.Load and before the engine exists, so every relative data path resolves
    // inside the temp folder.
    MSystem::Get().SetBaseFolder(folder.c_str());
    settings.Load();
    // The hint only takes effect if set before MRenderer::Create builds the renderer.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    viewport = std::make_unique<MViewport>();
    if (!viewport->CreateWindow(1024, 768, 1024, 768, false)) return;
    renderer = std::make_unique<MRenderer>();
    if (!renderer->Create(viewport.get())) return;
    assets = std::make_unique<MAssetManager>();
    MEngineEnvironment environment;
    environment.settings = &settings;
    environment.assets = assets.get();
    environment.clock = &clock;
    environment.renderer = renderer.get();
    engine = std::make_unique<MEngine>(environment);
    engine->Start();
    // Ticks until the engine reports kPhasePlaying and the scene fade has reached 1, giving up
    // after 400 ticks. If it gives up, the count check below decides whether ok is set.
    for (int i = 0; i < 400 && (engine->Phase() != kPhasePlaying || engine->Flow().FadeValue() < 1.0f); ++i) Frame();
    MInventory& inv = engine->Inventory();
    if (inv.BarCount() != kBars || inv.ItemCount() != kItems) return;
    // Item i gets totalCount 5 and bar 1 + i / 40, so items 0–39 go to bar 1 and 80–119 to bar 3.
    // PickItem's second argument cycles 1, 2, 3; for example, item 41 gets bar 2 and value 3.
    for (int i = 0; i < kItems; ++i) {
      MInventoryItem* item = inv.Item(i);
      item->totalCount = 5;
      inv.SetBarIndex(item, 1 + i / kPerBar);
      inv.PickItem(item, 1 + i % 3);
    }
    // These extra ticks let the slots and bars move from their first places before anything is
    // timed.
    for (int i = 0; i < 100; ++i) Frame();
    ok = true;
  }
  ~InventoryGame() {
    // The engine goes first because its environment holds raw pointers to the assets, renderer and
    // settings.
    engine.reset();
    assets.reset();
    renderer.reset();
    viewport.reset();
    std::string command = "rm -rf '" + folder + "'";
    // Only a folder with the mkdtemp prefix is removed; the /tmp fallback is never passed to rm.
    if (folder.rfind("/tmp/velloc-bench-inventory-", 0) == 0 && system(command.c_str()) != 0) fprintf(stderr, "cleanup failed\n");
  }
  // One tick with the pointer sweeping over the bottom bar and a scroll request now and then.
  void Frame() {
    ++frame;
    MEngineInput& in = engine->Input();
    // x sweeps from 200 to 797 in steps of 3 and wraps every 200 frames, while y stays at 740,
    // over the bottom of the screen.
    in.mouseX = 200.0f + float(frame % 200) * 3.0f;
    in.mouseY = 740.0f;
    // Every 90th frame asks the inventory to scroll to item (frame / 90 * 37) % 120: frame 90
    // gives 37, 180 gives 74, 360 gives 148 % 120 = 28. The count guard keeps Item from being
    // called before all items exist during start-up.
    if (frame % 90 == 0 && engine->Inventory().ItemCount() == kItems)
      engine->Values()[kEvForceInventoryPositionByItem] = engine->Inventory().Item((frame / 90 * 37) % kItems)->self;
    // The clock moves before the tick so Update sees the new time. The following steps run as
    // events, resume check, update, then focus step.
    clock.Advance(0.01);
    MSystem::Get().Events().Dispatch();
    engine->ResumeCheck();
    engine->Update();
    engine->FocusStep();
  }
};

// Built lazily by the first benchmark that needs it and deleted in main after all runs.
InventoryGame* g_game = nullptr;

// A failed start is kept, not retried, so every later benchmark is skipped with the same error.
InventoryGame* Game(benchmark::State& state) {
  if (!g_game) g_game = new InventoryGame;
  if (!g_game->ok) {
    state.SkipWithError("the inventory game did not start");
    return nullptr;
  }
  return g_game;
}

void TickEngine(benchmark::State& state) {
  InventoryGame* game = Game(state);
  if (!game) return;
  for (auto _ : state) game->Frame();
  state.counters["bars"] = game->engine->Inventory().BarCount();
}

void DrawBars(void* user) {
  MInventory& inv = static_cast<InventoryGame*>(user)->engine->Inventory();
  // Render is given b from 0 to 2, whereas SetBarIndex above was given 1 to 3.
  for (int b = 0; b < kBars; ++b) inv.Render(b, 1.0f);
}

void DrawEngine(benchmark::State& state) {
  InventoryGame* game = Game(state);
  if (!game) return;
  // Clearing the stats drops the start-up frames from the count. The max with 1 keeps the triangle
  // average from dividing by zero.
  game->renderer->ResetStats();
  for (auto _ : state) game->renderer->PresentFrame(DrawBars, game);
  state.counters["triangles"] =
      double(game->renderer->Stats().triangles) / double(std::max<int64_t>(state.iterations(), 1));
}

// ---- anchors: the same slot arithmetic and the same quads without the inventory ----

struct PlainItem {
  float slot, target, x, y, edge, hover;
};

void TickAnchor(benchmark::State& state) {
  std::vector<PlainItem> items(kItems);
  // Each item's slot and target both start at its position in its bar, 0 to 39.
  for (int i = 0; i < kItems; ++i) items[size_t(i)] = {float(i % kPerBar), float(i % kPerBar), 0, 0, 0, 0};
  float scroll[kBars] = {0, 0, 0};
  int frame = 0;
  for (auto _ : state) {
    ++frame;
    for (int b = 0; b < kBars; ++b) {
      // The scroll target cycles 0, 1, 2 every 90 frames and is the same for all bars.
      const float target = float((frame / 90) % 3);
      // Moves 0.15 a tick toward the target and snaps once within 0.15. From 0 to 1 it goes 0.15,
      // 0.3, … 0.9, then snaps to 1 on the seventh tick.
      scroll[b] = std::fabs(target - scroll[b]) <= 0.15f ? target : scroll[b] + (target > scroll[b] ? 0.15f : -0.15f);
      for (int k = 0; k < kPerBar; ++k) {
        PlainItem& it = items[size_t(b * kPerBar + k)];
        // Steps 0.04 toward the target and snaps when within 0.04. Slots start on their targets,
        // so they stay put.
        it.slot = std::fabs(it.target - it.slot) <= 0.04f ? it.target : it.slot + 0.04f;
        const float d = it.slot - scroll[b];
        // Centres eight 80-pixel slots on x = 512, with 280 = 3.5 × 80. At scroll 0, slot 0 lands
        // at 232 and slot 7 at 792.
        it.x = std::round(d * 80.0f - 280.0f + 512.0f);
        // Bar 0 sits at y 728, bar 1 at 634 and bar 2 at 540.
        it.y = std::round(728.0f - 94.0f * float(b));
        // Full visibility for d in [0, 7], the eight visible slots, fading linearly over half a
        // slot on either side. For example, d = −0.25 and d = 7.25 both give 0.5; beyond that it
        // is 0.
        it.edge = d >= 0 && d <= 7 ? 1.0f : d >= -0.5f && d < 0 ? 2 * d + 1 : d > 7 && d <= 7.5f ? (7.5f - d) * 2 : 0.0f;
        // Rises 0.03 on one tick in 40 per item and falls 0.03 otherwise, clamped to [0, 1].
        it.hover = std::clamp(it.hover + ((frame + k) % 40 == 0 ? 0.03f : -0.03f), 0.0f, 1.0f);
      }
    }
    // Keeps the compiler from dropping the loop whose results are never read.
    benchmark::DoNotOptimize(items.data());
  }
}

void DrawPlain(void* user) {
  InventoryGame* game = static_cast<InventoryGame*>(user);
  MInventory& inv = game->engine->Inventory();
  // The first item's first image supplies one texture for every quad; without it nothing is drawn.
  MImageAsset* image = inv.Item(0)->versions[0].images[0][0];
  MTexture* texture = image ? image->Texture() : nullptr;
  if (!texture) return;
  const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  for (int i = 0; i < kItems; ++i) {
    const MInventoryItem* item = inv.Item(i);
    // Uses the engine's own edge visibility and positions, so both draws cover the same items.
    if (item->edgeVisibility <= 0) continue;
    // Item x and y are centres, so each 80 × 80 quad spans ±40 around them.
    const float x0 = item->x - 40, y0 = item->y - 40;
    const float xy[8] = {x0, y0, x0 + 80, y0, x0 + 80, y0 + 80, x0, y0 + 80};
    game->renderer->DrawQuad(texture, nullptr, nullptr, uv, xy, MColor{255, 255, 255, 255}, kBlendAlpha);
  }
}

void DrawAnchor(benchmark::State& state) {
  InventoryGame* game = Game(state);
  if (!game) return;
  for (auto _ : state) game->renderer->PresentFrame(DrawPlain, game);
}

}  // namespace

BENCHMARK(TickEngine)->Name("inventory_tick_3x40:engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(TickAnchor)->Name("inventory_tick_3x40:anchor")->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawEngine)->Name("inventory_draw_3x40:engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawAnchor)->Name("inventory_draw_3x40:anchor")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  // Set before any SDL window is created so the benchmarks run without a display.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Deleted before Shutdown so its destructor tears down the engine and removes the temp folder.
  delete g_game;
  g_game = nullptr;
  benchmark::Shutdown();
  return 0;
}
