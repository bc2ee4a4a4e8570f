// Hints: the candidate lists and their order, blocker chains and their cycles, scene links followed
// breadth-first, the item fallback (over a fake inventory), the random choice, and "no hint" while there
// is nothing to hint or the scenes are switching.
#include "engine/hints.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_test_util.h"
#include "engine/scene_flow.h"
#include "scene/element.h"
#include "scene/inventory_item.h"
#include "scene/scene.h"
#include "script/script.h"
#include "script/script_machine.h"
#include "script/script_system.h"

namespace {

// A scene file with 100 x 100 elements side by side (so every element is visible and apart).
std::string Things(const std::vector<std::string>& names) {
  // Places each element 110 units to the right of the last, from x = -400. Three names a, b, c
  // land at -400, -290 and -180: each is 100 wide, so neighbours keep a gap of 10. The X track's
  // two keys hold the same value, and so do the Y track's keys at 0.
  std::string out;
  int x = -400;
  for (const std::string& name : names) {
    out += "O " + name + "\nD 100 100\nX 2\nK 0 " + std::to_string(x) + "\nK 0 " + std::to_string(x) +
           "\nY 2\nK 0 0\nK 0 0\n.\n";
    x += 110;
  }
  return out;
}

// Each test first calls Scene once per scene and then Start. scenes.cfg is written only in Start,
// from the paths gathered so far, so a Scene call after Start has no effect on the running engine.
class HintTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Every game in this fixture uses a 1024 x 768 build screen. The scenes come later, from Scene
    // and Start.
    game.Write("data/game.cfg", "BuildScreenW=1024\nBuildScreenH=768\nBuildReportNonSerializableVariables=0\n");
  }

  // A scene `path` (as listed in scenes.cfg) with elements and a script.
  void Scene(const std::string& path, const std::vector<std::string>& elements, const std::string& script) {
    // The file names come from the last path part: "data/startup/zz_a" gives
    // "data/startup/zz_a/_zz_a.scene" and "_zz_a.script". A path without '/' makes rfind return
    // npos, and npos + 1 wraps to 0, so the whole path is used.
    const std::string base = path.substr(path.rfind('/') + 1);
    game.Write(path + "/_" + base + ".scene", Things(elements));
    game.Write(path + "/_" + base + ".script", script);
    // Scenes are listed in the order of the calls, so the first Scene call names the first line of
    // scenes.cfg.
    scenes += path + "\n";
  }

  // Starts a new engine on the written files. It returns only after the game stops waiting, and it
  // sets the hints pointer.
  void Start() {
    game.Write("data/scenes.cfg", scenes);
    d = std::make_unique<EngineDriver>();
    ASSERT_TRUE(d->PlayUntilPlaying());
    // One frame, then up to 300 more while the game waits or the flow is still moving. Only the
    // end of waiting is asserted, so the flow may still be busy when the limit is reached.
    d->Frame();
    for (int i = 0; i < 300 && (d->engine->GameWaiting() || d->engine->Flow().State() != MSceneFlow::kIdle); ++i) d->Frame();
    ASSERT_FALSE(d->engine->GameWaiting());
    // Points into the engine that d owns. It is valid only until d is reset, and Start sets it
    // again.
    hints = &d->engine->Hints();
  }

  // A null task and a task without a name both give "", so Hint() returns "" when there is no
  // hint.
  static std::string Name(const MTask* task) { return task && task->name ? task->name->Text() : ""; }
  std::string Hint() { return Name(hints->Request()); }
  // Every answer of `n` requests.
  std::set<std::string> Answers(int n) {
    std::set<std::string> out;
    for (int i = 0; i < n; ++i) out.insert(Hint());
    return out;
  }
  std::vector<std::string> ListNames(int list) {
    std::vector<std::string> out;
    for (const MTask* t : hints->List(list)) out.push_back(Name(t));
    return out;
  }
  // Returns null when the scene is missing or has no script. The false argument is passed through
  // to the script's Task lookup.
  MTask* Task(const char* scene, const char* name) {
    MScene* s = d->engine->FindScene(scene);
    return s && s->script ? s->script->Task(Intern(name), false) : nullptr;
  }

  EngineTestGame game;
  std::string scenes;
  std::unique_ptr<EngineDriver> d;
  MHintSystem* hints = nullptr;
};

