// The scene layer's side of MScriptHost: scene contexts by name, properties of elements, groups and
// sounds, group members and element descriptions for the language. The engine derives from it and adds
// what only it knows (configuration values, items, engine objects).
#pragma once

#include "script/script_host.h"

class MSceneWorld;

class MSceneScriptHost : public MScriptHost {
 public:
  /// A host over `world` (not owned; must outlive the host). The world may be set later (the script
  /// system that a world needs takes its host first).
  explicit MSceneScriptHost(MSceneWorld* world = nullptr) : m_world(world) {}
  void SetWorld(MSceneWorld* world) { m_world = world; }

  MScript* SceneContext(MName* scene, bool* listed) override;
  MScript* ContextOfScene(const MValue& scene) override;
  bool ObjectMember(MScript* script, const MValue& object, MName* member, int access, MValue* value) override;
  bool ForEachGroupElement(const MValue& group, void (*visit)(const MValue& element, void* user), void* user) override;
  bool DescribeElement(const MValue& element, MScriptHostElement* out) override;
  /// The element's clock for `when` events: where its events were last checked (its previous time;
  /// the no-previous-time mark makes the clock fresh), its time, and its visual's loop time in
  /// hundredths (0 when it does not loop). Works for every element, playing forwards or backwards.
  bool ElementClock(const MValue& element, MScriptElementClock* out) override;
  /// The element's previous time becomes its time: the next check starts there.

  /// Elements, groups and sounds by their scene's name and their own; a scene by its name (twice).
  bool NameObject(const MValue& object, MName** scene, MName** name) override;
  /// The element, group, sound or scene saved under those names, when the world still has it.
  bool FindObject(uint32_t tag, MName* scene, MName* name, MValue* out) override;

 private:
  MSceneWorld* m_world = nullptr;
};

/// Installs the text-form namers of elements, groups, sounds and scenes ($hall:door, ~hall:set,
/// *hall:click, +hall). Called by every scene world; installing again changes nothing.
void MInstallSceneValueNames();
