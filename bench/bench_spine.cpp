// 50 skeletons of the size of the usual example character (64 bones, 52 region slots, Bézier-curved
// rotation and translation keys on every bone, a two-bone IK leg) animated and drawn each frame on the
// software device, against a plain SDL program that does the forward kinematics of the same hierarchy
// with linearly interpolated angles and hands the same quads to SDL_RenderGeometry. "spine50:posing"
// measures the animation state and world transforms alone (the goal: under 50 µs a skeleton). The
// engine side counts its heap allocations per warm frame (expected 0).
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "assets/asset_spine.h"
#include "assets/spine_skeleton.h"
#include "core/system.h"
#include "render/render_device.h"
#include "render/renderer.h"
#include "render/viewport.h"

// ---- allocation count (this program only) ----

static std::atomic<long> g_allocations{0};
// Out of line, so that the compiler does not pair the malloc and free across the replaced operators.
__attribute__((noinline)) static void* CountedAllocate(size_t size) {
  ++g_allocations;
  void* p = std::malloc(size ? size : 1);
  if (!p) std::abort();
  return p;
}
__attribute__((noinline)) static void CountedFree(void* p) { std::free(p); }
void* operator new(size_t size) { return CountedAllocate(size); }
void* operator new[](size_t size) { return CountedAllocate(size); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, size_t) noexcept { CountedFree(p); }

namespace {

constexpr int kW = 1024, kH = 768;
constexpr int kSkeletons = 50;
constexpr int kBones = 64, kSlots = 52, kKeys = 5;
constexpr float kDuration = 1.0f;

// The rig: bone i hangs from bone (i - 1) / 3 * ... a tree four levels deep; bones 1..52 carry a slot.
int ParentOf(int bone) { return bone == 0 ? -1 : (bone - 1) / 3; }
// Gives each key an angle in degrees from -30 to 29; bone 1 at key 0 gives 37 % 60 - 30 = 7, and
// bone 0 at key 1 gives 53 - 30 = 23. The anchor calls the same function, so both sides pose the
// same angles.
float KeyAngle(int bone, int key) { return float((bone * 37 + key * 53) % 60) - 30.0f; }

// Builds the rig as Spine JSON text. Bone i sits at (12, i % 5) from its parent with setup
// rotation i * 7 % 90, and slot i hangs on bone i + 1 with region r(i % 16). The walk animation
// gives every bone five rotate keys, evenly spaced over kDuration, and three translate keys.
std::string RigJson() {
  std::string j = "{\"skeleton\": {\"spine\": \"3.8.55\"}, \"bones\": [{\"name\": \"b0\"}";
  for (int i = 1; i < kBones; ++i)
    j += ",{\"name\": \"b" + std::to_string(i) + "\", \"parent\": \"b" + std::to_string(ParentOf(i)) +
         "\", \"x\": 12, \"y\": " + std::to_string(i % 5) + ", \"rotation\": " + std::to_string(i * 7 % 90) +
         ", \"length\": 12}";
  j += "], \"slots\": [";
  for (int i = 0; i < kSlots; ++i)
    j += std::string(i ? "," : "") + "{\"name\": \"s" + std::to_string(i) + "\", \"bone\": \"b" + std::to_string(i + 1) +
         "\", \"attachment\": \"r" + std::to_string(i % 16) + "\"}";
  // A two-bone leg reaching for the last bone.
  j += "], \"ik\": [{\"name\": \"leg\", \"bones\": [\"b4\", \"b13\"], \"target\": \"b63\"}], \"skins\": {\"default\": {";
  for (int i = 0; i < kSlots; ++i)
    j += std::string(i ? "," : "") + "\"s" + std::to_string(i) + "\": {\"r" + std::to_string(i % 16) +
         "\": {\"x\": 6, \"width\": 16, \"height\": 12, \"rotation\": 10}}";
  j += "}}, \"animations\": {\"walk\": {\"bones\": {";
  for (int i = 0; i < kBones; ++i) {
    j += std::string(i ? "," : "") + "\"b" + std::to_string(i) + "\": {\"rotate\": [";
    for (int k = 0; k < kKeys; ++k)
      j += std::string(k ? "," : "") + "{\"time\": " + std::to_string(kDuration * k / (kKeys - 1)) +
           ", \"angle\": " + std::to_string(KeyAngle(i, k)) + ", \"curve\": 0.25, \"c2\": 0, \"c3\": 0.75}";
    j += "], \"translate\": [{\"time\": 0}, {\"time\": 0.5, \"x\": 2, \"y\": 1}, {\"time\": 1}]}";
  }
  // Closes the walk bones object, the walk animation, the animations object and the root object.
  j += "}}}}";
  return j;
}

// Lays the 16 regions, each 16 x 12, on a 4 x 4 grid with a 16-pixel pitch; r5 sits at xy 16, 16.
// Every slot names one of these regions.
std::string RigAtlas() {
  std::string a = "page.tga\nsize: 64,64\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n";
  for (int i = 0; i < 16; ++i)
    a += "r" + std::to_string(i) + "\n  rotate: false\n  xy: " + std::to_string(i % 4 * 16) + ", " +
         std::to_string(i / 4 * 16) + "\n  size: 16, 12\n  orig: 16, 12\n  offset: 0, 0\n  index: -1\n";
  return a;
}

// Builds an 18-byte header followed by 64 x 64 pixels of four bytes each, 16,402 bytes in all. The
// pixel bytes vary with the pixel index.
std::string PageTga() {
  std::string data(18, '\0');
  data[2] = 2, data[12] = 64, data[14] = 64, data[16] = 32, data[17] = 0x28;
  for (int i = 0; i < 64 * 64; ++i) data += std::string{char(40 + i % 200), char(i / 64 * 3), char(200), char(255)};
  return data;
}

bool WriteFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose runs even after a short write, so the file is always closed. The result is true only
  // when every byte was written and the close succeeded.
  return std::fclose(f) == 0 && ok;
}

