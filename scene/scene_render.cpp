// The scene update (effects, local and world values, media, camera, draw order) and the draw queue.
// Element drawing lives in scene_render_draw.cpp.
#include "scene/scene_render.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/names.h"
#include "scene/scene.h"
#include "scene/scene_render_util.h"
#include "scene/scene_transform.h"
#include "scene/scene_world.h"

// The names are interned once, on the first call, by the static initializer; the constructor makes
// that call so that no update or draw pays for the interning.
const MSceneRenderWords& SceneRenderWords() {
  static const MSceneRenderWords words = [] {
    MSceneRenderWords w;
    w.cropOffsetX = InternPermanent("crop_offset_x");
    w.cropOffsetY = InternPermanent("crop_offset_y");
    w.renderer = InternPermanent("Renderer");
    w.takenOffsetX = InternPermanent("Taken_offset_x");
    w.takenOffsetY = InternPermanent("Taken_offset_y");
    w.takenScale = InternPermanent("taken_scale");
    w.moveArea = InternPermanent("move_area");
    w.stretchingOwner = InternPermanent("hstretching_owner");
    w.textOffsetX = InternPermanent("text_offset_x");
    w.textOffsetY = InternPermanent("text_offset_y");
    w.fontHeight = InternPermanent("font_height");
    w.clipping = InternPermanent("clipping");
    return w;
  }();
  return words;
}

// Rotates the element's rectangle about its pivot by absAngle, then moves it to the abs position,
// giving the corners in the order top-left, top-right, bottom-right, bottom-left of the unrotated
// box. Example: angle 0, pivot 0.5/0.5, size 100×50 at (200,100) gives (150,75), (250,75),
// (250,125), (150,125).
void MElementCorners(const MElement* e, float xy[8]) {
  const float c = CosDegrees(e->absAngle);
  const float n = SinDegrees(e->absAngle);
  const float x0 = -e->pivotX * e->absW, y0 = -e->pivotY * e->absH;
  const float lx[4] = {x0, x0 + e->absW, x0 + e->absW, x0};
  const float ly[4] = {y0, y0, y0 + e->absH, y0 + e->absH};
  for (int i = 0; i < 4; ++i) {
    xy[2 * i] = lx[i] * c + ly[i] * n + e->absX;
    xy[2 * i + 1] = ly[i] * c - lx[i] * n + e->absY;
  }
}

// Gives the axis-aligned box as min x, min y, max x, max y. It starts from the first corner, so it
// never depends on an initial sentinel value.
void MBoundingBox(const float xy[8], float box[4]) {
  box[0] = box[2] = xy[0];
  box[1] = box[3] = xy[1];
  for (int i = 1; i < 4; ++i) {
    box[0] = std::min(box[0], xy[2 * i]);
    box[2] = std::max(box[2], xy[2 * i]);
    box[1] = std::min(box[1], xy[2 * i + 1]);
    box[3] = std::max(box[3], xy[2 * i + 1]);
  }
}

// cameraScene is a 1-based world scene index, where 0 means the element's own scene; an index that
// SceneAt cannot resolve also falls back to the own scene.
MScene* MCameraSceneOf(const MElement* e) {
  if (e->cameraScene) {
    if (MScene* s = e->scene->world->SceneAt(e->cameraScene - 1)) return s;
  }
  return e->scene;
}

MSceneRenderer::MSceneRenderer() { SceneRenderWords(); }

// ---- update ----

