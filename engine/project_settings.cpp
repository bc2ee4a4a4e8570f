// The project settings of data/game.cfg, read by key tables: one row per key, its member and its kind.
#include "engine/project_settings.h"

#include <cstdio>

#include "assets/configuration_asset.h"
#include "core/log.h"
#include "scene/scene_world.h"

namespace {

// Each row pairs a key with a member pointer of its kind, so one loop per table fills the settings
// without a line per key.
struct NumberSetting {
  const char* key;
  double MProjectSettings::*member;
};
struct FlagSetting {
  const char* key;
  bool MProjectSettings::*member;
};
struct WholeSetting {
  const char* key;
  int MProjectSettings::*member;
};
struct TextSetting {
  const char* key;
  std::string MProjectSettings::*member;
};

// Values are copied unchanged as doubles.
const NumberSetting kNumbers[] = {
    {"BuildScreenW", &MProjectSettings::screenWidth},
    {"BuildScreenH", &MProjectSettings::screenHeight},
    {"BuildSplashTime", &MProjectSettings::splashTime},
    {"BuildSplashFadeTime", &MProjectSettings::splashFadeTime},
    {"BuildGlobalFontScaling", &MProjectSettings::globalFontScaling},
    {"BuildTouchTooltipOffsetX", &MProjectSettings::touchTooltipOffsetX},
    {"BuildTouchTooltipOffsetY", &MProjectSettings::touchTooltipOffsetY},
    {"BuildSupportIngameSaves", &MProjectSettings::supportIngameSaves},
    {"BuildBackgroundSaves", &MProjectSettings::backgroundSaves},
    {"BuildDragOffset", &MProjectSettings::dragOffset},
    {"BuildDragTakenOffset", &MProjectSettings::dragTakenOffset},
    {"hotspot_size_increment", &MProjectSettings::hotspotSizeIncrement},
    {"hotspot_size_increment_puzzles", &MProjectSettings::hotspotSizeIncrementPuzzles},
    {"hotspot_size_increment_hos", &MProjectSettings::hotspotSizeIncrementHos},
};

// Switches: any number other than 0 turns them on.
const FlagSetting kFlags[] = {
    {"BuildIsCE", &MProjectSettings::collectorsEdition},
    {"BuildIsSteam", &MProjectSettings::steam},
    {"BuildIsSurvey", &MProjectSettings::survey},
    {"BuildSupportMScene", &MProjectSettings::supportMScene},
    {"BuildSupportOldStyleScenes", &MProjectSettings::supportOldStyleScenes},
    {"BuildMergeTextKeyAndText", &MProjectSettings::mergeTextKeyAndText},
    {"BuildReportNonSerializableVariables", &MProjectSettings::reportNonSerializableVariables},
    {"BuildClickAfterLoading", &MProjectSettings::clickAfterLoading},
    {"BuildVideoPlaybackPreload", &MProjectSettings::videoPlaybackPreload},
    {"BuildFontScaling", &MProjectSettings::fontScaling},
    {"BuildPreloadSounds", &MProjectSettings::preloadSounds},
    {"BuildCropElementSavegameFix", &MProjectSettings::cropElementSavegameFix},
    {"BuildEnableBackgroundResourceReleaser", &MProjectSettings::enableBackgroundResourceReleaser},
};

// Whole numbers, rounded half away from zero.
const WholeSetting kWholes[] = {
    {"BuildForceAspectRatio", &MProjectSettings::forceAspectRatio},
    {"BuildDefaultOrientation", &MProjectSettings::defaultOrientation},
    {"MinPakVersion", &MProjectSettings::minPakVersion},
};

const TextSetting kTexts[] = {
    {"BuildVersion", &MProjectSettings::version},
    {"BuildTitleName", &MProjectSettings::titleName},
    {"BuildGameName", &MProjectSettings::gameName},
    {"BuildDeveloperName", &MProjectSettings::developerName},
    {"BuildGameTitleLocKey", &MProjectSettings::gameTitleLocKey},
    {"BuildSupportedExtensions", &MProjectSettings::supportedExtensions},
    {"BuildSplashScreens", &MProjectSettings::splashScreens},
    {"BuildTexturesExt", &MProjectSettings::texturesExt},
    {"BuildAtlasTexturesExtensions", &MProjectSettings::atlasTexturesExtensions},
    {"BuildCompressedTextureFormats", &MProjectSettings::compressedTextureFormats},
    {"BuildSoundsExtensions", &MProjectSettings::soundsExtensions},
    {"BuildMusicExtensions", &MProjectSettings::musicExtensions},
    {"BuildProfilesListExt", &MProjectSettings::profilesListExt},
    {"BuildSavegameExt", &MProjectSettings::savegameExt},
    {"BuildInventoryLocalizationPrefix", &MProjectSettings::inventoryLocalizationPrefix},
    {"BuildSupportedLanguages", &MProjectSettings::supportedLanguages},
    {"BuildLocalizationReplaceChar", &MProjectSettings::localizationReplaceChar},
};

// A whole-number setting far outside int range saturates instead of overflowing.
int ClampToInt(int64_t value) {
  // The limits are ±2147483647, so a value at INT_MIN itself becomes -2147483647.
  if (value > 2147483647) return 2147483647;
  if (value < -2147483647) return -2147483647;
  return static_cast<int>(value);
}

// A setting that is there but holds text where a number is expected is a mistake in the game data: it is
// reported with its key and the default stays.
bool NumberEntry(const MConfigurationAsset& cfg, const char* key, double* out) {
  const MConfigurationAsset::Entry* e = cfg.Find(key);
  // A missing key returns false without a log; for a non-text wrong kind the message shows empty
  // quotes.
  if (!e) return false;
  if (e->value.IsNumber()) {
    *out = e->value.number;
    return true;
  }
  MLog(kLogError, "Engine", "data/game.cfg: %s is not a number (\"%s\"); the default is used", key,
       e->value.IsText() ? e->value.As<MName>()->Text() : "");
  return false;
}

}  // namespace

