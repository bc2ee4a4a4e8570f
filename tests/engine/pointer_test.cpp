// The engine's pointer: clicks, drags and long presses as traces of press / move / release per tick, the
// order in which open scenes are offered the input, the click nothing wanted, taking and putting back,
// using a taken object, hover handlers, the pointer name and the tooltip's timing.
#include "engine/engine_pointer.h"

#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <vector>

#include "engine/engine_test_util.h"
#include "engine/scene_flow.h"
#include "scene/element.h"
#include "scene/scene.h"
#include "scene/scene_words.h"
#include "script/script.h"
#include "script/script_machine.h"
#include "script/script_system.h"

namespace {

// A room of 640 x 480 with three things side by side and a key, each 100 x 100.
std::string Thing(const char* name, int x, int y) {
  return std::string("O ") + name + "\nD 100 100\nX 2\nK 0 " + std::to_string(x) + "\nK 0 " + std::to_string(x) +
         "\nY 2\nK 0 " + std::to_string(y) + "\nK 0 " + std::to_string(y) + "\n.\n";
}

const char* const kRoomScript = R"(
action @lamp_task "hand" $lamp {
  do {
    error "lamp clicked"
  }
  fun on_hover_begin {
    error "lamp hover begin"
  }
  fun on_hover_end {
    error "lamp hover end"
  }
  fun on_long_press {
    error "lamp long press"
  }
}
action @key_task "" $brass {
  do {
    error "brass taken"
    take $brass
  }
}
action @door_task "" $door $brass {
  do {
    error "door opened"
    untake
  }
}
action @window_task "" $window $lamp {
  do {
    error "window used"
  }
}
init {
  enable @lamp_task @key_task @door_task @window_task
}
)";

const char* const kGameScript = R"(
fun on_event_dummy_click {
  error "dummy click"
}
fun on_event_long_press {
  error "long press"
}
fun on_event_object_taken %flag {
  error "taken" %flag
}
fun on_event_object_untaken %flag {
  error "untaken" %flag
}
fun on_invalid_use %task {
  error "invalid use" %task.name
}
fun on_event_escape {
  error "escape"
}
)";

class PointerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game.Write("data/game.cfg", "BuildScreenW=640\nBuildScreenH=480\nBuildReportNonSerializableVariables=0\n" + extraSettings);
    game.Write("data/scenes.cfg", "data/startup\n");
    game.Write("data/startup/_startup.scene", Thing("lamp", -200, 0) + Thing("brass", 0, 0) + Thing("door", 200, 0) +
                                             Thing("window", 0, 150));
    game.Write("data/startup/_startup.script", kRoomScript);
    game.Write("data/_interface/game.script", kGameScript);
  }

  void Start() {
    d = std::make_unique<EngineDriver>(nullptr, prepare);
    ASSERT_TRUE(d->PlayUntilPlaying());
    room = d->engine->FindScene("startup");
    ASSERT_NE(room, nullptr);
    // The first scene fades in: the game waits until it has.
    d->Frame();
    for (int i = 0; i < 200 && (IsTrue(d->Global("WAITING")) || d->engine->Flow().FadeValue() < 1.0f); ++i) d->Frame();
    ASSERT_FALSE(IsTrue(d->Global("WAITING")));
    log.emplace();
  }

  // The centre of element `name` on the game screen.
  void At(const char* name, float* x, float* y) {
    MElement* e = room->FindElement(Intern(name));
    ASSERT_NE(e, nullptr) << name;
    *x = e->absX + (0.5f - e->pivotX) * e->absW;
    *y = e->absY + (0.5f - e->pivotY) * e->absH;
  }

  // One tick: the pointer at (x, y), optional button edges of slot 0 / 1.
  void Tick(float x, float y, int left = 0, int right = 0) {
    MEngineInput& in = d->engine->Input();
    in.mouseX = x;
    in.mouseY = y;
    if (left) in.ButtonEdge(0, left > 0);
    if (right) in.ButtonEdge(1, right > 0);
    d->Frame();
  }
  void TickOn(const char* name, int left = 0, int right = 0) {
    float x = 0, y = 0;
    At(name, &x, &y);
    Tick(x, y, left, right);
  }

  std::vector<std::string> Script() {
    std::vector<std::string> out;
    for (const std::string& line : log->Lines())
      if (line.rfind("[Script]: ", 0) == 0) out.push_back(line.substr(10));
    log.emplace();
    return out;
  }

  std::string extraSettings;
  void (*prepare)(MEngineEnvironment&) = nullptr;
  EngineTestGame game;
  std::unique_ptr<EngineDriver> d;
  std::optional<LogCapture> log;
  MScene* room = nullptr;
};

