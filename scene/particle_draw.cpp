// Drawing particles: each particle's alpha, position, size, colour and angle are closed functions of its
// spawn values and its age; one quad per particle goes into the renderer's batch with the system's blend
// mode and the particle's texture.
#include <algorithm>
#include <cmath>

#include "assets/asset_image.h"
#include "assets/asset_particle_system.h"
#include "render/renderer.h"
#include "scene/element.h"
#include "scene/particle_emitter.h"
#include "scene/particle_internal.h"
#include "scene/scene_render.h"
#include "scene/scene_render_util.h"

namespace {

inline float Lerp(float a, float b, float t) { return a + (b - a) * t; }

inline float Unit(float v) { return v == v ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

inline uint8_t Byte(float v) { return static_cast<uint8_t>(Unit(v) * 255.0f + 0.5f); }

int BlendOf(int mode) { return mode == 1 ? kBlendAdd : (mode == 2 ? kBlendModulate : kBlendAlpha); }

// The texture and frame rectangle of a particle image at an age; false when nothing can be drawn.
struct TextureFrame {
  MTexture* texture = nullptr;
  float s0 = 0.0f, t0 = 0.0f, s1 = 1.0f, t1 = 1.0f;
};

bool FrameOf(MImageAsset* image, const MFrameParams& frames, int age, TextureFrame* out) {
  MImageAsset* atlas = image->Atlas();
  MTexture* texture = atlas ? atlas->Texture() : image->Texture();
  if (!texture || !texture->Loaded() || texture->width <= 0 || texture->height <= 0) return false;
  const MFrameCorners frame = image->FrameRectangle(age, frames);
  const float ax = atlas ? static_cast<float>(image->AtlasX()) : 0.0f;
  const float ay = atlas ? static_cast<float>(image->AtlasY()) : 0.0f;
  const float tw = static_cast<float>(texture->width), th = static_cast<float>(texture->height);
  out->texture = texture;
  out->s0 = (ax + frame.xy[0]) / tw;
  out->t0 = (ay + frame.xy[1]) / th;
  out->s1 = (ax + frame.xy[4]) / tw;
  out->t1 = (ay + frame.xy[5]) / th;
  return true;
}

// What the owner and the system lend every particle of one draw.
struct DrawFrame {
  const MParticleValues* v;
  float ownerAlpha, drawAlpha;
  float scaleX, scaleY, halfX, halfY;
  float turn;
  float baseX, baseY;
  float tint[3];
  bool square;
};

void MakeFrame(const MParticleEmitter* e, float drawAlpha, DrawFrame* d) {
  const MElement* owner = e->owner;
  const MParticleValues& v = e->system->Values();
  d->v = &v;
  d->square = v.Flag('A');
  d->drawAlpha = drawAlpha;
  d->ownerAlpha = owner && !v.Flag('I') ? owner->effectiveAlpha / 1024.0f : 1.0f;
  d->scaleX = owner && v.Flag('S') ? owner->absSx : 1.0f;
  d->scaleY = owner && v.Flag('S') ? owner->absSy : 1.0f;
  d->halfX = 0.5f * d->scaleX;
  d->halfY = 0.5f * d->scaleY;
  d->turn = owner && v.Flag('G') ? -owner->absAngle : 0.0f;
  d->baseX = e->offsetX;
  d->baseY = e->offsetY;
  if (!v.Flag('B')) {
    d->baseX += e->positionX;
    d->baseY += e->positionY;
    if (owner) {
      float cx, cy;
      MParticleOwnerCentre(owner, &cx, &cy);
      d->baseX += cx;
      d->baseY += cy;
    }
  }
  d->tint[0] = e->red, d->tint[1] = e->green, d->tint[2] = e->blue;
  if (owner) {
    for (int i = 0; i < 3; ++i) {
      d->tint[i] *= Unit(owner->channels[kChannelRed + i]);
      if (owner->flags & kElementTinted) d->tint[i] *= owner->tint[i] / 255.0f;
    }
  }
}

// The closed formulas: everything from the spawn values and the age. False when it is not drawn.
inline bool PlaceOne(const DrawFrame& d, const MParticle* p, MParticlePlacement* out) {
  const MParticleValues& v = *d.v;
  const float f = p->life > 0 ? static_cast<float>(p->age) / static_cast<float>(p->life) : 1.0f;
  float alpha = Lerp(v.alpha[0], v.alpha[1], f);
  if (v.fadeIn > 0.0f && f < v.fadeIn) alpha *= f / v.fadeIn;
  if (v.fadeOut > 0.0f && f > 1.0f - v.fadeOut) alpha *= (1.0f - f) / v.fadeOut;
  alpha *= d.ownerAlpha * d.drawAlpha;
  if (!(alpha > 0.001f)) return false;
  const float age = static_cast<float>(p->age);
  const float direction = p->direction + d.turn;
  const float travel = p->velocity * age;
  const float drift = age * age * 0.5f;
  out->x = d.baseX + p->spawnX + d.scaleX * (p->offsetX + travel * CosDegrees(direction) + v.windX * drift);
  out->y = d.baseY + p->spawnY + d.scaleY * (p->offsetY + travel * SinDegrees(direction) + v.windY * drift);
  const float rx = p->sizeRandomX;
  out->halfWidth = Lerp(Lerp(v.sizeX.startMin, v.sizeX.startMax, rx), Lerp(v.sizeX.endMin, v.sizeX.endMax, rx), f) * d.halfX;
  if (d.square) {
    out->halfHeight = out->halfWidth;
  } else {
    const float ry = p->sizeRandomY;
    out->halfHeight =
        Lerp(Lerp(v.sizeY.startMin, v.sizeY.startMax, ry), Lerp(v.sizeY.endMin, v.sizeY.endMax, ry), f) * d.halfY;
  }
  const float ra = p->angleRandom;
  out->angle = Lerp(Lerp(v.angle.startMin, v.angle.startMax, ra), Lerp(v.angle.endMin, v.angle.endMax, ra), f) + p->inheritedAngle;
  out->red = Lerp(v.red[0], v.red[1], f) * d.tint[0];
  out->green = Lerp(v.green[0], v.green[1], f) * d.tint[1];
  out->blue = Lerp(v.blue[0], v.blue[1], f) * d.tint[2];
  out->alpha = alpha;
  return true;
}

}  // namespace

bool MParticleWorld::Place(const MParticleEmitter* e, const MParticle* p, float alpha, MParticlePlacement* out) const {
  if (!e || !e->system || !p || (e->owner && !e->owner->Visible())) return false;
  DrawFrame d;
  MakeFrame(e, alpha, &d);
  return PlaceOne(d, p, out);
}

void MParticleWorld::Draw(MParticleEmitter* e, float drawAlpha) {
  if (!e || !e->system || !e->live) return;
  if (e->owner && !e->owner->Visible()) return;
  MRenderer* r = MRenderer::Get();
  if (!r) return;
  const MParticleSystemAsset& system = *e->system;
  const int blend = BlendOf(system.BlendMode());
  DrawFrame d;
  MakeFrame(e, drawAlpha, &d);
  // The owner's shader, when it has one, draws its particles too.
  MMaterial* material = nullptr;
  const MMaterialParam* params = nullptr;
  if (e->owner && (e->owner->flags & kElementShader) && m_sceneRenderer) {
    const MSceneRenderHooks& hooks = m_sceneRenderer->Hooks();
    if (hooks.material) material = hooks.material(e->owner, &params, hooks.user);
  }

  // The frame of the main image is looked up once per age; additional textures show whole.
  MImageAsset* main = system.Image();
  const bool sheet = system.Frames().columns > 1 || system.Frames().rows > 1;
  const MFrameParams whole;
  TextureFrame frame;
  MImageAsset* frameImage = nullptr;
  int frameAge = -1;
  bool frameOk = false;

  MParticle* p = e->live;
  MParticlePlacement q;
  for (int i = 0; i < e->liveCount; ++i, p = p->next) {
    // Texture first: a particle whose image is not loaded draws nothing.
    MTexture* texture = nullptr;
    float s0 = 0.0f, t0 = 0.0f, s1 = 1.0f, t1 = 1.0f;
    if (MImageAsset* image = p->texture) {
      const int age = image == main && sheet ? p->age : 0;
      if (image != frameImage || age != frameAge) {
        frameOk = FrameOf(image, image == main ? system.Frames() : whole, age, &frame);
        frameImage = image;
        frameAge = age;
      }
      if (!frameOk) continue;
      texture = frame.texture;
      s0 = frame.s0, t0 = frame.t0, s1 = frame.s1, t1 = frame.t1;
    }
    if (!PlaceOne(d, p, &q)) continue;
    const MColor color = {Byte(q.red), Byte(q.green), Byte(q.blue), Byte(q.alpha)};
    const float x = q.x, y = q.y, w = q.halfWidth, h = q.halfHeight;
    // The half extents rotated by the angle around the particle, as element corners are.
    float xy[8];
    if (q.angle == 0.0f) {
      xy[0] = x - w, xy[1] = y - h, xy[2] = x + w, xy[3] = y - h;
      xy[4] = x + w, xy[5] = y + h, xy[6] = x - w, xy[7] = y + h;
    } else {
      const float c = CosDegrees(q.angle), s = SinDegrees(q.angle);
      const float ax = w * c, ay = -w * s;  // the rotated x half extent
      const float bx = h * s, by = h * c;   // the rotated y half extent
      xy[0] = x - ax - bx, xy[1] = y - ay - by;
      xy[2] = x + ax - bx, xy[3] = y + ay - by;
      xy[4] = x + ax + bx, xy[5] = y + ay + by;
      xy[6] = x - ax + bx, xy[7] = y - ay + by;
    }
    const float uv[8] = {s0, t0, s1, t0, s1, t1, s0, t1};
    r->DrawQuad(texture, material, params, uv, xy, color, blend);
    ++m_stats.drawn;
  }
}
