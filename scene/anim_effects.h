// Element effects over time: key-frame animation on the element's clock, fades (showing or hiding an
// element gradually) and blends (changing its script alpha gradually). Records come from the world's
// pools and go back when an effect ends or its element goes; effects advance only while their scene
// runs. Reported effects tell the waiting list through MSceneHooks::reportEffect; the `_fx` forms do not.
//
// The engine wires these into the scene renderer's hooks (advanceAnimations, reportEffects, applyFades)
// and installs the built-ins `animate`, `fadein`, `fadeout`, `blendin`, `blendout` and their `_fx` forms.
#pragma once

#include <cstdint>

#include "core/value.h"

class MScene;
struct MElement;

/// The kind of a timed alpha effect.
enum MFadeKind : int { kEffectFade = 0, kEffectBlend = 1 };

/// The no-previous-time mark of the element clock.
constexpr float kNoPreviousTime = -999999.0f;

/// Starts a fade or a blend in `direction` (1 in, 0 out) over `duration` ticks (0 or less: at once).
/// A running effect of the same kind continues from where it stands (its progress rescaled, and
/// mirrored when the direction changes). A fade in shows the element at once. Reported effects with a
/// duration add "FADE" / "BLEND". Does nothing for a null element.
void MFadeElement(MElement* element, MFadeKind kind, int direction, int duration, bool notReported, void* task);

/// One update of the scene's effects: the animating list (clock, finishing, track evaluation), the
/// blends, and the fades' progress (while the scene runs; a paused scene keeps everything where it is).
/// Marks every fading element changed so that MApplyFades sees it. Allocates nothing.
void MAdvanceEffects(MScene* scene);

/// Multiplies the effective alpha of the scene's fading elements by their fade fraction (after the
/// local values were recomputed).
void MApplyFades(MScene* scene);

/// Reports the running effects of a changed element ("ANIMATING" for a reported animation at a negative
/// time, "FADING", "BLENDING").
void MReportEffects(MElement* element);

/// Ends every effect of the element without finishing it: the records go back to their pools and the
/// element leaves its scene's lists. For an element that goes away.
void MReleaseElementEffects(MElement* element);

/// Ends the element's fade where it stands (hide and show set the visibility themselves); its record goes
/// back to the pool. Animations and blends go on.
void MEndElementFade(MElement* element);

/// Ends the element's blend where it stands (the caller sets the script alpha); its record goes back to the
/// pool. Animations and fades go on.
void MEndElementBlend(MElement* element);

/// MReleaseElementEffects for every element of the scene's effect lists.
void MReleaseSceneEffects(MScene* scene);

/// The fade fraction an element is drawn with (progress / duration, mirrored for a fade out); 1 without
/// a fade.
float MFadeFraction(const MElement* element);

/// Seconds (a script number) to ticks: × 100 rounded half away from zero, `fallback` for non-numbers,
/// kept within ±1,000,000,000.
int MSecondsToTicks(const MValue& seconds, int fallback);

/// Installs the built-ins `animate`, `animate_fx`, `fadein`, `fadein_fx`, `fadeout`, `fadeout_fx`,
/// `blendin`, `blendin_fx`, `blendout` and `blendout_fx` (process-wide; they act on their targets'
/// scenes).
void MInstallEffectBuiltins();
