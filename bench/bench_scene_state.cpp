// Saved scene states: 30 played scenes of 200 elements that scripts all changed (moved, turned, hidden,
// sized, a script variable on every fourth), written and read back through the savegame stream, against
// copying the same number of bytes into a buffer and out of it again. Counters give the bytes and the
// time per element.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets/asset_manager.h"
#include "core/log.h"
#include "scene/element.h"
#include "scene/scene_file.h"
#include "scene/scene_state.h"
#include "scene/scene_world.h"
#include "script/save_stream.h"
#include "script/script_system.h"

namespace {

// Thirty scenes of 200 elements give 6,000 elements in all, the count that Counters divides the
// time by.
constexpr int kScenes = 30;
constexpr int kElements = 200;

// Built once and shared by all four benchmarks. The constructor reads the scenes, records their
// baselines and then changes every element. Write and Read walk the scenes in the same order, so a
// stream made by Write can be read back by Read.
struct StateWorld {
  MAssetManager assets;
  MScriptSystem scripts{"game"};
  MSceneWorld world{&scripts};
  std::vector<MScene*> scenes;

  StateWorld() {
    // The observer drops every log message, so logging during setup stays out of the benchmark
    // output.
    MLogSetObserver([](int, const char*, const char*, void*) {}, nullptr);
    std::string text;
    char line[96];
    for (int i = 0; i < kElements; ++i) {
      // The same text block is repeated with the element number 1 to 200, so every scene reads an
      // identical list of elements. The longest block, for item_200, is 41 characters, which fits
      // the 96-byte buffer.
      std::snprintf(line, sizeof line, "O item_%d\nD 40 30\nA 2\nK 0 0\nK 200 360\n.\n", i + 1);
      text += line;
    }
    for (int s = 0; s < kScenes; ++s) {
      const std::string name = "room_" + std::to_string(s + 1);
      MScene* scene = world.CreateScene(("data/" + name).c_str(), nullptr, name.c_str(), false);
      MReadSceneLines(scene, text.c_str(), text.size());
      scenes.push_back(scene);
    }
    // Baselines are taken from the values as read and before the changes below. This is why the
    // changes below count as state to save.
    MRememberBaselines(&world);
    MName* note = InternPermanent("note");
    for (MScene* scene : scenes) {
      int i = 0;
      // i counts only the non-null elements, because the continue skips the increment. For
      // example, element 6 gets x 18, y 30 and angle 6, stays visible because 6 is even, and gets
      // a 64 by 32 size because 6 % 3 is 0. It gets no note because 6 % 4 is 2, and its time is
      // -6.
      for (MElement* e : scene->elements) {
        if (!e) continue;
        e->flags |= kElementScriptChanged | kElementScriptXY | kElementScriptAngle;
        e->channels[kChannelX] = float(i * 3);
        e->channels[kChannelY] = float(i * 5);
        e->channels[kChannelAngle] = float(i % 360);
        // Odd positions lose the visible flag, so half of each scene is hidden.
        if (i % 2) e->flags &= ~uint32_t(kElementVisible);
        if (i % 3 == 0) {
          // A size is allocated only when the element has none yet. An existing one is overwritten
          // in place.
          if (!e->size) e->size = world.NewSize();
          e->size->width = 64;
          e->size->height = 32;
        }
        if (i % 4 == 0) e->variables.Set(note, MValue::Number(i));
        e->time = -float(i);
        // The previous time is set equal to the time, so both fields hold the same changed value.
        e->previousTime = e->time;
        ++i;
      }
    }
  }

  // Each scene's name goes into the stream before its state. Read checks that name to make sure it
  // is restoring the right scene.
  void Write(MSaveStream& out) {
    for (MScene* scene : scenes) {
      MName* name = scene->name;
      out.SyncText(&name);
      MTransferSceneState(scene, out);
    }
  }
  // Read stops at the first scene whose name differs from the one written, or whose state fails to
  // transfer. Scenes restored before that point keep their new values.
  bool Read(MSaveStream& in) {
    for (MScene* scene : scenes) {
      MName* name = nullptr;
      in.SyncText(&name);
      if (name != scene->name || !MTransferSceneState(scene, in)) return false;
    }
    return true;
  }
};

// The function-local static is built on the first call. The cost of building the scenes therefore
// falls outside every timed loop.
StateWorld& World() {
  static StateWorld world;
  return world;
}

// With a value of 6,000 × 1e-6, the iteration-invariant rate becomes iterations × 0.006 per
// second, and kInvert turns it into microseconds per element. For example, 3 ms per iteration
// gives 0.003 / 0.006 = 0.5 µs per element.
void Counters(benchmark::State& state, size_t bytes) {
  state.counters["bytes"] = double(bytes);
  state.counters["us_per_element"] = benchmark::Counter(double(kScenes * kElements) * 1e-6,
                                                        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One untimed write fixes the byte count, so the anchors copy exactly as many bytes as the engine
// writes.
size_t StateBytes() {
  MSaveStream out(&World().scripts);
  World().Write(out);
  return out.Bytes().size();
}

void SaveEngine(benchmark::State& state) {
  StateWorld& w = World();
  size_t bytes = 0;
  for (auto _ : state) {
    MSaveStream out(&w.scripts);
    w.Write(out);
    bytes = out.Bytes().size();
    benchmark::DoNotOptimize(out.Bytes().data());
  }
  Counters(state, bytes);
}

// The anchor reserves the capacity MSaveStream::kReserve before appending the same number of
// bytes. Only the length matters, so the filler byte 0x5A is arbitrary.
void SaveAnchor(benchmark::State& state) {
  const size_t bytes = StateBytes();
  std::vector<uint8_t> source(bytes, 0x5A);
  for (auto _ : state) {
    std::vector<uint8_t> out;
    out.reserve(MSaveStream::kReserve);
    out.insert(out.end(), source.begin(), source.end());
    benchmark::DoNotOptimize(out.data());
  }
  Counters(state, bytes);
}

// The stream is written once outside the loop. Each iteration reads it back into the same scenes
// in the same order, so the names always match.
void LoadEngine(benchmark::State& state) {
  StateWorld& w = World();
  MSaveStream out(&w.scripts);
  w.Write(out);
  const std::vector<uint8_t> bytes = out.Bytes();
  for (auto _ : state) {
    MSaveStream in(&w.scripts, bytes);
    // A failed read skips the benchmark instead of timing a partial load.
    if (!w.Read(in)) state.SkipWithError("the states did not read back");
  }
  Counters(state, bytes.size());
}

// Each iteration copies the buffer twice: once when the vector is copied and once with memcpy into
// the preallocated target.
void LoadAnchor(benchmark::State& state) {
  const std::vector<uint8_t> bytes(StateBytes(), 0x5A);
  std::vector<uint8_t> into(bytes.size());
  for (auto _ : state) {
    std::vector<uint8_t> copy = bytes;
    std::memcpy(into.data(), copy.data(), copy.size());
    benchmark::DoNotOptimize(into.data());
  }
  Counters(state, bytes.size());
}

}  // namespace

// The engine and anchor rows share a name up to the colon, so each save and load pair can be
// compared directly.
BENCHMARK(SaveEngine)->Name("scene_states_30x200_save:engine")->Unit(benchmark::kMillisecond);
BENCHMARK(SaveAnchor)->Name("scene_states_30x200_save:anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadEngine)->Name("scene_states_30x200_load:engine")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadAnchor)->Name("scene_states_30x200_load:anchor")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
