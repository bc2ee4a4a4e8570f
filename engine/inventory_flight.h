// Picking animations: the flight of a picked object into the inventory bar. A record shows the object
// at its start (optionally pulsing while it fades in), flies it along an arc that bulges in size toward
// its slot (or toward a holder element, or toward any target element for objects that are no items),
// drags particle trails behind it, and on arrival hands the item over to its bar: the slot shows the item,
// the count rises, the name shows as a tooltip and the pick-up layers of the HUD play their effect.
// Records come from a pool and return to it, so flights allocate nothing once the pool is warm.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class MImageAsset;
class MName;
class MParticleWorld;
class MRenderer;
class MScene;
struct MElement;
struct MHudTuning;
struct MInventoryItem;
struct MParticleEmitter;

/// The eased curve shared by the pre-picking pulse and the bar's wobble: six cosine segments between
/// factors F0..F5 (then 1), ending at the running totals `totals` (ticks, T0 = 0). The first segment i
/// with t <= Ti gives F(i-1) + (Fi - F(i-1)) x (1 - cos(pi x (t - T(i-1)) / (Ti - T(i-1)))) / 2; after
/// the last total the curve is 1. An empty segment (equal totals) gives its start factor.
float MStepCurve(const float totals[6], const float factors[6], float t);

/// Where and how a flying image is drawn: its pivot point, size, pivot fractions, angle (degrees) and alpha.
struct MFlightPlacement {
  float x = 0.0f, y = 0.0f;
  float width = 0.0f, height = 0.0f;
  float pivotX = 0.5f, pivotY = 0.5f;
  float angle = 0.0f;
  float alpha = 1.0f;
};

/// One picking animation. States: 1 shown at the start, 2 flying, 3 arrived (the pick-up effect plays),
/// 0 done.
struct MPickingRecord {
  static constexpr int kTrails = 2;
  static constexpr int kArrivals = 2;

  MInventoryItem* item = nullptr;  // null for objects that fly to a target element
  MImageAsset* image = nullptr;    // the image that flies (may be null: nothing drawn)
  float arcHeight = 100.0f;
  float bulge = 1.0f;
  float fade = 0.5f;
  float startX = 0.0f, startY = 0.0f, startW = 0.0f, startH = 0.0f;
  float startPivotX = 0.5f, startPivotY = 0.5f, startAngle = 0.0f;
  float targetX = 0.0f, targetY = 0.0f, targetW = 0.0f, targetH = 0.0f;
  float targetPivotX = 0.5f, targetPivotY = 0.5f, targetAngle = 0.0f;
  int state = 2;
  int counter = 0;
  MParticleEmitter* trails[kTrails] = {};
  int emission = 0;  // the trails' emission level (0, or 2 while the image flies)
  MElement* arrivals[kArrivals] = {};
  bool arrived = false;
  bool finished = false;
  MPickingRecord* nextFree = nullptr;
};

/// Places the image of a flight at its counter: h = counter / `length` (length at least 1); the position
/// moves straight from start to target and rises by arc x (h - h^2); the longer side of the start size
/// interpolates toward the target's and the other follows in proportion, both x (1 + bulge x (h - h^2));
/// pivot and angle interpolate; alpha is 1 for an item, else fades out over the last `fade` of the way.
void MPlaceFlight(const MPickingRecord& record, int length, MFlightPlacement* out);

/// What the flights need from the inventory. The inventory implements it; tests use their own.
class MPickingHost {
 public:
  virtual ~MPickingHost() = default;
  /// The item gains one held object through the bar's count rules (appended to its bar when it enters).
  virtual void PickOne(MInventoryItem* item) = 0;
  /// The item's bar is asked to scroll so that the item shows.
  virtual void ForcePosition(MInventoryItem* item) = 0;
  /// The bar stays wanted for `ticks` ticks.
  virtual void HoldBar(int ticks) = 0;
  /// The image that flies toward `item`: the plain image of count step 0 of the version named `version`
  /// (null: the version in use). Null when the item has none.
  virtual MImageAsset* FlightImage(MInventoryItem* item, const MName* version) = 0;
  /// A flight arrived at `item`: every other item of its bar whose tooltip runs with more than 25 ticks
  /// left is moved to its last 25 ticks.
  virtual void ShortenBarTooltips(MInventoryItem* item) = 0;
};

/// The arguments of a picking animation (`start_picking_anim`).
struct MPickingStart {
  MElement* element = nullptr;  // the picked element
  MElement* target = nullptr;   // where a non-item flies
  float arcHeight = 100.0f;
  float bulge = 1.0f;
  float fade = 0.5f;
  int state = 2;
  MElement* trails[MPickingRecord::kTrails] = {};
  const MName* version = nullptr;
  MElement* arrivals[MPickingRecord::kArrivals] = {};
};

/// The picking animations of one engine: the list of records, their pool and the scenes they use.
/// Main thread only. The last one made is the current one (for the built-ins).
class MPickingAnimations {
 public:
  static constexpr int kPoolBlock = 32;
  /// Ticks in state 3 before the record finishes.
  static constexpr int kArrivalTicks = 78;
  /// How far the target follows a moving slot per tick (pixels, and pixels of size).
  static constexpr float kFollowStep = 2.0f;

