// Built-ins whose work belongs to the scene, engine, sound and render layers. The names are registered
// here with a forwarding callback each; the layer that does the work installs its function with
// MSetForwardedBuiltin (any time, before or after the engine starts). Until then a call does nothing
// and a built-in with a result gives null.
#include <cstring>
#include <utility>

#include "script/builtins.h"

namespace {

struct ForwardRow {
  const char* name;
  int resultMode;
};

// clang-format off
constexpr ForwardRow kForwardRows[] = {
    // element control
    {"show", 0}, {"hide", 0}, {"move", 0}, {"set_z", 0}, {"rotate", 0}, {"blend", 0}, {"set_image", 0},
    {"set_size", 0}, {"set_stretching", 0}, {"set_hover", 0}, {"set_text_align", 0}, {"set_text_props", 0},
    {"check_hit", 1}, {"check_collision", 1}, {"get_image_w", 1}, {"get_image_h", 1}, {"get_text_w", 1},
    {"get_text_h", 1}, {"apply_camera", 0}, {"unapply_camera", 0}, {"get_hint_offset", 0}, {"reset_object", 0},
    // animation
    {"animate", 0}, {"animate_fx", 0}, {"fadein", 0}, {"fadein_fx", 0}, {"fadeout", 0}, {"fadeout_fx", 0},
    {"blendin", 0}, {"blendin_fx", 0}, {"blendout", 0}, {"blendout_fx", 0},
    // particles; active state of elements and tasks
    {"emit", 0}, {"set_ps_option", 0}, {"get_ps_option", 1}, {"save_ps", 0}, {"start", 0}, {"stop", 0},
    {"reset", 0},
    // sound
    {"music", 0}, {"ambient", 0}, {"sound", 0}, {"voice", 0},
    // inventory
    {"take", 0}, {"untake", 0}, {"use", 0}, {"replace", 0}, {"pick_item", 0}, {"reset_inventory", 0},
    {"start_picking_anim", 0}, {"render_picking_animations", 0}, {"render_inventory", 0},
    {"get_scale_factor", 1},
    // scene flow
    {"goto", 0}, {"open", 0}, {"close", 0}, {"quit", 0}, {"restart", 0},
    // hints
    {"engine_request_hint", 1}, {"engine_request_hint_glitter", 1},
    // profiles
    {"reset_profile", 0}, {"delete_profile", 0}, {"load_profile_state", 0}, {"save_profile_state", 0},
    {"save_new_profile", 0}, {"get_profile_info", 1}, {"reset_profiles", 0}, {"save_profiles", 0},
    // options
    {"set_option_forced_language", 0}, {"set_option_fullscreen_mode", 0}, {"set_option_aspect_ratio", 0},
    {"set_option_hardware_cursor", 0}, {"set_option_music_volume", 0}, {"set_option_ambient_volume", 0},
    {"set_option_sound_volume", 0}, {"set_option_voice_volume", 0}, {"check_fullscreen_mode", 0},
    {"load_options", 0}, {"save_options", 0},
    // game properties
    {"get_game_property", 1}, {"set_game_property", 0},
    // text images
    {"render_text", 0}, {"render_image", 0},
    // platform
    {"show_keyboard", 0}, {"hide_keyboard", 0}, {"show_ios_keyboard", 0}, {"hide_ios_keyboard", 0},
    {"save_to_music", 0}, {"save_to_photos", 0}, {"get_device_roll", 1}, {"get_device_pitch", 1},
    {"get_device_yaw", 1}, {"load_strategy_guide_info", 0},
    // rendering
    {"set_shader", 0}, {"set_shader_param", 0}, {"spine_play", 0}, {"spine_stop", 0},
    // localization
    {"has_local_text", 1}, {"get_local_text", 1}, {"set_local_text", 0},
};
// clang-format on
constexpr size_t kForwardCount = sizeof kForwardRows / sizeof kForwardRows[0];

MBuiltinFn g_forwarded[kForwardCount] = {};

// One callback per row, so a call reaches its installed function without looking the name up.
template <size_t kIndex>
void Forward(MScriptMachine& machine, int argc, const MValue* args) {
  if (MBuiltinFn fn = g_forwarded[kIndex]) fn(machine, argc, args);
}

template <size_t... kIndices>
constexpr auto MakeForwarders(std::index_sequence<kIndices...>) {
  struct Table {
    MBuiltinFn fn[sizeof...(kIndices)];
  };
  return Table{{&Forward<kIndices>...}};
}

constexpr auto kForwarders = MakeForwarders(std::make_index_sequence<kForwardCount>());

}  // namespace

bool MSetForwardedBuiltin(const char* name, MBuiltinFn fn) {
  for (size_t i = 0; i < kForwardCount; ++i) {
    if (std::strcmp(kForwardRows[i].name, name) == 0) {
      g_forwarded[i] = fn;
      return true;
    }
  }
  return false;
}

void RegisterForwardedBuiltins(MScriptSystem& system) {
  for (size_t i = 0; i < kForwardCount; ++i) {
    system.RegisterBuiltin(kForwardRows[i].name, kForwarders.fn[i], kForwardRows[i].resultMode);
  }
}
