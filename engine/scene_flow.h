// MSceneFlow: the play scene and what is open over it. Moving between play scenes (fade out, switch with
// its asset batch, fade in, the camera zooming onto a portal), the scene slots in which zoom, item and
// overlay scenes open and close, the scene variables scripts read (Play_scene, Main_scene,
// Next_play_scene, Active_scene, WAITING) and the waiting list that tells scripts the game is busy.
// The engine owns one and calls it from its game tick and draw pass; what only the engine can do (drop
// the taken object, sounds, saves, music) reaches it through MSceneFlowHooks.
//
// Use from the engine: InstallBuiltins() once scripts exist; BindVariable() for the five engine
// variables; EnterFirstScene() after loading; in every game tick Step() (scene flow) and, unless paused,
// UpdateWaitingList(); the draw pass reads FadeValue(), GreyLevel() and the slots (ZoomSlot(PlayScene()),
// PlayItemSlot(), OverlaySlot(0..10)), queueing a slot's open scene while its fraction is above 0.
// Invariants: every duration ends when its counter reaches or passes it (0, negative and non-number
// times end at once); no delayed sound outlives the media of its scene; a warm tick allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/value.h"

class MAssetManager;
class MElement;
class MScene;
class MSceneWorld;
class MScriptMachine;

/// One record of the waiting list: something still running that makes scripts wait.
struct MWaitRecord {
  const void* object = nullptr;  // the scene of an element effect; null for slots and transitions
  MName* reason = nullptr;       // "GOTO", "OPEN", "CLOSE", "TRANSITION", "ANIMATING", ...
  MName* name = nullptr;         // a scene's name
  MName* value = nullptr;        // an element's name, or what a transition record is about
  MValue extra;                  // the task that started an element effect
};

/// The waiting list: records kept in blocks of 256 that are never freed while the list lives, so a
/// warm tick adds records without allocating.
class MWaitingList {
 public:
  static constexpr size_t kBlock = 256;

  /// Appends a record (a new block of 256 when the last one is full).
  void Add(const void* object, MName* reason, MName* name, MName* value = nullptr, const MValue& extra = MValue());
  /// Forgets every record; the blocks stay for reuse.
  void Clear() { m_count = 0; }
  size_t Count() const { return m_count; }
  /// Record `i` (0 ≤ i < Count()).
  const MWaitRecord& At(size_t i) const { return m_blocks[i / kBlock][i % kBlock]; }
  /// Whether a record has `object` as its object.
  bool HasObject(const void* object) const;

 private:
  std::vector<std::unique_ptr<MWaitRecord[]>> m_blocks;
  size_t m_count = 0;
};

/// Where a sub-scene opens and closes: a zoom zone inside its parent, an item scene, an overlay.
struct MSceneSlot {
  enum State : int { kIdle = 0, kOpening = 1, kClosing = 2 };
  MScene* open = nullptr;     // the scene shown in the slot
  MScene* pending = nullptr;  // the scene to open once the shown one has closed
  int state = kIdle;
  int progress = 0;           // ticks
  int duration = 0;           // ticks
  float fraction = 0.0f;      // how far the open scene is shown, 0..1

  /// A scene is open and neither opening nor closing.
  bool FullyOpen() const { return open && state == kIdle; }
};

