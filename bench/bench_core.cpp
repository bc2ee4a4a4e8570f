// Core data: interning, value comparison and number text forms against plain C++ equivalents.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/names.h"
#include "core/random.h"
#include "core/value.h"
#include "core/value_text.h"

namespace {

// Each run works on one million texts, so the items counted per iteration are always 1,000,000.
constexpr size_t kInternCount = 1000000;

// One million short identifier-like texts drawn from `distinct` different ones, in a shuffled order.
// 30,000 distinct names is the size of a large game project; 150,000 loads the fixed 12289 buckets with
// chains of about twelve names.
std::vector<std::string> InternTexts(size_t distinct) {
  // The stem is chosen by n % 8 and the suffix is n / 8, so each n in [0, distinct) yields its own
  // text; for example n = 19 gives "hint_" + "2" = "hint_2".
  static const char* const kStems[] = {"item_", "door", "Play_scene", "hint_", "slot_", "on_click", "x", "task"};
  // InternEngine and InternAnchor both build their lists through this function with this seed.
  MRandom random(12345);
  std::vector<std::string> out;
  out.reserve(kInternCount);
  for (size_t i = 0; i < kInternCount; ++i) {
    // distinct must be above zero, or this modulo divides by zero.
    uint32_t n = random.Next() % uint32_t(distinct);
    out.push_back(std::string(kStems[n % 8]) + std::to_string(n / 8));
  }
  return out;
}

void InternEngine(benchmark::State& state) {
  // The Arg value (30000 or 150000) arrives through range(0), and the texts are built before the
  // timed loop.
  const std::vector<std::string> texts = InternTexts(size_t(state.range(0)));
  for (auto _ : state) {
    // A new table in each iteration means every iteration starts empty, so each name's first
    // occurrence inserts and the rest are lookups; building and destroying the table are timed
    // too.
    auto table = std::make_unique<MNameTable>();
    for (const std::string& text : texts) benchmark::DoNotOptimize(table->Intern(text.c_str()));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
}
BENCHMARK(InternEngine)->Name("intern_1m:engine")->Arg(30000)->Arg(150000)->Unit(benchmark::kMillisecond);

void InternAnchor(benchmark::State& state) {
  const std::vector<std::string> texts = InternTexts(size_t(state.range(0)));
  for (auto _ : state) {
    std::unordered_set<std::string> set;
    // insert returns the stored element for a duplicate, so the address of the stored string
    // stands in for the interned name.
    for (const std::string& text : texts) benchmark::DoNotOptimize(&*set.insert(text).first);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
}
BENCHMARK(InternAnchor)->Name("intern_1m:anchor")->Arg(30000)->Arg(150000)->Unit(benchmark::kMillisecond);

constexpr size_t kValueCount = 4096;

std::vector<double> Numbers() {
  MRandom random(99);
  std::vector<double> out(kValueCount);
  // Centres the draw on zero and scales it by 2000; a draw of 0.75 gives 500.
  for (double& x : out) x = (random.NextDouble() - 0.5) * 2000.0;
  return out;
}

void CompareEngine(benchmark::State& state) {
  std::vector<double> numbers = Numbers();
  std::vector<MValue> values;
  for (double x : numbers) values.push_back(MValue::Number(x));
  for (auto _ : state) {
    size_t less = 0;
    // Only adjacent pairs are compared, so 4096 values give 4095 comparisons, and each result is
    // summed into less.
    for (size_t i = 0; i + 1 < values.size(); ++i) less += Compare(values[i], values[i + 1], kCompareLess);
    benchmark::DoNotOptimize(less);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size() - 1));
}
BENCHMARK(CompareEngine)->Name("value_compare:engine");

void CompareAnchor(benchmark::State& state) {
  std::vector<double> numbers = Numbers();
  for (auto _ : state) {
    size_t less = 0;
    for (size_t i = 0; i + 1 < numbers.size(); ++i) less += numbers[i] < numbers[i + 1];
    benchmark::DoNotOptimize(less);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(numbers.size() - 1));
}
BENCHMARK(CompareAnchor)->Name("value_compare:anchor");

void TextEngine(benchmark::State& state) {
  std::vector<double> numbers = Numbers();
  std::vector<MValue> values;
  for (double x : numbers) values.push_back(MValue::Number(x));
  // One 64-byte buffer is shared by every value, and each builder writes it again from the start.
  char buffer[64];
  for (auto _ : state) {
    for (const MValue& v : values) {
      MTextBuilder out(buffer, sizeof(buffer));
      AppendText(v, out);
      benchmark::DoNotOptimize(buffer);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}
BENCHMARK(TextEngine)->Name("value_text:engine");

void TextAnchor(benchmark::State& state) {
  std::vector<double> numbers = Numbers();
  char buffer[64];
  for (auto _ : state) {
    for (double x : numbers) {
      // Three decimals, so -123.4567 prints as "-123.457"; values lie within about ±1000, which
      // fits well inside 64 bytes.
      std::snprintf(buffer, sizeof(buffer), "%.3f", x);
      benchmark::DoNotOptimize(buffer);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(numbers.size()));
}
BENCHMARK(TextAnchor)->Name("value_text:anchor");

}  // namespace

BENCHMARK_MAIN();
