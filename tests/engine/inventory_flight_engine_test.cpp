// Flights inside a running engine: a found object flies into the bar while the bar is held open, the
// slot and the count wait for the arrival, the pick-up layers of the HUD play, the tooltip runs for
// picked_item_tooltip_time and the bar stays a while; an item whose element goes away mid-flight leaves
// nothing behind; a warm frame with flights allocates nothing.
#include "engine/inventory_flight.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/allocation_count.h"
#include "engine/engine_test_util.h"
#include "engine/engine_variables.h"
#include "engine/inventory.h"
#include "engine/scene_flow.h"
#include "scene/element.h"
#include "scene/scene.h"

namespace {

std::string Box(const std::string& name, int x, int y, int w, int h) {
  return "O " + name + "\nD " + std::to_string(w) + " " + std::to_string(h) + "\nX 2\nK 0 " + std::to_string(x) +
         "\nK 0 " + std::to_string(x) + "\nY 2\nK 0 " + std::to_string(y) + "\nK 0 " + std::to_string(y) + "\n.\n";
}

class FlightEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game.Write("data/game.cfg", "BuildScreenW=1024\nBuildScreenH=768\nBuildReportNonSerializableVariables=0\n");
    game.Write("data/scenes.cfg", "data/startup\ndata/_interface/hud\ndata/_interface/inventory\n");
    game.Write("data/startup/_startup.scene", Box("floor", 512, 300, 1024, 600) + Box("found_key", 200, 300, 60, 60));
    game.Write("data/_interface/inventory/_inventory.scene", "O item_key\nD 80 80\n.\nO item_coin\nD 80 80\n.\n");
    game.Write("data/_interface/hud/_hud.scene", Box("inventory_items", 512, 728, 800, 80) +
                                                    Box("pickup_back", 0, 0, 80, 80) + Box("pickup_front", 0, 0, 80, 80));
    game.Write("data/_interface/game.script",
               "fun on_event_inventory_slidein {\n  error \"slidein\"\n}\n"
               "fun on_event_inventory_slideout {\n  error \"slideout\"\n}\n");
  }

  void Start() {
    d = std::make_unique<EngineDriver>();
    ASSERT_TRUE(d->PlayUntilPlaying());
    d->Frame();
    for (int i = 0; i < 200 && (IsTrue(d->Global("WAITING")) || d->engine->Flow().FadeValue() < 1.0f); ++i) d->Frame();
    inv = &d->engine->Inventory();
    key = inv->FindItem(Names().Find("item_key"));
    ASSERT_NE(key, nullptr);
    found = d->engine->PlayScene()->FindElement(Names().Find("found_key"));
    ASSERT_NE(found, nullptr);
    // The pointer rests far from the bar.
    d->engine->Input().mouseX = 512;
    d->engine->Input().mouseY = 100;
    for (int i = 0; i < 300 && inv->SlideState() != kSlideHidden; ++i) d->Frame();
    ASSERT_EQ(inv->SlideState(), kSlideHidden);
  }

  MPickingRecord* Fly() {
    found->variables.Set(InternPermanent("item"), key->self);
    MPickingStart s;
    s.element = found;
    return d->engine->Flights().Animations().Start(s);
  }

  EngineTestGame game;
  std::unique_ptr<EngineDriver> d;
  MInventory* inv = nullptr;
  MInventoryItem* key = nullptr;
  MElement* found = nullptr;
};