using Lines = std::vector<std::string>;

TEST_F(PointerTest, MouseClicksHoverAndTheClickNothingWanted) {
  Start();
  MEnginePointer& p = d->engine->Pointer();
  // Onto the lamp: hover begins once; the press is the click.
  TickOn("lamp");
  EXPECT_EQ(Script(), Lines({"lamp hover begin"}));
  EXPECT_TRUE(p.clickHover.Set());
  TickOn("lamp", +1);
  EXPECT_EQ(Script(), Lines({"lamp clicked"}));
  TickOn("lamp", -1);  // the release is no second click
  EXPECT_EQ(Script(), Lines());
  // Off it: hover ends; a click on the floor goes to on_event_dummy_click.
  Tick(600, 40);
  EXPECT_EQ(Script(), Lines({"lamp hover end"}));
  Tick(600, 40, +1);
  Tick(600, 40, -1);
  EXPECT_EQ(Script(), Lines({"dummy click"}));
  // A use task does nothing for a bare pointer: the click beside it is a dummy click too.
  TickOn("door", +1);
  TickOn("door", -1);
  EXPECT_EQ(Script(), Lines({"dummy click"}));
  // Escape calls on_event_escape once.
  d->engine->Input().KeyEdge(26, true);
  Tick(600, 40);
  EXPECT_EQ(Script(), Lines({"escape"}));
}

TEST_F(PointerTest, LongPressesAndDrags) {
  Start();
  MEnginePointer& p = d->engine->Pointer();
  // Held still on the floor: the long press comes on exactly the 80th tick, once.
  Tick(600, 40, +1);
  EXPECT_EQ(Script(), Lines({"dummy click"}));
  for (int tick = 2; tick <= 79; ++tick) Tick(600, 40);
  EXPECT_EQ(Script(), Lines());
  Tick(600, 40);
  EXPECT_EQ(Script(), Lines({"long press"}));
  for (int tick = 0; tick < 50; ++tick) Tick(600, 40);
  EXPECT_EQ(Script(), Lines());
  Tick(600, 40, -1);
  // On a task the task's own handler has it.
  TickOn("lamp", +1);
  for (int tick = 2; tick <= 80; ++tick) TickOn("lamp");
  EXPECT_EQ(Script(), Lines({"lamp hover begin", "lamp clicked", "lamp long press"}));
  TickOn("lamp", -1);
  EXPECT_EQ(Script(), Lines());
  Tick(600, 40);
  EXPECT_EQ(Script(), Lines({"lamp hover end"}));

  // Moving 64 units from the press point makes the press a drag.
  struct Step {
    float dx;
    int drag;
  } steps[] = {{0, 0}, {30, 0}, {63.9f, 0}, {64, 3}, {10, 3}};
  Tick(500, 400, +1);
  for (const Step& s : steps) {
    Tick(500 + s.dx, 400);
    EXPECT_EQ(p.dragState, s.drag) << s.dx;
  }
  Tick(500, 400, -1);
  EXPECT_EQ(p.dragState, 3);  // kept on the tick of the release
  Tick(500, 400);
  EXPECT_EQ(p.dragState, 0);
}

TEST_F(PointerTest, WithoutADragOffsetOnlyATakenObjectDrags) {
  extraSettings = "BuildDragOffset=0\n";
  SetUp();
  Start();
  MEnginePointer& p = d->engine->Pointer();
  Tick(500, 400, +1);
  Tick(600, 400);
  EXPECT_EQ(p.dragState, 0);
  Tick(600, 400, -1);
  TickOn("brass", +1);
  TickOn("brass", -1);
  EXPECT_EQ(Script(), Lines({"dummy click", "brass taken", "taken 0"}));
  // Pressed on the window (which wants something else, so the brass stays taken) and moved away.
  float x = 0, y = 0;
  At("window", &x, &y);
  Tick(x, y, +1);
  Tick(x + 63, y);
  EXPECT_EQ(p.dragState, 0);
  Tick(x + 64, y);
  EXPECT_EQ(p.dragState, 3);
  EXPECT_EQ(Script(), Lines({"invalid use window_task"}));
}

