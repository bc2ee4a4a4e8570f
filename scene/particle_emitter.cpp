// The emission clock, spawning by shape, aging, the free lists and the screen-effect list.
#include "scene/particle_emitter.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "assets/asset_particle_system.h"
#include "assets/number_parse.h"
#include "core/log.h"
#include "core/random.h"
#include "scene/element.h"
#include "scene/particle_internal.h"
#include "scene/scene_render.h"
#include "scene/scene_render_util.h"
#include "scene/scene_world.h"

namespace {

// The most recently constructed world. The hook lambdas reach it through Current(). It is cleared
// only when that same world is destroyed.
MParticleWorld* g_current = nullptr;

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// A rate or count drawn from its range; a range that is not a number gives its minimum.
float DrawValue(float min, float max) {
  float v = RandomInRange(min, max);
  // v == v fails only for NaN, which then falls back to the minimum.
  return v == v ? v : min;
}

}  // namespace

// ---- shared geometry ----

void MParticleOwnerCentre(const MElement* owner, float* x, float* y) {
  float xy[8];
  MElementCorners(owner, xy);
  *x = (xy[0] + xy[2] + xy[4] + xy[6]) * 0.25f;
  *y = (xy[1] + xy[3] + xy[5] + xy[7]) * 0.25f;
}

// The element whose hotspot polygons describe the owner's area: its hotspot element when it has one.
static const MElement* AreaElement(const MElement* owner) {
  // Unlike the hit test, the hotspot element is used only when its visual actually has hotspot
  // polygons.
  if (owner->hotspot && owner->hotspot->visual && owner->hotspot->visual->HasHotspotPolygon()) return owner->hotspot;
  return owner;
}

float MParticleOwnerArea(const MElement* owner) {
  if (!owner || !owner->visual) return 0.0f;
  const MElement* source = AreaElement(owner);
  const MVisual* v = source->visual;
  // The area is the sum of the id 0 polygon areas that MCompleteHotspots stored. The rectangle
  // fallback uses the owner's own absolute size, not the source element's.
  if (v->HasHotspotPolygon() && v->polygons) {
    float area = 0.0f;
    for (int i = 0; i < v->polygonCount; ++i) {
      if (v->polygons[i].id == 0 && v->polygons[i].points) area += v->polygons[i].area;
    }
    return area;
  }
  return std::fabs(owner->absW) * std::fabs(owner->absH);
}

// A uniform point of the owner's area, relative to the centre of its rectangle.
static void AreaPoint(const MElement* owner, float* x, float* y) {
  *x = *y = 0.0f;
  if (!owner || !owner->visual) return;
  const MElement* source = AreaElement(owner);
  const MVisual* v = source->visual;
  const float total = MParticleOwnerArea(owner);
  if (v->HasHotspotPolygon() && v->polygons && total > 0.0f) {
    // A triangle (centroid, point k, point k + 1) with probability proportional to its area.
    float pick = static_cast<float>(Random()) * total;
    const MHotspotPolygon* polygon = nullptr;
    int k = 0;
    for (int i = 0; i < v->polygonCount && !polygon; ++i) {
      const MHotspotPolygon& p = v->polygons[i];
      if (p.id != 0 || !p.points || !p.areas) continue;
      for (int t = 0; t < p.pointCount; ++t) {
        // The last triangle of the last polygon also catches any leftover from float rounding.
        if (pick < p.areas[t] || (i == v->polygonCount - 1 && t == p.pointCount - 1)) {
          polygon = &p;
          k = t;
          break;
        }
        pick -= p.areas[t];
      }
    }
    if (!polygon) return;
    float a = static_cast<float>(Random()), b = static_cast<float>(Random());
    // Folding a pair whose sum exceeds 1 (0.7, 0.6 becomes 0.3, 0.4) keeps the point inside the
    // triangle (centroid, k, k + 1) and keeps it uniform over that triangle.
    if (a + b > 1.0f) a = 1.0f - a, b = 1.0f - b;
    const float cx = polygon->centroidX, cy = polygon->centroidY;
    *x = cx + (polygon->X(k) - cx) * a + (polygon->X(k + 1) - cx) * b;
    *y = cy + (polygon->Y(k) - cy) * a + (polygon->Y(k + 1) - cy) * b;
    float centreX, centreY;
    MParticleOwnerCentre(owner, &centreX, &centreY);
    // Polygon points are relative to their element's position; particles to the owner's centre.
    *x += source->absX - centreX;
    *y += source->absY - centreY;
    return;
  }
  // Without hotspot polygons the point is uniform over the owner's absolute rectangle, centred on
  // 0.
  const float u = static_cast<float>(Random()), w = static_cast<float>(Random());
  *x = (u - 0.5f) * owner->absW;
  *y = (w - 0.5f) * owner->absH;
}

