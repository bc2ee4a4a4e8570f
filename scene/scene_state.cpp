// Saved scene and element state: baselines, the element-state record and the scene-state record. Every
// field goes through one Sync call that writes it or reads it, in one order for both directions.
#include "scene/scene_state.h"

#include <cmath>
#include <cstring>
#include <string>

#include "assets/asset_spine.h"
#include "core/log.h"
#include "scene/anim_effects.h"
#include "scene/element.h"
#include "scene/element_ops.h"
#include "scene/group.h"
#include "scene/properties.h"
#include "scene/scene.h"
#include "scene/scene_world.h"
#include "script/script.h"
#include "script/script_save.h"
#include "script/script_stream.h"

namespace {

MSceneStateHooks gHooks;

// The script-flag bits the mask carries back and forth.
constexpr uint32_t kDefaultScale = kStateScale | kStateScaleX | kStateScaleY;
constexpr uint32_t kAllOffset = kStateOffsetX | kStateOffsetY | kStateOffsetZ;

// ---- stream primitives of the records

void SyncFloat(MScriptStream& s, float* v) {
  int32_t bits = 0;
  if (s.Writing()) std::memcpy(&bits, v, sizeof bits);
  s.SyncInt32(&bits);
  if (s.Reading() && !s.Failed()) std::memcpy(v, &bits, sizeof bits);
}

void SyncInt16(MScriptStream& s, int16_t* v) {
  uint8_t bytes[2] = {uint8_t(uint16_t(*v) & 0xFF), uint8_t(uint16_t(*v) >> 8)};
  s.SyncBytes(bytes, 2);
  if (s.Reading() && !s.Failed()) *v = int16_t(uint16_t(bytes[0] | (bytes[1] << 8)));
}

void SyncInt(MScriptStream& s, int* v) {
  int64_t wide = *v;
  s.SyncCompact(&wide);
  if (s.Reading() && !s.Failed()) *v = wide < INT32_MIN ? INT32_MIN : wide > INT32_MAX ? INT32_MAX : int(wide);
}

// An element reference: the owning scene's name and the element's name (two absent texts for none). A
// reference whose scene or element is gone reads as none.
void SyncElementRef(MScriptStream& s, MSceneWorld* world, MElement** element) {
  MName* sceneName = nullptr;
  MName* elementName = nullptr;
  if (s.Writing() && *element) {
    sceneName = (*element)->scene ? (*element)->scene->name : nullptr;
    elementName = (*element)->name;
  }
  s.SyncText(&sceneName);
  s.SyncText(&elementName);
  if (s.Writing() || s.Failed()) return;
  *element = nullptr;
  if (!sceneName || !elementName || !world) return;
  if (MScene* scene = world->FindScene(sceneName)) *element = scene->FindElement(elementName);
}

// A member list has saved variables when one member would be written.
bool IsSavedMemberName(const MName* name) {
  const char c = name && name->Text() ? name->Text()[0] : 0;
  return (c >= 'a' && c <= 'z') || c == '_';
}

bool HasSavedVariables(const MMemberList& list) {
  for (const MMemberPair* pair = list.First(); pair; pair = pair->next) {
    if (IsSavedMemberName(pair->name) && !pair->value.IsTransient()) return true;
  }
  return false;
}

bool HasBase(const MElement* e, uint32_t bit) { return (e->flags & bit) != 0; }

MSpineAsset* SpineOf(const MElement* e) {
  return e->visual && (e->visual->kind & kVisualSpine) && e->visual->spine ? static_cast<MSpineAsset*>(e->visual->spine)
                                                                           : nullptr;
}

// Sets or clears a flag.
void SetFlag(MElement* e, uint32_t flag, bool on) {
  if (on)
    e->flags |= flag;
  else
    e->flags &= ~flag;
}

// A fade or blend record made by reading, with the list the element joins (unless it is a scratch one).
void SyncEffect(MScriptStream& s, MElement* e, uint32_t mask, bool blend) {
  const uint32_t present = blend ? kStateBlend : kStateFade;
  const uint32_t in = blend ? kStateBlendIn : kStateFadeIn;
  const uint32_t quiet = blend ? kStateBlendNotReported : kStateFadeNotReported;
  MFadeRecord*& record = blend ? e->blend : e->fade;
  if (!(mask & present)) {
    // Nothing was running: a running effect ends where it stands. The saved visibility and alpha are
    // the state to come back to, so its own end (a fade out hides) must not apply.
    if (s.Reading() && record) {
      if (blend)
        MEndElementBlend(e);
      else
        MEndElementFade(e);
    }
    return;
  }
  if (s.Reading()) {
    if (!record) {
      record = e->scene->world->NewFade();
      if (!record) {
        s.Fail();
        return;
      }
      record->direction = (mask & in) ? 1 : 0;
      record->notReported = (mask & quiet) ? 1 : 0;
      record->task = nullptr;
      if (!(e->flags & kElementScratch)) {
        const uint8_t bit = blend ? kInBlendingList : kInFadingList;
        MPointerArray<MElement>& list = blend ? e->scene->blending : e->scene->fading;
        if (!(e->effectLists & bit) && list.Append(e)) e->effectLists |= bit;
      }
    } else {
      record->direction = (mask & in) ? 1 : 0;
      record->notReported = (mask & quiet) ? 1 : 0;
    }
  }
  SyncInt(s, &record->progress);
  SyncInt(s, &record->duration);
}

// The records a scratch element took from the pools go back.
void ReleaseScratch(MElement* e) {
  MSceneWorld* world = e->scene->world;
  if (e->fade) world->FreeFade(e->fade);
  if (e->blend) world->FreeFade(e->blend);
  if (e->size) world->FreeSize(e->size);
  if (e->anim) world->FreeAnim(e->anim);
  if (e->offset) world->FreeOffset(e->offset);
  if (e->scale) world->FreeScale(e->scale);
  e->fade = e->blend = nullptr;
  e->size = nullptr;
  e->anim = nullptr;
  e->offset = nullptr;
  e->scale = nullptr;
}

// A list of named variable tables (groups, sounds): each entry with saved variables as its name and its
// variable list; then the end marker. Reading finds the object by name or reads into a throwaway list.
template <typename Object, typename Find>
void SyncNamedVariables(MScriptStream& s, const MPointerArray<Object>& objects, Find find) {
  if (s.Writing()) {
    for (Object* object : objects) {
      if (!object || !object->name || !HasSavedVariables(object->variables)) continue;
      MName* name = object->name;
      s.SyncText(&name);
      s.SyncMemberList(&object->variables);
    }
    MName* end = nullptr;
    s.SyncText(&end);
    return;
  }
  while (!s.Failed()) {
    MName* name = nullptr;
    s.SyncText(&name);
    if (s.Failed() || !name) return;
    if (Object* object = find(name)) {
      s.SyncMemberList(&object->variables);
    } else {
      MMemberList scratch;
      s.SyncMemberList(&scratch);
    }
  }
}

}  // namespace

