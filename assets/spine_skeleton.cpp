/*
 * Poses a 2D skeletal rig: bones carry local transforms that UpdateBone turns into world matrices
 * parent by parent, IK constraints then rotate bones toward targets, and slots resolve attachments
 * through the current skin, falling back to the default skin. MSpineApplyAnimation writes keyed
 * values over the setup pose, interpolating each key segment along its linear, stepped or Bezier
 * curve. MSpineAnimationState advances one current track and an optional fading-out track, and
 * blends their local values. A frame's usual order is Update, Apply, then UpdateWorldTransform
 * before WorldVertices or Bounds read world data.
 */
#include "assets/spine_skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kDegrees = 3.14159265358979f / 180.0f;

// Brings an angle into -180..180, so blends take the short way round: 270 becomes -90, and -190
// becomes 170.
float Wrap180(float degrees) {
  degrees = std::fmod(degrees, 360.0f);
  if (degrees > 180.0f) degrees -= 360.0f;
  if (degrees < -180.0f) degrees += 360.0f;
  return degrees;
}

// Cubic Bezier coordinate at parameter s, with the end points fixed at 0 and 1 and control values
// p1, p2.
float Bezier(float s, float p1, float p2) {
  const float r = 1.0f - s;
  return 3.0f * r * r * s * p1 + 3.0f * r * s * s * p2 + s * s * s;
}

// Index of the last key at or before `time`, -1 before the first.
int FrameAt(const MSpineTimeline& t, float time) {
  // upper_bound finds the first key strictly after `time`. With times {0, 1, 2}, time 1 gives
  // index 2, so frame 1, and time -0.5 gives frame -1.
  const auto it = std::upper_bound(t.times.begin(), t.times.end(), time);
  return int(it - t.times.begin()) - 1;
}

// Value k of the timeline at `time`, interpolated along the segment's curve. `frame` is FrameAt.
float ValueAt(const MSpineTimeline& t, int frame, int k, float time, bool wrap) {
  const size_t n = t.valueCount;
  // Values are stored frame-major, valueCount per frame, and each segment has its own curve per
  // value.
  const float v0 = t.values[size_t(frame) * n + size_t(k)];
  // At or past the last key the value holds.
  if (frame + 1 >= t.FrameCount()) return v0;
  const float t0 = t.times[size_t(frame)], t1 = t.times[size_t(frame + 1)];
  float v1 = t.values[size_t(frame + 1) * n + size_t(k)];
  const float span = t1 - t0;
  // A zero-length segment counts as finished, which avoids dividing by zero.
  const float p = MSpineCurveValue(t.curves[size_t(frame) * n + size_t(k)], span > 0 ? (time - t0) / span : 1.0f);
  // Rotations take the short arc: from 170 to -170 the difference wraps to 20, so v1 becomes 190
  // and the value passes through 180 instead of sweeping back through 0.
  if (wrap) v1 = v0 + Wrap180(v1 - v0);
  return v0 + (v1 - v0) * p;
}

// Progress 0..1 of a deform segment (one curve per key).
float Progress(const MSpineTimeline& t, int frame, float time) {
  if (frame + 1 >= t.FrameCount()) return 0.0f;
  const float t0 = t.times[size_t(frame)], t1 = t.times[size_t(frame + 1)];
  // Deform segments index curves by frame only, not by frame and value.
  return MSpineCurveValue(t.curves[size_t(frame)], t1 > t0 ? (time - t0) / (t1 - t0) : 1.0f);
}

}  // namespace

float MSpineCurveValue(const MSpineCurve& curve, float t) {
  // Written as !(t > 0) so that a NaN progress also yields 0.
  if (!(t > 0.0f)) return 0.0f;
  if (t >= 1.0f) return 1.0f;
  switch (curve.type) {
    case kSpineCurveStepped:
      // Inside the segment t is below 1, so a stepped curve yields 0 and the value stays at the
      // earlier key until the next one.
      return t >= 1.0f ? 1.0f : 0.0f;
    case kSpineCurveBezier: {
      // Find the curve parameter whose x is t (x rises monotonically for control x within 0..1), then
      // read its y.
      const float cx1 = std::clamp(curve.cx1, 0.0f, 1.0f), cx2 = std::clamp(curve.cx2, 0.0f, 1.0f);
      float lo = 0.0f, hi = 1.0f;
      // Bisection halves the interval each pass. After 20 passes it is about one millionth wide,
      // which is finer than float precision in 0..1 needs.
      for (int i = 0; i < 20; ++i) {
        const float mid = 0.5f * (lo + hi);
        if (Bezier(mid, cx1, cx2) < t)
          lo = mid;
        else
          hi = mid;
      }
      return Bezier(0.5f * (lo + hi), curve.cy1, curve.cy2);
    }
    default:
      // Linear and any other curve type map progress to itself.
      return t;
  }
}

