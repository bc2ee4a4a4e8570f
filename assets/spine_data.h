// Spine skeleton data: the text atlas, the skeleton JSON (2.x, 3.x and 4.x exports) and what they
// describe — bones, slots, skins with region and mesh attachments, IK constraints and animations. The
// readers check every index against its array, so a posed skeleton never reads outside its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// ---- atlas ----

struct MSpineAtlasPage {
  std::string name;  // the image file, relative to the atlas's folder
  int width = 0, height = 0;
  bool premultiplied = false;
};

struct MSpineAtlasRegion {
  std::string name;
  int page = 0;                  // index into the atlas's pages
  int x = 0, y = 0;              // top-left corner on the page, pixels
  int width = 0, height = 0;     // packed size before rotation (a rotated region covers height x width)
  int originalWidth = 0, originalHeight = 0;
  float offsetX = 0, offsetY = 0;  // whitespace stripped at the left and at the bottom
  int degrees = 0;               // 0 or 90: the region is stored turned by a quarter
  float u = 0, v = 0, u2 = 0, v2 = 0;  // texture coordinates of the packed area, 0..1
  int index = -1;
};

struct MSpineAtlas {
  std::vector<MSpineAtlasPage> pages;
  std::vector<MSpineAtlasRegion> regions;
  /// The region of that name, or null.
  const MSpineAtlasRegion* Find(const char* name) const;
};

/// Reads the text atlas (the older "xy / size / orig / offset" and the newer "bounds / offsets" forms).
/// False with `error` set ("line N: ...") when the text is not an atlas or an entry is malformed.
bool MSpineReadAtlas(const char* text, size_t size, MSpineAtlas* out, std::string* error);

/// Maps texture coordinates within a region (0..1 across its original image, y down) onto the page.
void MSpineRegionUV(const MSpineAtlasRegion& region, float ru, float rv, float* u, float* v);

// ---- skeleton data ----

enum MSpineInherit : uint8_t {
  kSpineInheritNormal = 0,
  kSpineInheritOnlyTranslation,
  kSpineInheritNoRotationOrReflection,
  kSpineInheritNoScale,
  kSpineInheritNoScaleOrReflection,
};

struct MSpineBoneData {
  std::string name;
  int parent = -1;  // always below the bone's own index, so chains end at a root
  float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
  uint8_t inherit = kSpineInheritNormal;
};

enum MSpineBlend : uint8_t { kSpineBlendNormal = 0, kSpineBlendAdditive, kSpineBlendMultiply, kSpineBlendScreen };

struct MSpineSlotData {
  std::string name;
  int bone = 0;
  float color[4] = {1, 1, 1, 1};
  std::string attachment;  // setup attachment name, empty for none
  uint8_t blend = kSpineBlendNormal;
};

enum MSpineAttachmentType : uint8_t { kSpineRegion = 0, kSpineMesh, kSpineBoundingBox, kSpinePoint, kSpineClipping, kSpinePath };

struct MSpineAttachment {
  std::string name;  // name within the skin
  std::string path;  // region name in the atlas
  uint8_t type = kSpineRegion;
  float color[4] = {1, 1, 1, 1};
  const MSpineAtlasRegion* region = nullptr;  // null when read without an atlas
  // region attachments
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
  float offset[8] = {0};  // corners in bone space: bottom-left, top-left, top-right, bottom-right
  float uvs4[8] = {0};    // their page texture coordinates
  // meshes (and bounding boxes): vertices are plain (x, y pairs) or weighted (per vertex: count, then
  // count x (bone, x, y, weight)); bones of weighted vertices are checked against the skeleton.
  bool weighted = false;
  int vertexCount = 0;
  std::vector<float> vertices;     // plain: 2 per vertex; weighted: x, y, weight per entry
  std::vector<int> bones;          // weighted: per vertex the count, then the bone indices
  std::vector<float> regionUVs;    // 2 per vertex, 0..1 within the region
  std::vector<float> uvs;          // page texture coordinates
  std::vector<uint16_t> triangles;  // every index below vertexCount
  const MSpineAttachment* deformSource = this;  // a linked mesh that shares its parent's deform keys
  int DeformLength() const { return static_cast<int>(weighted ? vertices.size() / 3 * 2 : vertices.size()); }
};

