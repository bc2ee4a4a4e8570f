// The element built-ins: each built-in with its arguments, what it changes and what a bad argument does.
#include "scene/element_builtins.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "scene/element.h"
#include "scene/element_ops.h"
#include "scene/scene.h"
#include "scene/scene_file.h"
#include "scene/scene_render.h"
#include "scene/scene_test_util.h"
#include "script/script.h"
#include "script/script_machine.h"

namespace {

// Interns a C string so it can be compared with element and script names.
MName* N(const char* text) { return Intern(text); }

struct BuiltinWorld {
  TestGame game;
  LogCapture log;
  TestWorld t;
  MSceneRenderer renderer;
  MScene* hall = nullptr;

  // Builds a 640x480 hall with six sized elements and places three of them. UpdateScene then works
  // out their screen positions, which move and check_hit read.
  BuiltinWorld() {
    MInstallElementBuiltins();
    t.world.Settings().screenWidth = 640;
    t.world.Settings().screenHeight = 480;
    hall = t.EmptyScene("hall");
    const char* lines =
        "O lamp\nD 100 50\n.\nO door\nD 40 80\n.\nO key\nD 10 10\n.\nO label\nD 200 20\n.\n"
        "O item_1\nD 10 10\n.\nO item_2\nD 10 10\n.\n";
    MReadSceneLines(hall, lines, strlen(lines));
    Place("lamp", 100, 100, 5);
    Place("door", 300, 200, 7);
    Place("key", 105, 100, 1);
    renderer.UpdateScene(hall, true);
  }
  MElement* E(const char* name) { return hall->FindElement(N(name)); }
  // Setting dirty makes the next UpdateScene work out the element's new position.
  void Place(const char* name, float x, float y, float z) {
    MElement* e = E(name);
    e->channels[kChannelX] = x;
    e->channels[kChannelY] = y;
    e->channels[kChannelZ] = z;
    e->dirty = 1;
  }
  // Runs `body` as the body of a function of the hall's script.
  void Run(const std::string& body) {
    // The counter gives each Run its own source and function name, so a later body never finds a
    // function compiled for an earlier one.
    static int serial = 0;
    const std::string source = "builtin_case_" + std::to_string(++serial);
    const std::string name = "f" + std::to_string(serial);
    t.scripts.Sources().Register(source, "fun " + name + " {\n" + body + "\n}\n");
    t.scripts.CompileSource(hall->script, source, true);
    t.scripts.LinkScript(hall->script);
    // The function is looked up after linking; the ASSERT ends the Run when the body did not
    // compile into a function.
    hall->script->compiled = true;
    MFunction* f = hall->script->Function(N(name.c_str()), false);
    ASSERT_NE(f, nullptr) << body;
    // The machine runs with the hall's script, so $names resolve to the hall's elements.
    t.scripts.Machine().script = hall->script;
    t.scripts.Machine().CallValue(f, nullptr, 0, MValue());
  }
  // An unknown variable reads as a null value, which the IsNull checks rely on.
  MValue Var(const char* name) {
    MVariable* v = hall->script->Entry(kRowVariable, N(name), false);
    return v ? v->value : MValue();
  }
};

// All cases run in order on one world, so later checks see what earlier cases left:
// "set_text_props $label -1 ..." keeps font 7 from the case before it, and "set_stretching $lamp
// 2" keeps the speed of 2. Colour values are fractions of 255 and alpha is a fraction of 1024, so
// 0.5 gives 128 and 512, 9 is clamped to 255, −3 to 0, and an alpha of 100 to 32767.
TEST(ElementBuiltins, EachBuiltinChangesWhatItShould) {
  BuiltinWorld world;
  struct Case {
    const char* script;
    std::function<void(BuiltinWorld&)> check;
  } cases[] = {
      {"hide $lamp", [](BuiltinWorld& w) {
         EXPECT_FALSE(w.E("lamp")->Visible());
         EXPECT_FALSE(w.E("lamp")->Active());
         EXPECT_TRUE(w.E("lamp")->flags & kElementScriptChanged);
       }},
      {"show $lamp", [](BuiltinWorld& w) { EXPECT_TRUE(w.E("lamp")->Visible() && w.E("lamp")->Active()); }},
      {"hide $item[]", [](BuiltinWorld& w) { EXPECT_FALSE(w.E("item_1")->Visible() || w.E("item_2")->Visible()); }},
      {"stop $lamp", [](BuiltinWorld& w) { EXPECT_TRUE(w.E("lamp")->Visible() && !w.E("lamp")->Active()); }},
      {"start $lamp", [](BuiltinWorld& w) { EXPECT_TRUE(w.E("lamp")->Active()); }},
      {"reset $lamp", [](BuiltinWorld& w) { EXPECT_FALSE(w.E("lamp")->Active()); }},
      {"start $lamp\nmove $door $key", [](BuiltinWorld& w) {
         EXPECT_TRUE(w.E("door")->flags & kElementScriptXY);
         EXPECT_EQ(w.E("door")->channels[kChannelX], w.E("key")->absX);
         EXPECT_EQ(w.E("door")->channels[kChannelY], w.E("key")->absY);
       }},
      {"move $door 12 34", [](BuiltinWorld& w) {
         EXPECT_EQ(w.E("door")->channels[kChannelX], 12.0f);
         EXPECT_EQ(w.E("door")->channels[kChannelY], 34.0f);
       }},
      {"move $door 5", [](BuiltinWorld& w) { EXPECT_FALSE(w.E("door")->flags & kElementScriptXY); }},
      {"set_z $door $lamp", [](BuiltinWorld& w) {
         // set_z with an element copies that element's depth, the lamp's 5, and marks the draw
         // order to be rebuilt.
         EXPECT_EQ(w.E("door")->channels[kChannelZ], 5.0f);
         EXPECT_TRUE(w.E("door")->flags & kElementScriptZ);
         EXPECT_TRUE(w.hall->drawOrderDirty);
       }},
      {"set_z $door", [](BuiltinWorld& w) { EXPECT_FALSE(w.E("door")->flags & kElementScriptZ); }},
      {"rotate $door 45", [](BuiltinWorld& w) {
         EXPECT_EQ(w.E("door")->channels[kChannelAngle], 45.0f);
         EXPECT_TRUE(w.E("door")->flags & kElementScriptAngle);
       }},
      {"blend $lamp 0.5", [](BuiltinWorld& w) {
         EXPECT_EQ(w.E("lamp")->scriptAlpha, 512);
         EXPECT_FALSE(w.E("lamp")->flags & kElementTinted);
       }},
      {"blend $lamp 1 1 0.5 0.5", [](BuiltinWorld& w) {
         EXPECT_EQ(w.E("lamp")->scriptAlpha, 1024);
         EXPECT_TRUE(w.E("lamp")->flags & kElementTinted);
         EXPECT_EQ(w.E("lamp")->tint[0], 255);
         EXPECT_EQ(w.E("lamp")->tint[1], 128);
       }},
      {"blend $lamp 1 1 1 1", [](BuiltinWorld& w) { EXPECT_FALSE(w.E("lamp")->flags & kElementTinted); }},
      {"blend $lamp 100 -3 9", [](BuiltinWorld& w) {
         EXPECT_EQ(w.E("lamp")->scriptAlpha, 32767);  // clamped
         EXPECT_EQ(w.E("lamp")->tint[0], 0);
         EXPECT_EQ(w.E("lamp")->tint[1], 255);
       }},
      {"set_image $door $lamp", [](BuiltinWorld& w) { EXPECT_EQ(w.E("door")->imageElement, w.E("lamp")); }},
      {"set_image $door", [](BuiltinWorld& w) { EXPECT_EQ(w.E("door")->imageElement, nullptr); }},
      {"set_size $door 64 32", [](BuiltinWorld& w) {
         ASSERT_NE(w.E("door")->size, nullptr);
         EXPECT_EQ(w.E("door")->size->width, 64.0f);
         EXPECT_EQ(w.E("door")->size->height, 32.0f);
       }},
      {"set_size $door $lamp", [](BuiltinWorld& w) { EXPECT_EQ(w.E("door")->size->width, 100.0f); }},
      {"set_size $door \"wide\" 7", [](BuiltinWorld& w) {
         EXPECT_EQ(w.E("door")->size->width, 1.0f);  // not a number: 1
         EXPECT_EQ(w.E("door")->size->height, 7.0f);
       }},
      {"set_size $door", [](BuiltinWorld& w) { EXPECT_EQ(w.E("door")->size, nullptr); }},
      {"set_stretching $lamp 4 2 0.25 300 1 1 1 0 1 0", [](BuiltinWorld& w) {
         const MVisual* v = w.E("lamp")->visual;
         EXPECT_EQ(v->hStrips, 4);
         EXPECT_EQ(v->hSpeed, 2.0f);
         EXPECT_EQ(v->hAmplitude, 0.25f);
         EXPECT_EQ(v->vStrips, 255);  // clamped
         EXPECT_TRUE(v->kind & kVisualPinFirstH);
         EXPECT_FALSE(v->kind & kVisualPinLastH);
         EXPECT_TRUE(v->kind & kVisualPinLastV);
         EXPECT_FALSE(v->kind & kVisualPinFirstV);
       }},
      {"set_stretching $lamp 2", [](BuiltinWorld& w) {
         EXPECT_EQ(w.E("lamp")->visual->hStrips, 2);
         EXPECT_EQ(w.E("lamp")->visual->hSpeed, 2.0f);  // only the values given change
       }},
      {"set_text_align $label 3 1", [](BuiltinWorld& w) { EXPECT_EQ(w.E("label")->align, 13); }},
      {"set_text_align $label 2", [](BuiltinWorld& w) { EXPECT_EQ(w.E("label")->align, 12); }},
      {"set_text_align $label 0 0", [](BuiltinWorld& w) { EXPECT_EQ(w.E("label")->align, 12); }},
      {"set_text_align 5 1 1", [](BuiltinWorld& w) { EXPECT_EQ(w.E("label")->align, 12); }},
      {"set_text_props $label 7", [](BuiltinWorld& w) { EXPECT_EQ(w.E("label")->font, 7); }},
      {"set_text_props $label -1 0 3 1 0.5 0 1", [](BuiltinWorld& w) {
         EXPECT_EQ(w.E("label")->font, 7);  // negative fonts are ignored
         EXPECT_EQ(w.E("label")->align, 32);
         EXPECT_EQ(w.E("label")->textColor[1], 128);
         EXPECT_EQ(w.E("label")->textColor[2], 0);
         EXPECT_TRUE(w.E("label")->flags & kElementOutline);
       }},
      {"set_text_props $label 2 0 0 1 1 1", [](BuiltinWorld& w) {
         EXPECT_EQ(w.E("label")->textColor[1], 128);  // all 1: the colour stays
         EXPECT_FALSE(w.E("label")->flags & kElementOutline);
       }},
      {"set_hover $lamp $door 1.5", [](BuiltinWorld& w) { EXPECT_TRUE(w.E("lamp")->flags & kElementScriptChanged); }},
      {"hide 5\nshow \"lamp\"\nmove\nblend\nrotate #none 4", [](BuiltinWorld&) {}},  // nothing, no crash
  };
  for (const Case& c : cases) {
    world.Run(c.script);
    SCOPED_TRACE(c.script);
    c.check(world);
  }
  // No message containing "rror" (error, Error) may be logged, including by the last case of bad
  // arguments.
  EXPECT_EQ(world.log.Text().find("rror"), std::string::npos) << world.log.Text();
}

TEST(ElementBuiltins, HitsCollisionsSizesAndCameras) {
  BuiltinWorld w;
  // The hotspot is stored in sixteenths, so 160 and 64 read back as the hint offset (10, 4).
  w.E("lamp")->visual->hotspotX = 16 * 10;
  w.E("lamp")->visual->hotspotY = 16 * 4;
  // The lamp is 100x50 at (100, 100), so the point (100, 100) and the key at (105, 100) hit it,
  // while (400, 400) and the door at (300, 200) do not. A number in place of an element gives
  // null.
  w.Run("#hit_in = check_hit $lamp 100 100\n"
        "#hit_out = check_hit $lamp 400 400\n"
        "#hit_key = check_hit $lamp $key 0\n"
        "#hit_door = check_hit $lamp $door 1\n"
        "#hit_bad = check_hit 5 100 100\n"
        "#touch = check_collision $lamp $key\n"
        "#apart = check_collision $lamp $door\n"
        "#no_element = check_collision $lamp 3\n"
        "#w #h = get_image_w $lamp\n"
        "#cx #cy #cw #ch = apply_camera +hall 1 2 3 4\n"
        "#ux #uy #uw #uh = unapply_camera 7 1 2 3 4\n"
        "#hx #hy = get_hint_offset $lamp\n"
        "#nx #ny = get_hint_offset 5\n");
  EXPECT_EQ(w.Var("hit_in").number, 1.0);
  EXPECT_TRUE(w.Var("hit_out").IsNull());
  EXPECT_EQ(w.Var("hit_key").number, 1.0);
  EXPECT_TRUE(w.Var("hit_door").IsNull());
  EXPECT_TRUE(w.Var("hit_bad").IsNull());
  EXPECT_EQ(w.Var("touch").number, 1.0);
  EXPECT_TRUE(w.Var("apart").IsNull());
  EXPECT_TRUE(w.Var("no_element").IsNull());
  EXPECT_EQ(w.Var("w").number, 0.0);  // no image
  // Without a game scene, and without a scene, rectangles come back as they are.
  EXPECT_EQ(w.Var("cw").number, 3.0);
  EXPECT_EQ(w.Var("ux").number, 1.0);
  EXPECT_EQ(w.Var("uh").number, 4.0);
  EXPECT_NEAR(w.Var("hx").number, 10.0, 1e-4);
  EXPECT_NEAR(w.Var("hy").number, 4.0, 1e-4);
  EXPECT_TRUE(w.Var("nx").IsNull() && w.Var("ny").IsNull());

  // Turned by 90 degrees, the hint offset turns with the element.
  w.E("lamp")->channels[kChannelAngle] = 90;
  w.E("lamp")->dirty = 1;
  w.renderer.UpdateScene(w.hall, true);
  w.Run("#hx #hy = get_hint_offset $lamp\n");
  EXPECT_NEAR(w.Var("hx").number, 4.0, 1e-3);
  EXPECT_NEAR(w.Var("hy").number, -10.0, 1e-3);
}

// The task's start and reset functions log an error when called, so the log shows that the start
// and reset built-ins called the task's own functions.
TEST(ElementBuiltins, StartStopAndResetCallATasksOwnFunctions) {
  BuiltinWorld w;
  // An empty Run goes first, before the task source is compiled into the same hall script.
  w.Run("");
  const std::string source = "task_members";
  w.t.scripts.Sources().Register(source,
                                 "task @machine {\n  fun start {\n    error \"machine start\"\n  }\n"
                                 "  fun reset {\n    error \"machine reset\"\n  }\n}\n"
                                 "fun go {\n  start @machine\n  stop @machine\n  reset @machine\n}\n");
  w.t.scripts.CompileSource(w.hall->script, source, true);
  w.t.scripts.LinkScript(w.hall->script);
  w.t.scripts.Machine().script = w.hall->script;
  w.t.scripts.Machine().CallValue(w.hall->script->Function(N("go"), false), nullptr, 0, MValue());
  EXPECT_TRUE(w.log.Has("[Script]: machine start")) << w.log.Text();
  EXPECT_TRUE(w.log.Has("[Script]: machine reset")) << w.log.Text();
}

}  // namespace