// ---- skeleton ----

MSpineSkeleton::MSpineSkeleton(const MSpineSkeletonData* data) : m_data(data) {
  bones.resize(data->bones.size());
  slots.resize(data->slots.size());
  drawOrder.resize(data->slots.size());
  ikMix.resize(data->ik.size());
  ikBend.resize(data->ik.size());
  // One block of maxDeform floats per slot, indexed by slot times maxDeform. The scratch buffer
  // below holds x,y pairs for the largest attachment, for Bounds.
  deform.assign(data->slots.size() * size_t(data->maxDeform), 0.0f);
  m_scratch.resize(size_t(data->maxVertices) * 2);
  // The skin must be set before SetToSetupPose, because resolving slot attachments reads it.
  m_skin = data->DefaultSkin();
  SetToSetupPose();
}

void MSpineSkeleton::SetToSetupPose() {
  SetBonesToSetupPose();
  SetSlotsToSetupPose();
}

// Only local values are reset here. World matrices stay stale until UpdateWorldTransform runs
// again.
void MSpineSkeleton::SetBonesToSetupPose() {
  for (size_t i = 0; i < bones.size(); ++i) {
    const MSpineBoneData& d = m_data->bones[i];
    MSpineBone& b = bones[i];
    b.x = d.x, b.y = d.y, b.rotation = d.rotation, b.scaleX = d.scaleX, b.scaleY = d.scaleY;
    b.shearX = d.shearX, b.shearY = d.shearY;
  }
  for (size_t i = 0; i < ikMix.size(); ++i) {
    ikMix[i] = m_data->ik[i].mix;
    ikBend[i] = m_data->ik[i].bendDirection;
  }
}

void MSpineSkeleton::SetSlotsToSetupPose() {
  for (size_t i = 0; i < slots.size(); ++i) {
    const MSpineSlotData& d = m_data->slots[i];
    MSpineSlot& s = slots[i];
    std::memcpy(s.color, d.color, sizeof s.color);
    s.attachment = d.attachment.empty() ? nullptr : Attachment(int(i), d.attachment.c_str());
    // Clearing `deformed` keeps deform offsets from an earlier animation or attachment off the
    // setup mesh.
    s.deformed = nullptr;
    drawOrder[i] = int(i);
  }
}

// Looks in the current skin first, then in the default skin if that is a different skin. Returns
// null when neither has the name for this slot.
const MSpineAttachment* MSpineSkeleton::Attachment(int slot, const char* name) const {
  const MSpineAttachment* a = m_skin ? m_skin->Find(slot, name) : nullptr;
  if (!a && m_data->DefaultSkin() && m_skin != m_data->DefaultSkin()) a = m_data->DefaultSkin()->Find(slot, name);
  return a;
}

bool MSpineSkeleton::SetSkin(const char* name) {
  for (const auto& skin : m_data->skins) {
    // The std::string compares against the C string by content.
    if (skin->name == name) {
      m_skin = skin.get();
      // A skin change re-resolves every slot's attachment and also resets colors, deform state and
      // draw order. An unknown name changes nothing and returns false.
      SetSlotsToSetupPose();
      return true;
    }
  }
  return false;
}

