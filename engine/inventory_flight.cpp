// Picking animations: the record pool, the per-tick step, the curves and the drawing of flights.
#include "engine/inventory_flight.h"

#include <algorithm>
#include <cmath>

#include "assets/asset_image.h"
#include "assets/asset_particle_system.h"
#include "core/names.h"
#include "core/trig_tables.h"
#include "core/value.h"
#include "engine/engine.h"
#include "engine/engine_variables.h"
#include "engine/inventory.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "scene/anim_track.h"
#include "scene/element.h"
#include "scene/inventory_item.h"
#include "scene/particle_emitter.h"
#include "scene/properties.h"
#include "scene/scene.h"
#include "script/builtins.h"
#include "script/script_machine.h"

namespace {

// Set by the constructor and cleared by the destructor only while it still points at that
// instance; the built-ins reach the flights through it via Current().
MPickingAnimations* gCurrent = nullptr;

// Built once, on first use, for when no tuning block is lent; apart from hudPickingAnimTime, every
// field keeps what MHudTuning's default construction gives it.
const MHudTuning& DefaultTuning() {
  static const MHudTuning tuning = [] {
    MHudTuning t;
    t.hudPickingAnimTime = 1.5f;  // the value once the tuning is read
    return t;
  }();
  return tuning;
}

int Ticks(float seconds) { return static_cast<int>(RoundHalfAway(static_cast<double>(seconds) * 100.0)); }

// Also maps NaN to 0, because NaN fails the first comparison.
float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Moves `value` toward `goal` by at most `step`.
float Approach(float value, float goal, float step) {
  // A NaN goal fails the self-comparison and leaves the value as it is. Example: value 10, goal
  // 15, step 2 gives 12; value 14.5 lies within the step of 15 and snaps to 15.
  if (!(goal == goal)) return value;
  if (value < goal - step) return value + step;
  if (value > goal + step) return value - step;
  return goal;
}

// The particle system an element carries, or null.
MParticleSystemAsset* SystemOf(const MElement* e) {
  // Gives null for a null element, an element without visual, or a particle asset of another kind.
  MAsset* asset = e && e->visual ? e->visual->particles : nullptr;
  return asset && asset->Kind() == kAssetParticleSystem ? static_cast<MParticleSystemAsset*>(asset) : nullptr;
}

// The image an element shows: its image element's, else its own.
MImageAsset* ImageOf(const MElement* e) {
  // Needs a non-null `e`; callers pass either the picked element or the element its Picking_image
  // variable names.
  const MElement* source = e->imageElement ? e->imageElement : e;
  return source->visual ? source->visual->image : nullptr;
}

// A scene position and size carried to the screen by the scene's camera (scale and translation), then
// into the camera space of `to` (null: the screen).
void ToSpace(const MScene* from, const MScene* to, float* x, float* y, float* w, float* h) {
  // With a null `from`, the values count as screen values already. Example: camera sx 2, tx 10
  // turns x 5 into 20; a `to` camera with sx 4, tx 0 turns that into 5. A zero scale or a NaN
  // quotient yields 0.
  if (from) {
    const MSceneCamera& c = from->cameraTransform;
    *x = *x * c.sx + c.tx;
    *y = *y * c.sy + c.ty;
    if (w) *w *= c.sx;
    if (h) *h *= c.sy;
  }
  if (to) {
    const MSceneCamera& c = to->cameraTransform;
    auto divide = [](float a, float b) {
      const float r = b != 0.0f ? a / b : 0.0f;
      return r == r ? r : 0.0f;
    };
    *x = divide(*x - c.tx, c.sx);
    *y = divide(*y - c.ty, c.sy);
    if (w) *w = divide(*w, c.sx);
    if (h) *h = divide(*h, c.sy);
  }
}

// Sets or clears the visible and active bits together. When the flags would not change it returns
// early, so an element is marked script-changed and dirty only on a real change.
void ShowElement(MElement* e, bool show) {
  if (!e) return;
  const uint32_t bits = kElementVisible | kElementActive;
  const uint32_t flags = show ? (e->flags | bits) : (e->flags & ~bits);
  if (flags == e->flags) return;
  e->flags = flags | kElementScriptChanged;
  e->dirty = 1;
}

// The names of the `item` and `Picking_image` variables and of the two pick-up elements, interned
// once and shared by every lookup.
struct FlightWords {
  MName* item = nullptr;
  MName* pickingImage = nullptr;
  MName* pickupBack = nullptr;
  MName* pickupFront = nullptr;
};

const FlightWords& Words() {
  static const FlightWords w = [] {
    FlightWords t;
    t.item = InternPermanent("item");
    t.pickingImage = InternPermanent("Picking_image");
    t.pickupBack = InternPermanent("pickup_back");
    t.pickupFront = InternPermanent("pickup_front");
    return t;
  }();
  return w;
}

}  // namespace

