// Drawing scenes and elements through MRenderer: camera and render-target transforms, crop clipping,
// render-target groups, and the image forms (single quad, waving strips, nine-patch).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "assets/asset_image.h"
#include "render/renderer.h"
#include "scene/scene.h"
#include "scene/scene_render.h"
#include "scene/scene_render_util.h"
#include "scene/scene_world.h"

namespace {

// Draws counted while a text rests (the tick rate), and the count from which it is drawn on whole pixels.
constexpr uint8_t kTextRestLimit = 100;
// The cap of 100 keeps the uint8_t rest counter from wrapping past 255 back to 0. Wrapping would
// drop it below 5 and switch rounding off during a long rest.
constexpr uint8_t kTextRestRounding = 5;

// NaN fails value == value and becomes 0. Other values are clamped to [0, 1] and rounded to the
// nearest byte, e.g. 0.5 gives 127.5 + 0.5 = 128.
uint8_t ColorByte(float value) {
  value = value == value ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
  return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

// Image mode 1 is additive and 2 is modulate; every other value, 0 included, draws with alpha
// blending.
int BlendOfImageMode(int imageMode) {
  return imageMode == 1 ? kBlendAdd : (imageMode == 2 ? kBlendModulate : kBlendAlpha);
}

// A transform (x offset, y offset, first row, second row) applied to a point.
inline void Apply(const float m[6], float x, float y, float* outX, float* outY) {
  *outX = m[2] * x + m[3] * y + m[0];
  *outY = m[4] * x + m[5] * y + m[1];
}

// The drawn rectangle as origin plus two edge vectors, and the frame's texture rectangle, so that any
// fraction (u, v) of the rectangle and (s, t) of the frame can be placed.
struct QuadFrame {
  float ox, oy, ux, uy, vx, vy;  // corner 0, corner 1 - corner 0, corner 3 - corner 0
  float s0, t0, s1, t1;          // texture coordinates of the frame's corners
  // These pass through unchanged to every DrawQuad call that Part makes, so all parts of one image
  // share texture, material, colour and blend.
  MRenderer* renderer;
  MTexture* texture;
  MMaterial* material;
  const MMaterialParam* params;
  MColor color;
  int blend;

  // Draws the part (u0, v0)-(u1, v1) of the rectangle with the part (s0, t0)-(s1, t1) of the frame.
  void Part(float u0, float v0, float u1, float v1, float fs0, float ft0, float fs1, float ft1) const {
    // Corners go (u0,v0), (u1,v0), (u1,v1), (u0,v1), the same order as the element's corners 0 to
    // 3. The full part 0,0,1,1 reproduces corner 0, corner 1, corner 0 + both edges, corner 3.
    const float xy[8] = {ox + ux * u0 + vx * v0, oy + uy * u0 + vy * v0, ox + ux * u1 + vx * v0, oy + uy * u1 + vy * v0,
                         ox + ux * u1 + vx * v1, oy + uy * u1 + vy * v1, ox + ux * u0 + vx * v1, oy + uy * u0 + vy * v1};
    const float s = s1 - s0, t = t1 - t0;
    // Frame fractions are placed linearly inside the frame's texture rectangle, e.g. s0 = 0.25, s1
    // = 0.75, fs0 = 1/3 gives a = 0.25 + 0.5 / 3 ≈ 0.417.
    const float a = s0 + s * fs0, b = s0 + s * fs1, c = t0 + t * ft0, d = t0 + t * ft1;
    const float uv[8] = {a, c, b, c, b, d, a, d};
    renderer->DrawQuad(texture, material, params, uv, xy, color, blend);
  }
};

// Waving strips: the rectangle cut into `count` strips along u (horizontal) or v (vertical) whose
// edges and texture seams sway with the scene's update counter.
void DrawStrips(const QuadFrame& q, bool horizontal, int count, float speed, float amplitude, bool pinFirst,
                bool pinLast, uint32_t seed, uint32_t clock) {
  // Gives edge k of count + 1 edges a drawn fraction and a texture fraction. The 137 * k term puts
  // neighbouring edges at different phases, so they sway independently.
  auto edge = [&](int k, float* position, float* texture) {
    const float phase = (static_cast<float>(seed) * 7.0f + static_cast<float>(clock) + 137.0f * k) * speed;
    // The resting place of the edge, e.g. count 4, k 3 gives 0.75 before the sway is added.
    const float nominal = static_cast<float>(k) / count;
    *position = nominal + CosAt(TrigIndex(phase * 114.688)) * amplitude * 0.001f;
    *texture = std::clamp(nominal + SinAt(TrigIndex(phase * 154.7378)) * amplitude * 0.00026f, 0.0f, 1.0f);
    // The outer texture seams are forced to 0 and 1 so the whole frame is always shown. The outer
    // positions stay fixed only when pinned; otherwise they sway like inner edges.
    if (k == 0) {
      *texture = 0.0f;
      if (pinFirst) *position = 0.0f;
    } else if (k == count) {
      *texture = 1.0f;
      if (pinLast) *position = 1.0f;
    }
  };
  // The previous edge is carried over, so each shared edge is computed once and neighbouring
  // strips meet without gaps.
  float p0, t0;
  edge(0, &p0, &t0);
  for (int k = 0; k < count; ++k) {
    float p1, t1;
    edge(k + 1, &p1, &t1);
    // Horizontal strips cut across u and move texture seams along s; vertical strips do the same
    // along v and t.
    if (horizontal)
      q.Part(p0, 0.0f, p1, 1.0f, t0, 0.0f, t1, 1.0f);
    else
      q.Part(0.0f, p0, 1.0f, p1, 0.0f, t0, 1.0f, t1);
    p0 = p1;
    t0 = t1;
  }
}

// Nine-patch: borders of a third of the frame keep their size (scaled with the element when `scaled`),
// at most half the drawn edge; the middle stretches. Positive `xstretch`: 3 x 3 cells. Negative: three
// columns over the full height (only the width stretches in the middle).
void DrawNinePatch(const QuadFrame& q, const MElement* e, float frameW, float frameH) {
  // The int cast comes before abs: xstretch of 1 or -1 keeps frame-pixel borders, larger
  // magnitudes scale them with the element's absolute scale.
  const bool scaled = std::abs(static_cast<int>(e->xstretch)) > 1;
  const float drawnW = std::fabs(e->absW), drawnH = std::fabs(e->absH);
  // The cap at half the drawn width stops the two borders overlapping. For example, frameW 90 and
  // drawnW 40 give min(30, 20) = 20, so bu = 0.5 and the middle column has zero width.
  const float borderW = std::min(frameW / 3.0f * (scaled ? std::fabs(e->absSx) : 1.0f), drawnW * 0.5f);
  const float borderH = std::min(frameH / 3.0f * (scaled ? std::fabs(e->absSy) : 1.0f), drawnH * 0.5f);
  // A zero drawn size gives 0 instead of a division, so u becomes {0, 0, 1, 1} and only the middle
  // cell covers the rectangle.
  const float bu = MSafeDivide(borderW, drawnW), bv = MSafeDivide(borderH, drawnH);
  const float u[4] = {0.0f, bu, 1.0f - bu, 1.0f};
  // The texture is always cut in thirds; only the drawn cut points move. The same thirds serve as
  // t for the rows.
  const float s[4] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
  if (e->xstretch < 0) {
    for (int i = 0; i < 3; ++i) q.Part(u[i], 0.0f, u[i + 1], 1.0f, s[i], 0.0f, s[i + 1], 1.0f);
    return;
  }
  const float v[4] = {0.0f, bv, 1.0f - bv, 1.0f};
  // Cells are drawn row by row, each pairing a drawn cell with the matching third of the frame.
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) q.Part(u[i], v[j], u[i + 1], v[j + 1], s[i], s[j], s[i + 1], s[j + 1]);
}

// The 16-bit seed of the waving strips: from the identity of the element's name, or of the name of the
// element in `hstretching_owner`, so that several elements wave in step.
uint32_t StripSeed(const MElement* e) {
  // When the variable holds an element, that element's name gives the seed instead of this
  // element's.
  const MValue& owner = e->variables.Get(SceneRenderWords().stretchingOwner);
  const MName* name = owner.Tag() == kTagElement ? owner.As<MElement>()->name : e->name;
  // The seed comes from the address of the name object, not its text, so elements sharing one name
  // object get the same seed.
  uintptr_t bits = reinterpret_cast<uintptr_t>(name);
  return static_cast<uint32_t>((bits >> 4) ^ (bits >> 20)) & 0xFFFFu;
}

}  // namespace

