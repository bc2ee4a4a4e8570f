// Elements (MElement), their shared visual records (MVisual), hotspot polygons and the optional
// per-element records. Elements and visuals come from the pools of MSceneWorld and live as long as
// their scene.
#pragma once

#include <cstdint>
#include <memory>

#include "assets/asset_image.h"
#include "core/array.h"
#include "core/value.h"
#include "scene/anim_track.h"

class MScene;
class MGroup;
class MAsset;
class MImageAsset;
struct MInstanceRequest;
struct MMaterialParam;

/// Element flag bits.
enum MElementFlag : uint32_t {
  kElementScratch = 0x1,
  kElementVisible = 0x2,
  kElementActive = 0x4,
  kElementAnimNotReported = 0x8,
  kElementFirstOfArray = 0x10,
  kElementScriptXY = 0x40,
  kElementScriptZ = 0x80,
  kElementScriptAngle = 0x100,
  kElementTinted = 0x200,
  kElementOutline = 0x400,
  kElementScriptChanged = 0x800,
  kElementHintable = 0x1000,
  kElementAnimating = 0x2000,
  kElementShader = 0x4000,
  kElementParentAssigned = 0x8000,
};

/// Visual kind bits: inheritance and pin options from the scene file, element kinds from the name.
enum MVisualKind : uint16_t {
  kVisualInheritAngle = 0x1,
  kVisualInheritScaleX = 0x2,
  kVisualInheritScaleY = 0x4,
  kVisualPinFirstH = 0x8,
  kVisualPinLastH = 0x10,
  kVisualPinFirstV = 0x20,
  kVisualPinLastV = 0x40,
  kVisualPortal = 0x80,
  kVisualParticles = 0x100,
  kVisualMovie = 0x200,
  kVisualCrop = 0x400,
  kVisualSpine = 0x800,
  kVisualRenderTarget = 0x1000,
};

/// A convex hotspot polygon (id 0) or exclusion polygon (any other id). Points are stored closed: the
/// pair after the last point repeats the first.
struct MHotspotPolygon {
  static constexpr int kMaxPoints = 100;
  int id = 0;
  uint8_t pointCount = 0;   // points allocated by 'Q'
  uint8_t pointsRead = 0;   // points filled so far
  float centroidX = 0.0f;
  float centroidY = 0.0f;
  float area = 0.0f;
  std::unique_ptr<float[]> points;  // (pointCount + 1) x, y pairs
  std::unique_ptr<float[]> areas;   // triangle (centroid, i, i + 1) areas
  float X(int i) const { return points[2 * i]; }
  float Y(int i) const { return points[2 * i + 1]; }
};

/// The picture record of an element from a scene file, shared by every clone of it.
struct MVisual {
  static constexpr int kMaxPolygons = 100;

  MScene* scene = nullptr;
  struct MElement* element = nullptr;  // the element it was created for
  uint16_t kind = 0;
  uint16_t copyCount = 0;
  float width = 0.0f;
  float height = 0.0f;
  int16_t hotspotX = 0;  // sixteenths of a pixel
  int16_t hotspotY = 0;
  uint8_t polygonCount = 0;
  uint8_t exclusionCount = 0;
  uint8_t polygonsAllocated = 0;  // table size given by 'q'
  std::unique_ptr<MHotspotPolygon[]> polygons;
  uint8_t hStrips = 0;
  uint8_t vStrips = 0;
  float hSpeed = 1.0f;
  float hAmplitude = 0.5f;
  float vSpeed = 1.0f;
  float vAmplitude = 0.5f;
  MImageAsset* image = nullptr;
  MAsset* video = nullptr;
  MAsset* spine = nullptr;
  MAsset* particles = nullptr;
  MAsset* shader = nullptr;  // the shader asset set by `set_shader` (one reference held), or null
  MFrameParams frames;
  float videoLoopTime = 0.0f;
  std::unique_ptr<MAnimTrack[]> tracks;  // kChannelCount slots once a track is opened
  float startTime = 0.0f;
  float loopTime = 0.0f;

  /// The track of `channel` when one was opened, else null.
  const MAnimTrack* Track(int channel) const {
    return tracks && tracks[channel].keys && tracks[channel].count ? &tracks[channel] : nullptr;
  }
  /// Whether at least one hotspot (id 0) polygon exists.
  bool HasHotspotPolygon() const { return polygonCount > exclusionCount; }
};

