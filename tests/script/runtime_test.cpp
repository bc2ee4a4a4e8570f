// The script runtime seen from C++: saving and restoring a context, hostile saved data, state
// propagation, calls queued by other threads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "script/script_compiler.h"
#include "script/script_save.h"
#include "script/script_system.h"
#include "script/script_tasks.h"

namespace {

// Stand-in elements of the scene "game", named and found by name.
struct TestElement {
  // Interned name; FindObject matches it by pointer against the name it is given.
  MName* name;
};

// Host that lets the runtime name element references when saving and find them again when
// restoring. NameObject reports scene "game" plus the element's name, and FindObject searches
// `elements` for that name.
class TestHost : public MScriptHost {
 public:
  bool DescribeElement(const MValue& element, MScriptHostElement* out) override {
    // Only element-tagged values are described; any other value gives false.
    if (element.Tag() != kTagElement) return false;
    out->name = element.As<TestElement>()->name;
    return true;
  }
  bool NameObject(const MValue& object, MName** scene, MName** name) override {
    if (object.Tag() != kTagElement) return false;
    *scene = InternPermanent("game");
    *name = object.As<TestElement>()->name;
    return true;
  }
  bool FindObject(uint32_t tag, MName* scene, MName* name, MValue* out) override {
    // The scene argument is not checked; a value is found only for kTagElement and a name already
    // in `elements`.
    for (auto& e : elements) {
      if (tag == kTagElement && e->name == name) {
        *out = MakeRef(kTagElement, e.get());
        return true;
      }
    }
    return false;
  }
  std::vector<std::unique_ptr<TestElement>> elements;
};

// init builds state of each saved kind: variables, array members, element and task references,
// task states, signal members, pending signals, function members, deferred calls and an object.
// `change` alters it after start, so a save made after `change` differs from a fresh game's.
const char* kGameScript = R"(
class Counter {
  init {
    this.count = %start
  }
  fun add %n {
    this.count = add this.count %n
  }
}
task @find hand $key[] {
  do {
    complete
  }
}
task @open hand $door {
  do {
    complete
  }
}
action @look {
  do {
  }
}
fun note %a %b {
  error "note" %a %b
}
fun helper {
}
on !bell {
}
init {
  #score = 12.5
  #name = "hero"
  #items[1] = "lamp"
  #items[3] = 7
  #items[].colour = "red"
  #Bound = 3
  #door_ref = $door
  #task_ref = @open
  #keys = $key[]
  enable @find
  complete @find[1]
  !bell.volume = 3
  signal !bell 2
  &helper.calls = 4
  call_fx 5 note 1 "two"
  #c = new -Counter 1
  call_fx 3 #c.add 2
}
fun change {
  #score = 99
  #items[2] = "key"
  #later = "made later"
  complete @find[2]
  ignore @look
  @open.blocker = @look
  @look.note = "ignored"
  @look.handler = &helper
  !bell.volume = 5
  signal !bell 4
  call_fx 1 note "late" 3
  #added = new @find $door
  &helper.calls = 5
}
)";

// One compiled and started game context with its own system.
struct Game {
  TestHost host;
  std::unique_ptr<MScriptSystem> system;
  MScript* global = nullptr;