void MSpineSkeleton::UpdateBone(int index) {
  const MSpineBoneData& data = m_data->bones[size_t(index)];
  MSpineBone& b = bones[size_t(index)];
  // The local 2x2 matrix has columns (la, lc) for the x axis, turned by rotation plus shearX and
  // scaled by scaleX, and (lb, ld) for the y axis, at rotation plus 90 plus shearY and scaled by
  // scaleY.
  const float rx = (b.rotation + b.shearX) * kDegrees, ry = (b.rotation + 90.0f + b.shearY) * kDegrees;
  const float la = std::cos(rx) * b.scaleX, lb = std::cos(ry) * b.scaleY;
  const float lc = std::sin(rx) * b.scaleX, ld = std::sin(ry) * b.scaleY;
  // A root bone takes the skeleton's own scale and position in place of a parent.
  if (data.parent < 0) {
    b.a = la * scaleX, b.b = lb * scaleX, b.c = lc * scaleY, b.d = ld * scaleY;
    b.worldX = b.x * scaleX + x;
    b.worldY = b.y * scaleY + y;
    return;
  }
  // Reads the parent's world values, so the parent must have been updated first.
  // UpdateWorldTransform's index-order loop therefore relies on parents preceding their children.
  const MSpineBone& p = bones[size_t(data.parent)];
  // The position always follows the full parent matrix. Only the linear part below depends on the
  // inherit mode.
  b.worldX = p.a * b.x + p.b * b.y + p.worldX;
  b.worldY = p.c * b.x + p.d * b.y + p.worldY;
  float pa = p.a, pb = p.b, pc = p.c, pd = p.d;
  switch (data.inherit) {
    case kSpineInheritOnlyTranslation:
      // Only translation: the bone keeps the skeleton's scale and ignores the parent's rotation,
      // scale and shear.
      pa = scaleX, pb = 0, pc = 0, pd = scaleY;
      break;
    case kSpineInheritNoRotationOrReflection: {
      // The parent's scale without its rotation, in the skeleton's own axes.
      const float sx = std::sqrt(p.a * p.a + p.c * p.c);
      // sx is the length of the parent's x column, and |det|/sx is the scale perpendicular to it.
      // For example, a parent turned 90 degrees at scale 2 (a=0, c=2, b=-2, d=0) gives sx 2 and sy
      // 4/2 = 2. If the x column collapses, the y column length is used instead.
      const float sy = sx > 1e-5f ? std::fabs(p.a * p.d - p.b * p.c) / sx : std::sqrt(p.b * p.b + p.d * p.d);
      pa = sx * (scaleX < 0 ? -1.0f : 1.0f), pb = 0, pc = 0, pd = sy * (scaleY < 0 ? -1.0f : 1.0f);
      break;
    }
    case kSpineInheritNoScale:
    case kSpineInheritNoScaleOrReflection: {
      // The parent's rotation without its scale.
      const float sx = std::sqrt(p.a * p.a + p.c * p.c);
      if (sx > 1e-5f) {
        pa = p.a / sx, pc = p.c / sx;
      } else {
        pa = 1, pc = 0;
      }
      // NoScale mirrors the y axis when the parent is reflected (negative determinant).
      // NoScaleOrReflection always keeps an unreflected rotation.
      const float flip = data.inherit == kSpineInheritNoScale && p.a * p.d - p.b * p.c < 0 ? -1.0f : 1.0f;
      pb = -pc * flip, pd = pa * flip;
      break;
    }
    default:
      break;
  }
  // World matrix = parent (or its reduced form) times local matrix.
  b.a = pa * la + pb * lc;
  b.b = pa * lb + pb * ld;
  b.c = pc * la + pd * lc;
  b.d = pc * lb + pd * ld;
}