/// What the engine does for the flow. Every member is optional; a missing one does nothing.
struct MSceneFlowHooks {
  void* user = nullptr;
  /// Drops the object the pointer drags back where it came from.
  void (*stopDragging)(void* user) = nullptr;
  /// The rest of this frame's game ticks are dropped (the screen is black or just turned back).
  void (*dropFrameTicks)(void* user) = nullptr;
  /// The play scene's own per-tick work, first in every transition step.
  void (*updatePlayScene)(MScene* scene, void* user) = nullptr;
  /// Whether going from `from` (may be null) to `to` changes the music.
  bool (*musicChanges)(MScene* from, MScene* to, void* user) = nullptr;
  /// First work of a switch: picking animations, free particle effects, and the playing sounds except
  /// the inter-scene ones (and the ambient one while the music stays). Leaves the loading phase when
  /// the engine is still in it.
  void (*beforeSwitch)(bool musicChanges, void* user) = nullptr;
  /// Drops the delayed sounds of `scene` (it is closed or its media were released).
  void (*dropDelayedSounds)(MScene* scene, void* user) = nullptr;
  /// Stops the playing sounds of a scene that closed in its slot.
  void (*stopSceneSounds)(MScene* scene, void* user) = nullptr;
  /// Carries out deferred requests at the switch: `save` (2 variables, 1 both sections, 0 none) and
  /// `load` (1: load the current profile, 0 none).
  void (*carryOutRequests)(int save, int load, void* user) = nullptr;
  /// Last work of a switch, after the new play scene was entered: the HUD's pickup elements, the
  /// inventory bar's counters, the music (when `musicChanges`), the scene timers' clock.
  void (*afterSwitch)(MScene* scene, bool musicChanges, void* user) = nullptr;
  /// The pointer position in a slot's scene is brought up to date (every advance while it is open).
  void (*refreshPointer)(MScene* scene, void* user) = nullptr;
  /// A scene opened (`opened` true) or closed in a slot (item scenes update the inventory).
  void (*slotSceneChanged)(MScene* scene, bool opened, void* user) = nullptr;
  /// A scene in a slot begins to close (item scenes hold the inventory bar open).
  void (*slotSceneClosing)(MScene* scene, void* user) = nullptr;
};

/// The engine variables the flow keeps.
enum MSceneFlowVariable : int {
  kFlowPlayScene,
  kFlowMainScene,
  kFlowNextPlayScene,
  kFlowActiveScene,
  kFlowWaiting,
  kFlowVariableCount
};

class MSceneFlow {
 public:
  static constexpr int kOverlaySlots = 11;
  static constexpr int kItemSlots = 3;  // District_index nil (or other), 1 and 2
  /// Fade-in length without a scene to take it from.
  static constexpr int kDefaultFadeTicks = 50;
  /// Fade out and fade in of the move to a loaded game's scene.
  static constexpr int kLoadFadeTicks = 50;

  enum TransitionState : int { kIdle = 0, kFadingIn = 1, kFadingOut = 2 };

  /// A flow over `world` (its scenes, settings and script system). `assets` may be null (no asset
  /// batch at switches; scenes then acquire through the current manager, if any). Neither is owned.
  MSceneFlow(MSceneWorld* world, MAssetManager* assets, const MSceneFlowHooks& hooks);
  ~MSceneFlow();
  MSceneFlow(const MSceneFlow&) = delete;
  MSceneFlow& operator=(const MSceneFlow&) = delete;

  /// Makes this flow the one the built-ins goto, open and close act on (until another installs itself
  /// or this one is destroyed).
  void InstallBuiltins();

  // ---- engine variables

  /// The storage of an engine variable (a scene value, or 1 / 0 for WAITING).
  MValue* Variable(MSceneFlowVariable which) { return m_vars[which]; }
  /// Moves a variable into `storage` (a script table entry's value, so both sides share it); the
  /// current value is copied there. Null goes back to the flow's own storage. Bind after the engine
  /// variables table has bound its own slots, with the slot's final place (the script variable's value).
  void BindVariable(MSceneFlowVariable which, MValue* storage);
  MScene* PlayScene() const { return SceneOf(*m_vars[kFlowPlayScene]); }
  MScene* MainScene() const { return SceneOf(*m_vars[kFlowMainScene]); }
  MScene* NextPlayScene() const { return SceneOf(*m_vars[kFlowNextPlayScene]); }
  /// The scene with the player's attention (also the engine's current scene), or null.
  MScene* ActiveScene() const { return SceneOf(*m_vars[kFlowActiveScene]); }
  /// The play scene left by the last switch to another scene, or null.
  MScene* PreviousPlayScene() const { return m_previousPlay; }

