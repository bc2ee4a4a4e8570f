/*
 * Runs timed per-element effects for a scene: key-frame animation on the element clock, fades that
 * show or hide, and blends of the script alpha. Each running effect is a pooled record on the
 * element (anim, fade, blend). The element also sits in one of the scene's lists (animating,
 * fading, blending), and kElementAnimating or an effectLists bit keeps it from being added twice.
 * MAnimateElement and MFadeElement start or retarget an effect, and MAdvanceEffects walks the
 * three lists once per update. MApplyFades and MReportEffects read the results afterwards; the
 * release functions return records to the world's pools and unlink elements. The script built-ins
 * convert seconds to ticks and apply to an element, a group's members or an array's elements.
 */
#include "scene/anim_effects.h"

#include <cmath>

#include "core/array.h"
#include "scene/element.h"
#include "scene/element_ops.h"
#include "scene/group.h"
#include "scene/properties.h"
#include "scene/scene.h"
#include "scene/scene_world.h"
#include "script/builtins.h"
#include "script/script_machine.h"

namespace {

// MSecondsToTicks clamps to this bound.
constexpr int kMaxTicks = 1000000000;

// Reports go nowhere when the scene has no world or the hook is unset; the hook gets its own user
// pointer back.
void Report(MElement* e, MEffectReport reason, void* task) {
  MSceneWorld* world = e->scene ? e->scene->world : nullptr;
  if (world && world->Hooks().reportEffect) world->Hooks().reportEffect(e, reason, task, world->Hooks().user);
}

// Effect lists are short and removals rare (an effect ending early): a search is fine.
void RemoveFrom(MPointerArray<MElement>& list, MElement* e) {
  // Only the match nearest the end is removed.
  for (size_t i = list.Count(); i-- > 0;) {
    if (list[i] == e) {
      list.RemoveAt(i);
      return;
    }
  }
}

// A looping visual (a nonzero loop time or at least two sprite frames) lets a forward animation
// ending at 0 run on instead of finishing.
bool Loops(const MElement* e) {
  const MVisual* v = e->visual;
  if (!v) return false;
  return v->loopTime != 0.0f || v->frames.columns * v->frames.rows >= 2;
}

// Returned by reference so callers can null the element's slot after freeing.
MFadeRecord*& RecordOf(MElement* e, MFadeKind kind) { return kind == kEffectBlend ? e->blend : e->fade; }

MPointerArray<MElement>& ListOf(MScene* scene, MFadeKind kind) {
  return kind == kEffectBlend ? scene->blending : scene->fading;
}

uint8_t ListBit(MFadeKind kind) { return kind == kEffectBlend ? kInBlendingList : kInFadingList; }

// progress / duration within 0..1; a duration of 0 (or less) counts as done.
float Fraction(const MFadeRecord* r) {
  // Example: progress 5 of 20 gives 0.25; a duration of 0 gives 1, so such an effect is drawn as
  // complete.
  if (r->duration <= 0 || r->progress >= r->duration) return 1.0f;
  if (r->progress <= 0) return 0.0f;
  return static_cast<float>(static_cast<double>(r->progress) / r->duration);
}

void LeaveList(MElement* e, MFadeKind kind) {
  const uint8_t bit = ListBit(kind);
  // The bit saves a list search for elements not in the list.
  if (!(e->effectLists & bit)) return;
  e->effectLists &= static_cast<uint8_t>(~bit);
  if (e->scene) RemoveFrom(ListOf(e->scene, kind), e);
}

// The end of a fade or blend: the final state, the record back to its pool. The caller removes the
// element from the list (`inList` tells whether it still has to).
void Finish(MElement* e, MFadeKind kind, bool inList) {
  MFadeRecord*& r = RecordOf(e, kind);
  if (!r) return;
  // A nonzero direction means in.
  const bool in = r->direction != 0;
  if (kind == kEffectFade) {
    // A finished fade out hides, deactivates and releases media, except for scratch elements. A
    // fade in needs nothing here because MFadeElement already showed the element. A blend snaps to
    // 1024 (full) or 0.
    if (!in && !(e->flags & kElementScratch)) {
      e->flags &= ~uint32_t(kElementVisible | kElementActive);
      MReleaseElementMedia(e);
    }
  } else {
    e->scriptAlpha = in ? 1024 : 0;
  }
  e->dirty = 1;
  // Needs e->scene; every caller has checked it.
  e->scene->world->FreeFade(r);
  r = nullptr;
  if (inList) LeaveList(e, kind);
}

// The channels of a visual that have keys, as bits.
uint16_t TrackMask(const MVisual* v) {
  uint16_t mask = 0;
  if (v && v->tracks) {
    for (int c = 0; c < kChannelCount; ++c) {
      if (v->tracks[c].keys && v->tracks[c].count) mask = static_cast<uint16_t>(mask | (1u << c));
    }
  }
  return mask;
}

// The last key time shared by every track in `mask` when it is above 0 (they loop together), else 0.
float CommonPeriod(const MVisual* v, uint32_t mask) {
  float period = 0.0f;
  for (int c = 0; c < kChannelCount; ++c) {
    if (!(mask & (1u << c))) continue;
    const MAnimTrack& track = v->tracks[c];
    // The mask guarantees count >= 1. Example: X and Y ending at 200 give a period of 200; adding
    // a Z ending at 150 gives 0 and no wrap.
    const float last = track.keys[track.count - 1].time;
    if (period == 0.0f) period = last;
    // A shared last time of 0 or less also yields 0.
    if (last != period || !(last > 0.0f)) return 0.0f;
  }
  return period;
}

// Track evaluation at the element's time, except the channels a script took over. A running record
// keeps the channel mask and each track's key pair, so a tick costs no search.
void EvaluateTracks(MElement* e, MAnimRecord* r, float halfW, float halfH) {
  const MVisual* v = e->visual;
  if (!v) return;
  uint32_t mask;
  float period = 0.0f;
  if (r) {
    // The cache is keyed on the visual pointer, so swapping the visual recomputes the mask and
    // period.
    if (r->tracksOf != v) {
      r->tracksOf = v;
      r->trackMask = TrackMask(v);
      r->period = CommonPeriod(v, r->trackMask);
    }
    mask = r->trackMask;
    period = r->period;
  } else {
    mask = TrackMask(v);
  }
  if (!mask) return;
  // Script-owned channels are removed after caching, so the cache stays valid per visual whatever
  // the flags.
  if (e->flags & kElementScriptXY) mask &= ~((1u << kChannelX) | (1u << kChannelY));
  if (e->flags & kElementScriptZ) mask &= ~(1u << kChannelZ);
  if (e->flags & kElementScriptAngle) mask &= ~(1u << kChannelAngle);
  if (!mask) return;
  // Element time is in ticks. Example: time 250 gives t 2.5; with period 2, trunc(1.25) = 1 and t
  // becomes 0.5. At t equal to the period there is no wrap, so the last key holds.
  float t = e->time * 0.01f;
  // Tracks that share their last key time loop together: wrap once here, exactly as each would.
  if (period > 0.0f && t > period && std::isfinite(t)) t -= std::trunc(t / period) * period;
  const MAnimTrack* tracks = v->tracks.get();
  const bool root = !e->parent;
  do {
    // Visits set channels in ascending order: take the lowest bit, then clear it.
    const int c = __builtin_ctz(mask);
    mask &= mask - 1;
    float value = MEvaluateTrackFrom(tracks[c], c, t, r ? &r->cursor[c] : nullptr);
    // Root elements get half the screen size added to X and Y, so their track positions count from
    // the screen centre.
    if (root) {
      if (c == kChannelX) value += halfW;
      if (c == kChannelY) value += halfH;
    }
    // A changed Z forces the scene to re-sort its draw order.
    if (c == kChannelZ && value != e->channels[c]) e->scene->drawOrderDirty = 1;
    e->channels[c] = value;
  } while (mask);
  e->dirty = 1;
}

void AdvanceAnimations(MScene* scene, bool running) {
  const MSceneSettings& settings = scene->world->Settings();
  const float halfW = settings.screenWidth * 0.5f, halfH = settings.screenHeight * 0.5f;
  MPointerArray<MElement>& list = scene->animating;
  // Last to first: finished elements leave without disturbing the ones still to visit.
  for (size_t i = list.Count(); i-- > 0;) {
    MElement* e = list[i];
    // The records of the next elements are scattered over the pools: ask for them early.
    if (i >= 2) __builtin_prefetch(list[i - 2]);
    if (i >= 1) __builtin_prefetch(list[i - 1]->anim);
    MAnimRecord* r = e->anim;
    // An element whose record is gone or never came (NewAnim failed) just leaves the list.
    if (!r) {
      e->flags &= ~uint32_t(kElementAnimating);
      list.RemoveAt(i);
      continue;
    }
    bool finished = false;
    if (running) {
      e->previousTime = e->time;
      const float end = static_cast<float>(r->end);
      // Start and end are non-positive. Counting down, e.g. 0 to -300, clamps at the end and
      // finishes; a NaN time also fails the test and finishes.
      if (r->start > r->end) {
        e->time -= r->speed;
        if (!(e->time > end)) {
          e->time = end;
          finished = true;
        }
      } else {
        e->time += r->speed;
        if (!(e->time < end)) {
          // Counting up to a negative end, e.g. -500 to -100, clamps there and finishes. Up to 0,
          // a looping visual keeps counting and its tracks wrap; anything else, or a non-finite
          // time, resets to 0 and finishes.
          if (end < -0.001f) {
            e->time = end;
            finished = true;
          } else if (!Loops(e) || !std::isfinite(e->time)) {
            e->time = 0.0f;
            finished = true;
          }
        }
      }
      // Time moved: sprite frames and the reporting of the changed element follow it.
      e->dirty = 1;
    }
    // Tracks are evaluated even while paused and on the finishing tick, so the final pose is
    // applied before the record, whose cache EvaluateTracks reads, is freed.
    EvaluateTracks(e, r, halfW, halfH);
    if (finished) {
      scene->world->FreeAnim(r);
      e->anim = nullptr;
      e->flags &= ~uint32_t(kElementAnimating);
      list.RemoveAt(i);
    }
  }
}

void AdvanceFades(MScene* scene, MFadeKind kind, bool running) {
  MPointerArray<MElement>& list = ListOf(scene, kind);
  for (size_t i = list.Count(); i-- > 0;) {
    MElement* e = list[i];
    MFadeRecord* r = RecordOf(e, kind);
    if (!r) {
      e->effectLists &= static_cast<uint8_t>(~ListBit(kind));
      list.RemoveAt(i);
      continue;
    }
    // A paused scene still marks the element changed and still finishes a record already at its
    // end.
    if (running) ++r->progress;
    e->dirty = 1;
    // The list entry is removed here, so Finish is told not to search for it again.
    if (r->progress >= r->duration) {
      e->effectLists &= static_cast<uint8_t>(~ListBit(kind));
      list.RemoveAt(i);
      Finish(e, kind, false);
      continue;
    }
    if (kind == kEffectBlend) {
      const float f = Fraction(r);
      // Direction in uses f and out uses 1 - f, on the 1024 scale Finish uses; e.g. progress 10 of
      // 40 blending in passes 0.25.
      e->scriptAlpha = MFixed16(r->direction ? f : 1.0f - f, 1024.0);
    }
  }
}

// The elements a built-in's first argument names: an element, a group's members, an array's elements.
template <typename Visit>
void ForEachTarget(const MValue& target, Visit visit) {
  switch (target.Tag()) {
    case kTagElement:
      if (MElement* e = target.As<MElement>()) visit(e);
      break;
    case kTagGroup:
      if (MGroup* g = target.As<MGroup>()) {
        for (MElement* e : g->members) {
          if (e) visit(e);
        }
      }
      break;
    case kTagArray:
      if (MArray* a = target.As<MArray>()) {
        // Array slots are 1-based; slots that are not elements are skipped.
        for (uint32_t i = 1; i <= a->Count(); ++i) {
          const MValue* slot = a->Slot(i, false);
          if (slot && slot->Tag() == kTagElement && slot->As<MElement>()) visit(slot->As<MElement>());
        }
      }
      break;
    default:
      break;
  }
}

// Seconds to hundredths, made non-positive (a positive time is negated).
float NonPositiveHundredths(const MValue& v) {
  // Example: 2.5 s gives 250 ticks, then -250; -3 s gives -300; a non-number gives 0.
  const int ticks = MSecondsToTicks(v, 0);
  return static_cast<float>(ticks > 0 ? -ticks : ticks);
}

void Animate(MScriptMachine& machine, int argc, const MValue* args, bool notReported) {
  if (argc < 1) return;
  const float from = argc > 1 ? NonPositiveHundredths(args[1]) : 0.0f;
  const float to = argc > 2 ? NonPositiveHundredths(args[2]) : 0.0f;
  float speed = 1.0f;
  if (argc > 3 && args[3].IsNumber()) speed = static_cast<float>(args[3].number);
  // NaN, zero or negative speeds become 0, which holds the clock; +infinity becomes 1e9.
  if (!(speed > 0.0f) || !std::isfinite(speed)) speed = speed > 0.0f ? 1.0e9f : 0.0f;
  void* task = machine.task;
  ForEachTarget(args[0], [&](MElement* e) {
    e->flags |= kElementScriptChanged;
    MAnimateElement(e, from, to, speed, notReported, task, false);
  });
}

void Fade(MScriptMachine& machine, int argc, const MValue* args, MFadeKind kind, int direction, bool notReported) {
  if (argc < 1) return;
  // A non-numeric duration gives 20 ticks; with no second argument a default MValue is passed.
  const int duration = MSecondsToTicks(argc > 1 ? args[1] : MValue(), 20);
  void* task = machine.task;
  ForEachTarget(args[0], [&](MElement* e) {
    e->flags |= kElementScriptChanged;
    MFadeElement(e, kind, direction, duration, notReported, task);
  });
}

// The _fx forms differ only in passing notReported = true.
void AnimateBuiltin(MScriptMachine& m, int argc, const MValue* args) { Animate(m, argc, args, false); }
void AnimateFxBuiltin(MScriptMachine& m, int argc, const MValue* args) { Animate(m, argc, args, true); }
void FadeIn(MScriptMachine& m, int argc, const MValue* args) { Fade(m, argc, args, kEffectFade, 1, false); }
void FadeInFx(MScriptMachine& m, int argc, const MValue* args) { Fade(m, argc, args, kEffectFade, 1, true); }
void FadeOut(MScriptMachine& m, int argc, const MValue* args) { Fade(m, argc, args, kEffectFade, 0, false); }
void FadeOutFx(MScriptMachine& m, int argc, const MValue* args) { Fade(m, argc, args, kEffectFade, 0, true); }
void BlendIn(MScriptMachine& m, int argc, const MValue* args) { Fade(m, argc, args, kEffectBlend, 1, false); }
void BlendInFx(MScriptMachine& m, int argc, const MValue* args) { Fade(m, argc, args, kEffectBlend, 1, true); }
void BlendOut(MScriptMachine& m, int argc, const MValue* args) { Fade(m, argc, args, kEffectBlend, 0, false); }
void BlendOutFx(MScriptMachine& m, int argc, const MValue* args) { Fade(m, argc, args, kEffectBlend, 0, true); }

}  // namespace

