// Fuzzes the Spine skeleton JSON reader against a small atlas, then poses what it read: every animation
// at several times (looping and not), the world transforms with IK, every slot's world vertices and the
// bounds. A read skeleton must never index outside its data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/spine_data.h"
#include "assets/spine_skeleton.h"

namespace {

const MSpineAtlas& Atlas() {
  static MSpineAtlas atlas;
  static bool read = false;
  if (!read) {
    const std::string text =
        "page.png\nsize: 64,64\nbody\n  xy: 0,0\n  size: 16,16\nhead\n  rotate: true\n  xy: 16,0\n  size: 8,12\n"
        "arm\n  bounds: 32,0,8,8\n  offsets: 1,1,10,10\n";
    std::string error;
    if (!MSpineReadAtlas(text.data(), text.size(), &atlas, &error)) abort();
    read = true;
  }
  return atlas;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MSpineSkeletonData skeleton;
  std::string error;
  const bool withAtlas = size > 0 && (data[0] & 1) == 0;
  if (!MSpineReadSkeleton(reinterpret_cast<const char*>(data), size, withAtlas ? &Atlas() : nullptr, &skeleton,
                          &error)) {
    if (error.empty() || !skeleton.bones.empty()) abort();
    return 0;
  }
  MSpineSkeleton s(&skeleton);
  MSpineAnimationState state(&skeleton);
  std::vector<float> vertices(size_t(skeleton.maxVertices) * 2 + 2);
  float x, y, w, h;
  for (const MSpineAnimation& anim : skeleton.animations) {
    state.SetAnimation(&anim, true, 0, 0.2f);
    for (float t : {-1.0f, 0.0f, 0.1f, 0.5f, anim.duration, anim.duration + 1}) {
      MSpineApplyAnimation(anim, &s, t, t > 0.3f);
      state.Update(0.05f);
      state.Apply(&s);
      s.scaleY = -1;
      s.UpdateWorldTransform();
      for (size_t slot = 0; slot < s.slots.size(); ++slot) s.WorldVertices(int(slot), vertices.data());
      s.Bounds(&x, &y, &w, &h);
    }
  }
  for (const auto& skin : skeleton.skins) s.SetSkin(skin->name.c_str());
  s.UpdateWorldTransform();
  s.Bounds(&x, &y, &w, &h);
  return 0;
}
