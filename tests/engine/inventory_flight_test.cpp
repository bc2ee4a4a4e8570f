// Picking animations: the pulse curve, the flight's arc and bulge at chosen ticks, a flight of 150 ticks
// traced against the item's count, slot and tooltip, the pre-picking fade and pulse, starts that do
// nothing, holders, a bar that scrolls under a flight, trails and arrival effects, the pick-up layers,
// items and scenes that go away mid-flight, the built-ins, and warm flights without allocation.
#include "engine/inventory_flight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "assets/asset_image.h"
#include "assets/asset_particle_system.h"
#include "common/allocation_count.h"
#include "core/random.h"
#include "engine/engine_variables.h"
#include "scene/anim_effects.h"
#include "scene/element.h"
#include "scene/inventory_item.h"
#include "scene/particle_emitter.h"
#include "scene/scene.h"
#include "scene/scene_file.h"
#include "scene/scene_test_util.h"
#include "script/script.h"
#include "script/script_machine.h"

namespace {

MName* N(const char* text) { return Intern(text); }

// The inventory side of a flight, as plain records: counts go up, the item enters a slot with its slot
// alpha at 0 while flights are pending, and every call is remembered.
struct FakeHost : MPickingHost {
  std::vector<MInventoryItem*> bar;  // the items of the one bar
  std::vector<MInventoryItem*> forced;
  std::vector<int> holds;
  MImageAsset* image = nullptr;
  const MName* askedVersion = nullptr;

  void PickOne(MInventoryItem* item) override {
    if (item->count < item->totalCount - item->usedCount) ++item->count;
    if (item->slotTarget < 0 && !item->holder) {
      item->slotTarget = static_cast<int>(bar.size());
      bar.push_back(item);
    }
    if (item->pendingPickups > 0) item->slotAlpha = 0.0f;
  }
  void ForcePosition(MInventoryItem* item) override { forced.push_back(item); }
  void HoldBar(int ticks) override { holds.push_back(ticks); }
  MImageAsset* FlightImage(MInventoryItem*, const MName* version) override {
    askedVersion = version;
    return image;
  }
  void ShortenBarTooltips(MInventoryItem* item) override {
    for (MInventoryItem* other : bar)
      if (other != item && other->tooltipTicks < other->tooltipLength && other->tooltipLength - other->tooltipTicks > 25)
        other->tooltipTicks = other->tooltipLength - 25;
  }
};

std::unique_ptr<MParticleSystemAsset> System(const std::string& text) {
  auto ps = std::make_unique<MParticleSystemAsset>("data/_interface/particles/trail.particles");
  std::string copy = text;
  ps->ReadText(&copy[0]);
  return ps;
}

struct Flights : ::testing::Test {
  TestWorld t;
  MScene* room = nullptr;
  MScene* hud = nullptr;
  MHudTuning tuning;
  FakeHost host;
  MParticleWorld particles;
  MPickingAnimations flights;
  MInventoryItem key;
  MImageAsset keyImage{"data/key.png"};

  void SetUp() override {
    Rng().Seed(99);
    MReadHudTuning(nullptr, &tuning);
    room = t.EmptyScene("room");
    hud = t.EmptyScene("hud");
    Add(room, "picked", 100, 400, 40, 20);
    Add(room, "target", 500, 700, 120, 60);
    Add(room, "chest", 300, 300, 50, 50);
    Add(room, "ps_trail", 0, 0, 4, 4);
    Add(room, "ps_burst", 0, 0, 4, 4);
    Add(hud, "pickup_back", 0, 0, 10, 10);
    Add(hud, "pickup_front", 0, 0, 10, 10);
    for (const char* name : {"pickup_back", "pickup_front"}) hud->FindElement(N(name))->flags &= ~uint32_t(kElementVisible);
    hud->running = 1;
    key.name = N("i_key");
    key.self = MValue::Ref(kTagItem, &key);
    key.totalCount = 5;
    key.width = key.height = 80;
    key.targetX = 360;
    key.targetY = 728;
    key.x = 360;
    key.y = 728;
    host.image = &keyImage;
    flights.SetHost(&host);
    flights.SetTuning(&tuning);
    flights.SetParticles(&particles);
    flights.SetScenes(hud, nullptr);
  }
  void TearDown() override { flights.Clear(); }