// Turns the constrained bones so that the chain's end reaches toward the target: one bone points its x
// axis at it; two bones bend at the child (law of cosines), in the bend direction's sense.
void MSpineSkeleton::ApplyIk(int constraint) {
  const MSpineIkData& ik = m_data->ik[size_t(constraint)];
  const float mix = ikMix[size_t(constraint)];
  // With zero mix the constraint leaves the bones untouched, and their world data is not refreshed
  // here.
  if (mix == 0.0f) return;
  const MSpineBone& target = bones[size_t(ik.target)];
  const float tx = target.worldX, ty = target.worldY;
  // Parent space of `bone`: the world point (wx, wy) in its parent's local coordinates.
  auto toParent = [&](int bone, float wx, float wy, float* lx, float* ly) {
    const int parent = m_data->bones[size_t(bone)].parent;
    float pa = scaleX, pb = 0, pc = 0, pd = scaleY, px = x, py = y;
    if (parent >= 0) {
      const MSpineBone& p = bones[size_t(parent)];
      pa = p.a, pb = p.b, pc = p.c, pd = p.d, px = p.worldX, py = p.worldY;
    }
    const float det = pa * pd - pb * pc;
    // A singular parent matrix maps every point to the local origin instead of dividing by zero.
    const float inv = std::fabs(det) > 1e-9f ? 1.0f / det : 0.0f;
    const float dx = wx - px, dy = wy - py;
    *lx = (dx * pd - dy * pb) * inv;
    *ly = (dy * pa - dx * pc) * inv;
  };
  auto aim = [&](int index) {
    MSpineBone& b = bones[size_t(index)];
    float lx, ly;
    toParent(index, tx, ty, &lx, &ly);
    // Aims the bone's x axis at the target, measured from the bone's own origin in parent space. A
    // negative scaleX points the axis backwards, so it is turned 180 degrees. The result blends
    // toward the aim by mix along the short arc.
    float angle = std::atan2(ly - b.y, lx - b.x) / kDegrees - b.shearX;
    if (b.scaleX < 0) angle += 180.0f;
    b.rotation += Wrap180(angle - b.rotation) * mix;
  };
  const int first = ik.bones[0];
  if (ik.boneCount == 1) {
    aim(first);
    // Recomputes the bone and every later index, which relies on descendants having higher indices
    // than the constrained bone.
    for (int i = first; i < int(bones.size()); ++i) UpdateBone(i);
    return;
  }
  const int child = ik.bones[1];
  MSpineBone& p = bones[size_t(first)];
  const MSpineBone& c = bones[size_t(child)];
  // In the first bone's parent space: A its origin, B the child's origin, the child's tip at its length.
  const float ax = p.x, ay = p.y;
  const float prx = (p.rotation + p.shearX) * kDegrees, pry = (p.rotation + 90.0f + p.shearY) * kDegrees;
  const float la = std::cos(prx) * p.scaleX, lb = std::cos(pry) * p.scaleY;
  const float lc = std::sin(prx) * p.scaleX, ld = std::sin(pry) * p.scaleY;
  // B is the child's origin relative to A, and (ex, ey) is the child's tip vector at its scaled
  // length. Both are measured through the first bone's local matrix.
  const float bx = la * c.x + lb * c.y, by = lc * c.x + ld * c.y;
  const float crx = (c.rotation + c.shearX) * kDegrees;
  const float length = m_data->bones[size_t(child)].length * c.scaleX;
  const float ex = la * std::cos(crx) * length + lb * std::sin(crx) * length;
  const float ey = lc * std::cos(crx) * length + ld * std::sin(crx) * length;
  const float l1 = std::sqrt(bx * bx + by * by), l2 = std::sqrt(ex * ex + ey * ey);
  float tlx, tly;
  toParent(first, tx, ty, &tlx, &tly);
  const float dx = tlx - ax, dy = tly - ay;
  const float d = std::sqrt(dx * dx + dy * dy);
  float bend = 0.0f;
  if (l1 > 1e-5f && d > 1e-5f) {
    // Law of cosines gives the angle at A between AB and the target. With l1=3, l2=4, d=5 the
    // cosine is 0.6 (about 53 degrees). With d=10 it would be 1.55, and the clamp to 1 gives no
    // bend, so the chain simply stretches toward an unreachable target.
    const float cosine = std::clamp((l1 * l1 + d * d - l2 * l2) / (2.0f * l1 * d), -1.0f, 1.0f);
    // The bend direction, which is 1 or -1 when set by an animation, picks the side the joint
    // bends to.
    bend = std::acos(cosine) / kDegrees * float(ikBend[size_t(constraint)]);
  }
  const float wanted = std::atan2(dy, dx) / kDegrees - bend;
  const float current = std::atan2(by, bx) / kDegrees;
  // Rotates the first bone so that AB sits at the target direction minus the bend. The child's
  // world data must then be refreshed before it aims at the target itself.
  p.rotation += Wrap180(wanted - current) * mix;
  for (int i = first; i < int(bones.size()); ++i) UpdateBone(i);
  aim(child);
  for (int i = child; i < int(bones.size()); ++i) UpdateBone(i);
}

