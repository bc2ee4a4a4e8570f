// Drawing 10,000 textured quads per frame through MRenderer against SDL's own renderer fed the same
// batches by hand: on the software device (against SDL's software renderer) and on the OpenGL device
// (against SDL's OpenGL renderer; needs an X display, skipped without one). Every frame ends with a
// one-pixel read-back so that the GPU work is inside the measured time.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "render/render_device.h"
#include "render/renderer.h"
#include "render/viewport.h"

namespace {

// Each quad is two triangles, so one frame sends 20,000 triangles through the renderer on each
// side.
constexpr int kQuads = 10000;
constexpr int kW = 1024, kH = 768;
// The anchor uses the engine's own batch limit, so both sides break the same vertex stream into
// batches of the same size.
constexpr int kBatchTriangles = MRenderer::kMaxTriangles;
// Texture corners in the same order as the xy corners built per quad (top-left, top-right,
// bottom-right, bottom-left), so the whole 64x64 atlas is stretched over every quad.
const float kUV[8] = {0, 0, 1, 0, 1, 1, 0, 1};

// Set in main before any benchmark runs; the OpenGL runs check it and skip themselves when it is
// false.
bool g_haveDisplay = false;

struct QuadPlacement {
  float x, y;
  MColor color;
};

// Fixed pseudo-random placements, the same for engine and anchor.
const std::vector<QuadPlacement>& Placements() {
  // The lambda runs once, on the first call, and later calls return the same vector, so engine and
  // anchor runs draw identical quads in identical order.
  static std::vector<QuadPlacement> placements = [] {
    std::vector<QuadPlacement> p(kQuads);
    uint32_t seed = 12345;
    // Linear congruential step on a 32-bit unsigned value that wraps modulo 2^32; the fixed seed
    // makes the sequence the same on every run.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (QuadPlacement& q : p) {
      // Taking the value modulo (kW - 32) keeps x in 0..991 and y in 0..735, so a quad of the
      // largest size used (32) stays fully on screen.
      q.x = static_cast<float>(next() % (kW - 32));
      q.y = static_cast<float>(next() % (kH - 32));
      uint32_t c = next();
      // The low three bytes of one draw become red, green and blue; alpha is always opaque, so any
      // transparency comes from the atlas alone.
      q.color = MColor{static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16), 255};
    }
    return p;
  }();
  return placements;
}

std::vector<uint32_t> AtlasPixels() {
  std::vector<uint32_t> pixels(64 * 64);
  // Every seventh pixel gets alpha 0x80 and the rest 0xFF, so alpha blending does real work. The
  // low 24 bits are a multiplicative scramble of the index: for i = 0 the pixel is 0x80000000, and
  // for i = 1 its alpha is 0xFF.
  for (int i = 0; i < 64 * 64; ++i) pixels[i] = (i % 7 == 0 ? 0x80u : 0xFFu) << 24 | static_cast<uint32_t>(i * 2654435761u >> 8);
  return pixels;
}

// ---- engine side ----

struct EngineSetup {
  std::unique_ptr<MViewport> viewport;
  std::unique_ptr<MRenderer> renderer;
  std::unique_ptr<MTexture> atlas;
  // Edge length of each quad in pixels. RunEngine copies the benchmark argument (32 or 8) into it
  // before any frame, and EngineFrame reads it on every frame.
  float size = 32;
};

bool MakeEngine(EngineSetup* s, const char* driver) {
  // The hint must be set before the renderer is created, because SDL reads it when it picks a
  // driver.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver);
  s->viewport.reset(new MViewport);
  if (!s->viewport->CreateWindow(kW, kH, kW, kH, false)) return false;
  s->renderer.reset(new MRenderer);
  // Creation counts as failed when SDL ended up on a different driver than the one asked for, so a
  // run never measures another renderer under this name.
  if (!s->renderer->Create(s->viewport.get()) || strcmp(s->renderer->DriverName(), driver) != 0) return false;
  s->atlas.reset(new MTexture);
  std::vector<uint32_t> pixels = AtlasPixels();
  return s->renderer->Upload(s->atlas.get(), pixels.data(), 64, 64);
}