struct MSpineSkinEntry {
  int slot = 0;
  std::unique_ptr<MSpineAttachment> attachment;
};

struct MSpineSkin {
  std::string name;
  std::vector<MSpineSkinEntry> entries;
  /// The attachment of that name for the slot, or null.
  const MSpineAttachment* Find(int slot, const char* name) const;
};

struct MSpineIkData {
  std::string name;
  int order = 0;
  int bones[2] = {0, 0};
  int boneCount = 1;
  int target = 0;
  float mix = 1;
  int bendDirection = 1;
};

struct MSpineEventData {
  std::string name;
  int intValue = 0;
  float floatValue = 0;
  std::string stringValue;
};

enum MSpineCurveType : uint8_t { kSpineCurveLinear = 0, kSpineCurveStepped, kSpineCurveBezier };

/// One curve between a key and the next, for one value: control points normalised to the segment
/// (x across its time, y across its value change).
struct MSpineCurve {
  uint8_t type = kSpineCurveLinear;
  float cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;
};

/// Progress 0..1 along a curve at the segment's time fraction `t` (0..1).
float MSpineCurveValue(const MSpineCurve& curve, float t);

enum MSpineTimelineType : uint8_t {
  kSpineRotate = 0,
  kSpineTranslate,
  kSpineScale,
  kSpineShear,
  kSpineColor,        // values r, g, b, a
  kSpineAttachment,   // names
  kSpineIk,           // values mix, bend direction
  kSpineDrawOrder,    // per frame a slot order (empty: the setup order)
  kSpineEvent,        // per frame an event index
  kSpineDeform,       // per frame `deformLength` vertex offsets for one mesh attachment of one slot
};

/// A timeline: `frameCount` keys, each with a time and `valueCount` values; key i has one curve per
/// value for the segment to key i + 1. Attachment keys hold names, draw-order keys slot orders, event
/// keys event indices. Which of x and y a translate, scale or shear key sets is in `mask` (1 x, 2 y).
struct MSpineTimeline {
  uint8_t type = kSpineRotate;
  uint8_t valueCount = 1;
  uint8_t mask = 3;
  int target = 0;  // bone, slot or IK constraint index
  const struct MSpineAttachment* attachment = nullptr;  // deform: the mesh it moves
  int deformLength = 0;
  std::vector<float> times;
  std::vector<float> values;
  std::vector<MSpineCurve> curves;
  std::vector<std::string> names;
  std::vector<std::vector<int>> orders;
  std::vector<int> events;
  int FrameCount() const { return static_cast<int>(times.size()); }
};

struct MSpineAnimation {
  std::string name;
  float duration = 0;
  std::vector<MSpineTimeline> timelines;
};

struct MSpineSkeletonData {
  std::string version;  // the editor version written in the file ("" for 2.x files that have none)
  float x = 0, y = 0, width = 0, height = 0;  // the editor's setup-pose bounding box
  bool hasBounds = false;
  std::vector<MSpineBoneData> bones;
  std::vector<MSpineSlotData> slots;
  std::vector<std::unique_ptr<MSpineSkin>> skins;  // "default" first when present
  std::vector<MSpineIkData> ik;                    // in update order
  std::vector<MSpineEventData> events;
  std::vector<MSpineAnimation> animations;
  int maxVertices = 0;      // largest attachment vertex count (sizes the drawing buffers)
  int maxDeform = 0;        // largest deform length of a mesh
  bool wrapRotation = true;  // rotation keys take the short way round (before 4.0)

  int FindBone(const char* name) const;
  int FindSlot(const char* name) const;
  const MSpineAnimation* FindAnimation(const char* name) const;
  const MSpineSkin* DefaultSkin() const { return skins.empty() ? nullptr : skins[0].get(); }
};

/// Reads a skeleton JSON export. Region and mesh attachments take their regions from `atlas` (a region
/// it lacks fails the read); without an atlas they keep only their own sizes (tools and tests). False
/// with `error` set for invalid JSON, a version or feature this reader does not handle, or any name or
/// index that does not resolve.
bool MSpineReadSkeleton(const char* json, size_t size, const MSpineAtlas* atlas, MSpineSkeletonData* out,
                        std::string* error);
