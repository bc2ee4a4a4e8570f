// The per-tick sound step with 64 fading loops in the playing list and 200 sounds waiting in the
// delayed list (the music fading in), against a plain loop over the same 64 fade records and 200
// counters doing the same arithmetic. The backend only records the mixer level: the mixer's own cost is
// SDL_mixer's, not the control's. Goal: under 5 us per tick.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "assets/asset_sound.h"
#include "core/names.h"
#include "engine/sound_control.h"
#include "scene/group.h"

namespace {

constexpr int kPlaying = 64;
constexpr int kDelayed = 200;

class QuietBackend : public MSoundBackend {
 public:
  void Acquire(MSoundAsset*) override {}
  void Release(MSoundAsset*) override {}
  void Start(MSoundAsset*) override {}
  void Stop(MSoundAsset*) override {}
  bool IsPlaying(const MSoundAsset*) const override { return true; }
  void SetMixerVolume(MSoundAsset*, float volume) override { last = volume; }
  float last = 0.0f;
};

struct SoundSet {
  std::vector<std::unique_ptr<MSoundAsset>> assets;
  std::vector<std::unique_ptr<MSceneSound>> sounds;
  MSceneSound* Make(const std::string& name, const char* options) {
    assets.push_back(std::make_unique<MSoundAsset>(name.c_str()));
    assets.back()->SetRolesFromName(name.c_str());
    assets.back()->ParseOptions(options);
    sounds.push_back(std::make_unique<MSceneSound>());
    MSceneSound* s = sounds.back().get();
    s->name = Intern(name.c_str());
    s->asset = assets.back().get();
    s->self = MValue::Ref(kTagSound, s);
    return s;
  }
};

void SoundStepEngine(benchmark::State& state) {
  QuietBackend backend;
  MSoundControl control(&backend);
  SoundSet set;
  std::vector<MSceneSound*> loops;
  for (int i = 0; i < kPlaying; ++i) {
    loops.push_back(set.Make("loop_" + std::to_string(i), "L"));
    // The backend says every sound plays: the first call sets the level, the second starts a long fade.
    control.Sound(loops.back()->self, MValue::Number(0.5), MValue(), MValue(), MValue());
    control.Sound(loops.back()->self, MValue::Number(0.6), MValue(), MValue::Number(1e5), MValue());
  }
  MSceneSound* click = set.Make("click", "");
  for (int i = 0; i < kDelayed; ++i) control.Sound(click->self, MValue::Number(1), MValue::Number(1e4), MValue(), MValue());
  control.Music(set.Make("m_theme", "L"), MValue::Number(1e4));
  control.Step();
  for (auto _ : state) {
    control.Step();
    benchmark::DoNotOptimize(backend.last);
  }
  if (control.PlayingCount() != kPlaying || control.DelayedCount() != kDelayed) state.SkipWithError("lists changed");
}
BENCHMARK(SoundStepEngine)->Name("SoundStep:engine");

void SoundStepAnchor(benchmark::State& state) {
  struct Fade {
    float level, target;
    int ticks;
  };
  std::vector<Fade> fades(kPlaying, Fade{0.0f, 0.5f, 10000000});
  std::vector<int> delays(kDelayed, 1000000);
  float out = 0.0f, music = 0.0f;
  for (auto _ : state) {
    for (int i = kPlaying - 1; i >= 0; --i) {
      Fade& f = fades[size_t(i)];
      if (f.ticks > 0) {
        f.level += (f.target - f.level) / float(f.ticks);
        --f.ticks;
      }
      float v = f.level * 0.7f * 0.5f;
      out = v > 1.0f ? 1.0f : v;
      benchmark::DoNotOptimize(out);
    }
    for (int i = kDelayed - 1; i >= 0; --i) --delays[size_t(i)];
    music += 1e-4f;
    benchmark::DoNotOptimize(music);
    benchmark::DoNotOptimize(delays.data());
  }
}
BENCHMARK(SoundStepAnchor)->Name("SoundStep:anchor");

}  // namespace

BENCHMARK_MAIN();
