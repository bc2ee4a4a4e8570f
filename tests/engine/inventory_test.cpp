// The inventory: items made from the `inventory` scene, counts and their clamps, placement in the bars,
// replace and reset, scrolling at both ends, edge visibility at its boundaries, count texts, the bar's
// slide traces in ticks, refused bar numbers and forgotten items.
#include "engine/inventory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/engine_host.h"
#include "engine/engine_pointer.h"
#include "common/allocation_count.h"
#include "engine/engine_test_util.h"
#include "engine/engine_variables.h"
#include "engine/scene_flow.h"
#include "scene/element.h"
#include "scene/scene.h"
#include "script/script.h"
#include "script/script_machine.h"
#include "script/script_stream.h"
#include "script/script_system.h"

namespace {

std::string Box(const std::string& name, int x, int y, int w, int h) {
  return "O " + name + "\nD " + std::to_string(w) + " " + std::to_string(h) + "\nX 2\nK 0 " + std::to_string(x) +
         "\nK 0 " + std::to_string(x) + "\nY 2\nK 0 " + std::to_string(y) + "\nK 0 " + std::to_string(y) + "\n.\n";
}

const char* const kItems[] = {"item_key", "item_coin", "item_gem", "item_map", "item_rope",
                              "item_lamp", "item_cup", "item_bell", "item_horn", "item_nail"};

const char* const kGameScript = R"(
fun on_event_inventory_slidein {
  error "slidein"
}
fun on_event_inventory_slideout {
  error "slideout"
}
fun on_event_inventory_show {
  error "show"
}
fun on_event_inventory_hide {
  error "hide"
}
fun on_event_scroll_inventory {
  error "scroll"
}
fun pick_two {
  pick_item ^item_coin 2
}
fun use_coin {
  use ^item_coin
}
fun swap_key {
  replace ^item_key ^item_gem
}
fun empty_all {
  reset_inventory
}
fun bad_bar {
  render_inventory 12
}
)";

const char* const kHudScript = R"(
action @inventory_left "" $left {
  do {
    error "left"
  }
}
action @inventory_right "" $right {
  do {
    error "right"
  }
}
init {
  enable @inventory_left @inventory_right
}
)";

class InventoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game.Write("data/game.cfg", "BuildScreenW=1024\nBuildScreenH=768\nBuildReportNonSerializableVariables=0\n");
    game.Write("data/scenes.cfg", "data/startup\ndata/_interface/hud\ndata/_interface/inventory\n");
    game.Write("data/startup/_startup.scene", Box("floor", 512, 300, 1024, 600));
    std::string items;
    for (const char* name : kItems) items += "O " + std::string(name) + "\nD 80 80\n.\n";
    // A second look of the key: a child element.
    items += "O item_key_rusty\nD 80 80\n.\np 11 1\n";
    game.Write("data/_interface/inventory/_inventory.scene", items);
    game.Write("data/_interface/hud/_hud.scene", Box("inventory_items", 0, 344, 800, 80) + Box("left", -452, 344, 60, 80) +
                                                    Box("right", 452, 344, 60, 80));
    game.Write("data/_interface/hud/_hud.script", kHudScript);
    game.Write("data/_interface/game.script", kGameScript);
  }

  void Start() {
    d = std::make_unique<EngineDriver>();
    ASSERT_TRUE(d->PlayUntilPlaying());
    d->Frame();
    for (int i = 0; i < 200 && (IsTrue(d->Global("WAITING")) || d->engine->Flow().FadeValue() < 1.0f); ++i) d->Frame();
    inv = &d->engine->Inventory();
    ASSERT_EQ(inv->ItemCount(), 10);
    log.emplace();
  }

  MInventoryItem* Item(const char* name) { return inv->FindItem(Names().Find(name)); }

  void Tick(float x, float y, int left = 0) {
    MEngineInput& in = d->engine->Input();
    in.mouseX = x;
    in.mouseY = y;
    if (left) in.ButtonEdge(0, left > 0);
    d->Frame();
  }

  std::vector<std::string> Script() {
    std::vector<std::string> out;
    for (const std::string& line : log->Lines())
      if (line.rfind("[Script]: ", 0) == 0) out.push_back(line.substr(10));
    log.emplace();
    return out;
  }

  std::vector<std::string> BarNames(int bar = 0) {
    std::vector<std::string> out;
    for (MInventoryItem* item : inv->Bar(bar)->items) out.push_back(item->name->Text());
    return out;
  }

  void SetVisible(int slots) { d->engine->Values()[kEvInventoryItemsVisible] = MValue::Number(slots); }

  EngineTestGame game;
  std::unique_ptr<EngineDriver> d;
  std::optional<LogCapture> log;
  MInventory* inv = nullptr;
};