// ---- scenes ----

void MSceneRenderer::ForgetClip() {
  // The cached clip state is cleared even without a renderer, so the next ApplyClip always sets
  // the clip again.
  if (MRenderer* r = MRenderer::Get()) r->ResetClipToGame();
  m_clipSource = nullptr;
  m_clipSet = false;
}

void MSceneRenderer::DrawScene(MScene* scene) {
  MRenderer* r = MRenderer::Get();
  if (!scene || !r) return;
  const MSceneView& view = scene->view;
  r->ResetCamera();
  ForgetClip();
  // Blackness fills the whole settings screen size in black with the camera reset, e.g. 0.5 gives
  // alpha 128.
  if (view.blackness > 0.0f) {
    const MSceneSettings& settings = scene->world->Settings();
    const float w = static_cast<float>(settings.screenWidth), h = static_cast<float>(settings.screenHeight);
    const float all[8] = {0.0f, 0.0f, w, 0.0f, w, h, 0.0f, h};
    r->FillRect(all, MColor{0, 0, 0, ColorByte(view.blackness)});
  }
  const int count = static_cast<int>(scene->elements.Count());
  // A negative or out-of-range drawStart starts from the last element. An empty scene gives start
  // -1, and both loops skip.
  const int start = view.drawStart >= 0 && view.drawStart < count ? view.drawStart : count - 1;
  // Target groups are rendered in a first pass, so their textures hold this frame's content before
  // any element that shows them is drawn.
  for (int i = start; i >= 0; --i) {
    MElement* e = scene->elements[static_cast<size_t>(i)];
    if (e && e->Visible() && e->targetGroup && !e->renderTarget) RenderTargetGroup(scene, e, 0);
  }
  for (int i = start; i >= 0; --i) {
    MElement* e = scene->elements[static_cast<size_t>(i)];
    // Elements that draw into a render target are skipped here; they are drawn only by
    // RenderTargetGroup for their owner.
    if (e && e->Visible() && !e->renderTarget) DrawOne(scene, e);
  }
  // Screen effects come last and run under the scene's own camera, whatever camera the last
  // element left set.
  if (m_hooks.drawScreenEffects) {
    float matrix[6];
    MCameraMatrix(scene, matrix);
    r->SetCamera(&scene->cameraTransform, matrix, nullptr, nullptr);
    m_hooks.drawScreenEffects(scene, m_hooks.user);
  }
  // Camera and clip are reset again so callers get the renderer in its default state.
  r->ResetCamera();
  ForgetClip();
}