// ---- the world ----

MParticleWorld::MParticleWorld() { g_current = this; }

MParticleWorld::~MParticleWorld() {
  if (g_current == this) g_current = nullptr;
}

MParticleWorld* MParticleWorld::Current() { return g_current; }

// The lambdas capture nothing and ignore their user pointer; each reaches the world through
// Current() instead. The renderer is stored even when null, and Draw checks it before asking for a
// material.
void MParticleWorld::InstallHooks(MSceneWorld* world, MSceneRenderer* renderer) {
  if (world) {
    MSceneHooks& h = world->Hooks();
    h.createEmitter = [](MElement* e, void*) {
      if (MParticleWorld* w = Current()) w->CreateElementEmitter(e);
    };
  }
  m_sceneRenderer = renderer;
  if (renderer) {
    MSceneRenderHooks& h = renderer->Hooks();
    h.updateEmitter = [](MElement* e, bool running, void*) {
      if (MParticleWorld* w = Current()) w->StepElementEmitter(e, running);
    };
    h.drawParticles = [](MElement* e, float alpha, void*) {
      MParticleWorld* w = Current();
      if (w && e->emitter) w->Draw(static_cast<MParticleEmitter*>(e->emitter), alpha);
    };
    h.drawScreenEffects = [](MScene* scene, void*) {
      if (MParticleWorld* w = Current()) w->DrawEffects(scene);
    };
  }
}

void MParticleWorld::SetCap(int cap) {
  // Caps below 1 are raised to 1. The cap-reached message is re-armed so the next overflow is
  // logged again.
  m_cap = std::max(1, cap);
  m_capLogged = false;
}

// Grows in whole blocks of kParticleBlock, so m_allocated can pass count by up to one block.
// Blocks are owned by m_particleBlocks and are not freed while the world lives.
void MParticleWorld::Reserve(int count) {
  count = std::min(count, m_cap);
  while (m_allocated < count) {
    std::unique_ptr<MParticle[]> block(new MParticle[kParticleBlock]);
    for (int i = 0; i < kParticleBlock; ++i) {
      block[i].next = m_freeParticles;
      m_freeParticles = &block[i];
    }
    m_allocated += kParticleBlock;
    m_particleBlocks.push_back(std::move(block));
  }
}

MParticle* MParticleWorld::TakeParticle() {
  // At the cap the request is refused and counted. The error is logged once until SetCap is called
  // again.
  if (m_live >= m_cap) {
    ++m_stats.refused;
    if (!m_capLogged) {
      m_capLogged = true;
      MLog(kLogError, "Engine", "Particle limit of %d live particles reached; further particles are not spawned", m_cap);
    }
    return nullptr;
  }
  // An empty free list grows by one block, but only while the allocation is still below the cap.
  // Otherwise p stays null below.
  if (!m_freeParticles) Reserve(m_allocated + 1);
  MParticle* p = m_freeParticles;
  if (!p) return nullptr;
  m_freeParticles = p->next;
  ++m_live;
  return p;
}

// The caller must already have unlinked p from its emitter's circular list. Only next is reused
// for the free list.
void MParticleWorld::GiveParticle(MParticle* p) {
  p->next = m_freeParticles;
  p->prev = nullptr;
  m_freeParticles = p;
  --m_live;
}

// ---- emitters ----

MParticleEmitter* MParticleWorld::CreateEmitter(MParticleSystemAsset* system, MElement* element, MScene* scene) {
  if (!system) return nullptr;
  // Emitters are pooled in blocks of kEmitterBlock, like particles.
  if (!m_freeEmitters) {
    std::unique_ptr<MParticleEmitter[]> block(new MParticleEmitter[kEmitterBlock]);
    for (int i = 0; i < kEmitterBlock; ++i) {
      block[i].next = m_freeEmitters;
      m_freeEmitters = &block[i];
    }
    m_emitterBlocks.push_back(std::move(block));
  }
  MParticleEmitter* e = m_freeEmitters;
  m_freeEmitters = e->next;
  *e = MParticleEmitter();
  e->system = system;
  e->element = element;
  // The owner starts as the element. Emit replaces it afterwards.
  e->owner = element;
  e->scene = scene;
  return e;
}

// Particles go back to the pool before the reset clears the list pointers. next is shared by the
// free list and the effect list, so callers must unlink an effect from m_effects first.
void MParticleWorld::ReleaseEmitter(MParticleEmitter* e) {
  if (!e) return;
  ClearParticles(e);
  *e = MParticleEmitter();
  e->next = m_freeEmitters;
  m_freeEmitters = e;
}

