// Particle emitters: the emission clock with its start delay, live counts at chosen ticks, the closed
// placement formulas at chosen ages (hand-computed, and against a second generator with the same seed),
// emission levels, totals, shapes, owner options, the bounds on rates, counts and lives, screen effects,
// and warm updates of 20,000 live particles without allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "assets/asset_particle_system.h"
#include "common/allocation_count.h"
#include "core/random.h"
#include "scene/particle_emitter.h"
#include "scene/scene_file.h"
#include "scene_test_util.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A system read from `text`.
std::unique_ptr<MParticleSystemAsset> System(const std::string& text) {
  auto ps = std::make_unique<MParticleSystemAsset>("data/_interface/particles/test.particles");
  std::string copy = text;
  ps->ReadText(&copy[0]);
  return ps;
}

// A "ps_" element with its world values set directly: centre (x, y), size w x h.
MElement* Element(MScene* scene, const char* name, float x, float y, float w, float h) {
  std::string lines = std::string("O ") + name + "\nD " + std::to_string(w) + " " + std::to_string(h) + "\n.\n";
  MReadSceneLines(scene, lines.c_str(), lines.size());
  MElement* e = scene->elements[scene->elements.Count() - 1];
  e->absX = x;
  e->absY = y;
  e->absW = w;
  e->absH = h;
  e->channels[kChannelEmission] = 1.0f;
  return e;
}

struct ParticleTest : ::testing::Test {
  TestWorld t;
  MScene* scene = nullptr;
  MParticleWorld particles;
  void SetUp() override {
    scene = t.EmptyScene();
    Rng().Seed(1234);
  }
  // An element emitter for `system` on a new element.
  MElement* WithEmitter(MParticleSystemAsset* system, float x = 100, float y = 50, float w = 20, float h = 10) {
    MElement* e = Element(scene, ("ps_test_" + std::to_string(scene->elements.Count())).c_str(), x, y, w, h);
    e->visual->particles = system;
    particles.CreateElementEmitter(e);
    return e;
  }
  static MParticleEmitter* Of(MElement* e) { return static_cast<MParticleEmitter*>(e->emitter); }
};

TEST_F(ParticleTest, StartDelayAndLiveCountsAtChosenTicks) {
  // A delay of 5 ticks, a burst of one every tick (rate 100), lives of 10 ticks, one second of emission.
  auto system = System("Q 0.05 0.05 1 0\nE 100\nC 1\nL 0.1\n");
  MParticleEmitter* e = particles.Emit(system.get(), nullptr, scene, nullptr, 0, 0, 1, 1, 1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->clock, -5);
  // Spawned at tick 5 first; each lives through 9 more updates; emission ends at clock 100 (tick 105).
  const struct {
    int tick, live;
  } trace[] = {{1, 0}, {4, 0}, {5, 1}, {10, 6}, {13, 9}, {14, 9}, {50, 9}, {104, 9}, {105, 8}, {106, 7}, {112, 1}};
  int tick = 0;
  for (const auto& k : trace) {
    while (tick < k.tick) particles.StepEffects(), ++tick;
    EXPECT_EQ(e->liveCount, k.live) << "tick " << k.tick;
    EXPECT_EQ(particles.LiveCount(), k.live) << "tick " << k.tick;
  }
  EXPECT_EQ(e->emitted, 100);
  EXPECT_EQ(particles.EffectCount(), 1);
  particles.StepEffects();  // tick 113: the last particle dies, the effect stops and leaves the list
  EXPECT_EQ(particles.EffectCount(), 0);
  EXPECT_EQ(particles.LiveCount(), 0);
}