// A task weighed by `on_hint`, with an element of its own.
std::string Weighed(const std::string& task, const std::string& element, const std::string& weight,
                    const std::string& kind = "task") {
  // Builds a task (or, with kind "action", an action) on the given element whose on_hint sets
  // ##Show_hint to the weight. For example, Weighed("l", "l", "0.3") gives "task @l \"hand\" $l {
  // do { } fun on_hint { ##Show_hint = 0.3 } }" with line breaks. The weight is inserted as
  // written, so it can be any script expression.
  return kind + " @" + task + " \"hand\" $" + element + " {\n  do {\n  }\n  fun on_hint {\n    ##Show_hint = " + weight +
         "\n  }\n}\n";
}

// One scene's game and the single answer that every request must give. A list of -1 means the
// answer is "" and no list is checked.
struct ListCase {
  const char* what;
  std::vector<std::string> elements;
  std::string script;
  std::string expected;  // the answer
  int list;              // the list it comes from
};

TEST_F(HintTest, PriorityListsAreTakenInOrder) {
  // c is blocked by d, an Enabled action that hints nothing itself: the hint passes to d.
  const std::string blocked = "task @c \"hand\" $c {\n  do {\n  }\n}\naction @d \"hand\" $d {\n  do {\n  }\n}\n";
  // The cases go from the first list to the last. Each pairs a candidate of one list with one of
  // the next list down, so the expected answer shows which list wins.
  const std::vector<ListCase> cases = {
      {"top over high", {"a", "b", "e"}, Weighed("a", "a", "3") + Weighed("b", "b", "2") + Weighed("e", "e", "1") +
                                            "init {\n enable @a @b @e\n}\n", "a", kHintTop},
      {"high over direct", {"b", "e"}, Weighed("b", "b", "2") + Weighed("e", "e", "1") + "init {\n enable @b @e\n}\n",
       "b", kHintHigh},
      {"direct over zoom zone", {"e", "z"}, Weighed("zz_z", "z", "1") + Weighed("e", "e", "1") +
                                                "init {\n enable @zz_z @e\n}\n", "e", kHintDirect},
      {"zoom zone over blocker", {"c", "d", "z"}, Weighed("zz_z", "z", "1") + blocked +
                                                      "init {\n enable @zz_z @c @d\n @c.blocker = @d\n}\n", "zz_z", kHintZoomZone},
      {"blocker over low", {"c", "d", "l"}, Weighed("l", "l", "0.3") + blocked +
                                                "init {\n enable @l @c @d\n @c.blocker = @d\n}\n", "d", kHintBlocker},
      {"low over portal", {"l", "p"}, Weighed("l", "l", "0.3") + Weighed("portal_p", "p", "1") +
                                          "init {\n enable @l @portal_p\n}\n", "l", kHintLow},
      {"portal over weak portal", {"p", "q"}, Weighed("portal_p", "p", "1") + Weighed("portal_q", "q", "0.4") +
                                                  "init {\n enable @portal_p @portal_q\n}\n", "portal_p", kHintPortal},
      {"weak portal over low-priority blocker", {"c", "d", "q"},
       Weighed("portal_q", "q", "0.4") + blocked + "init {\n enable @portal_q @c @d\n @c.blocker = @d\n @c.Blocked_low_priority = 1\n}\n",
       "portal_q", kHintWeakPortal},
      {"low-priority blocker last", {"c", "d"},
       blocked + "init {\n enable @c @d\n @c.blocker = @d\n @c.Blocked_low_priority = 1\n}\n", "d", kHintLowBlocker},
      {"an optional task keeps weight 0", {"o"},
       "task @o \"hand\" $o {\n  do {\n  }\n}\ninit {\n enable @o\n @o.is_optional = 1\n}\n", "", -1},
      {"an action hints nothing by itself", {"o"}, "action @o \"hand\" $o {\n  do {\n  }\n}\ninit {\n enable @o\n}\n", "", -1},
      {"a hidden element hints nothing", {"o"}, "task @o \"hand\" $o {\n  do {\n  }\n}\ninit {\n enable @o\n hide $o\n}\n", "", -1},
      {"a task without element needs only its weight", {"o"}, "task @o {\n  do {\n  }\n}\ninit {\n enable @o\n}\n", "o", kHintDirect},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a fresh game: TearDown, here the base one, is called by hand, the engine is
    // dropped, and the scene list is cleared. That way scenes.cfg holds only this case's startup
    // scene.
    TearDown();
    d.reset();
    scenes.clear();
    Scene("data/startup", c.elements, c.script);
    Start();
    // Eight requests must all give the expected name. Even one other answer grows the set and
    // fails the case; for the cases with "" this means no hint at all.
    EXPECT_EQ(Answers(8), std::set<std::string>{c.expected});
    if (c.list >= 0) {
      // The expected task must appear somewhere in its list. Other entries are allowed.
      const std::vector<std::string> list = ListNames(c.list);
      EXPECT_NE(std::find(list.begin(), list.end(), c.expected), list.end());
    }
  }
}

