// Sprites drawn with a material: 1,000 quads per frame, each with two parameters (every draw after a
// material draw is a batch of its own, and each binds its parameters), through MRenderer on the OpenGL
// device with a material doing the default program's work, against SDL's own OpenGL renderer making the
// same number of draw calls with its default program; and the same sprites with the demo's glow. Needs an X display (DISPLAY); skipped without one. Every frame
// ends with a one-pixel read-back so that the GPU work is inside the measured time. The loading of the
// demo's shader set (include, list, compile and link) is measured once as well.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "assets/asset_manager.h"
#include "assets/asset_shader.h"
#include "core/system.h"
#include "render/render_device.h"
#include "render/renderer.h"
#include "render/viewport.h"

namespace {

constexpr int kSprites = 1000;
constexpr int kW = 1024, kH = 768;
constexpr float kSize = 32;
const float kUV[8] = {0, 0, 1, 0, 1, 1, 0, 1};

bool g_haveDisplay = false;

struct Sprite {
  float x, y;
  float strength;
};

const std::vector<Sprite>& Sprites() {
  static std::vector<Sprite> sprites = [] {
    std::vector<Sprite> s(kSprites);
    uint32_t seed = 777;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (Sprite& p : s) {
      p.x = static_cast<float>(next() % (kW - 32));
      p.y = static_cast<float>(next() % (kH - 32));
      p.strength = static_cast<float>(next() % 100) / 100.0f;
    }
    return s;
  }();
  return sprites;
}

std::vector<uint32_t> SpritePixels() {
  std::vector<uint32_t> pixels(32 * 32);
  for (int i = 0; i < 32 * 32; ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
  return pixels;
}

// ---- engine side ----

struct EngineSetup {
  std::unique_ptr<MViewport> viewport;
  std::unique_ptr<MRenderer> renderer;
  std::unique_ptr<MAssetManager> assets;
  std::unique_ptr<MTexture> texture;
  MShaderAsset* glow = nullptr;
  std::unique_ptr<MMaterial> plain;  // texture x colour, the default program's work, as a material
  MMaterial* drawn = nullptr;        // the material of the frames being measured
  MMaterialParam params[kSprites][2];
};

EngineSetup* g_engine = nullptr;

const char* const kPlainVertex =
    "#version 120\n"
    "attribute vec3 POSITION;\nattribute vec4 COLOR;\nattribute vec2 TEXCOORD0;\n"
    "uniform mat4 _MVP;\nvarying vec4 v_color;\nvarying vec2 v_uv;\n"
    "void main() { gl_Position = _MVP * vec4(POSITION, 1.0); v_color = COLOR; v_uv = TEXCOORD0; }\n";
const char* const kPlainPixel =
    "#version 120\n"
    "uniform sampler2D _Texture;\nvarying vec4 v_color;\nvarying vec2 v_uv;\n"
    "void main() { gl_FragColor = texture2D(_Texture, v_uv) * v_color; }\n";

bool MakeEngine(EngineSetup* s) {
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
  s->viewport.reset(new MViewport);
  if (!s->viewport->CreateWindow(kW, kH, kW, kH, false)) return false;
  s->renderer.reset(new MRenderer);
  if (!s->renderer->Create(s->viewport.get()) || strcmp(s->renderer->DriverName(), "opengl") != 0) return false;
  if (!MSystem::Get().SetBaseFolder(VELLOC_SOURCE_DIR "/games/demo")) return false;
  s->assets.reset(new MAssetManager);
  if (!MLoadShaders(s->assets.get(), s->renderer.get())) return false;
  s->glow = static_cast<MShaderAsset*>(s->assets->Find(kAssetShader, "tools/data/_shaders/glow"));
  if (!s->glow || !s->glow->Material()) return false;
  s->plain = s->renderer->CreateMaterial(kPlainVertex, kPlainPixel);
  if (!s->plain) return false;
  s->texture.reset(new MTexture);
  std::vector<uint32_t> pixels = SpritePixels();
  if (!s->renderer->Upload(s->texture.get(), pixels.data(), 32, 32)) return false;
  for (int i = 0; i < kSprites; ++i) {
    MMaterialParam* p = s->params[i];
    p[0].name = "strength";
    p[0].values[0] = Sprites()[i].strength;
    p[0].next = &p[1];
    p[1].name = "speed";
    p[1].values[0] = 2.5f;
  }
  return true;
}

void EngineFrame(void* user) {
  EngineSetup* s = static_cast<EngineSetup*>(user);
  MRenderer* r = s->renderer.get();
  MMaterial* material = s->drawn;
  for (int i = 0; i < kSprites; ++i) {
    const Sprite& p = Sprites()[i];
    const float xy[8] = {p.x, p.y, p.x + kSize, p.y, p.x + kSize, p.y + kSize, p.x, p.y + kSize};
    r->DrawQuad(s->texture.get(), material, s->params[i], kUV, xy, MColor{255, 255, 255, 255}, kBlendAlpha);
  }
  r->Flush(false);
  uint8_t pixel[4];
  r->Device()->ReadPixels(MRect{0, 0, 1, 1}, pixel, 4);
}

// Arg 0: the demo's glow; arg 1: a material doing the default program's work, so that the difference to
// the anchor is the engine's own cost per material draw and not the glow's pixel work.
void ShadedEngine(benchmark::State& state) {
  if (!g_haveDisplay) {
    state.SkipWithError("no X display for OpenGL");
    return;
  }
  if (!g_engine) {
    g_engine = new EngineSetup;
    if (!MakeEngine(g_engine)) {
      state.SkipWithError(SDL_GetError());
      return;
    }
  }
  g_engine->drawn = state.range(0) == 0 ? g_engine->glow->Material() : g_engine->plain.get();
  g_engine->renderer->PresentFrame(EngineFrame, g_engine);  // warm-up
  g_engine->renderer->ResetStats();
  float time = 0;
  for (auto _ : state) {
    g_engine->renderer->SetTime(time += 0.016f);
    g_engine->renderer->PresentFrame(EngineFrame, g_engine);
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
  state.counters["batches"] =
      static_cast<double>(g_engine->renderer->Stats().batches) / static_cast<double>(state.iterations());
}

// Loading the demo's shader set from scratch: include registration, list, file read, compile and link.
void LoadShaderSet(benchmark::State& state) {
  if (!g_engine || !g_engine->glow) {
    state.SkipWithError("the engine setup did not run");
    return;
  }
  for (auto _ : state) {
    MAssetManager assets;
    if (!MLoadShaders(&assets, g_engine->renderer.get())) state.SkipWithError("the shader set did not load");
  }
}

// ---- anchor side: SDL's OpenGL renderer, one draw call per sprite ----

struct AnchorSetup {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
};

AnchorSetup g_anchor;

bool MakeAnchor(AnchorSetup* s) {
  s->window = SDL_CreateWindow("anchor", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  int index = -1;
  for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && strcmp(info.name, "opengl") == 0) index = i;
  }
  if (!s->window || index < 0) return false;
  s->renderer = SDL_CreateRenderer(s->window, index, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  if (!s->renderer) return false;
  s->texture = SDL_CreateTexture(s->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 32, 32);
  if (!s->texture) return false;
  std::vector<uint32_t> pixels = SpritePixels();
  SDL_UpdateTexture(s->texture, nullptr, pixels.data(), 32 * 4);
  SDL_SetTextureBlendMode(s->texture, SDL_BLENDMODE_BLEND);
  return true;
}

void AnchorFrame(AnchorSetup* s) {
  SDL_SetRenderDrawColor(s->renderer, 0, 0, 0, 255);
  SDL_RenderClear(s->renderer);
  for (const Sprite& p : Sprites()) {
    // The colour stands in for the per-sprite parameter.
    const uint8_t c = static_cast<uint8_t>(155 + p.strength * 100);
    SDL_Vertex v[4] = {{{p.x, p.y}, {c, c, c, 255}, {0, 0}},
                       {{p.x + kSize, p.y}, {c, c, c, 255}, {1, 0}},
                       {{p.x + kSize, p.y + kSize}, {c, c, c, 255}, {1, 1}},
                       {{p.x, p.y + kSize}, {c, c, c, 255}, {0, 1}}};
    static const int kOrder[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(s->renderer, s->texture, v, 4, kOrder, 6);
    SDL_RenderFlush(s->renderer);  // one draw call per sprite, as a material draw is
  }
  uint8_t pixel[4];
  SDL_Rect one = {0, 0, 1, 1};
  SDL_RenderReadPixels(s->renderer, &one, SDL_PIXELFORMAT_RGBA32, pixel, 4);
  SDL_RenderPresent(s->renderer);
}

void ShadedAnchor(benchmark::State& state) {
  if (!g_haveDisplay) {
    state.SkipWithError("no X display for OpenGL");
    return;
  }
  if (!g_anchor.renderer && !MakeAnchor(&g_anchor)) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  AnchorFrame(&g_anchor);  // warm-up
  for (auto _ : state) AnchorFrame(&g_anchor);
  state.SetItemsProcessed(state.iterations() * kSprites);
}

}  // namespace

BENCHMARK(ShadedEngine)->Name("material_sprites_gl_1000:engine")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ShadedAnchor)->Name("material_sprites_gl_1000:anchor")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ShadedEngine)->Name("glow_sprites_gl_1000")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadShaderSet)->Name("shader_set_load")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  const char* display = getenv("DISPLAY");
  g_haveDisplay = display && display[0];
  if (g_haveDisplay) setenv("SDL_VIDEODRIVER", "x11", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    g_haveDisplay = false;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  SDL_SetHint("SDL_RENDER_OPENGL_SHADERS", "0");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_engine) {
    g_engine->plain.reset();
    if (g_engine->assets) g_engine->assets.reset();
    g_engine->texture.reset();
    g_engine->renderer.reset();
    g_engine->viewport.reset();
    delete g_engine;
  }
  if (g_anchor.texture) SDL_DestroyTexture(g_anchor.texture);
  if (g_anchor.renderer) SDL_DestroyRenderer(g_anchor.renderer);
  if (g_anchor.window) SDL_DestroyWindow(g_anchor.window);
  SDL_Quit();
  return 0;
}
