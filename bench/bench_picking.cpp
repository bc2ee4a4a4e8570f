// Flights of picked objects into the inventory bar: 200 concurrent flights, each dragging a particle
// trail, started again as they land so that the number stays steady. The tick (every record's step with
// its trail's update) and the frame (the trails and the flying images drawn on the software device, a
// one-pixel read-back and a present) are measured apart, against a plain SDL program that keeps the
// same flights in an array, runs the same arc and bulge arithmetic, ages a ring of trail particles per
// flight and hands its quads to SDL_RenderGeometry.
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
#include "engine/engine_variables.h"
#include "engine/inventory_flight.h"
#include "render/render_device.h"
#include "render/renderer.h"
#include "render/viewport.h"
#include "scene/element.h"
#include "scene/particle_emitter.h"
#include "scene/scene.h"
#include "scene/scene_file.h"
#include "scene/scene_world.h"
#include "script/script_system.h"

namespace {

constexpr int kW = 1024, kH = 768;
constexpr int kFlights = 200;
constexpr int kFlightTicks = 150;
// The anchor keeps one ring of 30 slots per flight, so each trail particle lives 30 ticks before
// its slot is reused.
constexpr int kTrailLife = 30;  // ticks; one particle a tick while the image flies
constexpr int kTexture = 8;
// The trail's particle system text, read in place through a writable copy in MakeEngine.
const char* const kTrail = "Q 0 0 100 100\nE 100\nC 1\nL 0.3\nS 4\nT 4\nX 6 : 2\nY 6 : 2\nA 255 0\n";

bool WriteWhiteTga(const std::string& path) {
  std::string data(18, '\0');
  data[2] = 2;
  data[12] = kTexture;
  data[14] = kTexture;
  data[16] = 24;
  data[17] = 0x20;
  data += std::string(kTexture * kTexture * 3, '\xff');
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

// ---- engine ----

struct Engine {
  std::string folder;
  std::unique_ptr<MViewport> viewport;
  std::unique_ptr<MRenderer> renderer;
  std::unique_ptr<MImageAsset> image;
  std::unique_ptr<MParticleSystemAsset> system;
  std::unique_ptr<MScriptSystem> scripts;
  std::unique_ptr<MSceneWorld> world;
  std::unique_ptr<MParticleWorld> particles;
  std::unique_ptr<MPickingAnimations> flights;
  MHudTuning tuning;
  MScene* room = nullptr;
  MScene* hud = nullptr;
  // The flights cycle through these eight as their picked images, using started modulo 8.
  MElement* picked[8] = {};
  MElement* target = nullptr;
  MElement* trail = nullptr;
  // Counts every flight ever started, so TopUp and MakeEngine continue the same cycle through
  // picked.
  int started = 0;
};

// Parses a one-object scene text into the scene and takes the last element as the new one, then
// overrides its absolute rectangle. For example, Add(room, "target", 512, 728, 64, 64) yields a
// 64-pixel box at (512, 728).
MElement* Add(MScene* scene, const char* name, float x, float y, float w, float h) {
  const std::string lines = std::string("O ") + name + "\nD " + std::to_string(w) + " " + std::to_string(h) + "\n.\n";
  MReadSceneLines(scene, lines.c_str(), lines.size());
  MElement* e = scene->elements[scene->elements.Count() - 1];
  e->absX = x;
  e->absY = y;
  e->absW = w;
  e->absH = h;
  return e;
}

void TopUp(Engine* e) {
  while (e->flights->Count() < kFlights) {
    MPickingStart s;
    // With started at 8, this takes picked[0] again.
    s.element = e->picked[e->started++ % 8];
    s.target = e->target;
    s.trails[0] = e->trail;
    // Drawing sets the trails emitting; the tick bench draws nothing, so it starts them emitting.
    if (MPickingRecord* r = e->flights->Start(s)) r->emission = 2;
  }
}

bool MakeEngine(Engine* e) {
  char folder[] = "/tmp/velloc_bench_pickingXXXXXX";
  if (!mkdtemp(folder)) return false;
  e->folder = folder;
  if (!WriteWhiteTga(e->folder + "/white.tga") || !MSystem::Get().SetBaseFolder(folder)) return false;
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  e->viewport = std::make_unique<MViewport>();
  if (!e->viewport->CreateWindow(kW, kH, kW, kH, false)) return false;
  e->renderer = std::make_unique<MRenderer>();
  if (!e->renderer->Create(e->viewport.get())) return false;
  e->image = std::make_unique<MImageAsset>("white.tga");
  if (!e->image->Load()) return false;
  e->system = std::make_unique<MParticleSystemAsset>("data/_interface/particles/trail.particles");
  std::string text = kTrail;
  e->system->ReadText(&text[0]);
  e->system->SetImage(e->image.get(), MFrameParams(), 0);
  e->scripts = std::make_unique<MScriptSystem>("game");
  e->world = std::make_unique<MSceneWorld>(e->scripts.get());
  // The room holds the picked elements and the target, and the hud holds the trail element the
  // flights read their particles from.
  e->room = e->world->CreateScene("data/room", nullptr, "room", false);
  e->hud = e->world->CreateScene("data/hud", nullptr, "hud", false);
  if (!e->room || !e->hud) return false;
  for (int i = 0; i < 8; ++i) {
    e->picked[i] = Add(e->room, ("picked_" + std::to_string(i + 1)).c_str(), 100.0f + 100 * i, 200.0f + 40 * i, 48, 48);
    // The element's image link is cleared and its visual given the white image directly.
    e->picked[i]->imageElement = nullptr;
    e->picked[i]->visual->image = e->image.get();
  }
  e->target = Add(e->room, "target", kW / 2, kH - 40, 64, 64);
  e->trail = Add(e->hud, "ps_trail", 0, 0, 4, 4);
  // Gives the trail element the particle system that flights copy for their trails.
  e->trail->visual->particles = e->system.get();
  Rng().Seed(1);
  MReadHudTuning(nullptr, &e->tuning);
  e->particles = std::make_unique<MParticleWorld>();
  // Room for 200 flights × (30 + 2) = 6,400 particles, reserved up front.
  e->particles->Reserve(kFlights * (kTrailLife + 2));
  e->flights = std::make_unique<MPickingAnimations>();
  e->flights->SetTuning(&e->tuning);
  e->flights->SetParticles(e->particles.get());
  e->flights->SetScenes(e->hud, nullptr);
  // Staggered starts: one flight a tick until the steady number flies.
  for (int i = 0; i < 2 * kFlightTicks; ++i) {
    if (e->flights->Count() < kFlights) {
      MPickingStart s;
      s.element = e->picked[e->started++ % 8];
      s.target = e->target;
      s.trails[0] = e->trail;
      e->flights->Start(s);
    }
    e->flights->Step();
    // Drawing with a null renderer puts nothing on screen but still sets each new flight's trail
    // emitting.
    e->flights->Draw(nullptr);
  }
  TopUp(e);
  // TopUp fills any gap left after the 300 staggered ticks; start-up succeeds only with exactly
  // 200 flights.
  return e->flights->Count() == kFlights;
}

void EngineTick(Engine* e) {
  e->flights->Step();
  // Refilling after each step keeps the count at 200 for the next tick.
  TopUp(e);
}

void EngineDraw(void* user) {
  Engine* e = static_cast<Engine*>(user);
  e->flights->Draw(e->renderer.get());
  // Flushes before the one-pixel read-back so the batches are on the device when it waits for
  // them.
  e->renderer->Flush(false);
  uint8_t pixel[4];
  e->renderer->Device()->ReadPixels(MRect{0, 0, 1, 1}, pixel, 4);
}

Engine* g_engine = nullptr;

// Creates the engine once; a failed start marks the calling benchmark skipped.
bool EngineReady(benchmark::State& state) {
  if (g_engine) return true;
  g_engine = new Engine;
  if (MakeEngine(g_engine)) return true;
  state.SkipWithError("the flights did not start");
  return false;
}

void TickEngine(benchmark::State& state) {
  if (!EngineReady(state)) return;
  for (auto _ : state) EngineTick(g_engine);
  state.counters["flights"] = g_engine->flights->Count();
  // Reports the steady live trail particle count reached during the tick runs.
  state.counters["particles"] = g_engine->particles->LiveCount();
}

void FrameEngine(benchmark::State& state) {
  if (!EngineReady(state)) return;
  for (auto _ : state) {
    // The image and the trails move every frame as they do in a game.
    EngineTick(g_engine);
    g_engine->renderer->PresentFrame(EngineDraw, g_engine);
  }
  state.counters["flights"] = g_engine->flights->Count();
}

// ---- anchor: a plain SDL program ----

struct TrailParticle {
  // x and y hold the flight's placed position at spawn, ox and oy a random jitter around it.
  float x, y, ox, oy;
  int age;
};

struct Flight {
  // The source and target rectangles, the ticks since start, and next as the ring slot the next
  // trail particle takes.
  float sx, sy, sw, sh, tx, ty, tw, th;
  int counter;
  TrailParticle trail[kTrailLife];
  int next;
};

struct Anchor {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  std::vector<Flight> flights;
  std::vector<SDL_Vertex> vertices;
  // Seeded with 1 so the trail jitter repeats from run to run.
  MRandom random{1};
  int started = 0;
};

void Restart(Anchor* a, Flight* f) {
  const int i = a->started++ % 8;
  // Uses the same positions as the engine's picked elements: i = 3 gives (400, 320).
  f->sx = 100.0f + 100 * i;
  f->sy = 200.0f + 40 * i;
  f->sw = f->sh = 48;
  f->tx = kW / 2;
  f->ty = kH - 40;
  f->tw = f->th = 64;
  f->counter = 0;
  f->next = 0;
  // Setting age to kTrailLife marks every slot dead, so drawing skips it until it is respawned.
  for (TrailParticle& p : f->trail) p.age = kTrailLife;
}

bool MakeAnchor(Anchor* a) {
  a->window = SDL_CreateWindow("anchor", 0, 0, kW, kH, SDL_WINDOW_SHOWN);
  int index = -1;
  for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::string(info.name) == "software") index = i;
  }
  a->renderer = a->window ? SDL_CreateRenderer(a->window, index, SDL_RENDERER_TARGETTEXTURE) : nullptr;
  if (!a->renderer) return false;
  a->texture = SDL_CreateTexture(a->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, kTexture, kTexture);
  std::vector<uint32_t> pixels(kTexture * kTexture, 0xFFFFFFFFu);
  SDL_UpdateTexture(a->texture, nullptr, pixels.data(), kTexture * 4);
  SDL_SetTextureBlendMode(a->texture, SDL_BLENDMODE_BLEND);
  a->flights.resize(kFlights);
  for (int i = 0; i < kFlights; ++i) {
    Restart(a, &a->flights[i]);
    // Staggers the counters from 0 to 149: flight 100 starts at 100 × 150 / 200 = 75, so restarts
    // spread across ticks.
    a->flights[i].counter = i * kFlightTicks / kFlights;
  }
  // The most a frame can write: 30 trail quads plus 1 image quad per flight, at 6 vertices each,
  // which is 37,200 vertices.
  a->vertices.resize(static_cast<size_t>(kFlights) * (kTrailLife + 1) * 6);
  return true;
}