// ---- engine ----

struct Engine {
  // Temporary root folder created by MakeEngine; main removes its files and directories after the
  // run.
  std::string folder;
  std::unique_ptr<MViewport> viewport;
  std::unique_ptr<MRenderer> renderer;
  // Fifty separate assets loaded from the same folder, so each keeps its own animation time.
  std::vector<std::unique_ptr<MSpineAsset>> skeletons;
};

bool MakeEngine(Engine* e) {
  // mkdtemp overwrites the XXXXXX in place, which is why the template is a writable array and not
  // a string literal.
  char folder[] = "/tmp/velloc_bench_spineXXXXXX";
  if (!mkdtemp(folder)) return false;
  e->folder = folder;
  const std::string project = e->folder + "/data/rig";
  // The directories must exist before the files are written. Setting the base folder lets the
  // relative path "data/rig" resolve to them. Any failure stops the chain through short-circuit
  // evaluation.
  if (mkdir((e->folder + "/data").c_str(), 0700) != 0 || mkdir(project.c_str(), 0700) != 0 || !WriteFile(project + "/_rig.json", RigJson()) ||
      !WriteFile(project + "/_rig.atlas", RigAtlas()) || !WriteFile(project + "/page.tga", PageTga()) ||
      !MSystem::Get().SetBaseFolder(folder))
    return false;
  // The hint is set before the viewport creates its renderer, so the engine draws through SDL's
  // software driver just as the anchor does.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  e->viewport = std::make_unique<MViewport>();
  if (!e->viewport->CreateWindow(kW, kH, kW, kH, false)) return false;
  e->renderer = std::make_unique<MRenderer>();
  if (!e->renderer->Create(e->viewport.get())) return false;
  for (int i = 0; i < kSkeletons; ++i) {
    e->skeletons.push_back(std::make_unique<MSpineAsset>("data/rig"));
    auto& s = e->skeletons.back();
    // Skeleton i starts its looping walk with 0.02 * i, the same value the anchor stores as that
    // skeleton's starting time.
    if (!s->Load() || !s->Play("walk", true, 0.02f * float(i), 0)) return false;
  }
  return true;
}

