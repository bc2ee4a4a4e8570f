// Elements and groups of a scene: creation, cloning, lookups and binding into the scene scope.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "scene/element_ops.h"
#include "scene/scene.h"
#include "scene/scene_world.h"
#include "scene/shader_builtins.h"
#include "script/script.h"

namespace {

// Gives a new visual its kind bits from the start of the element's kind name. The prefixes are
// distinct and none begins another, so at most one bit is set. Example: "ps_smoke" yields
// kVisualParticles, while "smoke" yields 0.
uint16_t KindFromName(const MName* name) {
  const char* text = MElementKindName(name);
  struct Prefix {
    const char* text;
    uint16_t bit;
  };
  static const Prefix kPrefixes[] = {{"portal_", kVisualPortal}, {"ps_", kVisualParticles}, {"movie_", kVisualMovie},
                                     {"crop_", kVisualCrop},     {"spine_", kVisualSpine},    {"rtt_", kVisualRenderTarget}};
  uint16_t kind = 0;
  for (const Prefix& p : kPrefixes) {
    if (std::strncmp(text, p.text, std::strlen(p.text)) == 0) kind |= p.bit;
  }
  return kind;
}

}  // namespace

// Writes `value` into the script scope under `bindName`. A name with an array base goes into slot
// ArrayIndex() of that array, with the array and slot created on demand, and the array is returned
// for the caller to keep. A plain name becomes a variable entry and null is returned. Without a
// script or a name nothing is bound.
MArray* MScene::Bind(int row, MName* bindName, const MValue& value) {
  if (!script || !bindName) return nullptr;
  if (MName* base = bindName->ArrayBase()) {
    MArray* array = script->Array(row, base, true);
    if (MValue* slot = array ? array->Slot(bindName->ArrayIndex(), true) : nullptr) *slot = value;
    return array;
  }
  if (MVariable* entry = script->Entry(row, bindName, true)) entry->value = value;
  return nullptr;
}

MElement* MScene::CreateElement(MVisual* visual, MName* elementName, bool dynamic) {
  // The cap counts every slot, including the null placeholders added by AppendPlaceholder.
  if (elements.Count() >= size_t(kMaxElements)) {
    MLog(kLogError, "Scene", "Too much elements in scene %s", name->Text());
    return nullptr;
  }
  // Dynamic elements are named below from the world's counter, and static ones must bring their
  // own name. Mixing the two is refused before anything is allocated.
  if (dynamic && elementName) {
    MLog(kLogError, "Scene", "Dynamic elements cannot have predefinied name");
    return nullptr;
  }
  if (!dynamic && !elementName) {
    MLog(kLogError, "Scene", "Cannot create element without name");
    return nullptr;
  }
  MElement* element = world->NewElement(dynamic);
  if (!element) return nullptr;
  if (dynamic) {
    char text[32];
    // Precision 16 pads the id to 16 hex digits: id 255 gives "=$00000000000000ff", 18 characters,
    // well inside the buffer.
    std::snprintf(text, sizeof text, "=$%.16" PRIx64, world->NextDynamicId());
    elementName = Intern(text);
    element->dynamic = 1;
  }
  // A clone passes its source's visual, so both share it. Only an element created without one gets
  // a new visual, whose kind comes from its name.
  if (!visual) {
    visual = world->NewVisual();
    if (!visual) return nullptr;
    visual->scene = this;
    visual->element = element;
    visual->kind = KindFromName(elementName);
  }
  element->name = elementName;
  element->self = MValue::Ref(kTagElement, element);
  element->scene = this;
  element->visual = visual;
  element->index = static_cast<uint16_t>(elements.Count());
  element->updateIndex = static_cast<uint16_t>(updateList.Count());
  elements.Append(element);
  updateList.Append(element);
  // element->array is non-null only when the name has an array base.
  element->array = Bind(kRowElement, elementName, element->self);
  if (script) {
    script->AddObject(kRowElement, elementName, element->self);
  }
  // Marks the hierarchy and the draw order as needing recomputation.
  hierarchyDirty = drawOrderDirty = 1;
  return element;
}

