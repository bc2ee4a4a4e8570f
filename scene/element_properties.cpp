// Properties of elements and groups.
#include <cmath>

#include "assets/asset.h"
#include "assets/asset_video.h"
#include "scene/element_ops.h"
#include "scene/property_util.h"
#include "scene/scene_video.h"
#include "scene/scene_world.h"

namespace {

MValue Num(double x) { return MValue::Number(x); }

// A float read from a number value (anything else is 0); NaN stays out of the integer conversions.
float FloatOf(const MValue& v) {
  double x = ToNumber(v);
  return x == x ? static_cast<float>(x) : 0.0f;
}

MValue AssetName(const MAsset* asset) { return asset ? MValue::Text(Intern(asset->Path())) : MValue(); }

// Particles win over video, and both win over the image. The image is read from the element named
// by imageElement when one is set, so an element using another's image reports that image's path.
// Without any asset the value is null.
MValue ElementAssetName(const MElement* e) {
  const MVisual* v = e->visual;
  if (v->particles) return AssetName(v->particles);
  if (v->video) return AssetName(v->video);
  const MElement* imageOwner = e->imageElement ? e->imageElement : e;
  return AssetName(imageOwner->visual ? imageOwner->visual->image : nullptr);
}

bool WriteElement(MElement* e, int id, MName* property, const MValue& v) {
  MVisual* visual = e->visual;
  const float x = FloatOf(v);
  switch (id) {
    case kPropParent:
      // A value that is neither null nor an element leaves the parent as it was, yet the write
      // still reports success.
      if (v.IsNull() || MElementOf(v)) MSetParent(e, MElementOf(v));
      return true;
    // Alpha is kept as fixed point over 1024, the factor ReadElement divides by, so writing 0.5
    // reads back as 0.5; parallax below uses 256 the same way.
    case kPropAlpha: e->scriptAlpha = MFixed16(x, 1024.0); e->dirty = 1; return true;
    case kPropOffsetX:
    case kPropOffsetY:
    case kPropOffsetZ: {
      // The two unwritten components are kept from the current record (0 without one), and only
      // the written one is replaced; the index relies on the three offset ids being consecutive.
      // Writing 0 to OffsetZ of an offset (0, 0, 5) leaves all three zero, so MSetOffset releases
      // the record.
      float o[3] = {0, 0, 0};
      if (e->offset) o[0] = e->offset->x, o[1] = e->offset->y, o[2] = e->offset->z;
      o[id - kPropOffsetX] = x;
      MSetOffset(e, o[0], o[1], o[2]);
      return true;
    }
    case kPropParallaxX: e->parallaxX = MFixed16(x, 256.0); e->dirty = 1; return true;
    case kPropParallaxY: e->parallaxY = MFixed16(x, 256.0); e->dirty = 1; return true;
    case kPropScale:
    case kPropScaleX:
    case kPropScaleY: {
      // Same pattern with 1 as the neutral value: writing 1 to ScaleX while uniform and y are
      // already 1 releases the scale record.
      float s[3] = {1, 1, 1};
      if (e->scale) s[0] = e->scale->uniform, s[1] = e->scale->x, s[2] = e->scale->y;
      s[id - kPropScale] = x;
      MSetScale(e, s[0], s[1], s[2]);
      return true;
    }
    case kPropStartTime: visual->startTime = x; return true;
    case kPropLoopTime:
      // A video element's loop time is its video's: it places the frames of every later pass.
      if (MVideoAsset* video = MElementVideo(e)) {
        visual->videoLoopTime = x;
        video->SetLoopTime(x);
      } else {
        visual->loopTime = x;
      }
      return true;
    case kPropAnimSpeed:
      // An element with an animation record gets the speed clamped at 0; an element without one
      // hands the value to MAnimateElement.
      if (e->anim)
        e->anim->speed = x > 0.0f ? x : 0.0f;
      else
        MAnimateElement(e, e->time, 0.0f, x, true, nullptr, true);
      return true;
    case kPropHotspot:
      if (v.IsNull() || MElementOf(v)) e->hotspot = MElementOf(v);
      return true;
    case kPropCharsCount: MSetCharsCount(e, x); return true;
    case kPropCharsSpeed: e->charsSpeed = MFixed16(x, 1024.0); return true;
    case kPropCameraScene:
      // The scene is stored as its index plus one, so 0 means none and a scene at index 0 is kept
      // as 1. A value that is neither such a scene nor null changes nothing but still marks the
      // element dirty.
      if (v.Tag() == kTagScene && v.As<MScene>()->index >= 0)
        e->cameraScene = static_cast<uint16_t>(v.As<MScene>()->index + 1);
      else if (v.IsNull())
        e->cameraScene = 0;
      e->dirty = 1;
      return true;
    case kPropXstretch: {
      // Rounded half away from zero and clamped to the int8 range: 2.5 stores 3, 200 stores 127,
      // -300 stores -128.
      int64_t r = RoundHalfAway(x);
      e->xstretch = static_cast<int8_t>(r > 127 ? 127 : (r < -128 ? -128 : r));
      e->dirty = 1;
      return true;
    }
    case kPropCropElement:
      if (v.IsNull() || MElementOf(v)) e->crop = MElementOf(v);
      return true;
    default:
      // Every other element id is answered by MPropertyReadOnly.
      return MPropertyReadOnly(property);
  }
}

bool ReadElement(MElement* e, int id, MValue* value) {
  const MVisual* visual = e->visual;
  switch (id) {
    case kPropParent: *value = MElementRef(e->parent); return true;
    case kPropX: *value = Num(e->channels[kChannelX]); return true;
    case kPropY: *value = Num(e->channels[kChannelY]); return true;
    case kPropZ: *value = Num(e->channels[kChannelZ]); return true;
    case kPropAngle: *value = Num(e->channels[kChannelAngle]); return true;
    case kPropW: *value = Num(visual->width); return true;
    case kPropH: *value = Num(visual->height); return true;
    case kPropAlpha: *value = Num(e->scriptAlpha / 1024.0); return true;
    case kPropOffsetX: *value = Num(e->offset ? e->offset->x : 0.0f); return true;
    case kPropOffsetY: *value = Num(e->offset ? e->offset->y : 0.0f); return true;
    case kPropOffsetZ: *value = Num(e->offset ? e->offset->z : 0.0f); return true;
    case kPropIsActive: *value = Num(e->Active() ? 1 : 0); return true;
    case kPropIsVisible: *value = Num(e->Visible() ? 1 : 0); return true;
    case kPropIsHintable: *value = Num((e->flags & kElementHintable) ? 1 : 0); return true;
    case kPropAbsX: *value = Num(e->absX); return true;
    case kPropAbsY: *value = Num(e->absY); return true;
    case kPropAbsZ: *value = Num(e->absZ); return true;
    case kPropAbsAngle: *value = Num(e->absAngle); return true;
    case kPropAbsSx: *value = Num(e->absSx); return true;
    case kPropAbsSy: *value = Num(e->absSy); return true;
    case kPropAbsW: *value = Num(e->absW); return true;
    case kPropAbsH: *value = Num(e->absH); return true;
    case kPropParallaxX: *value = Num(e->parallaxX / 256.0); return true;
    case kPropParallaxY: *value = Num(e->parallaxY / 256.0); return true;
    case kPropScale: *value = Num(e->scale ? e->scale->uniform : 1.0f); return true;
    case kPropScaleX: *value = Num(e->scale ? e->scale->x : 1.0f); return true;
    case kPropScaleY: *value = Num(e->scale ? e->scale->y : 1.0f); return true;
    // Time is scaled by 0.01 on the way out: a stored 250 reads as 2.5.
    case kPropTime: *value = Num(e->time * 0.01); return true;
    case kPropStartTime: *value = Num(visual->startTime); return true;
    case kPropLoopTime: *value = Num(visual->video ? visual->videoLoopTime : visual->loopTime); return true;
    case kPropAnimSpeed: *value = Num(e->anim ? e->anim->speed : 1.0f); return true;
    case kPropVideoPlaying: {
      const MVideoAsset* video = MElementVideo(e);
      *value = Num(video && video->IsPlaying() ? 1 : 0);
      return true;
    }
    case kPropGetImage: *value = MElementRef(e->imageElement); return true;
    case kPropHasHotspot: *value = Num(visual->HasHotspotPolygon() ? 1 : 0); return true;
    case kPropHotspot: *value = MElementRef(e->hotspot); return true;
    case kPropCharsCount: *value = Num(e->charsCount); return true;
    case kPropCharsSpeed: *value = Num(e->charsSpeed / 1024.0); return true;
    case kPropCameraScene: {
      // Subtracting one recovers the world's scene index; a number the world has no scene for
      // reads as null.
      MScene* s = e->cameraScene ? e->scene->world->SceneAt(e->cameraScene - 1) : nullptr;
      *value = s ? s->self : MValue();
      return true;
    }
    case kPropXstretch: *value = Num(e->xstretch); return true;
    case kPropCropElement: *value = MElementRef(e->crop); return true;
    case kPropAssetName: *value = ElementAssetName(e); return true;
    // False tells the caller that the id is not readable here.
    default: return false;
  }
}

// Element ids form one contiguous range from kPropScene to kPropAssetName; any name outside it is
// a script variable of the element.
bool IsElementProperty(int id) { return id >= kPropScene && id <= kPropAssetName; }

}  // namespace

