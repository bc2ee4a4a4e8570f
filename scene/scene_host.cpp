/*
 * Connects the script layer to scene objects. It turns script values tagged as element, group,
 * sound or scene into the objects behind them, and turns saved scene and object names back into
 * values. Name lookups go through m_world->FindScene and then the scene's own finders, so
 * SceneContext and FindObject find nothing while no world is set. Member access is forwarded to
 * the property functions of each object kind. The installed namers give each scene object its
 * scene's name and its own name for text form.
 */
#include "scene/scene_host.h"

#include "core/value_text.h"
#include "scene/anim_effects.h"
#include "scene/properties.h"
#include "scene/scene.h"
#include "scene/scene_world.h"

namespace {

// Elements, groups and sounds: "<prefix><scene>:<name>".
template <typename T>
bool NameSceneObject(const MValue& v, MObjectNames* out) {
  // An element, group or sound with no scene gets no name, and out is left untouched.
  const T* object = v.As<T>();
  if (!object || !object->scene) return false;
  out->scene = object->scene->name;
  out->name = object->name;
  return true;
}

// A scene fills only out->name.
bool NameScene(const MValue& v, MObjectNames* out) {
  const MScene* s = v.As<MScene>();
  if (!s) return false;
  out->name = s->name;
  return true;
}

}  // namespace

void MInstallSceneValueNames() {
  SetObjectNamesHook(kTagElement, NameSceneObject<MElement>);
  SetObjectNamesHook(kTagGroup, NameSceneObject<MGroup>);
  SetObjectNamesHook(kTagSound, NameSceneObject<MSceneSound>);
  SetObjectNamesHook(kTagScene, NameScene);
}

MScript* MSceneScriptHost::SceneContext(MName* scene, bool* listed) {
  MScene* s = m_world ? m_world->FindScene(scene) : nullptr;
  *listed = s != nullptr;
  return s && s->loaded ? s->script : nullptr;
}

MScript* MSceneScriptHost::ContextOfScene(const MValue& scene) {
  // The As check rejects a value tagged as a scene that holds no object.
  return scene.Tag() == kTagScene && scene.As<MScene>() ? scene.As<MScene>()->script : nullptr;
}

bool MSceneScriptHost::ObjectMember(MScript* script, const MValue& object, MName* member, int access, MValue* value) {
  switch (object.Tag()) {
    // Any tag other than element, group or sound reports no member, and the script argument is not
    // consulted.
    case kTagElement: return MElementProperty(object.As<MElement>(), member, access, value);
    case kTagGroup: return MGroupProperty(object.As<MGroup>(), member, access, value);
    case kTagSound: return MSoundProperty(object.As<MSceneSound>(), member, access, value);
    default: return false;
  }
}

bool MSceneScriptHost::ForEachGroupElement(const MValue& group, void (*visit)(const MValue& element, void* user),
                                           void* user) {
  if (group.Tag() != kTagGroup || !group.As<MGroup>()) return false;
  for (MElement* member : group.As<MGroup>()->members) {
    // Null members are skipped, and each visit receives the member's own self value.
    if (member) visit(member->self, user);
  }
  return true;
}

bool MSceneScriptHost::ElementClock(const MValue& element, MScriptElementClock* out) {
  const MElement* e = element.Tag() == kTagElement ? element.As<MElement>() : nullptr;
  if (!e) return false;
  out->current = e->time;
  // The visual's loop time is converted to hundredths: 2.5 becomes 250. A value under 0.5
  // hundredths, one of 1e15 or more, or NaN (which fails both tests) gives 0, meaning no loop.
  const double loop = e->visual ? double(e->visual->loopTime) * 100.0 : 0.0;
  out->loop = loop >= 0.5 && loop < 1e15 ? RoundHalfAway(loop) : 0;
  out->restarts = e->clockRestarts;
  // An element counts as playing only while an anim is attached.
  out->playing = e->anim != nullptr;
  return true;
}

bool MSceneScriptHost::DescribeElement(const MValue& element, MScriptHostElement* out) {
  const MElement* e = element.Tag() == kTagElement ? element.As<MElement>() : nullptr;
  if (!e) return false;
  out->name = e->name;
  out->flags = e->flags;
  return true;
}

// ---- saved references

bool MSceneScriptHost::NameObject(const MValue& object, MName** scene, MName** name) {
  *scene = *name = nullptr;
  // Both outputs are cleared first, so an object without a name reports false. A scene reports its
  // own name as both scene and name.
  switch (object.Tag()) {
    case kTagElement:
      if (const MElement* e = object.As<MElement>()) {
        *scene = e->scene ? e->scene->name : nullptr;
        *name = e->name;
      }
      break;
    case kTagGroup:
      if (const MGroup* g = object.As<MGroup>()) {
        *scene = g->scene ? g->scene->name : nullptr;
        *name = g->name;
      }
      break;
    case kTagSound:
      if (const MSceneSound* sound = object.As<MSceneSound>()) {
        *scene = sound->scene ? sound->scene->name : nullptr;
        *name = sound->name;
      }
      break;
    case kTagScene:
      if (const MScene* s = object.As<MScene>()) *scene = *name = s->name;
      break;
    default:
      return false;
  }
  return *scene && *name;
}

bool MSceneScriptHost::FindObject(uint32_t tag, MName* sceneName, MName* name, MValue* out) {
  if (!m_world || !sceneName || !name) return false;
  // Every tag, including a scene itself, requires the named scene to exist in the world.
  MScene* scene = m_world->FindScene(sceneName);
  if (!scene) return false;
  switch (tag) {
    case kTagScene:
      *out = scene->self;
      return true;
    case kTagElement:
      if (MElement* e = scene->FindElement(name)) {
        *out = e->self;
        return true;
      }
      return false;
    case kTagGroup:
      if (MGroup* g = scene->FindGroup(name)) {
        *out = g->self;
        return true;
      }
      return false;
    case kTagSound:
      // Sounds are found by a linear scan that compares name pointers, so the name must be the
      // same interned MName the sound was created with.
      for (MSceneSound* sound : scene->sounds) {
        if (sound && sound->name == name) {
          *out = sound->self;
          return true;
        }
      }
      return false;
    default:
      return false;
  }
}