void MSetSceneStateHooks(const MSceneStateHooks& hooks) { gHooks = hooks; }

// ---- baselines

void MRememberBaseline(MScene* scene) {
  if (!scene) return;
  for (MElement* e : scene->elements) {
    if (!e) continue;
    uint32_t base = 0;
    if (e->flags & kElementVisible) base |= kBaseVisible;
    if (e->flags & kElementActive) base |= kBaseActive;
    if (e->flags & kElementTinted) base |= kBaseTinted;
    if (e->anim) base |= kBaseAnim;
    if (e->imageElement) base |= kBaseImageElement;
    if (e->size) base |= kBaseSize;
    if (e->scale) base |= kBaseScale;
    if (e->offset) base |= kBaseOffset;
    if (e->charsCount != 0.0f) base |= kBaseCharsCount;
    if (e->charsSpeed != 0) base |= kBaseCharsSpeed;
    if (e->hotspot) base |= kBaseHotspot;
    if (e->scriptAlpha != 1024) base |= kBaseAlpha;
    if (e->crop) base |= kBaseCrop;
    e->flags = (e->flags & ~uint32_t(kBaseMask)) | base;
  }
}

void MRememberBaselines(MSceneWorld* world) {
  if (!world) return;
  for (MScene* scene : world->Scenes()) MRememberBaseline(scene);
  MRememberBaseline(world->InterfaceScene());
}