  // ---- tuning and requests

  /// The camera zoom onto a portal at the end of a fade-out (`transition_camera_zoom`, default 2).
  void SetTransitionCameraZoom(float zoom) { m_cameraZoom = zoom; }
  /// A save to carry out at the next switch (2 variables, 1 both sections).
  void RequestSave(int request) { m_saveRequest = request; }
  /// A load of the current profile at the next switch (1).
  void RequestLoad(int request) { m_loadRequest = request; }
  int SaveRequest() const { return m_saveRequest; }
  int LoadRequest() const { return m_loadRequest; }
  /// Moves to the scene a loaded game was saved in. Within a switch (a load request carried out there)
  /// the switch enters that scene instead of its own target; otherwise a transition starts whose fade out
  /// and fade in take kLoadFadeTicks each. The scene is entered anew even when it is the play scene.
  void MoveAfterLoad(MScene* target);
  /// Shows `zoom` fully open in the zoom slot of `scene` at once, without transition or signals (a loaded
  /// game restores it); null empties the slot. The scene that was shown there closes quietly.
  void ShowInZoomSlot(MScene* scene, MScene* zoom);
  /// True while a switch runs (its deferred requests included).
  bool Switching() const { return m_switching; }

  // ---- what scripts start (also reached through the built-ins)

  /// Starts a transition to `target` (null: the scene held by the portal's member goto_scene), fading
  /// through grey level `grey` (0 black ... 1 white). Does nothing without a scene.
  void Goto(MScene* target, MElement* portal, double grey);
  /// Opens a scene: a zoom zone in its parent's zoom slot, an item scene in the play scene's item slot
  /// for its District_index, any other scene as an overlay in the slot of its Layer.
  void Open(MScene* scene);
  /// Closes the top overlay that is open and not closing, else the play scene's item scene, else its
  /// zoom scene, over `ticks` (0: the scene's Close_time; negative: at once).
  void Close(int ticks);

  // ---- game tick

  /// Enters the first scene after loading (null: the scene `startup` when it is a play scene), then
  /// fades it in.
  void EnterFirstScene(MScene* scene);
  /// Scene flow of a game tick: the transition step, the hold check, Active_scene, the slots.
  void Step();
  /// The transition step alone (fades, the switch at the end of a fade-out, the camera zoom).
  void TransitionStep();
  /// Clears the slot wait flag when the active scene has nothing left in the waiting list.
  void HoldCheck();
  /// Recomputes Active_scene: the top open overlay, else the play scene's item scene, else its zoom
  /// scene, else the play scene.
  void RecomputeActiveScene();
  /// Advances the play scene's zoom slot, the item slot of a gameplay play scene, the overlay slots.
  void AdvanceSlots();
  /// The waiting-list step: WAITING from the previous records, then the list rebuilt with this tick's
  /// transition records.
  void UpdateWaitingList();

  // ---- state

  int State() const { return m_state; }
  int StepCounter() const { return m_step; }
  int FadeLength() const { return m_length; }
  /// 0 black ... 1 fully visible; the draw pass covers the screen with the grey level at 1 − this.
  float FadeValue() const { return m_fade; }
  float GreyLevel() const { return m_grey; }
  MElement* Portal() const { return m_portal; }
  bool MusicChanges() const { return m_musicChanges; }
  bool SlotWait() const { return m_slotWait; }
  /// Whether the previous tick's waiting list held records.
  bool SomethingWaits() const { return m_somethingWaits; }
  /// Whether the previous tick's waiting list named the play scene (transition records aside): holds
  /// the fade steps of a transition back (the transition's own records would hold it forever).
  bool PlaySceneWaits() const { return m_playSceneWaits; }
  /// Whether the previous tick's waiting list named the play scene, its transition included: the game is
  /// waiting. Input routing, the click fallback, Escape, the main-menu request and the wait pointer follow
  /// this flag, not WAITING, which stays 1 while any zoom, item or overlay scene is open.
  bool PlaySceneBusy() const { return m_playSceneBusy; }
  MWaitingList& Waiting() { return m_waiting; }

