// The script interpreter against Lua 5.4 doing the same work: game-like programs (recursion, helpers
// with branches, array scans, objects, texts, the scheduler), the short micro forms, start-up, and the
// compiler's speed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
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

// All the micro scripts and most of the game-like scripts loop 1,000 times per call, so one call
// counts as kLoops items.
constexpr int kLoops = 1000;

// Each function does one operation form 1,000 times, in the same shape as the Lua functions in
// kLuaScript. The script has no init block, so nothing runs when it is linked.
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

// Compile messages of a benchmark's script: a script that does not compile would measure empty
// functions, so the program stops instead.
void CountMessage(int level, const char*, const char* text, void* user) {
  // Messages above kLogError are ignored, so warnings and lower levels never stop the program.
  if (level > kLogError) return;
  std::fprintf(stderr, "bench_script: %s\n", text);
  // user points at the error counter that CompileOrStop owns.
  ++*static_cast<int*>(user);
}

// The script compiles into the global context, then runs the declare pass and is linked. The
// observer is installed only for these steps and removed before any benchmark runs.
void CompileOrStop(MScriptSystem* system, const char* name, const char* text) {
  int errors = 0;
  MLogSetObserver(CountMessage, &errors);
  MScript* global = system->Global();
  MScriptCompiler compiler(system, global);
  compiler.CompileText(name, text);
  compiler.DeclarePass();
  system->LinkScript(global);
  MLogSetObserver(nullptr, nullptr);
  if (errors > 0) {
    std::fprintf(stderr, "bench_script: the %s script does not compile\n", name);
    // Exiting makes a broken script fail loudly instead of being measured as near-empty calls.
    std::exit(1);
  }
}

struct Engine {
  MScriptSystem system{"game"};
  Engine() {
    MScript* global = system.Global();
    // The global's serializable variable entry is set to 1 before compiling. Game and the
    // scheduler benchmark World take the same step.
    global->Entry(kRowVariable, system.Words().isSerializable, true)->value = MakeNumber(1);
    CompileOrStop(&system, "bench", kEngineScript);
  }
  // The function is looked up by its interned name in the global context.
  MFunction* Function(const char* name) { return system.Global()->Function(InternPermanent(name), false); }
  // The function is called with no arguments and a default MValue.
  void Run(MFunction* f) { system.Machine().CallValue(f, nullptr, 0, MValue()); }
};

// As a static, the engine compiles its script only once, on the first benchmark that uses it.
Engine& TheEngine() {
  static Engine engine;
  return engine;
}

// The lookup happens once outside the loop, so only the calls are timed.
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

// Each iteration makes 1,000 calls from C with one numeric argument. DoNotOptimize keeps every
// result alive.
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
// The same engine loop is registered under the name of the Lua anchor that adds through a C
// function, so the two rows pair up.
BENCHMARK(EngineLoopAdd)->Name("loop_add_cfunc:engine");
BENCHMARK(EngineCalls)->Name("call_two_params:engine");
BENCHMARK(EngineArrays)->Name("array_write_read:engine");
BENCHMARK(EngineTexts)->Name("build_text:engine");
BENCHMARK(EngineConditions)->Name("if_compare:engine");
BENCHMARK(EngineCallFromC)->Name("call_from_c:engine");

