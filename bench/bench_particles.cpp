// A frame of 20,000 live particles on the software device: the emitter's update (spawning 200 a tick,
// aging every particle) and the draw through MRenderer's batches with the closed placement formulas,
// against a plain SDL program that ages the same number of particles itself, places them with the same
// arithmetic and hands the quads to SDL_RenderGeometry. Both frames end with a one-pixel read-back and a
// present.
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
#include "assets/asset_particle_system.h"
#include "core/random.h"
#include "core/system.h"
#include "render/render_device.h"
#include "render/renderer.h"
#include "render/viewport.h"
#include "scene/particle_emitter.h"

namespace {

constexpr int kW = 1024, kH = 768;
// 200 spawned per tick times 100 ticks gives 20,000, the count MakeEngine checks.
constexpr int kPerTick = 200, kLife = 101;  // 20,000 alive: each lives through 100 updates after its own
constexpr int kTexture = 8;
// Spawn area, speeds and sizes shared by both sides.
constexpr float kSpreadX = 480.0f, kSpreadY = 340.0f;
constexpr float kVelocityMin = 0.2f, kVelocityMax = 1.2f;
constexpr float kSizeStart = 6.0f, kSizeEnd = 2.0f;
// The emitter's particle system text, handed to ReadText through a writable copy.
const char* const kSystem =
    "E 100\nC 200\nL 1.01\nS 480\nT 340\nD 0 360\nV 20 120\nX 6 : 2\nY 6 : 2\nR 255 128\nG 200 64\nB 64 255\n"
    "A 255 0\nF 0.1 0.3\n";

// 64 opaque white pixels, 4 bytes each, for the anchor's 8 × 8 texture.
std::vector<uint32_t> WhitePixels() { return std::vector<uint32_t>(kTexture * kTexture, 0xFFFFFFFFu); }

// ---- engine ----

struct Engine {
  std::string folder;
  std::unique_ptr<MViewport> viewport;
  std::unique_ptr<MRenderer> renderer;
  std::unique_ptr<MImageAsset> image;
  std::unique_ptr<MParticleWorld> particles;
  std::unique_ptr<MParticleSystemAsset> system;
  // Set by MakeEngine and stays null until Emit succeeds.
  MParticleEmitter* emitter = nullptr;
};

// A white 8 x 8 TGA, top row first.
bool WriteWhiteTga(const std::string& path) {
  std::string data(18, '\0');
  data[2] = 2;
  data[12] = kTexture;
  data[14] = kTexture;
  data[16] = 24;
  data[17] = 0x20;
  // After the header come 8 × 8 × 3 = 192 bytes of 0xff pixels.
  data += std::string(kTexture * kTexture * 3, '\xff');
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // Counts as success only if every byte was written and fclose succeeded; fclose runs even after
  // a short write.
  return std::fclose(f) == 0 && ok;
}

bool MakeEngine(Engine* e) {
  char folder[] = "/tmp/velloc_bench_particlesXXXXXX";
  if (!mkdtemp(folder)) return false;
  e->folder = folder;
  // The image below is loaded as "white.tga", a path that resolves against the base folder set
  // here.
  if (!WriteWhiteTga(e->folder + "/white.tga") || !MSystem::Get().SetBaseFolder(folder)) return false;
  // Must precede MRenderer::Create to take effect.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  e->viewport = std::make_unique<MViewport>();
  if (!e->viewport->CreateWindow(kW, kH, kW, kH, false)) return false;
  e->renderer = std::make_unique<MRenderer>();
  if (!e->renderer->Create(e->viewport.get())) return false;
  e->image = std::make_unique<MImageAsset>("white.tga");
  if (!e->image->Load()) return false;
  e->particles = std::make_unique<MParticleWorld>();
  // No file is written at this path; the system's content comes from ReadText below.
  e->system = std::make_unique<MParticleSystemAsset>("data/_interface/particles/bench.particles");
  std::string text = kSystem;
  e->system->ReadText(&text[0]);
  e->system->SetImage(e->image.get(), MFrameParams(), 0);
  // Seeds the engine's generator; the anchor's MRandom is also built with 1, so both runs repeat
  // exactly.
  Rng().Seed(1);
  // Any scene pointer will do: the bench draws the emitter itself.
  e->emitter = e->particles->Emit(e->system.get(), nullptr, reinterpret_cast<MScene*>(e), nullptr, kW / 2, kH / 2, 1, 1, 1);
  if (!e->emitter) return false;
  e->emitter->looping = 1;
  // 106 updates run past the 101-tick life so spawning and dying balance, and the live count must
  // then be exactly 20,000.
  for (int i = 0; i < kLife + 5; ++i) e->particles->Update(e->emitter, 2);
  return e->particles->LiveCount() == kPerTick * (kLife - 1);
}

void EngineDraw(void* user) {
  Engine* e = static_cast<Engine*>(user);
  e->particles->Draw(e->emitter, 1.0f);
  // Flushes the batches so they reach the device before the read-back forces the frame to finish,
  // as the anchor's read does.
  e->renderer->Flush(false);
  uint8_t pixel[4];
  e->renderer->Device()->ReadPixels(MRect{0, 0, 1, 1}, pixel, 4);
}

void EngineFrame(Engine* e) {
  e->particles->Update(e->emitter, 2);
  e->renderer->PresentFrame(EngineDraw, e);
}

Engine* g_engine = nullptr;

void ParticlesEngine(benchmark::State& state) {
  if (!g_engine) {
    g_engine = new Engine;
    if (!MakeEngine(g_engine)) {
      state.SkipWithError("the particle engine did not start");
      return;
    }
  }
  // One frame runs untimed, then the stats are cleared so the batches counter averages only the
  // timed frames.
  EngineFrame(g_engine);  // warm-up
  g_engine->renderer->ResetStats();
  for (auto _ : state) EngineFrame(g_engine);
  state.SetItemsProcessed(state.iterations() * g_engine->particles->LiveCount());
  state.counters["live"] = g_engine->particles->LiveCount();
  state.counters["batches"] = static_cast<double>(g_engine->renderer->Stats().batches) / static_cast<double>(state.iterations());
}

// ---- anchor: a plain SDL program ----

struct Particle {
  // Spawn sets ox and oy as an offset from the screen centre, and c and s as the cosine and sine
  // of the direction.
  float ox, oy, c, s, velocity, size;
  float red, green, blue;
  int age;
};

struct Anchor {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  std::vector<Particle> particles;
  std::vector<SDL_Vertex> vertices;
  MRandom random{1};
  int next = 0;  // the slot the next spawn takes (particles die in the order they were born)
};

// Reads the shared generator; every spawn draws five values from it in a fixed order.
float Uniform(Anchor* a) { return static_cast<float>(a->random.NextDouble()); }

void Spawn(Anchor* a, Particle* p) {
  // The offset from a value u is (u − 0.5) × 2 × spread, so u = 0.75 gives x = 240 and y = 170.
  p->ox = (Uniform(a) - 0.5f) * 2.0f * kSpreadX;
  p->oy = (Uniform(a) - 0.5f) * 2.0f * kSpreadY;
  const float direction = Uniform(a) * 360.0f;
  p->c = std::cos(direction * 3.14159265f / 180.0f);
  p->s = std::sin(direction * 3.14159265f / 180.0f);
  // Linear in u between 0.2 and 1.2; u = 0.5 gives 0.7 pixels a tick.
  p->velocity = kVelocityMin + (kVelocityMax - kVelocityMin) * Uniform(a);
  p->size = Uniform(a);
  p->age = 0;
}

bool MakeAnchor(Anchor* a) {
  a->window = SDL_CreateWindow("anchor", 0, 0, kW, kH, SDL_WINDOW_SHOWN);
  int index = -1;
  // Picks the software driver by name. If it is not listed, index stays −1 and SDL chooses the
  // first driver that supports the flags.
  for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::string(info.name) == "software") index = i;
  }
  a->renderer = a->window ? SDL_CreateRenderer(a->window, index, SDL_RENDERER_TARGETTEXTURE) : nullptr;
  if (!a->renderer) return false;
  // An 8 × 8 static texture whose rows are 8 × 4 = 32 bytes, the pitch passed to
  // SDL_UpdateTexture.
  a->texture = SDL_CreateTexture(a->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, kTexture, kTexture);
  std::vector<uint32_t> pixels = WhitePixels();
  SDL_UpdateTexture(a->texture, nullptr, pixels.data(), kTexture * 4);
  SDL_SetTextureBlendMode(a->texture, SDL_BLENDMODE_BLEND);
  a->particles.resize(kPerTick * (kLife - 1));
  for (size_t i = 0; i < a->particles.size(); ++i) {
    Spawn(a, &a->particles[i]);
    // Ages are staggered so slots 0–199 start at 99, the next 200 at 98, down to 0 for the last
    // 200. Slot next = 0 therefore holds the oldest group, which dies first.
    a->particles[i].age = kLife - 2 - static_cast<int>(i / kPerTick);
  }
  // Six vertices per particle, two triangles without an index buffer, so the largest frame fits
  // without reallocating.
  a->vertices.resize(a->particles.size() * 6);
  return true;
}