void MSceneRenderer::DrawElement(MScene* scene, MElement* element) {
  MRenderer* r = MRenderer::Get();
  if (!scene || !element || !r) return;
  r->ResetCamera();
  ForgetClip();
  // The element's target group is filled before the element itself is drawn. Unlike DrawScene, the
  // element is drawn even when it has a renderTarget.
  if (element->Visible() && element->targetGroup) RenderTargetGroup(scene, element, 0);
  if (element->Visible()) DrawOne(scene, element);
  r->ResetCamera();
  ForgetClip();
}

void MSceneRenderer::DrawGroup(MScene* scene, MGroup* group) {
  if (!scene || !group) return;
  // Members go in reverse index order, each through DrawElement with its own camera and clip
  // reset.
  for (size_t i = group->members.Count(); i-- > 0;) DrawElement(scene, group->members[i]);
}

void MSceneRenderer::RenderTargetGroup(MScene* scene, MElement* owner, int depth) {
  MRenderer* r = MRenderer::Get();
  MGroup* group = owner->targetGroup;
  MImageAsset* image = owner->visual ? owner->visual->image : nullptr;
  MTexture* texture = image ? image->Texture() : nullptr;
  // The depth limit stops the recursion when target groups contain each other. Without an image
  // texture on the owner, nothing is rendered.
  if (!r || !group || !texture || depth >= kMaxTargetDepth) return;
  // Nested targets are rendered before this one is bound: a device has one target at a time.
  for (size_t i = group->members.Count(); i-- > 0;) {
    MElement* m = group->members[i];
    // The owner is excluded so its own group does not recurse into itself.
    if (m && m != owner && m->Visible() && m->targetGroup) RenderTargetGroup(scene, m, depth + 1);
  }
  r->ResetCamera();
  // When the target cannot be bound, the members are not drawn and the clip cache is left as it
  // was.
  if (!r->BeginRenderTarget(texture)) return;
  // A newly bound target starts without the clip state of the previous one, so the cache is
  // cleared to make the first member set its own clip.
  m_clipSource = nullptr;
  m_clipSet = false;
  ++m_stats.targetsRendered;
  for (size_t i = group->members.Count(); i-- > 0;) {
    MElement* m = group->members[i];
    // Only members whose renderTarget is this owner are drawn; other members of the group are
    // skipped here.
    if (m && m->Visible() && m->renderTarget == owner) DrawOne(scene, m);
  }
  r->EndRenderTarget();
  r->ResetCamera();
  ForgetClip();
}

