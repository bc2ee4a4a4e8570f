// The script interpreter against Lua 5.4 doing the same work, and the compiler's speed.
#include <benchmark/benchmark.h>

#include <string>

#include "core/log.h"
#include "script/script_compiler.h"
#include "script/script_system.h"

#ifdef VELLOC_BENCH_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

constexpr int kLoops = 1000;

const char* kEngineScript = R"(
fun loop_add {
  for %i 1 1000 {
    add #x 5
  }
}
fun two %a %b {
  return %a
}
fun calls {
  for %i 1 1000 {
    #r = two %i 1
  }
}
fun arrays {
  for %i 1 1000 {
    #a[%i] = %i
  }
  for %i 1 1000 {
    #v = #a[%i]
  }
}
fun texts {
  for %i 1 1000 {
    #s = str "item" %i
  }
}
fun conditions {
  for %i 1 1000 {
    if %i > 500 {
      #c = %i
    }
  }
}
fun noop %a {
  return %a
}
)";

struct Engine {
  MScriptSystem system{"game"};
  Engine() {
    MScript* global = system.Global();
    global->Entry(kRowVariable, system.Words().isSerializable, true)->value = MakeNumber(1);
    MScriptCompiler compiler(&system, global);
    compiler.CompileText("bench", kEngineScript);
    compiler.DeclarePass();
    system.LinkScript(global);
  }
  MFunction* Function(const char* name) { return system.Global()->Function(InternPermanent(name), false); }
  void Run(MFunction* f) { system.Machine().CallValue(f, nullptr, 0, MValue()); }
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

void RunEngine(benchmark::State& state, const char* name) {
  Engine& engine = TheEngine();
  MFunction* f = engine.Function(name);
  for (auto _ : state) engine.Run(f);
  state.SetItemsProcessed(state.iterations() * kLoops);
}

void EngineLoopAdd(benchmark::State& state) { RunEngine(state, "loop_add"); }
void EngineCalls(benchmark::State& state) { RunEngine(state, "calls"); }
void EngineArrays(benchmark::State& state) { RunEngine(state, "arrays"); }
void EngineTexts(benchmark::State& state) { RunEngine(state, "texts"); }
void EngineConditions(benchmark::State& state) { RunEngine(state, "conditions"); }

void EngineCallFromC(benchmark::State& state) {
  Engine& engine = TheEngine();
  MFunction* f = engine.Function("noop");
  MScriptMachine& machine = engine.system.Machine();
  MValue arg = MakeNumber(1);
  for (auto _ : state) {
    for (int i = 0; i < kLoops; ++i) benchmark::DoNotOptimize(machine.CallValue(f, &arg, 1, MValue()));
  }
  state.SetItemsProcessed(state.iterations() * kLoops);
}

BENCHMARK(EngineLoopAdd)->Name("loop_add:engine");
BENCHMARK(EngineLoopAdd)->Name("loop_add_cfunc:engine");
BENCHMARK(EngineCalls)->Name("call_two_params:engine");
BENCHMARK(EngineArrays)->Name("array_write_read:engine");
BENCHMARK(EngineTexts)->Name("build_text:engine");
BENCHMARK(EngineConditions)->Name("if_compare:engine");
BENCHMARK(EngineCallFromC)->Name("call_from_c:engine");

#ifdef VELLOC_BENCH_LUA
const char* kLuaScript = R"(
gx = 0
function loop_add() for i = 1, 1000 do gx = gx + 5 end end
function loop_add_cfunc() for i = 1, 1000 do gx = add(gx, 5) end end
function two(a, b) return a end
function calls() for i = 1, 1000 do r = two(i, 1) end end
ga = {}
function arrays()
  for i = 1, 1000 do ga[i] = i end
  for i = 1, 1000 do v = ga[i] end
end
function texts() for i = 1, 1000 do s = "item" .. i end end
function conditions() for i = 1, 1000 do if i > 500 then c = i end end end
function noop(a) return a end
)";

int LuaAdd(lua_State* L) {
  lua_Number r = luaL_checknumber(L, 1);
  int n = lua_gettop(L);
  for (int i = 2; i <= n; ++i) r += luaL_checknumber(L, i);
  lua_pushnumber(L, r);
  return 1;
}

struct Lua {
  lua_State* L;
  Lua() : L(luaL_newstate()) {
    luaL_openlibs(L);
    lua_register(L, "add", LuaAdd);
    luaL_dostring(L, kLuaScript);
  }
  ~Lua() { lua_close(L); }
};

Lua& TheLua() {
  static Lua lua;
  return lua;
}

void RunLua(benchmark::State& state, const char* name) {
  lua_State* L = TheLua().L;
  for (auto _ : state) {
    lua_getglobal(L, name);
    lua_call(L, 0, 0);
  }
  state.SetItemsProcessed(state.iterations() * kLoops);
}

void LuaLoopAdd(benchmark::State& state) { RunLua(state, "loop_add"); }
void LuaLoopAddCFunc(benchmark::State& state) { RunLua(state, "loop_add_cfunc"); }
void LuaCalls(benchmark::State& state) { RunLua(state, "calls"); }
void LuaArrays(benchmark::State& state) { RunLua(state, "arrays"); }
void LuaTexts(benchmark::State& state) { RunLua(state, "texts"); }
void LuaConditions(benchmark::State& state) { RunLua(state, "conditions"); }

void LuaCallFromC(benchmark::State& state) {
  lua_State* L = TheLua().L;
  for (auto _ : state) {
    for (int i = 0; i < kLoops; ++i) {
      lua_getglobal(L, "noop");
      lua_pushnumber(L, 1);
      lua_call(L, 1, 1);
      benchmark::DoNotOptimize(lua_tonumber(L, -1));
      lua_pop(L, 1);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLoops);
}

BENCHMARK(LuaLoopAdd)->Name("loop_add:anchor");
BENCHMARK(LuaLoopAddCFunc)->Name("loop_add_cfunc:anchor");
BENCHMARK(LuaCalls)->Name("call_two_params:anchor");
BENCHMARK(LuaArrays)->Name("array_write_read:anchor");
BENCHMARK(LuaTexts)->Name("build_text:anchor");
BENCHMARK(LuaConditions)->Name("if_compare:anchor");
BENCHMARK(LuaCallFromC)->Name("call_from_c:anchor");
#endif

// Compile speed: a generated script of 50,000 lines, reported as lines per second.
void CompileLines(benchmark::State& state) {
  std::string text;
  int lines = 0;
  for (int f = 0; lines < 50000; ++f) {
    text += "fun f" + std::to_string(f) + " %a %b {\n";
    ++lines;
    for (int i = 0; i < 8; ++i) {
      text += "  #v" + std::to_string(i) + " = add(%a," + std::to_string(i) + ") ; note\n";
      text += "  if #v" + std::to_string(i) + " > %b {\n    error \"big\" %a\n  }\n";
      lines += 4;
    }
    text += "}\n";
    ++lines;
  }
  for (auto _ : state) {
    MScriptSystem system("game");
    MScriptCompiler compiler(&system, system.Global());
    compiler.CompileText("generated", text);
    compiler.DeclarePass();
  }
  state.SetItemsProcessed(state.iterations() * lines);
  state.counters["lines"] = lines;
}
BENCHMARK(CompileLines)->Name("compile_50k_lines")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