void Place(const Flight& f, float* x, float* y, float* w, float* h) {
  // t runs from 0 to 1 over the flight. rise = t − t² peaks at 0.25 when t = 0.5, lifting y by 25
  // pixels and growing the size by 25 %. At t = 0.5, h = 56, w = 56 × 56 / 48 ≈ 65.3, and both are
  // then scaled by 1.25.
  const float t = static_cast<float>(f.counter) / kFlightTicks, rise = t - t * t;
  *x = f.sx + (f.tx - f.sx) * t;
  *y = f.sy + (f.ty - f.sy) * t - 100.0f * rise;
  *h = f.sh + t * (f.th - f.sh);
  *w = f.sw * *h / f.sh;
  *w *= 1.0f + rise;
  *h *= 1.0f + rise;
}

void AnchorTick(Anchor* a) {
  for (Flight& f : a->flights) {
    for (TrailParticle& p : f.trail) ++p.age;
    // The counter runs from 1 to 150; on reaching 151 the flight restarts and emits no particle
    // that tick.
    if (++f.counter > kFlightTicks) {
      Restart(a, &f);
      continue;
    }
    float x, y, w, h;
    Place(f, &x, &y, &w, &h);
    TrailParticle& p = f.trail[f.next];
    // After 30 ticks the ring comes round and overwrites its oldest particle.
    f.next = (f.next + 1) % kTrailLife;
    p.x = x;
    p.y = y;
    // Jitter of (u − 0.5) × 8, within ±4 pixels for u in [0, 1).
    p.ox = (static_cast<float>(a->random.NextDouble()) - 0.5f) * 8.0f;
    p.oy = (static_cast<float>(a->random.NextDouble()) - 0.5f) * 8.0f;
    p.age = 0;
  }
}