using Lines = std::vector<std::string>;

TEST_F(InventoryTest, ItemsComeFromTheInventorySceneWithTheirVersions) {
  Start();
  MInventoryItem* key = Item("item_key");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->versionCount, 2);
  EXPECT_STREQ(key->versions[1].name->Text(), "rusty");
  EXPECT_EQ(Item("item_key_rusty"), nullptr);  // a child is a version, not an item
  EXPECT_FALSE(key->InBar());
  EXPECT_FALSE(key->element->Visible());
  // Bound under its name in the global item row.
  MVariable* bound = d->engine->Scripts().Global()->Entry(kRowItem, key->name, false);
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(inv->ItemOf(bound->value), key);
  // The version in use follows item_version.
  key->variables.Set(InternPermanent("item_version"), MValue::Text(InternPermanent("rusty")));
  EXPECT_EQ(inv->VersionInUse(key), &key->versions[1]);
  EXPECT_EQ(inv->BarCount(), 1);
}

TEST_F(InventoryTest, CountChangesAreClampedAndPlaceItems) {
  Start();
  MInventoryItem* key = Item("item_key");
  MInventoryItem* coin = Item("item_coin");
  MInventoryItem* gem = Item("item_gem");
  struct Case {
    const char* what;
    int total, used, held;      // before
    int dh, du;                 // change
    int wantHeld, wantUsed;
    bool inBar;
  };
  const Case cases[] = {
      {"pick 5 of total 3 with 1 used keeps 2", 3, 1, 0, 5, 0, 2, 1, true},
      {"use 2 while holding 1 uses 1 and leaves", 3, 1, 1, -1, 1, 0, 2, false},
      {"never below 0", 3, 0, 1, -10, -10, 0, 0, false},
      {"huge pick saturates", 4, 0, 0, 2147483647, 0, 4, 0, true},
      {"huge use saturates", 4, 0, 4, -2147483647 - 1, 2147483647, 0, 4, false},
      {"all used holds nothing", 2, 2, 0, 1, 0, 0, 2, false},
  };
  for (const Case& c : cases) {
    inv->ChangeCounts(key, -key->count, -key->usedCount, -1);
    key->totalCount = c.total;
    key->usedCount = c.used;
    inv->ChangeCounts(key, c.held, 0, -1);
    inv->ChangeCounts(key, c.dh, c.du, -1);
    EXPECT_EQ(key->count, c.wantHeld) << c.what;
    EXPECT_EQ(key->usedCount, c.wantUsed) << c.what;
    EXPECT_EQ(key->InBar(), c.inBar) << c.what;
    EXPECT_EQ(key->element->Visible(), c.inBar) << c.what;
  }
  // Placement order and explicit slots: later items move on, removal moves them back.
  inv->Reset();
  for (MInventoryItem* item : {key, coin, gem}) item->totalCount = 3;
  inv->PickItem(key, 1);
  inv->PickItem(gem, 1);
  inv->ChangeCounts(coin, 1, 0, 1);
  EXPECT_EQ(BarNames(), Lines({"item_key", "item_coin", "item_gem"}));
  EXPECT_EQ(gem->slotTarget, 2);
  inv->Use(coin, 1);
  EXPECT_EQ(BarNames(), Lines({"item_key", "item_gem"}));
  EXPECT_EQ(gem->slotTarget, 1);
  // use with a negative count only re-evaluates; pick_item / use from scripts.
  inv->Use(key, -3);
  EXPECT_EQ(key->count, 1);
  coin->usedCount = 0;
  d->Call("pick_two");
  EXPECT_EQ(coin->count, 2);
  d->Call("use_coin");
  EXPECT_EQ(coin->count, 1);
  EXPECT_EQ(coin->usedCount, 1);
}

