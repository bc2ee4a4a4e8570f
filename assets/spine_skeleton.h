// A posed Spine skeleton and its animation state: local bone values, world transforms with IK, slot
// colours, attachments and draw order, and track 0 with mixing from the previous animation. Everything a
// frame needs is sized when the skeleton is made; posing and computing vertices allocate nothing.
#pragma once

#include <vector>

#include "assets/spine_data.h"

struct MSpineBone {
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;  // local
  float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;                          // world
};

struct MSpineSlot {
  float color[4] = {1, 1, 1, 1};
  const MSpineAttachment* attachment = nullptr;
  const MSpineAttachment* deformed = nullptr;  // the mesh whose offsets `deform` holds, or null
};

class MSpineSkeleton {
 public:
  /// A skeleton in its setup pose. `data` must outlive it.
  explicit MSpineSkeleton(const MSpineSkeletonData* data);

  const MSpineSkeletonData& Data() const { return *m_data; }

  /// Bones, slots, IK values and draw order back to the setup pose.
  void SetToSetupPose();
  void SetBonesToSetupPose();
  void SetSlotsToSetupPose();
  /// World transforms of every bone, IK constraints applied in their order.
  void UpdateWorldTransform();

  /// The named attachment of the slot in the current skin, else the default skin; null when none.
  const MSpineAttachment* Attachment(int slot, const char* name) const;
  /// Chooses a skin by name; false (nothing changed) when there is none of that name.
  bool SetSkin(const char* name);

  /// World positions of the slot's region or mesh, 2 floats per vertex, into `out` (room for
  /// Data().maxVertices vertices). Returns the vertex count (0 for other attachments or none).
  int WorldVertices(int slot, float* out) const;
  /// Axis-aligned bounds of every drawn region and mesh; false when nothing is drawn.
  bool Bounds(float* x, float* y, float* width, float* height);

  // Placement of the whole skeleton (the engine flips y: scaleY -1 draws y-up data on a y-down screen).
  float x = 0, y = 0, scaleX = 1, scaleY = 1;
  float color[4] = {1, 1, 1, 1};
  std::vector<MSpineBone> bones;
  std::vector<MSpineSlot> slots;
  std::vector<int> drawOrder;
  std::vector<float> ikMix;
  std::vector<int> ikBend;
  std::vector<float> deform;  // per slot Data().maxDeform offsets

 private:
  void UpdateBone(int index);
  void ApplyIk(int constraint);
  const MSpineSkeletonData* m_data;
  const MSpineSkin* m_skin = nullptr;
  std::vector<float> m_scratch;  // world vertices for Bounds
};

/// Poses the skeleton with the animation at `time` (wrapped when looping, else held at the end), on top
/// of the values it has: keyed values replace them, and timelines before their first key leave them.
void MSpineApplyAnimation(const MSpineAnimation& animation, MSpineSkeleton* skeleton, float time, bool loop);

/// Track 0 of a skeleton: the current animation, and the previous one while the two are mixed.
class MSpineAnimationState {
 public:
  explicit MSpineAnimationState(const MSpineSkeletonData* data);

  /// Starts the animation at `startTime`. When one plays already and `mixDuration` is above 0 the pose
  /// moves from the old animation to the new one over that many seconds.
  void SetAnimation(const MSpineAnimation* animation, bool loop, float startTime, float mixDuration);
  /// Stops track 0; the skeleton keeps its last pose.
  void Clear();
  /// Advances both clocks by `seconds`; the mix ends when its time is up.
  void Update(float seconds);
  /// Sets the skeleton to the setup pose and poses it with the track (mixed while mixing); a cleared
  /// track leaves the skeleton as it is.
  void Apply(MSpineSkeleton* skeleton);

  const MSpineAnimation* Current() const { return m_current.animation; }
  const MSpineAnimation* Previous() const { return m_previous.animation; }
  float Time() const { return m_current.time; }
  float MixTime() const { return m_mixTime; }

 private:
  struct Track {
    const MSpineAnimation* animation = nullptr;
    bool loop = false;
    float time = 0;
  };
  Track m_current, m_previous;
  float m_mixTime = 0, m_mixDuration = 0;
  std::vector<MSpineBone> m_fromBones;  // the previous animation's pose while mixing
  std::vector<MSpineSlot> m_fromSlots;
  std::vector<float> m_fromIk;
};
