// What the script language asks of the world above it (scenes, elements, the game configuration). The
// scene and engine layers implement MScriptHost; script/ never includes their headers.
#pragma once

#include <cstdint>
#include <string>

#include "script/script_value.h"

class MScript;
struct MTask;

/// Where an element's animation stands, in hundredths of a second of play time.
struct MScriptElementClock {
  double current = 0.0;   // now
  int64_t loop = 0;       // the loop length; 0 or less: the element does not loop
  uint32_t restarts = 0;  // changes whenever the clock is set anew (animate, entering the scene)
  bool playing = false;   // the clock still runs; a stopped clock meets the position it stopped on
};

/// One element handed to include_for_each.
struct MScriptHostElement {
  MName* name = nullptr;
  /// Element flags; 0x10 marks the first element of an array variable.
  uint32_t flags = 0;
};

/// Callbacks into the scene and engine layers. Every method has a harmless default so that a bare
/// language (tools, tests) runs without scenes.
class MScriptHost {
 public:
  virtual ~MScriptHost() = default;

  /// The context of the scene named `scene`, or null when it is not loaded. `listed` tells whether the
  /// project lists a scene of that name (an unlisted one is reported by the caller).
  virtual MScript* SceneContext(MName* scene, bool* listed) {
    *listed = false;
    return nullptr;
  }

  /// The context of the scene a scene value (tag 68) refers to, or null.
  virtual MScript* ContextOfScene(const MValue& scene) { return nullptr; }

  /// Reads (`write` false) or writes a game configuration value (#!key). Returns false when unknown.
  virtual bool ConfigValue(MName* key, MValue* value, bool write) { return false; }

  /// Reads or writes (`access` 2) the member `member` of an engine object (element, group, scene, item,
  /// sound). Returns false when the object has no such member.
  virtual bool ObjectMember(MScript* script, const MValue& object, MName* member, int access, MValue* value) {
    return false;
  }

  /// Calls `visit` for each element of a group value, in order. Returns false when it is no group.
  virtual bool ForEachGroupElement(const MValue& group, void (*visit)(const MValue& element, void* user),
                                   void* user) {
    return false;
  }

  /// Describes an element value for include_for_each. Returns false when it is no element.
  virtual bool DescribeElement(const MValue& element, MScriptHostElement* out) { return false; }

  /// Appends the text form of an engine object ($scene:name and the like). Returns false when unknown.
  virtual bool AppendObjectText(const MValue& object, std::string* out) { return false; }

  /// Whether `name` in the variable row of `script` is one of the variables the engine binds for every
  /// scene (camera_x, music_volume, ...): those are the engine's and never reported as unsaved.
  virtual bool IsEngineVariable(MScript* script, const MName* name) { return false; }

  /// Tells the scene of `script` that an `after` block is waiting.
  virtual void NotifyPendingAfter(MScript* script) {}

  // ---- Scheduler ----

  /// Where the animation of an element stands (for `when` events). Returns false when it is no element.
  virtual bool ElementClock(const MValue& element, MScriptElementClock* out) { return false; }

  /// First step of an update: hover handlers of the tasks of `script` whose element the pointer left.
  virtual void StepHoverEnd(MScript* script) {}

  /// Last step of an update: the Enabled tasks of `script` checked against the pointer and the hint
  /// system (hover, clicks, looks, uses, long presses).
  virtual void StepTaskInput(MScript* script) {}

  /// The context of a scene being opened or closed as a layer over the active scene, or null.
  virtual MScript* LayerContext() { return nullptr; }

  /// A task is about to run its handler: the engine notes the clicked, looked-at or used element.
  virtual void NoteTaskExecuted(MTask* task) {}

  /// `new` on an engine object (an element to clone; a group or scene with an element to instantiate
  /// into it). Returns false when the arguments are none of these.
  virtual bool NewEngineObject(MScript* script, int argc, const MValue* args, MValue* result) { return false; }

  // ---- Saving ----

  /// The owning scene's name and the object's own name of an engine object (tags 66-70; a scene gives
  /// its name twice). Returns false when it cannot be named.
  virtual bool NameObject(const MValue& object, MName** scene, MName** name) { return false; }

  /// The engine object of `tag` named `name` in `scene`, for reading saved values. Returns false when
  /// there is none.
  virtual bool FindObject(uint32_t tag, MName* scene, MName* name, MValue* out) { return false; }
};