TEST_F(PointerTest, TakingUsingAndPuttingBack) {
  Start();
  MEnginePointer& p = d->engine->Pointer();
  const MValue& taken = d->engine->Values()[kEvTakenObject];
  // Take the key with a click.
  TickOn("brass", +1);
  TickOn("brass", -1);
  EXPECT_EQ(Script(), Lines({"brass taken", "taken 0"}));
  EXPECT_EQ(taken.Tag(), uint32_t(kTagElement));
  EXPECT_EQ(p.takeMode, kTakeMouse);
  // The window wants the lamp: the key on it is an invalid use.
  TickOn("window", +1);
  TickOn("window", -1);
  EXPECT_EQ(Script(), Lines({"invalid use window_task"}));
  EXPECT_FALSE(taken.IsNull());
  // A click on nothing puts the key back without a dummy click.
  Tick(600, 40, +1);
  Tick(600, 40, -1);
  EXPECT_EQ(Script(), Lines({"untaken 0"}));
  EXPECT_TRUE(taken.IsNull());
  EXPECT_EQ(p.takeMode, kTakeNone);
  // Taken again, the right button puts it back (flag 1).
  TickOn("brass", +1);
  TickOn("brass", -1);
  Tick(600, 40, 0, +1);
  Tick(600, 40, 0, -1);
  EXPECT_EQ(Script(), Lines({"brass taken", "taken 0", "untaken 1"}));
  // Taken again, used on the door that wants it: the door's task runs (and puts it back).
  TickOn("brass", +1);
  TickOn("brass", -1);
  TickOn("door", +1);
  TickOn("door", -1);
  EXPECT_EQ(Script(), Lines({"brass taken", "taken 0", "door opened", "untaken 0"}));
}

TEST_F(PointerTest, PointerNamesFollowWhatIsUnderThePointer) {
  Start();
  MEnginePointer& p = d->engine->Pointer();
  struct Case {
    const char* over;  // element name, or null for the floor
    const char* pointer;
  } cases[] = {{"lamp", "hand"}, {nullptr, "click"}, {"brass", "click"}, {"door", "click"}};
  for (const Case& c : cases) {
    if (c.over)
      TickOn(c.over);
    else
      Tick(600, 40);
    d->engine->Pointer().Draw(nullptr);
    ASSERT_NE(p.currentPointer, nullptr);
    EXPECT_STREQ(p.currentPointer->Text(), c.pointer) << (c.over ? c.over : "floor");
  }
  // With the key taken, the door (which wants it) shows `use`, the window (which wants another) too.
  TickOn("brass", +1);
  TickOn("brass", -1);
  TickOn("door");
  p.Draw(nullptr);
  EXPECT_STREQ(p.currentPointer->Text(), "use");
  EXPECT_TRUE(p.useTarget.Set());
  TickOn("window");
  p.Draw(nullptr);
  EXPECT_STREQ(p.currentPointer->Text(), "use");
  EXPECT_TRUE(p.otherUse.Set());
}

TEST_F(PointerTest, TooltipsFadeInTypeOutAndFadeAway) {
  Start();
  MEnginePointer& p = d->engine->Pointer();
  MElement* lamp = room->FindElement(Intern("lamp"));
  ASSERT_NE(lamp, nullptr);
  *MemberSlot(lamp->variables, Intern("tooltip_text"), true) = MValue::Text(Intern("Lamp"));
  TickOn("lamp");
  p.Draw(nullptr);
  EXPECT_EQ(p.tooltip, "Lamp");
  EXPECT_TRUE(p.tooltipShown);
  EXPECT_EQ(p.tooltipReveal, 0);
  EXPECT_EQ(p.TooltipAlpha(), 0.0f);
  for (int i = 0; i < 10; ++i) {
    TickOn("lamp");
    p.Draw(nullptr);
  }
  EXPECT_EQ(p.tooltipReveal, 10);
  EXPECT_NEAR(p.TooltipAlpha(), 0.4f, 1e-6f);
  for (int i = 0; i < 20; ++i) TickOn("lamp");
  EXPECT_EQ(p.TooltipAlpha(), 1.0f);
  // Away from the lamp: the text stays and fades out over 25 ticks.
  Tick(600, 40);
  p.Draw(nullptr);
  EXPECT_FALSE(p.tooltipShown);
  EXPECT_EQ(p.tooltipFadeOut, 25);
  for (int i = 0; i < 5; ++i) Tick(600, 40);
  p.Draw(nullptr);
  EXPECT_EQ(p.tooltipFadeOut, 20);
  EXPECT_NEAR(p.TooltipAlpha(), 0.8f, 1e-6f);
  // Back on it within the fade: from alpha 0 again.
  TickOn("lamp");
  p.Draw(nullptr);
  EXPECT_EQ(p.tooltipReveal, 0);
  EXPECT_EQ(p.tooltipFadeOut, 0);
}

