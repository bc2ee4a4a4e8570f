// The Spine skeleton JSON reader: 2.x, 3.x and 4.x exports. Names resolve to indices once here, and every
// index is checked against its array; anything this runtime cannot pose or draw faithfully (transform,
// path and physics constraints, clipping, sequences) refuses the file with a message naming it.
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/spine_data.h"

namespace {

using Value = rapidjson::Value;

// Turns a skeleton JSON document into MSpineSkeletonData through a fixed chain of stages: version,
// bones, slots, IK, refusals for other constraint kinds, events, skins, then animations. Each
// later stage resolves names to indices that earlier stages already stored. A Reader carries the
// output, the optional atlas, the error string and the parsed version through every stage. The
// first stage that returns false ends the chain, and MSpineReadSkeleton then resets the output.
// Linked meshes are held as pending links until every skin exists, and all animation timelines
// share ReadKeys for key times and curves, with a value callback for each kind.
constexpr float kLimit = 1e7f;
// Triangle indices are stored as uint16_t, so mesh and bounding-box vertex counts are capped at
// the largest value that type holds.
constexpr int kMaxVertices = 65535;
// ReadBones refuses any bones array longer than this before reading it, which bounds the linear
// name searches done for every bone.
constexpr int kMaxBones = 4096;

// Working state shared by every stage. major and minor start at 3.0, but ReadVersion always sets
// major and sets minor only when a version string is present.
struct Reader {
  MSpineSkeletonData* data = nullptr;
  const MSpineAtlas* atlas = nullptr;
  std::string* error = nullptr;
  int major = 3;
  int minor = 0;

  // Stores the message and returns false, so a stage can report and stop with a single `return
  // r.Fail(...)`. The error pointer must be set, which MSpineReadSkeleton does before any stage
  // runs.
  bool Fail(const std::string& what) {
    *error = what;
    return false;
  }
};

// A finite number kept within +-1e7, or the fallback when absent or not a number.
float Number(const Value& object, const char* key, float fallback) {
  if (!object.IsObject()) return fallback;
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsNumber()) return fallback;
  const double v = it->value.GetDouble();
  if (!std::isfinite(v)) return fallback;
  // The value is clamped as a double before it narrows to float, so 1e30 becomes 1e7 instead of
  // overflowing to infinity.
  return float(std::clamp(v, double(-kLimit), double(kLimit)));
}

// This is the clamp Number applies, but for a bare array element. A non-number or non-finite value
// becomes 0, because there is no caller fallback here.
float NumberOf(const Value& v) {
  const double d = v.IsNumber() ? v.GetDouble() : 0.0;
  return std::isfinite(d) ? float(std::clamp(d, double(-kLimit), double(kLimit))) : 0.0f;
}

// The returned pointer refers to the rapidjson value's own storage and stays valid only while the
// document lives. Callers pass nullptr as the fallback when they need to detect absence.
const char* String(const Value& object, const char* key, const char* fallback) {
  if (!object.IsObject()) return fallback;
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsString()) return fallback;
  return it->value.GetString();
}

bool Bool(const Value& object, const char* key, bool fallback) {
  if (!object.IsObject()) return fallback;
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsBool()) return fallback;
  return it->value.GetBool();
}