TEST_F(InventoryTest, ReplaceAndResetInventory) {
  Start();
  MInventoryItem* key = Item("item_key");
  MInventoryItem* coin = Item("item_coin");
  MInventoryItem* gem = Item("item_gem");
  MInventoryItem* map = Item("item_map");
  for (MInventoryItem* item : {key, coin, gem, map}) item->totalCount = 1;
  inv->PickItem(coin, 1);
  inv->PickItem(key, 1);
  inv->PickItem(map, 1);
  d->Call("swap_key");
  EXPECT_EQ(BarNames(), Lines({"item_coin", "item_gem", "item_map"}));
  EXPECT_EQ(key->count, 0);
  EXPECT_EQ(key->usedCount, 0);
  // A replacement whose every piece was used gets one back.
  inv->Replace(map, key);
  key->usedCount = 1;
  key->count = 0;
  inv->Replace(gem, key);
  EXPECT_EQ(key->count, 1);
  EXPECT_EQ(key->usedCount, 0);
  // reset_inventory: everything held becomes used, the bars are empty.
  d->Call("empty_all");
  EXPECT_TRUE(inv->Bar(0)->items.empty());
  EXPECT_EQ(coin->count, 0);
  EXPECT_EQ(coin->usedCount, 1);
  EXPECT_FALSE(coin->element->Visible());
}

TEST_F(InventoryTest, ReplaceWaitsWhileTheCloseUpIsOpen) {
  game.Write("data/item_key/_item_key.scene", "O view\nD 10 10\n.\n");
  game.Write("data/item_key/_item_key.script", "init {\n  #Item = ^item_key\n}\n");
  game.Write("data/scenes.cfg", "data/startup\ndata/_interface/hud\ndata/_interface/inventory\ndata/item_key\n");
  Start();
  MInventoryItem* key = Item("item_key");
  MInventoryItem* gem = Item("item_gem");
  ASSERT_NE(key->itemScene, nullptr);
  key->totalCount = gem->totalCount = 1;
  inv->PickItem(Item("item_coin"), 0);
  inv->PickItem(key, 1);
  MSceneSlot* slot = d->engine->Flow().PlayItemSlot();
  ASSERT_NE(slot, nullptr);
  slot->open = key->itemScene;
  slot->state = MSceneSlot::kIdle;
  inv->Replace(key, gem);
  // The old item keeps its slot until its close-up closes.
  EXPECT_TRUE(key->pendingRemoval);
  EXPECT_EQ(key->replacement, gem);
  EXPECT_EQ(BarNames(), Lines({"item_key"}));
  slot->open = nullptr;
  inv->ItemSceneClosed(key->itemScene);
  EXPECT_EQ(BarNames(), Lines({"item_gem"}));
  EXPECT_FALSE(key->pendingRemoval);
  EXPECT_EQ(key->replacement, nullptr);
  EXPECT_EQ(inv->ItemOf(d->engine->Values()[kEvForceInventoryPositionByItem]), gem);
}

TEST_F(InventoryTest, PlusFlagFollowsTheCloseUpsTasks) {
  game.Write("data/item_key/_item_key.scene", "O view\nD 10 10\n.\nO lock\nD 10 10\n.\n");
  game.Write("data/item_key/_item_key.script",
             "task @oil \"\" $lock {\n  do {\n  }\n  fun on_hint {\n    #Show_hint = #allow\n  }\n}\n"
             "action @look \"\" $view {\n  do {\n  }\n}\n"
             "init {\n  #Item = ^item_key\n  #allow = 1\n  enable @oil @look\n}\n");
  game.Write("data/scenes.cfg", "data/startup\ndata/_interface/hud\ndata/_interface/inventory\ndata/item_key\n");
  Start();
  MInventoryItem* key = Item("item_key");
  ASSERT_NE(key->itemScene, nullptr);
  key->totalCount = 1;
  inv->PickItem(key, 1);
  EXPECT_TRUE(key->plus);  // the Enabled task counts
  MVariable* allow = key->itemScene->script->Entry(kRowVariable, InternPermanent("allow"), false);
  ASSERT_NE(allow, nullptr);
  allow->value = MValue::Number(0);  // its on_hint refuses; the action never counts
  inv->ItemStep(key);
  EXPECT_FALSE(key->plus);
}