TEST_F(HintTest, BlockerChains) {
  // key is not enabled in init, so it takes no part until it is enabled by hand below. goal -> mid
  // -> root forms a chain of two Enabled actions.
  Scene("data/startup", {"goal", "mid", "root", "key"},
        "task @goal \"hand\" $goal {\n do {\n }\n}\n"
        "action @mid \"hand\" $mid {\n do {\n }\n}\n"
        "action @root \"hand\" $root {\n do {\n }\n}\n"
        "task @key \"hand\" $key {\n do {\n }\n}\n"
        "init {\n enable @goal @mid @root\n @goal.blocker = @mid\n @mid.blocker = @root\n}\n");
  Start();
  // Through any number of Enabled actions the hint reaches the last one.
  EXPECT_EQ(Hint(), "root");
  // Only the end of the chain is listed. goal and mid are not candidates themselves.
  EXPECT_EQ(ListNames(kHintBlocker), std::vector<std::string>{"root"});
  // A done blocker ends the walk: the task before it is the hint.
  Task("startup", "root")->state = kTaskCompleted;
  EXPECT_EQ(Hint(), "mid");
  // A Disabled blocker: nothing at all.
  Task("startup", "mid")->state = kTaskDisabled;
  EXPECT_EQ(Hint(), "");
  // A hintable blocker is weighed itself.
  Task("startup", "mid")->state = kTaskEnabled;
  // The blocker is set on the task's field directly, not through the script, and takes effect at
  // the next request.
  Task("startup", "mid")->blocker = Task("startup", "key");
  Task("startup", "key")->state = kTaskEnabled;
  EXPECT_EQ(Hint(), "key");
  EXPECT_EQ(ListNames(kHintDirect), std::vector<std::string>{"key"});
}

TEST_F(HintTest, BlockerCycleIsReportedAndTheSearchGoesOn) {
  Scene("data/startup", {"a", "b", "c", "x", "y", "z"},
        "task @a \"hand\" $a {\n do {\n }\n}\n"
        "task @b \"hand\" $b {\n do {\n }\n}\n" + Weighed("c", "c", "0.3") +
            "task @x \"hand\" $x {\n do {\n }\n}\n"
            "action @y \"hand\" $y {\n do {\n }\n}\n"
            "action @z \"hand\" $z {\n do {\n }\n}\n"
            "init {\n enable @a @b @c @x @y @z\n @a.blocker = @b\n @b.blocker = @a\n"
            " @x.blocker = @y\n @y.blocker = @z\n @z.blocker = @y\n}\n");
  // The a and b tasks block each other, and x is blocked by the y-z ring of actions. c, weighed
  // 0.3, is the only task that can be hinted.
  Start();
  // Created after Start, so the log holds only what the following request reports.
  LogCapture log;
  EXPECT_EQ(Hint(), "c");
  EXPECT_TRUE(log.Has("[Script]: infinite loop of blockers on task b -> a -> b")) << log.Text();
  // Each ring is reported once per task where a walk entered it: a and b each start one walk,
  // giving the two directions.
  EXPECT_TRUE(log.Has("[Script]: infinite loop of blockers on task a -> b -> a")) << log.Text();
  // A ring of actions that hint nothing themselves ends too.
  EXPECT_TRUE(log.Has("[Script]: infinite loop of blockers on task y -> z -> y")) << log.Text();
  // Without the other task: no hint.
  Task("startup", "c")->state = kTaskCompleted;
  EXPECT_EQ(Hint(), "");
}

