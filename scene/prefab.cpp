/*
 * Copies prefab scenes into a target scene. MCopyContent does the cloning in two passes: it first
 * clones each element, then links each clone to a parent by its source index through the `clones`
 * vector, and then copies the groups. MApplyWholePrefab and MInstanceAtTarget build on
 * MCopyContent, while MCloneGroupIntoElement clones a group's members directly. MExecuteRequests
 * walks the scene's request list with a cursor kept in the scene, and sets the world's current
 * request and depth only while each copy is made. Instance variables "$name" and "~group",
 * together with their arrays, link an instance element to its copies.
 */
#include "scene/prefab.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "scene/element_ops.h"
#include "scene/scene.h"
#include "scene/scene_world.h"
#include "script/script.h"

namespace {

// Interns the concatenation. For example, ("door", "$", "knob") gives "door$knob"; an empty
// separator simply joins the two texts.
MName* Joined(const char* a, const char* separator, const char* b) {
  std::string text = std::string(a) + separator + b;
  return Intern(text.c_str());
}

// The array that an instance element's variable "<prefix><base>[]" refers to, created (in the scene
// scope, named "<instance><prefix><base>[]") when missing.
MArray* InstanceArray(MElement* instance, const char* prefix, int row, const MName* base) {
  // With prefix "$" and base "slot" the member is "$slot". An array the instance already holds
  // under that variable is reused. Otherwise a new array is created in the script's row and stored
  // on the instance. Returns null when the scene has no script or the array cannot be made.
  MName* member = Joined(prefix, "", base->Text());
  const MValue& held = instance->variables.Get(member);
  if (held.Tag() == kTagArray) return held.As<MArray>();
  MScript* script = instance->scene->script;
  if (!script) return nullptr;
  MArray* array = script->Array(row, Joined(instance->name->Text(), prefix, base->Text()), true);
  if (array) instance->variables.Set(member, MValue::Ref(kTagArray, array));
  return array;
}

// Gives `instance` the variable "<prefix><name>" for `object`, and for an indexed name the slot of
// its array variable "<prefix><base>[]".
void InstanceVariable(MElement* instance, const char* prefix, int row, const MName* name, const MValue& object) {
  // The plain variable is always set. The array slot is filled only when the name has an array
  // base, and only if that array can be found or created.
  instance->variables.Set(Joined(prefix, "", name->Text()), object);
  if (MName* base = name->ArrayBase()) {
    if (MArray* array = InstanceArray(instance, prefix, row, base)) array->Set(name->ArrayIndex(), object);
  }
}

bool IsRootName(const MName* name) {
  const MSceneWords& w = SceneWords();
  return name == w.root || name == w.templateRoot;
}

// Renames the element bound as `name` to "name$N" (the element and a variable of the new name).
void RenameRoot(MScene* target, MName* name, int counter) {
  // Nothing happens unless the script binds `name` to an element of this very scene that still
  // carries that name. With counter 3, "root" becomes "root$3" and is bound under the new name.
  if (!target->script) return;
  MVariable* entry = target->script->Entry(kRowElement, name, false);
  if (!entry || entry->value.Tag() != kTagElement) return;
  MElement* element = entry->value.As<MElement>();
  if (element->scene != target || element->name != name) return;
  std::string renamed = std::string(name->Text()) + "$" + std::to_string(counter);
  element->name = Intern(renamed.c_str());
  target->Bind(kRowElement, element->name, element->self);
}

// The elements that `name` denotes in the scene scope: an element, a group's members or an array's
// elements ("name[]" names the array).
void ResolveTargets(MScene* scene, MName* name, std::vector<MElement*>* out) {
  // A null script or name adds nothing. A name longer than two characters ending in "[]" takes the
  // whole array. An indexed name takes one slot of its base array. A plain name is looked up in
  // the element row first.
  MScript* script = scene->script;
  if (!script || !name) return;
  auto addArray = [&](const MArray* array) {
    // Array slots run from 1 to Count inclusive. Slots that do not hold elements are skipped.
    for (uint32_t i = 1; array && i <= array->Count(); ++i) {
      const MValue& v = array->Get(i);
      if (v.Tag() == kTagElement) out->push_back(v.As<MElement>());
    }
  };
  size_t n = name->Length();
  if (n > 2 && std::strcmp(name->Text() + n - 2, "[]") == 0) {
    addArray(script->Array(kRowElement, name, false));
    return;
  }
  MValue value;
  if (MName* base = name->ArrayBase()) {
    if (MArray* array = script->Array(kRowElement, base, false)) value = array->Get(name->ArrayIndex());
  } else if (MVariable* entry = script->Entry(kRowElement, name, false)) {
    value = entry->value;
  }
  // Falls back to the group row only when the element lookup produced nothing.
  if (value.IsNull()) {
    if (MVariable* entry = script->Entry(kRowGroup, name, false)) value = entry->value;
  }
  switch (value.Tag()) {
    case kTagElement: out->push_back(value.As<MElement>()); break;
    case kTagGroup:
      for (MElement* member : value.As<MGroup>()->members) {
        if (member) out->push_back(member);
      }
      break;
    case kTagArray: addArray(value.As<MArray>()); break;
    default: break;
  }
}

}  // namespace