TEST_F(InventoryTest, ScrollingToAnItemAndAtBothEnds) {
  Start();
  SetVisible(8);
  for (const char* name : kItems) {
    Item(name)->totalCount = 1;
    inv->PickItem(Item(name), 1);
  }
  MInventoryBar* bar = inv->Bar(0);
  ASSERT_EQ(bar->ItemCount(), 10);
  // Asking for the tenth item (slot 9) with 8 visible moves the target from 0 to 2 at 0.05 per tick.
  d->engine->Values()[kEvForceInventoryPositionByItem] = Item("item_nail")->self;
  Tick(512, 300);
  EXPECT_EQ(bar->scrollTarget, 2);
  EXPECT_FLOAT_EQ(bar->oneOffSpeed, 0.05f);
  EXPECT_NEAR(bar->scrollPosition, 0.05f, 1e-5);
  EXPECT_TRUE(d->engine->Values()[kEvForceInventoryPositionByItem].IsNull());
  for (int i = 0; i < 39; ++i) Tick(512, 300);
  EXPECT_FLOAT_EQ(bar->scrollPosition, 2.0f);
  EXPECT_EQ(bar->oneOffSpeed, 0.0f);
  // At the right end the right button hides; the left one shows.
  ASSERT_NE(bar->scrollLeftElement, nullptr);
  EXPECT_TRUE(bar->scrollLeftElement->Visible());
  EXPECT_FALSE(bar->scrollRightElement->Visible());
  // The left button scrolls back by the scroll step (5 by default), never below 0.
  Tick(60, 728, +1);
  Tick(60, 728, -1);
  EXPECT_EQ(Script(), Lines({"left", "scroll"}));
  EXPECT_EQ(bar->scrollTarget, 0);
  for (int i = 0; i < 20; ++i) Tick(512, 300);
  EXPECT_FALSE(bar->scrollLeftElement->Visible());
  EXPECT_TRUE(bar->scrollRightElement->Visible());
  // Right: at most item count - visible.
  Tick(964, 728, +1);
  Tick(964, 728, -1);
  EXPECT_EQ(bar->scrollTarget, 2);
  // An item leaving while the bar shows its end pulls the target back by one.
  inv->Use(Item("item_key"), 1);
  EXPECT_EQ(bar->scrollTarget, 1);
}

TEST_F(InventoryTest, EdgeVisibilityAtTheFormulasBoundaries) {
  Start();
  SetVisible(8);
  MInventoryItem* key = Item("item_key");
  key->totalCount = 1;
  inv->PickItem(key, 1);
  MInventoryBar* bar = inv->Bar(0);
  struct Case {
    float d;
    float edge;
  };
  const Case cases[] = {{-0.6f, 0.0f}, {-0.5f, 0.0f}, {-0.25f, 0.5f}, {0.0f, 1.0f},  {3.3f, 1.0f},
                        {7.0f, 1.0f},  {7.25f, 0.5f}, {7.5f, 0.0f},   {7.6f, 0.0f}};
  for (const Case& c : cases) {
    bar->scrollPosition = -c.d;
    key->slotPosition = 0.0f;
    key->slotTarget = 0;
    inv->ItemStep(key);
    EXPECT_NEAR(key->edgeVisibility, c.edge, 1e-5) << "d " << c.d;
  }
  // Slot position moves toward its target by 0.04 per tick without overshoot; x follows the formula.
  bar->scrollPosition = 0.0f;
  key->slotPosition = 0.98f;
  key->slotTarget = 1;
  inv->ItemStep(key);
  EXPECT_FLOAT_EQ(key->slotPosition, 1.0f);
  // Origin: the anchor at (512, 728); 8 visible slots of 80: slot 1 is at 512 - 280 + 80.
  EXPECT_FLOAT_EQ(key->x, 312.0f);
  EXPECT_FLOAT_EQ(key->y, 728.0f);
  EXPECT_FLOAT_EQ(key->width, 80.0f);
  // Its element lands there too once the inventory scene is updated.
  Tick(512, 300);
  EXPECT_FLOAT_EQ(key->element->absX, 312.0f);
  EXPECT_FLOAT_EQ(key->element->absY, 728.0f);
}