// Creates a sibling of `source` that shares its visual, then copies the text settings, outline
// bit, pivot, parent pointer, channel values and shader. A dynamic clone also copies every
// variable. When the source has an instance request, the clone gets its own request for the same
// prefab, recorded as spawned by the world's current request at the current instance depth.
MElement* MScene::CloneElement(MElement* source, MName* cloneName, bool dynamic) {
  if (!source) return nullptr;
  MElement* clone = CreateElement(source->visual, cloneName, dynamic);
  if (!clone) return nullptr;
  const MSceneWords& w = SceneWords();
  const MValue& textKey = source->variables.Get(w.textKey);
  if (!textKey.IsNull()) clone->variables.Set(w.textKey, textKey);
  clone->imageMode = source->imageMode;
  clone->imageElement = source->imageElement;
  clone->font = source->font;
  clone->align = source->align;
  std::memcpy(clone->textColor, source->textColor, sizeof clone->textColor);
  // Only the outline bit comes from the source; the clone's other flag bits stay as CreateElement
  // left them.
  clone->flags = (clone->flags & ~uint32_t(kElementOutline)) | (source->flags & kElementOutline);
  clone->pivotX = source->pivotX;
  clone->pivotY = source->pivotY;
  clone->parent = source->parent;
  std::memcpy(clone->channels, source->channels, sizeof clone->channels);
  MCopyElementShader(source, clone);
  if (dynamic) {
    for (const MMemberPair* pair = source->variables.First(); pair; pair = pair->next) {
      clone->variables.Set(pair->name, pair->value);
    }
  }
  if (source->request) {
    if (MInstanceRequest* request = world->NewRequest()) {
      request->element = clone;
      request->prefab = source->request->prefab;
      request->named = source->request->named;
      request->spawnedBy = world->currentRequest;
      request->depth = static_cast<uint8_t>(world->instanceDepth);
      clone->request = request;
      requests.Append(request);
    }
  }
  return clone;
}

// Reserves an element slot with null so that later elements keep their file index. The lookups
// below skip these slots.
bool MScene::AppendPlaceholder() {
  if (elements.Count() >= size_t(kMaxElements)) {
    MLog(kLogError, "Scene", "Too much elements in scene %s", name->Text());
    return false;
  }
  return elements.Append(nullptr);
}

// Linear search comparing name pointers, so `elementName` must be the same MName object the
// element was created with.
MElement* MScene::FindElement(const MName* elementName) const {
  for (MElement* element : elements) {
    if (element && element->name == elementName) return element;
  }
  return nullptr;
}

MGroup* MScene::FindGroup(const MName* groupName) const {
  for (MGroup* group : groups) {
    if (group->name == groupName) return group;
  }
  return nullptr;
}

// A repeated name returns the existing group. A new group is bound in the script scope like an
// element, and its index is its position in `groups`.
MGroup* MScene::FindOrCreateGroup(MName* groupName) {
  if (!groupName) return nullptr;
  if (MGroup* group = FindGroup(groupName)) return group;
  MGroup* group = world->NewGroup();
  if (!group) return nullptr;
  group->name = groupName;
  group->self = MValue::Ref(kTagGroup, group);
  group->scene = this;
  group->owner = this;
  group->index = static_cast<int>(groups.Count());
  groups.Append(group);
  group->array = Bind(kRowGroup, groupName, group->self);
  if (script) {
    script->AddObject(kRowGroup, groupName, group->self);
  }
  return group;
}

// Tries the script binding first and accepts it only if the bound element still carries this exact
// name, since the script slot can hold another value. Otherwise, and always without a script, it
// falls back to the linear search.
MElement* MScene::LookupElement(const MName* elementName) const {
  if (!elementName) return nullptr;
  if (script) {
    MValue value;
    if (MName* base = elementName->ArrayBase()) {
      if (MArray* array = script->Array(kRowElement, base, false)) value = array->Get(elementName->ArrayIndex());
    } else if (MVariable* entry = script->Entry(kRowElement, const_cast<MName*>(elementName), false)) {
      value = entry->value;
    }
    MElement* element = value.Tag() == kTagElement ? value.As<MElement>() : nullptr;
    if (element && element->name == elementName) return element;
  }
  return FindElement(elementName);
}

// A trailing '*' adds every element stored in the array "name[]": "coin*" looks up "coin[]" and
// appends the elements at indices 1 to Count(), skipping values of other kinds. Any other text
// adds the one element it names, and nothing when Names().Find returns null. Empty text returns
// before text[n - 1] is read.
void MScene::AddToGroup(MGroup* group, const char* text) {
  if (!group || !text || !*text) return;
  size_t n = std::strlen(text);
  if (text[n - 1] == '*') {
    std::string arrayName(text, n - 1);
    arrayName += "[]";
    MName* key = Names().Find(arrayName.c_str());
    MArray* array = key && script ? script->Array(kRowElement, key, false) : nullptr;
    if (!array) return;
    for (uint32_t i = 1; i <= array->Count(); ++i) {
      const MValue& v = array->Get(i);
      if (v.Tag() == kTagElement) group->members.Append(v.As<MElement>());
    }
    return;
  }
  if (MElement* element = LookupElement(Names().Find(text))) group->members.Append(element);
}
