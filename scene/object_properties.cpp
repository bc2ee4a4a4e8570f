// Properties of scene sounds and inventory items, and the element animation record that `anim_speed`
// starts.
#include "assets/asset_sound.h"
#include "scene/inventory_item.h"
#include "scene/property_util.h"
#include "scene/scene_world.h"

namespace {

// Saturates instead of wrapping: 5e9 becomes INT32_MAX and -5e9 becomes INT32_MIN.
int IntOf(const MValue& v) {
  int64_t r = ToInteger(v);
  return r > INT32_MAX ? INT32_MAX : (r < INT32_MIN ? INT32_MIN : static_cast<int>(r));
}

}  // namespace

// A null sound, name or value gives false. Read-only names reject writes. The six settings names
// fall through to the asset code below. Any other name is a per-sound script variable.
bool MSoundProperty(MSceneSound* sound, MName* property, int mode, MValue* value) {
  if (!sound || !property || !value) return false;
  const bool write = mode == kPropertyWrite;
  int id = PropertyOf(property);
  switch (id) {
    case kPropScene:
    case kPropName:
    case kPropArray:
    case kPropIndex:
    case kPropIsMusic:
    case kPropIsPlaying:
      if (write) return MPropertyReadOnly(property);
      break;
    case kPropVolume:
    case kPropCfgVolume:
    case kPropLoop:
    case kPropInterSceneFx:
    case kPropUseSoundVolume:
    case kPropRandomSeek:
      break;
    default:
      return MPropertyVariable(sound->variables, property, mode, value);
  }
  // Reads are first offered to the common property reader with the sound's scene, name and array.
  // When it answers, the asset is not consulted.
  if (!write && MCommonPropertyRead(id, sound->scene, sound->name, sound->array, value)) return true;
  // Without an asset, reads give 0 and writes are accepted but have no effect.
  if (!sound->asset) {
    if (!write) *value = MValue::Number(0);
    return true;
  }
  MSoundSettings& s = sound->asset->Settings();
  if (write) {
    double x = ToNumber(*value);
    // A NaN write becomes 0.
    if (!(x == x)) x = 0.0;
    switch (id) {
      case kPropVolume: s.volume = static_cast<float>(x); break;
      case kPropCfgVolume: s.cfgVolume = static_cast<float>(x); break;
      // Flags are set by any positive number: 0.5 sets a flag, while 0 or -1 clears it.
      case kPropLoop: s.loop = x > 0.0; break;
      case kPropInterSceneFx: s.interSceneEffect = x > 0.0; break;
      case kPropUseSoundVolume: s.useSoundVolume = x > 0.0; break;
      case kPropRandomSeek: s.randomSeek = x > 0.0; break;
      default: break;
    }
    return true;
  }
  double x = 0.0;
  switch (id) {
    case kPropVolume: x = s.volume; break;
    case kPropCfgVolume: x = s.cfgVolume; break;
    case kPropLoop: x = s.loop; break;
    case kPropInterSceneFx: x = s.interSceneEffect; break;
    case kPropUseSoundVolume: x = s.useSoundVolume; break;
    case kPropRandomSeek: x = s.randomSeek; break;
    case kPropIsMusic: x = s.isMusic; break;
    // Playing state is asked of the asset at the moment of the read, not stored in the settings.
    case kPropIsPlaying: x = sound->asset->IsPlaying(); break;
    default: break;
  }
  *value = MValue::Number(x);
  return true;
}

// Writes read from v, the plain form of the incoming value. Unknown names go to the item's script
// variables.
bool MItemProperty(MInventoryItem* item, MName* property, int mode, MValue* value, int barCount) {
  if (!item || !property || !value) return false;
  const bool write = mode == kPropertyWrite;
  const MValue v = value->Plain();
  switch (PropertyOf(property)) {
    case kPropName:
      if (write) return MPropertyReadOnly(property);
      *value = MValue::Text(item->name);
      return true;
    case kPropCount:
      // Counts are stored after saturation only, with no range check, so negative or inconsistent
      // counts are kept as written.
      if (write) item->count = IntOf(v); else *value = MValue::Number(item->count);
      return true;
    case kPropUsedCount:
      if (write) item->usedCount = IntOf(v); else *value = MValue::Number(item->usedCount);
      return true;
    case kPropTotalCount:
      if (write) item->totalCount = IntOf(v); else *value = MValue::Number(item->totalCount);
      return true;
    case kPropItemScene:
      if (write) return MPropertyReadOnly(property);
      *value = item->itemScene ? item->itemScene->self : MValue();
      return true;
    case kPropElement:
      if (write) return MPropertyReadOnly(property);
      *value = MElementRef(item->element);
      return true;
    case kPropItemClickTask:
      // Only a task reference or null replaces the click task. A value of any other type is
      // ignored, yet the call still reports success.
      if (!write)
        *value = item->clickTask;
      else if (v.Tag() == kTagTask || v.IsNull())
        item->clickTask = v;
      return true;
    case kPropHolder:
      // Null clears the holder. A value that does not resolve to an element leaves the holder
      // unchanged.
      if (!write) *value = MElementRef(item->holder); else if (v.IsNull() || MElementOf(v)) item->holder = MElementOf(v);
      return true;
    case kPropHoverPs:
      if (!write) *value = MElementRef(item->hoverPs); else if (v.IsNull() || MElementOf(v)) item->hoverPs = MElementOf(v);
      return true;
    case kPropHoverFrontPs:
      if (!write)
        *value = MElementRef(item->hoverFrontPs);
      else if (v.IsNull() || MElementOf(v))
        item->hoverFrontPs = MElementOf(v);
      return true;
    case kPropInventoryIndex:
      if (write) {
        int index = IntOf(v);
        // The upper clamp runs before the lower one, so the index always ends at least 1, even
        // when barCount is 0 or less. Example: 7 with 3 bars gives 3, and 0 gives 1.
        if (index > barCount) index = barCount;
        if (index < 1) index = 1;
        item->inventoryIndex = index;
      } else {
        *value = MValue::Number(item->inventoryIndex);
      }
      return true;
    default:
      return MPropertyVariable(item->variables, property, mode, value);
  }
}