// Game-like programs: ordinary functions with several statements, branches and calls, the way game
// scripts are written. Each has a Lua program beside it doing the same work.
const char* kGameScript = R"(
fun fib %n {
  if %n < 2 {
    return %n
  }
  %a = fib sub(%n,1)
  %b = fib sub(%n,2)
  return add(%a,%b)
}
fun fib_run {
  #fib = fib 25
}
fun score %v %lo %bonus {
  %r = %v
  if %v < %lo {
    %r = %lo
  }
  else {
    %r = add(%v,%bonus)
  }
  return mul(%r,2)
}
fun helper_loop {
  for %i 1 1000 {
    %s = score %i 500 7
    #h = %s
  }
}
fun scan {
  %n = 0
  for %i 1 1000 {
    %v = #grid[%i]
    if %v > 3500 {
      #grid[%i] = sub(%v,3500)
      %n = add(%n,1)
    }
    else {
      #grid[%i] = add(%v,3)
    }
  }
  #found = %n
}
class Mover {
  init {
    this.x = 0
    this.y = 0
  }
  fun step %dx {
    this.x = add(this.x,%dx)
    if this.x > 100 {
      this.x = 0
      this.y = add(this.y,1)
    }
  }
}
fun members {
  for %i 1 1000 {
    call #m.step 3
    #p.x = add(#p.x,1)
  }
}
fun label %i {
  if %i > 500 {
    return str("slot ",%i," of ",1000)
  }
  return str("item ",%i)
}
fun text_loop {
  for %i 1 1000 {
    #label = label %i
  }
}
on !tick {
  for %i 1 100 {
    after 0.01 {
      #afters = add(#afters,1)
    }
  }
  signal !tick 0.01
}
init {
  #h = 0
  #found = 0
  #afters = 0
  for %i 1 1000 {
    #grid[%i] = mul(%i,7)
  }
  #m = new -Mover
  #p = new -Mover
  signal !tick 0.01
}
)";

void Quiet(int, const char*, const char*, void*) {}

// The game-like programs in a context of their own, started as a game starts its global context.
struct Game {
  // Unlike Engine, Game starts its global context, so the script's init block runs.
  MScriptSystem system{"game"};
  Game() {
    MScript* global = system.Global();
    global->Entry(kRowVariable, system.Words().isSerializable, true)->value = MakeNumber(1);
    CompileOrStop(&system, "game", kGameScript);
    // Start-up messages are silenced. They come after CompileOrStop has already checked for
    // errors.
    MLogSetObserver(Quiet, nullptr);
    // The context is marked compiled before StartScript, as World::Add does in the scheduler
    // benchmark.
    global->compiled = true;
    // Init fills grid[i] with i × 7, makes the two Movers and schedules the first tick signal,
    // which the scheduler benchmark relies on.
    system.StartScript(global);
    MLogSetObserver(nullptr, nullptr);
  }
  MFunction* Function(const char* name) { return system.Global()->Function(InternPermanent(name), false); }
};

Game& TheGame() {
  static Game game;
  return game;
}

// items is the number of units one call does, which lets fib report its call count instead of
// kLoops.
void RunGame(benchmark::State& state, const char* name, int items) {
  Game& game = TheGame();
  MFunction* f = game.Function(name);
  for (auto _ : state) game.system.Machine().CallValue(f, nullptr, 0, MValue());
  state.SetItemsProcessed(state.iterations() * items);
}

// fib 25: 242,785 calls, each with an if, two calls through locals and a return of a call's result.
void GameFib(benchmark::State& state) { RunGame(state, "fib_run", 242785); }
void GameHelper(benchmark::State& state) { RunGame(state, "helper_loop", kLoops); }
// The grid persists between calls. For example, grid[600] starts at 4,200 and drops to 700, while
// grid[100] starts at 700 and rises to 703.
void GameScan(benchmark::State& state) { RunGame(state, "scan", kLoops); }
// The Movers are shared between iterations, so their positions keep changing across runs.
void GameMembers(benchmark::State& state) { RunGame(state, "members", kLoops); }
void GameTexts(benchmark::State& state) { RunGame(state, "text_loop", kLoops); }

// One scheduler update: the signal's handler fires and makes 100 `after` blocks (and schedules itself
// again), the 100 made in the update before run.
void GameScheduler(benchmark::State& state) {
  // Only the global context takes part in these updates. The tick is advanced before each one, as
  // World::Update does.
  Game& game = TheGame();
  MScript* global = game.system.Global();
  for (auto _ : state) {
    ++global->tick;
    game.system.Scheduler().Update(&global, 1);
  }
  state.SetItemsProcessed(state.iterations() * 100);
}