TEST_F(ParticleTest, PlacementAtChosenAgesHandComputed) {
  // Direction 30 degrees, 1.5 px per tick, wind (0.0002, 0.0001) px per tick squared, size 4 to 12,
  // angle 10 to 50, alpha 1 to 0 with fades of a quarter, red 1 to 0, life 100 ticks.
  auto system = System("Q 0 0 1 0\nE 1\nC 1\nL 1\nD 30\nV 150\nW 2 1\nX 4 : 12\nN 10 : 50\nA 255 0\nR 255 0\n"
                       "F 0.25 0.25\n");
  MParticleEmitter* e = particles.Emit(system.get(), nullptr, scene, nullptr, 200, 100, 1, 1, 1);
  ASSERT_NE(e, nullptr);
  const struct {
    int age;
    float x, y, half, angle, alpha, red;
  } expect[] = {
      // x = 200 + 1.5 cos 30 a + 0.0002 a^2 / 2; y = 100 + 1.5 sin 30 a + 0.0001 a^2 / 2
      {20, 226.02076f, 115.02f, 2.8f, 18.0f, 0.64f, 0.8f},    // f 0.2: alpha 0.8 x 0.2 / 0.25
      {50, 265.20191f, 137.625f, 4.0f, 30.0f, 0.5f, 0.5f},    // f 0.5
      {90, 317.72340f, 167.905f, 5.6f, 46.0f, 0.04f, 0.1f},   // f 0.9: alpha 0.1 x 0.1 / 0.25
  };
  int age = 0;
  for (const auto& k : expect) {
    while (age < k.age) particles.StepEffects(), ++age;
    ASSERT_EQ(e->liveCount, 1);
    ASSERT_EQ(e->live->age, k.age);
    MParticlePlacement q;
    ASSERT_TRUE(particles.Place(e, e->live, 1.0f, &q));
    EXPECT_NEAR(q.x, k.x, 0.02) << k.age;
    EXPECT_NEAR(q.y, k.y, 0.02) << k.age;
    EXPECT_NEAR(q.halfWidth, k.half, 1e-4) << k.age;
    EXPECT_NEAR(q.halfHeight, 0.0f, 1e-6) << k.age;
    EXPECT_NEAR(q.angle, k.angle, 1e-4) << k.age;
    EXPECT_NEAR(q.alpha, k.alpha, 1e-4) << k.age;
    EXPECT_NEAR(q.red, k.red, 1e-4) << k.age;
    EXPECT_NEAR(q.green, 1.0f, 1e-6) << k.age;
    // The draw alpha multiplies; below 0.001 nothing is drawn.
    ASSERT_TRUE(particles.Place(e, e->live, 0.5f, &q));
    EXPECT_NEAR(q.alpha, k.alpha * 0.5f, 1e-4);
    EXPECT_FALSE(particles.Place(e, e->live, 0.001f, &q));
  }
}

TEST_F(ParticleTest, RandomRangesFollowTheFormulasUnderAFixedSeed) {
  auto system = System("Q 0 0 1 0\nE 1\nC 1\nL 1\nS 10\nT 4\nD 0 90\nV 100 200\nW 2 1\nX 4 8 : 12 16\nY 2 6\n"
                       "N 0 30 : 90 120\nA 255\nF 0 0\n");
  Rng().Seed(99);
  MRandom ref(99);
  auto next = [&] { return static_cast<float>(ref.NextDouble()); };
  MParticleEmitter* e = particles.Emit(system.get(), nullptr, scene, nullptr, 200, 100, 1, 1, 1);
  ASSERT_NE(e, nullptr);
  particles.StepEffects();
  ASSERT_EQ(e->liveCount, 1);
  // Draws in order: start delay; burst rate and count; life, the rectangle's two, direction, velocity,
  // size x, size y, angle, colour.
  next(), next(), next(), next();
  const float u = next(), w = next(), rd = next(), rv = next(), rx = next(), ry = next(), ra = next();
  const double offX = (u - 0.5) * 2 * 10, offY = (w - 0.5) * 2 * 4;
  const double dir = 90.0 * rd, vel = 1.0 + rv;
  for (int age : {1, 30, 75}) {
    while (e->live->age < age) particles.StepEffects();
    const double f = age / 100.0, a = age;
    MParticlePlacement q;
    ASSERT_TRUE(particles.Place(e, e->live, 1.0f, &q));
    EXPECT_NEAR(q.x, 200 + offX + vel * std::cos(dir * kPi / 180) * a + 0.0002 * a * a / 2, 0.03) << age;
    EXPECT_NEAR(q.y, 100 + offY + vel * std::sin(dir * kPi / 180) * a + 0.0001 * a * a / 2, 0.03) << age;
    const double sx0 = 4 + 4 * rx, sx1 = 12 + 4 * rx;
    EXPECT_NEAR(q.halfWidth, (sx0 + (sx1 - sx0) * f) * 0.5, 1e-3) << age;
    EXPECT_NEAR(q.halfHeight, (2 + 4 * ry) * 0.5, 1e-3) << age;
    const double a0 = 30 * ra, a1 = 90 + 30 * ra;
    EXPECT_NEAR(q.angle, a0 + (a1 - a0) * f, 1e-3) << age;
  }
}