// ---- one element ----

void MSceneRenderer::ApplyCamera(MScene* scene, MElement* e) {
  MRenderer* r = MRenderer::Get();
  // Elements drawn into a target use the target's geometry instead of a scene camera, with a
  // translation-only matrix.
  if (const MElement* target = e->renderTarget) {
    // The target's own pixels: its unscaled size centred on its position.
    MRenderTargetGeometry g;
    g.width = target->absW;
    g.height = target->absH;
    g.scaleX = target->absSx;
    g.scaleY = target->absSy;
    g.x = target->absX;
    g.y = target->absY;
    r->SetCamera(nullptr, nullptr, target, &g);
    // A zero scale counts as 1 so the division below stays finite.
    const float sx = g.scaleX != 0.0f ? g.scaleX : 1.0f, sy = g.scaleY != 0.0f ? g.scaleY : 1.0f;
    // The target's position is moved to the centre of its unscaled pixel area. For example, width
    // 200, scale 2 and x 300 give 50 - 300 = -250, so x 300 lands at 50, the middle of a 100-pixel
    // target.
    const float m[6] = {g.width / sx * 0.5f - g.x, g.height / sy * 0.5f - g.y, 1.0f, 0.0f, 0.0f, 1.0f};
    // m_matrix is kept because ApplyClip projects crop corners with it.
    std::copy(m, m + 6, m_matrix);
    return;
  }
  MScene* cameraScene = e->cameraScene ? MCameraSceneOf(e) : scene;
  MCameraMatrix(cameraScene, m_matrix);
  r->SetCamera(&cameraScene->cameraTransform, m_matrix, nullptr, nullptr);
}

void MSceneRenderer::ApplyClip(MScene*, MElement* e) {
  const MSceneRenderWords& words = SceneRenderWords();
  const MElement* source = e->crop;
  float offsetX = 0.0f, offsetY = 0.0f;
  // Without a crop element, the element crops to itself only when it has a non-zero crop offset in
  // its variables.
  if (!source && !e->variables.Empty()) {
    offsetX = MNumberOr(e->variables.Get(words.cropOffsetX), 0.0f);
    offsetY = MNumberOr(e->variables.Get(words.cropOffsetY), 0.0f);
    if (offsetX != 0.0f || offsetY != 0.0f) source = e;
  } else if (source && !source->variables.Empty()) {
    offsetX = MNumberOr(source->variables.Get(words.cropOffsetX), 0.0f);
    offsetY = MNumberOr(source->variables.Get(words.cropOffsetY), 0.0f);
  }
  // The clip is kept when source and offsets are unchanged. It is re-applied when the cache was
  // cleared with a source still wanted.
  if (source == m_clipSource && offsetX == m_clipOffsetX && offsetY == m_clipOffsetY && (m_clipSet || !source)) return;
  MRenderer* r = MRenderer::Get();
  m_clipSource = source;
  m_clipOffsetX = offsetX;
  m_clipOffsetY = offsetY;
  if (!source) {
    r->ResetClipToGame();
    m_clipSet = false;
    return;
  }
  float xy[8], screen[8], box[4];
  MElementCorners(source, xy);
  // The source's corners go through the current element's camera matrix, and their screen bounding
  // box, shifted by the offsets, becomes the clip.
  for (int i = 0; i < 4; ++i) Apply(m_matrix, xy[2 * i], xy[2 * i + 1], &screen[2 * i], &screen[2 * i + 1]);
  MBoundingBox(screen, box);
  r->SetClip(box[0] + offsetX, box[1] + offsetY, box[2] + offsetX, box[3] + offsetY);
  m_clipSet = true;
}