// ---- starting effects

void MAnimateElement(MElement* e, float from, float to, float speed, bool notReported, void* task, bool force) {
  if (!e || !e->scene) return;
  MScene* scene = e->scene;
  MSceneWorld* world = scene->world;
  if (!std::isfinite(from)) from = 0.0f;
  if (!std::isfinite(to)) to = 0.0f;
  // The clock restarts, with no previous time for this tick.
  e->previousTime = kNoPreviousTime;
  ++e->clockRestarts;
  e->time = from;
  // Positive times count as 0; e.g. from -250.4 starts at -250.
  const int start = from <= 0.0f ? static_cast<int>(RoundHalfAway(from)) : 0;
  const int end = to <= 0.0f ? static_cast<int>(RoundHalfAway(to)) : 0;
  const MVisual* visual = e->visual;
  const int frames = visual ? visual->frames.columns * visual->frames.rows : 1;
  // No record is needed when start equals end, unless forced, and either that time is negative or
  // the visual has no loop time above 0 and fewer than two frames. The element still joins the
  // animating list below; the next advance drops it because it has no record.
  if (start == end && !force && (start < 0 || (!(visual && visual->loopTime > 0.0f) && frames < 2))) {
    if (e->anim) world->FreeAnim(e->anim);
    e->anim = nullptr;
  } else {
    // If the pool is empty the element keeps no record, and AdvanceAnimations later drops it from
    // the list.
    if (!e->anim) e->anim = world->NewAnim();
    if (e->anim) {
      e->anim->start = start;
      e->anim->end = end;
      e->anim->speed = speed > 0.0f && std::isfinite(speed) ? speed : 0.0f;
      e->anim->task = task;
    }
    if (notReported)
      e->flags |= kElementAnimNotReported;
    else
      e->flags &= ~uint32_t(kElementAnimNotReported);
    // Only animations running through negative time, from a start that differs from the end, are
    // reported.
    if (e->anim && !notReported && start < 0 && start != end) Report(e, kReportAnimate, task);
  }
  // A failed append leaves the flag clear, so a later call retries.
  if (!(e->flags & kElementAnimating) && scene->animating.Append(e)) e->flags |= kElementAnimating;
}