// ---- the element-state record

uint32_t MElementStateMask(const MElement* e) {
  uint32_t mask = 0;
  if (e->anim || HasBase(e, kBaseAnim)) mask |= kStateAnim;
  if (e->anim && (e->flags & kElementAnimNotReported)) mask |= kStateAnimNotReported;
  if (e->flags & kElementScriptXY) mask |= kStateXY;
  if (e->flags & kElementScriptZ) mask |= kStateZ;
  if (e->flags & kElementScriptAngle) mask |= kStateAngle;
  if (e->fade) {
    mask |= kStateFade;
    if (e->fade->direction == 1) mask |= kStateFadeIn;
    if (e->fade->notReported) mask |= kStateFadeNotReported;
  }
  if (e->blend) {
    mask |= kStateBlend;
    if (e->blend->direction == 1) mask |= kStateBlendIn;
    if (e->blend->notReported) mask |= kStateBlendNotReported;
  }
  if (e->Visible() != HasBase(e, kBaseVisible)) mask |= kStateVisibleChanged;
  if ((e->flags & kElementTinted) || HasBase(e, kBaseTinted)) mask |= kStateTint;
  if (e->flags & kElementParentAssigned) mask |= kStateParent;
  if (e->offset || HasBase(e, kBaseOffset)) mask |= kAllOffset;
  if (e->Active() != HasBase(e, kBaseActive)) mask |= kStateActiveChanged;
  if (e->charsCount != 0.0f || HasBase(e, kBaseCharsCount)) mask |= kStateCharsCount;
  if (e->charsSpeed != 0 || HasBase(e, kBaseCharsSpeed)) mask |= kStateCharsSpeed;
  if (e->hotspot || HasBase(e, kBaseHotspot)) mask |= kStateHotspot;
  if (e->imageElement || HasBase(e, kBaseImageElement)) mask |= kStateImageElement;
  if (e->size || HasBase(e, kBaseSize)) mask |= kStateSize;
  if (e->time < -0.001f) mask |= kStateTime;
  if (e->scriptAlpha != 1024 || HasBase(e, kBaseAlpha)) mask |= kStateAlpha;
  // The no-previous-time mark (a clock that never ran) is no state of its own: reading gives the time.
  if (e->previousTime != e->time && e->previousTime != kNoPreviousTime) mask |= kStatePreviousTime;
  if (e->scale || HasBase(e, kBaseScale)) mask |= kDefaultScale;
  if (e->crop || HasBase(e, kBaseCrop)) mask |= kStateCrop;
  if (const MSpineAsset* spine = SpineOf(e)) {
    if (spine->PendingRequest()) mask |= kStateSpine;
  }
  return mask;
}

