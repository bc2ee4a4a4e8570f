/*
 * Loads a Spine project and poses, animates and draws its skeleton. Load reads the atlas, one
 * texture per atlas page, then the skeleton JSON. It builds everything in a fresh Content that
 * replaces m_content only at the end, so a failed load leaves the asset empty. Play and Advance
 * drive the animation state and apply it to the skeleton, and Request stores an animation so a
 * later Load can start it. Draw puts the element's placement on the root bone for one
 * world-transform pass, then sends region and mesh attachments to the renderer in draw order.
 */
#include "assets/asset_spine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "assets/asset_image.h"
#include "assets/resource_archive.h"
#include "assets/spine_data.h"
#include "assets/spine_skeleton.h"
#include "core/log.h"
#include "render/renderer.h"
#include "render/texture.h"

// data is declared before skeleton and state, which are built with its address, so it is destroyed
// after them.
struct MSpineAsset::Content {
  MSpineAtlas atlas;
  std::vector<std::unique_ptr<MTexture>> pages;
  MSpineSkeletonData data;
  std::unique_ptr<MSpineSkeleton> skeleton;
  std::unique_ptr<MSpineAnimationState> state;
  std::vector<float> vertices;  // world vertices of one attachment, sized for the largest
};

namespace {

constexpr const char* kCategory = "MSpineAsset";

// Multiplies three factors into a 0..255 byte, rounding and clamping, with NaN giving 0: 1 × 0.5 ×
// 1 gives 127.5, stored as 128.
uint8_t Channel(float tint, float a, float b) {
  const float v = tint * a * b * 255.0f;
  return uint8_t(v >= 255.0f ? 255 : v <= 0.0f || v != v ? 0 : int(v + 0.5f));
}

// The folder part of a game path, with its trailing '/', or "" for a bare name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

MSpineAsset::MSpineAsset(const char* path) : MAsset(kAssetSpine, path) {}

MSpineAsset::~MSpineAsset() = default;

void MSpineAsset::ReleaseContent() { m_content.reset(); }

bool MSpineAsset::Load() {
  if (MAssetLogging().image) MAssetLogTraffic(true, m_path);
  ReleaseContent();
  // For "spine/hero" the files are "spine/hero/_hero.atlas" and "spine/hero/_hero.json".
  const std::string folder = m_path;
  const size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return false;  // a bare name names no project folder
  const std::string name = folder.substr(slash + 1);
  const std::string atlasPath = folder + "/_" + name + ".atlas";
  const std::string jsonPath = folder + "/_" + name + ".json";

  auto content = std::make_unique<Content>();
  // Every failure logs its detail as a diagnostic and the project path as an error; content is
  // then dropped, so m_content stays empty.
  auto fail = [&](const std::string& why) {
    MLog(kLogDiagnostic, kCategory, "%s", why.c_str());
    MLog(kLogError, kCategory, "Missing or invalid files for spine project: %s", m_path);
    return false;
  };
  std::string error;
  MResourceBytes bytes;
  if (!MResourceReadWhole(atlasPath.c_str(), &bytes)) return fail("Unable to read atlas file: " + atlasPath);
  if (!MSpineReadAtlas(reinterpret_cast<const char*>(bytes.data.get()), bytes.size, &content->atlas, &error))
    return fail(atlasPath + ": " + error);
  // Page images sit beside the atlas, each with its "_a.png" alpha companion when there is one.
  const std::string pageFolder = FolderOf(atlasPath);
  for (const MSpineAtlasPage& page : content->atlas.pages) {
    auto texture = std::make_unique<MTexture>(kAccessStatic);
    const std::string pagePath = pageFolder + page.name;
    if (!MLoadTexture(texture.get(), pagePath.c_str(), true)) return fail("Unable to load atlas page: " + pagePath);
    content->pages.push_back(std::move(texture));
  }
  if (!MResourceReadWhole(jsonPath.c_str(), &bytes)) return fail("Unable to read skeleton file: " + jsonPath);
  if (!MSpineReadSkeleton(reinterpret_cast<const char*>(bytes.data.get()), bytes.size, &content->atlas, &content->data,
                          &error))
    return fail(jsonPath + ": " + error);
  content->skeleton = std::make_unique<MSpineSkeleton>(&content->data);
  content->state = std::make_unique<MSpineAnimationState>(&content->data);
  // Two floats per vertex, x and y, for the attachment with the most vertices.
  content->vertices.resize(size_t(content->data.maxVertices) * 2);
  content->skeleton->x = 0;
  content->skeleton->y = 0;
  // The setup pose and one world-transform pass give the skeleton a drawable pose before any
  // animation plays.
  content->skeleton->SetToSetupPose();
  content->skeleton->UpdateWorldTransform();
  m_content = std::move(content);
  // Runs after m_content is set, because Play does nothing without it; the request stays pending,
  // so a later reload starts it again, mixed over 0 seconds.
  if (m_hasRequest) Play(m_request.animation.c_str(), m_request.loop, m_request.startTime, 0.0f);
  return true;
}

void MSpineAsset::Unload() {
  if (MAssetLogging().image) MAssetLogTraffic(false, m_path);
  ReleaseContent();
}

MSpineSkeleton* MSpineAsset::Skeleton() const { return m_content ? m_content->skeleton.get() : nullptr; }
MSpineAnimationState* MSpineAsset::State() const { return m_content ? m_content->state.get() : nullptr; }
const MSpineSkeletonData* MSpineAsset::SkeletonData() const { return m_content ? &m_content->data : nullptr; }

bool MSpineAsset::Play(const char* animation, bool loop, float startTime, float mixDuration) {
  if (!m_content || !animation) return false;
  const MSpineAnimation* found = m_content->data.FindAnimation(animation);
  if (!found) return false;
  // Bones go back to setup before the new animation is set and applied, so the skeleton is posed
  // at once without waiting for Advance.
  m_content->skeleton->SetBonesToSetupPose();
  m_content->state->SetAnimation(found, loop, startTime, std::isfinite(mixDuration) ? mixDuration : 0.0f);
  m_content->state->Apply(m_content->skeleton.get());
  return true;
}

bool MSpineAsset::Request(const char* animation, bool loop, float startTime, float mixDuration) {
  if (!animation) return false;
  m_request.animation = animation;
  m_request.loop = loop;
  m_request.startTime = std::isfinite(startTime) ? startTime : 0.0f;
  m_hasRequest = true;
  // Without content the request is only stored and true is returned, whatever the name; the mix
  // duration is not kept.
  if (!m_content) return true;
  return Play(animation, loop, startTime, mixDuration);
}

void MSpineAsset::SetPendingRequest(const MSpineRequest* request) {
  m_hasRequest = request != nullptr;
  m_request = request ? *request : MSpineRequest();
}

void MSpineAsset::Stop() {
  m_hasRequest = false;
  m_request = MSpineRequest();
  if (m_content) m_content->state->Clear();
}

void MSpineAsset::Advance(float seconds) {
  if (!m_content) return;
  m_content->state->Update(seconds);
  m_content->state->Apply(m_content->skeleton.get());
}

bool MSpineAsset::Draw(MRenderer* renderer, MMaterial* material, const MMaterialParam* params,
                       const MSpinePlacement& placement, MColor tint, int blend) {
  if (!m_content || !renderer) return false;
  Content& c = *m_content;
  MSpineSkeleton& s = *c.skeleton;
  // The element's placement goes onto the root for this draw only: the animation owns the root's
  // values between draws.
  MSpineBone& root = s.bones[0];
  // Only the five local values changed below are restored after the pass; the rest of the bone, as
  // UpdateWorldTransform left it, stays for the drawing that follows.
  const MSpineBone saved = root;
  root.rotation += placement.angle;
  root.scaleX *= placement.scaleX;
  root.scaleY *= placement.scaleY;
  s.x = placement.x;
  s.y = placement.y;
  s.scaleX = 1.0f;
  // A negative y scale flips the skeleton's y-up space onto the y-down screen.
  s.scaleY = -1.0f;
  s.UpdateWorldTransform();
  root.x = saved.x, root.y = saved.y, root.rotation = saved.rotation, root.scaleX = saved.scaleX, root.scaleY = saved.scaleY;

  // Each channel is the product of the element tint and the skeleton, slot and attachment colours;
  // an attachment that ends fully transparent is skipped.
  const float tr = tint.r / 255.0f, tg = tint.g / 255.0f, tb = tint.b / 255.0f, ta = tint.a / 255.0f;
  float* xy = c.vertices.data();
  for (int slotIndex : s.drawOrder) {
    const MSpineSlot& slot = s.slots[size_t(slotIndex)];
    const MSpineAttachment* a = slot.attachment;
    // Only region and mesh attachments with an atlas region draw, and only when their page index
    // names a loaded texture.
    if (!a || (a->type != kSpineRegion && a->type != kSpineMesh) || !a->region) continue;
    const size_t page = size_t(a->region->page);
    if (page >= c.pages.size()) continue;
    MTexture* texture = c.pages[page].get();
    const MColor color = {Channel(tr * s.color[0], slot.color[0], a->color[0]),
                          Channel(tg * s.color[1], slot.color[1], a->color[1]),
                          Channel(tb * s.color[2], slot.color[2], a->color[2]),
                          Channel(ta * s.color[3], slot.color[3], a->color[3])};
    if (color.a == 0) continue;
    // An additive slot overrides the element's blend mode.
    const int mode = c.data.slots[size_t(slotIndex)].blend == kSpineBlendAdditive ? int(kBlendAdd) : blend;
    const int n = s.WorldVertices(slotIndex, xy);
    if (a->type == kSpineRegion) {
      // A region draws as one quad, and only when WorldVertices produced exactly 4 vertices.
      if (n == 4) renderer->DrawQuad(texture, material, params, a->uvs4, xy, color, mode);
      continue;
    }
    const uint16_t* tri = a->triangles.data();
    // Mesh triangles are drawn one by one, each index picking an x,y pair from the world vertices
    // and a u,v pair from the mesh UVs; a trailing incomplete triple is ignored.
    for (size_t i = 0; i + 2 < a->triangles.size(); i += 3) {
      const float uv[6] = {a->uvs[tri[i] * 2u], a->uvs[tri[i] * 2u + 1], a->uvs[tri[i + 1] * 2u],
                           a->uvs[tri[i + 1] * 2u + 1], a->uvs[tri[i + 2] * 2u], a->uvs[tri[i + 2] * 2u + 1]};
      const float pos[6] = {xy[tri[i] * 2u], xy[tri[i] * 2u + 1], xy[tri[i + 1] * 2u],
                            xy[tri[i + 1] * 2u + 1], xy[tri[i + 2] * 2u], xy[tri[i + 2] * 2u + 1]};
      renderer->DrawTriangle(texture, material, params, uv, pos, color, mode);
    }
  }
  return true;
}
