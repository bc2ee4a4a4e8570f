// Saved scene and element state. A savegame does not hold whole scenes: when the engine enters its first
// scene every element remembers a baseline of its state in its flags, and a saved scene then holds only
// the elements scripts changed that differ from that baseline or carry script variables, the groups and
// sounds with script variables, the scene's script context, its update counter and the scene open in its
// zoom slot. One routine per record writes and reads it: the stream's mode decides the direction, so the
// two cannot drift apart.
#pragma once

#include <cstdint>

class MName;
class MScene;
class MSceneWorld;
class MScriptStream;
struct MElement;

/// Baseline bits written into an element's flags at first-scene entry.
enum MElementBaseline : uint32_t {
  kBaseVisible = 0x10000,
  kBaseActive = 0x20000,
  kBaseTinted = 0x40000,
  kBaseAnim = 0x80000,
  kBaseImageElement = 0x100000,
  kBaseSize = 0x200000,
  kBaseScale = 0x400000,
  kBaseOffset = 0x800000,
  kBaseCharsCount = 0x1000000,
  kBaseCharsSpeed = 0x2000000,
  kBaseHotspot = 0x4000000,
  kBaseAlpha = 0x8000000,
  kBaseCrop = 0x10000000,
  kBaseMask = 0x1FFF0000,
};

/// The bits of an element-state record's mask.
enum MElementStateBit : uint32_t {
  kStateAnim = 0x1,
  kStateAnimNotReported = 0x2,
  kStateXY = 0x4,
  kStateZ = 0x8,
  kStateAngle = 0x10,
  kStateFade = 0x20,
  kStateFadeIn = 0x40,
  kStateFadeNotReported = 0x80,
  kStateBlend = 0x100,
  kStateBlendIn = 0x200,
  kStateBlendNotReported = 0x400,
  kStateVisibleChanged = 0x800,
  kStateTint = 0x1000,
  kStateParent = 0x2000,
  kStateOffsetX = 0x4000,
  kStateOffsetY = 0x8000,
  kStateOffsetZ = 0x10000,
  kStateActiveChanged = 0x20000,
  kStateCharsCount = 0x40000,
  kStateCharsSpeed = 0x80000,
  kStateHotspot = 0x100000,
  kStateImageElement = 0x200000,
  kStateSize = 0x400000,
  kStateTime = 0x800000,
  kStateAlpha = 0x1000000,
  kStatePreviousTime = 0x2000000,
  kStateScale = 0x4000000,
  kStateScaleX = 0x8000000,
  kStateScaleY = 0x10000000,
  kStateCrop = 0x20000000,
  kStateSpine = 0x40000000,
};

/// What the layers above tell the scene state about zoom slots (the engine's scene flow owns them).
struct MSceneStateHooks {
  void* user = nullptr;
  /// The scene open in `scene`'s own zoom slot, or null.
  MScene* (*zoomSlotScene)(MScene* scene, void* user) = nullptr;
  /// Shows `zoom` fully open in `scene`'s zoom slot at once (no transition); null closes the slot.
  void (*openZoomSlot)(MScene* scene, MScene* zoom, void* user) = nullptr;
};
/// Installs the hooks (process-wide; the engine sets them when it starts and clears them when it goes).
void MSetSceneStateHooks(const MSceneStateHooks& hooks);

/// Sets the baseline bits of every element of `scene` from the element's current state.
void MRememberBaseline(MScene* scene);
/// MRememberBaseline for every scene of the world's list and the interface scene.
void MRememberBaselines(MSceneWorld* world);

/// The mask an element-state record of `element` carries now (0: nothing differs from the baseline).
uint32_t MElementStateMask(const MElement* element);

/// Writes the element-state record (name, mask, fields; nothing at all, and flag 0x800 cleared, when
/// the element equals its baseline and has no saved variables), or reads it (the name was read by the
/// caller). A scratch element (flag 0x1) takes the data without starting anything. Returns false when the
/// stream failed.
bool MTransferElementState(MElement* element, MScriptStream& stream);

/// Reads an element-state record (its name already read) into a scratch element of `scene` and drops
/// it. Returns false when the stream failed.
bool MSkipElementState(MScene* scene, MScriptStream& stream);

/// Writes or reads the scene-state record of `scene`: changed elements, groups and sounds with saved
/// variables, the script context, the update counter and the zoom-slot scene. Unknown names are read
/// into scratch objects and dropped. Returns false when the stream failed.
bool MTransferSceneState(MScene* scene, MScriptStream& stream);

/// Reads a scene-state record into a temporary scene of `world` named `name` and drops it (a state that
/// cannot apply). Returns false when the stream failed.
bool MSkipSceneState(MSceneWorld* world, MName* name, MScriptStream& stream);

/// Writes or reads a scene reference (one text: the name; absent for none). Reading resolves it through
/// `world` unless `resolve` is false.
void MSyncSceneRef(MScriptStream& stream, MSceneWorld* world, MScene** scene, bool resolve = true);