  MElement* Add(MScene* scene, const char* name, float x, float y, float w, float h) {
    const std::string lines = std::string("O ") + name + "\nD " + std::to_string(w) + " " + std::to_string(h) + "\n.\n";
    MReadSceneLines(scene, lines.c_str(), lines.size());
    MElement* e = scene->FindElement(N(name));
    e->absX = x;
    e->absY = y;
    e->absW = w;
    e->absH = h;
    return e;
  }
  MElement* E(const char* name) {
    MElement* e = room->FindElement(N(name));
    return e ? e : hud->FindElement(N(name));
  }
  // The picked element carries the item in its variable `item`.
  MElement* Carrying(MInventoryItem* item) {
    MElement* e = E("picked");
    e->variables.Set(N("item"), item->self);
    return e;
  }
  MPickingRecord* StartItem(int state = 2) {
    MPickingStart s;
    s.element = Carrying(&key);
    s.state = state;
    return flights.Start(s);
  }
  MPickingRecord* StartToTarget(int state = 2) {
    MPickingStart s;
    s.element = E("picked");
    s.element->variables.Remove(N("item"));
    s.target = E("target");
    s.state = state;
    return flights.Start(s);
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      flights.Step();
      MAdvanceEffects(hud);
    }
  }
};

TEST(PickingCurve, CosineSegmentsBetweenFactorsThenOne) {
  const float totals[6] = {50, 100, 150, 200, 250, 300};
  const float ones[6] = {1, 1, 1, 1, 1, 1};
  const float pulse[6] = {1.5f, 0.8f, 1, 1, 1, 1};
  const float empty[6] = {0, 100, 100, 200, 250, 300};
  const struct {
    const float* totals;
    const float* factors;
    float t, expected;
  } cases[] = {
      {totals, ones, 0, 1},       {totals, ones, 123, 1},       {totals, pulse, 0, 1.5f},
      {totals, pulse, 25, 1.15f},  // halfway from 1.5 to 0.8
      {totals, pulse, 50, 0.8f},  {totals, pulse, 75, 0.9f},     {totals, pulse, 100, 1},
      {totals, pulse, 301, 1},    {totals, pulse, 1e9f, 1},      {empty, pulse, 0, 1.5f},
      {empty, pulse, 50, 0.9f},  // the second segment starts at T1 = 0
      {empty, pulse, 100, 1},
  };
  for (const auto& c : cases) EXPECT_NEAR(MStepCurve(c.totals, c.factors, c.t), c.expected, 1e-3) << c.t;
}

TEST_F(Flights, WithTheDefaultsTheImageRises25PixelsAndIs125TimesItsSizeAtHalfTime) {
  MPickingRecord* r = StartToTarget();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(flights.FlightTicks(), 150);
  const struct {
    int tick;
    float x, y, w, h, alpha;
  } trace[] = {
      {0, 100, 400, 40, 20, 1},
      // h = 0.5: straight line (300, 550) lifted by 100 x 0.25; width 40 -> 120 gives 80, height follows
      // (40), both x 1.25.
      {75, 300, 525, 100, 50, 1},
      // h = 0.75: the last half of the way fades out (fade fraction 0.5).
      {112, 398.6667f, 605.0845f, 118.5985f, 59.2992f, 0.5067f},
      {149, 497.3333f, 697.3333f, 120.2578f, 60.1289f, 0.0133f},
  };
  int tick = 0;
  for (const auto& k : trace) {
    Ticks(k.tick - tick);
    tick = k.tick;
    MFlightPlacement p;
    ASSERT_TRUE(flights.Placement(*r, &p)) << k.tick;
    EXPECT_NEAR(p.x, k.x, 0.01) << k.tick;
    EXPECT_NEAR(p.y, k.y, 0.01) << k.tick;
    EXPECT_NEAR(p.width, k.w, 0.01) << k.tick;
    EXPECT_NEAR(p.height, k.h, 0.01) << k.tick;
    EXPECT_NEAR(p.alpha, k.alpha, 0.001) << k.tick;
  }
  // The picked element is marked as changed by script; a flight without item ends at arrival.
  EXPECT_TRUE(E("picked")->flags & kElementScriptChanged);
  Ticks(1);
  EXPECT_EQ(flights.Count(), 0);
  EXPECT_TRUE(host.holds.empty());
}