// Returns the member whatever its type, so callers use it as a pure presence test or to get at
// arrays and objects.
const Value* Member(const Value& object, const char* key) {
  if (!object.IsObject()) return nullptr;
  auto it = object.FindMember(key);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// colour -> "RRGGBB" ["AA"]
bool ParseColor(const char* text, float* rgba, bool withAlpha) {
  const size_t n = std::strlen(text);
  // With alpha, both 8 and 6 digits are accepted, and 6 leaves rgba[3] as it was. Without alpha,
  // only exactly 6 is accepted.
  if (n != (withAlpha ? 8u : 6u) && !(withAlpha && n == 6)) return false;
  for (size_t i = 0; i < n; i += 2) {
    char pair[3] = {text[i], text[i + 1], 0};
    char* end = nullptr;
    const long v = std::strtol(pair, &end, 16);
    // strtol would accept a leading sign or space. The isxdigit test on the first character and
    // the check that end reached the terminator reject both, so "+f" and "f " fail. Pairs before a
    // bad one have already been written.
    if (*end || !std::isxdigit(static_cast<unsigned char>(pair[0]))) return false;
    // Pair i/2 fills component i/2. For example, "80" at i=6 puts 128/255 ≈ 0.502 into alpha.
    rgba[i / 2] = float(v) / 255.0f;
  }
  return true;
}

// version -> major "." minor ...
bool ReadVersion(Reader& r, const Value& root) {
  const Value* skeleton = Member(root, "skeleton");
  // A missing skeleton object or a missing "spine" string both leave the version empty, which is
  // treated as 2.x.
  const char* version = skeleton ? String(*skeleton, "spine", "") : "";
  r.data->version = version;
  if (!*version) {
    r.major = 2;  // early exports wrote no version
  } else {
    char* end = nullptr;
    // strtol reads the leading digits. "3.8.99" gives major 3, then the text after the first dot
    // gives minor 8. Text that starts without a digit yields 0 and fails the range check.
    r.major = int(std::strtol(version, &end, 10));
    r.minor = *end == '.' ? int(std::strtol(end + 1, nullptr, 10)) : 0;
  }
  if (r.major < 2 || r.major > 4)
    return r.Fail("skeleton version " + std::string(version) + " is not supported (2.x to 4.x)");
  r.data->wrapRotation = r.major < 4;
  // Bounds are read only when "width" is present. hasBounds also needs "x", so width without x
  // still fills width and height, with x and y at 0.
  if (skeleton && skeleton->IsObject() && Member(*skeleton, "width")) {
    r.data->x = Number(*skeleton, "x", 0);
    r.data->y = Number(*skeleton, "y", 0);
    r.data->width = Number(*skeleton, "width", 0);
    r.data->height = Number(*skeleton, "height", 0);
    r.data->hasBounds = Member(*skeleton, "x") != nullptr;
  }
  return true;
}

bool ReadInherit(Reader& r, const Value& bone, MSpineBoneData* out) {
  // The "inherit" key is tried first, then "transform". Only when neither is a string do the older
  // boolean keys decide.
  const char* mode = String(bone, "inherit", String(bone, "transform", nullptr));
  if (mode) {
    static const char* const names[] = {"normal", "onlyTranslation", "noRotationOrReflection", "noScale",
                                        "noScaleOrReflection"};
    for (uint8_t i = 0; i < 5; ++i) {
      if (std::strcmp(mode, names[i]) == 0) {
        // The stored value is the mode's position in names, so "normal" is 0 and
        // "noScaleOrReflection" is 4.
        out->inherit = i;
        return true;
      }
    }
    return r.Fail("bone '" + out->name + "': inherit mode '" + mode + "' is not supported");
  }
  const bool rotation = Bool(bone, "inheritRotation", true);
  const bool scale = Bool(bone, "inheritScale", true);
  // Both flags true gives normal and both false gives onlyTranslation. Rotation off with scale on
  // gives noRotationOrReflection, and rotation on with scale off gives noScale.
  out->inherit = rotation && scale ? kSpineInheritNormal
               : !rotation && !scale ? kSpineInheritOnlyTranslation
               : !rotation ? kSpineInheritNoRotationOrReflection : kSpineInheritNoScale;
  return true;
}

bool ReadBones(Reader& r, const Value& root) {
  const Value* bones = Member(root, "bones");
  if (!bones || !bones->IsArray() || bones->Empty()) return r.Fail("no bones");
  if (bones->Size() > kMaxBones) return r.Fail("too many bones");
  for (const Value& b : bones->GetArray()) {
    MSpineBoneData bone;
    const char* name = String(b, "name", nullptr);
    if (!name) return r.Fail("bone without a name");
    bone.name = name;
    // Only bones already pushed are searched, so a duplicate is caught at its second appearance.
    if (r.data->FindBone(name) >= 0) return r.Fail("bone '" + bone.name + "' appears twice");
    if (const char* parent = String(b, "parent", nullptr)) {
      // A parent must come before its children: chains then always end at a root and never loop.
      bone.parent = r.data->FindBone(parent);
      if (bone.parent < 0) return r.Fail("bone '" + bone.name + "': parent '" + parent + "' not found before it");
    } else if (!r.data->bones.empty()) {
      return r.Fail("bone '" + bone.name + "' has no parent; only the first bone may be a root");
    }
    bone.length = Number(b, "length", 0);
    bone.x = Number(b, "x", 0);
    bone.y = Number(b, "y", 0);
    bone.rotation = Number(b, "rotation", 0);
    bone.scaleX = Number(b, "scaleX", 1);
    bone.scaleY = Number(b, "scaleY", 1);
    bone.shearX = Number(b, "shearX", 0);
    bone.shearY = Number(b, "shearY", 0);
    // ReadInherit runs after the name is set because its error message uses out->name.
    if (!ReadInherit(r, b, &bone)) return false;
    r.data->bones.push_back(std::move(bone));
  }
  return true;
}

bool ReadSlots(Reader& r, const Value& root) {
  const Value* slots = Member(root, "slots");
  if (!slots) return true;
  if (!slots->IsArray()) return r.Fail("slots is not a list");
  for (const Value& s : slots->GetArray()) {
    MSpineSlotData slot;
    const char* name = String(s, "name", nullptr);
    const char* bone = String(s, "bone", nullptr);
    if (!name || !bone) return r.Fail("slot without a name or a bone");
    // Duplicate slot names are not refused. FindSlot returns the first match, so a later slot with
    // the same name cannot be reached by name.
    slot.name = name;
    slot.bone = r.data->FindBone(bone);
    if (slot.bone < 0) return r.Fail("slot '" + slot.name + "': bone '" + bone + "' not found");
    if (const char* color = String(s, "color", nullptr)) {
      // A six-digit slot colour leaves the slot's alpha at its default.
      if (!ParseColor(color, slot.color, true)) return r.Fail("slot '" + slot.name + "': bad colour");
    }
    slot.attachment = String(s, "attachment", "");
    // An explicit "blend" wins. Otherwise the older "additive" boolean picks between additive and
    // normal.
    const char* blend = String(s, "blend", Bool(s, "additive", false) ? "additive" : "normal");
    static const char* const blends[] = {"normal", "additive", "multiply", "screen"};
    bool known = false;
    for (uint8_t i = 0; i < 4; ++i) {
      // The stored blend is the name's position in blends, so normal is 0, additive 1, multiply 2
      // and screen 3.
      if (std::strcmp(blend, blends[i]) == 0) slot.blend = i, known = true;
    }
    if (!known) return r.Fail("slot '" + slot.name + "': blend mode '" + blend + "' is not supported");
    r.data->slots.push_back(std::move(slot));
  }
  return true;
}

bool ReadIk(Reader& r, const Value& root) {
  const Value* list = Member(root, "ik");
  if (!list) return true;
  if (!list->IsArray()) return r.Fail("ik is not a list");
  for (const Value& k : list->GetArray()) {
    MSpineIkData ik;
    ik.name = String(k, "name", "");
    // The order is truncated to int, so 1.9 sorts as 1.
    ik.order = int(Number(k, "order", 0));
    const Value* bones = Member(k, "bones");
    if (!bones || !bones->IsArray() || bones->Empty() || bones->Size() > 2)
      return r.Fail("IK constraint '" + ik.name + "' must have one or two bones");
    ik.boneCount = int(bones->Size());
    for (int i = 0; i < ik.boneCount; ++i) {
      const Value& b = (*bones)[rapidjson::SizeType(i)];
      // A bone entry that is not a string becomes -1 and fails the check below.
      ik.bones[i] = b.IsString() ? r.data->FindBone(b.GetString()) : -1;
      if (ik.bones[i] < 0) return r.Fail("IK constraint '" + ik.name + "': bone not found");
    }
    // A two-bone chain must be a direct parent and child. A grandchild as the second bone is
    // refused.
    if (ik.boneCount == 2 && r.data->bones[size_t(ik.bones[1])].parent != ik.bones[0])
      return r.Fail("IK constraint '" + ik.name + "': the second bone is not a child of the first");
    const char* target = String(k, "target", "");
    ik.target = r.data->FindBone(target);
    if (ik.target < 0) return r.Fail("IK constraint '" + ik.name + "': target '" + target + "' not found");
    ik.mix = Number(k, "mix", 1);
    // The bend direction is stored as a sign: +1 when bendPositive is true or absent, -1
    // otherwise.
    ik.bendDirection = Bool(k, "bendPositive", true) ? 1 : -1;
    // Any non-zero softness, or either flag set, refuses the file, because the solve here has none
    // of them.
    if (Bool(k, "stretch", false) || Bool(k, "compress", false) || Number(k, "softness", 0) != 0)
      return r.Fail("IK constraint '" + ik.name + "': stretch, compress and softness are not supported");
    r.data->ik.push_back(std::move(ik));
  }
  // Constraints run in their order; the sort is stable so equal orders keep the file's order.
  std::stable_sort(r.data->ik.begin(), r.data->ik.end(),
                   [](const MSpineIkData& a, const MSpineIkData& b) { return a.order < b.order; });
  return true;
}

// Only a non-empty array or object refuses the file. An absent key, an empty list, an empty object
// or a value of another type all pass.
bool Unsupported(Reader& r, const Value& root, const char* key, const char* what) {
  const Value* v = Member(root, key);
  if (v && ((v->IsArray() && !v->Empty()) || (v->IsObject() && v->MemberCount() > 0)))
    return r.Fail(std::string(what) + " are not supported");
  return true;
}

// ---- attachments ----

bool ReadFloats(const Value* list, std::vector<float>* out) {
  // The output is cleared first, so on success it holds exactly the list. It fails on absence, on
  // a non-array, or on any non-numeric element.
  if (!list || !list->IsArray()) return false;
  out->clear();
  out->reserve(list->Size());
  for (const Value& v : list->GetArray()) {
    if (!v.IsNumber()) return false;
    out->push_back(NumberOf(v));
  }
  return true;
}

// att->vertexCount must already be set, because the float count is checked against it.
bool ReadMeshVertices(Reader& r, const Value& a, MSpineAttachment* att, bool forceWeighted) {
  std::vector<float> raw;
  if (!ReadFloats(Member(a, "vertices"), &raw)) return r.Fail("attachment '" + att->name + "': no vertices");
  const int count = att->vertexCount;
  // A plain mesh has exactly two floats per vertex, so any surplus marks it weighted. With 4
  // vertices, 8 floats is plain and 20 floats is weighted. The skinned and weighted mesh types
  // force the weighted reading.
  att->weighted = forceWeighted || raw.size() > size_t(count) * 2;
  if (!att->weighted) {
    if (raw.size() != size_t(count) * 2) return r.Fail("attachment '" + att->name + "': vertex count mismatch");
    att->vertices = std::move(raw);
    return true;
  }
  // weighted -> { count { bone x y weight } }, one group per vertex
  const int boneCount = int(r.data->bones.size());
  // The results are laid out as follows. bones gets, per vertex, the count followed by that many
  // bone indices, and vertices gets x, y, weight triples.
  size_t i = 0;
  for (int v = 0; v < count; ++v) {
    if (i >= raw.size()) return r.Fail("attachment '" + att->name + "': weighted vertices cut short");
    const float n = raw[i++];
    // The count must be a whole number from 1 to the bone count, and its group of four floats per
    // bone must fit. With raw [2, 0,1,2,0.5, 3,4,5,0.5] for one vertex, n=2, bones 0 and 3 are
    // read, and i goes 1→5→9.
    if (!(n >= 1 && n <= boneCount) || float(int(n)) != n || i + size_t(n) * 4 > raw.size())
      return r.Fail("attachment '" + att->name + "': bad bone count in weighted vertices");
    att->bones.push_back(int(n));
    for (int k = 0; k < int(n); ++k, i += 4) {
      const float bone = raw[i];
      if (!(bone >= 0 && bone < boneCount) || float(int(bone)) != bone)
        return r.Fail("attachment '" + att->name + "': weighted vertex bone index out of range");
      att->bones.push_back(int(bone));
      att->vertices.push_back(raw[i + 1]);
      att->vertices.push_back(raw[i + 2]);
      att->vertices.push_back(raw[i + 3]);
    }
  }
  // Floats left over after the last vertex's group mean the vertex count disagrees with the data.
  if (i != raw.size()) return r.Fail("attachment '" + att->name + "': vertex count mismatch");
  return true;
}

bool ReadTriangles(Reader& r, const Value& a, MSpineAttachment* att) {
  const Value* list = Member(a, "triangles");
  // An empty triangle list passes. Only lengths that are not a multiple of three fail.
  if (!list || !list->IsArray() || list->Size() % 3) return r.Fail("mesh '" + att->name + "': bad triangles");
  att->triangles.reserve(list->Size());
  for (const Value& v : list->GetArray()) {
    // IsInt rejects JSON written as 1.0, which rapidjson holds as a double. Indices below
    // vertexCount always fit uint16_t because of kMaxVertices.
    if (!v.IsInt() || v.GetInt() < 0 || v.GetInt() >= att->vertexCount)
      return r.Fail("mesh '" + att->name + "': triangle index out of range");
    att->triangles.push_back(uint16_t(v.GetInt()));
  }
  return true;
}

// The region's corners in bone space, with the atlas's stripped whitespace put back.
void ComputeRegionOffsets(MSpineAttachment* a) {
  const MSpineAtlasRegion* region = a->region;
  float regionScaleX = a->scaleX, regionScaleY = a->scaleY;
  // With no region, or no original size, this is a width×height box centred on the attachment
  // origin and scaled.
  float left = -a->width / 2 * a->scaleX, bottom = -a->height / 2 * a->scaleY;
  float right = a->width / 2 * a->scaleX, top = a->height / 2 * a->scaleY;
  // The scale maps the original image size to the attachment size, the stripped offset shifts the
  // box, and the packed size sets its extent. For example, width 100, originalWidth 50 and scaleX
  // 1 give scale 2; offsetX 5 gives left -50+10=-40; packed width 40 gives right 40.
  if (region && region->originalWidth > 0 && region->originalHeight > 0) {
    regionScaleX = a->width / float(region->originalWidth) * a->scaleX;
    regionScaleY = a->height / float(region->originalHeight) * a->scaleY;
    left += region->offsetX * regionScaleX;
    bottom += region->offsetY * regionScaleY;
    right = left + float(region->width) * regionScaleX;
    top = bottom + float(region->height) * regionScaleY;
  }
  const float radians = a->rotation * 3.14159265358979f / 180.0f;
  const float c = std::cos(radians), s = std::sin(radians);
  const float lx[4] = {left, left, right, right};
  const float ly[4] = {bottom, top, top, bottom};
  for (int i = 0; i < 4; ++i) {
    // Each corner is rotated about the attachment origin, then moved by x and y. The corner order
    // bottom-left, top-left, top-right, bottom-right matches ru and rv below.
    a->offset[i * 2] = lx[i] * c - ly[i] * s + a->x;
    a->offset[i * 2 + 1] = lx[i] * s + ly[i] * c + a->y;
  }
  // Texture corners: bottom-left, top-left, top-right, bottom-right of the original image.
  const float ru[4] = {0, 0, 1, 1}, rv[4] = {1, 0, 0, 1};
  for (int i = 0; i < 4; ++i) {
    if (region) {
      MSpineRegionUV(*region, ru[i], rv[i], &a->uvs4[i * 2], &a->uvs4[i * 2 + 1]);
    } else {
      // With no region, the raw 0..1 texture corners are used unchanged.
      a->uvs4[i * 2] = ru[i];
      a->uvs4[i * 2 + 1] = rv[i];
    }
  }
}

// Maps each stored 0..1 UV pair through the region into atlas space, or copies it when no region
// is set. regionUVs is kept, so a linked mesh can redo this against its own region.
void ComputeMeshUVs(MSpineAttachment* a) {
  a->uvs.resize(a->regionUVs.size());
  for (size_t i = 0; i + 1 < a->regionUVs.size(); i += 2) {
    if (a->region) {
      MSpineRegionUV(*a->region, a->regionUVs[i], a->regionUVs[i + 1], &a->uvs[i], &a->uvs[i + 1]);
    } else {
      a->uvs[i] = a->regionUVs[i];
      a->uvs[i + 1] = a->regionUVs[i + 1];
    }
  }
}

// With no atlas, region stays unset and nothing is checked. With an atlas, a missing region
// refuses the whole file. The lookup uses path, not the attachment's map key.
bool FindRegion(Reader& r, MSpineAttachment* att) {
  if (!r.atlas) return true;
  att->region = r.atlas->Find(att->path.c_str());
  if (!att->region) return r.Fail("region '" + att->path + "' not found in the atlas");
  return true;
}

// A linked mesh waiting for its parent, which may be in a later skin or later in the file. mesh
// points at an attachment owned by a skin entry's unique_ptr, so it stays valid while the skin
// vectors grow.
struct PendingLink {
  MSpineAttachment* mesh;
  int slot;
  std::string parent, skin;
  bool deform;
};

// attachment -> { "type", "path" | "name", ... } by type
bool ReadAttachment(Reader& r, const Value& a, const char* key, int slot, std::unique_ptr<MSpineAttachment>* out,
                    std::vector<PendingLink>* links) {
  if (!a.IsObject()) return r.Fail(std::string("attachment '") + key + "' is not an object");
  auto att = std::make_unique<MSpineAttachment>();
  att->name = key;
  // path falls back to "name", and "name" falls back to the map key the attachment is stored
  // under.
  const char* name = String(a, "name", key);
  att->path = String(a, "path", name);
  const char* type = String(a, "type", "region");
  // Any "sequence" member refuses the attachment, whatever its value.
  if (Member(a, "sequence")) return r.Fail("attachment '" + att->name + "': sequences are not supported");
  if (const char* color = String(a, "color", nullptr)) {
    if (!ParseColor(color, att->color, true)) return r.Fail("attachment '" + att->name + "': bad colour");
  }
  if (std::strcmp(type, "region") == 0) {
    att->type = kSpineRegion;
    att->x = Number(a, "x", 0);
    att->y = Number(a, "y", 0);
    att->rotation = Number(a, "rotation", 0);
    att->scaleX = Number(a, "scaleX", 1);
    att->scaleY = Number(a, "scaleY", 1);
    att->width = Number(a, "width", 32);
    att->height = Number(a, "height", 32);
    if (!FindRegion(r, att.get())) return false;
    ComputeRegionOffsets(att.get());
    // A region always counts four vertices toward the skeleton's maxVertices.
    att->vertexCount = 4;
  } else if (std::strcmp(type, "mesh") == 0 || std::strcmp(type, "skinnedmesh") == 0 ||
             std::strcmp(type, "weightedmesh") == 0) {
    att->type = kSpineMesh;
    // The uvs list fixes the vertex count: two floats per vertex, at most kMaxVertices vertices.
    if (!ReadFloats(Member(a, "uvs"), &att->regionUVs) || att->regionUVs.size() % 2 ||
        att->regionUVs.size() / 2 > size_t(kMaxVertices))
      return r.Fail("mesh '" + att->name + "': bad uvs");
    att->vertexCount = int(att->regionUVs.size() / 2);
    // Only the plain "mesh" type decides weighting by float count. The older skinned and weighted
    // mesh types are always read as weighted.
    if (!ReadMeshVertices(r, a, att.get(), std::strcmp(type, "mesh") != 0)) return false;
    if (!ReadTriangles(r, a, att.get())) return false;
    // The region lookup comes after the geometry, so UVs are mapped only once the mesh is
    // complete.
    if (!FindRegion(r, att.get())) return false;
    ComputeMeshUVs(att.get());
  } else if (std::strcmp(type, "linkedmesh") == 0 || std::strcmp(type, "weightedlinkedmesh") == 0) {
    att->type = kSpineMesh;
    // No geometry is read here. Vertices, triangles and UVs are copied from the parent when
    // ReadSkins resolves the link.
    if (!FindRegion(r, att.get())) return false;
    const char* parent = String(a, "parent", nullptr);
    if (!parent) return r.Fail("linked mesh '" + att->name + "' has no parent");
    // The parent is looked up in the "default" skin unless a skin is named. "deform" wins over the
    // older "timelines" key, and both default to true.
    links->push_back({att.get(), slot, parent, String(a, "skin", "default"),
                      Bool(a, "deform", Bool(a, "timelines", true))});
  } else if (std::strcmp(type, "boundingbox") == 0) {
    att->type = kSpineBoundingBox;
    // The JSON count is truncated to int and must lie within 0..kMaxVertices before the vertex
    // list is checked against it.
    att->vertexCount = int(Number(a, "vertexCount", 0));
    if (att->vertexCount < 0 || att->vertexCount > kMaxVertices)
      return r.Fail("bounding box '" + att->name + "': bad vertex count");
    if (!ReadMeshVertices(r, a, att.get(), false)) return false;
  } else if (std::strcmp(type, "point") == 0) {
    att->type = kSpinePoint;
    att->x = Number(a, "x", 0);
    att->y = Number(a, "y", 0);
    att->rotation = Number(a, "rotation", 0);
  } else {
    // Any other type, such as a clipping or path attachment, refuses the file.
    return r.Fail("attachment '" + att->name + "': type '" + type + "' is not supported");
  }
  *out = std::move(att);
  return true;
}

bool ReadSkinAttachments(Reader& r, const Value& slots, MSpineSkin* skin, std::vector<PendingLink>* links) {
  if (!slots.IsObject()) return r.Fail("skin '" + skin->name + "' is not an object");
  for (auto& s : slots.GetObject()) {
    // Slots are resolved by name here, so skins must be read after ReadSlots.
    const int slot = r.data->FindSlot(s.name.GetString());
    if (slot < 0) return r.Fail("skin '" + skin->name + "': slot '" + s.name.GetString() + "' not found");
    if (!s.value.IsObject()) return r.Fail("skin '" + skin->name + "': bad slot entry");
    for (auto& a : s.value.GetObject()) {
      MSpineSkinEntry entry;
      entry.slot = slot;
      // The attachment's key in the slot's object becomes its name, and that name is what Find and
      // deform timelines match against.
      if (!ReadAttachment(r, a.value, a.name.GetString(), slot, &entry.attachment, links)) return false;
      skin->entries.push_back(std::move(entry));
    }
  }
  return true;
}

bool ReadSkins(Reader& r, const Value& root) {
  const Value* skins = Member(root, "skins");
  std::vector<PendingLink> links;
  if (skins && skins->IsObject()) {
    // 2.x to 3.7: { skin name: { slot: { attachment name: attachment } } }
    for (auto& s : skins->GetObject()) {
      auto skin = std::make_unique<MSpineSkin>();
      skin->name = s.name.GetString();
      if (!ReadSkinAttachments(r, s.value, skin.get(), &links)) return false;
      r.data->skins.push_back(std::move(skin));
    }
  } else if (skins && skins->IsArray()) {
    // 3.8 on: [ { "name", "attachments": { slot: { ... } } } ]
    for (const Value& s : skins->GetArray()) {
      auto skin = std::make_unique<MSpineSkin>();
      // An array-form skin without "name" gets an empty name, and one without "attachments" is
      // kept with no entries.
      skin->name = String(s, "name", "");
      if (const Value* attachments = Member(s, "attachments")) {
        if (!ReadSkinAttachments(r, *attachments, skin.get(), &links)) return false;
      }
      r.data->skins.push_back(std::move(skin));
    }
  } else if (skins) {
    return r.Fail("skins is neither an object nor a list");
  }
  // Returns the first skin with that name, looked up only after every skin has been read.
  auto byName = [&](const std::string& name) -> MSpineSkin* {
    for (auto& s : r.data->skins)
      if (s->name == name) return s.get();
    return nullptr;
  };
  // The default skin goes first: the drawing falls back to it.
  for (size_t i = 0; i < r.data->skins.size(); ++i) {
    // rotate moves skin i to the front and keeps the others in order, so [a, b, default] becomes
    // [default, a, b]. With several skins named default, the last one ends up first.
    if (r.data->skins[i]->name == "default") std::rotate(r.data->skins.begin(), r.data->skins.begin() + long(i),
                                                         r.data->skins.begin() + long(i) + 1);
  }
  // The parent must be found in the named skin, under the same slot, and must be a mesh with
  // vertices.
  for (const PendingLink& link : links) {
    const MSpineSkin* skin = byName(link.skin);
    const MSpineAttachment* parent = skin ? skin->Find(link.slot, link.parent.c_str()) : nullptr;
    if (!parent || parent->type != kSpineMesh || parent->vertexCount == 0)
      return r.Fail("linked mesh '" + link.mesh->name + "': parent mesh '" + link.parent + "' not found");
    MSpineAttachment* mesh = link.mesh;
    // All geometry is copied from the parent. The linked mesh keeps its own region, so its UVs are
    // recomputed against that region below.
    mesh->weighted = parent->weighted;
    mesh->vertexCount = parent->vertexCount;
    mesh->vertices = parent->vertices;
    mesh->bones = parent->bones;
    mesh->regionUVs = parent->regionUVs;
    mesh->triangles = parent->triangles;
    // Without the deform flag, the mesh keeps its own deformSource and does not take the parent's.
    if (link.deform) mesh->deformSource = parent->deformSource;
    ComputeMeshUVs(mesh);
  }
  // These are maxima over every entry of every skin, taken after links resolve, so linked meshes
  // count with their copied geometry.
  for (auto& skin : r.data->skins) {
    for (const MSpineSkinEntry& e : skin->entries) {
      r.data->maxVertices = std::max(r.data->maxVertices, e.attachment->vertexCount);
      if (e.attachment->type == kSpineMesh) r.data->maxDeform = std::max(r.data->maxDeform, e.attachment->DeformLength());
    }
  }
  return true;
}

bool ReadEvents(Reader& r, const Value& root) {
  const Value* events = Member(root, "events");
  if (!events) return true;
  if (!events->IsObject()) return r.Fail("events is not an object");
  for (auto& e : events->GetObject()) {
    MSpineEventData event;
    // Events come from object keys. An event timeline stores an index into this vector, so the
    // order here is the file's key order.
    event.name = e.name.GetString();
    event.intValue = int(Number(e.value, "int", 0));
    event.floatValue = Number(e.value, "float", 0);
    event.stringValue = String(e.value, "string", "");
    r.data->events.push_back(std::move(event));
  }
  return true;
}

// ---- animations ----

// Which curve numbers of a 4.x key belong to value k of the timeline (alpha-only keys keep their one
// value in the alpha place).
int CurveChunk(const MSpineTimeline& t, int k) {
  // An alpha-only colour key writes its single curve at chunk 0 even though the value sits at
  // index 3.
  if (t.type == kSpineColor && t.mask == 2) return 0;
  // Single-axis bone keys carry one curve chunk for their one used value. Two-axis keys carry one
  // chunk per axis. Other types use chunk k, so an rgba key's alpha reads from offset 12.
  if (t.type == kSpineTranslate || t.type == kSpineScale || t.type == kSpineShear)
    return t.mask == 3 ? k : 0;
  return k;
}

// Tells whether value k is actually keyed under the timeline's mask. translatex uses only k=0, rgb
// uses k<3, and alpha uses k=3. Values that are not keyed get no bezier and keep their default
// curve.
bool ValueUsed(const MSpineTimeline& t, int k) {
  if (t.type == kSpineTranslate || t.type == kSpineScale || t.type == kSpineShear)
    return t.mask == 3 || (t.mask == 1 && k == 0) || (t.mask == 2 && k == 1);
  if (t.type == kSpineColor) return t.mask == 3 || (t.mask == 1 && k < 3) || (t.mask == 2 && k == 3);
  return true;
}

bool ReadCurve(Reader& r, const Value& key, const Value* next, MSpineTimeline* t, int frame) {
  // Attachment, draw-order and event timelines have no values, so they have no curves.
  if (t->valueCount == 0) return true;
  // Curves are stored per frame and per value, so frame f owns entries f*valueCount to
  // f*valueCount+valueCount-1.
  MSpineCurve* curves = &t->curves[size_t(frame) * t->valueCount];
  const Value* curve = Member(key, "curve");
  if (!curve) return true;
  if (curve->IsString()) {
    // "stepped" applies to every value. Any other string, such as "linear", leaves the default
    // curves.
    if (std::strcmp(curve->GetString(), "stepped") == 0) {
      for (int k = 0; k < t->valueCount; ++k) curves[k].type = kSpineCurveStepped;
    }
    return true;
  }
  if (r.major >= 4) {
    // 4.x: per value four numbers in the key's own time and value units.
    if (!curve->IsArray() || !next) return true;
    const float t0 = t->times[size_t(frame)];
    const float t1 = Number(*next, "time", 0);
    for (int k = 0; k < t->valueCount; ++k) {
      if (!ValueUsed(*t, k)) continue;
      const rapidjson::SizeType at = rapidjson::SizeType(CurveChunk(*t, k) * 4);
      if (at + 3 >= curve->Size()) continue;
      // Deform keys curve a 0..1 progress; the others their own values.
      const bool deform = t->type == kSpineDeform;
      // Values are normalised over the span from this key to the next one. With t0=0, t1=2, v0=10,
      // v1=30 and curve [0.5, 15, 1.5, 25], the result is cx1 0.25, cy1 0.25, cx2 0.75, cy2 0.75.
      const float v0 = deform ? 0.0f : t->values[size_t(frame) * t->valueCount + size_t(k)];
      const float v1 = deform ? 1.0f : t->values[size_t(frame + 1) * t->valueCount + size_t(k)];
      MSpineCurve& c = curves[k];
      c.type = kSpineCurveBezier;
      const float dt = t1 - t0, dv = v1 - v0;
      // A zero-length span or an unchanged value would divide by zero, so those coordinates fall
      // back to the straight-line handles 0 and 1.
      c.cx1 = dt > 0 ? (NumberOf((*curve)[at]) - t0) / dt : 0;
      c.cx2 = dt > 0 ? (NumberOf((*curve)[at + 2]) - t0) / dt : 1;
      c.cy1 = std::fabs(dv) > 1e-6f ? (NumberOf((*curve)[at + 1]) - v0) / dv : 0;
      c.cy2 = std::fabs(dv) > 1e-6f ? (NumberOf((*curve)[at + 3]) - v0) / dv : 1;
    }
    return true;
  }
  // Before 4.x, one bezier serves all values of the key. It is written either as a four-number
  // array or as a number with sibling c2, c3 and c4 members.
  MSpineCurve c;
  c.type = kSpineCurveBezier;
  if (curve->IsArray() && curve->Size() == 4) {
    c.cx1 = NumberOf((*curve)[0]);
    c.cy1 = NumberOf((*curve)[1]);
    c.cx2 = NumberOf((*curve)[2]);
    c.cy2 = NumberOf((*curve)[3]);
  } else if (curve->IsNumber()) {
    c.cx1 = NumberOf(*curve);
    c.cy1 = Number(key, "c2", 0);
    c.cx2 = Number(key, "c3", 1);
    c.cy2 = Number(key, "c4", 1);
  } else {
    return true;
  }
  for (int k = 0; k < t->valueCount; ++k) curves[k] = c;
  return true;
}

// keys -> [ { "time", values..., "curve" } ] with times that never go back
bool ReadKeys(Reader& r, const Value& keys, MSpineTimeline* t, const std::string& where,
              void (*values)(const Reader&, const Value& key, MSpineTimeline* t, float* out)) {
  if (!keys.IsArray()) return r.Fail(where + ": keys are not a list");
  const size_t n = keys.Size();
  t->times.resize(n);
  // Values and curves start zeroed or default, so a callback only writes the values its key
  // actually has.
  t->values.assign(n * t->valueCount, 0.0f);
  t->curves.assign(n * t->valueCount, MSpineCurve());
  for (size_t i = 0; i < n; ++i) {
    const Value& key = keys[rapidjson::SizeType(i)];
    if (!key.IsObject()) return r.Fail(where + ": key is not an object");
    t->times[i] = Number(key, "time", 0);
    // Equal times are allowed. Only a key earlier than the one before it refuses the timeline.
    if (i > 0 && t->times[i] < t->times[i - 1]) return r.Fail(where + ": key times go back");
    if (values) values(r, key, t, &t->values[i * t->valueCount]);
  }
  // Curves are read after every key's values because a 4.x curve is normalised against the next
  // key's value.
  for (size_t i = 0; i + 1 < n; ++i) {
    if (!ReadCurve(r, keys[rapidjson::SizeType(i)], &keys[rapidjson::SizeType(i + 1)], t, int(i))) return false;
  }
  return true;
}

void BoneValues(const Reader& r, const Value& key, MSpineTimeline* t, float* out) {
  // A missing scale value defaults to 1 and every other missing value to 0.
  const float fallback = t->type == kSpineScale ? 1.0f : 0.0f;
  if (t->type == kSpineRotate) {
    // 4.x rotate keys name their angle "value", and older ones "angle".
    out[0] = r.major >= 4 ? Number(key, "value", 0) : Number(key, "angle", 0);
  } else if (t->mask == 3) {
    out[0] = Number(key, "x", fallback);
    out[1] = Number(key, "y", fallback);
  } else {
    // A single-axis key writes only its own axis. The other keeps the zero written by ReadKeys.
    out[t->mask == 1 ? 0 : 1] = Number(key, "value", fallback);
  }
}

void ColorValues(const Reader&, const Value& key, MSpineTimeline* t, float* out) {
  // Keys start as opaque white, so an rgb key leaves alpha at 1.
  out[0] = out[1] = out[2] = out[3] = 1.0f;
  // A two-colour key's "light" string is used when "color" is absent.
  const char* text = String(key, "color", String(key, "light", nullptr));
  if (text) {
    ParseColor(text, out, t->mask == 3);
  } else if (t->mask == 2) {
    // A 4.x alpha key holds its alpha as a plain number under "value".
    out[3] = Number(key, "value", 1);
  }
}

void IkValues(const Reader&, const Value& key, MSpineTimeline*, float* out) {
  out[0] = Number(key, "mix", 1);
  // The bend direction is stored as a ±1 float so it sits in the values array next to the mix.
  out[1] = Bool(key, "bendPositive", true) ? 1.0f : -1.0f;
}

bool ReadBoneTimelines(Reader& r, const Value& bones, MSpineAnimation* anim) {
  if (!bones.IsObject()) return r.Fail("animation '" + anim->name + "': bones is not an object");
  static const struct {
    const char* key;
    uint8_t type, valueCount, mask;
  } kinds[] = {{"rotate", kSpineRotate, 1, 1},     {"translate", kSpineTranslate, 2, 3},
               {"translatex", kSpineTranslate, 2, 1}, {"translatey", kSpineTranslate, 2, 2},
               {"scale", kSpineScale, 2, 3},       {"scalex", kSpineScale, 2, 1},
               {"scaley", kSpineScale, 2, 2},      {"shear", kSpineShear, 2, 3},
               {"shearx", kSpineShear, 2, 1},      {"sheary", kSpineShear, 2, 2}};
  for (auto& b : bones.GetObject()) {
    const int bone = r.data->FindBone(b.name.GetString());
    const std::string where = "animation '" + anim->name + "', bone '" + b.name.GetString() + "'";
    if (bone < 0) return r.Fail(where + ": bone not found");
    if (!b.value.IsObject()) return r.Fail(where + ": not an object");
    for (auto& tl : b.value.GetObject()) {
      bool known = false;
      for (const auto& kind : kinds) {
        if (std::strcmp(tl.name.GetString(), kind.key) != 0) continue;
        known = true;
        MSpineTimeline t;
        t.type = kind.type;
        t.valueCount = kind.valueCount;
        t.mask = kind.mask;
        t.target = bone;
        if (!ReadKeys(r, tl.value, &t, where, BoneValues)) return false;
        // A timeline with an empty key list is dropped, not stored.
        if (t.FrameCount()) anim->timelines.push_back(std::move(t));
      }
      if (!known) return r.Fail(where + ": timeline '" + tl.name.GetString() + "' is not supported");
    }
  }
  return true;
}

bool ReadSlotTimelines(Reader& r, const Value& slots, MSpineAnimation* anim) {
  if (!slots.IsObject()) return r.Fail("animation '" + anim->name + "': slots is not an object");
  for (auto& s : slots.GetObject()) {
    const int slot = r.data->FindSlot(s.name.GetString());
    const std::string where = "animation '" + anim->name + "', slot '" + s.name.GetString() + "'";
    if (slot < 0) return r.Fail(where + ": slot not found");
    if (!s.value.IsObject()) return r.Fail(where + ": not an object");
    for (auto& tl : s.value.GetObject()) {
      const char* name = tl.name.GetString();
      MSpineTimeline t;
      t.target = slot;
      if (std::strcmp(name, "attachment") == 0) {
        t.type = kSpineAttachment;
        t.valueCount = 0;
        if (!ReadKeys(r, tl.value, &t, where, nullptr)) return false;
        // ReadKeys has already confirmed that tl.value is an array. One name is kept per key, with
        // an empty string when the key has none.
        for (const Value& key : tl.value.GetArray()) t.names.push_back(String(key, "name", ""));
      } else {
        // Two-colour keys (a dark tint) keep their light colour; the engine draws without the dark one.
        uint8_t mask = 0;
        // "color" and "rgba" key all four channels, "rgb" keys three and "alpha" keys one. The
        // two-colour variants map the same way.
        if (!std::strcmp(name, "color") || !std::strcmp(name, "rgba") || !std::strcmp(name, "twoColor") ||
            !std::strcmp(name, "rgba2"))
          mask = 3;
        else if (!std::strcmp(name, "rgb") || !std::strcmp(name, "rgb2"))
          mask = 1;
        else if (!std::strcmp(name, "alpha"))
          mask = 2;
        if (!mask) return r.Fail(where + ": timeline '" + name + "' is not supported");
        t.type = kSpineColor;
        t.valueCount = 4;
        t.mask = mask;
        if (!ReadKeys(r, tl.value, &t, where, ColorValues)) return false;
      }
      if (t.FrameCount()) anim->timelines.push_back(std::move(t));
    }
  }
  return true;
}

bool ReadIkTimelines(Reader& r, const Value& ik, MSpineAnimation* anim) {
  if (!ik.IsObject()) return r.Fail("animation '" + anim->name + "': ik is not an object");
  for (auto& k : ik.GetObject()) {
    int index = -1;
    // With duplicate IK names, the last match wins. The index points into the list as sorted by
    // ReadIk.
    for (size_t i = 0; i < r.data->ik.size(); ++i)
      if (r.data->ik[i].name == k.name.GetString()) index = int(i);
    const std::string where = "animation '" + anim->name + "', IK constraint '" + k.name.GetString() + "'";
    if (index < 0) return r.Fail(where + ": constraint not found");
    MSpineTimeline t;
    t.type = kSpineIk;
    t.valueCount = 2;
    t.target = index;
    if (!ReadKeys(r, k.value, &t, where, IkValues)) return false;
    if (t.FrameCount()) anim->timelines.push_back(std::move(t));
  }
  return true;
}

// deform -> { skin: { slot: { attachment: [ { "time", "offset", "vertices", "curve" } ] } } }
bool ReadDeformTimelines(Reader& r, const Value& deform, MSpineAnimation* anim) {
  if (!deform.IsObject()) return r.Fail("animation '" + anim->name + "': deform is not an object");
  for (auto& s : deform.GetObject()) {
    const MSpineSkin* skin = nullptr;
    // With duplicate skin names, the last match wins.
    for (auto& candidate : r.data->skins)
      if (candidate->name == s.name.GetString()) skin = candidate.get();
    const std::string where = "animation '" + anim->name + "', deform of skin '" + s.name.GetString() + "'";
    if (!skin || !s.value.IsObject()) return r.Fail(where + ": skin not found");
    for (auto& sl : s.value.GetObject()) {
      const int slot = r.data->FindSlot(sl.name.GetString());
      if (slot < 0 || !sl.value.IsObject()) return r.Fail(where + ": slot '" + sl.name.GetString() + "' not found");
      for (auto& a : sl.value.GetObject()) {
        // Both plain and linked meshes qualify here, because linked meshes are typed as meshes
        // once resolved.
        const MSpineAttachment* mesh = skin->Find(slot, a.name.GetString());
        if (!mesh || mesh->type != kSpineMesh)
          return r.Fail(where + ": mesh '" + a.name.GetString() + "' not found");
        MSpineTimeline t;
        t.type = kSpineDeform;
        t.valueCount = 1;
        t.target = slot;
        t.attachment = mesh;
        t.deformLength = mesh->DeformLength();
        // With one value per key, ReadKeys gives each frame one curve, which eases a 0..1 progress
        // between deform frames. The values it sizes are replaced below.
        if (!ReadKeys(r, a.value, &t, where, nullptr)) return false;
        const size_t length = size_t(t.deformLength);
        std::vector<float> offsets(t.times.size() * length, 0.0f);
        size_t frame = 0;
        for (const Value& key : a.value.GetArray()) {
          const Value* vertices = Member(key, "vertices");
          if (vertices) {
            // vertices fills a window of the frame's row starting at "offset". With length 10 and
            // offset 4, up to six vertices fit, and a seventh refuses the file.
            const int start = int(Number(key, "offset", 0));
            if (!vertices->IsArray() || start < 0 || size_t(start) + vertices->Size() > length)
              return r.Fail(where + ": deform vertices out of range");
            for (rapidjson::SizeType i = 0; i < vertices->Size(); ++i)
              offsets[frame * length + size_t(start) + i] = NumberOf((*vertices)[i]);
          }
          // frame advances for every key, including keys without vertices, so rows stay aligned
          // with times. Keys without vertices keep all zeros.
          ++frame;
        }
        // Plain meshes key absolute positions in older versions too, as offsets from the setup pose;
        // both are kept as offsets.
        t.values = std::move(offsets);
        anim->timelines.push_back(std::move(t));
      }
    }
  }
  return true;
}

// drawOrder -> [ { "time", "offsets": [ { "slot", "offset" } ] } ]
bool ReadDrawOrder(Reader& r, const Value& keys, MSpineAnimation* anim) {
  const std::string where = "animation '" + anim->name + "', draw order";
  MSpineTimeline t;
  t.type = kSpineDrawOrder;
  t.valueCount = 0;
  if (!ReadKeys(r, keys, &t, where, nullptr)) return false;
  const int slotCount = int(r.data->slots.size());
  for (const Value& key : keys.GetArray()) {
    std::vector<int> order;
    const Value* offsets = Member(key, "offsets");
    // A key without offsets stores an empty order.
    if (offsets && offsets->IsArray() && !offsets->Empty()) {
      order.assign(size_t(slotCount), -1);
      std::vector<int> unchanged;
      int original = 0;
      for (const Value& o : offsets->GetArray()) {
        const int slot = r.data->FindSlot(String(o, "slot", ""));
        // Offset entries must name slots in ascending order. Slots skipped between entries are
        // collected as unchanged.
        if (slot < 0 || slot < original) return r.Fail(where + ": bad slot");
        while (original != slot) unchanged.push_back(original++);
        const float offset = Number(o, "offset", 0);
        // Each named slot moves from its own position by its offset.
        const int at = original + int(offset);
        if (at < 0 || at >= slotCount || order[size_t(at)] != -1) return r.Fail(where + ": offset out of range");
        order[size_t(at)] = original++;
      }
      while (original < slotCount) unchanged.push_back(original++);
      // Free positions are filled from the end with the unchanged slots, last first. With 4 slots
      // and one entry {slot 2, offset -2}, order becomes [2, _, _, _] and unchanged is [0, 1, 3],
      // which gives [2, 0, 1, 3].
      for (int i = slotCount - 1; i >= 0; --i) {
        if (order[size_t(i)] != -1) continue;
        if (unchanged.empty()) return r.Fail(where + ": offsets do not form an order");
        order[size_t(i)] = unchanged.back();
        unchanged.pop_back();
      }
    }
    t.orders.push_back(std::move(order));
  }
  if (t.FrameCount()) anim->timelines.push_back(std::move(t));
  return true;
}

bool ReadEventTimeline(Reader& r, const Value& keys, MSpineAnimation* anim) {
  const std::string where = "animation '" + anim->name + "', events";
  MSpineTimeline t;
  t.type = kSpineEvent;
  t.valueCount = 0;
  if (!ReadKeys(r, keys, &t, where, nullptr)) return false;
  for (const Value& key : keys.GetArray()) {
    const char* name = String(key, "name", "");
    int index = -1;
    for (size_t i = 0; i < r.data->events.size(); ++i)
      if (r.data->events[i].name == name) index = int(i);
    if (index < 0) return r.Fail(where + ": event '" + name + "' not found");
    t.events.push_back(index);
  }
  if (t.FrameCount()) anim->timelines.push_back(std::move(t));
  return true;
}

bool ReadAnimations(Reader& r, const Value& root) {
  const Value* animations = Member(root, "animations");
  if (!animations) return true;
  if (!animations->IsObject()) return r.Fail("animations is not an object");
  for (auto& a : animations->GetObject()) {
    MSpineAnimation anim;
    anim.name = a.name.GetString();
    if (!a.value.IsObject()) return r.Fail("animation '" + anim.name + "' is not an object");
    for (auto& part : a.value.GetObject()) {
      const char* key = part.name.GetString();
      bool ok = true;
      if (!std::strcmp(key, "bones")) {
        ok = ReadBoneTimelines(r, part.value, &anim);
      } else if (!std::strcmp(key, "slots")) {
        ok = ReadSlotTimelines(r, part.value, &anim);
      } else if (!std::strcmp(key, "ik")) {
        ok = ReadIkTimelines(r, part.value, &anim);
      } else if (!std::strcmp(key, "deform") || !std::strcmp(key, "ffd")) {
        ok = ReadDeformTimelines(r, part.value, &anim);
      } else if (!std::strcmp(key, "attachments")) {
        // 4.x keeps deform keys one level deeper: { skin: { slot: { attachment: { "deform": keys } } } }.
        if (!part.value.IsObject()) return r.Fail("animation '" + anim.name + "': attachments is not an object");
        // The 4.x layout is rebuilt in the older deform shape so ReadDeformTimelines can read it.
        // Copying with the allocator makes deep copies that flat owns.
        rapidjson::Document flat;
        flat.SetObject();
        for (auto& s : part.value.GetObject()) {
          Value skin(rapidjson::kObjectType);
          if (!s.value.IsObject()) return r.Fail("animation '" + anim.name + "': bad attachments entry");
          for (auto& sl : s.value.GetObject()) {
            Value slot(rapidjson::kObjectType);
            if (!sl.value.IsObject()) return r.Fail("animation '" + anim.name + "': bad attachments entry");
            for (auto& at : sl.value.GetObject()) {
              for (auto& kind : at.value.GetObject()) {
                if (std::strcmp(kind.name.GetString(), "deform") != 0)
                  return r.Fail("animation '" + anim.name + "': attachment timeline '" + kind.name.GetString() +
                                "' is not supported");
                Value keys(kind.value, flat.GetAllocator());
                slot.AddMember(Value(at.name, flat.GetAllocator()), keys, flat.GetAllocator());
              }
            }
            skin.AddMember(Value(sl.name, flat.GetAllocator()), slot, flat.GetAllocator());
          }
          flat.AddMember(Value(s.name, flat.GetAllocator()), skin, flat.GetAllocator());
        }
        // flat lives only in this branch. The timelines keep mesh pointers and numbers taken from
        // it, not its values.
        ok = ReadDeformTimelines(r, flat, &anim);
      } else if (!std::strcmp(key, "drawOrder") || !std::strcmp(key, "draworder")) {
        ok = ReadDrawOrder(r, part.value, &anim);
      } else if (!std::strcmp(key, "events")) {
        ok = ReadEventTimeline(r, part.value, &anim);
      } else if ((part.value.IsObject() && part.value.MemberCount() == 0) ||
                 (part.value.IsArray() && part.value.Empty())) {
        ok = true;
      } else {
        return r.Fail("animation '" + anim.name + "': " + key + " timelines are not supported");
      }
      if (!ok) return false;
    }
    // The duration is the latest key time across all of the animation's timelines.
    for (const MSpineTimeline& t : anim.timelines) anim.duration = std::max(anim.duration, t.times.back());
    r.data->animations.push_back(std::move(anim));
  }
  return true;
}

}  // namespace