// The result starts from the defaults, and each table overwrites only keys that are present with
// the right kind.
MProjectSettings MReadProjectSettings(const MConfigurationAsset& cfg) {
  MProjectSettings s;
  double number = 0.0;
  for (const NumberSetting& row : kNumbers) {
    if (NumberEntry(cfg, row.key, &number)) s.*row.member = number;
  }
  for (const FlagSetting& row : kFlags) {
    // E.g. 0.5 turns a switch on; only exactly 0 turns it off.
    if (NumberEntry(cfg, row.key, &number)) s.*row.member = number != 0.0;
  }
  for (const WholeSetting& row : kWholes) {
    // E.g. 2.5 gives 3 and -2.5 gives -3.
    if (NumberEntry(cfg, row.key, &number)) s.*row.member = ClampToInt(RoundHalfAway(number));
  }
  for (const TextSetting& row : kTexts) {
    const MConfigurationAsset::Entry* e = cfg.Find(row.key);
    // Unlike numbers, a text key holding a number is ignored without a log.
    if (e && e->value.IsText()) s.*row.member = e->value.As<MName>()->Text();
  }
  const MConfigurationAsset::Entry* orientation = cfg.Find("BuildDefaultOrientation");
  // This tells an explicit orientation from the default even when both values are equal.
  s.defaultOrientationSet = orientation && orientation->value.IsNumber();
  // Applied after every table, so survey builds always drop the edition flag and get version
  // "Survey", whatever the file says.
  if (s.survey) {
    s.collectorsEdition = false;
    s.version = "Survey";
  }
  return s;
}

// Lists keys in table order (numbers, switches, whole numbers, texts), each with its kind name and
// its default as text.
std::vector<MProjectSettingKey> MProjectSettingKeys() {
  const MProjectSettings defaults;
  std::vector<MProjectSettingKey> keys;
  char text[64];
  for (const NumberSetting& row : kNumbers) {
    // %g trims trailing zeros: 1024.0 gives "1024", 0.5 gives "0.5".
    std::snprintf(text, sizeof text, "%g", defaults.*row.member);
    keys.push_back({row.key, "number", text});
  }
  for (const FlagSetting& row : kFlags) keys.push_back({row.key, "switch", defaults.*row.member ? "1" : "0"});
  for (const WholeSetting& row : kWholes) keys.push_back({row.key, "whole number", std::to_string(defaults.*row.member)});
  // Text defaults are wrapped in double quotes.
  for (const TextSetting& row : kTexts) keys.push_back({row.key, "text", "\"" + defaults.*row.member + "\""});
  return keys;
}

// A null target is ignored, and only this subset of settings reaches the scenes.
void MApplyProjectSettings(const MProjectSettings& settings, MSceneSettings* out) {
  if (!out) return;
  // Screen sizes are rounded like whole-number settings, e.g. 1365.5 gives 1366.
  out->screenWidth = ClampToInt(RoundHalfAway(settings.screenWidth));
  out->screenHeight = ClampToInt(RoundHalfAway(settings.screenHeight));
  out->supportMScene = settings.supportMScene;
  out->supportOldStyleScenes = settings.supportOldStyleScenes;
  out->preloadSounds = settings.preloadSounds;
  out->collectorsEdition = settings.collectorsEdition;
  // The hotspot increments are narrowed from double to float.
  out->hotspotIncrement = static_cast<float>(settings.hotspotSizeIncrement);
  out->hotspotIncrementPuzzles = static_cast<float>(settings.hotspotSizeIncrementPuzzles);
  out->hotspotIncrementHos = static_cast<float>(settings.hotspotSizeIncrementHos);
  out->soundExtension = settings.soundsExtensions;
  out->musicExtension = settings.musicExtensions;
}