void MSceneRenderer::UpdateScene(MScene* scene, bool sort) {
  if (!scene) return;
  MSceneView& view = scene->view;
  // Only running updates are counted, so view.updates measures time-driven steps and not calls.
  if (scene->running) ++view.updates;
  // The pointer element is recomputed every update because it follows the pointer even when
  // nothing else touched it.
  if (MElement* pointer = m_input.pointerElement; pointer && pointer->scene == scene) pointer->dirty = 1;

  if (m_hooks.stepTimeEvents) m_hooks.stepTimeEvents(scene, m_hooks.user);
  if (m_hooks.advanceAnimations) m_hooks.advanceAnimations(scene, m_hooks.user);
  TextReveal(scene);
  // Both elements of a hover pair are marked dirty before the changed list is collected.
  // HoverPairs multiplies their freshly computed alpha and scale, and a stale value would be
  // multiplied again.
  for (const MHoverPair& pair : scene->hoverPairs) {
    if (pair.element) pair.element->dirty = 1;
    if (pair.partner && pair.partner->scene == scene) pair.partner->dirty = 1;
  }

  MCollectChanged(scene);
  const bool report = scene->running && m_hooks.reportEffects;
  for (MElement* e : view.changed) {
    if (report) m_hooks.reportEffects(e, m_hooks.user);
    MLocalValues(e);
  }
  if (m_hooks.applyFades) m_hooks.applyFades(scene, m_hooks.user);
  HoverPairs(scene);
  WorldAndMedia(scene);
  // A second step of the time events, which now sees this update's world values and media state.
  if (m_hooks.stepTimeEvents) m_hooks.stepTimeEvents(scene, m_hooks.user);
  MComputeCamera(scene, m_input.orientation);

  // The drawOrderDirty flag survives updates made without `sort`, so a depth change is sorted on
  // the next sorting update.
  if (sort && scene->drawOrderDirty) {
    scene->drawOrderDirty = 0;
    SortDrawOrder(scene);
  }
  // These are reset here and set again by QueueScene, so a scene that is not queued this frame
  // keeps alpha 1, no blackness and no draw start.
  view.drawAlpha = 1.0f;
  view.blackness = 0.0f;
  view.drawStart = -1;
  if (m_hooks.releaseSounds) m_hooks.releaseSounds(scene, m_hooks.user);
  // The caller must set running again before each update in which time-driven state should
  // advance.
  scene->running = 0;
}

void MSceneRenderer::TextReveal(MScene* scene) {
  MPointerArray<MElement>& list = scene->revealing;
  for (size_t i = 0; i < list.Count();) {
    MElement* e = list[i];
    // charsSpeed counts 1/1024 characters per update; for example, 512 reveals half a character
    // per update.
    e->charsCount += e->charsSpeed / 1024.0f;
    const size_t length = m_hooks.textLength ? m_hooks.textLength(e, m_hooks.user) : 0;
    // Once the count reaches the text length, or there is no text, it is set back to 0, which the
    // text drawing treats as all characters shown. The element is then removed in place, without
    // advancing i.
    if (length == 0 || !(e->charsCount < static_cast<float>(length))) {
      e->charsCount = 0.0f;  // everything shown
      e->dirty = 1;
      list.RemoveAt(i);
      continue;
    }
    ++i;
  }
}

void MSceneRenderer::HoverPairs(MScene* scene) {
  std::vector<MHoverPair>& pairs = scene->hoverPairs;
  for (size_t i = 0; i < pairs.size();) {
    MHoverPair& pair = pairs[i];
    MElement* e = pair.element;
    const bool hovered = pair.active && e && e->Visible() && e == m_input.underPointer;
    // Steps of 0.1 per update, so a hover fades fully in or out over 10 updates.
    pair.amount = std::clamp(pair.amount + (hovered ? 0.1f : -0.1f), 0.0f, 1.0f);
    if (pair.amount < 1e-4f) pair.amount = 0.0f;  // tenths summed in floats may stop just short of 0
    // A partner of another scene is not recomputed here: multiplying it would compound every update.
    if (pair.partner && pair.partner->scene == scene) pair.partner->effectiveAlpha = MFixed16(pair.partner->effectiveAlpha / 1024.0 * pair.amount, 1024.0);
    if (e && pair.amount > 0.01f && pair.scale > 0.01f) {
      // The scale is blended toward pair.scale by the amount: a scale of 1.2 at an amount of 0.5
      // gives a factor of 1.1.
      const float factor = (pair.scale - 1.0f) * pair.amount + 1.0f;
      e->absSx *= factor;
      e->absSy *= factor;
    }
    // A pair is dropped only once it is inactive and has fully faded out, so a released hover
    // still animates back.
    if (!pair.active && pair.amount <= 0.0f) {
      pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i));  // shifts, never allocates
      continue;
    }
    ++i;
  }
}