void MSpineSkeleton::UpdateWorldTransform() {
  for (int i = 0; i < int(bones.size()); ++i) UpdateBone(i);
  // Constraints run in list order after the plain pass. Each one recomputes world data from its
  // first bone onward, so a later constraint sees earlier results.
  for (int k = 0; k < int(m_data->ik.size()); ++k) ApplyIk(k);
}

// Writes x,y pairs into `out`, which must hold twice the attachment's vertex count. Returns the
// vertex count, which is 4 for a region and 0 for an empty slot or an attachment type without
// geometry.
int MSpineSkeleton::WorldVertices(int slot, float* out) const {
  const MSpineSlot& s = slots[size_t(slot)];
  const MSpineAttachment* a = s.attachment;
  if (!a) return 0;
  const MSpineBone& bone = bones[size_t(m_data->slots[size_t(slot)].bone)];
  if (a->type == kSpineRegion) {
    for (int i = 0; i < 4; ++i) {
      const float ox = a->offset[i * 2], oy = a->offset[i * 2 + 1];
      out[i * 2] = bone.a * ox + bone.b * oy + bone.worldX;
      out[i * 2 + 1] = bone.c * ox + bone.d * oy + bone.worldY;
    }
    return 4;
  }
  if (a->type != kSpineMesh) return 0;
  // Offsets keyed for this mesh, or for the mesh whose deform keys a linked mesh shares.
  const bool deformed = s.deformed && (s.deformed == a || s.deformed == a->deformSource);
  // Offsets are only applied while the slot's keyed deform still matches the shown attachment, so
  // offsets keyed for another mesh are ignored.
  const float* offsets = deformed ? &deform[size_t(slot) * size_t(m_data->maxDeform)] : nullptr;
  if (!a->weighted) {
    for (int i = 0; i < a->vertexCount; ++i) {
      float vx = a->vertices[size_t(i) * 2], vy = a->vertices[size_t(i) * 2 + 1];
      if (offsets) vx += offsets[i * 2], vy += offsets[i * 2 + 1];
      out[i * 2] = bone.a * vx + bone.b * vy + bone.worldX;
      out[i * 2 + 1] = bone.c * vx + bone.d * vy + bone.worldY;
    }
    return a->vertexCount;
  }
  // Weighted layout: for each vertex, `bones` holds a count and then that many bone indices.
  // `vertices` holds an (x, y, weight) triple per bone entry, and deform offsets hold an x,y pair
  // per entry.
  size_t boneAt = 0, entry = 0;
  for (int i = 0; i < a->vertexCount; ++i) {
    const int count = a->bones[boneAt++];
    float wx = 0, wy = 0;
    for (int k = 0; k < count; ++k, ++entry) {
      const MSpineBone& b = bones[size_t(a->bones[boneAt++])];
      float vx = a->vertices[entry * 3], vy = a->vertices[entry * 3 + 1];
      const float weight = a->vertices[entry * 3 + 2];
      if (offsets) vx += offsets[entry * 2], vy += offsets[entry * 2 + 1];
      wx += (b.a * vx + b.b * vy + b.worldX) * weight;
      wy += (b.c * vx + b.d * vy + b.worldY) * weight;
    }
    out[i * 2] = wx;
    out[i * 2 + 1] = wy;
  }
  return a->vertexCount;
}

// Non-const because it reuses the scratch buffer. It reads world data, so it needs a prior
// UpdateWorldTransform. It returns false when no drawn slot has vertices, since the minima then
// stay above the maxima.
bool MSpineSkeleton::Bounds(float* bx, float* by, float* width, float* height) {
  float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
  for (int slot : drawOrder) {
    const int n = WorldVertices(slot, m_scratch.data());
    for (int i = 0; i < n; ++i) {
      minX = std::min(minX, m_scratch[size_t(i) * 2]);
      maxX = std::max(maxX, m_scratch[size_t(i) * 2]);
      minY = std::min(minY, m_scratch[size_t(i) * 2 + 1]);
      maxY = std::max(maxY, m_scratch[size_t(i) * 2 + 1]);
    }
  }
  if (minX > maxX) return false;
  *bx = minX, *by = minY, *width = maxX - minX, *height = maxY - minY;
  return true;
}

// ---- animations ----

