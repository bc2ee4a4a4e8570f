// MEnginePointer: the engine's reading of the pointer between the raw button states of a frame and the
// task handlers of the scripts: which press is a click (mouse and touch play differ), drags and long
// presses, the order in which the open scenes are offered the input, the click that nothing wanted,
// taking an object onto the pointer and putting it back, the pointer image and the tooltip.
//
// Per game tick (not paused): GestureUpdate, RouteInput, (the scripts' update, whose first and last steps
// call StepHoverEnd and StepTaskInput for every context), ClickFallback, EndTick. Per drawn frame: Draw.
#pragma once

#include <cstdint>
#include <string>

#include "core/value.h"

class MEngine;
class MRenderer;
class MScene;
class MScript;
struct MTask;
struct MElement;
struct MPointerRecord;

/// A task the pointer is over: the task, its element (the hit area) and its pointer image name.
struct MHoverRecord {
  MTask* task = nullptr;
  MElement* element = nullptr;
  MName* pointer = nullptr;
  void Clear() { *this = MHoverRecord(); }
  bool Set() const { return task != nullptr; }
};

/// Take modes.
enum MTakeMode : int {
  kTakeNone = 0,
  kTakeTouchPressed = 1,   // taken by a press in touch play
  kTakeTouchSelected = 2,  // selected by a tap in touch play
  kTakeTouchDragged = 3,   // dragged in touch play
  kTakeTouchTapped = 4,    // selected and tapped again
  kTakeMouse = 5,          // taken in mouse play
};

/// Draws a tooltip's text at (x, y), showing its first `characters` bytes, with `alpha`. Installed by the
/// text layer; without one the tooltip shows only its background.
using MTooltipTextFn = void (*)(MRenderer* renderer, float x, float y, const char* text, size_t characters,
                                float alpha, void* user);
/// Measures a tooltip text's width and line height for the clamp to the screen. Without one the text is
/// taken as 0 wide and 0 high.
using MTooltipMeasureFn = void (*)(const char* text, float* width, float* lineHeight, void* user);

class MEnginePointer {
 public:
  static constexpr int kTooltipFadeTicks = 25;
  static constexpr size_t kTooltipMax = 1023;  // bytes of a tooltip text, cut at a character boundary

  explicit MEnginePointer(MEngine* engine);

  // ---- the game tick ----

  /// Reads the thresholds, clears the tick's flags, derives pressed / released / click per slot, the
  /// press point, hold ticks, distance, drag state and the long-press flag.
  void GestureUpdate();
  /// Offers the input to the open scenes in order until one consumes it; the fallbacks and Escape.
  void RouteInput();
  /// After the scripts: a requested drop puts the object back; a click nothing took calls
  /// on_event_dummy_click (on_event_waiting_click while the game waits).
  void ClickFallback();
  /// The tooltip counters move on (every tick, paused or not).
  void EndTick();
  /// A running drag stops (pause).
  void StopDragging();

  // ---- the scripts' update ----

  /// Hover end: the tasks of `script` that are hovered but no longer under the pointer.
  void StepHoverEnd(MScript* script);
  /// The hovered task of `script`: hover begin, hovering, long press; the task that took the click is
  /// executed (or on_invalid_use called for a use of the wrong object).
  void StepTaskInput(MScript* script);

  // ---- taking ----

  /// Puts back what is taken, takes `object` (an element or an inventory item) and calls
  /// on_event_object_taken with 1 when `flag` is set, else 0.
  void Take(const MValue& object, bool flag);
  /// Puts the taken object back (nothing when nothing is taken) and calls on_event_object_untaken.
  void Untake(bool flag);
  /// Offers the tick's input to the tasks of `scene` (the inventory scene for clicks on bar items).
  /// Returns true when one of its tasks is under the pointer.
  bool OfferScene(MScene* scene) { return Offer(scene); }
  /// Installs the `take` and `untake` built-ins (process-wide; they act on MEngine::Get()).
  static void InstallBuiltins();

  // ---- drawing ----

  /// The pointer name for this frame (empty name: no pointer); updates Prev_pointer / Current_pointer and
  /// calls on_event_pointer_changed on a change.
  MName* ChoosePointer();
  /// The tooltip text for this frame (restarts the counters on a new text).
  void ChooseTooltip();
  /// Pointer choice, tooltip text, the pointer (drawn, or the hardware cursor) and the tooltip.
  void Draw(MRenderer* renderer);
  /// The tooltip's alpha now: fade-in over 25 ticks, fade-out over 25 ticks.
  float TooltipAlpha() const;
  /// The number of bytes of the tooltip text shown after `reveal` ticks of a `length`-byte text.
  static size_t TooltipShown(int reveal, size_t length);

  /// Installs the tooltip text drawer and measurer of the text layer (null: none).
  static void SetTooltipText(MTooltipTextFn draw, MTooltipMeasureFn measure, void* user);

  // ---- state (read by the engine, the scene renderer and tests) ----

  bool touchPlay = false;
  bool pressed[2] = {};
  bool released[2] = {};
  bool click[2] = {};
  bool clickConsumed = false;
  float pressX = 0.0f, pressY = 0.0f;
  int holdTicks = 0;
  float distance = 0.0f;
  int dragState = 0;
  bool longPress = false;
  float dragThreshold = 64.0f;
  float takenDragThreshold = 64.0f;
  MHoverRecord clickHover, lookHover, useTarget, otherUse;
  MTask* pressedTask = nullptr;
  int takeMode = kTakeNone;
  float grabX = 0.0f, grabY = 0.0f;
  float takeX = 0.0f, takeY = 0.0f;
  bool dropRequest = false;
  /// The task a click executed this tick (null: none); the inventory's scroll buttons read it.
  MTask* executedTask = nullptr;
  /// The scene that consumed the input this tick (null: none).
  MScene* consumedBy = nullptr;
  /// The pointer name of the last choice.
  MName* currentPointer = nullptr;
  // tooltip
  std::string tooltip;
  bool tooltipShown = false;
  int tooltipReveal = 0;
  int tooltipFadeOut = 0;
  /// Whether the engine drew the pointer itself in the last frame (else the system cursor shows it).
  bool drewPointer = false;

 private:
  enum Fire { kFireNone, kFireExecute, kFireInvalidUse };

  bool Waiting() const;
  bool Offer(MScene* scene);
  bool Taken() const;
  bool TakenMatches(const MValue& usingObject) const;
  void CallTaskMember(MTask* task, MName* member, int argc, const MValue* args);
  const MPointerRecord* FindPointer(MName* name) const;
  void DrawPointer(MRenderer* renderer, const MPointerRecord* record);
  void DrawTooltip(MRenderer* renderer);

  MEngine* m_engine;
  MTask* m_hoverTask = nullptr;  // the task under the pointer in the consuming scene
  MTask* m_fireTask = nullptr;   // the task that took the click this tick
  int m_fire = kFireNone;
  bool m_passage = false;        // the fired task leads to the scene of its using object
};
