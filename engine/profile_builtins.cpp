// The profile and game-property built-ins: they pass their arguments to the current MProfiles and
// MGameProperties (installed by the engine and the application).
#include "engine/profile_builtins.h"

#include "core/array.h"
#include "engine/game_properties.h"
#include "engine/profiles.h"
#include "script/builtins.h"
#include "script/script_machine.h"
#include "script/script_value.h"

namespace {

MProfiles* g_profiles = nullptr;
void (*g_resetProgress)(void*) = nullptr;
void* g_resetProgressUser = nullptr;

// A slot argument: a number rounded half away from zero; anything else is no slot.
int SlotArgument(int argc, const MValue* args, int i) {
  if (i >= argc || !args[i].IsNumber()) return 0;
  const int64_t n = ToInteger(args[i]);
  return n < 0 || n > 1000 ? 0 : static_cast<int>(n);
}

// save_profiles: writes the profile list.
void SaveProfiles(MScriptMachine&, int, const MValue*) {
  if (g_profiles) g_profiles->SaveProfileList();
}

// reset_profiles: the list and every profile file go.
void ResetProfiles(MScriptMachine&, int, const MValue*) {
  if (g_profiles) g_profiles->ResetProfiles();
}

// save_new_profile: the variables of the current profile are saved at the next game tick.
void SaveNewProfile(MScriptMachine&, int, const MValue*) {
  if (g_profiles) g_profiles->Request(kProfileRequestVariables);
}

// delete_profile n
void DeleteProfile(MScriptMachine&, int argc, const MValue* args) {
  if (g_profiles) g_profiles->DeleteProfile(SlotArgument(argc, args, 0));
}

// reset_profile: the per-profile progress counters and the "?" variables start over.
void ResetProfile(MScriptMachine&, int, const MValue*) {
  if (g_resetProgress) g_resetProgress(g_resetProgressUser);
  if (g_profiles) g_profiles->ResetProfileVariables();
}

// save_profile_state [n]: saves slot n now (1 on success); without n a full save of the current profile
// at the next game tick.
void SaveProfileState(MScriptMachine& machine, int argc, const MValue* args) {
  if (!g_profiles) return;
  if (argc < 1 || args[0].IsNull()) {
    g_profiles->Request(kProfileRequestFull);
    return;
  }
  machine.Push(MValue::Number(g_profiles->SaveSlot(SlotArgument(argc, args, 0)) ? 1 : 0));
}

// load_profile_state n [sections]: LoadResult (also given as the result).
void LoadProfileState(MScriptMachine& machine, int argc, const MValue* args) {
  if (!g_profiles) return;
  int sections = kProfileVariables | kProfileGameState;
  if (argc > 1 && args[1].IsNumber()) sections = static_cast<int>(ToInteger(args[1])) & (kProfileVariables | kProfileGameState);
  machine.Push(MValue::Number(g_profiles->LoadProfileState(SlotArgument(argc, args, 0), sections)));
}

// get_profile_info n [array]: the base file's "?" variables become members of the array (named without
// the "?"); 1 on success.
void GetProfileInfo(MScriptMachine& machine, int argc, const MValue* args) {
  MArray* into = argc > 1 && args[1].Tag() == kTagArray ? args[1].As<MArray>() : nullptr;
  const bool ok = g_profiles && g_profiles->GetProfileInfo(SlotArgument(argc, args, 0), into);
  machine.Push(MValue::Number(ok ? 1 : 0));
}

// get_game_property name
void GetGameProperty(MScriptMachine& machine, int argc, const MValue* args) {
  MGameProperties* properties = MCurrentGameProperties();
  MName* name = argc > 0 ? ToName(args[0]) : nullptr;
  if (!properties || !name) {
    machine.Push(MValue());
    return;
  }
  machine.Push(MGameProperties::ValueOf(properties->Get(name)));
}

// set_game_property name value
void SetGameProperty(MScriptMachine&, int argc, const MValue* args) {
  MGameProperties* properties = MCurrentGameProperties();
  MName* name = argc > 0 ? ToName(args[0]) : nullptr;
  if (properties && name) properties->Set(name, argc > 1 ? args[1].Plain() : MValue());
}

}  // namespace

void MSetCurrentProfiles(MProfiles* profiles) { g_profiles = profiles; }
MProfiles* MCurrentProfiles() { return g_profiles; }

void MSetResetProgressHook(void (*hook)(void*), void* user) {
  g_resetProgress = hook;
  g_resetProgressUser = user;
}

void MInstallProfileBuiltins() {
  MSetForwardedBuiltin("save_profiles", SaveProfiles);
  MSetForwardedBuiltin("reset_profiles", ResetProfiles);
  MSetForwardedBuiltin("save_new_profile", SaveNewProfile);
  MSetForwardedBuiltin("delete_profile", DeleteProfile);
  MSetForwardedBuiltin("reset_profile", ResetProfile);
  MSetForwardedBuiltin("save_profile_state", SaveProfileState);
  MSetForwardedBuiltin("load_profile_state", LoadProfileState);
  MSetForwardedBuiltin("get_profile_info", GetProfileInfo);
  MSetForwardedBuiltin("get_game_property", GetGameProperty);
  MSetForwardedBuiltin("set_game_property", SetGameProperty);
}