struct MOffsetRecord {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};
struct MScaleRecord {
  float uniform = 1.0f, x = 1.0f, y = 1.0f;
};
struct MSizeRecord {
  float width = 0.0f, height = 0.0f;
};
/// A running key-frame animation: start and end times (hundredths, never positive), speed in
/// hundredths per tick and the task that started it.
struct MAnimRecord {
  int start = 0;
  int end = 0;
  float speed = 1.0f;
  void* task = nullptr;
  // Evaluation state: the channels with tracks of `tracksOf` and their common loop (worked out again
  // when the element's visual changes), and each channel's key pair of the last evaluation.
  const struct MVisual* tracksOf = nullptr;
  float period = 0.0f;  // the last key time all those tracks share (their common loop), else 0
  uint16_t trackMask = 0;
  uint16_t cursor[kChannelCount] = {};
};

/// A running fade or blend: duration and progress in ticks, direction (1 in, 0 out), whether it is kept
/// out of the waiting list (`_fx`), and the task that started it.
struct MFadeRecord {
  int duration = 0;
  int progress = 0;
  uint8_t direction = 1;
  uint8_t notReported = 0;
  void* task = nullptr;
};

/// Which effect lists of its scene an element is in (MElement::effectLists).
enum MEffectListBit : uint8_t { kInFadingList = 0x1, kInBlendingList = 0x2 };

/// A positioned, animated object of a scene.
struct MElement {
  MName* name = nullptr;
  MValue self;
  MScene* scene = nullptr;
  MVisual* visual = nullptr;
  MArray* array = nullptr;
  uint16_t index = 0;
  uint16_t updateIndex = 0;
  MElement* parent = nullptr;
  MElement* imageElement = nullptr;
  uint8_t dirty = 1;
  uint8_t align = 11;
  uint8_t dynamic = 0;
  uint8_t mediaAcquired = 0;
  uint32_t flags = kElementVisible | kElementActive;
  float channels[kChannelCount] = {0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1};
  int16_t parallaxX = 0;  // 8 fraction bits
  int16_t parallaxY = 0;
  float time = 0.0f;
  float previousTime = -999999.0f;
  uint32_t clockRestarts = 0;  // counts the times the clock was set anew (`when` events start over)
  int16_t scriptAlpha = 1024;     // 10 fraction bits
  int16_t effectiveAlpha = 1024;  // 10 fraction bits
  MOffsetRecord* offset = nullptr;
  MSizeRecord* size = nullptr;
  MGroup* targetGroup = nullptr;     // the group this render target draws
  MElement* renderTarget = nullptr;  // the render target this element draws into
  void* emitter = nullptr;
  MElement* hotspot = nullptr;
  float charsCount = 0.0f;
  int16_t charsSpeed = 0;  // x 1024
  uint16_t cameraScene = 0;  // scene index + 1; 0 for the element's own scene
  int8_t xstretch = 0;
  float absX = 0, absY = 0, absW = 0, absH = 0, absSx = 1, absSy = 1, absZ = 0, absAngle = 0;
  float previousAbsZ = 0.0f;
  float pivotX = 0.5f;
  float pivotY = 0.5f;
  MScaleRecord* scale = nullptr;
  MAnimRecord* anim = nullptr;
  MFadeRecord* fade = nullptr;
  MFadeRecord* blend = nullptr;
  uint8_t effectLists = 0;  // MEffectListBit
  int imageMode = 0;
  uint8_t tint[3] = {255, 255, 255};
  uint8_t font = 0;
  uint8_t textColor[3] = {255, 255, 255};
  uint8_t textRestDraws = 0;  // consecutive draws with the text at the same place (up to 100)
  float textRestX = 0.0f, textRestY = 0.0f;
  MMemberList variables;
  MElement* crop = nullptr;
  MInstanceRequest* request = nullptr;
  MMaterialParam* shaderParams = nullptr;  // `set_shader_param` values, in the order first set (world pool)

  bool Visible() const { return (flags & kElementVisible) != 0; }
  bool Active() const { return (flags & kElementActive) != 0; }
  float ScriptAlpha() const { return scriptAlpha / 1024.0f; }
};

/// The fixed-point conversions of element state: value x `one`, rounded half away from zero and
/// clamped to -32767..32767 (NaN gives 0).
int16_t MFixed16(double value, double one);
