// MProjectSettings: every "Build..." setting of data/game.cfg (and the few other keys the engine reads from
// it) with its default, read in one place. A key that is absent or holds the other type keeps the default.
#pragma once

#include <string>
#include <vector>

class MConfigurationAsset;
struct MSceneSettings;

struct MProjectSettings {
  double screenWidth = 640;                    // BuildScreenW
  double screenHeight = 480;                   // BuildScreenH
  bool collectorsEdition = true;               // BuildIsCE (a survey build clears it)
  bool steam = true;                           // BuildIsSteam
  bool survey = false;                         // BuildIsSurvey
  std::string version = "Dev";                 // BuildVersion
  std::string titleName = "Title";             // BuildTitleName
  std::string gameName = "Game";               // BuildGameName
  std::string developerName = "Quarrow Games"; // BuildDeveloperName
  std::string gameTitleLocKey = "game_title";  // BuildGameTitleLocKey
  std::string supportedExtensions;             // BuildSupportedExtensions
  double splashTime = 4;                       // BuildSplashTime (seconds per splash screen)
  double splashFadeTime = 1;                   // BuildSplashFadeTime
  std::string splashScreens;                   // BuildSplashScreens (comma list)
  std::string texturesExt = "dds";             // BuildTexturesExt
  std::string atlasTexturesExtensions = "dds"; // BuildAtlasTexturesExtensions
  std::string compressedTextureFormats = "dds";// BuildCompressedTextureFormats
  std::string soundsExtensions = "ogg";        // BuildSoundsExtensions
  std::string musicExtensions = "ogg";         // BuildMusicExtensions
  bool supportMScene = false;                  // BuildSupportMScene
  bool supportOldStyleScenes = false;          // BuildSupportOldStyleScenes
  bool mergeTextKeyAndText = true;             // BuildMergeTextKeyAndText
  bool reportNonSerializableVariables = true;  // BuildReportNonSerializableVariables
  bool clickAfterLoading = false;              // BuildClickAfterLoading
  int forceAspectRatio = -1;                   // BuildForceAspectRatio
  bool videoPlaybackPreload = true;            // BuildVideoPlaybackPreload
  bool fontScaling = false;                    // BuildFontScaling
  double globalFontScaling = 1.0;              // BuildGlobalFontScaling
  bool preloadSounds = false;                  // BuildPreloadSounds
  bool cropElementSavegameFix = false;         // BuildCropElementSavegameFix
  bool enableBackgroundResourceReleaser = false;  // BuildEnableBackgroundResourceReleaser
  double touchTooltipOffsetX = 0;              // BuildTouchTooltipOffsetX
  double touchTooltipOffsetY = 0;              // BuildTouchTooltipOffsetY
  std::string profilesListExt = "sav";         // BuildProfilesListExt
  std::string savegameExt = "profile";         // BuildSavegameExt
  std::string inventoryLocalizationPrefix = "item_";  // BuildInventoryLocalizationPrefix
  double supportIngameSaves = 0;               // BuildSupportIngameSaves (0 when absent)
  double backgroundSaves = 0;                  // BuildBackgroundSaves (0 when absent)
  double dragOffset = 64;                      // BuildDragOffset
  double dragTakenOffset = 64;                 // BuildDragTakenOffset
  int defaultOrientation = 1;                  // BuildDefaultOrientation
  bool defaultOrientationSet = false;          // whether the key is present (camera rule: absent is neither)
  std::string supportedLanguages;              // BuildSupportedLanguages
  std::string localizationReplaceChar;         // BuildLocalizationReplaceChar
  int minPakVersion = 1;                       // MinPakVersion
  double hotspotSizeIncrement = 0;             // hotspot_size_increment
  double hotspotSizeIncrementPuzzles = 0;      // hotspot_size_increment_puzzles
  double hotspotSizeIncrementHos = 0;          // hotspot_size_increment_hos
};

/// Reads every setting from `cfg` (normally the configuration asset of "data/game.cfg" that MGame holds);
/// absent keys and keys of the other type give the defaults above. The edition flag is cleared in a
/// survey build; the version text becomes "Survey" there.
MProjectSettings MReadProjectSettings(const MConfigurationAsset& cfg);

/// Copies what scenes need (screen size, scene file kind, edition, sound extensions, hot-spot
/// enlargements) into `out`; the language and the render-target limit are left as they are.
void MApplyProjectSettings(const MProjectSettings& settings, MSceneSettings* out);

/// One key of data/game.cfg that MReadProjectSettings reads: its name, its kind ("number", "switch",
/// "whole number" or "text") and its default as the handbook writes it (numbers as %g, switches 0 or 1,
/// texts in double quotes).
struct MProjectSettingKey {
  const char* key;
  const char* kind;
  std::string defaultText;
};
/// Every key of the tables above in table order (numbers, switches, whole numbers, texts).
std::vector<MProjectSettingKey> MProjectSettingKeys();