void MParticleWorld::ClearParticles(MParticleEmitter* e) {
  MParticle* p = e->live;
  // The live list is circular, so the walk is bounded by liveCount instead of stopping at a null
  // pointer.
  for (int i = 0; i < e->liveCount; ++i) {
    MParticle* next = p->next;
    GiveParticle(p);
    p = next;
  }
  e->live = nullptr;
  e->liveCount = 0;
}

void MParticleWorld::Restart(MParticleEmitter* e) {
  const MParticleValues& v = e->system->Values();
  e->enabled = e->emitting = 1;
  e->finished = 0;
  e->positionX = e->positionY = 0.0f;
  ClearParticles(e);
  e->countdown = 0;
  e->emitted = 0;
  // Drawing up to maxStartTime + 0.999 and truncating gives each whole delay in the range a
  // roughly equal share. Example: min 0, max 2 gives a clock of 0, -1 or -2.
  const float delay = RandomInRange(static_cast<float>(v.minStartTime), static_cast<float>(v.maxStartTime) + 0.999f);
  // A NaN delay becomes 0, and the delay is limited to 0 .. 1e9 ticks.
  e->clock = -static_cast<int>(std::clamp(delay == delay ? delay : 0.0f, 0.0f, 1.0e9f));
  // During the start delay the clock is negative, so progress is negative too.
  e->progress = v.emitTime > 0 ? static_cast<float>(e->clock) / static_cast<float>(v.emitTime) : 0.0f;
  if (v.emitTime < 0) {
    // A system with a negative emit time does not emit.
    e->finished = 1;
    e->emitting = 0;
  }
}

// Level below 1 holds emission at its start, level 1 runs the clock without spawning, and level 2
// or more spawns. Each call is one tick.
void MParticleWorld::Update(MParticleEmitter* e, int level) {
  if (!e || !e->enabled || !e->emitting) return;
  const MParticleValues& v = e->system->Values();
  // Saturates instead of overflowing.
  if (e->clock < INT_MAX) ++e->clock;
  // During the start delay nothing spawns, and the aging below is skipped as well.
  if (e->clock < 0) return;
  if (level < 1) {
    e->clock = 0;
    e->countdown = 0;
    e->emitted = 0;
  } else {
    bool pausing = false;
    // Example: emitTime 100, lifeTime 150 and looping. Ticks 100 to 149 pause, and at 150 the
    // clock returns to 0. A non-looping emitter finishes instead.
    if (e->clock >= v.emitTime) {
      if (!e->looping)
        e->finished = 1;
      else if (e->clock >= v.lifeTime)
        e->clock = 0;
      else
        pausing = true;  // a loop waits for the system's life time
    }
    e->progress = v.emitTime > 0 ? std::min(1.0f, static_cast<float>(e->clock) / static_cast<float>(v.emitTime)) : 0.0f;
    if (!e->finished && !pausing) {
      --e->countdown;
      // At level 1 the countdown is held at 0, so the first tick at level 2 bursts at once.
      if (e->countdown < 1) {
        if (level >= 2)
          Burst(e);
        else
          e->countdown = 0;
      }
    }
  }
  // Aging: a particle whose age reaches its life goes back to the free list.
  MParticle* p = e->live;
  // n is captured first because unlinking decrements liveCount. next is saved before p can return
  // to the free list.
  for (int i = 0, n = e->liveCount; i < n; ++i) {
    MParticle* next = p->next;
    if (++p->age >= p->life) {
      if (e->liveCount == 1) {
        e->live = nullptr;
      } else {
        p->prev->next = p->next;
        p->next->prev = p->prev;
        if (e->live == p) e->live = p->next;
      }
      --e->liveCount;
      GiveParticle(p);
    }
    p = next;
  }
  // A finished emitter keeps emitting until its last particle dies; callers then release it.
  if (e->finished && e->liveCount == 0) e->emitting = 0;
}

