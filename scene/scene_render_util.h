// Small pieces shared by the scene camera, the scene update and element drawing (internal to scene/).
#pragma once

#include <cmath>

#include "core/trig_tables.h"
#include "core/value.h"
#include "scene/element.h"

class MScene;

/// Element variables the scene renderer reads, interned once.
struct MSceneRenderWords {
  MName* cropOffsetX = nullptr;
  MName* cropOffsetY = nullptr;
  MName* renderer = nullptr;
  MName* takenOffsetX = nullptr;
  MName* takenOffsetY = nullptr;
  MName* takenScale = nullptr;
  MName* moveArea = nullptr;
  MName* stretchingOwner = nullptr;
  MName* textOffsetX = nullptr;
  MName* textOffsetY = nullptr;
  MName* fontHeight = nullptr;
  MName* clipping = nullptr;
};
const MSceneRenderWords& SceneRenderWords();

/// `value` when it is at least `least`, else `least` (NaN included).
inline float MAtLeast(float value, float least) { return value >= least ? value : least; }

/// A value as a number; anything that is not a number gives `fallback`.
inline float MNumberOr(const MValue& value, float fallback) {
  return value.IsNumber() ? static_cast<float>(value.number) : fallback;
}

/// `numerator / denominator`; 0 when the denominator is 0 or the result is not a number.
inline float MSafeDivide(float numerator, float denominator) {
  float result = denominator != 0.0f ? numerator / denominator : 0.0f;
  return result == result ? result : 0.0f;
}

/// Rounds half away from zero; NaN gives 0.
inline float MRoundHalfAway(float value) { return static_cast<float>(RoundHalfAway(value)); }

/// The four corners of the element's drawn rectangle (abs size around the pivot at the abs position,
/// rotated by the abs angle) in scene coordinates, in order around the rectangle.
void MElementCorners(const MElement* e, float xy[8]);

/// The axis-aligned box (x0, y0, x1, y1) of four corners.
void MBoundingBox(const float xy[8], float box[4]);

/// The scene whose camera the element is drawn with: its camera scene when it has one, else its own.
MScene* MCameraSceneOf(const MElement* e);
