// Absolute transforms of a scene's elements: local values from the channels and records, then world
// values composed down the hierarchy (parents before children).
#include <algorithm>
#include <vector>

#include "core/trig_tables.h"
#include "scene/scene.h"
#include "scene/scene_transform.h"

namespace {

int Depth(const MElement* e) {
  int depth = 0;
  for (const MElement* p = e->parent; p && depth <= MScene::kMaxElements; p = p->parent) ++depth;
  return depth;
}

}  // namespace

void MOrderUpdateList(MScene* scene) {
  std::vector<std::pair<int, MElement*>> order;
  order.reserve(scene->updateList.Count());
  for (MElement* e : scene->updateList) order.emplace_back(Depth(e), e);
  std::stable_sort(order.begin(), order.end(),
                   [](const std::pair<int, MElement*>& a, const std::pair<int, MElement*>& b) { return a.first < b.first; });
  for (size_t i = 0; i < order.size(); ++i) {
    scene->updateList.Set(i, order[i].second);
    order[i].second->updateIndex = static_cast<uint16_t>(i);
  }
  scene->hierarchyDirty = 0;
}

void MUpdateTransforms(MScene* scene) {
  if (scene->hierarchyDirty) MOrderUpdateList(scene);
  for (MElement* e : scene->updateList) {
    float previousZ = e->absZ;
    MLocalValues(e);
    MComposeWithParent(e);
    MElementSize(e);
    if (e->absZ != previousZ) scene->drawOrderDirty = 1;
    e->previousAbsZ = e->absZ;
    e->dirty = 0;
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
  alpha = alpha == alpha ? std::clamp(alpha, 0.0f, 1.0f) : 0.0f;
  e->effectiveAlpha = e->Visible() ? MFixed16(alpha, 1024.0) : 0;
}

void MComposeWithParent(MElement* e) {
  const MElement* p = e->parent;
  if (!p) return;
  float x = e->absX * p->absSx;
  float y = e->absY * p->absSy;
  float c = CosDegrees(p->absAngle);
  float n = SinDegrees(p->absAngle);
  e->absX = x * c + y * n + p->absX;
  e->absY = y * c - x * n + p->absY;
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
    if (!e->dirty && !(e->parent && e->parent->dirty)) continue;
    e->dirty = 1;
    changed.Append(e);
  }
}