TEST_F(HintTest, ScenesLinkedThroughPortalsAreSearchedBreadthFirst) {
  // startup leads to r2, r3 and r4; r2 leads on to r5. r3 and r5 hold a step each: the nearer one (r3)
  // is found first, and the hint is the link that leads there.
  Scene("data/startup", {"portal_r2", "portal_r3", "portal_r4"},
        "action @go2 \"look\" $portal_r2 +r2 {\n do {\n }\n}\n"
        "action @go3 \"look\" $portal_r3 +r3 {\n do {\n }\n}\n"
        "action @go4 \"look\" $portal_r4 +r4 {\n do {\n }\n}\n"
        "init {\n enable @go2 @go3 @go4\n}\n");
  // The scenes form startup -> r2 -> r5, startup -> r3 and startup -> r4. r4 has no script, so
  // entering it finds nothing.
  Scene("data/r2", {"portal_r5"}, "action @go5 \"look\" $portal_r5 +r5 {\n do {\n }\n}\ninit {\n enable @go5\n}\n");
  Scene("data/r3", {"lever"}, "task @pull \"hand\" $lever {\n do {\n }\n}\ninit {\n enable @pull\n}\n");
  Scene("data/r4", {"thing"}, "");
  Scene("data/r5", {"wheel"}, "task @turn \"hand\" $wheel {\n do {\n }\n}\ninit {\n enable @turn\n}\n");
  Start();
  EXPECT_EQ(Answers(6), std::set<std::string>{"go3"});
  // The link's hintTarget records the task in the other scene that made the link worth hinting.
  EXPECT_EQ(Name(Task("startup", "go3")->hintTarget), "pull");
  // Without the step in r3 the one two links away is found, through the first link.
  Task("r3", "pull")->state = kTaskCompleted;
  EXPECT_EQ(Hint(), "go2");
  EXPECT_EQ(Name(Task("startup", "go2")->hintTarget), "turn");
  // A blocked scene is not entered.
  d->engine->FindScene("r2")->Var(kVarIsBlocked) = MValue::Number(1);
  EXPECT_EQ(Hint(), "");
}

TEST_F(HintTest, ScenesLinkingInACircleEnd) {
  // Zoom zones lead to each other in a ring: the near queue would never empty without a visited list.
  Scene("data/startup", {"portal_a"}, "action @to_a \"look\" $portal_a +zz_a {\n do {\n }\n}\ninit {\n enable @to_a\n}\n");
  // Both zoom zones are nested under startup's folder, yet their scene names are only "zz_a" and
  // "zz_b".
  Scene("data/startup/zz_a", {"b"}, "action @to_b \"look\" $b +zz_b {\n do {\n }\n}\ninit {\n enable @to_b\n}\n");
  Scene("data/startup/zz_b", {"a"}, "action @to_a2 \"look\" $a +zz_a {\n do {\n }\n}\ninit {\n enable @to_a2\n}\n");
  Start();
  EXPECT_EQ(Hint(), "");
  // A small count shows the search stopped after visiting each scene once instead of going round
  // the ring.
  EXPECT_LT(hints->RecordsCreated(), 10u);
}

TEST_F(HintTest, LinkWeighedAboveTwoIsHintedItself) {
  Scene("data/startup", {"portal_r2"},
        "action @go2 \"look\" $portal_r2 +r2 {\n do {\n }\n fun on_hint {\n  ##Show_hint = 2\n }\n}\ninit {\n enable @go2\n}\n");
  Scene("data/r2", {"thing"}, "");
  Start();
  // The link is weighed by its own on_hint and comes from the high list, not through the scene
  // behind it. r2 holds no step.
  EXPECT_EQ(Hint(), "go2");
  EXPECT_EQ(ListNames(kHintHigh), std::vector<std::string>{"go2"});
}

TEST_F(HintTest, NoHintWhileTheSceneSwitches) {
  Scene("data/startup", {"o"}, "task @o \"hand\" $o {\n do {\n }\n}\ninit {\n enable @o\n}\n");
  Scene("data/r2", {"thing"}, "");
  Start();
  EXPECT_EQ(Hint(), "o");
  // No frame runs after the Goto: the request comes right after the switch is asked for.
  d->engine->Flow().Goto(d->engine->FindScene("r2"), nullptr, 0.0);
  EXPECT_EQ(Hint(), "");
  EXPECT_TRUE(hints->ScenesBusy());
}

