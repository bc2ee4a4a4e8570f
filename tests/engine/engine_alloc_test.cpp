// A warm engine frame allocates nothing: clock, ticks, scene flow, scripts and scene updates.
#include <gtest/gtest.h>

#include "common/allocation_counter.h"
#include "engine/engine_test_util.h"

namespace {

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

}  // namespace