void MApplyWholePrefab(MScene* target, MName* prefabName) {
  // The counter grows with each application, so a scene receiving two prefabs renames its roots to
  // "root$1" and then "root$2". copyRoots is true, so the prefab's own root elements are copied
  // too.
  MScene* prefab = target->world->FindScene(prefabName);
  if (!prefab || prefab == target) return;
  const MSceneWords& w = SceneWords();
  const int counter = ++target->prefabCounter;
  RenameRoot(target, w.root, counter);
  RenameRoot(target, w.templateRoot, counter);
  size_t first = MCopyContent(target, prefab, nullptr, true, false, false);
  MElement* templateRoot = nullptr;
  // Keeps the last `_template_root` among the new elements. When none is found, the copies already
  // made stay in the scene.
  for (size_t i = first; i < target->elements.Count(); ++i) {
    MElement* e = target->elements[i];
    if (e && e->name == w.templateRoot) templateRoot = e;
  }
  if (!templateRoot) {
    MLog(kLogError, "Scene", "Missing element '_template_root' in prefab scene %s", prefab->name->Text());
    return;
  }
  MValue& x = target->Var(kVarRootSceneX);
  MValue& y = target->Var(kVarRootSceneY);
  // Shifts the camera by the template root's position. For example, a root scene X of 100 and a
  // template X channel of 40 give 140.
  x = MValue::Number(ToNumber(x) + templateRoot->channels[kChannelX]);
  y = MValue::Number(ToNumber(y) + templateRoot->channels[kChannelY]);
}