TEST_F(InventoryTest, CountTextsAndCountSteps) {
  Start();
  MInventoryItem* coin = Item("item_coin");
  char buffer[48];
  coin->totalCount = 1;
  EXPECT_EQ(MInventoryCountLabel(coin, buffer, sizeof buffer), nullptr);
  coin->totalCount = 4;
  inv->PickItem(coin, 2);
  EXPECT_STREQ(MInventoryCountLabel(coin, buffer, sizeof buffer), "2/4");
  coin->variables.Set(InternPermanent("item_count_x"), MValue::Number(1));
  EXPECT_STREQ(MInventoryCountLabel(coin, buffer, sizeof buffer), "x2");
  // A flight under way shows the old count.
  coin->pendingPickups = 1;
  EXPECT_STREQ(MInventoryCountLabel(coin, buffer, sizeof buffer), "x1");
  coin->pendingPickups = 0;
  coin->variables.Set(InternPermanent("count_text"), MValue::Text(InternPermanent("many")));
  EXPECT_STREQ(MInventoryCountLabel(coin, buffer, sizeof buffer), "many");
  // Count steps 0..9: an image missing at a step falls back to step 0.
  MItemVersion version;
  MImageAsset* images[3] = {reinterpret_cast<MImageAsset*>(0x10), reinterpret_cast<MImageAsset*>(0x20),
                            reinterpret_cast<MImageAsset*>(0x30)};
  version.images[0][0] = images[0];
  version.images[3][0] = images[1];
  version.images[9][2] = images[2];
  for (int step = -1; step <= 10; ++step) {
    MImageAsset* want = step == 3 ? images[1] : images[0];
    EXPECT_EQ(version.Image(step, 0), want) << step;
  }
  EXPECT_EQ(version.Image(9, 2), images[2]);
  EXPECT_EQ(version.Image(4, 2), nullptr);
  EXPECT_EQ(version.Image(0, 3), nullptr);
}

TEST_F(InventoryTest, BarSlidesInWithThePointerAndOutAfterTheTimeout) {
  Start();
  EXPECT_EQ(inv->SlideState(), kSlideHidden);
  EXPECT_EQ(Script(), Lines());
  // 40 pixels of band on a 768-high screen: y 727 is outside, 728 inside.
  Tick(512, 727);
  Tick(512, 727);
  EXPECT_EQ(inv->SlideState(), kSlideHidden);
  Tick(512, 728);
  EXPECT_EQ(inv->SlideState(), kSlideIn);
  EXPECT_EQ(Script(), Lines({"slidein"}));
  EXPECT_NEAR(d->Global("force_inventory_timeout").number, 0.7, 1e-6);
  Tick(512, 740);
  EXPECT_EQ(inv->SlideState(), kSlideShown);
  // Away from the bar (the side margin of 150 is outside the band): the timeout runs down 0.01 per tick;
  // the bar leaves once it is at 0.5 or less, 0.2 s after the pointer left.
  Tick(150, 760);
  int ticks = 1;
  while (inv->SlideState() == kSlideShown && ticks < 100) {
    Tick(512, 300);
    ++ticks;
  }
  EXPECT_EQ(inv->SlideState(), kSlideOut);
  EXPECT_EQ(ticks, 20);
  EXPECT_EQ(Script(), Lines({"slideout"}));
  Tick(512, 300);
  EXPECT_EQ(inv->SlideState(), kSlideHidden);
  // Held open while an object flies in.
  MInventoryItem* gem = Item("item_gem");
  gem->totalCount = 1;
  gem->pendingPickups = 1;
  inv->PickItem(gem, 1);
  Tick(512, 300);
  EXPECT_EQ(inv->SlideState(), kSlideIn);
  for (int i = 0; i < 50; ++i) Tick(512, 300);
  EXPECT_EQ(inv->SlideState(), kSlideShown);
  gem->pendingPickups = 0;
  inv->SetHoldCounter(3);
  Tick(512, 300);
  Tick(512, 300);
  EXPECT_EQ(inv->SlideState(), kSlideShown);
  Tick(512, 300);
  EXPECT_EQ(inv->SlideState(), kSlideOut);
  // A scene switch shows or hides at once, without sliding.
  inv->SceneSwitched();
  Script();
  Tick(512, 300);
  EXPECT_EQ(inv->SlideState(), kSlideHidden);
  EXPECT_EQ(Script(), Lines({"hide"}));
}