void MFadeElement(MElement* e, MFadeKind kind, int direction, int duration, bool notReported, void* task) {
  if (!e || !e->scene) return;
  if (duration < 0) duration = 0;
  direction = direction ? 1 : 0;
  MFadeRecord*& r = RecordOf(e, kind);
  // Example: progress 15 of 20, new duration 40, same direction gives 30; a reversed direction
  // gives 40 - 30 = 10. The 64-bit product avoids overflow.
  if (r && r->progress < r->duration) {
    // Continue from the visible state: rescale, and mirror when the direction turns.
    int64_t progress = static_cast<int64_t>(duration) * r->progress / r->duration;
    if (r->direction != direction) progress = duration - progress;
    r->progress = static_cast<int>(progress);
  } else {
    if (!r) r = e->scene->world->NewFade();
    if (!r) return;  // out of memory: nothing changes
    // An element already in the target state (visible for a fade in, alpha 1024 for a blend in)
    // starts complete and is finished below.
    const bool there = kind == kEffectFade ? e->Visible() == (direction == 1)
                                           : (e->scriptAlpha == 1024) == (direction == 1);
    r->progress = there ? duration : 0;
  }
  r->direction = static_cast<uint8_t>(direction);
  r->duration = duration;
  r->notReported = notReported ? 1 : 0;
  r->task = task;
  // A fade in shows and activates at once; MApplyFades then ramps its alpha.
  if (kind == kEffectFade && direction == 1) {
    e->flags |= kElementVisible | kElementActive;
    MAcquireElementMedia(e);
    e->dirty = 1;
  }
  // Zero-length effects are not reported.
  if (!notReported && duration > 0) Report(e, kind == kEffectBlend ? kReportBlend : kReportFade, task);
  if (r->progress < r->duration) {
    const uint8_t bit = ListBit(kind);
    if (!(e->effectLists & bit) && ListOf(e->scene, kind).Append(e)) e->effectLists |= bit;
    if (kind == kEffectBlend) {
      const float f = Fraction(r);
      e->scriptAlpha = MFixed16(direction ? f : 1.0f - f, 1024.0);
    }
    e->dirty = 1;
  } else {
    // A complete or zero-length effect applies its final state at once and leaves the list.
    Finish(e, kind, true);
  }
}