// ---- curves

float MStepCurve(const float totals[6], const float factors[6], float t) {
  // The first segment runs from t 0 at factors[0] to totals[0] at factors[1]. Example: totals[0]
  // 10, factors 0.5 then 1.5, t 5: span 10, turn 90, cos 0, result 0.5 + 1.0 x 0.5 = 1.0. The
  // first total not below t wins, so the totals are read as ascending.
  float previousTotal = 0.0f;
  float previousFactor = factors[0];
  for (int i = 1; i <= 6; ++i) {
    const float total = totals[i - 1];
    const float factor = i < 6 ? factors[i] : 1.0f;
    if (t <= total) {
      const float span = total - previousTotal;
      // Only an exactly zero span lands here, which avoids dividing by zero.
      if (!(span != 0.0f)) return previousFactor;
      const float turn = 180.0f * (t - previousTotal) / span;
      return previousFactor + (factor - previousFactor) * (1.0f - CosDegrees(turn)) * 0.5f;
    }
    previousTotal = total;
    previousFactor = factor;
  }
  return 1.0f;
}

void MPlaceFlight(const MPickingRecord& r, int length, MFlightPlacement* out) {
  // Example: startY 500, targetY 100, arc 100, counter 75 of 150: h 0.5, rise 0.25, y = 300 - 25 =
  // 275.
  const float h = static_cast<float>(r.counter) / static_cast<float>(length > 0 ? length : 1);
  const float rise = h - h * h;
  out->x = r.startX + (r.targetX - r.startX) * h;
  out->y = r.startY + (r.targetY - r.startY) * h - r.arcHeight * rise;
  float w, hh;
  // The longer start side interpolates and the other keeps the start aspect. Example: start 40x20,
  // target width 80, h 0.5: 60x30; bulge 1 swells it by 1.25 to 75x37.5.
  if (r.startW > r.startH) {
    w = r.startW + h * (r.targetW - r.startW);
    hh = r.startW != 0.0f ? r.startH * w / r.startW : 0.0f;
  } else {
    hh = r.startH + h * (r.targetH - r.startH);
    w = r.startH != 0.0f ? r.startW * hh / r.startH : 0.0f;
  }
  const float swell = 1.0f + r.bulge * rise;
  out->width = w * swell;
  out->height = hh * swell;
  out->pivotX = r.startPivotX + (r.targetPivotX - r.startPivotX) * h;
  out->pivotY = r.startPivotY + (r.targetPivotY - r.startPivotY) * h;
  out->angle = r.startAngle + (r.targetAngle - r.startAngle) * h;
  // Example for a non-item: fade 0.5 at h 0.75 gives 0.25 / 0.5 = 0.5, while h up to 0.5 clamps to
  // 1. The 0.001 floor keeps a zero or negative fade from dividing by zero.
  out->alpha = r.item ? 1.0f : Clamp01((1.0f - h) / std::max(r.fade, 0.001f));
}

// ---- the list and its pool

MPickingAnimations::MPickingAnimations() {
  m_list.reserve(kPoolBlock);
  // Each new instance becomes the current one, and the built-ins then act on it.
  gCurrent = this;
}

MPickingAnimations::~MPickingAnimations() {
  // Clear hands the trails back to the particle store before the member blocks that hold the
  // records are freed.
  Clear();
  if (gCurrent == this) gCurrent = nullptr;
}

MPickingAnimations* MPickingAnimations::Current() { return gCurrent; }

void MPickingAnimations::SetScenes(MScene* hud, MScene* overHud) {
  m_hud = hud;
  m_overHud = overHud;
  // A null hud also clears both pick-up elements.
  m_pickupBack = hud ? hud->FindElement(Words().pickupBack) : nullptr;
  m_pickupFront = hud ? hud->FindElement(Words().pickupFront) : nullptr;
}

