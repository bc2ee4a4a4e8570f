// Absolute transforms of a scene's elements: local values from the channels and records, then world
// values composed down the hierarchy (parents before children).
#include <algorithm>
#include <utility>
#include <vector>

#include "core/trig_tables.h"
#include "scene/scene.h"
#include "scene/scene_transform.h"

namespace {

// Counts parent links up to the root: a root scores 0 and its child 1. The loop stops once depth
// passes MScene::kMaxElements, so a cycle of parent pointers still ends, with a result of at most
// kMaxElements + 1.
int Depth(const MElement* e) {
  int depth = 0;
  for (const MElement* p = e->parent; p && depth <= MScene::kMaxElements; p = p->parent) ++depth;
  return depth;
}

}  // namespace

namespace {

// Update-list order: by depth, which MOrderUpdateList parks in updateIndex while it sorts.
bool DeeperThan(const void* a, const void* b) {
  // True when `a` is deeper, so the sort moves shallower elements to the front and every parent
  // lands before its children.
  return static_cast<const MElement*>(a)->updateIndex > static_cast<const MElement*>(b)->updateIndex;
}

}  // namespace

void MStableSort(MPointerArray<MElement>& list, std::vector<void*>& scratch, bool (*after)(const void*, const void*)) {
  const size_t n = list.Count();
  if (n < 2) return;
  // Shifts allowed before switching to merge sort, for example 864 for 100 entries. If the budget
  // runs out partway, the list is still a reordering of its entries, and the merge sort starts
  // from that order.
  const size_t budget = 8 * n + 64;
  size_t moves = 0;
  for (size_t i = 1; i < n && moves <= budget; ++i) {
    MElement* x = list[i];
    size_t j = i;
    while (j > 0 && after(list[j - 1], x) && moves <= budget) {
      list.Set(j, list[j - 1]);
      --j;
      ++moves;
    }
    list.Set(j, x);  // x only ever passed entries that must follow it: order among equals is kept
  }
  if (moves <= budget) return;

  // The first n slots hold the current run order and the next n receive each pass's merge. The two
  // halves swap roles after every pass.
  if (scratch.size() < 2 * n) scratch.resize(2 * n);  // grows with the list, never per frame
  void** a = scratch.data();
  void** b = a + n;
  for (size_t i = 0; i < n; ++i) a[i] = list[i];
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) b[k++] = after(a[i], a[j]) ? a[j++] : a[i++];
      while (i < mid) b[k++] = a[i++];
      while (j < hi) b[k++] = a[j++];
    }
    // After the last pass `a` holds the fully merged list. For n = 5 the widths are 1, 2 and 4.
    std::swap(a, b);
  }
  for (size_t i = 0; i < n; ++i) list.Set(i, static_cast<MElement*>(a[i]));
}

void MOrderUpdateList(MScene* scene) {
  MPointerArray<MElement>& list = scene->updateList;
  // Depth is stored in updateIndex only for the sort. The next loop overwrites it with each
  // element's list position.
  for (MElement* e : list) e->updateIndex = static_cast<uint16_t>(Depth(e));
  MStableSort(list, scene->view.sortScratch, DeeperThan);
  for (size_t i = 0; i < list.Count(); ++i) list[i]->updateIndex = static_cast<uint16_t>(i);
  // Cleared so that MUpdateTransforms and MCollectChanged skip the sort until the hierarchy
  // changes again.
  scene->hierarchyDirty = 0;
}

void MUpdateTransforms(MScene* scene) {
  if (scene->hierarchyDirty) MOrderUpdateList(scene);
  for (MElement* e : scene->updateList) {
    float previousZ = e->absZ;
    MLocalValues(e);
    MComposeWithParent(e);
    MElementSize(e);
    // A change of z moves the element in the draw order, so the scene must re-sort its drawing.
    if (e->absZ != previousZ) scene->drawOrderDirty = 1;
    e->previousAbsZ = e->absZ;
    e->dirty = e->emitter ? 1 : 0;  // an element with an emitter is stepped by every scene update
  }
}

void MLocalValues(MElement* e) {
  const float* ch = e->channels;
  float uniform = e->scale ? e->scale->uniform : 1.0f;
  e->absSx = ch[kChannelScaleX] * uniform * (e->scale ? e->scale->x : 1.0f);
  e->absSy = ch[kChannelScaleY] * uniform * (e->scale ? e->scale->y : 1.0f);
  e->absAngle = ch[kChannelAngle];
  e->absX = ch[kChannelX] + (e->offset ? e->offset->x : 0.0f);
  e->absY = ch[kChannelY] + (e->offset ? e->offset->y : 0.0f);
  e->absZ = ch[kChannelZ] + (e->offset ? e->offset->z : 0.0f);
  float alpha = e->ScriptAlpha() * ch[kChannelAlpha];
  // The test fails only for NaN, which becomes 0. Other values are clamped to 0..1.
  alpha = alpha == alpha ? std::clamp(alpha, 0.0f, 1.0f) : 0.0f;
  // Scales to 1024 = fully opaque, so 0.5 gives 512. A hidden element always gets 0.
  e->effectiveAlpha = e->Visible() ? MFixed16(alpha, 1024.0) : 0;
}

void MComposeWithParent(MElement* e) {
  const MElement* p = e->parent;
  if (!p) return;
  // The parent's scale applies to the local offset before it is rotated. With a parent angle of 90
  // (c = 0, n = 1), the position becomes (y + px, -x + py).
  float x = e->absX * p->absSx;
  float y = e->absY * p->absSy;
  float c = CosDegrees(p->absAngle);
  float n = SinDegrees(p->absAngle);
  e->absX = x * c + y * n + p->absX;
  e->absY = y * c - x * n + p->absY;
  // Exactly one negative parent scale mirrors the parent, so the child's angle turns the other
  // way.
  if (p->absSx * p->absSy < 0.0f) e->absAngle = -e->absAngle;
  const uint16_t kind = e->visual ? e->visual->kind : 0;
  if (kind & kVisualInheritAngle) e->absAngle += p->absAngle;
  if (kind & kVisualInheritScaleX) e->absSx *= p->absSx;
  if (kind & kVisualInheritScaleY) e->absSy *= p->absSy;
  e->absZ += p->absZ;
}

void MElementSize(MElement* e) {
  float w = e->size ? e->size->width : (e->visual ? e->visual->width : 0.0f);
  float h = e->size ? e->size->height : (e->visual ? e->visual->height : 0.0f);
  e->absW = w * e->absSx;
  e->absH = h * e->absSy;
}

void MCollectChanged(MScene* scene) {
  if (scene->hierarchyDirty) MOrderUpdateList(scene);
  MPointerArray<MElement>& changed = scene->view.changed;
  changed.Clear();
  for (MElement* e : scene->updateList) {
    if (!e) continue;
    // The parent was handled earlier in hierarchy order, and the next line marks this child dirty.
    // Dirtiness therefore spreads to grandchildren within the same pass.
    if (!e->dirty && !(e->parent && e->parent->dirty)) continue;
    e->dirty = 1;
    changed.Append(e);
  }
}