void EngineFrame(void* user) {
  EngineSetup* s = static_cast<EngineSetup*>(user);
  MRenderer* r = s->renderer.get();
  float size = s->size;
  for (const QuadPlacement& q : Placements()) {
    const float xy[8] = {q.x, q.y, q.x + size, q.y, q.x + size, q.y + size, q.x, q.y + size};
    // Quads are only queued here; the renderer groups them into batches, and the batch count is
    // reported by RunEngine.
    r->DrawQuad(s->atlas.get(), nullptr, nullptr, kUV, xy, q.color, kBlendAlpha);
  }
  // The flush sends the last partial batch. The one-pixel read-back then waits for the device to
  // finish drawing, so that drawing falls inside the measured frame.
  r->Flush(false);
  uint8_t pixel[4];
  r->Device()->ReadPixels(MRect{0, 0, 1, 1}, pixel, 4);
}

// Windows, contexts and compiled programs live for the whole run, so that no repetition pays for them.
EngineSetup g_engines[2];

void RunEngine(benchmark::State& state, const char* driver) {
  bool gl = strcmp(driver, "opengl") == 0;
  if (gl && !g_haveDisplay) {
    state.SkipWithError("no X display for OpenGL");
    return;
  }
  EngineSetup& setup = g_engines[gl ? 1 : 0];
  // The device is built only on the first run for each driver. Later runs (for example size 8
  // after size 32) reuse its window, context and atlas.
  if (!setup.renderer && !MakeEngine(&setup, driver)) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  setup.size = static_cast<float>(state.range(0));
  // The warm-up frame is untimed. Resetting the statistics after it makes the batch counter cover
  // only the timed frames.
  setup.renderer->PresentFrame(EngineFrame, &setup);  // warm-up
  setup.renderer->ResetStats();
  for (auto _ : state) setup.renderer->PresentFrame(EngineFrame, &setup);
  state.SetItemsProcessed(state.iterations());
  // Total batches divided by the number of frames gives batches per frame.
  state.counters["batches"] = static_cast<double>(setup.renderer->Stats().batches) / static_cast<double>(state.iterations());
}

// ---- anchor side: SDL's renderer, the same vertices in batches of 4,096 triangles ----

struct AnchorSetup {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* atlas = nullptr;
  std::vector<MVertex> vertices;
};

AnchorSetup g_anchors[2];

bool MakeAnchor(AnchorSetup* s, const char* driver) {
  // An OpenGL renderer needs an OpenGL-capable window, and the software one does not.
  Uint32 windowFlags = strcmp(driver, "opengl") == 0 ? SDL_WINDOW_OPENGL : 0;
  s->window = SDL_CreateWindow("anchor", 0, 0, kW, kH, windowFlags | SDL_WINDOW_SHOWN);
  int index = -1;
  // The last driver whose name matches wins. If none matches, index stays -1 and
  // SDL_CreateRenderer chooses a driver itself.
  for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && strcmp(info.name, driver) == 0) index = i;
  }
  s->renderer = s->window ? SDL_CreateRenderer(s->window, index, SDL_RENDERER_TARGETTEXTURE) : nullptr;
  if (!s->renderer) return false;
  s->atlas = SDL_CreateTexture(s->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 64, 64);
  std::vector<uint32_t> pixels = AtlasPixels();
  SDL_UpdateTexture(s->atlas, nullptr, pixels.data(), 64 * 4);
  SDL_SetTextureBlendMode(s->atlas, SDL_BLENDMODE_BLEND);
  // Room for exactly one batch, three vertices per triangle. The buffer is reused for every batch.
  s->vertices.resize(kBatchTriangles * 3);
  return true;
}

// Objects are released in the reverse order of creation. The struct is then reset, so a null
// renderer again means "not made" and the next run retries.
void DestroyAnchor(AnchorSetup* s) {
  if (s->atlas) SDL_DestroyTexture(s->atlas);
  if (s->renderer) SDL_DestroyRenderer(s->renderer);
  if (s->window) SDL_DestroyWindow(s->window);
  *s = AnchorSetup();
}