TEST_F(HintTest, TheBuiltInAnswersATaskOrNull) {
  Scene("data/startup", {"o"},
        "task @o \"hand\" $o {\n do {\n }\n}\ninit {\n enable @o\n}\n"
        "fun ask {\n #answer = engine_request_hint\n #glitter = engine_request_hint_glitter\n}\n");
  // The interface script is written directly and is not listed in scenes.cfg. It only forwards to
  // startup's ask.
  game.Write("data/_interface/game.script", "fun ask {\n +startup::ask\n}\n");
  Start();
  MScene* s = d->engine->FindScene("startup");
  MFunction* ask = s->script->Function(Intern("ask"), false);
  ASSERT_NE(ask, nullptr);
  // Calls ask on the engine's machine as it stands. Both built-ins write their answers into
  // startup's variables.
  d->engine->Scripts().Machine().CallValue(ask, nullptr, 0, MValue());
  MVariable* answer = s->script->Entry(kRowVariable, Intern("answer"), false);
  MVariable* glitter = s->script->Entry(kRowVariable, Intern("glitter"), false);
  ASSERT_TRUE(answer && glitter);
  // The answer is a task reference, not a name, which is why it can be read with As<MTask>.
  ASSERT_EQ(answer->value.Tag(), kTagTask);
  EXPECT_EQ(Name(answer->value.As<MTask>()), "o");
  EXPECT_EQ(Name(glitter->value.As<MTask>()), "o");
  Task("startup", "o")->state = kTaskCompleted;
  d->engine->Scripts().Machine().CallValue(ask, nullptr, 0, MValue());
  // With o done, nothing is left to hint, and the built-in gives a null value instead of a task.
  EXPECT_TRUE(answer->value.IsNull());
}

TEST_F(HintTest, AForcedTaskIsTheOnlyHint) {
  Scene("data/startup", {"a", "b", "c"},
        "task @a \"hand\" $a {\n do {\n }\n}\ntask @b \"hand\" $b {\n do {\n }\n}\n"
        "task @c \"hand\" $c {\n do {\n }\n}\ninit {\n enable @a @b @c\n @c.is_forced_task = 1\n}\n");
  Start();
  // Forcing a task: it alone is hinted; a task's own is_forced_task weighs it anyway.
  d->engine->Values()[kEvForcedTask] = MValue::Ref(kTagTask, Task("startup", "b"));
  // b is forced through the engine value, and c's own is_forced_task member still counts. Ten
  // requests give only these two.
  EXPECT_EQ(Answers(10), (std::set<std::string>{"b", "c"}));
  // Setting the member to 0 drops c's own forcing, so only the engine value's b remains.
  Task("startup", "c")->members.Set(Intern("is_forced_task"), MValue::Number(0));
  EXPECT_EQ(Answers(5), std::set<std::string>{"b"});
  d->engine->Values()[kEvForcedTask] = MValue();
  // Without forcing, all three enabled tasks are candidates. Twenty random requests are expected
  // to reach each of them.
  EXPECT_EQ(Answers(20), (std::set<std::string>{"a", "b", "c"}));
}

TEST_F(HintTest, TheChoiceIsRandomAndRepeatableFromASeed) {
  Scene("data/startup", {"a", "b", "c"},
        "task @a \"hand\" $a {\n do {\n }\n}\ntask @b \"hand\" $b {\n do {\n }\n}\ntask @c \"hand\" $c {\n do {\n }\n}\n"
        "init {\n enable @a @b @c\n}\n");
  Start();
  std::vector<std::string> first, second;
  // The same seed gives the same sequence of 30 answers. The set below also shows that the
  // sequence is not a single repeated task.
  hints->Seed(7);
  for (int i = 0; i < 30; ++i) first.push_back(Hint());
  hints->Seed(7);
  for (int i = 0; i < 30; ++i) second.push_back(Hint());
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::set<std::string>(first.begin(), first.end()), (std::set<std::string>{"a", "b", "c"}));
}

// ---------------------------------------------------------------------------------------------------------
// The item fallback over a fake inventory

class FakeInventory : public MHintInventory {
 public:
  // Every item sits in bar 0 at its own index: SlotOf gives slot i for items[i] and false for an
  // item not held.
  size_t ItemCount() const override { return items.size(); }
  MInventoryItem* ItemAt(size_t index) const override { return items[index]; }
  // No picking animations, so no item is reported as being picked up.
  int PickingAnimations(const MInventoryItem*) const override { return 0; }
  int BarCount() const override { return 1; }
  // The one bar's state, scroll position and scroll tasks, is set by each test through the bar
  // field.
  MHintBar Bar(int) const override { return bar; }
  bool SlotOf(const MInventoryItem* item, int* b, int* slot) const override {
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == item) {
        *b = 0;
        *slot = int(i);
        return true;
      }
    return false;
  }
  std::vector<MInventoryItem*> items;
  MHintBar bar;
};

