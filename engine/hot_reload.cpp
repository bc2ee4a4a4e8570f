/*
 * Reloads changed scene scripts in place and, when scene files changed, restarts the engine in its
 * play scene with the scripts' values carried over. MHotReloadScripts passes the interface scene
 * and then every other scene, except those running the global context, through ReloadScene.
 * ReloadScene loads the script text, skips it when unchanged, and checks it against the scene's
 * context; a failed check is refused, a passing one is registered and recompiled. Scene-file times
 * are looked at only after every script is handled. A restart needs at least one changed file and
 * no refused script; CarryValues first copies variables and declared task states into the engine's
 * carry store, which MRestoreCarriedValues in the next engine writes back by name and then
 * empties.
 */
#include "engine/hot_reload.h"

#include "assets/resource_archive.h"
#include "core/log.h"
#include "engine/engine.h"
#include "scene/scene.h"
#include "scene/scene_world.h"
#include "script/script_check.h"
#include "script/script_source.h"
#include "script/script_system.h"

namespace {

// One scene's script: read again, compared, checked, compiled in place.
void ReloadScene(MEngine& engine, MScene* scene, bool withCommon, MHotReloadReport* report) {
  // A scene without a compiled script or without any of its three names is skipped and is not
  // counted as checked.
  if (!scene || !scene->script || !scene->script->compiled || !scene->name || !scene->folder || !scene->baseName) return;
  ++report->checked;
  MScriptSystem& scripts = engine.Scripts();
  const std::string sourceName = scene->name->Text();
  // The scene's own script file, else the script of its name in its folder (where the compiler finds it).
  std::string text;
  // The underscore-prefixed file named after the base name is tried first, then the file named
  // after the scene in the same folder.
  std::string path = std::string(scene->folder->Text()) + "/_" + scene->baseName->Text() + ".script";
  if (!LoadScriptText(path.c_str(), &text)) {
    path = std::string(scene->folder->Text()) + "/" + sourceName + ".script";
    // Neither file is readable: the scene counts as checked but is neither reloaded nor refused.
    if (!LoadScriptText(path.c_str(), &text)) return;
  }
  const MScriptSource* running = scripts.Sources().Cached(sourceName);
  // Identical text means nothing to do, so repeating a reload with no edits recompiles nothing.
  if (running && running->text == text) return;

  std::vector<MCompileMessage> messages;
  // The check runs before anything is registered, so a refusal leaves both the cached source and
  // the running code as they were.
  if (!MCheckScriptSourceAgainst(sourceName, scene->script->Folder(), text, withCommon, scene->script, &messages)) {
    ++report->refused;
    MLog(kLogError, "Script", "Hot reload: %s does not compile; the old code of scene %s keeps running", path.c_str(),
         sourceName.c_str());
    for (const MCompileMessage& message : messages) {
      MLog(kLogError, "Script", "%s", message.text.c_str());
      report->messages.push_back(message.text);
    }
    return;
  }
  // Registering the new text makes it the cached source, so the next reload compares against it
  // and skips it while it stays unchanged.
  scripts.Sources().Register(sourceName, std::move(text));
  scripts.Recompile(scene->script, withCommon);
  ++report->reloaded;
  MLog(kLogDiagnostic, "Engine", "Hot reload: scene %s runs the new code of %s", sourceName.c_str(), path.c_str());
}

// The scene file of a scene, when it changed after `since`.
bool SceneFileChanged(const MScene* scene, bool json, int64_t since, std::string* path) {
  if (!scene || !scene->folder || !scene->baseName) return false;
  *path = std::string(scene->folder->Text()) + "/_" + scene->baseName->Text() + (json ? ".mscene" : ".scene");
  MResourceFileInfo info;
  return MResourceInfo(path->c_str(), &info) && !info.isFolder && info.modified > since;
}

// Every context's numbers, texts and task states, for the next engine.
void CarryValues(MEngine& engine) {
  std::vector<MCarriedScriptValue>& carried = engine.Carry().carriedValues;
  carried.clear();
  auto carry = [&carried](MScript* script) {
    // Contexts without compiled code or a scene name are skipped, because restoring finds contexts
    // by scene name.
    if (!script || !script->compiled || !script->SceneName()) return;
    const std::string scene = script->SceneName()->Text();
    for (const auto& entry : script->Table(kRowVariable).entries) {
      const MValue& value = entry->value;
      // Kind codes: 0 is a number, 1 is a text, 2 is a task state; variables holding any other
      // kind of value are not carried.
      if (value.IsNumber()) {
        carried.push_back({scene, entry->name->Text(), 0, value.number, std::string()});
      } else if (value.IsText()) {
        carried.push_back({scene, entry->name->Text(), 1, 0.0, ToName(value)->Text()});
      }
    }
    for (const auto& task : script->Tasks()) {
      if (task->name && task->declared) carried.push_back({scene, task->name->Text(), 2, double(task->state), std::string()});
    }
  };
  carry(engine.Scripts().Global());
  for (MScene* scene : engine.World().Scenes()) {
    // The global context is carried above; a scene sharing it is skipped so its entries are not
    // recorded twice.
    if (scene && scene->script != engine.Scripts().Global()) carry(scene->script);
  }
}

}  // namespace