MPickingRecord* MPickingAnimations::Take() {
  // An empty free list gets a fresh block of kPoolBlock records, threaded so that the block's last
  // record is taken first. Records are never freed one by one, only with the whole pool.
  if (!m_free) {
    std::unique_ptr<MPickingRecord[]> block(new MPickingRecord[kPoolBlock]);
    for (int i = 0; i < kPoolBlock; ++i) {
      block[i].nextFree = m_free;
      m_free = &block[i];
    }
    m_blocks.push_back(std::move(block));
    m_allocated += kPoolBlock;
    // The list never needs more room than the pool has records.
    m_list.reserve(static_cast<size_t>(m_allocated));
  }
  // Resetting to a default record also clears arrived, finished, counter and nextFree, and sets
  // state back to 2.
  MPickingRecord* r = m_free;
  m_free = r->nextFree;
  *r = MPickingRecord();
  return r;
}

void MPickingAnimations::Give(MPickingRecord* r) {
  // Without a particle store the trail pointers are simply dropped. The other fields stay as they
  // are until Take resets them.
  for (MParticleEmitter*& trail : r->trails) {
    if (trail && m_particles) m_particles->ReleaseEmitter(trail);
    trail = nullptr;
  }
  r->item = nullptr;
  r->image = nullptr;
  r->nextFree = m_free;
  m_free = r;
}

int MPickingAnimations::FlightTicks() const {
  // The floor of 1 keeps MPlaceFlight from dividing by zero and lets state 2 end. The default 1.5
  // s gives 150 ticks.
  const int ticks = Ticks((m_tuning ? *m_tuning : DefaultTuning()).hudPickingAnimTime);
  return ticks > 0 ? ticks : 1;
}

int MPickingAnimations::PrePickingTicks() const {
  // May be 0 or negative, and then state 1 moves on to state 2 on its first tick.
  return Ticks((m_tuning ? *m_tuning : DefaultTuning()).hudPrePickingAnimTime);
}

float MPickingAnimations::PrePickingScale(float t) const {
  const MHudTuning& tuning = m_tuning ? *m_tuning : DefaultTuning();
  return MStepCurve(tuning.hudPrePickingTime, tuning.hudPrePickingFactor, t);
}

bool MPickingAnimations::FlyingToBar() const {
  // Only unfinished item flights with no holder count; flights toward a holder or a target element
  // do not.
  for (const MPickingRecord* r : m_list)
    if (!r->finished && r->item && !r->item->holder) return true;
  return false;
}

// ---- start

MParticleEmitter* MPickingAnimations::MakeTrail(MElement* carrier, float x, float y) {
  // Nothing is made without a particle store or a particle system on the carrier.
  MParticleSystemAsset* system = SystemOf(carrier);
  if (!m_particles || !system) return nullptr;
  MParticleEmitter* e = m_particles->CreateEmitter(system, carrier, m_hud);
  if (!e) return nullptr;
  // A trail is drawn where the image flies, not around its carrier element.
  e->owner = nullptr;
  // Restarted, then put at the flight's start point; DrawRecord moves it along with the image.
  m_particles->Restart(e);
  e->positionX = x;
  e->positionY = y;
  return e;
}