  /// The zoom slot of `scene` (its zoom zones open there), or null for a scene outside the list.
  MSceneSlot* ZoomSlot(MScene* scene);
  /// The item slot of a District_index value (a value other than 1 or 2 gives slot 0).
  MSceneSlot& ItemSlot(const MValue& districtIndex);
  MSceneSlot& OverlaySlot(int layer) { return m_overlays[layer]; }
  /// The item slot of the play scene, or null when it is no gameplay scene.
  MSceneSlot* PlayItemSlot();

  /// Opens or closes (`ticks` as Close) a scene in a slot; advances a slot (`force`: even while the
  /// slot wait flag holds).
  void SlotOpen(MSceneSlot& slot, MScene* scene);
  void SlotClose(MSceneSlot& slot, int ticks);
  void SlotAdvance(MSceneSlot& slot, bool force);

  /// The scene a scene value refers to, or null.
  static MScene* SceneOf(const MValue& value);

 private:
  void StartFadeIn();
  void EndFadeOut();
  void Switch();
  void CloseIdleOverlays();
  void ApplyCameraZoom();
  void ApplySlotZoom(MSceneSlot& slot);
  void AdvanceOpening(MSceneSlot& slot);
  void AdvanceClosing(MSceneSlot& slot);
  void OpeningProgress(MSceneSlot& slot, MScene* scene);
  void SetScene(MSceneFlowVariable which, MScene* scene);
  void FireSignal(MScene* scene, MName* name, bool now);
  void SceneOpens(MScene* scene);
  void SceneBeginsClosing(MScene* scene);
  void SceneCloses(MScene* scene);
  void StopDragging();
  void DropFrameTicks();
  void DropDelayedSounds(MScene* scene);
  MScene* SystemScene(MName* name) const;
  void CollectLoaded(MScene* play, std::vector<MScene*>* out);

  MSceneWorld* m_world;
  MAssetManager* m_assets;
  MSceneFlowHooks m_hooks;

  MValue m_own[kFlowVariableCount];
  MValue* m_vars[kFlowVariableCount] = {};

  int m_state = kIdle;
  int m_step = 0;
  int m_length = 0;
  float m_fade = 1.0f;
  float m_grey = 0.0f;
  MElement* m_portal = nullptr;
  MScene* m_previousPlay = nullptr;
  bool m_musicChanges = false;
  float m_cameraZoom = 2.0f;
  int m_saveRequest = 0;
  int m_loadRequest = 0;
  bool m_switching = false;
  bool m_loadFade = false;         // the next fades are the move to a loaded game's scene
  bool m_reenter = false;          // the next switch enters its scene anew even when it is the play scene
  MScene* m_loadTarget = nullptr;  // a load within the switch chose this scene

  // By scene list index; grows at the end when a zoom zone first opens, so slots never move.
  std::deque<MSceneSlot> m_zoomSlots;
  MSceneSlot m_items[kItemSlots];
  MSceneSlot m_overlays[kOverlaySlots];
  bool m_slotWait = false;

  MWaitingList m_waiting;
  bool m_somethingWaits = false;
  bool m_playSceneWaits = false;
  bool m_playSceneBusy = false;

  // Scenes released and acquired at a switch (kept for reuse; switches are rare).
  std::vector<MScene*> m_released;
  std::vector<MScene*> m_acquired;
};

/// The built-ins goto, open and close: they act on the flow that installed itself last.
void MSceneFlowGoto(MScriptMachine& machine, int argc, const MValue* args);
void MSceneFlowOpen(MScriptMachine& machine, int argc, const MValue* args);
void MSceneFlowClose(MScriptMachine& machine, int argc, const MValue* args);
