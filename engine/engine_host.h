// MEngineScriptHost: the engine's side of what scripts ask of the world. It adds to the scene layer's host
// the compilation of scene scripts during loading, the `new` built-in on elements, groups and prefab
// scenes, and the `quit` and `restart` built-ins.
#pragma once

#include "scene/scene_host.h"

class MEngine;
class MScene;

class MEngineScriptHost : public MSceneScriptHost {
 public:
  /// A host for `engine` (not owned; the engine owns the host).
  explicit MEngineScriptHost(MEngine* engine) : m_engine(engine) {}

  /// Compiles the script of `scene` once: a game scene (one of the project list) gets "common_all"
  /// before and "common_all_post" after its own script; system scenes (`game`, `splash`, the loading
  /// scene) are compiled alone. Nothing happens for a scene without context or already compiled.
  void CompileSceneScript(MScene* scene, bool withCommon);
  /// Registers the scene's own script file "%s/_%s.script" (folder, base name) under the scene's full
  /// name when it exists, so that compiling the scene finds it. Returns whether it was found.
  bool RegisterSceneSource(MScene* scene);

  /// Reads a game configuration value (#!key) from data/game.cfg. Writing is refused (false): the
  /// project settings are read-only while the game runs.
  bool ConfigValue(MName* key, MValue* value, bool write) override;

  /// The variables every scene binds for the engine (camera_x, music_volume, ...).
  bool IsEngineVariable(MScript* script, const MName* name) override;
  /// Items' properties go through the inventory (bar moves, count changes re-place the item).
  bool ObjectMember(MScript* script, const MValue& object, MName* member, int access, MValue* value) override;

  /// `new` on an element (a dynamic clone in the element's scene, returned), on a group with an element
  /// (the group's members cloned under the element) or on a prefab scene with an element (an instance
  /// under the element). Returns false for anything else.
  bool NewEngineObject(MScript* script, int argc, const MValue* args, MValue* result) override;

  /// Hover end of the tasks of `script` the pointer left (the engine's pointer).
  void StepHoverEnd(MScript* script) override;
  /// The pointer against the tasks of `script`: hover, clicks, uses, long presses.
  void StepTaskInput(MScript* script) override;

  /// Installs the `quit` and `restart` built-ins (process-wide forwarding; they act on MEngine::Get()).
  static void InstallBuiltins();

 private:
  MEngine* m_engine;
};