TEST_F(ParticleTest, EmissionLevelsDriveTheElementEmitter) {
  auto system = System("Q 0.5 0.5 1 0\nE 100\nC 1\nL 0.2\n");
  MElement* ps = WithEmitter(system.get());
  ps->channels[kChannelEmission] = 0.0f;
  // The start delay runs even at level 0; afterwards level 0 keeps the clock at 0.
  for (int i = 0; i < 60; ++i) particles.StepElementEmitter(ps, true);
  ASSERT_NE(Of(ps), nullptr);
  EXPECT_EQ(Of(ps)->clock, 0);
  EXPECT_EQ(Of(ps)->liveCount, 0);
  // Back to 1: emission starts at once, without a new start delay.
  ps->channels[kChannelEmission] = 1.0f;
  particles.StepElementEmitter(ps, true);
  EXPECT_EQ(Of(ps)->liveCount, 1);
  for (int i = 0; i < 25; ++i) particles.StepElementEmitter(ps, true);
  EXPECT_EQ(Of(ps)->liveCount, 19);
  // 0.4 is level 1: no new bursts, the live particles finish.
  ps->channels[kChannelEmission] = 0.4f;
  particles.StepElementEmitter(ps, true);
  EXPECT_EQ(Of(ps)->liveCount, 18);
  for (int i = 0; i < 18; ++i) particles.StepElementEmitter(ps, true);
  EXPECT_EQ(Of(ps)->liveCount, 0);
  ASSERT_NE(Of(ps), nullptr);  // a looping emitter lives on
  // While the scene does not run nothing advances.
  ps->channels[kChannelEmission] = 1.0f;
  particles.StepElementEmitter(ps, false);
  EXPECT_EQ(Of(ps)->liveCount, 0);
  // Hiding returns the particles; the emitter restarts (with its delay) when next stepped.
  for (int i = 0; i < 5; ++i) particles.StepElementEmitter(ps, true);
  EXPECT_EQ(Of(ps)->liveCount, 5);
  particles.ElementHidden(ps);
  EXPECT_EQ(particles.LiveCount(), 0);
  ps->flags &= ~uint32_t(kElementVisible);
  particles.StepElementEmitter(ps, true);
  EXPECT_EQ(Of(ps)->clock, -49);
}

TEST_F(ParticleTest, WarmUpWhenFirstSeenAndItsBound) {
  auto system = System("E 100\nC 1\nL 0.2\n");
  MElement* ps = WithEmitter(system.get());
  particles.StepElementEmitter(ps, true);
  // Twenty updates ahead, then the running one: the steady count of lives of 20 ticks.
  EXPECT_EQ(Of(ps)->liveCount, 19);
  // A life of a million seconds does not warm up for ever.
  auto forever = System("E 1\nC 1\nL 1000000\n");
  MElement* long_lived = WithEmitter(forever.get());
  particles.StepElementEmitter(long_lived, true);
  EXPECT_EQ(Of(long_lived)->liveCount, MParticleWorld::kMaxRunAhead / 100 + 1);
}