TEST_F(Flights, ItemFlightOf150TicksShowsTheOldCountUntilArrivalThenTheTooltip) {
  key.count = 1;
  key.slotTarget = 0;
  key.slotAlpha = 1.0f;
  host.bar.push_back(&key);
  MInventoryItem lamp;
  lamp.totalCount = 1;
  lamp.count = 1;
  lamp.slotTarget = 1;
  lamp.tooltipLength = 200;
  lamp.tooltipTicks = 20;
  host.bar.push_back(&lamp);

  MPickingStart s;
  s.element = Carrying(&key);
  s.version = N("gold");
  MPickingRecord* r = flights.Start(s);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(host.askedVersion, N("gold"));
  EXPECT_EQ(r->image, &keyImage);
  ASSERT_EQ(host.forced.size(), 1u);
  // From the picked element's place, at the item's drawn size, to the slot's landing point.
  EXPECT_EQ(r->startX, 100.0f);
  EXPECT_EQ(r->startW, 80.0f);
  EXPECT_EQ(r->targetX, 360.0f);
  EXPECT_EQ(r->targetY, 728.0f);
  const struct {
    int tick;
    int count, shown, pending;
    float slotAlpha;
    int state, tooltipLength, lampTooltip;
    bool inList, flying;
  } trace[] = {
      {0, 2, 1, 1, 0, 2, 0, 20, true, true},
      {149, 2, 1, 1, 0, 2, 0, 20, true, true},
      {150, 2, 2, 0, 1, 3, 200, 175, true, true},  // arrives: count shows, slot alpha 1, lamp's tooltip cut
      {228, 2, 2, 0, 1, 3, 200, 175, true, true},
      {229, 2, 2, 0, 1, 0, 200, 175, false, false},  // 78 ticks of the pick-up effect, then done
  };
  int tick = 0;
  for (const auto& k : trace) {
    Ticks(k.tick - tick);
    tick = k.tick;
    EXPECT_EQ(key.count, k.count) << k.tick;
    EXPECT_EQ(key.ShownCount(), k.shown) << k.tick;
    EXPECT_EQ(key.pendingPickups, k.pending) << k.tick;
    EXPECT_EQ(key.slotAlpha, k.slotAlpha) << k.tick;
    EXPECT_EQ(key.tooltipLength, k.tooltipLength) << k.tick;
    EXPECT_EQ(lamp.tooltipTicks, k.lampTooltip) << k.tick;
    EXPECT_EQ(flights.Count() == 1, k.inList) << k.tick;
    EXPECT_EQ(flights.FlyingToBar(), k.flying) << k.tick;
    if (k.inList) {
      EXPECT_EQ(r->state, k.state) << k.tick;
    }
  }
  // The bar is held open for force_inventory_by_picking_animation_timeout once the flight is over.
  ASSERT_EQ(host.holds.size(), 1u);
  EXPECT_EQ(host.holds[0], 200);
}

TEST_F(Flights, PickUpLayersPlayOverTheSlotAfterArrival) {
  MElement* back = E("pickup_back");
  MElement* front = E("pickup_front");
  EXPECT_EQ(flights.PickupBack(), back);
  StartItem();
  Ticks(150);
  // Placed over the item's slot; the front shows at once, the back once its time has reached 0.
  EXPECT_TRUE(back->flags & kElementScriptXY);
  EXPECT_EQ(back->channels[kChannelX], key.x);
  EXPECT_EQ(front->channels[kChannelY], key.y);
  EXPECT_TRUE(front->Visible());
  EXPECT_FALSE(back->Visible());
  EXPECT_LT(back->time, 0.0f);
  Ticks(30);
  EXPECT_TRUE(back->Visible());
  // The item's slot moves (the bar scrolled): the layers follow it.
  key.x = 440;
  Ticks(1);
  EXPECT_EQ(back->channels[kChannelX], 440.0f);
  EXPECT_EQ(front->channels[kChannelX], 440.0f);
  Ticks(60);
  EXPECT_FALSE(back->Visible());
  EXPECT_FALSE(front->Visible());
}