MPickingRecord* MPickingAnimations::Start(const MPickingStart& s) {
  MElement* e = s.element;
  if (!e) return nullptr;
  // The element is marked as changed even when no record starts.
  e->flags |= kElementScriptChanged;
  e->dirty = 1;
  const MValue& held = e->variables.Get(Words().item);
  MInventoryItem* item = held.Tag() == kTagItem ? held.As<MInventoryItem>() : nullptr;
  // When every object of the item has been used, nothing starts and no counts change.
  if (item && item->totalCount == item->usedCount) return nullptr;
  if (!item && !s.target) return nullptr;

  MPickingRecord* r = Take();
  MScene* scene = e->scene;
  if (item) {
    // Raised here and lowered by Arrive, which never lets it go below 0.
    ++item->pendingPickups;
    if (m_host) m_host->PickOne(item);
    if (!item->holder && m_host) m_host->ForcePosition(item);
    r->item = item;
    r->image = m_host ? m_host->FlightImage(item, s.version) : nullptr;
    // The start is taken in the element's scene and carried into over_hud space. For an item, the
    // start size is the item's width and height, not the element's.
    r->startX = e->absX;
    r->startY = e->absY;
    r->startW = item->width;
    r->startH = item->height;
    ToSpace(scene, m_overHud, &r->startX, &r->startY, &r->startW, &r->startH);
    // The holder's rectangle and pivots are used as they are, without ToSpace.
    if (MElement* holder = item->holder) {
      r->targetX = holder->absX;
      r->targetY = holder->absY;
      r->targetW = holder->absW;
      r->targetH = holder->absH;
      r->targetPivotX = holder->pivotX;
      r->targetPivotY = holder->pivotY;
      r->startPivotX = e->pivotX;
      r->startPivotY = e->pivotY;
    } else {
      // The slot target is only the starting value; StepRecord makes it follow the item's target
      // while the record flies.
      r->targetX = item->targetX;
      r->targetY = item->targetY;
      r->targetW = item->width;
      r->targetH = item->height;
    }
  } else {
    const MValue& picking = e->variables.Get(Words().pickingImage);
    // The element named by Picking_image supplies the image and the start size; without one, the
    // picked element does. Only the position goes through ToSpace.
    MElement* imageElement = picking.Tag() == kTagElement ? picking.As<MElement>() : e;
    r->image = ImageOf(imageElement);
    r->startX = e->absX;
    r->startY = e->absY;
    ToSpace(scene, m_overHud, &r->startX, &r->startY, nullptr, nullptr);
    r->startW = imageElement->absW;
    r->startH = imageElement->absH;
    r->startPivotX = e->pivotX;
    r->startPivotY = e->pivotY;
    // targetAngle stays at the reset value 0, so the image turns back to 0 over the flight.
    r->startAngle = e->channels[kChannelAngle];
    MElement* t = s.target;
    r->targetX = t->absX;
    r->targetY = t->absY;
    r->targetW = t->absW;
    r->targetH = t->absH;
    r->targetPivotX = t->pivotX;
    r->targetPivotY = t->pivotY;
  }
  r->arcHeight = s.arcHeight;
  r->bulge = s.bulge;
  r->fade = s.fade;
  // State 1 starts with the pre-picking pulse and 2 flies at once; any other value is finished by
  // StepRecord's default branch on the first tick.
  r->state = s.state;
  r->counter = 0;
  for (int i = 0; i < MPickingRecord::kTrails; ++i)
    r->trails[i] = s.trails[i] ? MakeTrail(s.trails[i], r->startX, r->startY) : nullptr;
  r->emission = 0;
  for (int i = 0; i < MPickingRecord::kArrivals; ++i) r->arrivals[i] = s.arrivals[i];
  // The reserve in Take guarantees room, so this never reallocates.
  m_list.push_back(r);
  return r;
}

// ---- step

void MPickingAnimations::StopTrails(MPickingRecord* r) {
  // Only marks the trails finished. The record keeps its pointers until StepTrails finds an
  // emitter no longer emitting and releases it.
  for (MParticleEmitter* trail : r->trails)
    if (trail) trail->finished = 1;
}

void MPickingAnimations::Arrive(MPickingRecord* r) {
  // The arrived flag lets Finish, the state 2 path and the step each call Arrive without repeating
  // its effects.
  if (r->arrived) return;
  r->arrived = true;
  if (MInventoryItem* item = r->item) {
    item->slotAlpha = 1.0f;
    if (item->pendingPickups > 0) --item->pendingPickups;
  }
  StopTrails(r);
  if (MInventoryItem* item = r->item) {
    // The other tooltips of the bar are cut short first, then the arrived item's tooltip restarts
    // with the full picked-item length.
    if (m_host) m_host->ShortenBarTooltips(item);
    item->tooltipTicks = 0;
    item->tooltipLength = Ticks((m_tuning ? *m_tuning : DefaultTuning()).pickedItemTooltipTime);
  }
}

void MPickingAnimations::Finish(MPickingRecord* r) {
  // Arrive runs first, so a finished record has always arrived. Both pick-up layers are hidden
  // whatever the record's state.
  if (r->finished) return;
  Arrive(r);
  r->state = 0;
  // The bar is held only after a flight to an item without holder.
  if (r->item && !r->item->holder && m_host)
    m_host->HoldBar(Ticks((m_tuning ? *m_tuning : DefaultTuning()).forceInventoryByPickingAnimationTimeout));
  ShowElement(m_pickupBack, false);
  ShowElement(m_pickupFront, false);
  r->finished = true;
}

void MPickingAnimations::PlacePickup(MElement* e, const MInventoryItem* item) {
  if (!e || !item) return;
  // The script-XY flag makes the element take these X and Y channel values, which puts it on the
  // item's slot.
  e->flags |= kElementScriptXY;
  e->channels[kChannelX] = item->x;
  e->channels[kChannelY] = item->y;
  e->dirty = 1;
}