TEST_F(ParticleTest, TotalToEmitHoldsAcrossLoops) {
  // Emits for 20 ticks, loops at 30, ten particles at most over all loops.
  auto system = System("Q 0 0 0.2 0.3\nE 100\nC 1\nL 0.05\nZ 10\n");
  MElement* ps = WithEmitter(system.get());
  ps->channels[kChannelEmission] = 0.4f;  // no warm-up, no emission yet
  particles.StepElementEmitter(ps, true);
  ps->channels[kChannelEmission] = 1.0f;
  int spawned = 0, previous = 0, loops = 0, lastClock = 0;
  for (int i = 0; i < 200; ++i) {
    particles.StepElementEmitter(ps, true);
    if (Of(ps)->emitted > previous) spawned += Of(ps)->emitted - previous;
    previous = Of(ps)->emitted;
    if (Of(ps)->clock < lastClock) ++loops;
    lastClock = Of(ps)->clock;
  }
  EXPECT_EQ(spawned, 10);
  EXPECT_GE(loops, 5);
  EXPECT_EQ(Of(ps)->liveCount, 0);
}

TEST_F(ParticleTest, RatesCountsAndLivesAreBounded) {
  LogCapture log;
  // 1000 bursts per second are one per tick.
  auto fast = System("E 1000\nC 1\nL 1\n");
  MParticleEmitter* e = particles.Emit(fast.get(), nullptr, scene, nullptr, 0, 0, 1, 1, 1);
  for (int i = 0; i < 10; ++i) particles.Update(e, 2);
  EXPECT_EQ(e->liveCount, 10);
  EXPECT_EQ(e->countdown, 1);
  // A rate of 0, negative or not a number waits 1000 ticks between bursts.
  for (const char* rate : {"E 0", "E -5", "E x"}) {
    auto slow = System(std::string(rate) + "\nC 1\nL 1\n");
    MParticleEmitter* s = particles.Emit(slow.get(), nullptr, scene, nullptr, 0, 0, 1, 1, 1);
    particles.Update(s, 2);
    EXPECT_EQ(s->liveCount, 1) << rate;
    EXPECT_EQ(s->countdown, 1000) << rate;
  }
  particles.ClearEffects();
  // Lives of 0 or below spawn nothing, and the effect still ends.
  auto dead = System("E 100\nC 5\nL -1 0\n");
  particles.Emit(dead.get(), nullptr, scene, nullptr, 0, 0, 1, 1, 1);
  for (int i = 0; i < 101; ++i) particles.StepEffects();
  EXPECT_EQ(particles.EffectCount(), 0);
  EXPECT_EQ(particles.LiveCount(), 0);
  // An emit time of 0 ends at once; a negative one never emits.
  auto none = System("Q 0 0 0\nE 100\nC 1\nL 1\n");
  particles.Emit(none.get(), nullptr, scene, nullptr, 0, 0, 1, 1, 1);
  particles.StepEffects();
  EXPECT_EQ(particles.EffectCount(), 0);
  auto negative = System("Q 0 0 -1\n");
  EXPECT_EQ(particles.Emit(negative.get(), nullptr, scene, nullptr, 0, 0, 1, 1, 1), nullptr);
  // A huge burst stops at the cap, which is logged once.
  particles.SetCap(500);
  auto flood = System("E 100\nC 1000000000\nL 10\n");
  MParticleEmitter* f = particles.Emit(flood.get(), nullptr, scene, nullptr, 0, 0, 1, 1, 1);
  for (int i = 0; i < 5; ++i) particles.Update(f, 2);
  EXPECT_EQ(particles.LiveCount(), 500);
  int logged = 0;
  for (const std::string& line : log.Lines()) logged += line.find("Particle limit of 500") != std::string::npos;
  EXPECT_EQ(logged, 1);
  particles.ClearEffects();
  EXPECT_EQ(particles.LiveCount(), 0);
}

