// Scene flow: fades and the switch, the portal zoom, the slots of zoom, item and overlay scenes,
// Active_scene, the waiting list, and the built-ins goto / open / close.
#include "engine/scene_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "scene/scene_test_util.h"
#include "scene/scene_words.h"
#include "script/script.h"

namespace {

MName* N(const char* text) { return Intern(text); }

// A scene world with a flow whose hooks write what the engine was asked to do into a trace, and a
// stand-in for the engine's delayed sounds: one record per scene.
struct FlowTest {
  TestGame game;
  LogCapture log;
  TestWorld t;
  std::vector<std::string> trace;
  std::vector<MScene*> delayed;  // scenes with a delayed sound waiting
  int droppedFrames = 0;
  MSceneFlow flow{&t.world, &t.assets, Hooks()};

  FlowTest() { flow.InstallBuiltins(); }

  MSceneFlowHooks Hooks() {
    MSceneFlowHooks h;
    h.user = this;
    h.dropFrameTicks = [](void* u) { ++static_cast<FlowTest*>(u)->droppedFrames; };
    h.dropDelayedSounds = [](MScene* scene, void* u) {
      auto& d = static_cast<FlowTest*>(u)->delayed;
      d.erase(std::remove(d.begin(), d.end(), scene), d.end());
    };
    h.carryOutRequests = [](int save, int load, void* u) {
      static_cast<FlowTest*>(u)->trace.push_back("requests " + std::to_string(save) + " " + std::to_string(load));
    };
    return h;
  }

  MScene* Scene(const char* name, MScene* parent = nullptr) {
    std::string folder = parent ? std::string(parent->folder->Text()) + "/" + name : std::string("data/") + name;
    game.Write(folder + "/_" + name + ".scene", "O thing\n.\n");
    return t.world.CreateScene(folder.c_str(), parent, name, false);
  }

  // Compiles `text` as the scene's script and starts it.
  void Script(MScene* scene, const std::string& text) {
    const std::string source = std::string(scene->name->Text()) + "_flow_test";
    t.scripts.Sources().Register(source, text);
    t.scripts.CompileSource(scene->script, source, true);
    t.scripts.LinkScript(scene->script);
    scene->script->compiled = true;
    t.scripts.StartScript(scene->script);
  }

  // A script that logs "<scene> <signal>" for the four slot and transition signals and on_close.
  void Traced(MScene* scene) {
    const std::string n = scene->name->Text();
    Script(scene, "on !open {\n  error \"" + n + " open\"\n}\non !opened {\n  error \"" + n +
                      " opened\"\n}\non !close {\n  error \"" + n + " close\"\n}\non !closed {\n  error \"" + n +
                      " closed\"\n}\nfun on_close {\n  error \"" + n + " on_close\"\n}\n");
  }

  std::vector<std::string> ScriptLines() const {
    std::vector<std::string> out;
    for (const std::string& line : log.Lines()) {
      if (line.rfind("[Script]: ", 0) == 0) out.push_back(line.substr(10));
    }
    return out;
  }

  // One game tick of the flow: scene flow, then the waiting list.
  void Tick() {
    flow.Step();
    flow.UpdateWaitingList();
  }

  // Ticks until the slot is idle (at most `limit`); returns how many ticks it took.
  int TickUntilIdle(const MSceneSlot& slot, int limit = 1000) {
    int n = 0;
    while (slot.state != MSceneSlot::kIdle && n < limit) Tick(), ++n;
    return n;
  }