// Builds a game where the play scene has no step of its own. startup's task is never enabled, so
// an answer can only come from the item fallback through the map item.
class ItemFallbackTest : public HintTest {
 public:
  void Build() {
    Scene("data/startup", {"thing"}, "task @elsewhere {\n do {\n }\n}\n");
    Scene("data/item_map", {"route"}, "task @read \"hand\" $route {\n do {\n }\n}\ninit {\n enable @read\n}\n");
    Scene("data/_interface/hud", {"map_icon"},
          "action @map_click \"hand\" $map_icon {\n do {\n }\n}\ninit {\n enable @map_click\n}\n");
    Start();
    // The map counts as held once and not used. Its scene holds the enabled step read, and its
    // click task is the HUD's action.
    map.name = Intern("map");
    map.count = 1;
    map.totalCount = 1;
    map.itemScene = d->engine->FindScene("item_map");
    map.clickTask = MValue::Ref(kTagTask, Task("hud", "map_click"));
    inventory.items = {&map};
    hints->SetInventory(&inventory);
  }
  void TearDown() override {
    // Detaches the fake inventory before the fixture's inventory and map are destroyed, so the
    // hint system keeps no pointer to them.
    if (hints) hints->SetInventory(nullptr);
  }
  MInventoryItem map;
  FakeInventory inventory;
};

TEST_F(ItemFallbackTest, AnItemWhoseSceneHoldsAStepIsHinted) {
  Build();
  EXPECT_EQ(Hint(), "map_click");
  EXPECT_EQ(Name(Task("hud", "map_click")->hintTarget), "read");

  struct Case {
    const char* what;
    void (*change)(ItemFallbackTest*);
  };
  const Case cases[] = {
      {"none held", [](ItemFallbackTest* t) { t->map.count = 0; }},
      {"all used", [](ItemFallbackTest* t) { t->map.usedCount = 1; }},
      {"no item scene", [](ItemFallbackTest* t) { t->map.itemScene = nullptr; }},
      {"no inventory in the play scene", [](ItemFallbackTest* t) { t->d->engine->PlayScene()->Var(kVarNoInventory) = MValue::Number(1); }},
      {"no HUD in the play scene", [](ItemFallbackTest* t) { t->d->engine->PlayScene()->Var(kVarNoHud) = MValue::Number(1); }},
      {"inventory hidden", [](ItemFallbackTest* t) { t->d->engine->CurrentScene()->Var(kVarInventoryHidden) = MValue::Number(1); }},
      {"another task forced", [](ItemFallbackTest* t) { t->d->engine->Values()[kEvForcedTask] = MValue::Ref(kTagTask, t->Task("startup", "elsewhere")); }},
      {"step done", [](ItemFallbackTest* t) { t->Task("item_map", "read")->state = kTaskCompleted; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MScene* play = d->engine->PlayScene();
    // Every condition is reset before each case, so the case changes exactly one of them from a
    // state that hints map_click, as the first check confirms.
    map.count = 1;
    map.usedCount = 0;
    map.itemScene = d->engine->FindScene("item_map");
    play->Var(kVarNoInventory) = MValue::Number(0);
    play->Var(kVarNoHud) = MValue::Number(0);
    d->engine->CurrentScene()->Var(kVarInventoryHidden) = MValue::Number(0);
    d->engine->Values()[kEvForcedTask] = MValue();
    Task("item_map", "read")->state = kTaskEnabled;
    EXPECT_EQ(Hint(), "map_click");
    c.change(this);
    EXPECT_EQ(Hint(), "");
  }
}

TEST_F(ItemFallbackTest, AnItemScrolledOutOfItsBarIsHintedThroughTheScrollTask) {
  Build();
  MInventoryItem other;
  other.count = 1;
  // other holds slot 0 and the map slot 1. With scroll 0 and one visible slot, only slot 0 shows,
  // so the map is out of view to the right.
  inventory.items = {&other, &map};  // the map in slot 1
  inventory.bar.scroll = 0;
  inventory.bar.scrollRight = Task("hud", "map_click");  // any task serves as scroll task here
  // A step whose task is the map's own click task, with one visible slot: scrolled out to the right.
  d->engine->Values()[kEvInventoryItemsVisible] = MValue::Number(1);
  MTask* click = Task("hud", "map_click");
  MTask* scrollRight = Task("item_map", "read");
  inventory.bar.scrollRight = scrollRight;
  click->hintable = true;
  // The hint goes to the bar's scrollRight task, which is set to read here, instead of the map's
  // click task.
  EXPECT_EQ(Hint(), "read");
  // With two visible slots, slot 1 is in view, so the map's own click task is hinted again.
  d->engine->Values()[kEvInventoryItemsVisible] = MValue::Number(2);
  EXPECT_EQ(Hint(), "map_click");
}

}  // namespace
