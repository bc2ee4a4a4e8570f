/*
 * Puts shader assets and named float parameters on scene elements for scripts. set_shader and
 * set_shader_param check their script arguments, then run MSetElementShader or
 * MSetElementShaderParam on each element MForEachElementOf yields from the first argument. The
 * shader asset lives on the element's visual, and the kElementShader flag says whether drawing
 * should use it. The parameters form a singly linked list on the element, with entries taken from
 * the owning world's shader-parameter pool. MElementMaterial is the read side used at draw time,
 * and MCopyElementShader carries the flag and parameters over to a clone.
 */
#include "scene/shader_builtins.h"

#include <cmath>
#include <cstring>
#include <string>

#include "assets/asset_manager.h"
#include "assets/asset_shader.h"
#include "core/log.h"
#include "core/value.h"
#include "render/material.h"
#include "scene/element.h"
#include "scene/element_builtins.h"
#include "scene/scene.h"
#include "scene/scene_world.h"
#include "script/builtins.h"
#include "script/script_machine.h"

namespace {

// Narrows a generic asset to a shader asset by its kind tag; any other kind, or null, gives null,
// so callers need to test only one pointer.
MShaderAsset* ShaderOf(MAsset* asset) {
  return asset && asset->Kind() == kAssetShader ? static_cast<MShaderAsset*>(asset) : nullptr;
}

// set_shader objects [name]: no name (or an empty one) takes the shader away.
void SetShader(MScriptMachine&, int argc, const MValue* args) {
  if (argc < 1) return;
  MName* name = argc > 1 ? ToName(args[1]) : nullptr;
  const char* text = name ? name->Text() : nullptr;
  // The lambda captures nothing, so it converts to the plain callback; the name travels through
  // the user pointer and is cast back to const char* inside.
  MForEachElementOf(args[0], [](MElement* e, void* user) { MSetElementShader(e, static_cast<const char*>(user)); },
                    const_cast<char*>(text));
}

// set_shader_param objects name v1 [v2 [v3 [v4]]], or set_shader_param objects name target_element.
void SetShaderParam(MScriptMachine&, int argc, const MValue* args) {
  MName* name = argc > 1 ? ToName(args[1]) : nullptr;
  const bool target = argc > 2 && args[2].Tag() == kTagElement;
  // argc also counts the objects and the name, so 3 to 6 means 1 to 4 values; for example
  // "set_shader_param objs tint 1 0.5" has argc 4. An element as the third argument is accepted
  // only with nothing after it, and is then refused below.
  if (argc < 3 || argc > 6 || !name || !name->Text()[0] || (target && argc > 3)) {
    MLog(kLogError, "Script", "set_shader_param invalid parameters.");
    return;
  }
  if (target) {
    // Materials read one texture, the drawn one; a second texture for a render target has no place.
    MLog(kLogError, "Script", "set_shader_param: '%s' cannot take a render target: materials read only the drawn texture",
         name->Text());
    return;
  }
  // Bundles the arguments so that one user pointer carries them to the per-element callback; for
  // argc 4, count is 2 and v holds the two values followed by zeros.
  struct Values {
    const char* name;
    float v[4];
    int count;
  } values = {name->Text(), {0, 0, 0, 0}, argc - 2};
  for (int i = 0; i < values.count; ++i) {
    const double n = ToNumber(args[2 + i]);
    // NaN and infinities become 0 rather than reaching the material.
    values.v[i] = std::isfinite(n) ? static_cast<float>(n) : 0.0f;
  }
  MForEachElementOf(
      args[0],
      [](MElement* e, void* user) {
        const Values* v = static_cast<const Values*>(user);
        MSetElementShaderParam(e, v->name, v->v, v->count);
      },
      &values);
}

}  // namespace