  void EnterAndSettle(MScene* scene) {
    flow.EnterFirstScene(scene);
    for (int i = 0; i < 1000 && flow.State() != MSceneFlow::kIdle; ++i) Tick();
  }
};

TEST(SceneFlow, FadeOutAndInTakeCloseAndOpenTimes) {
  FlowTest f;
  MScene* hall = f.Scene("hall");
  MScene* kitchen = f.Scene("kitchen");
  MScene* pantry = f.Scene("zs_pantry", kitchen);
  f.Traced(hall);
  f.Traced(kitchen);
  f.Traced(pantry);
  f.EnterAndSettle(hall);
  ASSERT_EQ(f.flow.PlayScene(), hall);
  EXPECT_EQ(f.flow.MainScene(), hall);
  EXPECT_EQ(f.flow.FadeValue(), 1.0f);
  f.log.Clear();

  f.flow.Goto(kitchen, nullptr, 0.25);
  EXPECT_EQ(f.flow.NextPlayScene(), kitchen);
  EXPECT_EQ(f.flow.State(), MSceneFlow::kFadingOut);
  EXPECT_EQ(f.flow.GreyLevel(), 0.25f);
  // `close` is made due at the scene's tick, for its next signal step.
  EXPECT_EQ(hall->script->Signal(N("close"), false)->dueTick, std::max<int64_t>(1, hall->script->tick));

  int fadeOut = 0;
  float previous = 1.0f;
  f.droppedFrames = 0;
  while (f.flow.State() == MSceneFlow::kFadingOut && fadeOut < 1000) {
    f.Tick(), ++fadeOut;
    if (f.flow.State() != MSceneFlow::kFadingOut) break;
    EXPECT_LT(f.flow.FadeValue(), previous);
    previous = f.flow.FadeValue();
    EXPECT_EQ(f.flow.NextPlayScene(), kitchen);
    EXPECT_EQ(f.flow.PlayScene(), hall);
  }
  EXPECT_EQ(fadeOut, 50);
  EXPECT_EQ(f.droppedFrames, 1);  // the black tick
  EXPECT_EQ(f.flow.PlayScene(), kitchen);
  EXPECT_EQ(f.flow.NextPlayScene(), nullptr);
  EXPECT_TRUE(f.flow.Variable(kFlowNextPlayScene)->IsNull());
  EXPECT_EQ(f.flow.FadeValue(), 0.0f);

  int fadeIn = 0;
  while (f.flow.State() == MSceneFlow::kFadingIn && fadeIn < 1000) f.Tick(), ++fadeIn;
  EXPECT_EQ(fadeIn, 50);
  EXPECT_EQ(f.droppedFrames, 2);  // and the first fade-in tick
  EXPECT_EQ(f.flow.FadeValue(), 1.0f);
  EXPECT_EQ(f.flow.GreyLevel(), 0.0f);
  const std::vector<std::string> expected = {"hall closed", "kitchen open", "kitchen opened"};
  EXPECT_EQ(f.ScriptLines(), expected);

  // A play scene inside another: Main_scene is the top-level one.
  f.flow.Goto(pantry, nullptr, 0);
  for (int i = 0; i < 200 && f.flow.State() != MSceneFlow::kIdle; ++i) f.Tick();
  EXPECT_EQ(f.flow.PlayScene(), pantry);
  EXPECT_EQ(f.flow.MainScene(), kitchen);
  EXPECT_EQ(f.flow.ActiveScene(), pantry);
}

TEST(SceneFlow, PortalZoomsTheCameraOntoItself) {
  FlowTest f;
  MScene* hall = f.Scene("hall");
  MScene* kitchen = f.Scene("kitchen");
  f.EnterAndSettle(hall);
  hall->Var(kVarCloseTime) = MValue::Number(0.51);  // 51 ticks: fade value 0.5 at step 25
  MElement* door = hall->FindElement(N("thing"));
  ASSERT_NE(door, nullptr);
  door->absX = 500.0f;
  door->absY = 100.0f;
  hall->cameraTransform = MSceneCamera();
  hall->cameraTransform.tx = 20.0f;  // the portal is seen at (520, 100)
  door->variables.Set(N("goto_scene"), kitchen->self);
  const float w2 = f.t.world.Settings().screenWidth * 0.5f;
  const float h2 = f.t.world.Settings().screenHeight * 0.5f;

  f.flow.Goto(nullptr, door, 0);
  ASSERT_EQ(f.flow.NextPlayScene(), kitchen);
  for (int i = 0; i < 25; ++i) f.Tick();
  EXPECT_FLOAT_EQ(f.flow.FadeValue(), 0.5f);
  EXPECT_FLOAT_EQ(hall->zoomX, 1.5f);
  EXPECT_FLOAT_EQ(hall->zoomY, 1.5f);
  for (int i = 25; i < 50; ++i) f.Tick();
  EXPECT_EQ(f.flow.FadeValue(), 0.0f);
  EXPECT_FLOAT_EQ(hall->zoomX, 2.0f);
  EXPECT_FLOAT_EQ(hall->zoomCentreX, w2 - (520.0f - w2));
  EXPECT_FLOAT_EQ(hall->zoomCentreY, h2 - (100.0f - h2));
  f.Tick();  // the switch
  EXPECT_EQ(f.flow.PlayScene(), kitchen);
  EXPECT_EQ(kitchen->zoomX, 1.0f);
  EXPECT_EQ(kitchen->zoomCentreX, w2);
  EXPECT_EQ(kitchen->zoomCentreY, h2);

  // Without a portal the fade does not zoom.
  for (int i = 0; i < 200 && f.flow.State() != MSceneFlow::kIdle; ++i) f.Tick();
  f.flow.Goto(hall, nullptr, 0);
  for (int i = 0; i < 25; ++i) f.Tick();
  EXPECT_EQ(kitchen->zoomX, 1.0f);
  // An element that names no scene starts nothing.
  MElement* plain = kitchen->FindElement(N("thing"));
  for (int i = 0; i < 200 && f.flow.State() != MSceneFlow::kIdle; ++i) f.Tick();
  f.flow.Goto(nullptr, plain, 0);
  EXPECT_EQ(f.flow.State(), MSceneFlow::kIdle);
}

TEST(SceneFlow, SecondGotoToTheSameTargetChangesNothingAndFadeInTurnsBackSmoothly) {
  FlowTest f;
  MScene* hall = f.Scene("hall");
  MScene* kitchen = f.Scene("kitchen");
  f.EnterAndSettle(hall);
  f.flow.Goto(kitchen, nullptr, 0);
  for (int i = 0; i < 10; ++i) f.Tick();
  const int step = f.flow.StepCounter();
  f.flow.Goto(kitchen, nullptr, 1);
  EXPECT_EQ(f.flow.StepCounter(), step);
  EXPECT_EQ(f.flow.GreyLevel(), 0.0f);

  for (int i = 0; i < 60; ++i) f.Tick();  // 40 ticks to the switch, 20 into the fade-in
  ASSERT_EQ(f.flow.State(), MSceneFlow::kFadingIn);
  const float reached = f.flow.FadeValue();
  EXPECT_GT(reached, 0.3f);
  f.flow.Goto(hall, nullptr, 0);
  EXPECT_EQ(f.flow.State(), MSceneFlow::kFadingOut);
  f.Tick();
  EXPECT_NEAR(f.flow.FadeValue(), reached, 0.05f);
  EXPECT_EQ(f.flow.PlayScene(), kitchen);
}

TEST(SceneFlow, TimesOfZeroNegativeOrNoNumberFinishAtOnce) {
  const MValue cases[] = {MValue::Number(0), MValue::Number(-2), MValue::Number(std::nan("")),
                          MValue::Number(std::numeric_limits<double>::infinity() * -1), MValue::Text(N("soon")),
                          MValue()};
  for (const MValue& time : cases) {
    FlowTest f;
    MScene* hall = f.Scene("hall");
    MScene* kitchen = f.Scene("kitchen");
    MScene* menu = f.Scene("menu");
    f.Traced(menu);
    f.EnterAndSettle(hall);
    hall->Var(kVarCloseTime) = time;
    kitchen->Var(kVarOpenTime) = time;
    f.flow.Goto(kitchen, nullptr, 0);
    f.Tick();
    EXPECT_EQ(f.flow.PlayScene(), kitchen) << time.Tag();
    f.Tick();
    EXPECT_EQ(f.flow.State(), MSceneFlow::kIdle) << time.Tag();
    EXPECT_EQ(f.flow.FadeValue(), 1.0f);

    menu->Var(kVarOpenTime) = time;
    menu->Var(kVarCloseTime) = time;
    f.log.Clear();
    f.flow.Open(menu);
    EXPECT_EQ(f.TickUntilIdle(f.flow.OverlaySlot(0)), 1) << time.Tag();
    f.flow.Close(0);
    EXPECT_EQ(f.TickUntilIdle(f.flow.OverlaySlot(0)), 1) << time.Tag();
    const std::vector<std::string> expected = {"menu open", "menu opened", "menu on_close", "menu close",
                                               "menu closed"};
    EXPECT_EQ(f.ScriptLines(), expected);
  }
}

TEST(SceneFlow, CloseClosesOnlyTheTopOverlay) {
  FlowTest f;
  MScene* hall = f.Scene("hall");
  MScene* menu = f.Scene("menu");
  MScene* dialog = f.Scene("dialog");
  menu->Var(kVarLayer) = MValue::Number(2);
  dialog->Var(kVarLayer) = MValue::Number(4.6);  // rounds to 5
  f.EnterAndSettle(hall);
  f.flow.Open(menu);
  f.flow.Open(dialog);
  f.flow.Open(dialog);  // already on its way: nothing new
  f.TickUntilIdle(f.flow.OverlaySlot(5));
  f.TickUntilIdle(f.flow.OverlaySlot(2));
  ASSERT_TRUE(f.flow.OverlaySlot(2).FullyOpen());
  ASSERT_TRUE(f.flow.OverlaySlot(5).FullyOpen());
  EXPECT_EQ(f.flow.ActiveScene(), dialog);

  f.flow.Close(0);
  EXPECT_EQ(f.flow.OverlaySlot(5).state, MSceneSlot::kClosing);
  EXPECT_TRUE(f.flow.OverlaySlot(2).FullyOpen());
  f.flow.Close(0);  // the top one is already closing: the next one goes
  EXPECT_EQ(f.flow.OverlaySlot(2).state, MSceneSlot::kClosing);
  f.TickUntilIdle(f.flow.OverlaySlot(5));
  f.TickUntilIdle(f.flow.OverlaySlot(2));
  EXPECT_EQ(f.flow.OverlaySlot(5).open, nullptr);
  EXPECT_EQ(f.flow.ActiveScene(), hall);
  EXPECT_EQ(menu->Var(kVarIsOpened).number, 0.0);

  // A layer outside 0..10 is reported and held to the nearest layer.
  dialog->Var(kVarLayer) = MValue::Number(14);
  f.flow.Open(dialog);
  EXPECT_EQ(f.flow.OverlaySlot(10).pending, dialog);
  EXPECT_TRUE(f.log.Has("[Engine]: Layer 14 of scene dialog is outside the overlay layers 0 to 10")) << f.log.Text();
}

TEST(SceneFlow, OpenOverlaysCloseBeforeTheOldSceneIsClosed) {
  FlowTest f;
  MScene* hall = f.Scene("hall");
  MScene* kitchen = f.Scene("kitchen");
  MScene* menu = f.Scene("menu");
  MScene* dialog = f.Scene("dialog");
  f.Traced(hall);
  f.Traced(menu);
  menu->Var(kVarLayer) = MValue::Number(1);
  dialog->Var(kVarLayer) = MValue::Number(3);
  dialog->Var(kVarOpenTime) = MValue::Number(10);  // still opening when the fade-out ends
  f.EnterAndSettle(hall);
  f.flow.Open(menu);
  f.TickUntilIdle(f.flow.OverlaySlot(1));
  f.flow.Open(dialog);
  f.flow.Goto(kitchen, nullptr, 0);
  f.log.Clear();
  for (int i = 0; i < 50; ++i) f.Tick();
  ASSERT_EQ(f.flow.PlayScene(), kitchen);
  const std::vector<std::string> expected = {"menu on_close", "menu close", "menu closed", "hall closed"};
  EXPECT_EQ(f.ScriptLines(), expected);
  EXPECT_EQ(f.flow.OverlaySlot(1).open, nullptr);
  EXPECT_EQ(f.flow.OverlaySlot(3).open, dialog);
  EXPECT_EQ(f.flow.OverlaySlot(3).state, MSceneSlot::kOpening);
}

TEST(SceneFlow, ActiveSceneIsOverlayThenItemThenZoomThenPlay) {
  FlowTest f;
  MScene* hall = f.Scene("hall");
  MScene* zone = f.Scene("zz_desk", hall);
  MScene* item = f.Scene("item_key");
  MScene* menu = f.Scene("menu");
  ASSERT_TRUE(zone->kinds.zoomZone);
  ASSERT_TRUE(item->kinds.item);
  f.EnterAndSettle(hall);
  EXPECT_EQ(f.flow.ActiveScene(), hall);

  struct Step {
    MScene* open;
    const MSceneSlot* slot;
    MScene* active;
  } steps[] = {
      {zone, f.flow.ZoomSlot(hall), zone},
      {item, &f.flow.ItemSlot(MValue()), item},
      {menu, &f.flow.OverlaySlot(0), menu},
  };
  for (const Step& s : steps) {
    f.flow.Open(s.open);
    f.TickUntilIdle(*s.slot);
    EXPECT_EQ(f.flow.ActiveScene(), s.active) << s.open->name->Text();
    EXPECT_EQ(MSceneFlow::SceneOf(*f.flow.Variable(kFlowActiveScene)), s.active);
  }
  // Closing peels them off in the same order backwards.
  const MScene* after[] = {item, zone, hall};
  const MSceneSlot* slots[] = {&f.flow.OverlaySlot(0), &f.flow.ItemSlot(MValue()), f.flow.ZoomSlot(hall)};
  for (int i = 0; i < 3; ++i) {
    f.flow.Close(0);
    f.TickUntilIdle(*slots[i]);
    EXPECT_EQ(f.flow.ActiveScene(), after[i]) << i;
  }
}

TEST(SceneFlow, DelayedSoundsOfEveryUnloadedSceneAreDropped) {
  FlowTest f;
  MScene* hall = f.Scene("hall_ce");  // District_index 1
  MScene* zone = f.Scene("zz_desk", hall);
  MScene* item = f.Scene("item_key");
  MScene* menu = f.Scene("menu");
  MScene* kitchen = f.Scene("kitchen");  // District_index nil: another item slot
  MScene* hud = f.t.world.CreateScene("data/_interface/hud", nullptr, "hud", false);
  f.EnterAndSettle(hall);
  f.flow.Open(zone);
  f.TickUntilIdle(*f.flow.ZoomSlot(hall));
  f.flow.Open(item);
  f.TickUntilIdle(f.flow.ItemSlot(MValue::Number(1)));
  f.flow.Open(menu);
  f.TickUntilIdle(f.flow.OverlaySlot(0));
  ASSERT_EQ(f.flow.ActiveScene(), menu);

  f.delayed = {hall, zone, item, menu, kitchen, hud};
  f.flow.Goto(kitchen, nullptr, 0);
  for (int i = 0; i < 50; ++i) f.Tick();
  ASSERT_EQ(f.flow.PlayScene(), kitchen);
  // The interface scene keeps its media and its sounds; the new play scene its own.
  const std::vector<MScene*> left = {kitchen, hud};
  EXPECT_EQ(f.delayed, left);
}

TEST(SceneFlow, WaitingListRecordsAndFlags) {
  FlowTest f;
  MScene* hall = f.Scene("hall");
  MScene* kitchen = f.Scene("kitchen");
  f.EnterAndSettle(hall);
  f.Tick();
  EXPECT_EQ(f.flow.Variable(kFlowWaiting)->number, 0.0);

  f.flow.Goto(kitchen, nullptr, 0);
  ASSERT_EQ(f.flow.Waiting().Count(), 1u);
  EXPECT_STREQ(f.flow.Waiting().At(0).reason->Text(), "GOTO");
  EXPECT_EQ(f.flow.Waiting().At(0).name, kitchen->name);
  f.Tick();
  EXPECT_EQ(f.flow.Variable(kFlowWaiting)->number, 1.0);
  ASSERT_EQ(f.flow.Waiting().Count(), 1u);
  EXPECT_STREQ(f.flow.Waiting().At(0).reason->Text(), "TRANSITION");
  EXPECT_EQ(f.flow.Waiting().At(0).name, hall->name);
  // The transition's own record does not hold the fade-out back; an effect of the play scene does.
  EXPECT_FALSE(f.flow.PlaySceneWaits());
  const int step = f.flow.StepCounter();
  for (int i = 0; i < 5; ++i) {
    f.flow.Waiting().Add(hall, N("ANIMATING"), hall->name, N("thing"));
    f.Tick();
  }
  EXPECT_TRUE(f.flow.PlaySceneWaits());
  EXPECT_EQ(f.flow.StepCounter(), step + 1);  // the first of those ticks still saw no effect
  for (int i = 0; i < 200 && f.flow.State() != MSceneFlow::kIdle; ++i) f.Tick();
  f.Tick();
  f.Tick();
  EXPECT_EQ(f.flow.Variable(kFlowWaiting)->number, 0.0);

  // Records grow in blocks and keep their contents.
  MWaitingList list;
  for (int i = 0; i < 600; ++i) list.Add(nullptr, N("FADE"), nullptr, nullptr, MValue::Number(i));
  ASSERT_EQ(list.Count(), 600u);
  EXPECT_EQ(list.At(599).extra.number, 599.0);
  EXPECT_EQ(list.At(256).extra.number, 256.0);
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
}

TEST(SceneFlow, OpenSceneStaysInTheWaitingListWithoutHoldingThePlaySceneBack) {
  FlowTest f;
  MScene* hall = f.Scene("hall");
  MScene* zone = f.Scene("zz_desk", hall);
  MScene* menu = f.Scene("menu");
  f.EnterAndSettle(hall);
  f.flow.Open(zone);
  f.TickUntilIdle(*f.flow.ZoomSlot(hall));
  f.flow.Open(menu);
  f.TickUntilIdle(f.flow.OverlaySlot(0));
  // Long after both have opened, each is still recorded, and WAITING is 1.
  for (int i = 0; i < 5; ++i) f.Tick();
  std::vector<std::string> records;
  for (size_t i = 0; i < f.flow.Waiting().Count(); ++i) {
    const MWaitRecord& r = f.flow.Waiting().At(i);
    records.push_back(std::string(r.reason->Text()) + " " + r.value->Text() + " " + r.name->Text());
    EXPECT_EQ(r.object, nullptr);
  }
  const std::vector<std::string> expected = {"TRANSITION opened zz zz_desk", "TRANSITION opened zz menu"};
  EXPECT_EQ(records, expected);
  EXPECT_EQ(f.flow.Variable(kFlowWaiting)->number, 1.0);
  EXPECT_TRUE(f.flow.SomethingWaits());
  // Neither the play scene nor the slots wait for them: input still reaches the open scenes, and a
  // further open or close runs.
  EXPECT_FALSE(f.flow.PlaySceneBusy());
  EXPECT_FALSE(f.flow.PlaySceneWaits());
  EXPECT_FALSE(f.flow.SlotWait());
  f.flow.Close(0);
  f.TickUntilIdle(f.flow.OverlaySlot(0));
  EXPECT_EQ(f.flow.OverlaySlot(0).open, nullptr);
  f.flow.Close(0);
  f.TickUntilIdle(*f.flow.ZoomSlot(hall));
  f.Tick();
  f.Tick();
  EXPECT_EQ(f.flow.Waiting().Count(), 0u);
  EXPECT_EQ(f.flow.Variable(kFlowWaiting)->number, 0.0);

  // A transition of the play scene makes the game wait (its own fade goes on all the same).
  MScene* kitchen = f.Scene("kitchen");
  f.flow.Goto(kitchen, nullptr, 0);
  f.Tick();
  f.Tick();
  EXPECT_TRUE(f.flow.PlaySceneBusy());
  EXPECT_FALSE(f.flow.PlaySceneWaits());
}

TEST(SceneFlow, SlotWaitsWhileTheActiveSceneReportsEffects) {
  FlowTest f;
  MScene* hall = f.Scene("hall");
  MScene* menu = f.Scene("menu");
  f.EnterAndSettle(hall);
  f.flow.Open(menu);
  EXPECT_TRUE(f.flow.SlotWait());
  // An effect of the active scene keeps the slot from starting.
  f.flow.Waiting().Add(hall, N("ANIMATE"), hall->name, N("thing"));
  f.flow.Step();
  EXPECT_EQ(f.flow.OverlaySlot(0).pending, menu);
  f.flow.UpdateWaitingList();
  f.Tick();
  EXPECT_FALSE(f.flow.SlotWait());
  EXPECT_EQ(f.flow.OverlaySlot(0).open, menu);
}

TEST(SceneFlow, OpeningOverAShownSceneClosesItFirst) {
  FlowTest f;
  MScene* hall = f.Scene("hall");
  MScene* menu = f.Scene("menu");
  MScene* dialog = f.Scene("dialog");
  f.Traced(menu);
  f.Traced(dialog);
  f.EnterAndSettle(hall);
  f.flow.Open(menu);
  f.TickUntilIdle(f.flow.OverlaySlot(0));
  f.log.Clear();
  f.flow.Open(dialog);  // same layer 0
  int closing = 0;
  while (f.flow.OverlaySlot(0).open == menu && closing < 200) f.Tick(), ++closing;
  EXPECT_EQ(closing, 50);
  const std::vector<std::string> switched = {"menu close", "menu closed", "dialog open"};
  EXPECT_EQ(f.ScriptLines(), switched);
  // The opening started at progress 1, so it takes one tick less than Open_time.
  EXPECT_EQ(f.TickUntilIdle(f.flow.OverlaySlot(0)), 49);
}

TEST(SceneFlow, HandlersThatReuseTheirSlotLeaveItWhole) {
  FlowTest f;
  MScene* hall = f.Scene("hall");
  MScene* menu = f.Scene("menu");
  MScene* dialog = f.Scene("dialog");
  MScene* popup = f.Scene("popup");
  f.EnterAndSettle(hall);
  // Closing itself at once while it opens: no `opened`, the slot ends empty.
  f.Script(popup, "on !open {\n  error \"popup open\"\n  close -1\n}\non !opened {\n  error \"popup opened\"\n}\n"
                  "on !closed {\n  error \"popup closed\"\n}\n");
  f.log.Clear();
  f.flow.Open(popup);
  f.TickUntilIdle(f.flow.OverlaySlot(0));
  EXPECT_EQ(f.flow.OverlaySlot(0).open, nullptr);
  EXPECT_EQ(f.flow.OverlaySlot(0).fraction, 0.0f);
  EXPECT_EQ(f.flow.ActiveScene(), hall);
  const std::vector<std::string> popupLines = {"popup open", "popup closed"};
  EXPECT_EQ(f.ScriptLines(), popupLines);

  // Opening another scene in the same slot from `closed`: it follows once the first has gone.
  menu->script->Entry(kRowVariable, N("next_scene"), true)->value = dialog->self;
  f.Script(menu, "on !closed {\n  open #next_scene\n}\n");
  f.flow.Open(menu);
  f.TickUntilIdle(f.flow.OverlaySlot(0));
  f.flow.Close(-1);
  f.TickUntilIdle(f.flow.OverlaySlot(0));
  EXPECT_TRUE(f.flow.OverlaySlot(0).FullyOpen());
  EXPECT_EQ(f.flow.OverlaySlot(0).open, dialog);
  EXPECT_EQ(f.flow.ActiveScene(), dialog) << f.log.Text();
}

TEST(SceneFlow, SlotScenesGrowOutOfTheirZoomPoint) {
  FlowTest f;
  MScene* hall = f.Scene("hall");
  MScene* zone = f.Scene("zz_desk", hall);
  MScene* menu = f.Scene("menu");
  f.EnterAndSettle(hall);
  const float w2 = f.t.world.Settings().screenWidth * 0.5f;
  const float h2 = f.t.world.Settings().screenHeight * 0.5f;

  // Zoom_scale nil and no zoom element: from nothing to full size about the screen centre.
  f.flow.Open(menu);
  for (int i = 0; i < 25; ++i) f.Tick();
  const MSceneSlot& overlay = f.flow.OverlaySlot(0);
  EXPECT_FLOAT_EQ(overlay.fraction, 0.5f);
  EXPECT_FLOAT_EQ(menu->zoomX, 0.5f);
  EXPECT_FLOAT_EQ(menu->zoomCentreX, w2);
  EXPECT_FLOAT_EQ(menu->zoomCentreY, h2);

  // A zoom element: the scene travels from it to the centre, and the play scene zooms along.
  MElement* desk = hall->FindElement(N("thing"));
  desk->absX = 100.0f;
  desk->absY = 50.0f;
  hall->cameraTransform = MSceneCamera();
  zone->Var(kVarZoomElement) = desk->self;
  zone->Var(kVarZoomScale) = MValue::Number(1);
  zone->Var(kVarZoomCameraScale) = MValue::Number(0.5);
  f.flow.Open(zone);
  for (int i = 0; i < 25; ++i) f.Tick();
  const MSceneSlot* slot = f.flow.ZoomSlot(hall);
  ASSERT_FLOAT_EQ(slot->fraction, 0.5f);
  EXPECT_FLOAT_EQ(zone->zoomX, 1.0f);
  EXPECT_FLOAT_EQ(zone->zoomCentreX, (w2 - 100.0f) * 0.5f + 100.0f);
  EXPECT_FLOAT_EQ(zone->zoomCentreY, (h2 - 50.0f) * 0.5f + 50.0f);
  EXPECT_FLOAT_EQ(hall->zoomX, 1.25f);

  // A script may drive the transition itself.
  f.Script(menu, "fun animate_transition %f %x %y {\n  &animate_transition.transition_scale_x = 3\n}\n");
  f.flow.Close(0);
  f.Tick();
  f.Tick();
  EXPECT_EQ(overlay.state, MSceneSlot::kClosing);
  EXPECT_FLOAT_EQ(menu->zoomX, 3.0f);
  EXPECT_FLOAT_EQ(menu->zoomY, 1.0f);
  EXPECT_FLOAT_EQ(menu->zoomCentreX, w2);
}

TEST(SceneFlow, CloseWithANegativeDurationEndsWithinTheCall) {
  FlowTest f;
  MScene* hall = f.Scene("hall");
  MScene* menu = f.Scene("menu");
  f.Traced(menu);
  f.EnterAndSettle(hall);
  f.flow.Open(menu);
  f.TickUntilIdle(f.flow.OverlaySlot(0));
  f.log.Clear();
  f.flow.Close(-1);
  const std::vector<std::string> lines = {"menu on_close", "menu close", "menu closed"};
  EXPECT_EQ(f.ScriptLines(), lines);
  EXPECT_EQ(f.flow.OverlaySlot(0).open, nullptr);
  EXPECT_EQ(f.flow.OverlaySlot(0).state, MSceneSlot::kIdle);
  EXPECT_EQ(f.flow.ActiveScene(), hall);
  // The close was asked for: "CLOSE" with the closed scene's name.
  bool closeRecord = false;
  for (size_t i = 0; i < f.flow.Waiting().Count(); ++i) {
    const MWaitRecord& r = f.flow.Waiting().At(i);
    closeRecord = closeRecord || (std::string(r.reason->Text()) == "CLOSE" && r.name == menu->name);
  }
  EXPECT_TRUE(closeRecord);
}

TEST(SceneFlow, ZoomFactorsAndCentresAtFractionsZeroHalfAndOne) {
  FlowTest f;
  MScene* hall = f.Scene("hall");
  MScene* zone = f.Scene("zz_crate", hall);
  f.EnterAndSettle(hall);
  const float w2 = f.t.world.Settings().screenWidth * 0.5f;  // 320
  const float h2 = f.t.world.Settings().screenHeight * 0.5f;  // 240
  MElement* crate = hall->FindElement(N("thing"));
  crate->absX = 100.0f;
  crate->absY = 50.0f;
  hall->cameraTransform = MSceneCamera();
  zone->Var(kVarZoomElement) = crate->self;
  zone->Var(kVarOpenTime) = MValue::Number(1);
  zone->Var(kVarZoomScale) = MValue::Number(0.5);
  zone->Var(kVarZoomScaleX) = MValue::Number(0.4);  // 0.2 with Zoom_scale
  zone->Var(kVarZoomScaleY) = MValue::Number(1);    // 0.5 with Zoom_scale
  zone->Var(kVarZoomCameraScale) = MValue::Number(0.5);
  zone->Var(kVarZoomCameraOffset) = MValue::Number(0.5);
  f.flow.Open(zone);
  struct Expect {
    float f, zoomX, zoomY, centreX, centreY, playZoom, playCentreX, playCentreY;
  };
  // By hand: zoom = (1 - z) f + z; centre = (W/2 - p) f + p; play zoom = 0.5 f + 1, play centre =
  // W/2 + (W/2 - p) × f × 0.5.
  const Expect half = {0.5f, 0.6f, 0.75f, 210.0f, 145.0f, 1.25f, 375.0f, 287.5f};
  const Expect full = {1.0f, 1.0f, 1.0f, w2, h2, 1.5f, 430.0f, 335.0f};
  const Expect none = {0.0f, 0.2f, 0.5f, 100.0f, 50.0f, 1.0f, w2, h2};
  MSceneSlot* slot = f.flow.ZoomSlot(hall);
  ASSERT_NE(slot, nullptr);
  auto check = [&](const Expect& e) {
    ASSERT_FLOAT_EQ(slot->fraction, e.f);
    EXPECT_FLOAT_EQ(zone->zoomX, e.zoomX) << e.f;
    EXPECT_FLOAT_EQ(zone->zoomY, e.zoomY) << e.f;
    EXPECT_FLOAT_EQ(zone->zoomCentreX, e.centreX) << e.f;
    EXPECT_FLOAT_EQ(zone->zoomCentreY, e.centreY) << e.f;
    EXPECT_FLOAT_EQ(hall->zoomX, e.playZoom) << e.f;
    EXPECT_FLOAT_EQ(hall->zoomCentreX, e.playCentreX) << e.f;
    EXPECT_FLOAT_EQ(hall->zoomCentreY, e.playCentreY) << e.f;
  };
  for (int i = 0; i < 50; ++i) f.Tick();
  check(half);
  f.TickUntilIdle(*slot);
  check(full);
  // Fraction 0 (where a close ends): the scene sits on its zoom point at its smallest.
  slot->fraction = 0.0f;
  f.flow.SlotAdvance(*slot, true);
  check(none);
}

TEST(SceneFlow, FirstSceneSwitchRequestsAndBuiltins) {
  FlowTest f;
  MScene* hall = f.Scene("hall");
  MScene* startup = f.Scene("startup");
  MScene* menu = f.Scene("menu");
  f.flow.RequestSave(2);
  f.flow.EnterFirstScene(nullptr);
  EXPECT_EQ(f.flow.PlayScene(), startup);
  EXPECT_TRUE(f.flow.MusicChanges());
  EXPECT_EQ(f.flow.State(), MSceneFlow::kFadingIn);
  EXPECT_EQ(f.trace, std::vector<std::string>{"requests 2 0"});
  EXPECT_EQ(f.flow.SaveRequest(), 0);

  // Variables bound into script storage are shared both ways.
  MValue storage;
  f.flow.BindVariable(kFlowPlayScene, &storage);
  EXPECT_EQ(MSceneFlow::SceneOf(storage), startup);

  MScriptMachine& machine = f.t.scripts.Machine();
  MScript* global = f.t.scripts.Global();
  auto call = [&](const char* name, std::vector<MValue> args) {
    machine.CallValue(global->Function(N(name), false), args.data(), int(args.size()), MValue());
  };
  for (int i = 0; i < 100 && f.flow.State() != MSceneFlow::kIdle; ++i) f.Tick();
  call("goto", {MValue::Number(3)});  // no scene: nothing
  EXPECT_EQ(f.flow.State(), MSceneFlow::kIdle);
  call("open", {MValue::Text(N("menu"))});  // no scene: nothing
  EXPECT_EQ(f.flow.OverlaySlot(0).pending, nullptr);
  call("open", {menu->self});
  f.TickUntilIdle(f.flow.OverlaySlot(0));
  EXPECT_EQ(f.flow.ActiveScene(), menu);
  call("close", {MValue::Number(-1)});  // at once, within the call
  EXPECT_EQ(f.flow.OverlaySlot(0).open, nullptr);
  EXPECT_EQ(f.flow.ActiveScene(), startup);
  call("goto", {hall->self, MValue::Number(1)});
  EXPECT_EQ(f.flow.NextPlayScene(), hall);
  EXPECT_EQ(f.flow.GreyLevel(), 1.0f);
  f.flow.RequestLoad(1);
  for (int i = 0; i < 50; ++i) f.Tick();
  EXPECT_EQ(MSceneFlow::SceneOf(storage), hall);
  EXPECT_EQ(f.trace.back(), "requests 0 1");
}

TEST(SceneFlow, NoSceneToEnterIsReported) {
  FlowTest f;
  f.Scene("hall");
  f.flow.EnterFirstScene(nullptr);
  EXPECT_EQ(f.flow.PlayScene(), nullptr);
  EXPECT_TRUE(f.log.Has("[Engine]: There is no scene to enter")) << f.log.Text();
  f.Tick();  // nothing to do, nothing breaks
  EXPECT_EQ(f.flow.ActiveScene(), nullptr);
}

}  // namespace
