// The compiled form and the machine seen from C++: deferred records, limits, and that nothing crashes.
#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "script/script_compiler.h"
#include "script/script_harness.h"
#include "script/script_system.h"

namespace {

struct Fixture {
  MScriptSystem system;
  MScript* global;
  Fixture() : system("game"), global(system.Global()) {
    global->Entry(kRowVariable, system.Words().isSerializable, true)->value = MakeNumber(1);
  }
  void Compile(const std::string& text) {
    MScriptCompiler compiler(&system, global);
    compiler.CompileText("test", text);
    compiler.DeclarePass();
    system.LinkScript(global);
    global->compiled = true;
    system.StartScript(global);
  }
  MValue Var(const char* name) {
    MVariable* v = global->Entry(kRowVariable, InternPermanent(name), false);
    return v ? v->value : MValue();
  }
};

void Quiet(int, const char*, const char*, void*) {}

TEST(ScriptMachine, CallFxAndAfterMakeRecordsWithTheirDueTicks) {
  Fixture f;
  f.global->tick = 100;
  f.Compile(
      "fun g %a {\n}\n"
      "init {\n  %keep = 3\n  call_fx 0.5 g 1 2\n  call_fx 0.004 g\n  after 1 {\n    error %keep\n  }\n}\n");
  ASSERT_EQ(1u, f.global->deferred.Count());
  EXPECT_EQ(150, f.global->deferred.First()->dueTick);
  EXPECT_EQ(2, f.global->deferred.First()->argc);
  ASSERT_EQ(1u, f.global->pendingAfter.Count());
  EXPECT_EQ(200, f.global->pendingAfter.First()->dueTick);
  ASSERT_EQ(1, f.global->pendingAfter.First()->localCount);
  EXPECT_EQ(3, ToInteger(f.global->pendingAfter.First()->locals[0]));
}

TEST(ScriptMachine, ArraySlotsBeyondTheLimitAreRefused) {
  Fixture f;
  MLogSetObserver(Quiet, nullptr);
  f.Compile("init {\n  #a[65535] = 1\n  #a[65536] = 2\n  #a[].count = 100000\n  #n = #a[].count\n}\n");
  MLogSetObserver(nullptr, nullptr);
  EXPECT_EQ(65535, ToInteger(f.Var("n")));
}

TEST(ScriptMachine, ResultModesWriteTheirFirstParameter) {
  Fixture f;
  f.Compile("init {\n  #x = 1\n  add #x 5\n  get_random #r 3 3\n  #q = get_random 2 2\n  sub #x 1 1\n}\n");
  EXPECT_EQ(4, ToInteger(f.Var("x")));
  EXPECT_EQ(3, ToInteger(f.Var("r")));
  EXPECT_EQ(2, ToInteger(f.Var("q")));
}

TEST(ScriptMachine, HostileTextNeverCrashes) {
  MLogSetObserver(Quiet, nullptr);
  const char* inputs[] = {
      "}}}}\n{{{{\n", "init {\n" "fun\n", "<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<>",
      "init {\n  #a[(((]]] = ((\n  f(((,,,)))\n  x.y.z[1,2][3].q\n}\n",
      "init {\n  for %i 1 1000000000 {\n  }\n}\n", "\"\"\"\"\n''''\n", "init {\n  %",
      "def #a[] [\n", "def #a[] [1,[2,3],\"x,y\"]\n", "fun f %a %a %a {\n  return %a\n}\ninit {\n  f 1 2 3\n}\n",
      "init {\n  #x = <#x<#x<#x<#x<#x<#x<#x<#x<#x<#x>>>>>>>>>>\n}\n",
      "on !s {\n  call !s\n}\ninit {\n  call !s\n}\n",
      "task @t {\n  do {\n    call @t\n  }\n}\ninit {\n  call @t\n}\n",
  };
  for (const char* text : inputs) {
    MScriptRunOptions options;
    options.steps = 100000;
    RunScriptText(text, options);
  }
  std::string longToken(5000, 'a');
  RunScriptText("init {\n  #" + longToken + " = 1\n}\n", MScriptRunOptions());
  MLogSetObserver(nullptr, nullptr);
  MLogClearPending();
}

}  // namespace
