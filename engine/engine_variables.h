// The engine variables that scripts see: constants written once into the main module, values bound so
// that the engine and the scripts share one storage place, variables the engine only makes sure exist,
// the second publication step of loading, and the HUD and inventory tuning block read from scripts.
//
// Binding: a compiled script refers to its table entry (MVariable) directly, so the shared place is the
// entry's own value. A shared value lives in its owner's storage until it is bound; binding copies the
// owner's value into the script variable and points the owner's slot at it, after which reads and writes
// from either side meet there. The list of what is published is one table (MEngineVariableTable).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/value.h"

class MScript;
class MScriptMachine;
class MArray;
struct MProjectSettings;

/// Values owned by the engine (they start over with each engine).
enum MEngineValueId : int {
  kEvThis,
  kEvEpochTime,
  kEvInitializing,
  kEvEngineSpeed,
  kEvInventoryItemsVisible,
  kEvCustomTakenScale,
  kEvMusic,
  kEvGlobalMusicVolume,
  kEvGlobalAmbientVolume,
  kEvGlobalSoundVolume,
  kEvGlobalVoiceVolume,
  kEvTakenObject,
  kEvOldTakenObject,
  kEvPointer,
  kEvWaitPointer,
  kEvCurrentTask,     // "@"
  kEvCurrentElement,  // "$"
  kEvCurrentItem,     // "^"
  kEvCurrentScene,    // "+"
  kEvForceInventory,
  kEvForceInventoryTimeout,
  kEvForceInventoryPositionByItem,
  kEvHoverInventoryPsOnHoveredItem,
  kEvHoverInventoryPsOnActivePlusItem,
  kEvCustomPlusIndication,
  kEvForcedTask,
  kEvForcedItem,
  kEvShowHint,
  kEvActiveScene,
  kEvPlayScene,
  kEvMainScene,
  kEvNextPlayScene,
  kEvProfileIndex,
  kEvProfileSubIndex,
  kEvProfileVersion,
  kEvMaxProfiles,
  kEvPrevPointer,     // bound in the `pointers` scene's module, not the main one
  kEvCurrentPointer,  // bound in the `pointers` scene's module, not the main one
  kEngineValueCount
};

/// Values owned by the application object (they survive engine restarts).
enum MGameValueId : int {
  kGvOptionFullscreenMode,
  kGvForcedFullscreenMode,
  kGvOptionAspectRatio,
  kGvOptionHardwareCursor,
  kGvOptionMusicVolume,
  kGvOptionAmbientVolume,
  kGvOptionSoundVolume,
  kGvOptionVoiceVolume,
  kGvOptionForcedLanguage,
  kGvRootOffsetX,
  kGvRootOffsetY,
  kGvBuildType,
  kGvParam0,  // PARAM0 .. PARAM9 follow in order
  kGameValueCount = kGvParam0 + 10
};

/// A fixed set of values shared with scripts: each slot is the owner's own storage until it is bound to
/// a script variable, and that variable's value afterwards.
class MSharedValues {
 public:
  explicit MSharedValues(int count);
  MSharedValues(const MSharedValues&) = delete;
  MSharedValues& operator=(const MSharedValues&) = delete;

  /// The value of slot `id` (the script variable once bound). `id` must be below Count().
  MValue& operator[](int id) { return *m_at[id]; }
  const MValue& operator[](int id) const { return *m_at[id]; }
  int Count() const { return m_count; }
  /// Whether slot `id` shares its place with a script variable.
  bool IsBound(int id) const { return m_at[id] != &m_own[id]; }

  /// Binds slot `id` to the variable `name` of `row` in `script`: the variable is created when the scripts
  /// did not declare it, the slot's value is copied into it and the slot then uses it. A name of the
  /// array-element form ("name_3", slot 3 of "name[]") only receives a copy and stays unbound, as does a
  /// name ending in "[]". Returns whether the slot is bound; a null script or name binds nothing.
  bool Bind(int id, MScript* script, int row, MName* name);
  /// Takes the value back into the slot's own storage and detaches it from the script variable.
  void Unbind(int id);
  /// Unbind for every slot.
  void UnbindAll();

 private:
  int m_count;
  std::unique_ptr<MValue[]> m_own;
  std::unique_ptr<MValue*[]> m_at;
};

/// The application object's shared values: the player options, the letterbox offsets, `Build_type` and
/// PARAM0 .. PARAM9.
class MGameValues : public MSharedValues {
 public:
  MGameValues();
  /// Takes the values back from an engine that is going away. What an ended engine's objects were (arrays,
  /// objects, tasks, scenes) would dangle, so only numbers and texts survive; PARAM values keep numbers
  /// only (texts, too, become nil, as a restart asks).
  void ReleaseFromEngine();
};

/// The engine's shared values, the arrays it fills and the application values it bound.
class MEngineValues : public MSharedValues {
 public:
  MEngineValues();
  /// Hands the application values back (ReleaseGameValues) when that was not done before.
  ~MEngineValues();

  /// Gives the application's values back to their owner; call before the script system is destroyed
  /// (the values are read from its variables). Safe to call twice.
  void ReleaseGameValues();

  /// The declared arrays the engine keeps filling (owned by the main module; null before publication).
  MArray* callStack = nullptr;
  MArray* profileNames = nullptr;
  /// The application values bound by the last publication (not owned), or null.
  MGameValues* game = nullptr;
};

/// What publication needs to know about the process (filled by the engine from the application object).
struct MPublishInputs {
  /// The project settings; `collectorsEdition` must be the edition flag in force (the application object
  /// clears it). Not owned; must not be null.
  const MProjectSettings* settings = nullptr;
  bool touchMode = false;
  bool audioAvailable = false;
  std::string language;
  std::string optionsPath;
  std::string gamePath;
  std::string launchParams;
  int windowWidth = 0;
  int windowHeight = 0;
  int viewportWidth = 0;
  int viewportHeight = 0;
};