void MRestoreCarriedValues(MEngine& engine) {
  std::vector<MCarriedScriptValue>& carried = engine.Carry().carriedValues;
  // Nothing carried: returns without logging.
  if (carried.empty()) return;
  MScriptSystem& scripts = engine.Scripts();
  int restored = 0;
  for (const MCarriedScriptValue& value : carried) {
    MName* sceneName = Names().Find(value.scene.c_str());
    MName* name = Names().Find(value.name.c_str());
    // An entry is dropped silently when its scene or member name is not found among the names, or
    // when no context exists for that scene.
    MScript* script = sceneName ? scripts.FindContext(sceneName) : nullptr;
    if (!script || !name) continue;
    if (value.kind == 2) {
      MTask* task = script->Task(name, false);
      if (task && task->declared) {
        task->state = static_cast<int>(value.number);
        ++restored;
      }
      continue;
    }
    // Only variables the new script still declares are set; the lookup does not create missing
    // ones.
    MVariable* entry = script->Entry(kRowVariable, name, false);
    if (!entry) continue;
    // Kind 0 becomes a number; any other non-task kind becomes the interned text.
    entry->value = value.kind == 0 ? MValue::Number(value.number) : MValue::Text(Intern(value.text.c_str()));
    ++restored;
  }
  MLog(kLogDiagnostic, "Engine", "Hot reload: %d variable(s) and task state(s) carried over", restored);
  // Emptying the store keeps a later call from applying the same values again.
  carried.clear();
}

MHotReloadReport MHotReloadScripts(MEngine& engine, int64_t sceneFilesSince) {
  MHotReloadReport report;
  // While the engine is not ready, the report comes back with every counter at zero.
  if (!engine.Ready()) {
    MLog(kLogDiagnostic, "Engine", "Hot reload: the game is still loading; nothing reloaded");
    return report;
  }
  MSceneWorld& world = engine.World();
  MScript* global = engine.Scripts().Global();
  // The main module is compiled on its own; the loading scene too; every other scene with the common
  // scripts around its own.
  ReloadScene(engine, world.InterfaceScene(), false, &report);
  for (MScene* scene : world.Scenes()) {
    // The interface scene was handled above, and scenes that share the global context are left
    // out.
    if (!scene || scene == world.InterfaceScene() || (scene->script && scene->script == global)) continue;
    // The loading scene is compiled without the common scripts, like the interface scene; every
    // other scene is compiled with them.
    ReloadScene(engine, scene, scene != engine.LoadingScene(), &report);
  }
  // Scene files are read only when an engine starts: a changed one restarts the game in its play scene,
  // keeping the scripts' state. Not over a refused script: the restart would run its broken code.
  if (sceneFilesSince >= 0 && !engine.Finished()) {
    // The project setting chooses whether scene files end in ".mscene" or ".scene".
    const bool json = world.Settings().supportMScene;
    std::string path;
    if (SceneFileChanged(world.InterfaceScene(), json, sceneFilesSince, &path)) report.sceneFiles.push_back(path);
    for (MScene* scene : world.Scenes()) {
      if (scene != world.InterfaceScene() && SceneFileChanged(scene, json, sceneFilesSince, &path)) report.sceneFiles.push_back(path);
    }
    MScene* play = engine.PlayScene();
    // Restarting needs a changed file, no refused script and a named play scene; otherwise the
    // changed files are only listed in the report.
    if (!report.sceneFiles.empty() && report.refused == 0 && play && play->name) {
      CarryValues(engine);
      for (const std::string& file : report.sceneFiles) MLog(kLogDiagnostic, "Engine", "Hot reload: %s changed", file.c_str());
      MLog(kLogDiagnostic, "Engine", "Hot reload: restarting in %s to read the changed scene files", play->name->Text());
      // Ends this engine and asks for a restart in the play scene; the carried values wait in the
      // carry store for MRestoreCarriedValues.
      engine.RequestEnd(true, play->name->Text(), "");
      report.restarting = true;
    }
  }
  MLog(kLogDiagnostic, "Engine", "Hot reload: %d script(s) reloaded, %d refused", report.reloaded, report.refused);
  return report;
}
