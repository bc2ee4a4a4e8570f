// Particle emitters: the run-time side of particle systems. Every "ps_" element gets an emitter when its
// scene is prepared; scripts start free-standing emitters (screen effects) with `emit`. Particles do not
// store positions: each is drawn from its spawn values and its age with closed formulas, so an update
// costs one counter per particle. Particles and emitters come from the engine-wide MParticleWorld and go
// back to it; steady effects allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class MImageAsset;
class MParticleSystemAsset;
class MRenderer;
class MScene;
class MSceneRenderer;
class MSceneWorld;
struct MElement;

/// One live particle: its links in the emitter's circular list and the values drawn when it was spawned.
struct MParticle {
  MParticle* prev = nullptr;
  MParticle* next = nullptr;
  int life = 0;  // ticks
  int age = 0;   // ticks
  float spawnX = 0.0f, spawnY = 0.0f;    // emitter position at spawn (absolute particles), else 0
  float offsetX = 0.0f, offsetY = 0.0f;  // spawn offset given by the shape
  float direction = 0.0f;                // degrees
  float velocity = 0.0f;                 // pixels per tick
  float sizeRandomX = 0.0f, sizeRandomY = 0.0f, angleRandom = 0.0f, colorRandom = 0.0f;
  float inheritedAngle = 0.0f;
  MImageAsset* texture = nullptr;
};

/// An emitter, owned by its element (element emitters) or by the world's screen-effect list.
struct MParticleEmitter {
  uint8_t enabled = 0, emitting = 0, looping = 0, finished = 0;
  MElement* element = nullptr;  // carries the system (the "ps_" element)
  MScene* scene = nullptr;
  MParticleSystemAsset* system = nullptr;
  int clock = 0;        // ticks; negative during the start delay
  float progress = 0.0f;
  int countdown = 0;    // ticks to the next burst
  int emitted = 0;
  MElement* owner = nullptr;  // followed in position, scale, angle, colour and alpha; none for some effects
  float offsetX = 0.0f, offsetY = 0.0f;
  float positionX = 0.0f, positionY = 0.0f;
  float red = 1.0f, green = 1.0f, blue = 1.0f;
  MParticle* live = nullptr;  // the oldest live particle; the list is circular
  int liveCount = 0;
  MParticleEmitter* next = nullptr;  // free list or screen-effect list
};

/// Where and how one particle is drawn: centre, half extents, angle (degrees), colour 0-1 and alpha.
struct MParticlePlacement {
  float x = 0.0f, y = 0.0f;
  float halfWidth = 0.0f, halfHeight = 0.0f;
  float angle = 0.0f;
  float red = 1.0f, green = 1.0f, blue = 1.0f, alpha = 1.0f;
};

/// Counters for tests and tools.
struct MParticleStats {
  uint32_t drawn = 0;        // particles drawn
  uint32_t refused = 0;      // spawns refused by the cap
};

/// The engine-wide particle store: the free lists of particles and emitters, the particle cap and the
/// screen-effect list. One per engine; tests and benchmarks make their own. Main thread only.
class MParticleWorld {
 public:
  static constexpr int kDefaultCap = 100000;
  static constexpr int kParticleBlock = 4096;
  static constexpr int kEmitterBlock = 64;
  /// The largest burst one emitter update spawns, whatever the system asks for.
  static constexpr int kMaxBurst = 10000;
  /// Longest warm-up of an element emitter that starts visible, in ticks.
  static constexpr int kMaxRunAhead = 3000;

  /// Creates the world and makes it the current one.
  MParticleWorld();
  ~MParticleWorld();
  MParticleWorld(const MParticleWorld&) = delete;
  MParticleWorld& operator=(const MParticleWorld&) = delete;

  /// The current world, or null.
  static MParticleWorld* Current();

  /// Installs the emitter hooks of scenes (creation) and of the scene renderer (update and drawing of
  /// element emitters, drawing of screen effects). Either may be null.
  void InstallHooks(MSceneWorld* world, MSceneRenderer* renderer);