// Takes the vertex pointer by reference so callers can append quads one after another; each writes
// 6 white vertices tinted by alpha.
void Quad(SDL_Vertex*& v, float x0, float y0, float x1, float y1, uint8_t alpha) {
  const float px[4] = {x0, x1, x1, x0}, py[4] = {y0, y0, y1, y1};
  const float tu[4] = {0, 1, 1, 0}, tv[4] = {0, 0, 1, 1};
  static const int kOrder[6] = {0, 1, 2, 0, 2, 3};
  for (int k = 0; k < 6; ++k) {
    const int j = kOrder[k];
    v->position = SDL_FPoint{px[j], py[j]};
    v->color = SDL_Color{255, 255, 255, alpha};
    v->tex_coord = SDL_FPoint{tu[j], tv[j]};
    ++v;
  }
}

void AnchorFrame(Anchor* a) {
  AnchorTick(a);
  SDL_SetRenderDrawColor(a->renderer, 0, 0, 0, 255);
  SDL_RenderClear(a->renderer);
  SDL_Vertex* v = a->vertices.data();
  for (const Flight& f : a->flights) {
    for (const TrailParticle& p : f.trail) {
      if (p.age >= kTrailLife) continue;
      const float life = static_cast<float>(p.age) / kTrailLife;
      // The half-size shrinks from 3 to 1 over life, and alpha fades with it. Life 0.5 gives half
      // 2 and alpha 127, because the cast truncates 127.5.
      const float half = (6.0f - 4.0f * life) * 0.5f;
      Quad(v, p.x + p.ox - half, p.y + p.oy - half, p.x + p.ox + half, p.y + p.oy + half,
           static_cast<uint8_t>(255.0f * (1.0f - life)));
    }
    float x, y, w, h;
    Place(f, &x, &y, &w, &h);
    // The image quad is written after its trail, so it draws over it within the single geometry
    // call.
    Quad(v, x - w / 2, y - h / 2, x + w / 2, y + h / 2, 255);
  }
  // The vertex count comes from how far Quad advanced v.
  const int count = static_cast<int>(v - a->vertices.data());
  SDL_RenderGeometry(a->renderer, a->texture, a->vertices.data(), count, nullptr, 0);
  uint8_t pixel[4];
  SDL_Rect one = {0, 0, 1, 1};
  SDL_RenderReadPixels(a->renderer, &one, SDL_PIXELFORMAT_RGBA32, pixel, 4);
  SDL_RenderPresent(a->renderer);
}