// A linear search that returns the first entry matching both the slot and the name.
const MSpineAttachment* MSpineSkin::Find(int slot, const char* name) const {
  for (const MSpineSkinEntry& e : entries)
    if (e.slot == slot && e.attachment->name == name) return e.attachment.get();
  return nullptr;
}

// Returns -1 when absent. Every caller treats a negative index as not found.
int MSpineSkeletonData::FindBone(const char* name) const {
  for (size_t i = 0; i < bones.size(); ++i)
    if (bones[i].name == name) return int(i);
  return -1;
}

int MSpineSkeletonData::FindSlot(const char* name) const {
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i].name == name) return int(i);
  return -1;
}

const MSpineAnimation* MSpineSkeletonData::FindAnimation(const char* name) const {
  for (const MSpineAnimation& a : animations)
    if (a.name == name) return &a;
  return nullptr;
}

bool MSpineReadSkeleton(const char* json, size_t size, const MSpineAtlas* atlas, MSpineSkeletonData* out,
                        std::string* error) {
  *out = MSpineSkeletonData();
  rapidjson::Document doc;
  // Iterative parsing keeps deep nesting off the call stack, and the explicit size means the text
  // need not be null-terminated.
  doc.Parse<rapidjson::kParseIterativeFlag>(json, size);
  if (doc.HasParseError()) {
    *error = std::string("invalid JSON at offset ") + std::to_string(doc.GetErrorOffset()) + ": " +
             rapidjson::GetParseError_En(doc.GetParseError());
    return false;
  }
  if (!doc.IsObject()) {
    *error = "not a skeleton (the top level is not an object)";
    return false;
  }
  Reader r;
  r.data = out;
  r.atlas = atlas;
  r.error = error;
  // The order matters. Slots and IK need bones, skins need slots, and animations need bones,
  // slots, the sorted IK list, events and skins.
  const bool ok = ReadVersion(r, doc) && ReadBones(r, doc) && ReadSlots(r, doc) && ReadIk(r, doc) &&
                  Unsupported(r, doc, "transform", "transform constraints") &&
                  Unsupported(r, doc, "path", "path constraints") &&
                  Unsupported(r, doc, "physics", "physics constraints") && ReadEvents(r, doc) && ReadSkins(r, doc) &&
                  ReadAnimations(r, doc);
  // A failed stage may leave a partial skeleton, so it is cleared before returning.
  if (!ok) *out = MSpineSkeletonData();
  return ok;
}