// PresentFrame callback. It places the 50 skeletons at half scale on a 10-column grid with 90 px
// columns and 130 px rows; skeleton 23 lands at (370, 410). After flushing, it reads back one
// pixel so the queued drawing has to finish within the frame.
void EngineDraw(void* user) {
  Engine* e = static_cast<Engine*>(user);
  const MColor white = {255, 255, 255, 255};
  for (int i = 0; i < kSkeletons; ++i) {
    MSpinePlacement place;
    place.x = float(100 + i % 10 * 90);
    place.y = float(150 + i / 10 * 130);
    place.scaleX = place.scaleY = 0.5f;
    e->skeletons[size_t(i)]->Draw(e->renderer.get(), nullptr, nullptr, place, white, kBlendAlpha);
  }
  e->renderer->Flush(false);
  uint8_t pixel[4];
  e->renderer->Device()->ReadPixels(MRect{0, 0, 1, 1}, pixel, 4);
}

void EngineFrame(Engine* e) {
  // Every skeleton advances 10 ms before drawing, so each timed frame includes both the animation
  // step and the draw.
  for (auto& s : e->skeletons) s->Advance(0.01f);
  e->renderer->PresentFrame(EngineDraw, e);
}

// Built on first use by either engine benchmark and shared by both; main tears it down.
Engine* g_engine = nullptr;

bool EnsureEngine(benchmark::State& state) {
  if (g_engine) return true;
  g_engine = new Engine;
  if (MakeEngine(g_engine)) return true;
  state.SkipWithError("the Spine rig did not load");
  return false;
}

