/*
 * Turns what a scene file reader parses into the elements of one scene, through MSceneFileBuilder.
 * For each element the reader calls Declare, which creates the element or appends a placeholder
 * and resets an MElementReadState. Setters then fill the element: OpenTrack, AddKey and CloseTrack
 * build animation tracks, and BeginPolygons, BeginPolygon, PointX and PointY build hotspot
 * polygons. Finish closes whatever is still open, applies snapping and times, and clones the
 * declared copies. The element count taken at construction makes the indices in ParentByIndex
 * relative to this file's elements.
 */
#include "scene/scene_file_builder.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "assets/asset_manager.h"
#include "assets/number_parse.h"
#include "assets/resource_archive.h"
#include "assets/safe_path.h"
#include "core/log.h"
#include "render/renderer.h"
#include "scene/element_ops.h"
#include "scene/hit_test.h"
#include "scene/scene.h"
#include "scene/scene_world.h"
#include "scene/shader_builtins.h"

namespace {

// "sub_name" -> "prefab_name", "template_name" -> "prefab_name", anything else names the scene itself.
std::string PrefabSceneName(const std::string& rest) {
  // The marker is searched anywhere in the text: "ui_sub_menu" finds "sub_" at 3 and gives
  // "prefab_menu".
  size_t at = rest.find("sub_");
  if (at != std::string::npos) return "prefab_" + rest.substr(at + 4);
  at = rest.find("template_");
  if (at != std::string::npos) return "prefab_" + rest.substr(at + 9);
  return rest;
}

// NaN gives 0, because MClampedInt falls back to 0 when 0 lies in the range.
uint8_t Byte(double value) { return static_cast<uint8_t>(MClampedInt(value, 0, 255)); }

}  // namespace

// NaN, the only value unequal to itself, gives 0 when 0 is inside [lo, hi], and otherwise the
// bound nearest to 0: NaN with (1, 255) gives 1. Other values are rounded first, so 300.4 with (0,
// 255) gives 255.
int MClampedInt(double value, int lo, int hi) {
  if (!(value == value)) return lo > 0 ? lo : (hi < 0 ? hi : 0);
  int64_t r = RoundHalfAway(value);
  return r < lo ? lo : (r > hi ? hi : static_cast<int>(r));
}

// Elements already in the scene before this file is read are not counted in the file's 1-based
// indices.
MSceneFileBuilder::MSceneFileBuilder(MScene* scene)
    : m_scene(scene), m_world(scene->world), m_firstIndex(scene->elements.Count()) {}

// The '#' suffix is cut first: "title#de" is created only when the language setting is "de", and
// otherwise becomes a placeholder. Then "*N" asks for N copies, and N <= 0 creates nothing.
// "+sub_x" keeps the whole text as the element name and requests prefab "prefab_x". "door:+sub_x"
// names the element "door" and marks its request as named. With copies, the first element is
// called "name_01". An empty name makes CreateElement refuse, so each declaration takes exactly
// one slot, either an element or a placeholder.
MElement* MSceneFileBuilder::Declare(const char* text, MElement* parent, MElementReadState* state) {
  *state = MElementReadState();
  std::string t = text ? text : "";
  bool create = true;
  size_t hash = t.find('#');
  if (hash != std::string::npos) {
    if (t.compare(hash + 1, std::string::npos, m_world->Settings().language) != 0) create = false;
    t.resize(hash);
  }
  int copies = 0;
  size_t star = t.find('*');
  if (star != std::string::npos) {
    copies = MParseInteger(t.c_str() + star + 1);
    if (copies <= 0) create = false;
    t.resize(star);
  }
  std::string elementName = t;
  std::string prefabName;
  bool instance = false;
  bool named = false;
  size_t colonPlus = t.find(":+");
  if (!t.empty() && t[0] == '+') {
    instance = true;
    prefabName = PrefabSceneName(t.substr(1));
  } else if (colonPlus != std::string::npos) {
    instance = named = true;
    elementName = t.substr(0, colonPlus);
    prefabName = PrefabSceneName(t.substr(colonPlus + 2));
  }
  MElement* element = nullptr;
  if (create) {
    std::string first = copies > 0 ? elementName + "_01" : elementName;
    element = m_scene->CreateElement(nullptr, elementName.empty() ? nullptr : Intern(first.c_str()), false);
  }
  if (!element) {
    m_scene->AppendPlaceholder();
    return nullptr;
  }
  element->visual->copyCount = static_cast<uint16_t>(copies > 65535 ? 65535 : copies);
  if (parent) MSetParent(element, parent);
  if (instance) {
    // An unknown prefab leaves the element without a request, but the element is still created.
    MScene* prefab = m_world->FindScene(Names().Find(prefabName.c_str()));
    MInstanceRequest* request = prefab ? m_world->NewRequest() : nullptr;
    if (request) {
      request->element = element;
      request->prefab = prefab;
      request->named = named ? 1 : 0;
      element->request = request;
      m_scene->requests.Append(request);
    }
  }
  state->element = element;
  state->baseName = elementName;
  state->copies = copies;
  return element;
}