void MParticleWorld::Burst(MParticleEmitter* e) {
  const MParticleValues& v = e->system->Values();
  // Rates outside 0.1 .. 100 bursts per second (0, negative, not a number) are clamped: the countdown
  // is always 1 to 1000 ticks.
  float rate = DrawValue(v.emitRateMin, v.emitRateMax);
  rate = rate >= 0.1f ? std::min(rate, 100.0f) : 0.1f;
  // Example: rate 2 gives 50 ticks, 100 gives 1 and 0.1 gives 1000.
  e->countdown = std::max(1, MRoundToInt(100.0 / rate));
  float count = DrawValue(v.emitCountMin, v.emitCountMax);
  // Area-shaped emitters scale their count by owner area: 5 per burst on a 200 by 100 owner gives
  // 100.
  if (v.shape == 2) count *= MParticleOwnerArea(e->owner) * 0.001f;
  // A NaN count spawns nothing, and the count never exceeds kMaxBurst.
  const int n = count == count ? MRoundToInt(std::clamp(count, 0.0f, static_cast<float>(kMaxBurst))) : 0;
  for (int i = 0; i < n; ++i) {
    // A totalParticles of 0 or less means the emitter has no limit on its total.
    if (v.totalParticles > 0 && e->emitted >= v.totalParticles) break;
    if (m_live >= m_cap) {
      // At the cap, TakeParticle takes nothing. It is called here only so the refusal is counted
      // and logged once.
      TakeParticle();  // logs the cap once
      break;
    }
    if (Spawn(e)) ++e->emitted;
  }
}

bool MParticleWorld::Spawn(MParticleEmitter* e) {
  const MParticleSystemAsset* system = e->system;
  const MParticleValues& v = system->Values();
  const int life = MRoundToInt(DrawValue(static_cast<float>(v.particleLifeMin), static_cast<float>(v.particleLifeMax)));
  // A lifetime rounding to 0 or less spawns nothing and takes no particle from the pool.
  if (life <= 0) return false;
  MParticle* p = TakeParticle();
  if (!p) return false;
  p->life = life;
  p->age = 0;
  // Spawn offset by shape.
  if (v.shape == 1) {
    const float u = static_cast<float>(Random()), w = static_cast<float>(Random());
    // Radii lie between the min and max sizes. The square root of u spreads points evenly over the
    // ring's area instead of crowding them at the inner edge.
    const float rx = v.sizeXMin + (v.sizeXMax - v.sizeXMin) * std::sqrt(u);
    const float ry = v.sizeYMin + (v.sizeYMax - v.sizeYMin) * std::sqrt(u);
    p->offsetX = rx * CosDegrees(w * 360.0f);
    p->offsetY = ry * SinDegrees(w * 360.0f);
  } else if (v.shape == 2) {
    AreaPoint(e->owner, &p->offsetX, &p->offsetY);
  } else {
    const float u = static_cast<float>(Random()), w = static_cast<float>(Random());
    // Any other shape value gives a uniform point in the rectangle of ±sizeXMax by ±sizeYMax.
    p->offsetX = (u - 0.5f) * 2.0f * v.sizeXMax;
    p->offsetY = (w - 0.5f) * 2.0f * v.sizeYMax;
  }
  // Absolute particles stay where they were spawned when the owner moves.
  p->spawnX = p->spawnY = 0.0f;
  // The spawn position is fixed at this moment. The draw adds the emitter position and owner
  // centre only for particles without this flag.
  if (v.Flag('B')) {
    p->spawnX = e->positionX;
    p->spawnY = e->positionY;
    if (e->owner) {
      float cx, cy;
      MParticleOwnerCentre(e->owner, &cx, &cy);
      p->spawnX += cx;
      p->spawnY += cy;
    }
  }
  // Direction and velocity: start and end drawn with one random number, mixed by the progress.
  const float rd = static_cast<float>(Random());
  // The same random fraction places the value in both the start and end ranges. Progress then
  // blends them: at progress 0.5, halfway between the two.
  p->direction = Lerp(Lerp(v.direction.startMin, v.direction.startMax, rd), Lerp(v.direction.endMin, v.direction.endMax, rd),
                      e->progress);
  const float rv = static_cast<float>(Random());
  p->velocity = Lerp(Lerp(v.velocity.startMin, v.velocity.startMax, rv), Lerp(v.velocity.endMin, v.velocity.endMax, rv),
                     e->progress);
  // Stored per particle, so the draw computes size, angle and colour from age alone without new
  // random numbers.
  p->sizeRandomX = static_cast<float>(Random());
  p->sizeRandomY = static_cast<float>(Random());
  p->angleRandom = static_cast<float>(Random());
  p->colorRandom = static_cast<float>(Random());
  p->inheritedAngle = v.Flag('N') && e->owner ? e->owner->absAngle : 0.0f;
  const size_t textures = system->TextureCount();
  if (v.Flag('R') && textures > 0)
    p->texture = system->Texture(static_cast<size_t>(std::clamp(RandomIndex(0, static_cast<int>(textures) - 1), 0,
                                                                static_cast<int>(textures) - 1)));
  else
    p->texture = system->Image();
  // Joins the end of the circular list.
  if (!e->live) {
    p->prev = p->next = p;
    e->live = p;
  } else {
    // The head's prev is the tail, so the new particle becomes the tail and the oldest stays at
    // the head.
    MParticle* last = e->live->prev;
    p->prev = last;
    p->next = e->live;
    last->next = p;
    e->live->prev = p;
  }
  ++e->liveCount;
  return true;
}