// Clamps to [0, 1] and rounds to a byte: 0.5 becomes 127.5 + 0.5, which is 128.
uint8_t Byte(float v) { return static_cast<uint8_t>((v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v) * 255.0f + 0.5f); }

void AnchorFrame(Anchor* a) {
  // Aging: the oldest tick's particles are reborn.
  for (Particle& p : a->particles) ++p.age;
  for (int k = 0; k < kPerTick; ++k) {
    Spawn(a, &a->particles[static_cast<size_t>(a->next)]);
    // After 100 ticks of 200 spawns, next wraps past 20,000 back to 0.
    a->next = (a->next + 1) % static_cast<int>(a->particles.size());
  }
  SDL_SetRenderDrawColor(a->renderer, 0, 0, 0, 255);
  SDL_RenderClear(a->renderer);
  SDL_Vertex* v = a->vertices.data();
  int drawn = 0;
  for (const Particle& p : a->particles) {
    // f is the fraction of life; age 50 gives 50 / 101 ≈ 0.495.
    const float f = static_cast<float>(p.age) / kLife, age = static_cast<float>(p.age);
    float alpha = 1.0f - f;
    if (f < 0.1f) alpha *= f / 0.1f;
    // Alpha ramps in over the first 10 % of life and out over the last 30 %. f = 0.05 gives 0.95 ×
    // 0.5 = 0.475, and f = 0.8 gives 0.2 × 0.667 ≈ 0.13.
    if (f > 0.7f) alpha *= (1.0f - f) / 0.3f;
    // The negated comparison also skips NaN. Newborns have f = 0, so their alpha is 0 and they are
    // not drawn.
    if (!(alpha > 0.001f)) continue;
    // The particle starts from the centre plus its offset and moves velocity × age pixels along
    // its direction.
    const float x = kW / 2 + p.ox + p.velocity * p.c * age, y = kH / 2 + p.oy + p.velocity * p.s * age;
    // Half-size shrinks linearly from 3 at birth to 1 at the end of life.
    const float h = (kSizeStart + (kSizeEnd - kSizeStart) * f) * 0.5f;
    // Red goes from 1 to 0.5, green from 0.78 to 0.25 and blue from 0.25 to 1 across the life.
    const SDL_Color color = {Byte(1.0f - 0.5f * f), Byte(0.78f - 0.53f * f), Byte(0.25f + 0.75f * f), Byte(alpha)};
    const float lx[4] = {-h, h, h, -h}, ly[4] = {-h, -h, h, h};
    const float tu[4] = {0, 1, 1, 0}, tv[4] = {0, 0, 1, 1};
    // Corners 0-1-2 and 0-2-3 form two triangles covering the quad.
    static const int kOrder[6] = {0, 1, 2, 0, 2, 3};
    for (int k = 0; k < 6; ++k) {
      const int j = kOrder[k];
      v->position = SDL_FPoint{x + lx[j], y + ly[j]};
      v->color = color;
      v->tex_coord = SDL_FPoint{tu[j], tv[j]};
      ++v;
    }
    ++drawn;
  }
  // Every visible particle goes out in one geometry call with one texture.
  SDL_RenderGeometry(a->renderer, a->texture, a->vertices.data(), drawn * 6, nullptr, 0);
  uint8_t pixel[4];
  SDL_Rect one = {0, 0, 1, 1};
  // Matches the engine frame's one-pixel read-back, so both frames wait for rendering to finish
  // before presenting.
  SDL_RenderReadPixels(a->renderer, &one, SDL_PIXELFORMAT_RGBA32, pixel, 4);
  SDL_RenderPresent(a->renderer);
}