// Snap offsets move the resting value and every key of the x or y track, then are zeroed so that a
// second call cannot add them again. Copies are cloned only after this, so they share the finished
// visual. They are named from the base name ("_02" for i = 2, "_100" for i = 100), and the first
// failing clone stops the rest. Clearing state->element makes any later Finish do nothing.
void MSceneFileBuilder::Finish(MElementReadState* state, bool makeCopies) {
  MElement* e = state->element;
  if (!e) return;
  CloseTrack(state);
  CompletePolygons(state);
  MVisual* v = e->visual;
  for (int axis = 0; axis < 2; ++axis) {
    float d = state->snap[axis];
    if (d == 0.0f) continue;
    e->channels[axis] += d;
    if (v->tracks) {
      MAnimTrack& track = v->tracks[axis];
      for (uint32_t k = 0; k < track.count; ++k) track.keys[k].value += d;
    }
    state->snap[axis] = 0.0f;
  }
  // A key at -0.5 seconds gives startTime 0.5; loopTime is the latest key time.
  v->startTime = state->minTime < 0.0f ? -state->minTime : 0.0f;
  v->loopTime = state->maxTime;
  if (makeCopies) {
    for (int i = 2; i <= state->copies; ++i) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "_%.2d", i);
      std::string name = state->baseName + suffix;
      if (!m_scene->CloneElement(e, Intern(name.c_str()), false)) break;
    }
  }
  state->element = nullptr;
}

// Closes any open track first. A count below 2 opens nothing, so later keys only update the time
// range. For too many keys the error is logged here, and keyLimitLogged stops AddKey from logging
// it again. The table of all channel tracks is allocated on first use.
void MSceneFileBuilder::OpenTrack(MElementReadState* state, int channel, long long count, float factor) {
  CloseTrack(state);
  MElement* e = state->element;
  if (!e || channel < 0 || channel >= kChannelCount || count < 2) return;
  if (count > MAnimKeyStore::kMaxTrackKeys) MLog(kLogError, "Scene", "Too many animation keys!");
  MVisual* v = e->visual;
  if (!v->tracks) v->tracks.reset(new MAnimTrack[kChannelCount]);
  state->track = &v->tracks[channel];
  m_world->Keys().Open(state->track);
  state->channel = channel;
  state->factor = factor;
  state->firstKey = true;
  state->keyLimitLogged = count > MAnimKeyStore::kMaxTrackKeys;
}

void MSceneFileBuilder::CloseTrack(MElementReadState* state) {
  if (state->track) m_world->Keys().Close();
  state->track = nullptr;
  state->channel = -1;
}

// NaN times and values become 0. The first key sets the channel's resting value. For x and y, each
// key at time <= 0 sets the snap offset to its distance from the rounded value, and the last such
// key wins. Example: value 10.3 gives about -0.3, which Finish adds so the element rests at 10.
void MSceneFileBuilder::AddKey(MElementReadState* state, float time, float value) {
  MElement* e = state->element;
  if (!e) return;
  if (!(time == time)) time = 0.0f;
  if (!(value == value)) value = 0.0f;
  if (time < state->minTime) state->minTime = time;
  if (time > state->maxTime) state->maxTime = time;
  if (!state->track) return;
  if (state->firstKey) {
    e->channels[state->channel] = value;
    state->firstKey = false;
  }
  if ((state->channel == kChannelX || state->channel == kChannelY) && time <= 0.0f) {
    state->snap[state->channel] = static_cast<float>(RoundHalfAway(value)) - value;
  }
  // A full key store is reported once per track.
  if (!m_world->Keys().Append(state->track, time, value) && !state->keyLimitLogged) {
    MLog(kLogError, "Scene", "Too many animation keys!");
    state->keyLimitLogged = true;
  }
}

