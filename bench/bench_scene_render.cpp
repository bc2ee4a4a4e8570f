// A frame of a scene with 2,000 animated sprites from one atlas, on the software device: the scene update
// (changed elements, world values, depth sort, camera) and the draw through MRenderer, against a plain SDL
// program that moves the same quads itself and hands them to SDL_RenderGeometry on SDL's software
// renderer. Both frames end with a one-pixel read-back and a present.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "assets/asset_image.h"
#include "assets/asset_manager.h"
#include "core/system.h"
#include "render/render_device.h"
#include "render/renderer.h"
#include "render/viewport.h"
#include "scene/scene.h"
#include "scene/scene_file.h"
#include "scene/scene_render.h"
#include "scene/scene_world.h"
#include "script/script_system.h"

namespace {

constexpr int kSprites = 2000;
constexpr int kW = 1024, kH = 768;
// A 128-pixel atlas cut into 32-pixel cells gives a 4 x 4 grid, so kCells is 16.
constexpr int kAtlas = 128, kCell = 32, kCells = (kAtlas / kCell) * (kAtlas / kCell);
constexpr float kSize = 32.0f;

// Atlas pixels: sixteen cells of distinct colours with a transparent corner each.
std::vector<uint32_t> AtlasPixels() {
  std::vector<uint32_t> pixels(kAtlas * kAtlas);
  for (int y = 0; y < kAtlas; ++y)
    for (int x = 0; x < kAtlas; ++x) {
      // Cells are numbered row by row. For example, pixel (40, 70) is in row 2 and column 1, which
      // is cell 9.
      const int cell = (y / kCell) * (kAtlas / kCell) + x / kCell;
      // The top-left 4 x 4 pixels of every cell have alpha 0, so blending is exercised on both
      // sides.
      const bool clear = x % kCell < 4 && y % kCell < 4;
      pixels[y * kAtlas + x] = (clear ? 0u : 0xFFu) << 24 | static_cast<uint32_t>(cell * 2654435761u >> 8 & 0xFFFFFF);
    }
  return pixels;
}

// Where sprite i is at frame f: the same arithmetic on both sides.
struct Pose {
  float x, y, angle, z;
  int cell;
};
// A pure function of sprite and frame. Both sides call it, so they move the same sprites to the
// same places.
Pose PoseAt(int i, uint32_t frame) {
  const float t = static_cast<float>(frame) * 0.05f + static_cast<float>(i) * 0.37f;
  Pose p;
  // The base position stays within 32..991 (x) and 32..735 (y), plus a wobble of up to 12 pixels.
  // For example, sprite 1 has base x 97 + 32 = 129.
  p.x = static_cast<float>((i * 97) % (kW - 64) + 32) + 12.0f * std::sin(t);
  p.y = static_cast<float>((i * 61) % (kH - 64) + 32) + 12.0f * std::cos(t);
  // Angles advance 2 degrees per frame and are wrapped into 0..360 degrees.
  p.angle = std::fmod(static_cast<float>(frame) * 2.0f + static_cast<float>(i), 360.0f);
  // Depths 0..6 come from i % 7 and do not depend on the frame, so the draw order never changes
  // after the first sort.
  p.z = static_cast<float>(i % 7);
  p.cell = i % kCells;
  return p;
}

// ---- engine ----

struct Engine {
  std::string folder;
  std::unique_ptr<MViewport> viewport;
  std::unique_ptr<MRenderer> renderer;
  std::unique_ptr<MAssetManager> assets;
  std::unique_ptr<MScriptSystem> scripts;
  std::unique_ptr<MSceneWorld> world;
  std::unique_ptr<MImageAsset> atlas;
  std::vector<std::unique_ptr<MImageAsset>> cells;
  MSceneRenderer scenes;
  MScene* scene = nullptr;
  std::vector<MElement*> sprites;  // by sprite number (the draw table gets sorted)
  uint32_t frame = 0;
};

// The 18-byte TGA header sets image type 2 (uncompressed true colour), width and height as
// little-endian 16-bit values at bytes 12..15 (128 gives 0x80, 0x00), and 32 bits per pixel.
bool WriteAtlasTga(const std::string& path) {
  std::vector<uint32_t> pixels = AtlasPixels();
  std::string data(18, '\0');
  data[2] = 2;
  data[12] = static_cast<char>(kAtlas & 255);
  data[13] = static_cast<char>(kAtlas >> 8);
  data[14] = static_cast<char>(kAtlas & 255);
  data[15] = static_cast<char>(kAtlas >> 8);
  data[16] = 32;
  data[17] = 0x28;  // top row first, 8 alpha bits
  data.append(reinterpret_cast<const char*>(pixels.data()), pixels.size() * 4);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // The file is closed even after a short write, and either failure returns false.
  return std::fclose(f) == 0 && ok;
}

bool MakeEngine(Engine* e) {
  char folder[] = "/tmp/velloc_bench_sceneXXXXXX";
  if (!mkdtemp(folder)) return false;
  e->folder = folder;
  // The base folder is set so the relative name "atlas.tga" given to MImageAsset is found in the
  // temporary folder.
  if (!WriteAtlasTga(e->folder + "/atlas.tga") || !MSystem::Get().SetBaseFolder(folder)) return false;
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  e->viewport = std::make_unique<MViewport>();
  if (!e->viewport->CreateWindow(kW, kH, kW, kH, false)) return false;
  e->renderer = std::make_unique<MRenderer>();
  if (!e->renderer->Create(e->viewport.get())) return false;
  e->assets = std::make_unique<MAssetManager>();
  e->scripts = std::make_unique<MScriptSystem>("game");
  e->world = std::make_unique<MSceneWorld>(e->scripts.get());
  // The scene world is given the window's size, 1024 x 768.
  e->world->Settings().screenWidth = kW;
  e->world->Settings().screenHeight = kH;
  e->atlas = std::make_unique<MImageAsset>("atlas.tga");
  if (!e->atlas->Load()) return false;
  for (int c = 0; c < kCells; ++c) {
    e->cells.push_back(std::make_unique<MImageAsset>(("cell" + std::to_string(c)).c_str()));
    // Cell c is the 32 x 32 region at column c % 4 and row c / 4. For example, c = 5 starts at
    // (32, 32).
    e->cells.back()->SetAtlas(e->atlas.get(), (c % (kAtlas / kCell)) * kCell, (c / (kAtlas / kCell)) * kCell, kCell, kCell);
  }
  e->scene = e->world->CreateScene("data/bench", nullptr, "bench", false);
  std::string lines;
  // Each sprite is a bare element of size 32 x 32. Images and depths are assigned after reading,
  // directly on the elements.
  for (int i = 0; i < kSprites; ++i) lines += "O s_" + std::to_string(i) + "\nD 32 32\n.\n";
  MReadSceneLines(e->scene, lines.c_str(), lines.size());
  for (int i = 0; i < kSprites; ++i) {
    MElement* sprite = e->scene->elements[static_cast<size_t>(i)];
    // Sprite i shows cell i % 16, the same cell PoseAt gives the anchor.
    sprite->visual->image = e->cells[static_cast<size_t>(i % kCells)].get();
    sprite->channels[kChannelZ] = PoseAt(i, 0).z;  // depths are fixed: the first update sorts them once
    e->sprites.push_back(sprite);
  }
  return true;
}

void EngineDraw(void* user) {
  Engine* e = static_cast<Engine*>(user);
  // The scene is queued and then drawn in the queued order. The flush and one-pixel read-back put
  // the finished drawing inside the measured frame.
  e->scenes.QueueScene(e->scene, 1.0f, 0.0f, true);
  e->scenes.DrawQueued();
  e->renderer->Flush(false);
  uint8_t pixel[4];
  e->renderer->Device()->ReadPixels(MRect{0, 0, 1, 1}, pixel, 4);
}

void EngineFrame(Engine* e) {
  // The counter is increased before the poses are computed: the warm-up frame uses frame 1, and
  // the timed frames use 2 onward, matching AnchorFrame.
  ++e->frame;
  // What key-frame animation does to each element: write the channels and mark it dirty.
  for (int i = 0; i < kSprites; ++i) {
    MElement* el = e->sprites[static_cast<size_t>(i)];
    const Pose p = PoseAt(i, e->frame);
    el->channels[kChannelX] = p.x;
    el->channels[kChannelY] = p.y;
    el->channels[kChannelAngle] = p.angle;
    // Marking the element dirty makes UpdateScene recompute it, as key-frame animation does.
    el->dirty = 1;
  }
  e->scene->running = 1;
  e->scenes.UpdateScene(e->scene, true);
  e->renderer->PresentFrame(EngineDraw, e);
}

Engine* g_engine = nullptr;

void SpritesEngine(benchmark::State& state) {
  if (!g_engine) {
    g_engine = new Engine;
    if (!MakeEngine(g_engine)) {
      state.SkipWithError(SDL_GetError());
      return;
    }
  }
  EngineFrame(g_engine);  // warm-up
  // Statistics are reset after the untimed warm-up, so the batch count covers only timed frames.
  g_engine->renderer->ResetStats();
  for (auto _ : state) EngineFrame(g_engine);
  state.SetItemsProcessed(state.iterations());
  state.counters["batches"] = static_cast<double>(g_engine->renderer->Stats().batches) / static_cast<double>(state.iterations());
}

// ---- anchor: a plain SDL program ----

struct Anchor {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* atlas = nullptr;
  std::vector<SDL_Vertex> vertices;
  std::vector<int> order;  // sprites back to front
  uint32_t frame = 0;
};

bool MakeAnchor(Anchor* a) {
  a->window = SDL_CreateWindow("anchor", 0, 0, kW, kH, SDL_WINDOW_SHOWN);
  int index = -1;
  for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::string(info.name) == "software") index = i;
  }
  a->renderer = a->window ? SDL_CreateRenderer(a->window, index, SDL_RENDERER_TARGETTEXTURE) : nullptr;
  if (!a->renderer) return false;
  a->atlas = SDL_CreateTexture(a->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, kAtlas, kAtlas);
  std::vector<uint32_t> pixels = AtlasPixels();
  SDL_UpdateTexture(a->atlas, nullptr, pixels.data(), kAtlas * 4);
  SDL_SetTextureBlendMode(a->atlas, SDL_BLENDMODE_BLEND);
  // Six vertices per sprite, all sent in one SDL_RenderGeometry call per frame.
  a->vertices.resize(kSprites * 6);
  // The same order the engine draws in: larger z first, among equal z the later sprite first.
  for (int z = 6; z >= 0; --z)
    for (int i = kSprites - 1; i >= 0; --i)
      if (PoseAt(i, 0).z == static_cast<float>(z)) a->order.push_back(i);
  return true;
}