void MSceneRenderer::WorldAndMedia(MScene* scene) {
  const MSceneSettings& settings = scene->world->Settings();
  const float halfW = settings.screenWidth * 0.5f, halfH = settings.screenHeight * 0.5f;
  const bool running = scene->running != 0;
  for (MElement* e : scene->view.changed) {
    MComposeWithParent(e);
    bool stayDirty = false;
    if (e == m_input.takenObject) {
      PlaceTakenObject(e);
      stayDirty = true;  // it follows the pointer
    }
    MElementSize(e);
    // Parallax uses the camera of the previous update: the camera is computed after this pass.
    if (e->parallaxX) {
      // Parallax is in 1/256 units: with a parallax of 128, offsetX 1000 and halfW 640, absX moves
      // by 180.
      e->absX += (scene->view.offsetX - halfW) * (e->parallaxX / 256.0f);
      stayDirty = true;
    }
    if (e->parallaxY) {
      e->absY += (scene->view.offsetY - halfH) * (e->parallaxY / 256.0f);
      stayDirty = true;
    }
    // A depth change, including the one PlaceTakenObject makes, requests a re-sort of the draw
    // table.
    if (e->absZ != e->previousAbsZ) {
      scene->drawOrderDirty = 1;
      e->previousAbsZ = e->absZ;
    }

    const uint16_t kind = e->visual ? e->visual->kind : 0;
    // Media plays only while the element is visible and active and its emission channel rounds to
    // at least 1.
    const bool playing = e->Visible() && e->Active() && MRoundHalfAway(e->channels[kChannelEmission]) >= 1.0f;
    if ((kind & kVisualParticles) && e->emitter && m_hooks.updateEmitter) {
      m_hooks.updateEmitter(e, running, m_hooks.user);
      // An emitter ticks every update, whether its element changed or not.
      if (e->emitter) stayDirty = true;
    }
    if ((kind & kVisualMovie) && e->visual->video && m_hooks.updateVideo) {
      m_hooks.updateVideo(e, playing, playing && running, m_hooks.user);
      // A video's clock runs every update too, not only when its element moved.
      stayDirty = true;
    }
    if ((kind & kVisualSpine) && e->visual->spine && playing && running && m_hooks.advanceSpine)
      m_hooks.advanceSpine(e, m_hooks.user);
    // An element that stays dirty is collected again on the next update; all others are cleared
    // here after their recompute.
    e->dirty = stayDirty ? 1 : 0;
  }
}

void MSceneRenderer::PlaceTakenObject(MElement* e) {
  const MSceneRenderWords& words = SceneRenderWords();
  // Lowering z by takenOffsetZ (10000 by default) moves the taken object toward the start of the
  // table, which is drawn last, so it shows in front.
  e->absZ -= m_input.takenOffsetZ;
  e->scene->drawOrderDirty = 1;
  if (m_input.takeMode == 3 || m_input.takeMode == 5) {
    const MSceneCamera& camera = MCameraSceneOf(e)->cameraTransform;
    const float ox = MNumberOr(e->variables.Get(words.takenOffsetX), 0.0f);
    const float oy = MNumberOr(e->variables.Get(words.takenOffsetY), 0.0f);
    // Inverts the camera's translation and scale, turning the pointer position in screen pixels
    // into scene coordinates.
    e->absX = MSafeDivide(m_input.pointerX + m_input.grabOffsetX + m_input.takenOffsetX + ox - camera.tx, camera.sx);
    e->absY = MSafeDivide(m_input.pointerY + m_input.grabOffsetY + m_input.takenOffsetY + oy - camera.ty, camera.sy);
    const MValue& scale = e->variables.Get(words.takenScale);
    if (scale.IsNumber()) {
      e->absSx *= static_cast<float>(scale.number);
      e->absSy *= static_cast<float>(scale.number);
    }
    const MValue& area = e->variables.Get(words.moveArea);
    if (area.Tag() == kTagElement) {
      const MElement* box = area.As<MElement>();
      float xy[8], bounds[4];
      MElementCorners(box, xy);
      MBoundingBox(xy, bounds);
      // The upper bound is kept no lower than the lower bound, which std::clamp requires.
      e->absX = std::clamp(e->absX, bounds[0], std::max(bounds[0], bounds[2]));
      e->absY = std::clamp(e->absY, bounds[1], std::max(bounds[1], bounds[3]));
    }
  } else if (m_input.takeMode == 2) {
    // An object selected by tap is shown 20% larger.
    e->absSx *= 1.2f;
    e->absSy *= 1.2f;
  }
}

// ---- draw order ----

namespace {

// Strict order of the draw table: smaller z first, empty slots last.
bool DrawsAfter(const void* a, const void* b) {
  // Equal depths return false, so the stable sort keeps their existing table order.
  if (!a) return b != nullptr;
  if (!b) return false;
  return static_cast<const MElement*>(a)->absZ > static_cast<const MElement*>(b)->absZ;
}

}  // namespace