bool MElementProperty(MElement* e, MName* property, int mode, MValue* value) {
  if (!e || !property || !value) return false;
  int id = PropertyOf(property);
  if (!IsElementProperty(id)) return MPropertyVariable(e->variables, property, mode, value);
  // The ids from kPropScene to kPropIndex are answered from the scene, name and array through
  // MCommonPropertyRead, and refused on write.
  if (id <= kPropIndex) {
    if (mode == kPropertyWrite) return MPropertyReadOnly(property);
    return MCommonPropertyRead(id, e->scene, e->name, e->array, value);
  }
  if (mode == kPropertyWrite) return WriteElement(e, id, property, value->Plain());
  return ReadElement(e, id, value);
}

bool MGroupProperty(MGroup* g, MName* property, int mode, MValue* value) {
  if (!g || !property || !value) return false;
  int id = PropertyOf(property);
  // Only these eight ids are group properties; any other name is a variable of the group, readable
  // and writable there.
  switch (id) {
    case kPropScene:
    case kPropName:
    case kPropArray:
    case kPropIndex:
    case kPropCount:
    case kPropStartTime:
    case kPropLoopTime:
    case kPropTime:
      break;
    default:
      return MPropertyVariable(g->variables, property, mode, value);
  }
  // Every group property is read-only.
  if (mode == kPropertyWrite) return MPropertyReadOnly(property);
  // The common ids are answered first; the switch below is left with count, start time, loop time
  // and time.
  if (MCommonPropertyRead(id, g->scene, g->name, g->array, value)) return true;
  switch (id) {
    // Count is capped at 65535: a group of 70,000 members reads 65535.
    case kPropCount: *value = Num(g->members.Count() > 65535 ? 65535 : double(g->members.Count())); break;
    case kPropStartTime: *value = Num(g->startTime); break;
    case kPropLoopTime: *value = Num(g->loopTime); break;
    default: {
      double t = 0.0;
      // A group's time is its first non-null member's time scaled by 0.01; an empty group, or one
      // holding only null members, reads 0.
      for (MElement* member : g->members) {
        if (member) {
          t = member->time * 0.01;
          break;
        }
      }
      *value = Num(t);
      break;
    }
  }
  return true;
}