void MPickingAnimations::StepRecord(MPickingRecord* r) {
  MInventoryItem* item = r->item;
  // Each side moves at most kFollowStep per tick, so a slot that scrolls 10 px is caught up with
  // in 5 ticks.
  if (!r->finished && item && !item->holder) {
    r->targetX = Approach(r->targetX, item->targetX, kFollowStep);
    r->targetY = Approach(r->targetY, item->targetY, kFollowStep);
    r->targetW = Approach(r->targetW, item->width, kFollowStep);
    r->targetH = Approach(r->targetH, item->height, kFollowStep);
  }
  switch (r->state) {
    case 1:
      // Counts the pre-picking ticks and then starts the flight with its counter back at 0.
      if (++r->counter >= PrePickingTicks()) {
        r->state = 2;
        r->counter = 0;
      }
      break;
    case 2: {
      const int length = FlightTicks();
      ++r->counter;
      // Trails stop while the image still flies. With 150 ticks they stop at counter 145.
      if (r->counter >= length - 5) StopTrails(r);
      if (r->counter < length) break;
      // A non-item ends on arrival, and so does an item with a holder, with no pick-up effect.
      if (!item) {
        Finish(r);
        break;
      }
      Arrive(r);
      if (item->holder) {
        Finish(r);
        break;
      }
      // For an item in the bar, state 3 plays the pick-up layers on its slot.
      r->state = 3;
      r->counter = 0;
      if (m_pickupBack) {
        PlacePickup(m_pickupBack, item);
        // The back layer is only placed and animated here; state 3 shows it once its time is not
        // negative.
        MAnimateElement(m_pickupBack, -25.0f, 0.0f, 1.0f, true, nullptr, true);
      }
      if (m_pickupFront) {
        ShowElement(m_pickupFront, true);
        PlacePickup(m_pickupFront, item);
        MAnimateElement(m_pickupFront, 0.0f, 0.0f, 1.0f, true, nullptr, true);
      }
      break;
    }
    case 3:
      // The layers are placed again each tick, so they stay on a slot that moves.
      if (item) {
        PlacePickup(m_pickupBack, item);
        PlacePickup(m_pickupFront, item);
        ShowElement(m_pickupFront, true);
      }
      // Arrival effects are emitted once, on the first tick of state 3, at the target point.
      if (r->counter == 0 && m_particles) {
        for (MElement* arrival : r->arrivals) {
          MParticleSystemAsset* system = SystemOf(arrival);
          if (system) m_particles->Emit(system, arrival, m_hud, nullptr, r->targetX, r->targetY, 1.0f, 1.0f, 1.0f);
        }
      }
      // The counter reaches 79 on the 79th tick in state 3, and that tick finishes the record.
      if (++r->counter > kArrivalTicks) {
        Finish(r);
      } else if (m_pickupBack && m_pickupBack->time >= 0.0f) {
        ShowElement(m_pickupBack, true);
      }
      break;
    // Covers state 0 and any unknown state given by a script.
    default:
      Finish(r);
      break;
  }
}

void MPickingAnimations::StepTrails(MPickingRecord* r) {
  for (MParticleEmitter*& trail : r->trails) {
    if (!trail) continue;
    if (trail->emitting) {
      // A live trail is updated at the record's emission level, which is 0 until the image is
      // first drawn in flight.
      if (m_particles) m_particles->Update(trail, r->emission);
    } else {
      // A trail that stopped emitting is released and its slot nulled, which lets Step recycle the
      // record.
      if (m_particles) m_particles->ReleaseEmitter(trail);
      trail = nullptr;
    }
  }
}

void MPickingAnimations::Step() {
  // Walking backward makes the swap with the last entry safe: the moved record has already been
  // stepped. The list order changes as a result.
  for (size_t i = m_list.size(); i-- > 0;) {
    MPickingRecord* r = m_list[i];
    StepRecord(r);
    StepTrails(r);
    // Checks two trails, matching kTrails. A record is kept until both trails are released.
    if (r->finished && !r->trails[0] && !r->trails[1]) {
      m_list[i] = m_list.back();
      m_list.pop_back();
      Give(r);
    }
  }
}

// ---- drawing