void MSceneRenderer::SortDrawOrder(MScene* scene) {
  ++m_stats.sorts;
  MStableSort(scene->elements, scene->view.sortScratch, DrawsAfter);
  for (size_t i = 0; i < scene->elements.Count(); ++i) {
    // Renumbering keeps each element's index equal to its slot after the sort.
    if (MElement* e = scene->elements[i]) e->index = static_cast<uint16_t>(i);
  }
  for (MGroup* group : scene->groups) {
    // Only members of render-target groups are sorted, since those groups draw their members
    // themselves.
    if (group && group->renderTarget) MStableSort(group->members, scene->view.sortScratch, DrawsAfter);
  }
}

// ---- queue ----

void MSceneRenderer::PointerPosition(MScene* scene) const {
  if (scene) MScenePointerPosition(scene, m_input.pointerX, m_input.pointerY);
}

namespace {

bool CoversScreen(const MElement* e, float screenW, float screenH) {
  // A 0.5-pixel tolerance lets rounding errors in position and size still count as covering the
  // screen.
  return std::fabs(e->absAngle) <= 0.001f && e->absX - e->pivotX * e->absW <= 0.5f &&
         e->absY - e->pivotY * e->absH <= 0.5f && e->absW >= screenW - 0.5f && e->absH >= screenH - 0.5f;
}

}  // namespace

int MSceneRenderer::FindDrawStart(const MScene* scene) const {
  const MSceneSettings& settings = scene->world->Settings();
  const float screenW = static_cast<float>(settings.screenWidth), screenH = static_cast<float>(settings.screenHeight);
  const MName* clipping = SceneRenderWords().clipping;
  // The table is scanned from the front (the start, which is drawn last). The first opaque,
  // unrotated, full-screen element hides everything after it, so drawing can begin there.
  for (size_t i = 0; i < scene->elements.Count(); ++i) {
    const MElement* e = scene->elements[i];
    if (!e || !e->Visible() || e->effectiveAlpha < 1024 || e->imageMode != 0) continue;
    if (MRoundHalfAway(e->absAngle) != 0.0f || !CoversScreen(e, screenW, screenH)) continue;
    const MElement* owner = e->imageElement ? e->imageElement : e;
    const MImageAsset* image = owner->visual ? owner->visual->image : nullptr;
    // Opacity is trusted only for the clipping element, the black and white images, and videos the
    // hook reports as opaque.
    const bool opaque = e->name == clipping || (image && (image == m_input.blackImage || image == m_input.whiteImage)) ||
                        (e->visual && e->visual->video && m_hooks.videoIsOpaque && m_hooks.videoIsOpaque(e, m_hooks.user));
    if (opaque) return static_cast<int>(i);
  }
  return -1;
}

void MSceneRenderer::QueueScene(MScene* scene, float alpha, float blackness, bool append) {
  if (!scene) return;
  scene->view.drawAlpha = alpha;
  scene->view.blackness = blackness;
  // A partly transparent scene lets what lies behind show through, so it never gets a draw start.
  scene->view.drawStart = alpha >= 1.0f ? FindDrawStart(scene) : -1;
  if (!append) return;
  if (m_queued >= kMaxQueued) {
    MLog(kLogError, "Scene", "Too many scenes queued for drawing: '%s' is not drawn", scene->name ? scene->name->Text() : "");
    return;
  }
  m_queue[m_queued++] = scene;
}

bool MSceneRenderer::HasFullScreenDrawStart(const MScene* scene) const {
  if (!scene) return false;
  const MElement* e = scene->elements.At(static_cast<size_t>(scene->view.drawStart));
  if (scene->view.drawStart < 0 || !e) return false;
  const MSceneSettings& settings = scene->world->Settings();
  return CoversScreen(e, static_cast<float>(settings.screenWidth), static_cast<float>(settings.screenHeight));
}

void MSceneRenderer::DrawQueued() {
  int bottom = 0;
  // Searches from the top scene down to index 1, where the highest scene covering the screen hides
  // all scenes queued below it. Index 0 needs no test because nothing lies below it. Example: with
  // 3 scenes and scene 2 covering, only scene 2 is drawn.
  for (int i = m_queued - 1; i >= 1; --i) {
    if (HasFullScreenDrawStart(m_queue[i])) {
      bottom = i;
      break;
    }
  }
  for (int i = bottom; i < m_queued; ++i) DrawScene(m_queue[i]);
  m_queued = 0;
}