TEST_F(ParticleTest, ShapesPlaceTheSpawnOffsets) {
  // Ring: radii between min and max.
  auto ring = System("H 1\nS 20 10\nT 20 10\nE 100\nC 200\nL 1\n");
  MParticleEmitter* e = particles.Emit(ring.get(), nullptr, scene, nullptr, 0, 0, 1, 1, 1);
  particles.Update(e, 2);
  ASSERT_EQ(e->liveCount, 200);
  MParticle* p = e->live;
  for (int i = 0; i < e->liveCount; ++i, p = p->next) {
    const float r = std::sqrt(p->offsetX * p->offsetX + p->offsetY * p->offsetY);
    EXPECT_GE(r, 10.0f - 1e-3f);
    EXPECT_LE(r, 20.0f + 1e-3f);
  }
  // Rectangle: within the emitter size in both directions.
  auto box = System("S 5\nT 3\nE 100\nC 200\nL 1\n");
  e = particles.Emit(box.get(), nullptr, scene, nullptr, 0, 0, 1, 1, 1);
  particles.Update(e, 2);
  p = e->live;
  for (int i = 0; i < e->liveCount; ++i, p = p->next) {
    EXPECT_LE(std::fabs(p->offsetX), 5.0f);
    EXPECT_LE(std::fabs(p->offsetY), 3.0f);
  }
  // Owner area without polygons: its rectangle around the centre; the burst scales with area x 0.001.
  auto area = System("H 2\nE 100\nC 10\nL 1\n");
  MElement* owner = Element(scene, "box", 100, 50, 40, 20);
  e = particles.Emit(area.get(), nullptr, scene, owner, 0, 0, 1, 1, 1);
  particles.Update(e, 2);
  EXPECT_EQ(e->liveCount, 8);  // 10 x 800 x 0.001
  p = e->live;
  for (int i = 0; i < e->liveCount; ++i, p = p->next) {
    EXPECT_LE(std::fabs(p->offsetX), 20.0f);
    EXPECT_LE(std::fabs(p->offsetY), 10.0f);
  }
}

TEST_F(ParticleTest, OwnerOptions) {
  // One still particle of size 4 x 2 at the owner's centre.
  const char* base = "E 1\nC 1\nL 1\nX 4\nY 2\nF 0 0\n";
  struct Case {
    const char* options;
    float expectX, expectY, half, halfH, angle, alpha;
  } cases[] = {
      {"", 150, 50, 2, 1, 0, 0.5f},         // follows the owner; owner alpha 0.5
      {"O B\n", 100, 50, 2, 1, 0, 0.5f},    // absolute: stays where it was spawned
      {"O I\n", 150, 50, 2, 1, 0, 1.0f},    // independent alpha
      {"O S\n", 150, 50, 4, 3, 0, 0.5f},    // owner scale 2 x 3
      {"O A\n", 150, 50, 2, 2, 0, 0.5f},    // square
      {"O N\n", 150, 50, 2, 1, 90, 0.5f},   // inherits the owner's angle at spawn
  };
  for (const Case& k : cases) {
    auto system = System(std::string(base) + k.options);
    MElement* ps = WithEmitter(system.get(), 100, 50, 20, 20);
    ps->effectiveAlpha = 512;
    ps->absAngle = 90;
    particles.StepElementEmitter(ps, true);
    ASSERT_EQ(Of(ps)->liveCount, 1) << k.options;
    ps->absX = 150;
    ps->absSx = 2;
    ps->absSy = 3;
    ps->absAngle = 0;
    MParticlePlacement q;
    ASSERT_TRUE(particles.Place(Of(ps), Of(ps)->live, 1.0f, &q)) << k.options;
    EXPECT_NEAR(q.x, k.expectX, 1e-3) << k.options;
    EXPECT_NEAR(q.y, k.expectY, 1e-3) << k.options;
    EXPECT_NEAR(q.halfWidth, k.half, 1e-4) << k.options;
    EXPECT_NEAR(q.halfHeight, k.halfH, 1e-4) << k.options;
    EXPECT_NEAR(q.angle, k.angle, 1e-4) << k.options;
    EXPECT_NEAR(q.alpha, k.alpha, 1e-3) << k.options;
    // A hidden owner draws nothing.
    ps->flags &= ~uint32_t(kElementVisible);
    EXPECT_FALSE(particles.Place(Of(ps), Of(ps)->live, 1.0f, &q));
  }
  // Owner angle (G) turns the direction: 90 degrees of owner angle send a particle of direction 0 up.
  auto turning = System("E 1\nC 1\nL 1\nV 100\nO G\n");
  MElement* ps = WithEmitter(turning.get(), 0, 0, 10, 10);
  ps->channels[kChannelEmission] = 0.4f;
  particles.StepElementEmitter(ps, true);  // no warm-up
  ps->channels[kChannelEmission] = 1.0f;
  ps->absAngle = 90;
  for (int i = 0; i < 10; ++i) particles.StepElementEmitter(ps, true);
  MParticlePlacement q;
  ASSERT_TRUE(particles.Place(Of(ps), Of(ps)->live, 1.0f, &q));
  EXPECT_NEAR(q.x, 0.0f, 0.01);
  EXPECT_NEAR(q.y, -10.0f, 0.01);
  // Colour: owner channels clamped, the tint, the emitter's multipliers.
  auto coloured = System("E 1\nC 1\nL 1\nR 255 0\n");
  MElement* c = Element(scene, "tinted", 0, 0, 10, 10);
  c->channels[kChannelRed] = 2.0f;
  c->channels[kChannelGreen] = 0.5f;
  c->flags |= kElementTinted;
  c->tint[1] = 128;
  MParticleEmitter* e = particles.Emit(coloured.get(), nullptr, scene, c, 0, 0, 0.5f, 1, 1);
  particles.Update(e, 2);
  ASSERT_TRUE(particles.Place(e, e->live, 1.0f, &q));
  EXPECT_NEAR(q.red, 0.99f * 0.5f, 1e-4);
  EXPECT_NEAR(q.green, 0.5f * 128 / 255.0f, 1e-4);
  EXPECT_NEAR(q.blue, 1.0f, 1e-6);
}