// fib takes long enough per call that milliseconds read better.
BENCHMARK(GameFib)->Name("game_fib_25:engine")->Unit(benchmark::kMillisecond);
BENCHMARK(GameHelper)->Name("game_helper_if_else:engine");
BENCHMARK(GameScan)->Name("game_array_scan:engine");
BENCHMARK(GameMembers)->Name("game_member_access:engine");
BENCHMARK(GameTexts)->Name("game_text_label:engine");
BENCHMARK(GameScheduler)->Name("game_signal_after:engine");

// Start-up: a script system ready to compile (names, built-ins, stack, pools), against a Lua state
// with its standard libraries.
void EngineStartUp(benchmark::State& state) {
  // A whole system is constructed and destroyed each iteration, so teardown is timed as well.
  for (auto _ : state) {
    MScriptSystem system("game");
    benchmark::DoNotOptimize(&system);
  }
}
BENCHMARK(EngineStartUp)->Name("start_up:engine");

#ifdef VELLOC_BENCH_LUA
// These are the Lua counterparts of kEngineScript. loop_add_cfunc calls the C function add that is
// registered below.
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

// All arguments are summed. luaL_checknumber raises a Lua error for any argument that is not a
// number. For example, add(2, 5) pushes 7 as the single result.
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
    // add is made a global before the script runs, so loop_add_cfunc finds it at call time.
    lua_register(L, "add", LuaAdd);
    luaL_dostring(L, kLuaScript);
  }
  ~Lua() { lua_close(L); }
};

Lua& TheLua() {
  static Lua lua;
  return lua;
}

// lua_call pops the function that lua_getglobal pushed and, with zero results, leaves nothing
// behind. The stack therefore stays level across iterations.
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
      // One argument and one result are used, and the result is popped after it is read. Without
      // the pop, the stack would grow by one value per call.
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

// The same game-like programs in Lua. Global functions and variables, as game scripts would have.
const char* kLuaGameScript = R"(
function fib(n)
  if n < 2 then return n end
  local a = fib(n - 1)
  local b = fib(n - 2)
  return a + b
end
function fib_run() gfib = fib(25) end
function score(v, lo, bonus)
  local r = v
  if v < lo then
    r = lo
  else
    r = v + bonus
  end
  return r * 2
end
function helper_loop()
  for i = 1, 1000 do
    local s = score(i, 500, 7)
    h = s
  end
end
grid = {}
for i = 1, 1000 do grid[i] = i * 7 end
function scan()
  local n = 0
  for i = 1, 1000 do
    local v = grid[i]
    if v > 3500 then
      grid[i] = v - 3500
      n = n + 1
    else
      grid[i] = v + 3
    end
  end
  found = n
end
Mover = {}
Mover.__index = Mover
function Mover.new() return setmetatable({x = 0, y = 0}, Mover) end
function Mover:step(dx)
  self.x = self.x + dx
  if self.x > 100 then
    self.x = 0
    self.y = self.y + 1
  end
end
m = Mover.new()
p = Mover.new()
function members()
  for i = 1, 1000 do
    m:step(3)
    p.x = p.x + 1
  end
end
function label(i)
  if i > 500 then
    return "slot " .. i .. " of " .. 1000
  end
  return "item " .. i
end
function text_loop()
  for i = 1, 1000 do
    glabel = label(i)
  end