TEST_F(InventoryTest, SlotAlphaFollowsPendingPickUpsAndTaking) {
  Start();
  MInventoryItem* gem = Item("item_gem");
  gem->totalCount = 2;
  gem->pendingPickups = 1;
  inv->PickItem(gem, 1);
  EXPECT_EQ(gem->slotAlpha, 0.0f);
  Tick(512, 300);
  EXPECT_EQ(gem->slotAlpha, 0.0f);  // its image still flies
  gem->pendingPickups = 0;
  Tick(512, 300);
  EXPECT_NEAR(gem->slotAlpha, 0.02f, 1e-6);
  for (int i = 0; i < 60; ++i) Tick(512, 300);
  EXPECT_EQ(gem->slotAlpha, 1.0f);
  // Taken in mouse play: gone from its slot at once; put back: shown fully again.
  d->engine->Pointer().Take(gem->self, false);
  Tick(512, 300);
  EXPECT_EQ(gem->slotAlpha, 0.0f);
  d->engine->Pointer().Untake(false);
  EXPECT_EQ(gem->slotAlpha, 1.0f);
  // Used up while taken: it is put back first and leaves the bar.
  d->engine->Pointer().Take(gem->self, false);
  inv->Use(gem, 5);
  EXPECT_TRUE(d->engine->Values()[kEvTakenObject].IsNull());
  EXPECT_FALSE(gem->InBar());
}

TEST_F(InventoryTest, BadNumbersAreRefusedAndGoneItemsForgotten) {
  Start();
  d->Call("bad_bar");
  bool logged = false;
  for (const std::string& line : log->Lines()) logged = logged || line.find("no inventory bar 12") != std::string::npos;
  EXPECT_TRUE(logged);
  // inventory_index beyond the bars is clamped; written counts never stay negative.
  MInventoryItem* key = Item("item_key");
  MValue v = MValue::Number(7);
  ASSERT_TRUE(d->engine->Host().ObjectMember(nullptr, key->self, InternPermanent("inventory_index"), 2, &v));
  EXPECT_EQ(key->inventoryIndex, 1);
  v = MValue::Number(-4);
  ASSERT_TRUE(d->engine->Host().ObjectMember(nullptr, key->self, InternPermanent("count"), 2, &v));
  EXPECT_EQ(key->count, 0);
  // Writing counts directly places the item.
  v = MValue::Number(2);
  d->engine->Host().ObjectMember(nullptr, key->self, InternPermanent("Total_count"), 2, &v);
  v = MValue::Number(1);
  d->engine->Host().ObjectMember(nullptr, key->self, InternPermanent("count"), 2, &v);
  EXPECT_TRUE(key->InBar());
  // A value that names no item of this inventory is no item.
  MInventoryItem stray;
  EXPECT_EQ(inv->ItemOf(MValue::Ref(kTagItem, &stray)), nullptr);
  // An element going away: the item leaves its bar and every reference to it is dropped.
  d->engine->Values()[kEvForceInventoryPositionByItem] = key->self;
  d->engine->Pointer().Take(key->self, false);
  inv->ElementGone(key->element);
  EXPECT_FALSE(key->InBar());
  EXPECT_EQ(key->element, nullptr);
  EXPECT_TRUE(d->engine->Values()[kEvTakenObject].IsNull());
  EXPECT_TRUE(d->engine->Values()[kEvForceInventoryPositionByItem].IsNull());
  EXPECT_TRUE(inv->Bar(0)->items.empty());
  // Ticks and drawing go on without it; picking it again does not show a missing element.
  inv->PickItem(key, 1);
  Tick(512, 740);
  Tick(512, 300);
}