// ---- element emitters ----

void MParticleWorld::CreateElementEmitter(MElement* element) {
  // Does nothing for an element that already has an emitter. A visual without a particle system
  // makes CreateEmitter return null.
  if (!element || !element->visual || element->emitter) return;
  auto* system = static_cast<MParticleSystemAsset*>(element->visual->particles);
  MParticleEmitter* e = CreateEmitter(system, element, element->scene);
  if (!e) return;
  e->looping = 1;
  element->emitter = e;
  element->dirty = 1;  // the scene update steps the emitter from now on
}

void MParticleWorld::StepElementEmitter(MElement* element, bool running) {
  auto* e = static_cast<MParticleEmitter*>(element ? element->emitter : nullptr);
  if (!e) return;
  const float emission = element->channels[kChannelEmission];
  if (!e->enabled) {
    Restart(e);
    // Only when the emitter is restarted, and the element is visible, active and its emission
    // channel above 0.5, does it run ahead by the longer particle lifetime (at most kMaxRunAhead
    // ticks).
    if (element->Visible() && element->Active() && emission > 0.5f) {
      // Warm up, so that the effect is already in progress when first drawn.
      const MParticleValues& v = e->system->Values();
      const int ahead = std::clamp(std::max(v.particleLifeMin, v.particleLifeMax), 0, kMaxRunAhead);
      for (int i = 0; i < ahead; ++i) Update(e, 2);
    }
  }
  // Example: emission 1 gives level 2 and spawns. Emission 0.5 gives level 1, so the clock runs
  // but nothing spawns. An inactive element gets level 0.
  if (running) Update(e, element->Active() ? MRoundToInt(emission * 2.0) : 0);
  // Once emission has stopped, the emitter returns to the pool and the element loses it.
  if (!e->emitting) {
    ReleaseEmitter(e);
    element->emitter = nullptr;
  }
}

void MParticleWorld::ElementHidden(MElement* element) {
  auto* e = static_cast<MParticleEmitter*>(element ? element->emitter : nullptr);
  if (!e) return;
  ClearParticles(e);
  // The next StepElementEmitter call sees a disabled emitter and restarts it.
  e->enabled = 0;
}

// ---- screen effects ----

MParticleEmitter* MParticleWorld::Emit(MParticleSystemAsset* system, MElement* carrier, MScene* scene, MElement* owner,
                                       float x, float y, float red, float green, float blue) {
  if (!system || !scene) return nullptr;
  MParticleEmitter* e = CreateEmitter(system, carrier, scene);
  if (!e) return nullptr;
  // Restart runs before the position and colour are set. A negative emit time stops emission at
  // once, so the emitter is released and null returned.
  Restart(e);
  e->owner = owner;
  e->positionX = x;
  e->positionY = y;
  e->red = red;
  e->green = green;
  e->blue = blue;
  if (!e->emitting) {
    ReleaseEmitter(e);
    return nullptr;
  }
  // Appended, so that effects update and draw in the order they were started.
  MParticleEmitter** tail = &m_effects;
  while (*tail) tail = &(*tail)->next;
  e->next = nullptr;
  *tail = e;
  return e;
}

// Every effect runs at level 2. The link pointer lets a finished emitter be removed without a
// previous-node pointer.
void MParticleWorld::StepEffects() {
  MParticleEmitter** link = &m_effects;
  while (MParticleEmitter* e = *link) {
    Update(e, 2);
    if (!e->emitting) {
      *link = e->next;
      ReleaseEmitter(e);
      continue;
    }
    link = &e->next;
  }
}

void MParticleWorld::DrawEffects(MScene* scene) {
  for (MParticleEmitter* e = m_effects; e; e = e->next) {
    // Only effects started for this scene are drawn, at full alpha.
    if (e->scene == scene) Draw(e, 1.0f);
  }
}

void MParticleWorld::ClearEffects() {
  while (MParticleEmitter* e = m_effects) {
    m_effects = e->next;
    ReleaseEmitter(e);
  }
}

int MParticleWorld::EffectCount() const {
  int n = 0;
  for (MParticleEmitter* e = m_effects; e; e = e->next) ++n;
  return n;
}