namespace {

// One quad of the whole image with its pivot at (x, y), rotated as elements are.
void DrawImageQuad(MRenderer* renderer, MImageAsset* image, const MFlightPlacement& p) {
  // Nothing is drawn for an alpha of zero or NaN, for a missing texture, or for a texture that is
  // not loaded.
  if (!renderer || !image || !(p.alpha > 0.0f)) return;
  MImageAsset* atlas = image->Atlas();
  MTexture* texture = atlas ? atlas->Texture() : image->Texture();
  if (!texture || !texture->Loaded() || texture->width <= 0 || texture->height <= 0) return;
  float s0 = 0.0f, t0 = 0.0f, s1 = 1.0f, t1 = 1.0f;
  if (atlas) {
    const float tw = static_cast<float>(texture->width), th = static_cast<float>(texture->height);
    // Atlas pixel bounds become texture coordinates. Example: 256 px wide, image at x 64 and 32
    // wide gives s 0.25 to 0.375.
    s0 = static_cast<float>(image->AtlasX()) / tw;
    t0 = static_cast<float>(image->AtlasY()) / th;
    s1 = static_cast<float>(image->AtlasX() + image->Width()) / tw;
    t1 = static_cast<float>(image->AtlasY() + image->Height()) / th;
  }
  const float uv[8] = {s0, t0, s1, t0, s1, t1, s0, t1};
  const float c = CosDegrees(p.angle), n = SinDegrees(p.angle);
  // Corners are taken relative to the pivot, scaled by the size, and then rotated. Example: at 90
  // degrees the corner (10, 0) becomes (0, -10) before the offset.
  const float x0 = -p.pivotX * p.width, y0 = -p.pivotY * p.height;
  const float lx[4] = {x0, x0 + p.width, x0 + p.width, x0};
  const float ly[4] = {y0, y0, y0 + p.height, y0 + p.height};
  float xy[8];
  for (int i = 0; i < 4; ++i) {
    xy[2 * i] = lx[i] * c + ly[i] * n + p.x;
    xy[2 * i + 1] = ly[i] * c - lx[i] * n + p.y;
  }
  // An alpha of 0.5 gives lround(127.5) = 128.
  const uint8_t alpha = static_cast<uint8_t>(std::lround(Clamp01(p.alpha) * 255.0f));
  renderer->DrawQuad(texture, nullptr, nullptr, uv, xy, MColor{255, 255, 255, alpha}, kBlendAlpha);
}

}  // namespace

bool MPickingAnimations::Placement(const MPickingRecord& r, MFlightPlacement* p) const {
  // An arrived record draws no image, so state 3 shows only trails and the pick-up layers.
  if (r.arrived) return false;
  if (r.state == 2) {
    MPlaceFlight(r, FlightTicks(), p);
    return true;
  }
  if (r.state != 1) return false;
  const MHudTuning& tuning = m_tuning ? *m_tuning : DefaultTuning();
  // The pulse applies while counter is below the pre-picking length, and the scale is 1 after
  // that.
  const float scale = r.counter >= PrePickingTicks() ? 1.0f : PrePickingScale(static_cast<float>(r.counter));
  const int fadeTicks = Ticks(tuning.hudPrePickingFadeTime);
  p->x = r.startX;
  p->y = r.startY;
  p->width = r.startW * scale;
  p->height = r.startH * scale;
  p->pivotX = r.startPivotX;
  p->pivotY = r.startPivotY;
  p->angle = r.startAngle;
  // Fade-in example: a fade of 20 ticks at counter 5 gives 0.25. A fade under 1 tick gives full
  // alpha at once.
  p->alpha = fadeTicks < 1 ? 1.0f : Clamp01(static_cast<float>(r.counter) / static_cast<float>(fadeTicks));
  return true;
}

void MPickingAnimations::DrawRecord(MRenderer* renderer, MPickingRecord* r) {
  // Trails are drawn even when no image is, so they can die out after arrival.
  if (m_particles)
    for (MParticleEmitter* trail : r->trails)
      if (trail) m_particles->Draw(trail, 1.0f);
  MFlightPlacement p;
  if (!Placement(*r, &p)) return;
  if (r->state == 2) {
    // The trails follow the image and emit while it flies.
    for (MParticleEmitter* trail : r->trails) {
      if (!trail) continue;
      trail->positionX = p.x;
      trail->positionY = p.y;
    }
    // Left at 2 after the flight; StepTrails uses this level from the next tick on.
    r->emission = 2;
  }
  DrawImageQuad(renderer, r->image, p);
}

void MPickingAnimations::Draw(MRenderer* renderer) {
  // Same back-to-front order as Step.
  for (size_t i = m_list.size(); i-- > 0;) DrawRecord(renderer, m_list[i]);
}

// ---- forgetting

void MPickingAnimations::FinishItem(MInventoryItem* item) {
  // The finished records leave the list in a later Step, once their trails are released.
  if (!item) return;
  for (MPickingRecord* r : m_list)
    if (r->item == item && !r->finished) Finish(r);
}

