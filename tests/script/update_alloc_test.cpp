// Shows that scheduler updates allocate nothing once the pools are warm, while scripts keep making
// `after` blocks, deferred calls and scheduled signals.
#include <gtest/gtest.h>

#include "common/allocation_counter.h"
#include "script/script_compiler.h"
#include "script/script_system.h"

namespace {

TEST(ScriptUpdate, WarmUpdatesAllocateNothing) {
  MScriptSystem system("game");
  MScript* global = system.Global();
  // Sets the isSerializable variable as ScriptFixture does, so the script's variables are not
  // reported as unsaved.
  global->Entry(kRowVariable, system.Words().isSerializable, true)->value = MakeNumber(1);
  MScriptCompiler compiler(&system, global);
  // Each `always` pass starts a new `after` block, a deferred call and a scheduled signal, so the
  // pools churn on every update.
  compiler.CompileText("alloc",
                       "fun tick_fx %a %b {\n  #sum = add #sum %a %b\n}\n"
                       "on !pulse {\n  #pulses = add #pulses 1\n  !pulse.seen = #pulses\n}\n"
                       "always {\n  %local = 3\n  after 0.05 {\n    #afters = add #afters %local\n  }\n"
                       "  call_fx 0.03 tick_fx 1 2\n  signal !pulse 0.02\n}\n"
                       "init {\n  #sum = 0\n  #pulses = 0\n  #afters = 0\n}\n");
  compiler.DeclarePass();
  system.LinkScript(global);
  global->compiled = true;
  system.StartScript(global);
  MScript* contexts[] = {global};
  auto run = [&](int updates) {
    for (int i = 0; i < updates; ++i) {
      ++global->tick;
      system.Scheduler().Update(contexts, 1);
    }
  };
  // The first 100 updates fill the pools; only the 500 after them are counted.
  run(100);
  const long before = g_allocations.load();
  run(500);
  EXPECT_EQ(before, g_allocations.load());
  MVariable* afters = global->Entry(kRowVariable, InternPermanent("afters"), false);
  ASSERT_NE(nullptr, afters);
  // Each finished `after` block adds 3, so more than 1000 shows that hundreds of them ran during
  // the measured updates.
  EXPECT_GT(ToInteger(afters->value), 1000);
  EXPECT_EQ(5u, global->pendingAfter.Count());
}

}  // namespace