  // ---- particles ----

  /// Most particles alive at once over all emitters (at least 1). Reaching it logs once.
  void SetCap(int cap);
  int Cap() const { return m_cap; }
  /// Particles alive now.
  int LiveCount() const { return m_live; }
  /// Makes sure `count` particles exist (up to the cap) so that no update allocates.
  void Reserve(int count);
  const MParticleStats& Stats() const { return m_stats; }
  void ResetStats() { m_stats = MParticleStats(); }

  // ---- emitters ----

  /// A new emitter for `system` carried by `element` (may be null) in `scene`: not enabled, colour
  /// multipliers 1, offsets 0. Returns null without a system.
  MParticleEmitter* CreateEmitter(MParticleSystemAsset* system, MElement* element, MScene* scene);
  /// Returns the emitter's particles and the emitter itself to the free lists.
  void ReleaseEmitter(MParticleEmitter* emitter);
  /// Enabled and emitting, not finished, particles returned, clock set to minus a random start delay.
  void Restart(MParticleEmitter* emitter);
  /// One tick with emission level `level` (0 none, 1 keep the particles but spawn none, 2 emit).
  void Update(MParticleEmitter* emitter, int level);
  /// Draws the live particles at `alpha` through the renderer.
  void Draw(MParticleEmitter* emitter, float alpha);
  /// Places one live particle of the emitter as Draw would at `alpha`. False when it would not be drawn
  /// (hidden owner, alpha at most 0.001).
  bool Place(const MParticleEmitter* emitter, const MParticle* particle, float alpha, MParticlePlacement* out) const;
  /// Returns the emitter's live particles to the free list.
  void ClearParticles(MParticleEmitter* emitter);

  // ---- element emitters ----

  /// Gives a "ps_" element whose visual holds a particle system its emitter (looping, not enabled).
  void CreateElementEmitter(MElement* element);
  /// The scene update's step: restarts (and warms up) an emitter that is not enabled, then updates it
  /// while the scene runs with level = emission channel x 2, rounded (0 for an inactive element). An
  /// emitter that stopped emitting is released.
  void StepElementEmitter(MElement* element, bool running);
  /// A hidden element's particles go back to the free list; the emitter restarts when shown again.
  void ElementHidden(MElement* element);

  // ---- screen effects ----

  /// Starts a free-standing effect of `system` at (x, y) of `scene`, following `owner` when given, with
  /// colour multipliers. Returns the effect (owned by the list), or null without a system or scene.
  MParticleEmitter* Emit(MParticleSystemAsset* system, MElement* carrier, MScene* scene, MElement* owner, float x,
                         float y, float red, float green, float blue);
  /// One tick of every effect at level 2; an effect that no longer emits returns to the pool.
  void StepEffects();
  /// Draws the effects that belong to `scene` at alpha 1.
  void DrawEffects(MScene* scene);
  /// Returns every effect to the pool (scene switches).
  void ClearEffects();
  /// Number of running effects.
  int EffectCount() const;
  MParticleEmitter* FirstEffect() const { return m_effects; }

 private:
  MParticle* TakeParticle();
  void GiveParticle(MParticle* p);
  bool Spawn(MParticleEmitter* e);
  void Burst(MParticleEmitter* e);

  std::vector<std::unique_ptr<MParticle[]>> m_particleBlocks;
  std::vector<std::unique_ptr<MParticleEmitter[]>> m_emitterBlocks;
  MParticle* m_freeParticles = nullptr;
  MParticleEmitter* m_freeEmitters = nullptr;
  MParticleEmitter* m_effects = nullptr;
  int m_cap = kDefaultCap;
  int m_allocated = 0;
  int m_live = 0;
  bool m_capLogged = false;
  MParticleStats m_stats;
  MSceneRenderer* m_sceneRenderer = nullptr;  // for the owner's shader material
};