// ---- per update

void MAdvanceEffects(MScene* scene) {
  if (!scene) return;
  // Animations advance first, then blends, then fades.
  const bool running = scene->running != 0;
  AdvanceAnimations(scene, running);
  AdvanceFades(scene, kEffectBlend, running);
  AdvanceFades(scene, kEffectFade, running);
}

float MFadeFraction(const MElement* e) {
  const MFadeRecord* r = e->fade;
  if (!r) return 1.0f;
  const float f = Fraction(r);
  return r->direction ? f : 1.0f - f;
}

void MApplyFades(MScene* scene) {
  if (!scene) return;
  for (MElement* e : scene->fading) {
    if (!e->fade) continue;
    // Example: an effective alpha of 1024 at fade fraction 0.5 passes 0.5 on the 1024 scale.
    e->effectiveAlpha = MFixed16(e->effectiveAlpha / 1024.0 * MFadeFraction(e), 1024.0);
  }
}

void MReportEffects(MElement* e) {
  if (!e) return;
  // An animation is reported only while its time is negative.
  if (e->anim && !(e->flags & kElementAnimNotReported) && e->time < 0.0f) Report(e, kReportAnimating, e->anim->task);
  if (e->fade && !e->fade->notReported) Report(e, kReportFading, e->fade->task);
  if (e->blend && !e->blend->notReported) Report(e, kReportBlending, e->blend->task);
}