// The open scenes are offered the input in order: the overlay scene first; a system scene open in an
// overlay layer (its Layer from its settings file, as a game's menu has it) swallows what it does not
// take unless it is passive; the HUD comes after it.
TEST_F(PointerTest, OpenScenesAreOfferedTheInputInOrder) {
  game.Write("data/scenes.cfg", "data/_interface/overlay\ndata/_interface/hud\ndata/_interface/menu\ndata/startup\n");
  game.Write("data/_interface/overlay/_overlay.scene", Thing("shade", -200, 0));
  game.Write("data/_interface/overlay/_overlay.script",
             "action @shade_task \"\" $shade {\n  do {\n    error \"shade clicked\"\n  }\n}\n"
             "fun shade_on {\n  enable @shade_task\n}\nfun shade_off {\n  disable @shade_task\n}\n");
  // The HUD's bar lies over the lamp too.
  game.Write("data/_interface/hud/_hud.scene", Thing("bar", -200, 0));
  game.Write("data/_interface/hud/_hud.script",
             "action @bar_task \"\" $bar {\n  do {\n    error \"bar clicked\"\n  }\n}\n"
             "fun bar_on {\n  enable @bar_task\n}\n");
  game.Write("data/_interface/menu/_menu.scene", Thing("close_button", 250, -200));
  game.Write("data/_interface/menu/_menu.sxcfg", "#Layer=1\n#Open_time=0.3\n#Close_time=0.3\n");
  game.Write("data/_interface/menu/_menu.script",
             "action @close_task \"\" $close_button {\n  do {\n    error \"menu closed\"\n    close\n  }\n}\n"
             "init {\n  enable @close_task\n}\n");
  game.Write("data/_interface/game.script", std::string(kGameScript) + "fun open_menu {\n  open +menu\n}\n");
  Start();
  MScene* overlay = d->engine->FindScene("overlay");
  MScene* hud = d->engine->FindScene("hud");
  ASSERT_NE(overlay, nullptr);
  ASSERT_NE(hud, nullptr);
  auto call = [&](MScene* scene, const char* name) {
    d->engine->Scripts().Machine().script = scene->script;
    d->engine->Scripts().Machine().CallValue(scene->script->Function(Intern(name), false), nullptr, 0, MValue());
  };
  // The overlay's shade lies over the lamp: it takes the click.
  call(overlay, "shade_on");
  TickOn("lamp", +1);
  TickOn("lamp", -1);
  EXPECT_EQ(Script(), Lines({"shade clicked"}));
  call(overlay, "shade_off");
  TickOn("lamp", +1);
  TickOn("lamp", -1);
  EXPECT_EQ(Script(), Lines({"lamp hover begin", "lamp clicked"}));
  // The HUD comes before the play scene.
  call(hud, "bar_on");
  TickOn("lamp", +1);
  TickOn("lamp", -1);
  EXPECT_EQ(Script(), Lines({"lamp hover end", "bar clicked"}));

  // The menu in layer 1 swallows the click on the HUD's bar: nothing below it sees it (a click no task took).
  d->Call("open_menu");
  for (int i = 0; i < 100; ++i) Tick(600, 40);
  Script();
  MScene* menu = d->engine->FindScene("menu");
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(d->engine->CurrentScene(), menu);
  EXPECT_EQ(RoundHalfAway(menu->Var(kVarLayer).number), 1);
  // The open menu sets WAITING for scripts, but the game does not wait for it.
  EXPECT_TRUE(IsTrue(d->Global("WAITING")));
  EXPECT_FALSE(d->engine->GameWaiting());
  TickOn("lamp", +1);
  TickOn("lamp", -1);
  EXPECT_EQ(Script(), Lines({"dummy click"}));
  EXPECT_EQ(d->engine->Pointer().consumedBy, nullptr);
  // A passive menu lets the click go on to the later steps: the HUD takes it; the play scene behind the
  // menu is not one of them.
  menu->Var(kVarIsPassiveScene) = MValue::Number(1);
  TickOn("lamp", +1);
  TickOn("lamp", -1);
  EXPECT_EQ(Script(), Lines({"bar clicked"}));
  // The menu's own button still works, and closes it: the click after that reaches the HUD again.
  menu->Var(kVarIsPassiveScene) = MValue();
  MElement* button = menu->FindElement(Intern("close_button"));
  ASSERT_NE(button, nullptr);
  const float x = button->absX + (0.5f - button->pivotX) * button->absW;
  const float y = button->absY + (0.5f - button->pivotY) * button->absH;
  Tick(x, y, +1);
  Tick(x, y, -1);
  EXPECT_EQ(Script(), Lines({"menu closed"}));
  for (int i = 0; i < 100; ++i) Tick(600, 40);
  EXPECT_EQ(d->engine->CurrentScene(), room);
  Script();
  TickOn("lamp", +1);
  TickOn("lamp", -1);
  EXPECT_EQ(Script(), Lines({"bar clicked"}));
}