void SpineEngine(benchmark::State& state) {
  if (!EnsureEngine(state)) return;
  // The extra frame is left out of the allocation count.
  EngineFrame(g_engine);  // warm-up
  // Heap allocations of ten warm frames, counted outside the timing loop (whose own bookkeeping may
  // allocate).
  const long before = g_allocations.load();
  for (int i = 0; i < 10; ++i) EngineFrame(g_engine);
  const long allocations = g_allocations.load() - before;
  // Stats are reset after the counted frames, so the triangle counter covers only the timed
  // iterations.
  g_engine->renderer->ResetStats();
  for (auto _ : state) EngineFrame(g_engine);
  state.SetItemsProcessed(state.iterations() * kSkeletons);
  // Allocations over ten frames divided by ten; 30 allocations would report 3 per frame.
  state.counters["allocs/frame"] = double(allocations) / 10.0;
  // kIsRate divides the count by elapsed time and kInvert flips it, which gives time per skeleton.
  state.counters["us/skeleton"] = benchmark::Counter(double(state.iterations() * kSkeletons),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // Triangles accumulated since ResetStats divided by iterations, which gives triangles per frame.
  state.counters["triangles"] = double(g_engine->renderer->Stats().triangles) / double(state.iterations());
}

// Posing alone: the animation state applied and the world transforms (with IK) computed.
void SpinePosing(benchmark::State& state) {
  // Runs on the same skeletons that SpineEngine left behind, so their animation time carries on
  // from where that benchmark stopped.
  if (!EnsureEngine(state)) return;
  for (auto _ : state) {
    for (auto& s : g_engine->skeletons) {
      s->Advance(0.01f);
      // Advancing alone does not produce world transforms, so they are computed here explicitly;
      // no drawing takes place.
      s->Skeleton()->UpdateWorldTransform();
    }
  }
  state.SetItemsProcessed(state.iterations() * kSkeletons);
  state.counters["us/skeleton"] = benchmark::Counter(double(state.iterations() * kSkeletons),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- anchor: plain forward kinematics with SDL_RenderGeometry ----

struct Anchor {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  // One six-vertex quad per slot per skeleton: 50 x 52 x 6 = 15,600 vertices, rewritten in place
  // each frame.
  std::vector<SDL_Vertex> vertices;
  // Per-skeleton animation clock in seconds, wrapped to kDuration.
  float time[kSkeletons] = {};
};

bool MakeAnchor(Anchor* a) {
  a->window = SDL_CreateWindow("anchor", 0, 0, kW, kH, SDL_WINDOW_SHOWN);
  int index = -1;
  // Picks the index of the last driver named "software". If none matches, the index stays -1 and
  // SDL picks a driver itself.
  for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::string(info.name) == "software") index = i;
  }
  a->renderer = a->window ? SDL_CreateRenderer(a->window, index, SDL_RENDERER_TARGETTEXTURE) : nullptr;
  if (!a->renderer) return false;
  a->texture = SDL_CreateTexture(a->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 64, 64);
  // A single flat colour fills the texture, since the anchor measures geometry throughput and not
  // texture content.
  std::vector<uint32_t> pixels(64 * 64, 0xFFC08040u);
  SDL_UpdateTexture(a->texture, nullptr, pixels.data(), 64 * 4);
  SDL_SetTextureBlendMode(a->texture, SDL_BLENDMODE_BLEND);
  a->vertices.resize(size_t(kSkeletons) * kSlots * 6);
  for (int i = 0; i < kSkeletons; ++i) a->time[i] = 0.02f * float(i);
  return true;
}

void AnchorFrame(Anchor* a) {
  SDL_SetRenderDrawColor(a->renderer, 0, 0, 0, 255);
  SDL_RenderClear(a->renderer);
  SDL_Vertex* v = a->vertices.data();
  float wa[kBones], wb[kBones], wc[kBones], wd[kBones], wx[kBones], wy[kBones];
  for (int k = 0; k < kSkeletons; ++k) {
    // fmod wraps the clock at kDuration, so the walk loops just as the engine's looped animation
    // does.
    a->time[k] = std::fmod(a->time[k] + 0.01f, kDuration);
    const float f = a->time[k] / kDuration * (kKeys - 1);
    // With time 0.6, f = 2.4, so key 2 is used with p = 0.4. The clamp to key 3 keeps key + 1
    // within the five keys.
    const int key = std::min(int(f), kKeys - 2);
    const float p = f - float(key);
    for (int i = 0; i < kBones; ++i) {
      // Setup rotation plus the linearly interpolated key angle, converted from degrees to
      // radians.
      const float angle = (float(i * 7 % 90) + KeyAngle(i, key) + (KeyAngle(i, key + 1) - KeyAngle(i, key)) * p) * 0.0174533f;
      const float c = std::cos(angle) * 0.5f, s = std::sin(angle) * 0.5f;
      const int parent = ParentOf(i);
      if (parent < 0) {
        // The root's matrix is the rotation halved for the 0.5 placement scale, with the y row
        // negated so that bone-space y turns into screen y.
        wa[i] = c, wb[i] = -s, wc[i] = -s, wd[i] = -c;
        wx[i] = float(100 + k % 10 * 90), wy[i] = float(150 + k / 10 * 130);
      } else {
        const float lx = 12, ly = float(i % 5);
        // ParentOf(i) is always below i, so one forward pass finds the parent's world matrix
        // already filled in.
        wx[i] = wa[parent] * lx + wb[parent] * ly + wx[parent];
        wy[i] = wc[parent] * lx + wd[parent] * ly + wy[parent];
        wa[i] = wa[parent] * c + wb[parent] * s, wb[i] = -wa[parent] * s + wb[parent] * c;
        wc[i] = wc[parent] * c + wd[parent] * s, wd[i] = -wc[parent] * s + wd[parent] * c;
        // c and s were halved for the root's scale, so the product is doubled to keep the parent's
        // scale without halving it again.
        wa[i] *= 2, wb[i] *= 2, wc[i] *= 2, wd[i] *= 2;
      }
    }
    for (int slot = 0; slot < kSlots; ++slot) {
      // Slot i hangs on bone i + 1, matching the JSON slots.
      const int b = slot + 1;
      // The corners span a 16 x 12 box centred at x = 6, matching the region attachment's x, width
      // and height; the attachment's 10-degree rotation is not applied.
      const float lx[4] = {-2, -2, 14, 14}, ly[4] = {-6, 6, 6, -6};
      // u runs to 16 / 64 = 0.25 and v to about 12 / 64, which is one region's corner of the 64 x
      // 64 texture.
      const float tu[4] = {0, 0, 0.25f, 0.25f}, tv[4] = {0.19f, 0, 0, 0.19f};
      // Splits each quad into the triangles 0-1-2 and 0-2-3.
      static const int kOrder[6] = {0, 1, 2, 0, 2, 3};
      for (int n = 0; n < 6; ++n) {
        const int j = kOrder[n];
        v->position = SDL_FPoint{wa[b] * lx[j] + wb[b] * ly[j] + wx[b], wc[b] * lx[j] + wd[b] * ly[j] + wy[b]};
        v->color = SDL_Color{255, 255, 255, 255};
        v->tex_coord = SDL_FPoint{tu[j], tv[j]};
        ++v;
      }
    }
  }
  // All 15,600 vertices go out in one unindexed call.
  SDL_RenderGeometry(a->renderer, a->texture, a->vertices.data(), int(a->vertices.size()), nullptr, 0);
  uint8_t pixel[4];
  SDL_Rect one = {0, 0, 1, 1};
  // Reads back one pixel before presenting, as the engine side does.
  SDL_RenderReadPixels(a->renderer, &one, SDL_PIXELFORMAT_RGBA32, pixel, 4);
  SDL_RenderPresent(a->renderer);
}

// Zero-initialised; a null renderer means MakeAnchor has not yet succeeded.
Anchor g_anchor;

void SpineAnchor(benchmark::State& state) {
  if (!g_anchor.renderer && !MakeAnchor(&g_anchor)) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  AnchorFrame(&g_anchor);  // warm-up
  for (auto _ : state) AnchorFrame(&g_anchor);
  state.SetItemsProcessed(state.iterations() * kSkeletons);
  state.counters["us/skeleton"] = benchmark::Counter(double(state.iterations() * kSkeletons),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(SpineEngine)->Name("spine50:engine")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SpineAnchor)->Name("spine50:anchor")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SpinePosing)->Name("spine50posing:engine")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // The final 0 leaves any SDL_VIDEODRIVER the caller already set, so the dummy driver is used
  // only by default.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_engine) {
    // Skeletons, renderer and viewport are released in the reverse of their creation order.
    g_engine->skeletons.clear();
    g_engine->renderer.reset();
    g_engine->viewport.reset();
    const std::string folder = g_engine->folder;
    // The files go first, then the directories from the innermost outwards, because rmdir removes
    // only empty directories.
    for (const char* f : {"/data/rig/_rig.json", "/data/rig/_rig.atlas", "/data/rig/page.tga"})
      std::remove((folder + f).c_str());
    rmdir((folder + "/data/rig").c_str());
    rmdir((folder + "/data").c_str());
    rmdir(folder.c_str());
    delete g_engine;
  }
  if (g_anchor.texture) SDL_DestroyTexture(g_anchor.texture);
  if (g_anchor.renderer) SDL_DestroyRenderer(g_anchor.renderer);
  if (g_anchor.window) SDL_DestroyWindow(g_anchor.window);
  SDL_Quit();
  return 0;
}