// Arrive is not run: pendingPickups, the tooltips, the bar hold and the pick-up layers stay as
// they are. Being marked arrived, the record draws no more image.
void MPickingAnimations::ForgetItem(MInventoryItem* item) {
  if (!item) return;
  for (MPickingRecord* r : m_list) {
    if (r->item != item) continue;
    // The flight ends where it is: without its item there is no slot to land in.
    StopTrails(r);
    r->item = nullptr;
    r->arrived = true;
    r->finished = true;
    r->state = 0;
  }
}

void MPickingAnimations::ForgetScene(const MScene* scene) {
  // Clears arrival elements and releases trails tied to the scene, either directly or through
  // their element.
  if (!scene) return;
  for (MPickingRecord* r : m_list) {
    for (MElement*& arrival : r->arrivals)
      if (arrival && arrival->scene == scene) arrival = nullptr;
    for (MParticleEmitter*& trail : r->trails) {
      if (trail && (trail->scene == scene || (trail->element && trail->element->scene == scene))) {
        if (m_particles) m_particles->ReleaseEmitter(trail);
        trail = nullptr;
      }
    }
  }
  // Losing the hud clears the hud and both pick-up elements; over_hud is kept unless it is the
  // same scene.
  if (m_hud == scene) SetScenes(nullptr, m_overHud == scene ? nullptr : m_overHud);
  if (m_overHud == scene) m_overHud = nullptr;
}

void MPickingAnimations::Clear() {
  // Records are returned without Arrive, so pendingPickups is not lowered.
  for (MPickingRecord* r : m_list) Give(r);
  m_list.clear();
}

void MPickingAnimations::ForgetElement(const MElement* element) {
  // Arrival slots and trails that refer to the element are cleared, as are the pick-up layers when
  // they are this element.
  if (!element) return;
  for (MPickingRecord* r : m_list) {
    for (MElement*& arrival : r->arrivals)
      if (arrival == element) arrival = nullptr;
    for (MParticleEmitter*& trail : r->trails) {
      if (trail && (trail->element == element || trail->owner == element)) {
        if (m_particles) m_particles->ReleaseEmitter(trail);
        trail = nullptr;
      }
    }
  }
  if (m_pickupBack == element) m_pickupBack = nullptr;
  if (m_pickupFront == element) m_pickupFront = nullptr;
}

// ---- the engine's flights

MInventoryFlights::MInventoryFlights(MEngine* engine, MInventory* inventory) : m_engine(engine), m_inventory(inventory) {
  // The animations use this object as host and take the engine's tuning and particle store;
  // without an engine they use the default tuning and have no trails.
  m_animations.SetHost(this);
  if (engine) {
    m_animations.SetTuning(&engine->Tuning());
    m_animations.SetParticles(&engine->Particles());
  }
  if (inventory) {
    // The hooks are plain functions with a user pointer; these lambdas capture nothing, so they
    // convert to function pointers. The draw hook uses the global renderer.
    MPickingHooks hooks;
    hooks.user = this;
    hooks.step = [](void* user) { static_cast<MInventoryFlights*>(user)->m_animations.Step(); };
    hooks.draw = [](void* user) { static_cast<MInventoryFlights*>(user)->m_animations.Draw(MRenderer::Get()); };
    hooks.finishToward = [](MInventoryItem* item, void* user) {
      static_cast<MInventoryFlights*>(user)->m_animations.FinishItem(item);
    };
    hooks.forget = [](MInventoryItem* item, void* user) {
      static_cast<MInventoryFlights*>(user)->m_animations.ForgetItem(item);
    };
    hooks.flyingToBar = [](void* user) { return static_cast<MInventoryFlights*>(user)->m_animations.FlyingToBar(); };
    hooks.elementGone = [](const MElement* element, void* user) {
      static_cast<MInventoryFlights*>(user)->m_animations.ForgetElement(element);
    };
    hooks.sceneGone = [](const MScene* scene, void* user) {
      static_cast<MInventoryFlights*>(user)->m_animations.ForgetScene(scene);
    };
    inventory->SetPickingHooks(hooks);
  }
  // Runs on every construction, which installs the built-ins again.
  MInstallPickingBuiltins();
}

MInventoryFlights::~MInventoryFlights() {
  // The hooks are reset only while they still belong to this object.
  if (m_inventory && m_inventory->PickingHooks().user == this) m_inventory->SetPickingHooks(MPickingHooks());
}

void MInventoryFlights::BindScenes() {
  if (!m_engine) return;
  m_animations.SetScenes(m_engine->FindScene("hud"), m_engine->FindScene("over_hud"));
}