size_t MCopyContent(MScene* target, MScene* source, MElement* instance, bool copyRoots, bool prefix, bool dynamic) {
  // This index is returned even for a null source, so callers that loop from it over the new
  // elements see none.
  const size_t first = target->elements.Count();
  if (!source) return first;
  source->Load();
  const bool prefixed = prefix && instance;
  // Only elements the source had after reading its own file are copied, clamped to its current
  // element count.
  size_t count = size_t(source->recordedElements);
  if (count > source->elements.Count()) count = source->elements.Count();
  std::vector<MElement*> clones(count, nullptr);
  for (size_t i = 0; i < count; ++i) {
    MElement* s = source->elements[i];
    // A null or skipped root source element adds a placeholder instead of a clone. If that append
    // fails, the copy stops just as a failed clone stops it.
    if (!s || (!copyRoots && IsRootName(s->name))) {
      if (!target->AppendPlaceholder()) break;
      continue;
    }
    // Dynamic clones get no name. Prefixed clones get "instance$name", and the others keep the
    // source name.
    MName* name = dynamic ? nullptr : prefixed ? Joined(instance->name->Text(), "$", s->name->Text()) : s->name;
    MElement* clone = target->CloneElement(s, name, dynamic);
    if (!clone) break;
    clones[i] = clone;
    if (prefixed) InstanceVariable(instance, "$", kRowElement, s->name, clone->self);
  }
  // Parents are linked only after all clones exist, so a parent that comes later in the list is
  // still found. A parent in another scene maps to `count` and leaves the clone unparented, as
  // does a skipped or failed parent.
  for (size_t i = 0; i < count; ++i) {
    MElement* clone = clones[i];
    if (!clone) continue;
    MElement* s = source->elements[i];
    clone->parent = nullptr;
    if (s->parent) {
      size_t at = s->parent->scene == source ? s->parent->index : count;
      if (at < count && clones[at]) MSetParent(clone, clones[at]);
    } else if (source->kinds.prefab && prefixed && !IsRootName(s->name)) {
      MLog(kLogError, "Prefab", "Element $%s in prefab scene +%s is not parented to root element", s->name->Text(),
           source->name->Text());
    }
  }
  size_t groups = size_t(source->recordedGroups);
  if (groups > source->groups.Count()) groups = source->groups.Count();
  for (size_t g = 0; g < groups; ++g) {
    MGroup* s = source->groups[g];
    // FindOrCreateGroup may return a group that already exists, in which case the members are
    // appended to it.
    MGroup* group = target->FindOrCreateGroup(prefixed ? Joined(instance->name->Text(), "$", s->name->Text()) : s->name);
    if (!group) continue;
    if (prefixed) InstanceVariable(instance, "~", kRowGroup, s->name, group->self);
    for (MElement* member : s->members) {
      // Members are copied only when they belong to the source scene and have a clone.
      if (member && member->scene == source && member->index < count && clones[member->index]) {
        group->members.Append(clones[member->index]);
      }
    }
  }
  return first;
}

void MInstanceAtTarget(MScene* target, MName* targetName, MScene* prefab, bool named, bool dynamic) {
  if (!target || !prefab) return;
  if (prefab == target) {
    MLog(kLogError, "Prefab", "Prefab scene +%s instantiates itself", prefab->name->Text());
    return;
  }
  std::vector<MElement*> targets;
  ResolveTargets(target, targetName, &targets);
  const MSceneWords& w = SceneWords();
  for (MElement* t : targets) {
    // Each target gets its own copy. Because roots are skipped, children of the prefab's root have
    // no cloned parent and are attached to the target `t` below.
    size_t first = MCopyContent(target, prefab, t, false, named, dynamic);
    for (size_t i = first; i < target->elements.Count(); ++i) {
      MElement* e = target->elements[i];
      if (!e) continue;
      e->variables.Set(w.templateRootVar, t->self);
      if (!e->parent) MSetParent(e, t);
      e->dirty = 1;
    }
  }
  // The scene's hierarchy and draw-order flags are set once after all targets, even when nothing
  // resolved.
  target->hierarchyDirty = target->drawOrderDirty = 1;
}

void MExecuteRequests(MScene* target, bool dynamic) {
  MSceneWorld* world = target->world;
  const MSceneWords& w = SceneWords();
  // Count() is read again on each pass, so requests added during a nested copy are carried out in
  // this same loop. The cursor is kept in the scene, so a later call resumes where this one
  // stopped.
  for (; target->requestsExecuted < target->requests.Count(); ++target->requestsExecuted) {
    const MInstanceRequest* request = target->requests[target->requestsExecuted];
    if (!request->element || !request->prefab) continue;
    bool loop = request->prefab == target;
    // A loop is a prefab that instantiates the target itself, or one that appears again along the
    // spawnedBy chain.
    for (const MInstanceRequest* r = request->spawnedBy; r && !loop; r = r->spawnedBy) loop = r->prefab == request->prefab;
    if (loop) {
      MLog(kLogError, "Prefab", "Prefab scene +%s instantiates itself", request->prefab->name->Text());
      continue;
    }
    if (request->depth >= MSceneWorld::kMaxInstanceDepth) {
      MLog(kLogError, "Prefab", "Prefab instances nested too deeply: +%s", request->prefab->name->Text());
      continue;
    }
    const MInstanceRequest* outerRequest = world->currentRequest;
    const int outerDepth = world->instanceDepth;
    // Requests made during this copy can see this request and its depth. The outer values are put
    // back afterwards so that nesting unwinds correctly.
    world->currentRequest = request;
    world->instanceDepth = request->depth + 1;
    // A named request instances at the element's own name; an unnamed one instances at `root`.
    MInstanceAtTarget(target, request->named ? request->element->name : w.root, request->prefab, request->named, dynamic);
    world->currentRequest = outerRequest;
    world->instanceDepth = outerDepth;
  }
}

