/*
 * Carries out for the engine what scripts ask of the world beyond the scene layer. It provides the
 * forwarded quit and restart built-ins, which reach the engine through MEngine::Get(), and
 * registers and compiles each scene's script source, registering first so the compile can use it.
 * It also handles read-only configuration lookups, recognises engine-bound scene variables, and
 * sends item property access through the inventory. Finally it implements `new` on elements,
 * groups and prefab scenes.
 */
#include "engine/engine_host.h"

#include <cstring>
#include <string>

#include "assets/configuration_asset.h"
#include "core/log.h"
#include "engine/engine.h"
#include "engine/engine_pointer.h"
#include "engine/inventory.h"
#include "scene/inventory_item.h"
#include "scene/properties.h"
#include "scene/element.h"
#include "scene/group.h"
#include "scene/prefab.h"
#include "scene/scene.h"
#include "scene/scene_words.h"
#include "scene/scene_world.h"
#include "script/builtins.h"
#include "script/script_machine.h"
#include "script/script_source.h"
#include "script/script_system.h"

namespace {

// quit: the game ends after this frame.
void Quit(MScriptMachine& machine, int argc, const MValue* args) {
  // Without a live engine the built-in does nothing.
  if (MEngine* engine = MEngine::Get()) engine->RequestEnd(false, "", "");
}

// The name a scene argument gives: a scene value's name, or a text.
const MName* SceneArgumentName(const MValue& v) {
  // A scene value gives its name, a text gives itself, and anything else gives null.
  if (v.Tag() == kTagScene && v.As<MScene>()) return v.As<MScene>()->name;
  if (v.Tag() == kTagText) return v.As<MName>();
  return nullptr;
}

// restart scene: a fresh engine enters the scene after loading, under the scene's own loading scene.
void Restart(MScriptMachine& machine, int argc, const MValue* args) {
  MEngine* engine = MEngine::Get();
  if (!engine) return;
  const MName* scene = argc > 0 ? SceneArgumentName(args[0]) : nullptr;
  const MName* loading = nullptr;
  if (scene) {
    // The loading scene comes from the target's own script variable Loading_scene, and only when
    // the scene is found, has a script and the name is known.
    MScene* target = engine->FindScene(scene->Text());
    if (target && target->script) {
      if (MName* key = Names().Find("Loading_scene")) {
        if (MVariable* entry = target->script->Entry(kRowVariable, key, false)) loading = SceneArgumentName(entry->value);
      }
    }
  }
  // With no argument or an unusable one, the scene text is empty; with no Loading_scene value, the
  // loading text is empty too.
  engine->RequestEnd(true, scene ? scene->Text() : "", loading ? loading->Text() : "");
}

}  // namespace

void MEngineScriptHost::InstallBuiltins() {
  MSetForwardedBuiltin("quit", Quit);
  MSetForwardedBuiltin("restart", Restart);
}

bool MEngineScriptHost::RegisterSceneSource(MScene* scene) {
  if (!scene || !scene->folder || !scene->baseName || !scene->name) return false;
  // For example, folder rooms and base name hall give rooms/_hall.script.
  std::string path = std::string(scene->folder->Text()) + "/_" + scene->baseName->Text() + ".script";
  std::string text;
  // When the file is missing, nothing is registered and the result is false. Otherwise the text is
  // keyed by the scene's full name, not its base name.
  if (!LoadScriptText(path.c_str(), &text)) return false;
  m_engine->Scripts().Sources().Register(scene->name->Text(), std::move(text));
  return true;
}

void MEngineScriptHost::CompileSceneScript(MScene* scene, bool withCommon) {
  // CompileScene runs even when no source file was registered, since the result of
  // RegisterSceneSource is ignored.
  if (!scene || !scene->script || scene->script->compiled) return;
  RegisterSceneSource(scene);
  m_engine->Scripts().CompileScene(scene->script, withCommon);
}

bool MEngineScriptHost::ConfigValue(MName* key, MValue* value, bool write) {
  const MConfigurationAsset* settings = m_engine->Environment().settings;
  // A write, a missing settings asset or a null key gives false and leaves *value untouched.
  if (write || !settings || !key) return false;
  const MConfigurationAsset::Entry* entry = settings->Find(key);
  if (!entry) return false;
  *value = entry->value;
  return true;
}

bool MEngineScriptHost::IsEngineVariable(MScript* script, const MName* name) {
  const MSceneWords& w = SceneWords();
  // The list is scanned linearly and compared by pointer identity, not by text.
  for (MName* bound : w.sceneVars) {
    if (bound == name) return true;
  }
  return false;
}

bool MEngineScriptHost::NewEngineObject(MScript* script, int argc, const MValue* args, MValue* result) {
  if (argc < 1) return false;
  const MValue& x = args[0];
  // The optional second argument is the element that a group or prefab is cloned or instanced
  // under.
  MElement* target = argc > 1 && args[1].Tag() == kTagElement ? args[1].As<MElement>() : nullptr;
  switch (x.Tag()) {
    case kTagElement: {
      MElement* source = x.As<MElement>();
      if (!source || !source->scene) return false;
      // Dynamic elements ('=' names) are not cloned again.
      if (source->name && source->name->Text()[0] == '=') {
        MLog(kLogError, "Script", "Element %s cannot be cloned", source->name->Text());
        *result = MValue();
        return true;
      }
      MScene* scene = source->scene;
      // Pending requests run only when a clone was made; otherwise the result is null.
      MElement* clone = scene->CloneElement(source, nullptr, true);
      if (clone) MExecuteRequests(scene, true);
      *result = clone ? clone->self : MValue();
      return true;
    }
    case kTagGroup: {
      MGroup* group = x.As<MGroup>();
      if (!group || !target) return false;
      MCloneGroupIntoElement(group, target);
      *result = target->self;
      return true;
    }
    case kTagScene: {
      MScene* prefab = x.As<MScene>();
      // A prefab cannot be instanced into its own scene, and it is loaded before instancing.
      if (!prefab || !target || !target->scene || prefab == target->scene) return false;
      prefab->Load();
      MInstanceAtTarget(target->scene, target->name, prefab, false, true);
      *result = target->self;
      return true;
    }
    default:
      return false;
  }
}

void MEngineScriptHost::StepHoverEnd(MScript* script) { m_engine->Pointer().StepHoverEnd(script); }

void MEngineScriptHost::StepTaskInput(MScript* script) { m_engine->Pointer().StepTaskInput(script); }

bool MEngineScriptHost::ObjectMember(MScript* script, const MValue& object, MName* member, int access, MValue* value) {
  if (object.Tag() != kTagItem) return MSceneScriptHost::ObjectMember(script, object, member, access, value);
  MInventory* inventory = m_engine->InventoryPtr();
  MInventoryItem* item = inventory ? inventory->ItemOf(object) : nullptr;
  if (!item) return false;
  // The bar index is remembered before the property call. If a write changed it, the item is put
  // back and moved through SetBarIndex, so the inventory makes the move itself. Reconcile follows
  // every handled write; reads change nothing.
  const int bar = item->inventoryIndex;
  const bool handled = MItemProperty(item, member, access, value, inventory->BarCount());
  if (handled && access == kPropertyWrite) {
    if (item->inventoryIndex != bar) {
      const int wanted = item->inventoryIndex;
      item->inventoryIndex = bar;
      inventory->SetBarIndex(item, wanted);
    }
    inventory->Reconcile(item);
  }
  return handled;
}