void MSceneRenderer::DrawOne(MScene* scene, MElement* e) {
  // The camera must come first: it fills m_matrix, which ApplyClip uses.
  ApplyCamera(scene, e);
  ApplyClip(scene, e);
  // effectiveAlpha is on a 1024 scale, e.g. 512 with drawAlpha 1 gives 0.5.
  const float alpha = e->effectiveAlpha / 1024.0f * scene->view.drawAlpha;
  if (!e->variables.Empty()) {
    const MValue& function = e->variables.Get(SceneRenderWords().renderer);
    // A function in the renderer variable replaces all drawing, text included, and runs before the
    // alpha test.
    if (function.Tag() == kTagFunction) {
      if (m_hooks.callRenderer) m_hooks.callRenderer(e, function, alpha, m_hooks.user);
      return;
    }
  }
  const MVisual* visual = e->visual;
  const uint16_t kind = visual ? visual->kind : 0;
  // Particles also bypass the alpha test below and draw no text here.
  if (kind & kVisualParticles) {
    if (m_hooks.drawParticles) m_hooks.drawParticles(e, alpha, m_hooks.user);
    return;
  }
  // Written as a negation so that NaN alpha is also rejected.
  if (!(alpha >= 0.001f)) return;
  ++m_stats.elementsDrawn;

  float red = e->channels[kChannelRed], green = e->channels[kChannelGreen], blue = e->channels[kChannelBlue];
  red = red == red ? std::clamp(red, 0.0f, 1.0f) : 0.0f;
  green = green == green ? std::clamp(green, 0.0f, 1.0f) : 0.0f;
  blue = blue == blue ? std::clamp(blue, 0.0f, 1.0f) : 0.0f;
  if (e->flags & kElementTinted) {
    // Tint bytes scale the channels, e.g. red 1 with tint 128 gives 128 / 255 ≈ 0.502, byte 128.
    red *= e->tint[0] / 255.0f;
    green *= e->tint[1] / 255.0f;
    blue *= e->tint[2] / 255.0f;
  }
  const MColor color = {ColorByte(red), ColorByte(green), ColorByte(blue), ColorByte(alpha)};
  float corners[8];
  MElementCorners(e, corners);

  bool drawn = false;
  // Video is tried first, then spine. A hook returns true when it drew, and only then is the plain
  // image skipped.
  if (visual && visual->video && m_hooks.drawVideo) drawn = m_hooks.drawVideo(e, corners, color, m_hooks.user);
  if (!drawn && visual && visual->spine && m_hooks.drawSpine)
    drawn = m_hooks.drawSpine(e, color, BlendOfImageMode(e->imageMode), m_hooks.user);
  if (!drawn) DrawImage(scene, e, corners, color);
  // Text follows whichever image form was drawn.
  DrawText(e, alpha);
}