TEST_F(Flights, StateOneFadesInAndPulsesAlongThePrePickingCurve) {
  tuning.hudPrePickingFactor[0] = 1.5f;
  tuning.hudPrePickingFactor[1] = 0.8f;
  MPickingRecord* r = StartToTarget(1);
  ASSERT_NE(r, nullptr);
  const struct {
    int tick, state;
    float scale, alpha;
  } trace[] = {
      {0, 1, 1.5f, 0},   {25, 1, 1.15f, 0.5f}, {50, 1, 0.8f, 1},  {75, 1, 0.9f, 1},
      {99, 1, 1, 1},     {100, 2, 1, 1},  // state 2 at hud_pre_picking_anim_time: the flight starts at its start
  };
  int tick = 0;
  for (const auto& k : trace) {
    Ticks(k.tick - tick);
    tick = k.tick;
    EXPECT_EQ(r->state, k.state) << k.tick;
    MFlightPlacement p;
    ASSERT_TRUE(flights.Placement(*r, &p));
    EXPECT_NEAR(p.width, 40 * k.scale, 0.01) << k.tick;
    EXPECT_NEAR(p.height, 20 * k.scale, 0.01) << k.tick;
    EXPECT_NEAR(p.alpha, k.alpha, 0.001) << k.tick;
    EXPECT_EQ(p.x, 100.0f);
    EXPECT_EQ(p.y, 400.0f);
  }
  // Without a fade time the object shows at once.
  tuning.hudPrePickingFadeTime = 0.0f;
  MPickingRecord* second = StartToTarget(1);
  MFlightPlacement p;
  ASSERT_TRUE(flights.Placement(*second, &p));
  EXPECT_EQ(p.alpha, 1.0f);
}

TEST_F(Flights, StartsThatDoNothing) {
  // Nothing left to obtain: no count change, no record.
  key.usedCount = 5;
  EXPECT_EQ(StartItem(), nullptr);
  EXPECT_EQ(key.count, 0);
  EXPECT_EQ(key.pendingPickups, 0);
  // An element without item and without target; no element at all.
  MPickingStart s;
  s.element = E("chest");
  EXPECT_EQ(flights.Start(s), nullptr);
  EXPECT_EQ(flights.Start(MPickingStart()), nullptr);
  EXPECT_EQ(flights.Count(), 0);
  EXPECT_TRUE(host.forced.empty());
  // Any state other than 1, 2 and 3 ends the record on its first tick.
  EXPECT_NE(StartToTarget(7), nullptr);
  Ticks(1);
  EXPECT_EQ(flights.Count(), 0);
}

TEST_F(Flights, AnItemWithAHolderFliesToItAndEndsOnArrival) {
  MElement* chest = E("chest");
  chest->pivotX = 0.25f;
  key.holder = chest;
  E("picked")->pivotX = 0.75f;
  MPickingRecord* r = StartItem();
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(host.forced.empty());  // the bar does not scroll for it
  EXPECT_EQ(r->targetX, 300.0f);
  EXPECT_EQ(r->targetW, 50.0f);
  EXPECT_EQ(r->targetPivotX, 0.25f);
  EXPECT_EQ(r->startPivotX, 0.75f);
  EXPECT_FALSE(flights.FlyingToBar());
  Ticks(150);
  EXPECT_EQ(flights.Count(), 0);
  EXPECT_FALSE(E("pickup_front")->Visible());
  EXPECT_TRUE(host.holds.empty());
  EXPECT_EQ(key.pendingPickups, 0);
}

TEST_F(Flights, TheFlightFollowsAScrollingBarTwoPixelsPerTick) {
  MPickingRecord* r = StartItem();
  key.targetX = 360 - 80;  // the bar scrolled one slot
  key.width = 75;
  Ticks(10);
  EXPECT_EQ(r->targetX, 340.0f);
  EXPECT_EQ(r->targetW, 75.0f);
  Ticks(40);
  EXPECT_EQ(r->targetX, 280.0f);
}