bool MTransferElementState(MElement* e, MScriptStream& s) {
  if (!e || !e->scene || s.Failed()) return false;
  MSceneWorld* world = e->scene->world;
  const bool reading = s.Reading();
  const bool scratch = (e->flags & kElementScratch) != 0;

  // The mask, and the flags it carries.
  uint32_t mask = 0;
  if (!reading) {
    mask = MElementStateMask(e);
    if (mask == 0 && !HasSavedVariables(e->variables)) {
      e->flags &= ~uint32_t(kElementScriptChanged);
      return true;
    }
    MName* name = e->name;
    s.SyncText(&name);
  }
  int64_t wideMask = mask;
  s.SyncCompact(&wideMask);
  if (s.Failed()) return false;
  mask = uint32_t(wideMask);
  if (reading) {
    SetFlag(e, kElementAnimNotReported, (mask & kStateAnimNotReported) != 0);
    SetFlag(e, kElementScriptXY, (mask & kStateXY) != 0);
    SetFlag(e, kElementScriptZ, (mask & kStateZ) != 0);
    SetFlag(e, kElementScriptAngle, (mask & kStateAngle) != 0);
    // The visible flag becomes what the save holds: the baseline, or its opposite when the bit says it
    // differed. Toggling the flag as it stands would depend on what happened before the load.
    const bool visible = HasBase(e, kBaseVisible) != ((mask & kStateVisibleChanged) != 0);
    SetFlag(e, kElementVisible, visible);
  }

  // 1. Time.
  float time = e->time;
  if (mask & kStateTime) SyncFloat(s, &time);
  if (reading && !(mask & kStateTime)) time = 0.0f;

  // 2. Animation.
  {
    const int rounded = int(RoundHalfAway(time));
    int start = rounded, end = rounded;
    float speed = 1.0f;
    if (!reading && e->anim) {
      start = e->anim->start;
      end = e->anim->end;
      speed = e->anim->speed;
    }
    if (mask & kStateAnim) {
      SyncInt(s, &start);
      SyncInt(s, &end);
      SyncFloat(s, &speed);
    }
    if (s.Failed()) return false;
    if (reading) {
      if (!(speed >= 0.0f) || !std::isfinite(speed)) speed = 0.0f;
      // An animation that began at 0 and runs backwards keeps its start and end: the time read below puts
      // it where it stood, and it goes on to its end from there.
      if (!scratch)
        MAnimateElement(e, float(start), float(end), speed, (e->flags & kElementAnimNotReported) != 0, nullptr, false);
      e->time = time;
      e->previousTime = time;
    }
  }

  // 3. Previous time.
  if (mask & kStatePreviousTime) SyncFloat(s, &e->previousTime);

  // 4. Channels a script placed (their tracks no longer drive them).
  if (e->flags & kElementScriptXY) {
    SyncFloat(s, &e->channels[kChannelX]);
    SyncFloat(s, &e->channels[kChannelY]);
  }
  if (e->flags & kElementScriptZ) SyncFloat(s, &e->channels[kChannelZ]);
  if (e->flags & kElementScriptAngle) SyncFloat(s, &e->channels[kChannelAngle]);
  if (s.Failed()) return false;

  // 5, 6. Fade and blend.
  SyncEffect(s, e, mask, false);
  SyncEffect(s, e, mask, true);
  if (s.Failed()) return false;

  // 7. Script alpha.
  if (mask & kStateAlpha)
    SyncInt16(s, &e->scriptAlpha);
  else if (reading)
    e->scriptAlpha = 1024;

  // 8. Tint.
  if (mask & kStateTint) {
    if (reading) e->flags |= kElementTinted;
    s.SyncBytes(e->tint, 3);
  } else if (reading) {
    e->flags &= ~uint32_t(kElementTinted);
  }

  // 9. Parent.
  if (mask & kStateParent) {
    MElement* parent = e->parent;
    SyncElementRef(s, world, &parent);
    if (reading && !s.Failed()) {
      if (scratch)
        e->parent = parent;
      else
        MSetParent(e, parent);
      e->flags |= kElementParentAssigned;
    }
  }
  if (s.Failed()) return false;

  // 10. Offset.
  if (mask & kAllOffset) {
    float offset[3] = {0, 0, 0};
    if (!reading && e->offset) offset[0] = e->offset->x, offset[1] = e->offset->y, offset[2] = e->offset->z;
    if (mask & kStateOffsetX) SyncFloat(s, &offset[0]);
    if (mask & kStateOffsetY) SyncFloat(s, &offset[1]);
    if (mask & kStateOffsetZ) SyncFloat(s, &offset[2]);
    if (reading && !s.Failed() && !scratch) MSetOffset(e, offset[0], offset[1], offset[2]);
  } else if (reading && !scratch && e->offset) {
    MSetOffset(e, 0.0f, 0.0f, 0.0f);
  }

  // 11. Active flag: the baseline, or its opposite (as the visible flag).
  if (reading) SetFlag(e, kElementActive, HasBase(e, kBaseActive) != ((mask & kStateActiveChanged) != 0));

  // 12. chars_count.
  {
    float count = e->charsCount;
    if (mask & kStateCharsCount) SyncFloat(s, &count);
    if (reading && !s.Failed()) {
      if (!(mask & kStateCharsCount)) count = 0.0f;
      if (scratch)
        e->charsCount = count;
      else
        MSetCharsCount(e, count);
    }
  }

  // 13. chars_speed.
  if (mask & kStateCharsSpeed)
    SyncInt16(s, &e->charsSpeed);
  else if (reading)
    e->charsSpeed = 0;

  // 14, 15. Hotspot and image elements.
  if (mask & kStateHotspot)
    SyncElementRef(s, world, &e->hotspot);
  else if (reading)
    e->hotspot = nullptr;
  if (mask & kStateImageElement)
    SyncElementRef(s, world, &e->imageElement);
  else if (reading)
    e->imageElement = nullptr;
  if (s.Failed()) return false;

  // 16. Size override.
  if (mask & kStateSize) {
    MSizeRecord size;
    if (e->size) size = *e->size;
    SyncFloat(s, &size.width);
    SyncFloat(s, &size.height);
    if (reading && !s.Failed()) {
      if (!e->size) e->size = world->NewSize();
      if (e->size) *e->size = size;
    }
  } else if (reading && e->size) {
    world->FreeSize(e->size);
    e->size = nullptr;
  }

  // 17. Crop element.
  if (mask & kStateCrop)
    SyncElementRef(s, world, &e->crop);
  else if (reading)
    e->crop = nullptr;
  if (s.Failed()) return false;

  // 18. Scale.
  {
    MScaleRecord scale;
    if (e->scale) scale = *e->scale;
    if (mask & kStateScale) SyncFloat(s, &scale.uniform);
    if (mask & kStateScaleX) SyncFloat(s, &scale.x);
    if (mask & kStateScaleY) SyncFloat(s, &scale.y);
    if (reading && !s.Failed() && !scratch) {
      if (!(mask & kStateScale)) scale.uniform = 1.0f;
      if (!(mask & kStateScaleX)) scale.x = 1.0f;
      if (!(mask & kStateScaleY)) scale.y = 1.0f;
      MSetScale(e, scale.uniform, scale.x, scale.y);
    }
  }

  // 19. Spine request.
  if (mask & kStateSpine) {
    MSpineAsset* spine = SpineOf(e);
    MSpineRequest request;
    if (spine && spine->PendingRequest()) request = *spine->PendingRequest();
    uint8_t loop = request.loop ? 1 : 0;
    MName* animation = reading ? nullptr : Names().Intern(request.animation.c_str());
    SyncFloat(s, &request.startTime);
    s.SyncByte(&loop);
    s.SyncText(&animation);
    if (reading && !s.Failed() && spine && !scratch) {
      request.loop = loop != 0;
      request.animation = animation ? animation->Text() : "";
      spine->SetPendingRequest(&request);
    }
  }
  if (s.Failed()) return false;

  // 20. Script variables.
  s.SyncMemberList(&e->variables);
  // 21.
  e->dirty = 1;
  return !s.Failed();
}

