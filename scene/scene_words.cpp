/*
 * Interns the scene layer's fixed names once and maps property names back to ids. Vocab builds a
 * single Vocabulary on first use, and SceneWords and PropertyOf both go through it, so whichever
 * runs first does the interning. Each text table is indexed by its enum's values, so each table's
 * order must match its enum exactly.
 */
#include "scene/scene_words.h"

#include <unordered_map>

namespace {

// One text per MSceneVar, in enum order.
const char* const kSceneVarTexts[kSceneVarCount] = {
    "Parent_scene", "Scene_name", "Scene_path", "Scene_base_name", "District_index", "Zoom_scale",
    "Zoom_scale_x", "Zoom_scale_y", "Zoom_alpha", "Zoom_camera_scale", "Zoom_camera_offset",
    "Background_blackness_alpha", "ROOT_SCENE_X", "ROOT_SCENE_Y", "camera_x", "camera_y", "camera_scale",
    "camera_scale_x", "camera_scale_y", "Pointer_x", "Pointer_y", "Is_passive_scene", "No_inventory",
    "No_pointer", "No_hud", "Layer", "Is_serializable", "Open_time", "Close_time", "Is_opened",
    "music_volume", "ambient", "ambient_other", "inventory_forced", "inventory_hidden", "hud_hidden",
    "zoom_element", "is_blocked", "Is_main_scene", "Is_play_scene", "Is_system_scene", "Is_gameplay_scene",
    "Is_prefab_scene", "Is_zoom_zone", "Is_zoom_scene", "Is_puzzle", "Is_match_three", "Is_minishow",
    "Is_ho_scene", "Is_item_scene"};

// Index 0 is kPropNone. It is never interned because the constructor's loop starts at 1.
const char* const kPropertyTexts[kPropertyCount] = {
    "", "scene", "name", "array", "index", "parent", "x", "y", "z", "angle", "w", "h", "alpha", "offset_x",
    "offset_y", "offset_z", "is_active", "is_visible", "is_hintable", "abs_x", "abs_y", "abs_z", "abs_angle",
    "abs_sx", "abs_sy", "abs_w", "abs_h", "Parallax_factor_x", "Parallax_factor_y", "scale", "scale_x",
    "scale_y", "time", "start_time", "loop_time", "anim_speed", "video_playing", "get_image", "has_hotspot",
    "hotspot", "chars_count", "chars_speed", "camera_scene", "xstretch", "crop_element", "asset_name", "count",
    "volume", "cfg_volume", "loop", "inter_scene_fx", "use_sound_volume", "random_seek", "is_music",
    "is_playing", "used_count", "Total_count", "item_scene", "element", "item_click_task", "holder",
    "hover_ps", "hover_front_ps", "inventory_index"};

// Row by row. The empty centre entry is never interned and stays null.
const char* const kAnchorTexts[kAnchorCount] = {"root_top_left", "root_top",    "root_top_right",
                                                "root_left",     "",            "root_right",
                                                "root_bottom_left", "root_bottom", "root_bottom_right"};

struct Vocabulary {
  MSceneWords words;
  // Keyed by the interned pointer, so a lookup matches only a name interned from the same text.
  std::unordered_map<const MName*, MPropertyId> properties;

  Vocabulary() {
    for (int i = 0; i < kSceneVarCount; ++i) words.sceneVars[i] = InternPermanent(kSceneVarTexts[i]);
    for (int i = 1; i < kPropertyCount; ++i) {
      words.properties[i] = InternPermanent(kPropertyTexts[i]);
      // Builds the reverse map. If two property texts were equal, emplace would keep the first id.
      properties.emplace(words.properties[i], static_cast<MPropertyId>(i));
    }
    for (int i = 0; i < kAnchorCount; ++i) words.anchors[i] = i == 4 ? nullptr : InternPermanent(kAnchorTexts[i]);
    // Names that are not in the enums. Each entry pairs a field of `words` with its text, and
    // Register fills the fields.
    const MNameEntry entries[] = {
        {&words.root, "root"},
        {&words.camera, "camera"},
        {&words.templateRoot, "_template_root"},
        {&words.templateRootVar, "template_root"},
        {&words.textKey, "text_key"},
        {&words.rootOffsetX, "Root_offset_x"},
        {&words.rootOffsetY, "Root_offset_y"},
        {&words.allArray, "ALL[]"},
        {&words.game, "game"},
        {&words.splash, "splash"},
        {&words.ho, "ho"},
        {&words.isPlaySceneList, "is_play_scene"},
        {&words.isGameplaySceneList, "is_gameplay_scene"},
        {&words.prefabZz, "prefab_zz"},
        {&words.prefabPlay, "prefab_play"},
        {&words.prefabGameplay, "prefab_gameplay"},
        {&words.prefabItem, "prefab_item"},
        {&words.prefabHo, "prefab_ho"},
        {&words.prefabPz, "prefab_pz"},
        {&words.prefabMs, "prefab_ms"},
        {&words.prefabM3, "prefab_m3"},
        {&words.prefabHoGlitter, "prefab_ho_glitter"},
        {&words.loopTime, "loop_time"},
    };
    Names().Register(entries, sizeof entries / sizeof entries[0]);
  }
};

Vocabulary& Vocab() {
  // A function-local static, built on the first call (thread-safe since C++11) and kept until
  // exit.
  static Vocabulary vocabulary;
  return vocabulary;
}

}  // namespace

const MSceneWords& SceneWords() { return Vocab().words; }

MPropertyId PropertyOf(const MName* name) {
  const auto& map = Vocab().properties;
  auto it = map.find(name);
  // Unknown or non-property names map to kPropNone, which callers can use as a "not a property"
  // result.
  return it == map.end() ? kPropNone : it->second;
}