TEST_F(Flights, TrailsFollowTheImageAndArrivalEffectsBurstAtTheTarget) {
  auto trail = System("Q 0 0 10 10\nE 100\nC 1\nL 0.2\n");
  auto burst = System("Q 0 0 0.05 0.05\nE 100\nC 3\nL 0.1\n");
  E("ps_trail")->visual->particles = trail.get();
  E("ps_burst")->visual->particles = burst.get();
  MPickingStart s;
  s.element = Carrying(&key);
  s.trails[0] = E("ps_trail");
  s.arrivals[0] = E("ps_burst");
  MPickingRecord* r = flights.Start(s);
  ASSERT_NE(r, nullptr);
  MParticleEmitter* emitter = r->trails[0];
  ASSERT_NE(emitter, nullptr);
  EXPECT_EQ(emitter->scene, hud);
  EXPECT_EQ(emitter->positionX, 100.0f);
  EXPECT_EQ(r->trails[1], nullptr);
  // Emission level 0 until the image is drawn flying; then the trail follows it and emits.
  Ticks(5);
  EXPECT_EQ(emitter->liveCount, 0);
  flights.Draw(nullptr);
  EXPECT_EQ(r->emission, 2);
  MFlightPlacement p;
  flights.Placement(*r, &p);
  EXPECT_EQ(emitter->positionX, p.x);
  EXPECT_EQ(emitter->positionY, p.y);
  for (int i = 0; i < 100; ++i) {
    Ticks(1);
    flights.Draw(nullptr);
  }
  EXPECT_GT(emitter->liveCount, 0);
  // Five ticks before arrival the trail stops spawning; it leaves the record once its particles died.
  Ticks(145 - 105);
  EXPECT_TRUE(emitter->finished);
  EXPECT_EQ(particles.EffectCount(), 0);
  Ticks(6);
  // Arrival: the burst is a screen effect of the hud at the landing point.
  ASSERT_EQ(particles.EffectCount(), 1);
  EXPECT_EQ(particles.FirstEffect()->scene, hud);
  EXPECT_EQ(particles.FirstEffect()->positionX, 360.0f);
  Ticks(30);
  EXPECT_EQ(r->trails[0], nullptr);
  Ticks(60);
  EXPECT_EQ(flights.Count(), 0);
}

TEST_F(Flights, ItemsElementsAndScenesThatGoAwayMidFlightLeaveNothingBehind) {
  auto trail = System("Q 0 0 10 10\nE 100\nC 1\nL 0.2\n");
  E("ps_trail")->visual->particles = trail.get();
  {
    auto gone = std::make_unique<MInventoryItem>();
    gone->totalCount = 1;
    gone->self = MValue::Ref(kTagItem, gone.get());
    MPickingStart s;
    s.element = Carrying(gone.get());
    s.trails[0] = E("ps_trail");
    s.arrivals[0] = E("ps_burst");
    MPickingRecord* r = flights.Start(s);
    ASSERT_NE(r, nullptr);
    Ticks(20);
    flights.ForgetItem(gone.get());
    EXPECT_EQ(r->item, nullptr);
    host.bar.clear();
  }
  // The item is gone: the record ends without touching it (a sanitizer build checks the memory).
  E("picked")->variables.Remove(N("item"));
  for (int i = 0; i < 200; ++i) {
    Ticks(1);
    flights.Draw(nullptr);
  }
  EXPECT_EQ(flights.Count(), 0);
  EXPECT_TRUE(host.holds.empty());

  // A replacement finishes the flights toward the replaced item at once (its arrival included).
  MPickingRecord* r = StartItem();
  flights.FinishItem(&key);
  EXPECT_TRUE(r->finished);
  EXPECT_EQ(key.pendingPickups, 0);
  EXPECT_EQ(key.slotAlpha, 1.0f);
  Ticks(1);
  EXPECT_EQ(flights.Count(), 0);

  // The hud scene goes away: its trails, arrival elements and pick-up layers are dropped.
  E("picked")->variables.Remove(N("item"));
  MPickingStart s;
  s.element = E("picked");
  s.target = E("target");
  s.trails[0] = E("ps_trail");
  s.arrivals[0] = E("pickup_back");
  r = flights.Start(s);
  ASSERT_NE(r->trails[0], nullptr);
  flights.ForgetScene(hud);
  EXPECT_EQ(r->trails[0], nullptr);
  EXPECT_EQ(r->arrivals[0], nullptr);
  EXPECT_EQ(flights.PickupBack(), nullptr);
  EXPECT_EQ(flights.PickupFront(), nullptr);
  // An element of another scene goes away.
  s.trails[0] = nullptr;
  s.arrivals[0] = E("ps_burst");
  r = flights.Start(s);
  flights.ForgetElement(E("ps_burst"));
  EXPECT_EQ(r->arrivals[0], nullptr);
  Ticks(200);
  EXPECT_EQ(flights.Count(), 0);
}

TEST_F(Flights, ObjectsFromAZoomedSceneStartInTheOverHudCamera) {
  room->cameraTransform.sx = room->cameraTransform.sy = 2.0f;
  room->cameraTransform.tx = 10.0f;
  room->cameraTransform.ty = 20.0f;
  MScene* over = t.EmptyScene("over_hud");
  over->cameraTransform.sx = over->cameraTransform.sy = 0.5f;
  over->cameraTransform.tx = -30.0f;
  flights.SetScenes(hud, over);
  MPickingRecord* r = StartItem();
  // (100, 400) x 2 + (10, 20) on screen, then into the over_hud camera.
  EXPECT_EQ(r->startX, (210.0f + 30.0f) / 0.5f);
  EXPECT_EQ(r->startY, 820.0f / 0.5f);
  EXPECT_EQ(r->startW, 80.0f * 2 / 0.5f);
  // An object with a target keeps its image element's size.
  r = StartToTarget();
  EXPECT_EQ(r->startW, 40.0f);
  EXPECT_EQ(r->targetX, 500.0f);
}