end
-- A small scheduler: `after` records with a due tick, taken out when due and run in creation order,
-- and a signal with a due tick and one handler.
tick = 0
afters = 0
pending = {}
signal_due = 1
function after(delay, fn) pending[#pending + 1] = {due = tick + delay, fn = fn} end
function on_tick()
  for i = 1, 100 do
    after(1, function() afters = afters + 1 end)
  end
  signal_due = tick + 1
end
function update()
  tick = tick + 1
  local due, keep = {}, {}
  for _, rec in ipairs(pending) do
    if rec.due <= tick then due[#due + 1] = rec else keep[#keep + 1] = rec end
  end
  pending = keep
  for _, rec in ipairs(due) do rec.fn() end
  if signal_due and signal_due <= tick then
    signal_due = nil
    on_tick()
  end
end
)";

// The game programs get a Lua state of their own, separate from the micro script's state, as Game
// has a script system of its own.
struct LuaGame {
  lua_State* L;
  LuaGame() : L(luaL_newstate()) {
    luaL_openlibs(L);
    luaL_dostring(L, kLuaGameScript);
  }
  ~LuaGame() { lua_close(L); }
};

LuaGame& TheLuaGame() {
  static LuaGame lua;
  return lua;
}

void RunLuaGame(benchmark::State& state, const char* name, int items) {
  lua_State* L = TheLuaGame().L;
  for (auto _ : state) {
    lua_getglobal(L, name);
    lua_call(L, 0, 0);
  }
  state.SetItemsProcessed(state.iterations() * items);
}

void LuaGameFib(benchmark::State& state) { RunLuaGame(state, "fib_run", 242785); }
void LuaGameHelper(benchmark::State& state) { RunLuaGame(state, "helper_loop", kLoops); }
void LuaGameScan(benchmark::State& state) { RunLuaGame(state, "scan", kLoops); }
void LuaGameMembers(benchmark::State& state) { RunLuaGame(state, "members", kLoops); }
void LuaGameTexts(benchmark::State& state) { RunLuaGame(state, "text_loop", kLoops); }
// One call to update runs the 100 afters due this tick and queues 100 more, so it counts as 100
// items.
void LuaGameScheduler(benchmark::State& state) { RunLuaGame(state, "update", 100); }

BENCHMARK(LuaGameFib)->Name("game_fib_25:anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(LuaGameHelper)->Name("game_helper_if_else:anchor");
BENCHMARK(LuaGameScan)->Name("game_array_scan:anchor");
BENCHMARK(LuaGameMembers)->Name("game_member_access:anchor");
BENCHMARK(LuaGameTexts)->Name("game_text_label:anchor");
BENCHMARK(LuaGameScheduler)->Name("game_signal_after:anchor");

// The cost includes opening the standard libraries and closing the state.
void LuaStartUp(benchmark::State& state) {
  for (auto _ : state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    benchmark::DoNotOptimize(L);
    lua_close(L);
  }
}
BENCHMARK(LuaStartUp)->Name("start_up:anchor");
#endif

// Compile speed: a generated script of 50,000 lines, reported as lines per second.
void CompileLines(benchmark::State& state) {
  // Each generated function has 34 lines: a header, 8 blocks of 4 lines and a closing brace. The
  // loop stops at the first total of at least 50,000, which is 1,471 functions and 50,014 lines.
  std::string text;
  int lines = 0;
  for (int f = 0; lines < 50000; ++f) {
    text += "fun f" + std::to_string(f) + " %a %b {\n";
    ++lines;
    for (int i = 0; i < 8; ++i) {
      // The trailing text after the semicolon and the three-line if block give every block the 4
      // lines that are counted.
      text += "  #v" + std::to_string(i) + " = add(%a," + std::to_string(i) + ") ; note\n";
      text += "  if #v" + std::to_string(i) + " > %b {\n    error \"big\" %a\n  }\n";
      lines += 4;
    }
    text += "}\n";
    ++lines;
  }
  for (auto _ : state) {
    // A fresh system is built each iteration, so its start-up cost is inside the measured compile
    // time.
    MScriptSystem system("game");
    MScriptCompiler compiler(&system, system.Global());
    compiler.CompileText("generated", text);
    compiler.DeclarePass();
  }
  // Counting lines as items makes the reported items per second read as lines per second.
  state.SetItemsProcessed(state.iterations() * lines);
  state.counters["lines"] = lines;
}
BENCHMARK(CompileLines)->Name("compile_50k_lines")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