// Touch play comes from the player's touch option, or from a game whose main module sets TOUCH above 0
// in its start-up (the input object is told once); in touch play the release is the click.
int gTouchTold = 0;

TEST_F(PointerTest, TouchPlayComesFromTheOptionOrTheGamesOwnTouch) {
  struct Case {
    const char* what;
    bool option;
    const char* touch;  // the start-up's TOUCH value, or null
    bool touchPlay;
    int told;
  } cases[] = {
      {"mouse", false, nullptr, false, 0},
      {"option", true, nullptr, true, 0},
      {"TOUCH 1", false, "1", true, 1},
      {"TOUCH 0", false, "0", false, 0},
      {"TOUCH text", false, "\"yes\"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d.reset();
    game.Write("data/_interface/game.script",
               std::string(kGameScript) + (c.touch ? std::string("init {\n  #TOUCH = ") + c.touch + "\n}\n" : ""));
    gTouchTold = 0;
    prepare = c.option ? [](MEngineEnvironment& env) {
      env.touchMode = true;
      env.touchModeOn = [](void*) { ++gTouchTold; };
    } : [](MEngineEnvironment& env) { env.touchModeOn = [](void*) { ++gTouchTold; }; };
    Start();
    EXPECT_EQ(d->engine->TouchMode(), c.touchPlay);
    EXPECT_EQ(gTouchTold, c.told);
    // The press on the lamp, then its release.
    TickOn("lamp", +1);
    Lines afterPress = Script();
    TickOn("lamp", -1);
    Lines afterRelease = Script();
    if (c.touchPlay) {
      EXPECT_EQ(afterPress, Lines({"lamp hover begin"}));
      EXPECT_EQ(afterRelease, Lines({"lamp clicked"}));
      d->engine->Pointer().Draw(nullptr);
      EXPECT_STREQ(d->engine->Pointer().currentPointer->Text(), "touch");
    } else {
      EXPECT_EQ(afterPress, Lines({"lamp hover begin", "lamp clicked"}));
      EXPECT_EQ(afterRelease, Lines());
    }
  }
}

TEST(PointerTooltip, TextsTypeThemselvesOut) {
  struct Case {
    int reveal;
    size_t length;
    size_t shown;
  } cases[] = {
      {0, 5, 0},   {4, 5, 0},   {5, 5, 1},   {10, 5, 2},  {25, 5, 5},  {26, 5, 5},
      {5, 40, 4},  {10, 40, 8}, {49, 40, 39}, {50, 40, 40}, {500, 40, 40}, {1, 10, 0}, {5, 10, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MEnginePointer::TooltipShown(c.reveal, c.length), c.shown) << c.reveal << " of " << c.length;
}

}  // namespace