TEST_F(ParticleTest, ScreenEffectsLiveInTheListUntilDone) {
  auto system = System("Q 0 0 0.1 0\nE 100\nC 2\nL 0.1\n");
  MScene* other = t.EmptyScene("other");
  MParticleEmitter* a = particles.Emit(system.get(), nullptr, scene, nullptr, 10, 20, 1, 1, 1);
  MParticleEmitter* b = particles.Emit(system.get(), nullptr, other, nullptr, 30, 40, 1, 1, 1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(particles.FirstEffect(), a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(a->positionX, 10.0f);
  EXPECT_EQ(b->scene, other);
  EXPECT_EQ(particles.Emit(system.get(), nullptr, nullptr, nullptr, 0, 0, 1, 1, 1), nullptr);
  particles.StepEffects();
  EXPECT_EQ(particles.LiveCount(), 4);
  // Emission ends at 10 ticks; the last particles live 9 updates more.
  for (int i = 1; i < 17; ++i) particles.StepEffects();
  EXPECT_EQ(particles.EffectCount(), 2);
  particles.StepEffects();
  EXPECT_EQ(particles.EffectCount(), 0);
  // A scene switch returns every effect and its particles at once.
  particles.Emit(system.get(), nullptr, scene, nullptr, 0, 0, 1, 1, 1);
  particles.StepEffects();
  particles.ClearEffects();
  EXPECT_EQ(particles.EffectCount(), 0);
  EXPECT_EQ(particles.LiveCount(), 0);
}

TEST_F(ParticleTest, TwentyThousandLiveParticlesAgeWithoutAllocating) {
  // 200 particles per tick living 101 ticks: 20,000 alive once warm.
  auto system = System("E 100\nC 200\nL 1.01\nS 300\nT 200\nD 0 360\nV 50 150\nX 4 8 : 1 2\nA 255 0\n");
  MParticleEmitter* e = particles.Emit(system.get(), nullptr, scene, nullptr, 320, 240, 1, 1, 1);
  e->looping = 1;
  for (int i = 0; i < 150; ++i) particles.Update(e, 2);
  EXPECT_EQ(particles.LiveCount(), 20000);
  const long before = g_allocations.load();
  MParticlePlacement q;
  float sum = 0.0f;
  for (int i = 0; i < 200; ++i) {
    particles.Update(e, 2);
    MParticle* p = e->live;
    for (int k = 0; k < e->liveCount; ++k, p = p->next)
      if (particles.Place(e, p, 1.0f, &q)) sum += q.x;
  }
  EXPECT_EQ(g_allocations.load() - before, 0);
  EXPECT_GT(sum, 0.0f);
  EXPECT_EQ(particles.LiveCount(), 20000);
}

}  // namespace