// Replaces any earlier table with `count` polygons, cut to kMaxPolygons. polygonCount starts as
// the number expected and shrinks as polygons are dropped or left unfinished. A count of 0 or less
// changes nothing.
void MSceneFileBuilder::BeginPolygons(MElementReadState* state, long long count) {
  MElement* e = state->element;
  if (!e || count <= 0) return;
  MVisual* v = e->visual;
  int n = count > MVisual::kMaxPolygons ? MVisual::kMaxPolygons : static_cast<int>(count);
  v->polygons.reset(new MHotspotPolygon[n]);
  v->polygonsAllocated = static_cast<uint8_t>(n);
  v->polygonCount = static_cast<uint8_t>(n);
  v->exclusionCount = 0;
  state->polygonsStarted = 0;
  state->polygonDropped = false;
  state->polygon = -1;
  state->polygonsDone = false;
}

void MSceneFileBuilder::BeginPolygon(MElementReadState* state, long long points, int id) {
  MElement* e = state->element;
  if (!e) return;
  MVisual* v = e->visual;
  state->polygon = -1;
  state->polygonDropped = false;
  if (!v->polygons) {
    MLog(kLogError, "Scene", "Hotspot polygon of element %s has no polygon table", e->name->Text());
    return;
  }
  if (state->polygonsStarted >= v->polygonCount) {
    MLog(kLogError, "Scene", "Too many hotspot polygons in element %s", e->name->Text());
    return;
  }
  // A polygon under 3 points lowers the expected count, so the completion test in PointY can still
  // match once the others are read. Its points are then skipped without errors.
  if (points < 3) {
    --v->polygonCount;
    state->polygonDropped = true;
    return;
  }
  int n = points > MHotspotPolygon::kMaxPoints ? MHotspotPolygon::kMaxPoints : static_cast<int>(points);
  MHotspotPolygon& p = v->polygons[state->polygonsStarted];
  p.id = id;
  p.pointCount = static_cast<uint8_t>(n);
  p.pointsRead = 0;
  // Zero-filled, with room for one point more than pointCount.
  p.points.reset(new float[2 * (n + 1)]());
  p.areas.reset(new float[n]());
  state->polygon = state->polygonsStarted++;
  state->polygonsDone = false;
}

// PointX only stores x; the point counts as read once PointY follows, so two PointX calls in a row
// overwrite the same x. Points of a dropped polygon are ignored without a log.
void MSceneFileBuilder::PointX(MElementReadState* state, float x) {
  MElement* e = state->element;
  if (!e || state->polygon < 0) {
    if (e && !state->polygonDropped)
      MLog(kLogError, "Scene", "Hotspot point of element %s outside any polygon", e->name->Text());
    return;
  }
  MHotspotPolygon& p = e->visual->polygons[state->polygon];
  if (p.pointsRead >= p.pointCount) {
    MLog(kLogError, "Scene", "Too many hotspot points in element %s", e->name->Text());
    return;
  }
  p.points[2 * p.pointsRead] = x == x ? x : 0.0f;
}

void MSceneFileBuilder::PointY(MElementReadState* state, float y) {
  MElement* e = state->element;
  if (!e || state->polygon < 0) return;
  MVisual* v = e->visual;
  MHotspotPolygon& p = v->polygons[state->polygon];
  if (p.pointsRead >= p.pointCount) return;
  p.points[2 * p.pointsRead + 1] = y == y ? -y : 0.0f;
  ++p.pointsRead;
  // Completes automatically when the last point of the last expected polygon arrives. With
  // polygonCount 2 and both started, the second polygon's final PointY calls CompletePolygons.
  if (p.pointsRead == p.pointCount && state->polygonsStarted == v->polygonCount) CompletePolygons(state);
}

// polygonsDone makes this run once per table; BeginPolygons and BeginPolygon clear it again.
void MSceneFileBuilder::CompletePolygons(MElementReadState* state) {
  MElement* e = state->element;
  if (!e || state->polygonsDone) return;
  MVisual* v = e->visual;
  state->polygonsDone = true;
  state->polygon = -1;
  if (!v->polygons) return;
  // Polygons announced but never read in full are left out.
  int kept = 0;
  for (int i = 0; i < state->polygonsStarted && i < v->polygonCount; ++i) {
    MHotspotPolygon& p = v->polygons[i];
    if (p.pointsRead != p.pointCount || p.pointCount < 3) continue;
    // Complete polygons are swapped to the front in order. With 3 started and polygon 1
    // unfinished, polygon 2 moves to slot 1 and polygonCount becomes 2. The unfinished polygon
    // stays allocated past the count.
    if (kept != i) std::swap(v->polygons[kept], p);
    ++kept;
  }
  v->polygonCount = static_cast<uint8_t>(kept);
  MCompleteHotspots(v, MHotspotIncrement(m_scene));
}