TEST_F(Flights, WarmFlightsWithTrailsAllocateNothing) {
  auto trail = System("Q 0 0 10 10\nE 100\nC 2\nL 0.3\n");
  E("ps_trail")->visual->particles = trail.get();
  particles.Reserve(20000);
  host.forced.reserve(1000);
  host.holds.reserve(1000);
  key.totalCount = 1000000;
  auto round = [&] {
    for (int i = 0; i < 64; ++i) {
      MPickingStart s;
      s.element = Carrying(&key);
      if (i % 2) s.element->variables.Set(N("item"), MValue());
      s.target = E("target");
      s.trails[0] = s.trails[1] = E("ps_trail");
      s.arrivals[0] = E("ps_trail");
      ASSERT_NE(flights.Start(s), nullptr);
    }
    for (int i = 0; i < 300; ++i) {
      flights.Step();
      particles.StepEffects();
      flights.Draw(nullptr);
    }
    ASSERT_EQ(flights.Count(), 0);
  };
  round();
  const int pool = flights.Allocated();
  const long before = g_allocations.load();
  round();
  EXPECT_EQ(g_allocations.load() - before, 0);
  EXPECT_EQ(flights.Allocated(), pool);
}

// ---- the built-ins

struct FlightBuiltins : Flights {
  void Run(const std::string& body) {
    static int serial = 0;
    const std::string source = "flight_case_" + std::to_string(++serial);
    const std::string name = "f" + std::to_string(serial);
    t.scripts.Sources().Register(source, "fun " + name + " {\n" + body + "\n}\n");
    t.scripts.CompileSource(room->script, source, true);
    t.scripts.LinkScript(room->script);
    room->script->compiled = true;
    MFunction* f = room->script->Function(N(name.c_str()), false);
    ASSERT_NE(f, nullptr) << body;
    t.scripts.Machine().script = room->script;
    t.scripts.Machine().CallValue(f, nullptr, 0, MValue());
  }
  MValue Var(const char* name) {
    MVariable* v = room->script->Entry(kRowVariable, N(name), false);
    return v ? v->value : MValue();
  }
};

TEST_F(FlightBuiltins, StartPickingAnimReadsItsArgumentsAndGetScaleFactorTheCurve) {
  MInstallPickingBuiltins();
  tuning.hudPrePickingFactor[0] = 2.0f;
  Run("#a = get_scale_factor(0)\n#b = get_scale_factor(\"x\")\n#c = get_scale_factor(25)\n#d = get_scale_factor(400)");
  EXPECT_EQ(Var("a").number, 2.0);
  EXPECT_EQ(Var("b").number, 2.0);  // not a number: tick 0
  EXPECT_NEAR(Var("c").number, 1.5, 1e-3);
  EXPECT_EQ(Var("d").number, 1.0);

  Run("start_picking_anim $picked $target 40 0.5 0.25 1 $ps_trail nil \"gold\" $ps_burst");
  ASSERT_EQ(flights.Count(), 1);
  const MPickingRecord* r = flights.At(0);
  EXPECT_EQ(r->arcHeight, 40.0f);
  EXPECT_EQ(r->bulge, 0.5f);
  EXPECT_EQ(r->fade, 0.25f);
  EXPECT_EQ(r->state, 1);
  EXPECT_EQ(r->arrivals[0], E("ps_burst"));
  EXPECT_EQ(r->targetX, 500.0f);
  Run("start_picking_anim $picked");  // neither item nor target
  Run("start_picking_anim 5 $target");
  EXPECT_EQ(flights.Count(), 1);
  Run("start_picking_anim $picked $target");
  ASSERT_EQ(flights.Count(), 2);
  EXPECT_EQ(flights.At(1)->arcHeight, 100.0f);
  EXPECT_EQ(flights.At(1)->state, 2);
  Run("render_picking_animations");  // no renderer: nothing drawn, nothing breaks
}

}  // namespace