Anchor g_anchor;

void ParticlesAnchor(benchmark::State& state) {
  // Built once; on failure the benchmark reports SDL's own error text.
  if (!g_anchor.renderer && !MakeAnchor(&g_anchor)) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  AnchorFrame(&g_anchor);  // warm-up
  for (auto _ : state) AnchorFrame(&g_anchor);
  // Counts every slot, including the particles skipped as invisible, just as the engine side
  // counts LiveCount.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_anchor.particles.size()));
}

}  // namespace

// Uses wall time because much of the work runs inside SDL rather than on the bench's own thread.
BENCHMARK(ParticlesEngine)->Name("particles20000:engine")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ParticlesAnchor)->Name("particles20000:anchor")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // The last argument 0 keeps a video driver already set in the environment.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_engine) {
    const std::string folder = g_engine->folder;
    // The particles go first, before the image and renderer they draw with. The system asset and
    // the remaining members go with delete.
    g_engine->particles.reset();
    g_engine->image.reset();
    g_engine->renderer.reset();
    g_engine->viewport.reset();
    delete g_engine;
    std::remove((folder + "/white.tga").c_str());
    // rmdir only succeeds on an empty folder, so white.tga is removed first.
    rmdir(folder.c_str());
  }
  if (g_anchor.texture) SDL_DestroyTexture(g_anchor.texture);
  if (g_anchor.renderer) SDL_DestroyRenderer(g_anchor.renderer);
  if (g_anchor.window) SDL_DestroyWindow(g_anchor.window);
  SDL_Quit();
  return 0;
}