void MSceneFileBuilder::SetSize(MElement* e, float w, float h, float px, float py, bool hasPivotX, bool hasPivotY) {
  if (!e) return;
  if (e->name == SceneWords().camera) {
    // The negated comparison also catches NaN, so a camera with a missing size uses the screen
    // size.
    if (!(std::fabs(w) >= 0.001f)) w = static_cast<float>(m_world->Settings().screenWidth);
    if (!(std::fabs(h) >= 0.001f)) h = static_cast<float>(m_world->Settings().screenHeight);
  }
  e->visual->width = w == w ? w : 0.0f;
  e->visual->height = h == h ? h : 0.0f;
  // A pivot that is not given, or is NaN, becomes the centre 0.5.
  e->pivotX = hasPivotX && px == px ? px : 0.5f;
  e->pivotY = hasPivotY && py == py ? py : 0.5f;
}

// Reads switch characters at positions 4, 6 and 8 of at most 9 characters. A '1' sets the bit, any
// other character clears it, and a string too short leaves the bit as it is. Example: "0000101"
// sets angle and scale x and leaves scale y.
void MSceneFileBuilder::SetInheritance(MElement* e, const char* bits) {
  if (!e || !bits) return;
  static const struct {
    int position;
    uint16_t bit;
  } kSwitches[] = {{4, kVisualInheritAngle}, {6, kVisualInheritScaleX}, {8, kVisualInheritScaleY}};
  size_t n = strnlen(bits, 9);
  for (const auto& s : kSwitches) {
    if (size_t(s.position) >= n) continue;
    if (bits[s.position] == '1')
      e->visual->kind |= s.bit;
    else
      e->visual->kind &= static_cast<uint16_t>(~s.bit);
  }
}

void MSceneFileBuilder::SetText(MElement* e, const double* values, int count) {
  if (!e) return;
  e->font = count >= 1 ? Byte(values[0]) : 0;
  int align = 11;
  if (count >= 2) {
    int code = MClampedInt(values[1], -1, 255);
    // Alignment codes 0, 1 and 2 map to 11, 22 and 31, codes of 10 or more are kept, and the rest,
    // NaN included, give 11. Example: [2, 1, 255, 0, 0] gives font 2, alignment 22, colour 255, 0,
    // 0 and no outline.
    align = code == 0 ? 11 : code == 1 ? 22 : code == 2 ? 31 : code >= 10 ? code : 11;
  }
  e->align = static_cast<uint8_t>(align);
  for (int i = 0; i < 3; ++i) e->textColor[i] = count >= 3 + i ? Byte(values[2 + i]) : 255;
  if (count >= 6 && values[5] != 0.0 && values[5] == values[5])
    e->flags |= kElementOutline;
  else
    e->flags &= ~uint32_t(kElementOutline);
}

void MSceneFileBuilder::SetWaving(MElement* e, const double* values, int count, bool swapPins) {
  if (!e) return;
  MVisual* v = e->visual;
  // Missing or NaN values keep the current setting.
  auto f = [&](int i, float fallback) {
    return count > i && values[i] == values[i] ? static_cast<float>(values[i]) : fallback;
  };
  if (count > 0) v->hStrips = Byte(values[0]);
  v->hSpeed = f(1, v->hSpeed);
  v->hAmplitude = f(2, v->hAmplitude);
  if (count > 3) v->vStrips = Byte(values[3]);
  v->vSpeed = f(4, v->vSpeed);
  v->vAmplitude = f(5, v->vAmplitude);
  // With swapPins, values[8] sets the last vertical pin and values[9] the first. A positive value
  // sets a pin, any other value clears it, and a missing value leaves it unchanged.
  const uint16_t pins[4] = {kVisualPinFirstH, kVisualPinLastH, swapPins ? kVisualPinLastV : kVisualPinFirstV,
                            swapPins ? kVisualPinFirstV : kVisualPinLastV};
  for (int i = 0; i < 4 && 6 + i < count; ++i) {
    if (values[6 + i] > 0.0)
      v->kind |= pins[i];
    else
      v->kind &= static_cast<uint16_t>(~pins[i]);
  }
}

void MSceneFileBuilder::SetHotspotCentre(MElement* e, double x, double y) {
  if (!e) return;
  e->visual->hotspotX = MFixed16(x, 16.0);
  e->visual->hotspotY = MFixed16(y, 16.0);
}