void MSpineApplyAnimation(const MSpineAnimation& animation, MSpineSkeleton* skeleton, float time, bool loop) {
  if (animation.duration > 0) {
    // Looping wraps time into the duration and one-shot playback clamps at the end. A zero
    // duration leaves time as given.
    time = loop ? std::fmod(time, animation.duration) : std::min(time, animation.duration);
    // fmod keeps the sign. A looped time of -1 with duration 4 becomes 3, and a negative one-shot
    // time becomes 0.
    if (time < 0) time += loop ? animation.duration : -time;
  }
  const MSpineSkeletonData& data = skeleton->Data();
  const bool wrap = data.wrapRotation;
  // Deform keys apply after attachment keys, which decide the mesh they belong to.
  for (int pass = 0; pass < 2; ++pass) {
    for (const MSpineTimeline& t : animation.timelines) {
      if ((t.type == kSpineDeform) != (pass == 1)) continue;
      const int frame = FrameAt(t, time);
      if (frame < 0) continue;  // before the first key the value stays as it is
      switch (t.type) {
        case kSpineRotate: {
          MSpineBone& b = skeleton->bones[size_t(t.target)];
          b.rotation = data.bones[size_t(t.target)].rotation + ValueAt(t, frame, 0, time, wrap);
          break;
        }
        case kSpineTranslate:
        case kSpineScale:
        case kSpineShear: {
          MSpineBone& b = skeleton->bones[size_t(t.target)];
          const MSpineBoneData& d = data.bones[size_t(t.target)];
          for (int k = 0; k < 2; ++k) {
            // Mask bit 0 gates the x value and bit 1 the y value.
            if (!((t.mask >> k) & 1)) continue;
            const float v = ValueAt(t, frame, k, time, false);
            if (t.type == kSpineTranslate)
              (k ? b.y : b.x) = (k ? d.y : d.x) + v;
            else if (t.type == kSpineScale)
              (k ? b.scaleY : b.scaleX) = (k ? d.scaleY : d.scaleX) * v;
            else
              (k ? b.shearY : b.shearX) = (k ? d.shearY : d.shearX) + v;
          }
          break;
        }
        case kSpineColor: {
          MSpineSlot& s = skeleton->slots[size_t(t.target)];
          for (int k = 0; k < 4; ++k) {
            // Mask bit 0 gates red, green and blue together, and bit 1 gates alpha.
            if ((k < 3 && !(t.mask & 1)) || (k == 3 && !(t.mask & 2))) continue;
            s.color[k] = std::clamp(ValueAt(t, frame, k, time, false), 0.0f, 1.0f);
          }
          break;
        }
        case kSpineAttachment: {
          // Attachment keys are not interpolated: the name of the current frame applies, and an
          // empty name hides the slot.
          const std::string& name = t.names[size_t(frame)];
          skeleton->slots[size_t(t.target)].attachment = name.empty() ? nullptr : skeleton->Attachment(t.target, name.c_str());
          break;
        }
        case kSpineIk:
          skeleton->ikMix[size_t(t.target)] = ValueAt(t, frame, 0, time, false);
          // Only the sign of the frame's second value is used, giving a bend of 1 or -1.
          skeleton->ikBend[size_t(t.target)] = t.values[size_t(frame) * 2 + 1] < 0 ? -1 : 1;
          break;
        case kSpineDrawOrder: {
          const std::vector<int>& order = t.orders[size_t(frame)];
          // An empty order for a frame restores the identity draw order.
          for (size_t i = 0; i < skeleton->drawOrder.size(); ++i) skeleton->drawOrder[i] = order.empty() ? int(i) : order[i];
          break;
        }
        case kSpineDeform: {
          MSpineSlot& s = skeleton->slots[size_t(t.target)];
          // Skips the key unless the slot now shows this timeline's mesh, or a mesh whose
          // deformSource is that mesh.
          if (!s.attachment || (s.attachment != t.attachment && s.attachment->deformSource != t.attachment)) break;
          const size_t length = size_t(t.deformLength);
          float* out = &skeleton->deform[size_t(t.target) * size_t(data.maxDeform)];
          const float* v0 = &t.values[size_t(frame) * length];
          if (frame + 1 < t.FrameCount()) {
            const float* v1 = v0 + length;
            const float p = Progress(t, frame, time);
            for (size_t i = 0; i < length; ++i) out[i] = v0[i] + (v1[i] - v0[i]) * p;
          } else {
            std::memcpy(out, v0, length * sizeof(float));
          }
          // Marks which mesh the offsets belong to, which WorldVertices checks.
          s.deformed = t.attachment;
          break;
        }
        default:
          break;  // events are kept with the data; nothing here fires them
      }
    }
  }
}