TEST_F(InventoryTest, BarListsSaveAndLoadByName) {
  Start();
  for (const char* name : {"item_map", "item_key", "item_cup"}) {
    Item(name)->totalCount = 2;
    inv->PickItem(Item(name), 1);
  }
  MMemoryScriptStream out(&d->engine->Scripts());
  ASSERT_TRUE(inv->SyncLists(out));
  // A different bar now; reading puts the saved order back (names the game no longer has are skipped).
  inv->Reset();
  inv->PickItem(Item("item_rope"), 0);
  std::vector<uint8_t> bytes = out.Bytes();
  MMemoryScriptStream in(&d->engine->Scripts(), bytes);
  ASSERT_TRUE(inv->SyncLists(in));
  EXPECT_EQ(BarNames(), Lines({"item_map", "item_key", "item_cup"}));
  EXPECT_EQ(Item("item_cup")->slotTarget, 2);
  EXPECT_TRUE(Item("item_key")->element->Visible());
  // A cut stream fails without touching more than the bar it was reading.
  bytes.resize(bytes.size() / 2);
  MMemoryScriptStream cut(&d->engine->Scripts(), bytes);
  EXPECT_FALSE(inv->SyncLists(cut));
}

}  // namespace

namespace {

// Three bars of 40 items each, the pointer sweeping along the bar, the bar sliding in and out, items
// picked and used, flights pending and the bars drawn: once warm, nothing allocates.
TEST(InventoryAllocation, WarmFramesWithFullBarsAllocateNothing) {
  EngineTestGame game;
  game.Write("data/game.cfg", "BuildScreenW=1024\nBuildScreenH=768\nBuildReportNonSerializableVariables=0\n");
  game.Write("data/scenes.cfg", "data/startup\ndata/_interface/hud\ndata/_interface/inventory\n");
  game.Write("data/startup/_startup.scene", Box("floor", 0, 0, 1024, 600));
  std::string items;
  for (int i = 0; i < 120; ++i) items += "O item_thing" + std::to_string(i) + "\nD 80 80\n.\n";
  game.Write("data/_interface/inventory/_inventory.scene", items);
  game.Write("data/_interface/hud/_hud.scene", Box("inventory_items_01", 0, 344, 800, 80) +
                                                  Box("inventory_items_02", 0, 250, 800, 80) +
                                                  Box("inventory_items_03", 0, 150, 800, 80));
  game.Write("data/_interface/game.script", "init {\n  #inventory_count = 3\n  #INVENTORY_ITEMS_VISIBLE = 8\n}\n");
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  MInventory& inv = d.engine->Inventory();
  ASSERT_EQ(inv.BarCount(), 3);
  ASSERT_EQ(inv.ItemCount(), 120);
  for (int i = 0; i < 120; ++i) {
    MInventoryItem* item = inv.Item(i);
    item->totalCount = 5;
    inv.SetBarIndex(item, 1 + i / 40);
    inv.PickItem(item, 1 + i % 3);
  }
  for (int b = 0; b < 3; ++b) EXPECT_EQ(inv.Bar(b)->ItemCount(), 40);
  auto play = [&](int frame) {
    MEngineInput& in = d.engine->Input();
    const int step = frame % 200;
    in.mouseX = 200.0f + float(step * 3);
    in.mouseY = step < 120 ? 740.0f : 300.0f;
    MInventoryItem* item = inv.Item(frame % 120);
    if (frame % 50 == 0) {
      inv.Use(item, 1);
      inv.PickItem(item, 1);
      item->pendingPickups = 1;
    }
    if (frame % 50 == 25) item->pendingPickups = 0;
    if (frame % 90 == 0) d.engine->Values()[kEvForceInventoryPositionByItem] = inv.Item((frame / 90 * 37) % 120)->self;
    d.Frame(0.01);
    for (int b = 0; b < 3; ++b) inv.Render(b, 1.0f);
  };
  for (int i = 0; i < 400; ++i) play(i);
  const long before = g_allocations.load();
  for (int i = 0; i < 1000; ++i) play(i);
  EXPECT_EQ(g_allocations.load() - before, 0);
}

}  // namespace