  MPickingAnimations();
  ~MPickingAnimations();
  MPickingAnimations(const MPickingAnimations&) = delete;
  MPickingAnimations& operator=(const MPickingAnimations&) = delete;

  /// The current animations (the last made and not yet destroyed), or null.
  static MPickingAnimations* Current();

  /// Lends what the flights use: the inventory, the tuning block, the particle store. Any may be null
  /// (no bar work, the defaults, no trails or arrival effects).
  void SetHost(MPickingHost* host) { m_host = host; }
  void SetTuning(const MHudTuning* tuning) { m_tuning = tuning; }
  void SetParticles(MParticleWorld* particles) { m_particles = particles; }
  /// The `hud` scene (trails and arrival effects live there, with the elements `pickup_back` and
  /// `pickup_front`) and the `over_hud` scene whose camera space the flights use (null: the screen).
  void SetScenes(MScene* hud, MScene* overHud);
  MElement* PickupBack() const { return m_pickupBack; }
  MElement* PickupFront() const { return m_pickupFront; }

  /// Starts a picking animation; returns the record, or null when nothing starts (no element; an item
  /// with nothing left to obtain; neither an item nor a target).
  MPickingRecord* Start(const MPickingStart& start);
  /// One game tick of every record, last to first.
  void Step();
  /// Draws every record (trails, then the image unless arrived), last to first.
  void Draw(MRenderer* renderer);

  /// Finishes every unfinished flight toward `item` (its arrival included), as a replacement does.
  void FinishItem(MInventoryItem* item);
  /// Forgets `item` (it goes away): its records fly on without an item and nothing refers to it.
  void ForgetItem(MInventoryItem* item);
  /// Forgets everything of `scene` (it goes away): elements it holds, trails it carries.
  void ForgetScene(const MScene* scene);
  /// Forgets an element that goes away (an arrival effect, a trail's carrier, a pick-up layer).
  void ForgetElement(const MElement* element);
  /// Ends every record at once (no arrival); trails go back to the particle store.
  void Clear();

  /// Whether a flight toward an item without holder is under way (the bar is then held open).
  bool FlyingToBar() const;
  int Count() const { return static_cast<int>(m_list.size()); }
  MPickingRecord* At(int index) const { return m_list[static_cast<size_t>(index)]; }
  /// Records made so far (pool size).
  int Allocated() const { return m_allocated; }

  /// Where the record's image is drawn now (state 1 at its start, pulsing and fading in; state 2 on its
  /// flight). False when nothing is drawn (arrived, or another state).
  bool Placement(const MPickingRecord& record, MFlightPlacement* out) const;
  /// The pre-picking curve at t ticks (with the current tuning).
  float PrePickingScale(float t) const;
  /// The flight length in ticks (at least 1).
  int FlightTicks() const;
  /// The pre-picking length in ticks.
  int PrePickingTicks() const;

 private:
  MPickingRecord* Take();
  void Give(MPickingRecord* record);
  void Finish(MPickingRecord* r);
  void Arrive(MPickingRecord* r);
  void StopTrails(MPickingRecord* r);
  void StepRecord(MPickingRecord* r);
  void StepTrails(MPickingRecord* r);
  void DrawRecord(MRenderer* renderer, MPickingRecord* r);
  void PlacePickup(MElement* e, const MInventoryItem* item);
  MParticleEmitter* MakeTrail(MElement* carrier, float x, float y);

  std::vector<std::unique_ptr<MPickingRecord[]>> m_blocks;
  std::vector<MPickingRecord*> m_list;
  MPickingRecord* m_free = nullptr;
  int m_allocated = 0;
  MPickingHost* m_host = nullptr;
  const MHudTuning* m_tuning = nullptr;
  MParticleWorld* m_particles = nullptr;
  MScene* m_hud = nullptr;
  MScene* m_overHud = nullptr;
  MElement* m_pickupBack = nullptr;
  MElement* m_pickupFront = nullptr;
};

class MEngine;
class MInventory;

/// The engine's flights: picking animations over the engine's inventory (counts, the bar's scrolling and
/// hold counter, the item versions' images, arrival tooltips), its tuning and particles, plugged into the
/// inventory's picking hooks (its show/hide step steps them; `replace` and forgotten items finish or drop
/// theirs). One per engine, made right after the inventory.
class MInventoryFlights : public MPickingHost {
 public:
  MInventoryFlights(MEngine* engine, MInventory* inventory);
  ~MInventoryFlights() override;
  MInventoryFlights(const MInventoryFlights&) = delete;
  MInventoryFlights& operator=(const MInventoryFlights&) = delete;

  /// Finds the `hud` and `over_hud` scenes (after the scenes are loaded; again whenever they change).
  void BindScenes();
  MPickingAnimations& Animations() { return m_animations; }

  void PickOne(MInventoryItem* item) override;
  void ForcePosition(MInventoryItem* item) override;
  void HoldBar(int ticks) override;
  MImageAsset* FlightImage(MInventoryItem* item, const MName* version) override;
  void ShortenBarTooltips(MInventoryItem* item) override;

 private:
  MEngine* m_engine;
  MInventory* m_inventory;
  MPickingAnimations m_animations;
};

/// Installs `start_picking_anim`, `render_picking_animations` and `get_scale_factor` (forwarded from
/// script/). They act on MPickingAnimations::Current().
void MInstallPickingBuiltins();
