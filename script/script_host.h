// What the script language asks of the world above it (scenes, elements, the game configuration). The
// scene and engine layers implement MScriptHost; script/ never includes their headers.
#pragma once

#include <cstdint>
#include <string>

#include "script/script_value.h"

class MScript;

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

  /// Tells the scene of `script` that an `after` block is waiting.
  virtual void NotifyPendingAfter(MScript* script) {}
};
