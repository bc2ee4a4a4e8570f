/*
 * Keeps an element's fields and its scene's bookkeeping in step: each setter writes the element,
 * then raises its dirty flag and, where the change matters to them, the scene's hierarchy or
 * draw-order flag, the revealing list or the hover pairs. Offset and scale live in records taken
 * from and returned to the scene world, and exist only while they differ from their neutral
 * values.
 */
#include "scene/element_ops.h"

#include <cmath>
#include <cstring>

#include "scene/scene.h"
#include "scene/scene_world.h"

void MSetParent(MElement* element, MElement* parent) {
  // A null element or an unchanged parent returns before any flag is set, so assigning the same
  // parent again marks nothing dirty.
  if (!element || element->parent == parent) return;
  element->flags |= kElementParentAssigned;
  element->parent = parent;
  // Walk up; a chain that comes back to the element is cut where it closes. The walk is bounded by the
  // largest possible scene so that a damaged chain elsewhere cannot hold it.
  MElement* previous = element;
  MElement* p = parent;
  for (int steps = 0; p && steps <= MScene::kMaxElements * 2; ++steps) {
    // Only the link that points back at the element is cut: if A's parent is set to B while B's
    // parent is A, the walk reaches A from B, so B (previous) loses its parent and A keeps B.
    // Making an element its own parent cuts its own link at once.
    if (p == element) {
      previous->parent = nullptr;
      previous->flags |= kElementParentAssigned;
      break;
    }
    previous = p;
    p = p->parent;
  }
  element->dirty = 1;
  element->scene->hierarchyDirty = 1;
  element->scene->drawOrderDirty = 1;
}

void MSetOffset(MElement* element, float x, float y, float z) {
  MSceneWorld* world = element->scene->world;
  // The old z is read before the record may be freed, so releasing an offset whose z was 5 still
  // marks the draw order changed.
  float oldZ = element->offset ? element->offset->z : 0.0f;
  if (x == 0.0f && y == 0.0f && z == 0.0f) {
    if (element->offset) world->FreeOffset(element->offset);
    element->offset = nullptr;
  } else {
    if (!element->offset) element->offset = world->NewOffset();
    // When the world gives no record, the setter returns without marking the element dirty.
    if (!element->offset) return;
    element->offset->x = x;
    element->offset->y = y;
    element->offset->z = z;
  }
  if (oldZ != z) element->scene->drawOrderDirty = 1;
  element->dirty = 1;
}

void MSetScale(MElement* element, float uniform, float x, float y) {
  MSceneWorld* world = element->scene->world;
  if (std::fabs(uniform - 1.0f) <= 0.001f && std::fabs(x - 1.0f) <= 0.001f && std::fabs(y - 1.0f) <= 0.001f) {
    if (element->scale) world->FreeScale(element->scale);
    element->scale = nullptr;
  } else {
    if (!element->scale) element->scale = world->NewScale();
    if (!element->scale) return;
    element->scale->uniform = uniform;
    element->scale->x = x;
    element->scale->y = y;
  }
  element->dirty = 1;
}

void MSetCharsCount(MElement* element, float count) {
  // NaN fails the self-comparison and becomes 0, which takes the element out of the revealing
  // list.
  if (!(count == count)) count = 0.0f;
  element->charsCount = count;
  MPointerArray<MElement>& list = element->scene->revealing;
  size_t at = list.Count();
  // The scan keeps the last match and leaves `at` at Count() when the element is absent, so the
  // element is appended only when missing and removal takes one entry.
  for (size_t i = 0; i < list.Count(); ++i) {
    if (list[i] == element) at = i;
  }
  if (count > 0.0f) {
    if (at == list.Count()) list.Append(element);
  } else if (at < list.Count()) {
    list.RemoveAt(at);
  }
  element->dirty = 1;
}

void MSetHoverPartner(MElement* element, MElement* partner, float scale) {
  std::vector<MHoverPair>& pairs = element->scene->hoverPairs;
  // Earlier pairs of the element stay in the vector, only deactivated; the new pair is appended
  // after them.
  for (MHoverPair& pair : pairs) {
    if (pair.element == element) pair.active = 0;
  }
  // A null partner with a scale of 0.01 or less, or NaN, adds no pair.
  if (!partner && !(scale > 0.01f)) return;
  MHoverPair pair;
  pair.element = element;
  pair.partner = partner;
  pair.scale = scale;
  pair.active = 1;
  pairs.push_back(pair);
}

const char* MElementKindName(const MName* name) {
  if (!name) return "";
  const char* dollar = std::strchr(name->Text(), '$');
  return dollar ? dollar + 1 : name->Text();
}