// ---- releasing

void MReleaseElementEffects(MElement* e) {
  if (!e || !e->scene) return;
  MSceneWorld* world = e->scene->world;
  if (e->anim) world->FreeAnim(e->anim);
  e->anim = nullptr;
  if (e->flags & kElementAnimating) RemoveFrom(e->scene->animating, e);
  e->flags &= ~uint32_t(kElementAnimating);
  // No Finish here: no final state is applied, and the element stays as it is.
  for (MFadeKind kind : {kEffectFade, kEffectBlend}) {
    MFadeRecord*& r = RecordOf(e, kind);
    if (r) world->FreeFade(r);
    r = nullptr;
    LeaveList(e, kind);
  }
}

void MEndElementFade(MElement* e) {
  if (!e || !e->scene) return;
  MFadeRecord*& r = RecordOf(e, kEffectFade);
  if (r) e->scene->world->FreeFade(r);
  r = nullptr;
  LeaveList(e, kEffectFade);
}

void MEndElementBlend(MElement* e) {
  if (!e || !e->scene) return;
  MFadeRecord*& r = RecordOf(e, kEffectBlend);
  if (r) e->scene->world->FreeFade(r);
  r = nullptr;
  LeaveList(e, kEffectBlend);
}

void MReleaseSceneEffects(MScene* scene) {
  if (!scene) return;
  MPointerArray<MElement>* lists[3] = {&scene->animating, &scene->fading, &scene->blending};
  // Each call takes the last element out of every effect list it is in, so the while loop drains
  // each list from its end.
  for (MPointerArray<MElement>* list : lists) {
    while (list->Count()) MReleaseElementEffects((*list)[list->Count() - 1]);
  }
}

