// A warm engine frame allocates nothing: clock, ticks, scene flow, scripts and scene updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/allocation_counter.h"
#include "core/log.h"
#include "engine/engine_pointer.h"
#include "engine/engine_test_util.h"
#include "scene/element.h"
#include "script/script_value.h"

namespace {

// The log's pending list keeps its records' storage: once it has grown, messages queued and delivered or
// dropped every frame allocate nothing, and the reused records deliver the new texts in order.
TEST(EngineAllocation, LogMessagesReuseTheirStorage) {
  MLogClearPending();
  auto trickle = [](int round) {
    MLog(kLogDiagnostic, "Pointer", "task find_thing_%d of a_long_scene_name", round % 10);
    MLog(kLogDiagnostic, "Engine", "entered scene_%d", round % 10);
  };
  std::vector<std::string> seen;
  seen.reserve(16);
  auto collect = [](int, const char* category, const char* text, void* user) {
    auto* out = static_cast<std::vector<std::string>*>(user);
    if (out->size() < 16) out->push_back(std::string(category) + ": " + text);
  };
  trickle(0);
  MLogDeliverPending(collect, &seen);
  trickle(0);
  MLogClearPending();
  seen.clear();
  const long before = g_allocations.load();
  for (int round = 1; round <= 1000; ++round) {
    trickle(round);
    if (round % 2)
      MLogClearPending();
    else if (round != 1000)
      MLogDeliverPending([](int, const char*, const char*, void*) {}, nullptr);
  }
  EXPECT_EQ(g_allocations.load() - before, 0);
  EXPECT_EQ(MLogPendingCount(), 2u);
  MLogDeliverPending(collect, &seen);
  EXPECT_EQ(seen, std::vector<std::string>({"Pointer: task find_thing_0 of a_long_scene_name", "Engine: entered scene_0"}));
  EXPECT_EQ(MLogPendingCount(), 0u);
}

TEST(EngineAllocation, WarmFramesAllocateNothing) {
  EngineTestGame game;
  game.Write("data/game.cfg", "BuildReportNonSerializableVariables=0\n");
  game.Write("data/scenes.cfg", "data/startup\n");
  game.Write("data/_interface/_scripts/common_all.script", "\n");
  game.Write("data/_interface/_scripts/common_all_post.script", "\n");
  game.Write("data/startup/_startup.scene", "O sky\n.\nO boat\n.\nO gull\n.\n");
  // A scene script that keeps the scheduler busy: a signal due every tenth of a second.
  game.Write("data/startup/_startup.script",
             "on !tick {\n  #count = add(#count,1)\n  signal !tick 0.1\n}\ninit {\n  #count = 0\n  signal !tick 0.1\n}\n");
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  for (int i = 0; i < 300; ++i) d.Frame(0.01);
  const long before = g_allocations.load();
  for (int i = 0; i < 300; ++i) d.Frame(i % 7 == 0 ? 0.03 : 0.01);
  EXPECT_EQ(g_allocations.load() - before, 0);
  ASSERT_NE(d.engine->PlayScene(), nullptr);
  EXPECT_STREQ(d.engine->PlayScene()->name->Text(), "startup");
  // The signal kept running meanwhile (about every tenth of a second of the 6+ seconds played).
  MVariable* count = d.engine->PlayScene()->script->Entry(kRowVariable, InternPermanent("count"), false);
  ASSERT_NE(count, nullptr);
  EXPECT_GT(count->value.number, 50.0);
}

// 1,000 frames of a player moving the pointer over things and clicking: hover handlers, actions, takes and
// drops, dummy clicks, long presses, the pointer choice and the tooltip allocate nothing once warm.
TEST(EngineAllocation, PointerPlayAllocatesNothing) {
  EngineTestGame game;
  game.Write("data/game.cfg", "BuildScreenW=640\nBuildScreenH=480\nBuildReportNonSerializableVariables=0\n");
  game.Write("data/scenes.cfg", "data/startup\n");
  auto thing = [](const char* name, int x) {
    return std::string("O ") + name + "\nD 100 100\nX 2\nK 0 " + std::to_string(x) + "\nK 0 " + std::to_string(x) + "\n.\n";
  };
  game.Write("data/startup/_startup.scene", thing("lamp", -200) + thing("brass", 0) + thing("door", 200));
  game.Write("data/startup/_startup.script",
             "action @lamp_task \"hand\" $lamp {\n  do {\n    #clicks = add(#clicks,1)\n  }\n"
             "  fun on_hover_begin {\n    #hovers = add(#hovers,1)\n  }\n}\n"
             "action @brass_task \"\" $brass {\n  do {\n    take $brass\n  }\n}\n"
             "action @door_task \"\" $door $brass {\n  do {\n    untake\n  }\n}\n"
             "init {\n  #clicks = 0\n  #hovers = 0\n  enable @lamp_task @brass_task @door_task\n}\n");
  game.Write("data/_interface/game.script", "fun on_event_dummy_click {\n  #dummy = add(#dummy,1)\n}\ninit {\n  #dummy = 0\n}\n");
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  MScene* scene = d.engine->PlayScene();
  ASSERT_NE(scene, nullptr);
  *MemberSlot(scene->FindElement(Intern("lamp"))->variables, Intern("tooltip_text"), true) = MValue::Text(Intern("Lamp"));
  // A pass of play: over the lamp and click, take the brass, use it on the door, click the floor, hold.
  auto play = [&](int frame) {
    MEngineInput& in = d.engine->Input();
    const int step = frame % 100;
    const float xs[5] = {120, 320, 520, 600, 320};
    in.mouseX = xs[step / 20] + float(step % 20);
    in.mouseY = step / 20 == 3 ? 40.0f : 240.0f;
    if (step % 20 == 5) in.ButtonEdge(0, true);
    if (step % 20 == 8) in.ButtonEdge(0, false);
    d.Frame(0.01);
    d.engine->Pointer().Draw(nullptr);
  };
  for (int i = 0; i < 300; ++i) play(i);
  const long before = g_allocations.load();
  for (int i = 0; i < 1000; ++i) play(i);
  EXPECT_EQ(g_allocations.load() - before, 0);
  MVariable* clicks = scene->script->Entry(kRowVariable, InternPermanent("clicks"), false);
  ASSERT_NE(clicks, nullptr);
  EXPECT_GE(clicks->value.number, 10.0);
  EXPECT_GT(d.Global("dummy").number, 10.0);
}

TEST(EngineAllocation, WarmFramesWithTwoThousandEffectsAllocateNothing) {
  EngineTestGame game;
  game.Write("data/game.cfg", "BuildReportNonSerializableVariables=0\n");
  game.Write("data/scenes.cfg", "data/startup\n");
  game.Write("data/_interface/_scripts/common_all.script", "\n");
  game.Write("data/_interface/_scripts/common_all_post.script", "\n");
  // 2,000 looping elements with two tracks each, all in one group.
  std::string scene, group = "C many\n";
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "e" + std::to_string(i);
    scene += "O " + name + "\nX 3\nK 0 0\nK 50 " + std::to_string(i % 90) + "\nK 100 0\nA 2\nK 0 350\nK 100 10\n.\n";
    group += "c " + name + "\n";
  }
  game.Write("data/startup/_startup.scene", scene + group);
  // Reported fades, blends and animations restarted over and over: the waiting list fills every tick.
  game.Write("data/startup/_startup.script",
             "init {\n  signal !out 0.1\n}\n"
             "on !out {\n  fadeout ~many 0.3\n  blendout ~many 0.3\n  animate ~many 0 0.5\n  signal !in 0.4\n}\n"
             "on !in {\n  fadein ~many 0.3\n  blendin_fx ~many 0.3\n  animate_fx ~many 1 0\n  signal !out 0.4\n}\n");
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  for (int i = 0; i < 200; ++i) d.Frame(0.01);
  MScene* play = d.engine->PlayScene();
  ASSERT_NE(play, nullptr);
  size_t fading = 0, blending = 0, animating = 0;
  const long before = g_allocations.load();
  for (int i = 0; i < 200; ++i) {
    d.Frame(0.01);
    fading = std::max(fading, play->fading.Count());
    blending = std::max(blending, play->blending.Count());
    animating = std::max(animating, play->animating.Count());
  }
  EXPECT_EQ(g_allocations.load() - before, 0);
  EXPECT_EQ(fading, 2000u);
  EXPECT_EQ(blending, 2000u);
  EXPECT_EQ(animating, 2000u);
}

}  // namespace