void AnchorFrame(Anchor* a) {
  ++a->frame;
  SDL_SetRenderDrawColor(a->renderer, 0, 0, 0, 255);
  SDL_RenderClear(a->renderer);
  SDL_Vertex* v = a->vertices.data();
  for (int i : a->order) {
    const Pose p = PoseAt(i, a->frame);
    // Degrees are converted to radians for cos and sin.
    const float radians = p.angle * 3.14159265f / 180.0f;
    const float c = std::cos(radians), n = std::sin(radians);
    const float lx[4] = {-16, 16, 16, -16}, ly[4] = {-16, -16, 16, 16};
    // Cell texture coordinates: for cell 5, the column is 1 and the row is 1, so u0 = v0 = 32/128
    // = 0.25, and du = 0.25 covers one cell.
    const float u0 = static_cast<float>((p.cell % (kAtlas / kCell)) * kCell) / kAtlas;
    const float v0 = static_cast<float>((p.cell / (kAtlas / kCell)) * kCell) / kAtlas;
    const float du = static_cast<float>(kCell) / kAtlas;
    const float tu[4] = {u0, u0 + du, u0 + du, u0}, tv[4] = {v0, v0, v0 + du, v0 + du};
    static const int kOrder[6] = {0, 1, 2, 0, 2, 3};
    for (int k = 0; k < 6; ++k) {
      const int j = kOrder[k];
      // Each corner offset is rotated about the pose point and then moved there. At angle 0 (c =
      // 1, n = 0), corner (-16, -16) lands at (p.x - 16, p.y - 16).
      v->position = SDL_FPoint{lx[j] * c + ly[j] * n + p.x, ly[j] * c - lx[j] * n + p.y};
      // White vertex colour leaves the texture unchanged, matching the engine's untinted sprites.
      v->color = SDL_Color{255, 255, 255, 255};
      v->tex_coord = SDL_FPoint{tu[j], tv[j]};
      ++v;
    }
  }
  SDL_RenderGeometry(a->renderer, a->atlas, a->vertices.data(), static_cast<int>(a->vertices.size()), nullptr, 0);
  uint8_t pixel[4];
  SDL_Rect one = {0, 0, 1, 1};
  // The one-pixel read-back before the present keeps the drawing inside the timed frame, as on the
  // engine side.
  SDL_RenderReadPixels(a->renderer, &one, SDL_PIXELFORMAT_RGBA32, pixel, 4);
  SDL_RenderPresent(a->renderer);
}

