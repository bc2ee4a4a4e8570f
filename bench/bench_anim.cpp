// Key-frame tracks of 2,000 animated elements per tick: the engine's effect step (clock, finishing
// rules, bisection over each track, the screen-centre offset, dirty marks) against a plain loop that
// keeps its own times and runs the same bisection and linear interpolation over the same keys.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "scene/anim_effects.h"
#include "scene/anim_track.h"
#include "scene/properties.h"
#include "scene/scene.h"
#include "scene/scene_file.h"
#include "scene/scene_world.h"
#include "script/script_system.h"

namespace {

constexpr int kElements = 2000;
constexpr int kKeys = 12;  // per track; x, y, angle and alpha are animated

// The scene text: every element has four tracks of kKeys keys over 6 s, shaped differently per element.
std::string SceneText() {
  std::string text;
  for (int i = 0; i < kElements; ++i) {
    text += "O e" + std::to_string(i) + "\n";
    const char channels[4] = {'X', 'Y', 'A', 'B'};
    for (int c = 0; c < 4; ++c) {
      text += std::string(1, channels[c]) + " " + std::to_string(kKeys) + "\n";
      for (int k = 0; k < kKeys; ++k) {
        const int time = k * 600 / (kKeys - 1);
        const int value = c == 3 ? (k % 2) : ((i * 37 + k * 53 * (c + 1)) % 400);
        text += "K " + std::to_string(time) + " " + std::to_string(value) + "\n";
      }
    }
    text += ".\n";
  }
  return text;
}

struct AnimWorld {
  MScriptSystem scripts{"game"};
  MSceneWorld world{&scripts};
  MScene* scene = nullptr;
  AnimWorld() {
    scene = world.CreateScene("data/bench", nullptr, "bench", false);
    const std::string text = SceneText();
    MReadSceneLines(scene, text.c_str(), text.size());
    for (MElement* e : scene->elements) {
      // Forward loops, each element at its own phase.
      MAnimateElement(e, 0.0f, 0.0f, 1.0f, true, nullptr, false);
      e->time = static_cast<float>(e->index % 600);
    }
    scene->running = 1;
  }
};

void TracksEngine(benchmark::State& state) {
  AnimWorld w;
  for (auto _ : state) {
    w.scene->running = 1;
    MAdvanceEffects(w.scene);
    benchmark::DoNotOptimize(w.scene->elements[kElements - 1]->channels[kChannelX]);
  }
}

// The plain reference: the same keys, one time per element, bisection and linear interpolation.
void TracksAnchor(benchmark::State& state) {
  AnimWorld w;
  struct Plain {
    const MAnimKey* keys[4];
    uint32_t count[4];
    float time;
    float out[4];
  };
  const int channels[4] = {kChannelX, kChannelY, kChannelAngle, kChannelAlpha};
  std::vector<Plain> plain(kElements);
  for (int i = 0; i < kElements; ++i) {
    const MElement* e = w.scene->elements[static_cast<size_t>(i)];
    for (int c = 0; c < 4; ++c) {
      plain[static_cast<size_t>(i)].keys[c] = e->visual->tracks[channels[c]].keys;
      plain[static_cast<size_t>(i)].count[c] = e->visual->tracks[channels[c]].count;
    }
    plain[static_cast<size_t>(i)].time = e->time;
  }
  for (auto _ : state) {
    for (Plain& p : plain) {
      p.time += 1.0f;
      const float t = std::fmod(p.time * 0.01f, 6.0f);
      for (int c = 0; c < 4; ++c) {
        const MAnimKey* k = p.keys[c];
        uint32_t lo = 0, hi = p.count[c] - 1;
        while (hi - lo > 1) {
          const uint32_t mid = (lo + hi) / 2;
          if (k[mid].time <= t)
            lo = mid;
          else
            hi = mid;
        }
        p.out[c] = k[lo].value + (k[hi].value - k[lo].value) * ((t - k[lo].time) / (k[hi].time - k[lo].time));
      }
    }
    benchmark::DoNotOptimize(plain[kElements - 1].out[0]);
  }
}

}  // namespace

BENCHMARK(TracksEngine)->Name("anim_tracks_2000:engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(TracksAnchor)->Name("anim_tracks_2000:anchor")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
