// Scene loading and cloning: a generated scene of 5,000 elements with tracks and hotspots read in each
// format (against the bare cost of cutting the same text into numbers / parsing it as a JSON DOM), and
// 1,000 dynamic clones. Counters give the time and the heap bytes per element.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/document.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/asset_manager.h"
#include "core/log.h"
#include "scene/scene_file.h"
#include "scene/scene_world.h"
#include "script/script_system.h"

namespace {

// Element count of the generated scene, read anew on every iteration.
constexpr int kElements = 5000;
// Clones made per iteration in CloneElements.
constexpr int kClones = 1000;
// Keys per element track in both generated formats.
constexpr int kKeys = 8;

// The line text describes each element with a position, an image, an 8-key track, a 2-key track
// and a four-point shape, then closes it with a "." line.
std::string LineScene() {
  std::string text = "V 1\n";
  char line[128];
  for (int i = 0; i < kElements; ++i) {
    std::snprintf(line, sizeof line, "O item_%d\nD %d %d 0.5 0.5\nI item_%d.png 0 12 0 0 0.5 0.5\n", i + 1,
                  20 + i % 50, 30 + i % 40, i % 64);
    text += line;
    text += "X " + std::to_string(kKeys) + "\n";
    for (int k = 0; k < kKeys; ++k) {
      // Key times run 0, 25, ... 175. Key values vary per element but stay below 800.
      std::snprintf(line, sizeof line, "K %d %d.25\n", k * 25, (i * 7 + k * 13) % 800);
      text += line;
    }
    text += "A 2\nK 0 0\nK 200 360\nq 1\nQ 4\nu -8\nv -8\nu 8\nv -8\nu 8\nv 8\nu -8\nv 8\n.\n";
  }
  // One "p" line per tenth element, 500 in all, each pairing element i+2 with element i+1.
  for (int i = 0; i < kElements; i += 10) text += "p " + std::to_string(i + 2) + " " + std::to_string(i + 1) + "\n";
  text += "C items\nc item*\n";
  return text;
}

std::string JsonScene() {
  std::string text = "{\"elements\": {";
  char part[160];
  for (int i = 0; i < kElements; ++i) {
    // The leading comma is omitted for the first element only, keeping the JSON object valid.
    std::snprintf(part, sizeof part, "%s\"item_%d\": {\"D\": [%d, %d, 0.5, 0.5], \"I\": [\"item_%d.png\", 0, 12, 0, 0, 0.5, 0.5], ",
                  i ? "," : "", i + 1, 20 + i % 50, 30 + i % 40, i % 64);
    text += part;
    text += "\"X\": [";
    for (int k = 0; k < kKeys; ++k) {
      std::snprintf(part, sizeof part, "%s[%d, %d, 0, 0, 1, 2]", k ? "," : "", k * 10, (i * 7 + k * 13) % 800);
      text += part;
    }
    text += "], \"An\": [[0, 0, 0, 0, 0, 0], [20, 360, 0, 0, 0, 0]], \"Hs\": [[[-8, -8, 8, -8, 8, 8, -8, 8]], []]}";
  }
  text += "}, \"groups\": {\"items\": [\"item*\"]}}";
  return text;
}

// Under glibc, uordblks is the number of heap bytes currently allocated.
size_t HeapInUse() { return mallinfo2().uordblks; }

// One world for a whole run, as the engine keeps one: scenes accumulate, pools are reused.
struct World {
  MAssetManager assets;
  MScriptSystem scripts{"game"};
  MSceneWorld world{&scripts};
  int made = 0;
  // Each scene gets a new numbered name, so scenes accumulate in the world instead of replacing
  // one another.
  MScene* NewScene() {
    std::string name = "bench_" + std::to_string(++made);
    return world.CreateScene(("data/" + name).c_str(), nullptr, name.c_str(), false);
  }
};

void Quiet() { MLogSetObserver([](int, const char*, const char*, void*) {}, nullptr); }

template <typename Read>
void LoadScene(benchmark::State& state, const std::string& text, Read read) {
  Quiet();
  World w;
  size_t before = HeapInUse();
  for (auto _ : state) {
    MScene* scene = w.NewScene();
    read(scene, text);
    // Every iteration's scene must hold exactly kElements elements, otherwise the run is marked
    // failed.
    if (scene->elements.Count() != size_t(kElements)) state.SkipWithError("wrong element count");
  }
  // The invariant rate gives (5000 x 1e-6 x iterations) / seconds, and inverting it gives
  // microseconds per element. For example, 5 ms per scene gives 0.005 / (5000 x 1e-6) = 1 µs per
  // element.
  state.counters["us_per_element"] =
      benchmark::Counter(double(kElements) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // The scenes are never freed, so the heap growth covers every iteration. It is divided by
  // elements times iterations to give bytes per element.
  state.counters["bytes_per_element"] = double(HeapInUse() - before) / (double(kElements) * double(state.iterations()));
}

void SceneLinesEngine(benchmark::State& state) {
  static const std::string text = LineScene();
  LoadScene(state, text, [](MScene* s, const std::string& t) { MReadSceneLines(s, t.c_str(), t.size()); });
}

// The floor of the line format: cutting the text into lines and reading every number of every line.
void SceneLinesAnchor(benchmark::State& state) {
  static const std::string text = LineScene();
  std::vector<double> numbers;
  // The buffer is reserved once, so the timed loop does not include vector growth.
  numbers.reserve(200000);
  for (auto _ : state) {
    numbers.clear();
    const char* p = text.c_str();
    while (*p) {
      const char* end = std::strchr(p, '\n');
      if (!end) end = p + std::strlen(p);
      // Scanning starts one character in, skipping each line's record letter.
      const char* q = p + 1;
      while (q < end) {
        char* stop;
        double d = std::strtod(q, &stop);
        // A character that is not a number is stepped over one at a time until the next number or
        // the line end.
        if (stop == q) {
          ++q;
        } else {
          numbers.push_back(d);
          q = stop;
        }
      }
      // After the last line without a newline, p stays on the terminator, and the outer loop ends.
      p = *end ? end + 1 : end;
    }
    benchmark::DoNotOptimize(numbers.data());
  }
  state.counters["us_per_element"] =
      benchmark::Counter(double(kElements) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void SceneJsonEngine(benchmark::State& state) {
  static const std::string text = JsonScene();
  LoadScene(state, text, [](MScene* s, const std::string& t) { MReadSceneJson(s, t.c_str(), t.size()); });
}

// The floor of the JSON format: the DOM parse alone.
void SceneJsonAnchor(benchmark::State& state) {
  static const std::string text = JsonScene();
  for (auto _ : state) {
    rapidjson::Document document;
    // The iterative parse flag keeps deep nesting off the native call stack.
    document.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
    benchmark::DoNotOptimize(document.IsObject());
  }
  state.counters["us_per_element"] =
      benchmark::Counter(double(kElements) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void CloneElements(benchmark::State& state) {
  Quiet();
  static const std::string text = LineScene();
  World w;
  MScene* scene = w.NewScene();
  MReadSceneLines(scene, text.c_str(), text.size());
  // The scene is marked loaded before Prepare, as for a scene loaded normally.
  scene->loaded = 1;
  scene->Prepare();
  size_t clones = 0;
  size_t before = HeapInUse();
  for (auto _ : state) {
    // A scene holds 32,767 elements: start a fresh copy of the source scene when it is full.
    if (scene->elements.Count() + kClones > size_t(MScene::kMaxElements)) {
      state.PauseTiming();
      scene = w.NewScene();
      MReadSceneLines(scene, text.c_str(), text.size());
      state.ResumeTiming();
    }
    // Each round clones the first 1,000 elements of the current scene.
    for (int i = 0; i < kClones; ++i) scene->CloneElement(scene->elements[size_t(i)], nullptr, true);
    clones += kClones;
  }
  state.counters["us_per_clone"] =
      benchmark::Counter(double(kClones) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // Dividing by at least 1 keeps a run with zero clones from dividing by zero.
  state.counters["bytes_per_clone"] = double(HeapInUse() - before) / double(clones ? clones : 1);
}

}  // namespace

BENCHMARK(SceneLinesEngine)->Name("scene_lines_5000:engine")->Unit(benchmark::kMillisecond);
BENCHMARK(SceneLinesAnchor)->Name("scene_lines_5000:anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(SceneJsonEngine)->Name("scene_json_5000:engine")->Unit(benchmark::kMillisecond);
BENCHMARK(SceneJsonAnchor)->Name("scene_json_5000:anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(CloneElements)->Name("clone_1000")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