TEST_F(FlightEngineTest, AFoundObjectFliesIntoTheBarHeldOpenUntilItsEffectIsOver) {
  Start();
  key->totalCount = 3;
  inv->PickItem(key, 1);
  MPickingAnimations& flights = d->engine->Flights().Animations();
  MPickingRecord* r = Fly();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(key->count, 2);
  EXPECT_EQ(key->ShownCount(), 1);
  EXPECT_EQ(inv->ItemOf(d->engine->Values()[kEvForceInventoryPositionByItem]), key);
  // It lands where the bar's second origin puts the item's slot.
  EXPECT_EQ(r->targetX, key->targetX);
  EXPECT_EQ(r->targetY, key->targetY);
  MElement* front = flights.PickupFront();
  ASSERT_NE(front, nullptr);
  struct Seen {
    bool wanted = true, slidIn = false, countEarly = false;
  } seen;
  int tick = 0;
  for (; tick < 149; ++tick) {
    d->Frame();
    seen.wanted = seen.wanted && inv->Wanted();
    seen.slidIn = seen.slidIn || inv->SlideState() == kSlideIn || inv->SlideState() == kSlideShown;
    seen.countEarly = seen.countEarly || key->ShownCount() != 1;
  }
  EXPECT_TRUE(seen.wanted);
  EXPECT_TRUE(seen.slidIn);
  EXPECT_FALSE(seen.countEarly);
  EXPECT_EQ(key->slotAlpha, 1.0f);  // its slot shows the count it had
  // Arrival: the count shows, the slot is drawn fully, the name shows for picked_item_tooltip_time.
  d->Frame();
  EXPECT_EQ(key->ShownCount(), 2);
  EXPECT_EQ(key->slotAlpha, 1.0f);
  EXPECT_EQ(key->tooltipLength, 200);
  EXPECT_TRUE(front->Visible());
  EXPECT_EQ(front->channels[kChannelX], key->x);
  // The arrival effect keeps the bar wanted though nothing is pending any more.
  EXPECT_EQ(key->pendingPickups, 0);
  for (int i = 0; i < 60; ++i) {
    d->Frame();
    EXPECT_TRUE(inv->Wanted()) << i;
  }
  for (int i = 0; i < 30 && flights.Count() > 0; ++i) d->Frame();
  EXPECT_EQ(flights.Count(), 0);
  EXPECT_FALSE(front->Visible());
  // Then the hold counter of force_inventory_by_picking_animation_timeout keeps it 2 seconds more.
  EXPECT_GT(inv->HoldCounter(), 190);
  EXPECT_TRUE(inv->Wanted());
  EXPECT_EQ(inv->SlideState(), kSlideShown);
}

TEST_F(FlightEngineTest, ANewlyPickedItemKeepsItsSlotEmptyUntilArrival) {
  Start();
  key->totalCount = 1;
  ASSERT_NE(Fly(), nullptr);
  EXPECT_TRUE(key->InBar());
  EXPECT_EQ(key->ShownCount(), 0);
  for (int i = 0; i < 149; ++i) {
    d->Frame();
    ASSERT_EQ(key->slotAlpha, 0.0f) << i;
  }
  d->Frame();
  EXPECT_EQ(key->slotAlpha, 1.0f);
  EXPECT_EQ(key->ShownCount(), 1);
}

TEST_F(FlightEngineTest, AnItemWhoseElementGoesAwayMidFlightLeavesNothingBehind) {
  Start();
  key->totalCount = 1;
  MPickingAnimations& flights = d->engine->Flights().Animations();
  MPickingRecord* r = Fly();
  ASSERT_NE(r, nullptr);
  for (int i = 0; i < 40; ++i) d->Frame();
  inv->ElementGone(key->element);
  EXPECT_EQ(r->item, nullptr);
  EXPECT_FALSE(key->InBar());
  EXPECT_EQ(key->pendingPickups, 0);
  for (int i = 0; i < 300; ++i) d->Frame();
  EXPECT_EQ(flights.Count(), 0);
  EXPECT_FALSE(flights.FlyingToBar());
  // The HUD goes away too: the pick-up layers are forgotten.
  inv->SceneGone(d->engine->FindScene("hud"));
  EXPECT_EQ(flights.PickupBack(), nullptr);
  EXPECT_EQ(flights.PickupFront(), nullptr);
}

TEST_F(FlightEngineTest, WarmFramesWithFlightsAllocateNothing) {
  Start();
  key->totalCount = 1000;
  MPickingAnimations& flights = d->engine->Flights().Animations();
  auto round = [&] {
    for (int i = 0; i < 40; ++i) ASSERT_NE(Fly(), nullptr);
    for (int i = 0; i < 260; ++i) d->Frame();
    ASSERT_EQ(flights.Count(), 0);
  };
  round();
  const long before = g_allocations.load();
  round();
  EXPECT_EQ(g_allocations.load() - before, 0);
}

}  // namespace
