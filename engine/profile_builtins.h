// The profile built-ins (save_profiles, reset_profiles, save_new_profile, delete_profile, reset_profile,
// save_profile_state, load_profile_state, get_profile_info) and the game-property built-ins
// (get_game_property, set_game_property).
#pragma once

class MProfiles;

/// Installs the ten built-ins (MSetForwardedBuiltin); they act on the current profiles and properties.
void MInstallProfileBuiltins();
/// The profiles the built-ins act on (not owned; null: the built-ins do nothing).
void MSetCurrentProfiles(MProfiles* profiles);
MProfiles* MCurrentProfiles();
/// Called by `reset_profile` to clear the engine's per-profile progress counters (null: none).
void MSetResetProgressHook(void (*hook)(void*), void* user);