// ---- script side

int MSecondsToTicks(const MValue& seconds, int fallback) {
  // The self-comparison rejects NaN.
  if (!seconds.IsNumber() || !(seconds.number == seconds.number)) return fallback;
  const double ticks = seconds.number * 100.0;
  if (ticks >= kMaxTicks) return kMaxTicks;
  if (ticks <= -kMaxTicks) return -kMaxTicks;
  // Rounds half away from zero: 0.125 s gives 13 ticks and -0.125 s gives -13.
  return static_cast<int>(RoundHalfAway(ticks));
}

void MInstallEffectBuiltins() {
  // Names are paired: the plain form reports, the _fx form does not.
  MSetForwardedBuiltin("animate", AnimateBuiltin);
  MSetForwardedBuiltin("animate_fx", AnimateFxBuiltin);
  MSetForwardedBuiltin("fadein", FadeIn);
  MSetForwardedBuiltin("fadein_fx", FadeInFx);
  MSetForwardedBuiltin("fadeout", FadeOut);
  MSetForwardedBuiltin("fadeout_fx", FadeOutFx);
  MSetForwardedBuiltin("blendin", BlendIn);
  MSetForwardedBuiltin("blendin_fx", BlendInFx);
  MSetForwardedBuiltin("blendout", BlendOut);
  MSetForwardedBuiltin("blendout_fx", BlendOutFx);
}