Anchor g_anchor;

void SpritesAnchor(benchmark::State& state) {
  if (!g_anchor.renderer && !MakeAnchor(&g_anchor)) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  AnchorFrame(&g_anchor);  // warm-up
  for (auto _ : state) AnchorFrame(&g_anchor);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(SpritesEngine)->Name("sprites2000:engine")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SpritesAnchor)->Name("sprites2000:anchor")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // The final 0 keeps any SDL_VIDEODRIVER already set in the environment, and dummy is used only
  // when none is set.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  // The hints MRenderer sets, set first so that the anchor filters textures the same way.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Teardown runs in dependency order: the cells (which point into the atlas) go first, then the
  // atlas, the world, the renderer and the window. After that, the atlas file and the temporary
  // folder are removed.
  if (g_engine) {
    std::string folder = g_engine->folder;
    g_engine->cells.clear();
    g_engine->atlas.reset();
    g_engine->world.reset();
    g_engine->renderer.reset();
    g_engine->viewport.reset();
    delete g_engine;
    std::remove((folder + "/atlas.tga").c_str());
    rmdir(folder.c_str());
  }
  // The anchor's objects are released in reverse order of creation, before SDL_Quit.
  if (g_anchor.atlas) SDL_DestroyTexture(g_anchor.atlas);
  if (g_anchor.renderer) SDL_DestroyRenderer(g_anchor.renderer);
  if (g_anchor.window) SDL_DestroyWindow(g_anchor.window);
  SDL_Quit();
  return 0;
}