void MApplyScenePrefabs(MScene* scene) {
  const MSceneWords& w = SceneWords();
  const MSceneKinds& k = scene->kinds;
  if (k.zoomZone) {
    MName* prefab = w.prefabZz;
    const char* base = scene->baseName->Text();
    // For base "zz_cave_2", "prefab_zz_cave" is looked up. Names().Find does not intern a new
    // name, and the special prefab is used only when it is one of the world's zoom-zone prefabs.
    if (std::strncmp(base, "zz_", 3) == 0) {
      const char* rest = base + 3;
      const char* end = std::strchr(rest, '_');
      std::string special = "prefab_zz_" + (end ? std::string(rest, end) : std::string(rest));
      MName* specialName = Names().Find(special.c_str());
      for (MScene* candidate : scene->world->ZoomZonePrefabs()) {
        if (specialName && candidate->name == specialName) prefab = specialName;
      }
    }
    MApplyWholePrefab(scene, prefab);
  }
  // Several kinds can apply, and their prefabs are copied in this order.
  if (k.play && k.gameplay) MApplyWholePrefab(scene, w.prefabPlay);
  if (k.gameplay && k.main) MApplyWholePrefab(scene, w.prefabGameplay);
  if (k.item) MApplyWholePrefab(scene, w.prefabItem);
  if (k.ho) MApplyWholePrefab(scene, w.prefabHo);
  if (k.puzzle) MApplyWholePrefab(scene, w.prefabPz);
  if (k.minishow) MApplyWholePrefab(scene, w.prefabMs);
  if (k.matchThree) MApplyWholePrefab(scene, w.prefabM3);
  // The glitter prefab is instanced at `ho` in every scene except itself.
  if (MScene* glitter = scene->world->FindScene(w.prefabHoGlitter)) {
    if (glitter != scene) MInstanceAtTarget(scene, w.ho, glitter, false, false);
  }
  MExecuteRequests(scene, false);
}

int MCloneGroupIntoElement(MGroup* group, MElement* element) {
  if (!group || !element) return 0;
  // The group's scene is loaded first so that its members exist before they are cloned.
  group->scene->Load();
  MScene* scene = element->scene;
  std::string arrayName = std::string(element->name->Text()) + "~" + group->name->Text() + "[]";
  MArray* clones = scene->script ? scene->script->Array(kRowElement, Intern(arrayName.c_str()), true) : nullptr;
  // Clearing the array makes a repeated `new` list only the latest clones.
  if (clones) clones->Clear();
  int made = 0;
  for (size_t i = 0; i < group->members.Count(); ++i) {
    MElement* member = group->members[i];
    if (!member || IsRootName(member->name)) continue;
    MElement* clone = scene->CloneElement(member, nullptr, true);
    // The first failed clone stops the loop. `made` counts only the clones that were finished.
    if (!clone) break;
    InstanceVariable(element, "$", kRowElement, member->name, clone->self);
    MSetParent(clone, element);
    if (clones) clones->Append(clone->self);
    ++made;
  }
  // Without a script, "~group" is set to an empty value.
  element->variables.Set(Joined("~", "", group->name->Text()), clones ? MValue::Ref(kTagArray, clones) : MValue());
  return made;
}