void AnchorFrame(AnchorSetup* s, float size) {
  SDL_SetRenderDrawColor(s->renderer, 0, 0, 0, 255);
  SDL_RenderClear(s->renderer);
  int triangles = 0;
  // The flush reads positions, colours and texture coordinates straight out of the MVertex array
  // using its size as the stride, sends triangles * 3 vertices with no index list, and then
  // restarts the buffer.
  auto flush = [&] {
    const MVertex* v = s->vertices.data();
    SDL_RenderGeometryRaw(s->renderer, s->atlas, &v->x, sizeof(MVertex), reinterpret_cast<const SDL_Color*>(&v->r),
                          sizeof(MVertex), &v->u, sizeof(MVertex), triangles * 3, nullptr, 0, 0);
    triangles = 0;
  };
  for (const QuadPlacement& q : Placements()) {
    // The buffer is flushed before a quad would push the batch past the limit, so no quad is split
    // across two draw calls.
    if (triangles + 2 > kBatchTriangles) flush();
    const float xy[8] = {q.x, q.y, q.x + size, q.y, q.x + size, q.y + size, q.x, q.y + size};
    // The quad's corners 0..3 are split into triangles (0,1,2) and (0,2,3), six vertices per quad.
    static const int kOrder[6] = {0, 1, 2, 0, 2, 3};
    MVertex* v = &s->vertices[triangles * 3];
    for (int i = 0; i < 6; ++i) {
      int k = kOrder[i];
      v[i] = MVertex{xy[2 * k], xy[2 * k + 1], 0, kUV[2 * k], kUV[2 * k + 1], q.color.r, q.color.g, q.color.b, 255};
    }
    triangles += 2;
  }
  // This sends the final, partly filled batch, which the loop never flushes itself.
  flush();
  uint8_t pixel[4];
  SDL_Rect one = {0, 0, 1, 1};
  // The read-back comes before the present, as on the engine side, so the finished drawing is
  // waited for inside the timed call.
  SDL_RenderReadPixels(s->renderer, &one, SDL_PIXELFORMAT_RGBA32, pixel, 4);
  SDL_RenderPresent(s->renderer);
}

void RunAnchor(benchmark::State& state, const char* driver) {
  bool gl = strcmp(driver, "opengl") == 0;
  if (gl && !g_haveDisplay) {
    state.SkipWithError("no X display for OpenGL");
    return;
  }
  AnchorSetup& setup = g_anchors[gl ? 1 : 0];
  if (!setup.renderer && !MakeAnchor(&setup, driver)) {
    state.SkipWithError(SDL_GetError());
    // A partial creation (for example, a window without a renderer) is released, so the next
    // benchmark on this driver starts from scratch.
    DestroyAnchor(&setup);
    return;
  }
  float size = static_cast<float>(state.range(0));
  AnchorFrame(&setup, size);  // warm-up
  for (auto _ : state) AnchorFrame(&setup, size);
  state.SetItemsProcessed(state.iterations());
}

void QuadsSoftEngine(benchmark::State& state) { RunEngine(state, "software"); }
void QuadsSoftAnchor(benchmark::State& state) { RunAnchor(state, "software"); }
void QuadsGLEngine(benchmark::State& state) { RunEngine(state, "opengl"); }
void QuadsGLAnchor(benchmark::State& state) { RunAnchor(state, "opengl"); }

}  // namespace

// Each size is registered as an engine/anchor pair. Wall-clock time is used because the GPU and
// driver work happens outside this process's CPU time.
BENCHMARK(QuadsSoftEngine)->Name("quads_soft_32:engine")->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QuadsSoftAnchor)->Name("quads_soft_32:anchor")->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QuadsSoftEngine)->Name("quads_soft_8:engine")->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QuadsSoftAnchor)->Name("quads_soft_8:anchor")->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QuadsGLEngine)->Name("quads_gl_32:engine")->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QuadsGLAnchor)->Name("quads_gl_32:anchor")->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QuadsGLEngine)->Name("quads_gl_8:engine")->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QuadsGLAnchor)->Name("quads_gl_8:anchor")->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // OpenGL needs a real (or virtual) X display; both kinds of benchmark then share the x11 driver, since
  // SDL runs one video driver at a time.
  const char* display = getenv("DISPLAY");
  // An unset or empty DISPLAY means OpenGL cannot be used.
  g_haveDisplay = display && display[0];
  // The third argument overwrites any video driver already chosen in the environment.
  if (g_haveDisplay) setenv("SDL_VIDEODRIVER", "x11", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    // If x11 fails to start, the program falls back to the dummy driver. The OpenGL benchmarks
    // then skip, and only the software ones run.
    g_haveDisplay = false;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  }
  // The hints MRenderer sets when it is created, set before anything is made so that the anchors, made
  // first or not, filter textures (linear) and pick programs the same way.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  // This hint is set by name as a plain string and, like the scale quality, applies to every
  // renderer created later.
  SDL_SetHint("SDL_RENDER_OPENGL_SHADERS", "0");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The GPU objects of each engine are released (atlas, then renderer, then window) while SDL is
  // still running, before SDL_Quit.
  for (EngineSetup& e : g_engines) {
    e.atlas.reset();
    e.renderer.reset();
    e.viewport.reset();
  }
  for (AnchorSetup& a : g_anchors) DestroyAnchor(&a);
  SDL_Quit();
  return 0;
}