  // Makes three elements and registers each by name. Names with an array base also fill a slot of
  // that element array, so key_1 and key_2 make "key[]" with 2 members.
  Game() {
    for (const char* name : {"key_1", "key_2", "door"}) {
      host.elements.push_back(std::make_unique<TestElement>(TestElement{InternPermanent(name)}));
    }
    system = std::make_unique<MScriptSystem>("game", &host);
    global = system->Global();
    // Every context in these tests gets this word set to 1 before compiling.
    global->Entry(kRowVariable, system->Words().isSerializable, true)->value = MakeNumber(1);
    for (auto& e : host.elements) {
      MValue ref = MakeRef(kTagElement, e.get());
      global->Entry(kRowElement, e->name, true)->value = ref;
      if (MName* base = e->name->ArrayBase()) ArraySlot(global->Array(kRowElement, base, true), e->name->ArrayIndex(), true)[0] = ref;
    }
    MScriptCompiler compiler(system.get(), global);
    compiler.CompileText("game", kGameScript);
    compiler.DeclarePass();
    system->LinkScript(global);
    global->compiled = true;
    system->StartScript(global);
    // The baseline is taken after StartScript, so the started state is the reference. A fresh
    // game's save then writes no tasks, as UnchangedContextWritesNoTasks checks.
    system->Scheduler().RememberBaseline(global);
  }
  void Call(const char* function) { system->Machine().CallEvent(InternPermanent(function), nullptr, 0); }
  std::vector<uint8_t> Save() {
    MMemoryScriptStream stream(system.get());
    // The same SyncScriptContext call serves both directions: a stream built without bytes writes,
    // and one built from bytes, as in Restore, reads.
    EXPECT_TRUE(SyncScriptContext(stream, global, kSaveSceneVariables));
    return stream.Bytes();
  }
  bool Restore(const std::vector<uint8_t>& bytes) {
    MMemoryScriptStream stream(system.get(), bytes);
    return SyncScriptContext(stream, global, kSaveSceneVariables);
  }
  MTask* Task(const char* name) { return global->Task(InternPermanent(name), false); }
  MValue Var(const char* name) {
    MVariable* v = global->Entry(kRowVariable, InternPermanent(name), false);
    return v ? v->value : MValue();
  }
};

