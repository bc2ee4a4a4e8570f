// Element effects in a running game: `when` blocks on element time through the engine's own host,
// the effect built-ins, WAITING while reported effects run, and a paused engine holding effects still.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_test_util.h"
#include "engine/scene_flow.h"
#include "script/script_machine.h"

namespace {

MValue SceneValue(MEngine& engine, const char* scene, const char* name) {
  MScene* s = engine.FindScene(scene);
  MVariable* v = s && s->script ? s->script->Entry(kRowVariable, InternPermanent(name), false) : nullptr;
  return v ? v->value : MValue();
}

double SceneNumber(MEngine& engine, const char* scene, const char* name) {
  const MValue v = SceneValue(engine, scene, name);
  return v.IsNumber() ? v.number : -1.0;
}

void CallInScene(MEngine& engine, const char* scene, const char* function) {
  MScene* s = engine.FindScene(scene);
  ASSERT_TRUE(s && s->script);
  MFunction* f = s->script->Function(InternPermanent(function), false);
  ASSERT_NE(f, nullptr);
  MScriptMachine& machine = engine.Scripts().Machine();
  MScript* saved = machine.script;
  machine.script = s->script;
  machine.CallValue(f, nullptr, 0, MValue());
  machine.script = saved;
}

MElement* Element(MEngine& engine, const char* scene, const char* name) {
  MScene* s = engine.FindScene(scene);
  return s ? s->FindElement(InternPermanent(name)) : nullptr;
}

// One play scene: a looping wheel (keys over 2 s), a plain timer and a lamp.
void WriteGame(EngineTestGame& game, const std::string& script) {
  game.Write("data/game.cfg", "BuildScreenW=640\nBuildScreenH=480\nBuildReportNonSerializableVariables=0\n");
  game.Write("data/scenes.cfg", "data/startup\n");
  game.Write("data/startup/_startup.scene", "O wheel\nA 2\nK 0 0\nK 200 360\n.\nO timer\n.\nO lamp\n.\nC pair\nc lamp\nc timer\n");
  game.Write("data/startup/_startup.script", script);
}

TEST(EngineEffects, WhenBlocksRunOnElementTimeInAGameScene) {
  EngineTestGame game;
  WriteGame(game,
            "init {\n  #loops = 0\n  #back = 0\n  #never = 0\n}\n"
            "when $wheel 1.0 {\n  #loops = add(#loops,1)\n}\n"
            "when $timer -3 {\n  #back = add(#back,1)\n}\n"
            "when $timer 4 {\n  #never = add(#never,1)\n}\n"
            "fun go_back {\n  animate $timer 2 5\n}\n");
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  MElement* wheel = Element(*d.engine, "startup", "wheel");
  ASSERT_NE(wheel, nullptr);
  // The wheel loops every 2 s from the scene's start: its block runs once per loop at 1.0 s.
  std::vector<float> at;
  double loops = SceneNumber(*d.engine, "startup", "loops");
  for (int i = 0; i < 700; ++i) {
    d.Frame();
    const double now = SceneNumber(*d.engine, "startup", "loops");
    if (now != loops) at.push_back(wheel->time);
    loops = now;
  }
  ASSERT_GE(at.size(), 3u);
  // The block runs in the update that moves the wheel off 1.0 s (it then stands a hundredth past it).
  for (float t : at) EXPECT_EQ(std::fmod(t, 200.0f), 101.0f) << t;

  // Backward play from 2 s to 5 s passes -3 s once; a positive time is never met backwards.
  CallInScene(*d.engine, "startup", "go_back");
  MElement* timer = Element(*d.engine, "startup", "timer");
  ASSERT_NE(timer, nullptr);
  for (int i = 0; i < 400; ++i) d.Frame();
  EXPECT_FLOAT_EQ(timer->time, -500.0f);
  EXPECT_EQ(SceneNumber(*d.engine, "startup", "back"), 1.0);
  EXPECT_EQ(SceneNumber(*d.engine, "startup", "never"), 0.0);
}

// The play scene and the hud both have a `when` on the play scene's wheel: each runs once per loop.
TEST(EngineEffects, WhenBlocksOfTwoScenesOnOneElementBothRun) {
  EngineTestGame game;
  WriteGame(game, "init {\n  #loops = 0\n}\nwhen $wheel 1.0 {\n  #loops = add(#loops,1)\n}\n");
  game.Write("data/scenes.cfg", "data/startup\ndata/_interface/hud\n");
  game.Write("data/_interface/hud/_hud.scene", "O badge\n.\n");
  game.Write("data/_interface/hud/_hud.script",
             "init {\n  #seen = 0\n}\nwhen $startup:wheel 1.0 {\n  #seen = add(#seen,1)\n}\n");
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  for (int i = 0; i < 700; ++i) d.Frame();
  const double loops = SceneNumber(*d.engine, "startup", "loops");
  EXPECT_GE(loops, 3.0);
  EXPECT_EQ(SceneNumber(*d.engine, "hud", "seen"), loops);
}

TEST(EngineEffects, ReportedEffectsHoldWaitingAndFxOnesDoNot) {
  EngineTestGame game;
  WriteGame(game,
            "fun fade_reported {\n  fadeout $lamp 0.3\n}\n"
            "fun fade_fx {\n  fadein_fx $lamp 0.3\n}\n"
            "fun blend_reported {\n  blendout ~pair 0.1\n}\n"
            "fun animate_reported {\n  animate $timer 0 0.2\n}\n"
            "fun animate_fx_default {\n  animate_fx $timer 0 0.2 -4\n}\n");
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  // The first scene's fade-in holds the game until it ends.
  for (int i = 0; i < 100; ++i) d.Frame();
  EXPECT_EQ(d.Global("WAITING").number, 0.0);
  MElement* lamp = Element(*d.engine, "startup", "lamp");
  ASSERT_NE(lamp, nullptr);

  CallInScene(*d.engine, "startup", "fade_reported");
  d.Frame();
  d.Frame();
  EXPECT_EQ(d.Global("WAITING").number, 1.0);
  for (int i = 0; i < 40; ++i) d.Frame();
  EXPECT_FALSE(lamp->Visible());
  EXPECT_EQ(d.Global("WAITING").number, 0.0);

  CallInScene(*d.engine, "startup", "fade_fx");
  EXPECT_TRUE(lamp->Visible());
  for (int i = 0; i < 10; ++i) {
    d.Frame();
    EXPECT_EQ(d.Global("WAITING").number, 0.0) << i;
  }
  for (int i = 0; i < 30; ++i) d.Frame();
  EXPECT_EQ(lamp->effectiveAlpha, 1024);

  // Groups reach each member; blends end at the target alpha.
  CallInScene(*d.engine, "startup", "blend_reported");
  d.Frame();
  d.Frame();
  EXPECT_EQ(d.Global("WAITING").number, 1.0);
  for (int i = 0; i < 20; ++i) d.Frame();
  EXPECT_EQ(lamp->scriptAlpha, 0);
  EXPECT_EQ(Element(*d.engine, "startup", "timer")->scriptAlpha, 0);
  EXPECT_EQ(d.Global("WAITING").number, 0.0);
  EXPECT_NE(lamp->flags & kElementScriptChanged, 0u);

  CallInScene(*d.engine, "startup", "animate_reported");
  d.Frame();
  d.Frame();
  EXPECT_EQ(d.Global("WAITING").number, 1.0);
  for (int i = 0; i < 30; ++i) d.Frame();
  EXPECT_EQ(d.Global("WAITING").number, 0.0);
  // A negative speed is 0: the fx animation stands still and never holds the game.
  CallInScene(*d.engine, "startup", "animate_fx_default");
  MElement* timer = Element(*d.engine, "startup", "timer");
  for (int i = 0; i < 10; ++i) d.Frame();
  EXPECT_FLOAT_EQ(timer->time, 0.0f);
  EXPECT_EQ(d.Global("WAITING").number, 0.0);
}

TEST(EngineEffects, PausedEngineKeepsEffectsWhereTheyAre) {
  EngineTestGame game;
  WriteGame(game, "fun fade {\n  fadeout_fx $lamp 1\n  animate_fx $timer 0 3\n}\n");
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  CallInScene(*d.engine, "startup", "fade");
  for (int i = 0; i < 10; ++i) d.Frame();
  MElement* lamp = Element(*d.engine, "startup", "lamp");
  MElement* timer = Element(*d.engine, "startup", "timer");
  ASSERT_TRUE(lamp && lamp->fade && timer);
  const int progress = lamp->fade->progress;
  const float time = timer->time;
  d.engine->Pause();
  for (int i = 0; i < 30; ++i) d.Frame();
  EXPECT_EQ(lamp->fade->progress, progress);
  EXPECT_FLOAT_EQ(timer->time, time);
  d.engine->Resume();
  d.Frame();
  EXPECT_EQ(lamp->fade->progress, progress + 1);
}

// Effects a task started are still running when the engine goes: their records go with their scenes
// before the tasks do, and a new engine over the same game starts clean (the sanitizer build checks
// that nothing reads freed memory or leaks).
TEST(EngineEffects, RunningEffectsOfATaskGoWithTheEngine) {
  EngineTestGame game;
  WriteGame(game,
            "task @wind hand $lamp {\n  do {\n    fadeout $lamp 2\n    blendout $timer 2\n    animate $timer 0 3\n  }\n}\n"
            "fun go {\n  call @wind\n}\n");
  for (int round = 0; round < 2; ++round) {
    EngineDriver d;
    ASSERT_TRUE(d.PlayUntilPlaying());
    for (int i = 0; i < 100; ++i) d.Frame();
    CallInScene(*d.engine, "startup", "go");
    MElement* lamp = Element(*d.engine, "startup", "lamp");
    MElement* timer = Element(*d.engine, "startup", "timer");
    ASSERT_TRUE(lamp && timer);
    ASSERT_TRUE(lamp->fade && timer->blend && timer->anim);
    EXPECT_NE(lamp->fade->task, nullptr);
    EXPECT_EQ(lamp->fade->task, timer->anim->task);
    for (int i = 0; i < 20; ++i) d.Frame();
    EXPECT_EQ(d.Global("WAITING").number, 1.0);
    EXPECT_EQ(d.engine->World().AnimRecordCount(), 2u);  // the looping wheel and the timer
    EXPECT_EQ(d.engine->World().FadeRecordCount(), 2u);
    // The driver ends the engine here, mid-effect.
  }
}

}  // namespace