void MSceneRenderer::DrawImage(MScene* scene, MElement* e, const float corners[8], MColor color) {
  // imageElement lends only its image and frames; strips, nine-patch, time and tint still come
  // from this element.
  const MElement* owner = e->imageElement ? e->imageElement : e;
  const MVisual* imageVisual = owner->visual;
  MImageAsset* image = imageVisual ? imageVisual->image : nullptr;
  if (!image) return;
  MImageAsset* atlas = image->Atlas();
  MTexture* texture = atlas ? atlas->Texture() : image->Texture();
  // A missing, unloaded or empty texture draws nothing, which also keeps tw and th from being zero
  // below.
  if (!texture || !texture->Loaded() || texture->width <= 0 || texture->height <= 0) return;

  const float time = MRoundHalfAway(e->time);
  // The time is rounded half away and clamped before the int64 cast, so huge or infinite times
  // stay in range.
  const MFrameCorners frame = image->FrameRectangle(static_cast<int64_t>(std::clamp(time, -1e15f, 1e15f)), imageVisual->frames);
  const float ax = atlas ? static_cast<float>(image->AtlasX()) : 0.0f;
  const float ay = atlas ? static_cast<float>(image->AtlasY()) : 0.0f;
  const float tw = static_cast<float>(texture->width), th = static_cast<float>(texture->height);

  QuadFrame q;
  q.ox = corners[0];
  q.oy = corners[1];
  q.ux = corners[2] - corners[0];
  q.uy = corners[3] - corners[1];
  q.vx = corners[6] - corners[0];
  q.vy = corners[7] - corners[1];
  // Frame pixels plus the atlas offset become texture fractions. For example, atlas x 256, frame x
  // 0 to 64 and width 1024 give s0 0.25 and s1 0.3125.
  q.s0 = (ax + frame.xy[0]) / tw;
  q.t0 = (ay + frame.xy[1]) / th;
  q.s1 = (ax + frame.xy[4]) / tw;
  q.t1 = (ay + frame.xy[5]) / th;
  q.renderer = MRenderer::Get();
  q.texture = texture;
  q.params = nullptr;
  // The material hook may also set params through the pointer; without the hook both stay null.
  q.material = m_hooks.material ? m_hooks.material(e, &q.params, m_hooks.user) : nullptr;
  q.color = color;
  q.blend = BlendOfImageMode(e->imageMode);

  const MVisual* v = e->visual;
  // Horizontal strips take precedence over vertical strips, and strips over the nine-patch. A
  // strip count below 2 falls through to the next form.
  if (v && v->hStrips >= 2) {
    DrawStrips(q, true, v->hStrips, v->hSpeed, v->hAmplitude, v->kind & kVisualPinFirstH, v->kind & kVisualPinLastH,
               StripSeed(e), scene->view.updates);
  } else if (v && v->vStrips >= 2) {
    DrawStrips(q, false, v->vStrips, v->vSpeed, v->vAmplitude, v->kind & kVisualPinFirstV, v->kind & kVisualPinLastV,
               StripSeed(e), scene->view.updates);
  } else if (e->xstretch != 0) {
    // The frame's pixel size sets the nine-patch borders.
    DrawNinePatch(q, e, frame.xy[4] - frame.xy[0], frame.xy[5] - frame.xy[1]);
  } else {
    q.Part(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
  }
}

void MSceneRenderer::DrawText(MElement* e, float alpha) {
  if (!m_hooks.drawText) return;
  const MSceneRenderWords& words = SceneRenderWords();
  MTextDraw text;
  text.x = e->absX + MNumberOr(e->variables.Get(words.textOffsetX), 0.0f);
  text.y = e->absY + MNumberOr(e->variables.Get(words.textOffsetY), 0.0f);
  float rgb[3];
  for (int i = 0; i < 3; ++i) {
    // Text colour bytes are scaled by the tint like the image channels.
    rgb[i] = e->textColor[i] / 255.0f;
    if (e->flags & kElementTinted) rgb[i] *= e->tint[i] / 255.0f;
  }
  text.color = MColor{ColorByte(rgb[0]), ColorByte(rgb[1]), ColorByte(rgb[2]), ColorByte(alpha)};
  // The element under the click hover gets an outline at half its text colour; others get black.
  if (e == m_input.clickHover)
    text.outlineColor = MColor{ColorByte(rgb[0] * 0.5f), ColorByte(rgb[1] * 0.5f), ColorByte(rgb[2] * 0.5f), ColorByte(alpha)};
  else
    text.outlineColor = MColor{0, 0, 0, ColorByte(alpha)};
  text.outline = (e->flags & kElementOutline) != 0;
  // Font 0 is sent as font 1.
  text.font = e->font ? e->font : 1;
  // Zero or negative chars_count is sent as -1. Positive counts are capped at 1e9 before rounding,
  // so the int cast stays in range.
  text.visibleChars = e->charsCount > 0.0f ? static_cast<int>(MRoundHalfAway(std::min(e->charsCount, 1e9f))) : -1;
  const float lineHeight = MNumberOr(e->variables.Get(words.fontHeight), 0.0f);
  // Heights below 1, NaN included, are sent as 0.
  text.lineHeight = lineHeight >= 1.0f ? lineHeight : 0.0f;
  text.scaleX = m_input.fontScaling ? e->absSx : 1.0f;
  text.scaleY = m_input.fontScaling ? e->absSy : 1.0f;
  // Two decimal digits of align: units give x, tens give y, e.g. 21 gives alignX 1 and alignY 2.
  text.alignX = e->align % 10;
  text.alignY = e->align / 10 % 10;
  // A text that rests at the same place for 5 draws snaps to whole pixels; a moving one stays smooth.
  if (text.x == e->textRestX && text.y == e->textRestY) {
    if (e->textRestDraws < kTextRestLimit) ++e->textRestDraws;
  } else {
    e->textRestX = text.x;
    e->textRestY = text.y;
    e->textRestDraws = 0;
  }
  text.round = e->textRestDraws >= kTextRestRounding;
  m_hooks.drawText(e, text, m_hooks.user);
}