// The first word of `spec` is the file, and the rest is passed on unchanged. A path with
// separators is normalised and used as given. A bare name is only checked after being joined to
// the scene folder and stays bare, because the folder goes to ImageReference separately. A refused
// path gives the element no image.
void MApplyImageSpec(MElement* e, const char* spec) {
  MAssetManager* assets = MAssetManager::Current();
  if (!e || !spec || !assets) return;
  MScene* scene = e->scene;
  while (*spec == ' ' || *spec == '\t') ++spec;
  const char* end = spec;
  while (*end && *end != ' ' && *end != '\t') ++end;
  std::string file(spec, end);
  if (file.empty()) return;
  if (file.find('/') != std::string::npos || file.find('\\') != std::string::npos) {
    std::string safe;
    if (!MNormaliseGamePath(file.c_str(), &safe)) return;
    file = safe;
  } else {
    std::string joined = std::string(scene->folder->Text()) + "/" + file, safe;
    if (!MNormaliseGamePath(joined.c_str(), &safe)) return;  // "..": refused with its message
  }
  std::string text = file + end;
  MFrameParams frames;
  int mode = 0;
  MImageAsset* image =
      assets->ImageReference(scene->folder->Text(), &text[0], true, false, &frames, &mode, scene->name->Text());
  if (!image) return;
  // A misspelt or forgotten image leaves the scene incomplete: say so when the scene is read.
  MResourceFileInfo info;
  // The report is made only for an image outside any atlas, not a render target and with no plain
  // file at its path, and only when FirstMissingReport returns true.
  if (!image->Atlas() && !image->IsRenderTarget() && !(MResourceInfo(image->Path(), &info) && !info.isFolder) &&
      image->FirstMissingReport()) {
    MLog(kLogError, "Scene", "Image '%s' of element $%s:%s does not exist", image->Path(), scene->name->Text(),
         e->name->Text());
  }
  e->visual->image = image;
  e->visual->frames = frames;
  e->imageMode = mode;
  // Images of system scenes that are not play scenes are marked to be kept in the background.
  if (scene->kinds.system && !scene->kinds.play) image->SetKeepInBackground(true);
}

void MSceneFileBuilder::SetImageSpec(MElement* e, const char* spec) { MApplyImageSpec(e, spec); }

void MSceneFileBuilder::SetImageMode(MElement* e, double mode) {
  if (!e) return;
  int m = MClampedInt(mode, -1, 3);
  // Only modes 1 and 2 are kept; 3, -1 and NaN give 0.
  e->imageMode = m == 1 || m == 2 ? m : 0;
}

void MSceneFileBuilder::SetTextKey(MElement* e, const char* key) {
  if (!e || !key) return;
  e->variables.Set(SceneWords().textKey, MValue::Text(Intern(key)));
}

void MSceneFileBuilder::SetShader(MElement* e, const char* name) {
  // Tools read scene files without a renderer: there is nothing to build a material with.
  MRenderer* renderer = MRenderer::Get();
  if (!e || !name || !name[0] || !MAssetManager::Current() || !renderer || !renderer->HasDevice()) return;
  MSetElementShader(e, name);
}

void MSceneFileBuilder::SetShaderParam(MElement* e, const char* name, const double* values, int count) {
  if (!e || !name || !name[0] || count < 1) return;
  float v[4] = {0, 0, 0, 0};
  if (count > 4) count = 4;
  // At most four values are used, and non-finite ones become 0.
  for (int i = 0; i < count; ++i) v[i] = std::isfinite(values[i]) ? static_cast<float>(values[i]) : 0.0f;
  if (MName* interned = Intern(name)) MSetElementShaderParam(e, interned->Text(), v, count);
}

// Indices are 1-based within this file; out-of-range, equal or placeholder indices are ignored.
// The copyCount - 1 slots after the child are taken as its copies. Copy i goes to the parent's
// copy i when the parent has that many copies and the slot is filled, and otherwise to the parent
// itself. Example: child 3 with 3 copies under parent 1 with 2 copies puts slot 4 under slot 2 and
// slot 5 under slot 1.
void MSceneFileBuilder::ParentByIndex(long long child, long long parent) {
  const long long count = static_cast<long long>(m_scene->elements.Count() - m_firstIndex);
  if (child < 1 || parent < 1 || child > count || parent > count || child == parent) return;
  auto slot = [&](long long i) { return m_scene->elements[m_firstIndex + size_t(i - 1)]; };
  MElement* c = slot(child);
  MElement* p = slot(parent);
  if (!c || !p) return;
  MSetParent(c, p);
  const int copies = c->visual->copyCount;
  for (int i = 1; i < copies && child + i <= count; ++i) {
    MElement* copy = slot(child + i);
    if (!copy) continue;
    MElement* target = p;
    if (p->visual->copyCount > i && parent + i <= count && slot(parent + i)) target = slot(parent + i);
    MSetParent(copy, target);
  }
}

MGroup* MSceneFileBuilder::Group(const char* name) {
  if (!name || !*name) return nullptr;
  return m_scene->FindOrCreateGroup(Intern(name));
}