struct LogCapture {
  std::vector<std::string> lines;
  // The observer is installed for the object's lifetime. The destructor removes it and clears
  // pending messages so later tests start without them.
  LogCapture() { MLogSetObserver(Capture, this); }
  ~LogCapture() {
    MLogSetObserver(nullptr, nullptr);
    MLogClearPending();
  }
  static void Capture(int, const char*, const char* text, void* user) {
    static_cast<LogCapture*>(user)->lines.push_back(text);
  }
  bool Has(const std::string& part) const {
    for (const auto& l : lines) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

TEST(ScriptSave, ContextRestoredIntoAFreshGameSavesTheSameBytes) {
  LogCapture quiet;
  Game a;
  a.Call("change");
  const std::vector<uint8_t> saved = a.Save();

  Game b;
  // Restoring into a fresh game and saving again must give the same bytes.
  ASSERT_TRUE(b.Restore(saved));
  EXPECT_EQ(saved, b.Save());

  EXPECT_EQ(99, ToInteger(b.Var("score")));
  // A variable holding an array of scene objects refers to it again; the scene's array is left alone.
  MArray* keys = b.global->Array(kRowElement, InternPermanent("key[]"), false);
  ASSERT_EQ(kTagArray, Tag(b.Var("keys")));
  EXPECT_EQ(keys, Ptr<MArray>(b.Var("keys")));
  EXPECT_EQ(2u, keys->Count());
  EXPECT_EQ(3, ToInteger(b.Var("Bound")));  // engine-bound names are never saved: init's value stays
  MTask* find = b.Task("find");
  ASSERT_NE(nullptr, find);
  EXPECT_EQ(kTaskCompleted, find->state);
  MTask* added = b.Task("find$door");
  ASSERT_NE(nullptr, added);  // the sub-task scripts added is made again for its element
  EXPECT_EQ(find, added->parent);
  EXPECT_TRUE(added->runtimeCreated);
  EXPECT_EQ(b.Task("look"), b.Task("open")->blocker);
  EXPECT_EQ(b.global->Function(InternPermanent("helper"), false), b.Task("look")->handler);
  // Signal !bell was sent with delay 4 at tick 0; at 100 ticks per unit (call_fx 0.5 at tick 100
  // is due at 150) that gives 400.
  EXPECT_EQ(400, b.global->Signal(InternPermanent("bell"), false)->dueTick);
  // Three calls: note with delay 5, #c.add with delay 3 and note with delay 1; the member call is
  // the second in the list.
  ASSERT_EQ(3u, b.global->deferred.Count());
  // The member call comes back on a new object of the class with the saved members.
  const MDeferredCall* member = b.global->deferred.First()->next;
  ASSERT_EQ(kTagObject, Tag(member->object));
  // Counter's init sets count to %start, which is 1, and the deferred add has not run, so the
  // saved member is 1.
  EXPECT_EQ(1, ToInteger(Ptr<MObject>(member->object)->members.Get(InternPermanent("count"))));
}

TEST(ScriptSave, UnchangedContextWritesNoTasks) {
  Game a;
  Game b;
  EXPECT_EQ(a.Save(), b.Save());
  ASSERT_TRUE(b.Restore(a.Save()));
  EXPECT_EQ(kTaskEnabled, b.Task("find")->state);
}

TEST(ScriptSave, TruncatedAndFlippedStreamsNeverCrash) {
  Game a;
  a.Call("change");
  const std::vector<uint8_t> saved = a.Save();
  LogCapture quiet;
  Game b;
  // Every proper prefix of a valid save must make Restore return false.
  for (size_t cut = 0; cut < saved.size(); ++cut) {
    std::vector<uint8_t> part(saved.begin(), saved.begin() + static_cast<long>(cut));
    EXPECT_FALSE(b.Restore(part)) << cut;
  }
  // Each byte flipped with three masks must only return; the result is not checked, but some input
  // must log a "broken" message.
  for (size_t at = 0; at < saved.size(); ++at) {
    for (uint8_t mask : {0x01, 0x80, 0xFF}) {
      std::vector<uint8_t> flipped = saved;
      flipped[at] ^= mask;
      b.Restore(flipped);
    }
  }
  EXPECT_TRUE(quiet.Has("broken"));
}

// Builds a stream by hand: lists 1, 2 and 5 empty unless given, one task record, one deferred call.
std::vector<uint8_t> HandMade(Game& g, uint8_t arrayRow, uint8_t taskFlags, int64_t argc, int64_t dueTick) {
  MMemoryScriptStream s(g.system.get());
  MName* none = nullptr;
  MName* name = InternPermanent("list[]");
  s.SyncText(&none);  // variables
  s.SyncText(&name);  // array member lists
  s.SyncByte(&arrayRow);
  MName* member = InternPermanent("size");
  MValue two = MakeNumber(2);
  s.SyncText(&member);
  s.SyncValue(&two);
  s.SyncText(&none);
  s.SyncText(&none);
  MName* task = InternPermanent("open");  // tasks
  s.SyncText(&task);
  s.SyncByte(&taskFlags);
  s.SyncText(&none);  // no members
  s.SyncText(&none);  // no sub-tasks
  s.SyncText(&none);
  MName* signal = InternPermanent("bell");  // signals
  s.SyncText(&signal);
  s.SyncCompact(&dueTick);
  s.SyncText(&none);
  s.SyncText(&none);
  s.SyncText(&none);  // function member lists
  int64_t count = 1;  // deferred calls
  s.SyncCompact(&count);
  int64_t due = 7;
  MFunction* note = g.global->Function(InternPermanent("note"), false);
  s.SyncCompact(&due);
  s.SyncFunctionRef(&note);
  s.SyncText(&none);  // not a member call
  s.SyncCompact(&argc);
  for (int64_t i = 0; i < argc; ++i) {
    MValue v = MakeNumber(static_cast<double>(i));
    s.SyncValue(&v);
  }
  return s.Bytes();
}

// Each bad record is dropped with a message while Restore still returns true. Row 12, task flags
// 0x0F, 40 arguments (above MDeferredCall::kMaxArgs) and due tick −5 are each refused, and the
// first case checks that every field is taken.
TEST(ScriptSave, BadRecordsAreDroppedWithAMessage) {
  struct Case {
    uint8_t row;
    uint8_t flags;
    int64_t argc;
    int64_t due;
    const char* message;  // null: everything is taken
  };
  const Case cases[] = {
      {0, kTaskCompleted, 2, 50, nullptr},
      {12, kTaskCompleted, 2, 50, "invalid row"},
      {0, 0x0F, 2, 50, "invalid state"},
      {0, kTaskCompleted, 40, 50, "invalid argument count"},
      {0, kTaskCompleted, 2, -5, "negative"},
  };
  for (const Case& c : cases) {
    Game g;
    LogCapture log;
    const bool ok = g.Restore(HandMade(g, c.row, c.flags, c.argc, c.due));
    EXPECT_TRUE(ok);
    if (!c.message) {
      EXPECT_TRUE(log.lines.empty()) << log.lines[0];
      EXPECT_EQ(kTaskCompleted, g.Task("open")->state);
      EXPECT_EQ(2, ToInteger(g.global->Array(kRowVariable, InternPermanent("list[]"), false)->Members().Get(
                       InternPermanent("size"))));
      ASSERT_EQ(1u, g.global->deferred.Count());
      EXPECT_EQ(2, g.global->deferred.First()->argc);
      continue;
    }
    EXPECT_TRUE(log.Has(c.message)) << c.message;
    if (c.flags == 0x0F) {
      // The refused state leaves the task "open" disabled.
      EXPECT_EQ(kTaskDisabled, g.Task("open")->state);
    }
    if (c.argc > MDeferredCall::kMaxArgs) {
      EXPECT_EQ(0u, g.global->deferred.Count());
    }
  }
}

TEST(ScriptSave, AbsurdCountsStopTheRead) {
  Game g;
  LogCapture log;
  MMemoryScriptStream s(g.system.get());
  MName* none = nullptr;
  for (int list = 0; list < 5; ++list) s.SyncText(&none);
  // Five list-ending texts, then a count of 2^40 (1,099,511,627,776). The read stops with "invalid
  // count" and Restore returns false.
  int64_t count = int64_t(1) << 40;
  s.SyncCompact(&count);
  EXPECT_FALSE(g.Restore(s.Bytes()));
  EXPECT_TRUE(log.Has("invalid count"));
}

TEST(ScriptStream, CompactIntegersRoundTrip) {
  Game g;
  // Values sit on both sides of sign and size edges, up to INT64_MAX and INT64_MIN; −64 alone
  // takes one byte.
  const int64_t values[] = {0, 1, -1, 63, -64, 64, -65, 8191, -8192, 1 << 20, INT64_MAX, INT64_MIN};
  MMemoryScriptStream out(g.system.get());
  for (int64_t v : values) out.SyncCompact(&v);
  EXPECT_EQ(1u, [&] {
    MMemoryScriptStream one(g.system.get());
    int64_t v = -64;
    one.SyncCompact(&v);
    return one.Bytes().size();
  }());
  MMemoryScriptStream in(g.system.get(), out.Bytes());
  for (int64_t v : values) {
    // Starting at 12345 shows any read that leaves the value untouched; Failed() stays false after
    // reading back exactly what was written.
    int64_t read = 12345;
    in.SyncCompact(&read);
    EXPECT_EQ(v, read);
  }
  EXPECT_FALSE(in.Failed());
}

TEST(ScriptTasks, StatesSetFromOutsideTerminateAndRaiseTheEventOnce) {
  Game g;
  MTask* find = g.Task("find");
  MTask* first = g.Task("find$key_1");
  MTask* second = g.Task("find$key_2");
  ASSERT_TRUE(find && first && second);
  MScriptMachine& m = g.system->Machine();
  // Once both sub-tasks are ignored or completed, the parent "find" becomes completed. Enabling
  // one sub-task again puts the parent back to enabled and leaves the other as it was.
  m.SetTaskState(first, kTaskIgnored);
  m.SetTaskState(second, kTaskCompleted);
  EXPECT_EQ(kTaskCompleted, find->state);
  EXPECT_EQ(kTaskIgnored, first->state);  // the parent's new state does not come back down
  m.SetTaskState(first, kTaskEnabled);
  EXPECT_EQ(kTaskEnabled, find->state);
  EXPECT_EQ(kTaskCompleted, second->state);
}

TEST(ScriptScheduler, CallsQueuedByAnotherThreadRunInTheNextUpdate) {
  Game g;
  LogCapture log;
  MDeferredCall call;
  call.function = g.global->Function(InternPermanent("note"), false);
  call.argc = 2;
  call.args[0] = MakeText(InternPermanent("from"));
  call.args[1] = MakeText(InternPermanent("thread"));
  // The call is queued on another thread, and join finishes before Update, so the next Update on
  // this thread runs it. `error` joins "note" "from" "thread" into one line.
  std::thread worker([&] { g.system->Scheduler().QueueCall(call, 0); });
  worker.join();
  MScript* contexts[] = {g.global};
  g.system->Scheduler().Update(contexts, 1);
  ASSERT_EQ(1u, log.lines.size());
  EXPECT_EQ("note from thread", log.lines[0]);
}

}  // namespace

namespace {

// Records the order of the engine's steps and hands out a layer scene.
class StepHost : public MScriptHost {
 public:
  // Records each engine step with the scene name of the context it runs for.
  void StepHoverEnd(MScript* script) override { steps.push_back("hover end " + std::string(script->SceneName()->Text())); }
  void StepTaskInput(MScript* script) override { steps.push_back("input " + std::string(script->SceneName()->Text())); }
  MScript* LayerContext() override { return layer; }
  std::vector<std::string> steps;
  MScript* layer = nullptr;
};

// The same order as Game: compile the text, run the declare pass, link, mark compiled, then start,
// which runs init.
void Compile(MScriptSystem& system, MScript* script, const char* text) {
  MScriptCompiler compiler(&system, script);
  compiler.CompileText(script->SceneName()->Text(), text);
  compiler.DeclarePass();
  system.LinkScript(script);
  script->compiled = true;
  system.StartScript(script);
}

// zoom is not in the active list but is the host's layer context. Its "opened" handler runs before
// the active contexts' pings, its own !ping stays pending, and the hover-end steps of both active
// contexts come before their input steps.
TEST(ScriptScheduler, StepsRunInOrderWithTheLayerSignalsFirst) {
  StepHost host;
  MScriptSystem system("game", &host);
  LogCapture log;
  MScript* global = system.Global();
  global->Entry(kRowVariable, system.Words().isSerializable, true)->value = MakeNumber(1);
  MScript* play = system.Context(InternPermanent("play"), ".");
  MScript* zoom = system.Context(InternPermanent("zoom"), ".");
  play->Entry(kRowVariable, system.Words().isSerializable, true)->value = MakeNumber(1);
  zoom->Entry(kRowVariable, system.Words().isSerializable, true)->value = MakeNumber(1);
  Compile(system, global, "on !ping {\n  error \"game ping\"\n}\ninit {\n  signal !ping\n}\n");
  Compile(system, play, "on !ping {\n  error \"play ping\"\n}\ninit {\n  signal !ping\n}\n");
  Compile(system, zoom,
          "on !opened {\n  error \"zoom opened\"\n}\non !ping {\n  error \"zoom ping\"\n}\n"
          "init {\n  signal !opened\n  signal !ping\n}\n");
  host.layer = zoom;
  MScript* active[] = {global, play};
  // Advancing every tick makes the signals sent by init at tick 0 due in this update.
  for (MScript* s : {global, play, zoom}) ++s->tick;
  system.Scheduler().Update(active, 2);
  const std::vector<std::string> logged = {"zoom opened", "game ping", "play ping"};
  EXPECT_EQ(logged, log.lines);
  const std::vector<std::string> steps = {"hover end game", "hover end play", "input game", "input play"};
  EXPECT_EQ(steps, host.steps);
  EXPECT_GT(zoom->Signal(InternPermanent("ping"), false)->dueTick, 0);  // not an active context
}

// One element whose play position the test sets for each update.
class ClockHost : public MScriptHost {
 public:
  bool ElementClock(const MValue& element, MScriptElementClock* out) override {
    if (element.Tag() != kTagElement) return false;
    *out = clock;
    return true;
  }
  MScriptElementClock clock;
};

// A when event runs in the update that moves its element off the event's time (forwards, or backwards
// within the first loop), in the first check when the element stands on it, or when the element stops
// on it; once per pass, however often it is checked.
TEST(ScriptScheduler, WhenEventsRunAtTheirTimeInBothDirections) {
  const struct {
    const char* what;
    double positions[5];
    int64_t loop;
    int stopFrom;  // the update from which the clock stands still (5: never)
    int runs[5];
  } cases[] = {
      {"forwards, leaving the time", {98, 99, 100, 101, 102}, 200, 5, {0, 0, 0, 1, 0}},
      {"backwards, leaving the time", {102, 101, 100, 99, 98}, 200, 5, {0, 0, 0, 1, 0}},
      {"standing on it first, then passing it again", {100, 101, 100, 99, 100}, 200, 5, {1, 0, 0, 1, 0}},
      {"backwards from it", {100, 99, 98, 97, 96}, 200, 5, {1, 0, 0, 0, 0}},
      {"once per loop forwards", {0, 150, 450, 700, 1200}, 200, 5, {0, 1, 1, 1, 3}},
      {"backwards only within the first loop", {450, 250, 150, 50, -250}, 200, 5, {0, 0, 0, 1, 0}},
      {"stopping on it", {97, 98, 99, 100, 100}, 200, 3, {0, 0, 0, 1, 0}},
      {"not looping", {0, 150, 450, 700, 1200}, 0, 5, {0, 1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    ClockHost host;
    TestElement element{InternPermanent("dial")};
    MScriptSystem system("game", &host);
    MScript* global = system.Global();
    global->Entry(kRowVariable, system.Words().isSerializable, true)->value = MakeNumber(1);
    global->Entry(kRowElement, element.name, true)->value = MakeRef(kTagElement, &element);
    MVariable* position = global->Entry(kRowVariable, InternPermanent("position"), true);
    // Time 1.0 meets clock position 100. In "once per loop forwards" with loop 200, the run counts
    // are as follows. 0→150 passes 100. 150→450 passes 300. 450→700 passes 500 and stops on 700.
    // 700→1200 leaves 700 and passes 900 and 1100, giving 3.
    Compile(system, global, "when $dial 1.0 {\n  error \"when\" #position\n}\n");
    host.clock.loop = c.loop;
    for (int update = 0; update < 5; ++update) {
      // A fresh capture each update, so the count belongs to that update alone.
      LogCapture log;
      host.clock.current = c.positions[update];
      // From `stopFrom` on the clock stands still. In "stopping on it" the event runs in update 3,
      // when the clock stops on 100, and not again in update 4.
      host.clock.playing = update < c.stopFrom;
      position->value = MakeNumber(host.clock.current);
      ++global->tick;
      system.Scheduler().Update(&global, 1);
      EXPECT_EQ(static_cast<size_t>(c.runs[update]), log.lines.size()) << c.what << ", update " << update;
    }
  }
}

// Events of two contexts on one element each meet its positions (each event keeps its own check).
TEST(ScriptScheduler, WhenEventsOfTwoContextsOnOneElementBothRun) {
  ClockHost host;
  TestElement element{InternPermanent("dial")};
  MScriptSystem system("game", &host);
  LogCapture log;
  MScript* global = system.Global();
  MScript* play = system.Context(InternPermanent("play"), ".");
  for (MScript* s : {global, play}) {
    s->Entry(kRowVariable, system.Words().isSerializable, true)->value = MakeNumber(1);
    s->Entry(kRowElement, element.name, true)->value = MakeRef(kTagElement, &element);
  }
  Compile(system, global, "when $dial 1.0 {\n  error \"game\"\n}\n");
  Compile(system, play, "when $dial 1.0 {\n  error \"play\"\n}\nwhen $dial 1.0 {\n  error \"play again\"\n}\n");
  host.clock.loop = 200;
  host.clock.playing = true;
  MScript* active[] = {global, play};
  // Positions 95 to 305 with loop 200 pass the event's time at 100 and 300, so each of the three
  // events runs twice, in context order.
  for (int position = 95; position <= 305; position += 5) {
    host.clock.current = position;
    for (MScript* s : active) ++s->tick;
    system.Scheduler().Update(active, 2);
    // A second look in the same update (the scene update's own steps) meets nothing new.
    system.Scheduler().StepTimeEvents(play);
  }
  const std::vector<std::string> expected = {"game", "play", "play again", "game", "play", "play again"};
  EXPECT_EQ(expected, log.lines);
}

TEST(ScriptScheduler, SignalScheduledWithoutDelayAtTickZeroStillFires) {
  MScriptSystem system("game");
  LogCapture log;
  MScript* global = system.Global();
  global->Entry(kRowVariable, system.Words().isSerializable, true)->value = MakeNumber(1);
  Compile(system, global, "on !bell {\n  error \"rang\"\n}\n");
  ASSERT_EQ(0, global->tick);
  // A signal scheduled with delay 0 at tick 0 must run its handler in the next update, and exactly
  // once over the three updates.
  system.Machine().ScheduleSignal(global->Signal(InternPermanent("bell"), false), 0);
  // The handler runs in the next update, once.
  for (int update = 0; update < 3; ++update) {
    ++global->tick;
    system.Scheduler().Update(&global, 1);
  }
  EXPECT_EQ(std::vector<std::string>{"rang"}, log.lines);
}

}  // namespace