/// Kinds of table rows.
enum MEngineVariableKind : uint8_t {
  kEngineVarConstant,  // written once
  kEngineVarEngine,    // bound to an MEngineValues slot
  kEngineVarGame,      // bound to an MGameValues slot
  kEngineVarDeclared,  // made sure to exist
  kEngineVarArray,     // a declared array ("...[]")
};

/// One row of the publication table: the variable's name, its kind, and for bound rows the slot (for
/// constants an internal constant number).
struct MEngineVariableRow {
  const char* name;
  MEngineVariableKind kind;
  int id;
};

/// The publication table in order. `count` receives the number of rows.
const MEngineVariableRow* MEngineVariableTable(size_t* count);

/// Publishes the engine variables into the main module `global` in table order: constants written,
/// engine and application values bound (their values copied in first), the declared variables and arrays
/// created; then engine_speed = 1, INVENTORY_ITEMS_VISIBLE = 1, CUSTOM_TAKEN_SCALE = 0,
/// Profile_version = 0, Max_profiles = 5, Global_music_volume = the music option (1 without `game`) and
/// the other three Global_*_volume = 1. A variable that
/// cannot be made is skipped. `game` may be null (the application values then stay unpublished).
void MPublishEngineVariables(MScript* global, const MPublishInputs& inputs, MEngineValues* engine, MGameValues* game);

/// Binds Prev_pointer and Current_pointer of the `pointers` scene's module to the engine's slots.
void MBindPointerVariables(MScript* pointers, MEngineValues* engine);

// ---------------------------------------------------------------------------------------------------------
// HUD and inventory tuning

/// The tuning block: every entry has its own place. Times that are running totals are in ticks.
struct MHudTuning {
  static constexpr int kSteps = 6;
  static constexpr int kMaxInventoryBars = 9;

  int inventoryCount = 1;
  int inventoryFont = 0;
  float inventoryUpscaleSize = 0.3f;
  float inventoryPlusUpscaleSize = 0.3f;
  float inventoryReflectionOffsetX = 20;
  float inventoryReflectionOffsetY = 20;
  float inventoryItemPivotX = 0.5f;
  float inventoryItemPivotY = 0.5f;
  float inventoryReflectionPivotX = 0.5f;
  float inventoryReflectionPivotY = 0.5f;
  float inventoryWobbleTime = 0.2f;
  int inventoryWobble = 1;
  float inventoryWobbleStep = 0.7f;       // 1 once read
  float inventorySlideoutTimeout = 1;     // 0.7 once read
  int inventoryVisibleItems = 8;
  int inventoryVisibleItemsIphone = 8;
  int inventoryVisibleItemsIpad = 8;
  float inventoryScrollSpeed = 0.15f;
  int inventoryItemSize = 80;
  int inventorySlotWidth = 80;
  float inventoryUpscaleSpeed = 3;        // divided by 100 once read
  float inventoryUpscalePsFactor = 0.5f;
  float forceInventoryByPickingAnimationTimeout = 2;
  float inventoryClickWidth = 80;         // the slot width once read
  float inventoryWobbleScaleFactor[kSteps] = {1, 1, 1, 1, 1, 1};
  float inventoryWobbleScaleTime[kSteps] = {50, 100, 150, 200, 250, 300};  // running totals, ticks
  float inventoryCounterX = 0;
  float inventoryCounterY = 0;
  float inventoryForcedTooltipOffsetX = 30;
  float inventoryForcedTooltipOffsetY = 18;
  float inventoryXRange = 0;              // 150 once read
  float inventoryYRangeIn = 20;           // 40 once read
  float inventoryYRangeOut = 100;         // 140 once read
  int inventoryScrollStep = 5;
  float pickedItemTooltipTime = 2;
  float transitionCameraZoom = 2;
  float hudPointerScale = 1;
  float hudPrePickingAnimTime = 1;
  float hudPickingAnimTime = 1;           // 1.5 once read
  float hudPrePickingFactor[kSteps] = {1, 1, 1, 1, 1, 1};
  float hudPrePickingTime[kSteps] = {50, 100, 150, 200, 250, 300};  // running totals, ticks
  int hudTooltipFont = 0;
  float hudPrePickingFadeTime = 0.5f;
  float backgroundVolume = 0.5f;
  float globalAmbientVolume = 1;
  float globalMusicVolume = 1;
  float globalSoundVolume = 1;
  float globalVoiceVolume = 1;
  float takenOffsetX = 0;
  float takenOffsetY = 0;
  float takenOffsetZ = 0;                 // 10000 once read
  float takenScale = 1;
  float tooltipX = 40;                    // 1 once read
  float tooltipY = 20;                    // 1 once read
};

/// Reads the tuning block from the main module's variables, in order: a number gives its value (whole
/// entries rounded half away from zero), anything else the default, which replaces what the block held.
/// Arrays are read slot by slot (1 to 6). `inventory_count` is kept within 1 .. kMaxInventoryBars so that
/// bar names stay one digit. A null module gives every default.
void MReadHudTuning(MScript* global, MHudTuning* tuning);

/// The second publication step of loading: BaseGameVersion and GameVersion are written, the event
/// functions cached in `machine`, every name of `patchArchives` set to 1 in PACKAGE_LOADED[] (a named
/// member of the array) and the tuning block read. `machine` and `tuning` may be null.
void MPublishLoadingValues(MScript* global, MScriptMachine* machine, const MValue& baseGameVersion,
                           const MValue& gameVersion, const std::vector<std::string>& patchArchives,
                           MHudTuning* tuning);
