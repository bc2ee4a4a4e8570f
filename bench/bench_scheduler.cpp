// The script scheduler's per-update cost: many idle contexts, and many pending `after` blocks.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "script/script_compiler.h"
#include "script/script_system.h"

namespace {

// A scene context with tasks and signals that nothing triggers.
const char* kIdleScene = R"(
task @a {
  do {
    complete
  }
}
task @b {
  do {
    complete
  }
}
action @c {
  do {
  }
}
action @d {
  do {
  }
}
on !opened {
  #x = 1
}
on !closed {
  #x = 2
}
on !hint_ready {
  #x = 3
}
on !done if #x {
  #x = 4
}
init {
  enable @a @b @c @d
}
)";

const char* kAfterScript = R"(
fun spawn_idle %count {
  for %i 1 %count {
    after 1000000 {
      #never = 1
    }
  }
}
fun spawn_due %count {
  for %i 1 %count {
    after 0.01 {
      #ran = add #ran %i
    }
  }
}
)";

void Quiet(int, const char*, const char*, void*) {}

struct World {
  std::unique_ptr<MScriptSystem> system = std::make_unique<MScriptSystem>("game");
  std::vector<MScript*> contexts;

  World() {
    MLogSetObserver(Quiet, nullptr);
    contexts.push_back(system->Global());
    system->Global()->Entry(kRowVariable, system->Words().isSerializable, true)->value = MakeNumber(1);
  }
  ~World() { MLogSetObserver(nullptr, nullptr); }
  MScript* Add(const std::string& scene, const char* text) {
    MScript* script = scene == "game" ? system->Global() : system->Context(InternPermanent(scene.c_str()), ".");
    MScriptCompiler compiler(system.get(), script);
    compiler.CompileText(scene, text);
    compiler.DeclarePass();
    system->LinkScript(script);
    script->compiled = true;
    system->StartScript(script);
    if (script != system->Global()) contexts.push_back(script);
    return script;
  }
  void Update() {
    for (MScript* s : contexts) ++s->tick;
    system->Scheduler().Update(contexts.data(), static_cast<int>(contexts.size()));
  }
  void Call(const char* function, double count) {
    MValue arg = MakeNumber(count);
    system->Machine().CallEvent(InternPermanent(function), &arg, 1);
  }
};

// One update over 1,000 scene contexts whose tasks and signals are idle (per context).
void BM_UpdateIdleContexts(benchmark::State& state) {
  World world;
  const int contexts = static_cast<int>(state.range(0));
  for (int i = 0; i < contexts; ++i) world.Add("scene_" + std::to_string(i), kIdleScene);
  for (auto _ : state) world.Update();
  state.SetItemsProcessed(state.iterations() * contexts);
}
BENCHMARK(BM_UpdateIdleContexts)->Arg(1000);

// One update over 10,000 pending `after` blocks that are not due yet (per block).
void BM_UpdatePendingAfter(benchmark::State& state) {
  World world;
  world.Add("game", kAfterScript);
  world.Call("spawn_idle", static_cast<double>(state.range(0)));
  for (auto _ : state) world.Update();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UpdatePendingAfter)->Arg(10000);

// 10,000 `after` blocks made and then run in the update they come due (per block, both halves).
void BM_AfterMadeAndRun(benchmark::State& state) {
  World world;
  world.Add("game", kAfterScript);
  for (auto _ : state) {
    world.Call("spawn_due", static_cast<double>(state.range(0)));
    world.Update();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AfterMadeAndRun)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
