// Scene settings from a project's data/game.cfg, for programs that read scenes without an engine.
#include <string>

#include "assets/key_file.h"
#include "scene/scene_config.h"
#include "scene/scene_world.h"

// A null out or a config that fails to load leaves out untouched.
void MReadSceneSettings(const char* gameConfig, MSceneSettings* out) {
  MSceneConfig cfg;
  if (!out || !cfg.Load(gameConfig)) return;
  // A key never interned as a name yields the fallback without consulting the config.
  auto number = [&](const char* key, double fallback) {
    MName* name = Names().Find(key);
    return name ? cfg.Number(name, fallback) : fallback;
  };
  auto text = [&](const char* key, const std::string& fallback) {
    MName* name = Names().Find(key);
    const MSceneConfigEntry* entry = name ? cfg.Find(name) : nullptr;
    // Only text entries count; any other value type falls back.
    return entry && entry->value.IsText() ? std::string(entry->value.As<MName>()->Text()) : fallback;
  };
  // Screen size keeps out's current values when absent and rounds half away, e.g. 1279.5 gives
  // 1280.
  out->screenWidth = static_cast<int>(RoundHalfAway(number("BuildScreenW", out->screenWidth)));
  out->screenHeight = static_cast<int>(RoundHalfAway(number("BuildScreenH", out->screenHeight)));
  // These flags default to false when absent, except BuildIsCE, which defaults to true.
  out->supportMScene = number("BuildSupportMScene", 0) != 0;
  out->supportOldStyleScenes = number("BuildSupportOldStyleScenes", 0) != 0;
  out->preloadSounds = number("BuildPreloadSounds", 0) != 0;
  out->collectorsEdition = number("BuildIsCE", 1) != 0;
  out->hotspotIncrement = static_cast<float>(number("hotspot_size_increment", 0));
  out->hotspotIncrementPuzzles = static_cast<float>(number("hotspot_size_increment_puzzles", 0));
  out->hotspotIncrementHos = static_cast<float>(number("hotspot_size_increment_hos", 0));
  out->soundExtension = text("BuildSoundsExtensions", out->soundExtension);
  out->musicExtension = text("BuildMusicExtensions", out->musicExtension);
  std::string language;
  // The language is replaced only when the key is read from language.txt.
  if (MReadKey("data/language.txt", "Language", &language, 16)) out->language = language;
}