// ---- animation state ----

MSpineAnimationState::MSpineAnimationState(const MSpineSkeletonData* data) {
  // Snapshot buffers for the outgoing pose, sized once to the data's counts.
  m_fromBones.resize(data->bones.size());
  m_fromSlots.resize(data->slots.size());
  m_fromIk.resize(data->ik.size());
}

void MSpineAnimationState::SetAnimation(const MSpineAnimation* animation, bool loop, float startTime,
                                        float mixDuration) {
  // A crossfade starts only if something was playing and the mix time is positive. Otherwise the
  // new animation cuts in and any fade in progress is dropped.
  if (m_current.animation && mixDuration > 0) {
    m_previous = m_current;
    m_mixTime = 0;
    m_mixDuration = mixDuration;
  } else {
    m_previous = Track();
  }
  m_current.animation = animation;
  m_current.loop = loop;
  // A non-finite start time starts the track from 0.
  m_current.time = std::isfinite(startTime) ? startTime : 0.0f;
}

void MSpineAnimationState::Clear() {
  m_current = Track();
  m_previous = Track();
}

void MSpineAnimationState::Update(float seconds) {
  if (!m_current.animation) return;
  m_current.time += seconds;
  if (m_previous.animation) {
    m_previous.time += seconds;
    m_mixTime += seconds;
    // Once the mix time is reached, the old track is dropped and only the current one applies.
    if (m_mixTime >= m_mixDuration) m_previous = Track();
  }
}

void MSpineAnimationState::Apply(MSpineSkeleton* s) {
  if (!m_current.animation) return;
  if (m_previous.animation) {
    // The old animation is posed from scratch and snapshotted first, because applying the current
    // one overwrites the same skeleton.
    s->SetToSetupPose();
    MSpineApplyAnimation(*m_previous.animation, s, m_previous.time, m_previous.loop);
    std::copy(s->bones.begin(), s->bones.end(), m_fromBones.begin());
    std::copy(s->slots.begin(), s->slots.end(), m_fromSlots.begin());
    std::copy(s->ikMix.begin(), s->ikMix.end(), m_fromIk.begin());
  }
  s->SetToSetupPose();
  MSpineApplyAnimation(*m_current.animation, s, m_current.time, m_current.loop);
  if (!m_previous.animation) return;
  // Local values move from the old pose to the new one; attachments and draw order are the new ones'.
  const float alpha = m_mixDuration > 0 ? std::clamp(m_mixTime / m_mixDuration, 0.0f, 1.0f) : 1.0f;
  for (size_t i = 0; i < s->bones.size(); ++i) {
    MSpineBone& b = s->bones[i];
    const MSpineBone& f = m_fromBones[i];
    // Rotation blends along the short arc, and the other bone values blend linearly.
    b.rotation = f.rotation + Wrap180(b.rotation - f.rotation) * alpha;
    b.x = f.x + (b.x - f.x) * alpha;
    b.y = f.y + (b.y - f.y) * alpha;
    b.scaleX = f.scaleX + (b.scaleX - f.scaleX) * alpha;
    b.scaleY = f.scaleY + (b.scaleY - f.scaleY) * alpha;
    b.shearX = f.shearX + (b.shearX - f.shearX) * alpha;
    b.shearY = f.shearY + (b.shearY - f.shearY) * alpha;
  }
  for (size_t i = 0; i < s->slots.size(); ++i)
    for (int k = 0; k < 4; ++k) s->slots[i].color[k] = m_fromSlots[i].color[k] + (s->slots[i].color[k] - m_fromSlots[i].color[k]) * alpha;
  // Only the IK mix is blended. Bend direction, deform offsets, attachments and draw order keep
  // the current animation's values. World transforms are left for the caller's
  // UpdateWorldTransform.
  for (size_t i = 0; i < s->ikMix.size(); ++i) s->ikMix[i] = m_fromIk[i] + (s->ikMix[i] - m_fromIk[i]) * alpha;
}