bool MSkipElementState(MScene* scene, MScriptStream& s) {
  if (!scene || !s.Reading()) return false;
  MVisual visual;
  MElement scratch;
  scratch.scene = scene;
  scratch.visual = &visual;
  scratch.flags |= kElementScratch;
  const bool good = MTransferElementState(&scratch, s);
  ReleaseScratch(&scratch);
  return good;
}

// ---- the scene-state record

void MSyncSceneRef(MScriptStream& s, MSceneWorld* world, MScene** scene, bool resolve) {
  MName* name = s.Writing() && *scene ? (*scene)->name : nullptr;
  s.SyncText(&name);
  if (s.Writing()) return;
  *scene = !s.Failed() && name && resolve && world ? world->FindScene(name) : nullptr;
}

bool MTransferSceneState(MScene* scene, MScriptStream& s) {
  if (!scene || s.Failed()) return false;
  MSceneWorld* world = scene->world;
  const bool reading = s.Reading();

  // 1. Changed elements.
  if (!reading) {
    for (MElement* e : scene->elements) {
      if (e && (e->flags & kElementScriptChanged) && !(e->flags & kElementScratch)) MTransferElementState(e, s);
      if (s.Failed()) return false;
    }
    MName* end = nullptr;
    s.SyncText(&end);
  } else {
    while (!s.Failed()) {
      MName* name = nullptr;
      s.SyncText(&name);
      if (s.Failed() || !name) break;
      if (MElement* e = scene->FindElement(name)) {
        e->flags |= kElementScriptChanged;
        MTransferElementState(e, s);
      } else {
        MLog(kLogDiagnostic, "Savegame", "Saved element %s of scene %s no longer exists", name->Text(),
             scene->name ? scene->name->Text() : "");
        MSkipElementState(scene, s);
      }
    }
  }
  if (s.Failed()) return false;

  // 2. Groups with saved variables; 3. sounds with saved variables.
  SyncNamedVariables(s, scene->groups, [scene](MName* name) { return scene->FindGroup(name); });
  SyncNamedVariables(s, scene->sounds, [scene](MName* name) -> MSceneSound* {
    for (MSceneSound* sound : scene->sounds) {
      if (sound && sound->name == name) return sound;
    }
    return nullptr;
  });
  if (s.Failed()) return false;

  // 4. The script context (a scene without a script writes and reads an empty one).
  if (scene->script) {
    SyncScriptContext(s, scene->script, kSaveSceneVariables);
  } else {
    MScript empty(world->Scripts(), scene->name, std::string());
    SyncScriptContext(s, &empty, kSaveSceneVariables);
  }
  if (s.Failed()) return false;

  // 5. The update counter.
  int64_t updates = scene->view.updates;
  s.SyncCompact(&updates);
  if (reading && !s.Failed()) scene->view.updates = uint32_t(updates < 0 ? 0 : updates > UINT32_MAX ? UINT32_MAX : updates);

  // 6. The scene open in its zoom slot.
  MScene* zoom = !reading && gHooks.zoomSlotScene ? gHooks.zoomSlotScene(scene, gHooks.user) : nullptr;
  MSyncSceneRef(s, world, &zoom, true);
  if (s.Failed()) return false;
  if (reading) {
    if (zoom && zoom->parent != scene) zoom = nullptr;  // only a zoom zone of this scene opens in its slot
    if (gHooks.openZoomSlot) gHooks.openZoomSlot(scene, zoom, gHooks.user);
    scene->drawOrderDirty = 1;
    scene->hierarchyDirty = 1;
  }
  return true;
}

bool MSkipSceneState(MSceneWorld* world, MName* name, MScriptStream& s) {
  if (!world || !s.Reading()) return false;
  MScene temporary(world);
  temporary.name = name;
  // Elements: every record goes to a scratch element.
  while (!s.Failed()) {
    MName* elementName = nullptr;
    s.SyncText(&elementName);
    if (s.Failed() || !elementName) break;
    MSkipElementState(&temporary, s);
  }
  if (s.Failed()) return false;
  for (int list = 0; list < 2 && !s.Failed(); ++list) {
    while (!s.Failed()) {
      MName* objectName = nullptr;
      s.SyncText(&objectName);
      if (s.Failed() || !objectName) break;
      MMemberList scratch;
      s.SyncMemberList(&scratch);
    }
  }
  if (s.Failed()) return false;
  MScript context(world->Scripts(), name, std::string());
  SyncScriptContext(s, &context, kSaveSceneVariables);
  int64_t updates = 0;
  s.SyncCompact(&updates);
  MScene* zoom = nullptr;
  MSyncSceneRef(s, world, &zoom, false);
  return !s.Failed();
}