bool MSetElementShader(MElement* element, const char* name) {
  if (!element || !element->visual) return false;
  MVisual* visual = element->visual;
  MAssetManager* manager = MAssetManager::Current();
  MAsset* asset = nullptr;
  // Without a name or an asset manager, asset stays null, so the steps below drop the current
  // shader.
  if (name && name[0] && manager) {
    const std::string path = std::string(kShaderFolder) + "/" + name;
    asset = manager->Get(kAssetShader, path.c_str());
  }
  // The new asset is acquired before the old one is released; asking again for the same asset
  // changes no counts.
  if (asset != visual->shader) {
    if (asset) manager->Acquire(asset, true);
    if (visual->shader && manager) manager->Release(visual->shader);
    visual->shader = asset;
  }
  const MShaderAsset* shader = ShaderOf(asset);
  // Only a shader whose material exists turns the flag on; a name that finds no asset, or a shader
  // without a material, clears the flag, though such a shader is still kept on the visual.
  if (shader && shader->Material()) {
    element->flags |= kElementShader | kElementScriptChanged;
    element->dirty = 1;
    return true;
  }
  element->flags &= ~uint32_t(kElementShader);
  return false;
}

bool MSetElementShaderParam(MElement* element, const char* name, const float* values, int count) {
  if (!element || !name || count < 1 || count > 4) return false;
  MMaterialParam* last = nullptr;
  int entries = 0;
  // Walks the list both to find an entry with the same name and to remember the tail and the count
  // for appending.
  for (MMaterialParam* p = element->shaderParams; p; p = const_cast<MMaterialParam*>(p->next)) {
    if (std::strcmp(p->name, name) == 0) {
      // An existing name is overwritten in place and keeps its list position; unused slots are
      // zeroed, so setting 1 value after 3 leaves 0 in the last three slots.
      p->kind = count;
      for (int i = 0; i < 4; ++i) p->values[i] = i < count ? values[i] : 0.0f;
      return true;
    }
    last = p;
    ++entries;
  }
  MSceneWorld* world = element->scene ? element->scene->world : nullptr;
  // The cap counts entries already on the list, so the 33rd distinct name is refused; an element
  // without a scene or world is refused too, because the pool belongs to the world.
  if (entries >= kMaxShaderParams || !world) {
    MLog(kLogError, "Script", "set_shader_param: %s keeps at most %d shader parameters; '%s' is not set",
         element->name ? element->name->Text() : "an element", kMaxShaderParams, name);
    return false;
  }
  MMaterialParam* entry = world->NewShaderParam();
  if (!entry) return false;
  entry->name = name;
  entry->kind = count;
  for (int i = 0; i < 4; ++i) entry->values[i] = i < count ? values[i] : 0.0f;
  // Appending at the tail keeps parameters in the order they were first set.
  if (last)
    last->next = entry;
  else
    element->shaderParams = entry;
  return true;
}

void MCopyElementShader(const MElement* source, MElement* clone) {
  if (!source || !clone) return;
  // Only the kElementShader bit comes from the source; the clone's other flags stay, and the
  // shader asset on the clone's visual is not changed here.
  clone->flags = (clone->flags & ~uint32_t(kElementShader)) | (source->flags & kElementShader);
  // Each copied entry goes through MSetElementShaderParam, so the clone's cap and its existing
  // names apply; entries marked skip are not copied.
  for (const MMaterialParam* p = source->shaderParams; p; p = p->next)
    if (!p->skip) MSetElementShaderParam(clone, p->name, p->values, p->kind);
}

MMaterial* MElementMaterial(const MElement* element, const MMaterialParam** params) {
  // The flag is tested first, so a cleared flag hides a shader that the visual still holds.
  if (!element || !(element->flags & kElementShader) || !element->visual) return nullptr;
  const MShaderAsset* shader = ShaderOf(element->visual->shader);
  MMaterial* material = shader ? shader->Material() : nullptr;
  // params is written only when a material is returned; otherwise the caller's value is left
  // unchanged.
  if (material && params) *params = element->shaderParams;
  return material;
}

void MInstallShaderBuiltins() {
  MSetForwardedBuiltin("set_shader", SetShader);
  MSetForwardedBuiltin("set_shader_param", SetShaderParam);
}