void MInventoryFlights::PickOne(MInventoryItem* item) {
  if (m_inventory) m_inventory->ChangeCounts(item, 1, 0, -1);
}

void MInventoryFlights::ForcePosition(MInventoryItem* item) {
  // Stores the item's own value in the engine variable that asks the bar to scroll to it.
  if (m_engine && item) m_engine->Values()[kEvForceInventoryPositionByItem] = item->self;
}

void MInventoryFlights::HoldBar(int ticks) {
  if (m_inventory) m_inventory->SetHoldCounter(ticks);
}

MImageAsset* MInventoryFlights::FlightImage(MInventoryItem* item, const MName* version) {
  const MItemVersion* v = m_inventory ? m_inventory->Version(item, version) : nullptr;
  // Gives null when the inventory or the version is missing.
  return v ? v->Image(0, 0) : nullptr;
}

void MInventoryFlights::ShortenBarTooltips(MInventoryItem* item) {
  MInventoryBar* bar = item ? item->bar : nullptr;
  if (!bar) return;
  for (MInventoryItem* other : bar->items) {
    // Example: length 100, ticks 30 leaves 70 > 25, so ticks becomes 75. The arriving item is in
    // the loop too, but Arrive restarts its tooltip right after.
    if (other->tooltipLength > 0 && other->tooltipLength - other->tooltipTicks > 25)
      other->tooltipTicks = other->tooltipLength - 25;
  }
}

// ---- built-ins

namespace {

MElement* ElementArg(int argc, const MValue* args, int i) {
  // A missing argument or one of another type gives null.
  return i < argc && args[i].Tag() == kTagElement ? args[i].As<MElement>() : nullptr;
}

float NumberArg(int argc, const MValue* args, int i, float fallback) {
  // A missing or non-number argument, or one that is not finite as a float (1e300 becomes
  // infinite), gives the fallback.
  if (i >= argc || !args[i].IsNumber()) return fallback;
  const float v = static_cast<float>(args[i].number);
  return std::isfinite(v) ? v : fallback;
}

// start_picking_anim element [target] [arc] [bulge] [fade] [state] [trail] [trail] [version] [arrival] [arrival]
void StartPickingAnim(MScriptMachine&, int argc, const MValue* args) {
  // Does nothing without current flights or an element argument. The record is not returned to the
  // script and nothing is pushed.
  MPickingAnimations* flights = MPickingAnimations::Current();
  MPickingStart s;
  s.element = ElementArg(argc, args, 0);
  if (!flights || !s.element) return;
  s.target = ElementArg(argc, args, 1);
  s.arcHeight = NumberArg(argc, args, 2, 100.0f);
  s.bulge = NumberArg(argc, args, 3, 1.0f);
  s.fade = NumberArg(argc, args, 4, 0.5f);
  // The state is rounded half away from zero, so 1.5 gives 2.
  s.state = static_cast<int>(RoundHalfAway(NumberArg(argc, args, 5, 2.0f)));
  s.trails[0] = ElementArg(argc, args, 6);
  s.trails[1] = ElementArg(argc, args, 7);
  // Any value at index 8 is turned into a name.
  s.version = 8 < argc ? ToName(args[8]) : nullptr;
  s.arrivals[0] = ElementArg(argc, args, 9);
  s.arrivals[1] = ElementArg(argc, args, 10);
  flights->Start(s);
}

// render_picking_animations
void RenderPickingAnimations(MScriptMachine&, int, const MValue*) {
  // Draws through the global renderer, and does nothing when there are no current flights.
  if (MPickingAnimations* flights = MPickingAnimations::Current()) flights->Draw(MRenderer::Get());
}

// get_scale_factor t
void GetScaleFactor(MScriptMachine& machine, int argc, const MValue* args) {
  // Always pushes a number; with no current flights it uses the default tuning's curve.
  const float t = NumberArg(argc, args, 0, 0.0f);
  MPickingAnimations* flights = MPickingAnimations::Current();
  const float scale = flights ? flights->PrePickingScale(t)
                              : MStepCurve(DefaultTuning().hudPrePickingTime, DefaultTuning().hudPrePickingFactor, t);
  machine.Push(MValue::Number(scale));
}

}  // namespace

void MInstallPickingBuiltins() {
  // The script names used for the three built-ins.
  MSetForwardedBuiltin("start_picking_anim", StartPickingAnim);
  MSetForwardedBuiltin("render_picking_animations", RenderPickingAnimations);
  MSetForwardedBuiltin("get_scale_factor", GetScaleFactor);
}
