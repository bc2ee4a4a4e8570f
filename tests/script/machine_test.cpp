// The compiled form and the machine seen from C++: deferred records, limits, and that nothing crashes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Collects the texts of logged messages.
void Collect(int, const char*, const char* text, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(text); }

bool Logged(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

// Hostile text is compiled and run to the end: each input ends (the step limit cuts endless work) with
// the message that names its fault, and a statement after the fault still runs where the text allows it.
TEST(ScriptMachine, HostileTextNeverCrashes) {
  const struct {
    std::string text;
    const char* message;  // a part of a message the input must log; null: it logs nothing
  } inputs[] = {
      {"}}}}\n{{{{\n", "Unexpected end of script (input:1)"},
      {"init {\n" "fun\n", "Expected } (input:1)"},
      {"<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<>", "Invalid command - <<<<"},
      {"init {\n  #a[(((]]] = ((\n  f(((,,,)))\n  x.y.z[1,2][3].q\n  error \"after\"\n}\n",
       "Invalid command - x.y.z[1,2][3].q (input:4)"},
      {"init {\n  for %i 1 1000000000 {\n  }\n}\n", nullptr},
      {"\"\"\"\"\n\n", "Invalid command - "},
      {"init {\n  %", "Invalid command - % (input:2)"},
      {"def #a[] [\n", "Invalid syntax for const array"},
      {"def #a[] [1,[2,3],\"x,y\"]\n", "Array constants are supported only inside"},
      {"fun f %a %a %a {\n  return %a\n}\ninit {\n  f 1 2 3\n  error \"after\"\n}\n", "after"},
      {"init {\n  #x = <#x<#x<#x<#x<#x<#x<#x<#x<#x<#x>>>>>>>>>>\n}\n", "Macros nested too deeply"},
      {"on !s {\n  call !s\n}\ninit {\n  call !s\n}\n", "Stack overflow"},
      {"task @t {\n  do {\n    call @t\n  }\n}\ninit {\n  call @t\n}\n", "Stack overflow"},
      {"init {\n  #" + std::string(5000, 'a') + " = 1\n  error \"after\"\n}\n", "Token longer than 2047 bytes - cut"},
  };
  for (const auto& input : inputs) {
    std::vector<std::string> log;
    MLogSetObserver(Collect, &log);
    MScriptRunOptions options;
    options.steps = 100000;
    RunScriptText(input.text, options);
    MLogSetObserver(nullptr, nullptr);
    MLogClearPending();
    if (input.message) {
      EXPECT_TRUE(Logged(log, input.message)) << input.text.substr(0, 80);
    } else {
      EXPECT_TRUE(log.empty()) << input.text.substr(0, 80) << ": " << log.front();
    }
    if (input.text.find("error \"after\"") != std::string::npos) {
      EXPECT_TRUE(Logged(log, "after")) << input.text.substr(0, 80);
    }
  }
}

// Deep nesting is refused with a message instead of exhausting the stack, in the compiler (blocks open in
// the text) and in the runner (blocks running at once over nested calls); what follows still runs.
TEST(ScriptMachine, NestingDepthIsBoundedWithAMessage) {
  std::string deepText = "init {\n";
  for (int i = 0; i < 20000; ++i) deepText += "  if 1 {\n";
  for (int i = 0; i < 20000; ++i) deepText += "  }\n";
  deepText += "  error \"after\"\n}\n";
  // Each call runs 101 nested blocks the runner cannot take inline; 20 nested calls need 2,020.
  std::string deepRun = "fun f {\n  add #depth 1\n";
  for (int i = 0; i < 100; ++i) deepRun += "  if 1 {\n";
  deepRun += "  if #depth < 20 {\n    f\n  }\n";
  for (int i = 0; i < 100; ++i) deepRun += "  }\n";
  deepRun += "}\ninit {\n  f\n  error \"after\" #depth\n}\n";
  const struct {
    const std::string& text;
    const char* message;
    const char* after;
  } cases[] = {
      {deepText, "Blocks nested too deeply (at most 128) - block left out (input:128)", "after"},
      {deepRun, "Blocks nested too deeply (at most 1024) - block not run (input:", "after 11"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> log;
    MLogSetObserver(Collect, &log);
    MScriptRunOptions options;
    options.steps = 10000000;
    RunScriptText(c.text, options);
    MLogSetObserver(nullptr, nullptr);
    MLogClearPending();
    EXPECT_EQ(std::vector<std::string>({c.after}), std::vector<std::string>({log.empty() ? "" : log.back()}));
    EXPECT_EQ(2u, log.size());
    EXPECT_TRUE(Logged(log, c.message)) << (log.empty() ? "" : log.front());
  }
}

}  // namespace
