// emit, set_ps_option, get_ps_option and save_ps. Options are set and read in the units of the
// ".particles" file (seconds, velocity x 100, colours 0-255), so that what a script tunes is what
// save_ps writes.
#include "engine/particle_builtins.h"

#include <cstdio>
#include <string>

#include "assets/asset_manager.h"
#include "assets/asset_particle_system.h"
#include "core/log.h"
#include "core/value.h"
#include "scene/element.h"
#include "scene/particle_emitter.h"
#include "scene/scene.h"
#include "script/builtins.h"
#include "script/script_machine.h"

namespace {

MElement* ElementOf(const MValue& v) { return v.Tag() == kTagElement ? v.As<MElement>() : nullptr; }
MScene* SceneOf(const MValue& v) { return v.Tag() == kTagScene ? v.As<MScene>() : nullptr; }

// The particle system a script names: a "ps_" element's, or a system already known by its name.
MParticleSystemAsset* SystemOf(const MValue& v) {
  if (MElement* e = ElementOf(v)) {
    MAsset* asset = e->visual ? e->visual->particles : nullptr;
    return asset && asset->Kind() == kAssetParticleSystem ? static_cast<MParticleSystemAsset*>(asset) : nullptr;
  }
  if (MName* name = ToName(v)) {
    MAssetManager* manager = MAssetManager::Current();
    if (!manager) return nullptr;
    const std::string path = std::string(kParticleFolder) + "/" + name->Text() + ".particles";
    return static_cast<MParticleSystemAsset*>(manager->Find(kAssetParticleSystem, path.c_str()));
  }
  return nullptr;
}

// The option letter of a text argument ("E", "emit rate" reads as E), or 0.
char LetterOf(const MValue& v) {
  MName* name = ToName(v);
  const char* text = name ? name->Text() : nullptr;
  return text && text[0] ? text[0] : 0;
}

// emit ps_element [at_element] [x y] [scene] [owner] [red green blue]
void Emit(MScriptMachine& machine, int argc, const MValue* args) {
  MParticleWorld* world = MParticleWorld::Current();
  MElement* carrier = argc > 0 ? ElementOf(args[0]) : nullptr;
  MParticleSystemAsset* system = argc > 0 ? SystemOf(args[0]) : nullptr;
  if (!world || !system) {
    MLog(kLogError, "Script", "emit: the first argument is not a particle element");
    return;
  }
  int i = 1;
  MElement* at = i < argc ? ElementOf(args[i]) : nullptr;
  if (at) ++i;
  float x = 0.0f, y = 0.0f;
  if (i < argc && args[i].IsNumber()) x = static_cast<float>(args[i++].number);
  if (i < argc && args[i].IsNumber()) y = static_cast<float>(args[i++].number);
  MScene* scene = i < argc ? SceneOf(args[i]) : nullptr;
  if (scene) ++i;
  MElement* owner = i < argc ? ElementOf(args[i]) : nullptr;
  if (owner) ++i;
  float rgb[3] = {1.0f, 1.0f, 1.0f};
  for (int k = 0; k < 3 && i < argc && args[i].IsNumber(); ++k, ++i) rgb[k] = static_cast<float>(args[i].number);
  for (float& c : rgb) c = c == c ? c : 1.0f;
  if (!(x == x)) x = 0.0f;
  if (!(y == y)) y = 0.0f;
  if (at) x += at->absX, y += at->absY;
  if (!scene) scene = owner ? owner->scene : at ? at->scene : nullptr;
  if (!scene && machine.script) scene = static_cast<MScene*>(machine.script->scene);
  if (!scene && carrier) scene = carrier->scene;
  world->Emit(system, carrier, scene, owner, x, y, rgb[0], rgb[1], rgb[2]);
}

// set_ps_option ps letter values...: the values go through the file's own line reader, so they take
// its defaults and conversions. set_ps_option ps "O" letter [on] sets or clears one flag.
void SetPsOption(MScriptMachine&, int argc, const MValue* args) {
  MParticleSystemAsset* system = argc > 0 ? SystemOf(args[0]) : nullptr;
  const char letter = argc > 1 ? LetterOf(args[1]) : 0;
  if (!system || !letter) return;
  if (letter == 'O') {
    const char flag = argc > 2 ? LetterOf(args[2]) : 0;
    const bool on = argc > 3 ? args[3].IsNumber() && args[3].number >= 0.5 : true;
    system->Values().SetFlag(flag, on);
    return;
  }
  std::string line(1, letter);
  for (int i = 2; i < argc && i < 10; ++i) {
    line += ' ';
    if (args[i].IsNumber()) {
      char number[64];
      const double n = args[i].number;
      std::snprintf(number, sizeof number, "%.6f", n == n ? n : 0.0);
      line += number;
    } else if (MName* name = ToName(args[i])) {
      line += name->Text();
    }
  }
  system->ReadLine(&line[0]);
}

// get_ps_option ps letter [index]: the value as save_ps writes it; for "O" the index is a flag letter.
void GetPsOption(MScriptMachine& machine, int argc, const MValue* args) {
  MParticleSystemAsset* system = argc > 0 ? SystemOf(args[0]) : nullptr;
  const char letter = argc > 1 ? LetterOf(args[1]) : 0;
  int index = 0;
  if (argc > 2) {
    const double n = args[2].IsNumber() ? args[2].number : -1.0;
    index = args[2].IsNumber() ? (n >= 0.0 && n < 16.0 ? static_cast<int>(n) : -1) : LetterOf(args[2]);
  }
  double value = 0.0;
  if (system && letter && system->OptionValue(letter, index, &value))
    machine.Push(MValue::Number(value));
  else
    machine.Push(MValue());
}

// save_ps ps: writes the system's file back, inside the game's folders only.
void SavePs(MScriptMachine&, int argc, const MValue* args) {
  if (MParticleSystemAsset* system = argc > 0 ? SystemOf(args[0]) : nullptr) system->Save();
}

}  // namespace

void MInstallParticleBuiltins() {
  MSetForwardedBuiltin("emit", Emit);
  MSetForwardedBuiltin("set_ps_option", SetPsOption);
  MSetForwardedBuiltin("get_ps_option", GetPsOption);
  MSetForwardedBuiltin("save_ps", SavePs);
}
