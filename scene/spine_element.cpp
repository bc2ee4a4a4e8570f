/*
 * Connects Spine skeleton assets on scene elements to the scene renderer and to scripts.
 * MInstallSpineHooks stores the renderer at file scope and sets two capture-less hooks. One
 * advances a skeleton's clock; the other draws the skeleton at the element's absolute position,
 * scale and angle, asking the renderer's material hook for the element's shader. The built-ins
 * spine_play and spine_stop take an element from their first argument and act on its Spine asset,
 * and MSpinePlay also marks the element dirty.
 */
#include "scene/spine_element.h"

#include <cmath>

#include "assets/asset_spine.h"
#include "core/log.h"
#include "render/renderer.h"
#include "scene/element.h"
#include "scene/scene_render.h"
#include "script/builtins.h"
#include "script/script_machine.h"

namespace {

// Kept at file scope because the hooks are plain function pointers and cannot capture the
// renderer; it stays null until MInstallSpineHooks runs.
MSceneRenderer* gRenderer = nullptr;  // for the element's shader material

MSpineAsset* SpineOf(const MElement* e) {
  // Every link of the chain is checked, and the asset's kind must be Spine before the cast.
  if (!e || !e->visual || !e->visual->spine || e->visual->spine->Kind() != kAssetSpine) return nullptr;
  return static_cast<MSpineAsset*>(e->visual->spine);
}

MElement* ElementArg(int argc, const MValue* args, int i) {
  return i < argc && args[i].Tag() == kTagElement ? args[i].As<MElement>() : nullptr;
}

float FloatArg(int argc, const MValue* args, int i) {
  const double v = i < argc ? ToNumber(args[i]) : 0.0;
  return std::isfinite(v) ? float(v) : 0.0f;
}

// spine_play element animation [loop] [start time] [mix duration]
void SpinePlay(MScriptMachine& machine, int argc, const MValue* args) {
  // Refused while the machine runs an init section.
  if (machine.inInit) {
    MLog(kLogError, "Script", "Spine animation cannot be played in init");
    return;
  }
  MElement* e = ElementArg(argc, args, 0);
  const MName* name = argc > 1 ? ToName(args[1]) : nullptr;
  if (!e || !name) return;
  // Looping is on only when the third argument is an integer above 0; start time and mix duration
  // default to 0 when absent or not finite.
  MSpinePlay(e, name->Text(), argc > 2 && ToInteger(args[2]) > 0, FloatArg(argc, args, 3), FloatArg(argc, args, 4));
}

// spine_stop element
void SpineStop(MScriptMachine&, int argc, const MValue* args) {
  if (MSpineAsset* spine = SpineOf(ElementArg(argc, args, 0))) spine->Stop();
}

}  // namespace

bool MSpinePlay(MElement* element, const char* animation, bool loop, float startTime, float mixDuration) {
  MSpineAsset* spine = SpineOf(element);
  if (!spine) return false;
  // A playing skeleton keeps its element in the scene's changed list, where its clock ticks.
  element->dirty = 1;
  return spine->Request(animation, loop, startTime, mixDuration);
}

void MInstallSpineHooks(MSceneRenderer* renderer) {
  gRenderer = renderer;
  if (!renderer) return;
  MSceneRenderHooks& hooks = renderer->Hooks();
  hooks.advanceSpine = [](MElement* e, void*) {
    // Each call moves the skeleton's clock by a fixed step of 0.01 rather than by a measured frame
    // time.
    if (MSpineAsset* spine = SpineOf(e)) spine->Advance(0.01f);
  };
  hooks.drawSpine = [](MElement* e, MColor color, int blend, void*) {
    MSpineAsset* spine = SpineOf(e);
    // Returning false tells the renderer nothing was drawn, for example while the asset is still
    // loading.
    if (!spine || !spine->IsLoaded()) return false;
    MMaterial* material = nullptr;
    const MMaterialParam* params = nullptr;
    // As with images, the material is looked up only when the element's shader flag is set;
    // otherwise material and params stay null.
    if ((e->flags & kElementShader) && gRenderer) {
      const MSceneRenderHooks& h = gRenderer->Hooks();
      if (h.material) material = h.material(e, &params, h.user);
    }
    MSpinePlacement place;
    place.x = e->absX;
    place.y = e->absY;
    place.scaleX = e->absSx;
    place.scaleY = e->absSy;
    place.angle = e->absAngle;
    return spine->Draw(MRenderer::Get(), material, params, place, color, blend);
  };
}

void MInstallSpineBuiltins() {
  MSetForwardedBuiltin("spine_play", SpinePlay);
  MSetForwardedBuiltin("spine_stop", SpineStop);
}