Anchor g_anchor;

bool AnchorReady(benchmark::State& state) {
  // A renderer that already exists means the anchor was built; otherwise it is built now.
  if (g_anchor.renderer || MakeAnchor(&g_anchor)) return true;
  state.SkipWithError(SDL_GetError());
  return false;
}

void TickAnchor(benchmark::State& state) {
  if (!AnchorReady(state)) return;
  for (auto _ : state) AnchorTick(&g_anchor);
}

void FrameAnchor(benchmark::State& state) {
  if (!AnchorReady(state)) return;
  for (auto _ : state) AnchorFrame(&g_anchor);
}

}  // namespace

BENCHMARK(TickEngine)->Name("picking200_tick:engine")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(TickAnchor)->Name("picking200_tick:anchor")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(FrameEngine)->Name("picking200_frame:engine")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FrameAnchor)->Name("picking200_frame:anchor")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // The last argument 0 keeps a video driver already set in the environment.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_engine) {
    const std::string folder = g_engine->folder;
    g_engine->flights.reset();
    g_engine->particles.reset();
    g_engine->world.reset();
    g_engine->scripts.reset();
    g_engine->system.reset();
    g_engine->image.reset();
    g_engine->renderer.reset();
    g_engine->viewport.reset();
    delete g_engine;
    // rmdir only succeeds on an empty folder, so white.tga is removed first.
    std::remove((folder + "/white.tga").c_str());
    rmdir(folder.c_str());
  }
  if (g_anchor.texture) SDL_DestroyTexture(g_anchor.texture);
  if (g_anchor.renderer) SDL_DestroyRenderer(g_anchor.renderer);
  if (g_anchor.window) SDL_DestroyWindow(g_anchor.window);
  SDL_Quit();
  return 0;
}
