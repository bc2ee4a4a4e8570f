// Publication of the engine variables: the shared-value slots, the one table of what is published, and
// the second step of loading.
#include "engine/engine_variables.h"

#include <cstring>

#include "core/array.h"
#include "engine/project_settings.h"
#include "script/script.h"
#include "script/script_machine.h"

// ---------------------------------------------------------------------------------------------------------
// Shared values

MSharedValues::MSharedValues(int count)
    : m_count(count), m_own(new MValue[static_cast<size_t>(count)]), m_at(new MValue*[static_cast<size_t>(count)]) {
  // Each slot starts unbound, pointing at its own storage; IsBound compares the two pointers, so
  // this loop is what makes every slot read as unbound until Bind is called.
  for (int i = 0; i < count; ++i) m_at[i] = &m_own[i];
}

// Returns false without touching anything when `id` is outside 0 .. Count()-1 or when the script
// or name is null.
bool MSharedValues::Bind(int id, MScript* script, int row, MName* name) {
  if (id < 0 || id >= m_count || !script || !name) return false;
  const size_t length = name->Length();
  // A name ending in "[]" names a whole array, which has no single value to share, so it is
  // refused and the slot stays unbound.
  if (length >= 2 && std::strcmp(name->Text() + length - 2, "[]") == 0) return false;
  // For an array-element name the value is copied into the array's slot (the array and slot are
  // created if missing) and false is returned, so the owner keeps writing to its own storage and
  // later changes do not reach the script.
  if (MName* base = name->ArrayBase()) {
    // The variable is a slot of an array: scripts reach it through the array, so it gets a copy only.
    MArray* array = script->Array(row, base, true);
    MValue* slot = array ? array->Slot(name->ArrayIndex(), true) : nullptr;
    if (slot) *slot = m_at[id]->Plain();
    return false;
  }
  // Entry is asked to create the variable, so a name the scripts never declared still gets a place
  // to share.
  MVariable* entry = script->Entry(row, name, true);
  if (!entry) return false;
  // Binding again to the variable the slot already uses returns true and leaves the variable's
  // current value alone, so a script's writes since the first binding are kept.
  if (&entry->value == m_at[id]) return true;
  // The owner's value overwrites whatever the scripts gave the variable; only then is the slot
  // pointed at the entry, so both sides start from the owner's value.
  entry->value = m_at[id]->Plain();
  m_at[id] = &entry->value;
  return true;
}

// Unbound or out-of-range ids are ignored, so Unbind can be called on any slot any number of
// times.
void MSharedValues::Unbind(int id) {
  if (id < 0 || id >= m_count || !IsBound(id)) return;
  // The value is copied out of the script variable before the slot is repointed, so it survives
  // the script system going away.
  m_own[id] = *m_at[id];
  m_at[id] = &m_own[id];
}

// Used before the script variables go away; afterwards every slot reads its own storage again.
void MSharedValues::UnbindAll() {
  for (int i = 0; i < m_count; ++i) Unbind(i);
}

// Build_type is the only game value with a starting value here; the text is interned permanently
// so it outlives any script system.
MGameValues::MGameValues() : MSharedValues(kGameValueCount) {
  (*this)[kGvBuildType] = MValue::Text(InternPermanent("DEV"));
}

// Unbinding first means the filtering below works on the copies in the object's own storage, not
// on script variables.
void MGameValues::ReleaseFromEngine() {
  UnbindAll();
  for (int i = 0; i < kGameValueCount; ++i) {
    MValue& v = (*this)[i];
    // PARAM0 .. PARAM9 (ids kGvParam0 and up) keep numbers only; the other slots keep numbers and
    // texts; everything else becomes an empty MValue.
    const bool keep = i >= kGvParam0 ? v.IsNumber() : (v.IsNumber() || v.IsText());
    if (!keep) v = MValue();
  }
}

MEngineValues::MEngineValues() : MSharedValues(kEngineValueCount) {}

// The destructor hands the application values back, so an engine torn down without an explicit
// call still leaves them in their owner's storage.
MEngineValues::~MEngineValues() { ReleaseGameValues(); }

void MEngineValues::ReleaseGameValues() {
  // `game` is not owned; clearing it makes a second call a no-op.
  if (game) game->ReleaseFromEngine();
  game = nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// The publication table

namespace {

// The ids only select a case in ConstantValue; several table rows may share one id, such as
// ACTUAL_ORIENTATION and ORIENTATION, or all the Option_*_Enabled rows.
enum ConstantId : int {
  kCWin,
  kCTouch,
  kCIphone,
  kCIpad,
  kCAndroid,
  kCOrientation,
  kCSurvey,
  kCSe,
  kCCe,
  kCSteam,
  kCBuild,
  kCLanguage,
  kCCountryCode,
  kCDeveloperName,
  kCTitleName,
  kCGameName,
  kCSoundsExtension,
  kCClickAfterLoading,
  kCOptionsPath,
  kCGamePath,
  kCAudioAvailable,
  kCOptionAvailable,
  kCScreenWidth,
  kCScreenHeight,
  kCWindowWidth,
  kCWindowHeight,
  kCViewportWidth,
  kCViewportHeight,
  kCCompressedTextureFormat,
  kCLaunchParams,
};

// Short aliases keep each row of kTable on one line.
constexpr MEngineVariableKind C = kEngineVarConstant;
constexpr MEngineVariableKind E = kEngineVarEngine;
constexpr MEngineVariableKind G = kEngineVarGame;
constexpr MEngineVariableKind D = kEngineVarDeclared;
constexpr MEngineVariableKind A = kEngineVarArray;

// Rows are published in this order. The meaning of `id` depends on the kind: a ConstantId for C, a
// slot of MEngineValues for E or of MGameValues for G, unused for D, and for A 0 selects callStack
// and 1 profileNames.
const MEngineVariableRow kTable[] = {
    {"WIN", C, kCWin},
    {"TOUCH", C, kCTouch},
    {"IPHONE", C, kCIphone},
    {"IPAD", C, kCIpad},
    {"ANDROID", C, kCAndroid},
    {"ACTUAL_ORIENTATION", C, kCOrientation},
    {"ORIENTATION", C, kCOrientation},
    {"SURVEY", C, kCSurvey},
    {"SE", C, kCSe},
    {"CE", C, kCCe},
    {"STEAM", C, kCSteam},
    {"BUILD", C, kCBuild},
    {"LANGUAGE", C, kCLanguage},
    {"COUNTRY_CODE", C, kCCountryCode},
    {"BUILD_DEVELOPER_NAME", C, kCDeveloperName},
    {"BUILD_TITLE_NAME", C, kCTitleName},
    {"BUILD_GAME_NAME", C, kCGameName},
    {"BUILD_SOUNDS_EXTENSION", C, kCSoundsExtension},
    {"BUILD_CLICK_AFTER_LOADING", C, kCClickAfterLoading},
    {"THIS", E, kEvThis},
    {"Tick", D, 0},
    {"Time", D, 0},
    {"EPOCH_TIME", E, kEvEpochTime},
    {"OPTIONS_PATH", C, kCOptionsPath},
    {"Initializing", E, kEvInitializing},
    {"Game_path", C, kCGamePath},
    {"engine_speed", E, kEvEngineSpeed},
    {"INVENTORY_ITEMS_VISIBLE", E, kEvInventoryItemsVisible},
    {"CUSTOM_TAKEN_SCALE", E, kEvCustomTakenScale},
    {"Audio_available", C, kCAudioAvailable},
    {"Options_Menu_Button_Enabled", C, kCOptionAvailable},
    {"Option_Full_Screen_Enabled", C, kCOptionAvailable},
    {"Option_Aspect_Ratio_Enabled", C, kCOptionAvailable},
    {"Option_Hardware_Cursor_Enabled", C, kCOptionAvailable},
    {"Option_Music_Volume_Enabled", C, kCOptionAvailable},
    {"Option_Ambient_Volume_Enabled", C, kCOptionAvailable},
    {"Option_Sound_Volume_Enabled", C, kCOptionAvailable},
    {"Option_Voice_Volume_Enabled", C, kCOptionAvailable},
    {"Option_External_Links_Enabled", C, kCOptionAvailable},
    {"Option_fullscreen_mode", G, kGvOptionFullscreenMode},
    {"Forced_fullscreen_mode", G, kGvForcedFullscreenMode},
    {"Option_aspect_ratio", G, kGvOptionAspectRatio},
    {"Option_hardware_cursor", G, kGvOptionHardwareCursor},
    {"Option_music_volume", G, kGvOptionMusicVolume},
    {"Option_ambient_volume", G, kGvOptionAmbientVolume},
    {"Option_sound_volume", G, kGvOptionSoundVolume},
    {"Option_voice_volume", G, kGvOptionVoiceVolume},
    {"Option_forced_language", G, kGvOptionForcedLanguage},
    {"Screen_width", C, kCScreenWidth},
    {"Screen_height", C, kCScreenHeight},
    {"Window_width", C, kCWindowWidth},
    {"Window_height", C, kCWindowHeight},
    {"Viewport_width", C, kCViewportWidth},
    {"Viewport_height", C, kCViewportHeight},
    {"Root_offset_x", G, kGvRootOffsetX},
    {"Root_offset_y", G, kGvRootOffsetY},
    {"Build_type", G, kGvBuildType},
    {"PARAM0", G, kGvParam0},
    {"PARAM1", G, kGvParam0 + 1},
    {"PARAM2", G, kGvParam0 + 2},
    {"PARAM3", G, kGvParam0 + 3},
    {"PARAM4", G, kGvParam0 + 4},
    {"PARAM5", G, kGvParam0 + 5},
    {"PARAM6", G, kGvParam0 + 6},
    {"PARAM7", G, kGvParam0 + 7},
    {"PARAM8", G, kGvParam0 + 8},
    {"PARAM9", G, kGvParam0 + 9},
    {"Music", E, kEvMusic},
    {"Global_music_volume", E, kEvGlobalMusicVolume},
    {"Global_ambient_volume", E, kEvGlobalAmbientVolume},
    {"Global_sound_volume", E, kEvGlobalSoundVolume},
    {"Global_voice_volume", E, kEvGlobalVoiceVolume},
    {"Taken_object", E, kEvTakenObject},
    {"Old_taken_object", E, kEvOldTakenObject},
    {"Pointer", E, kEvPointer},
    {"Wait_pointer", E, kEvWaitPointer},
    {"@", E, kEvCurrentTask},
    {"$", E, kEvCurrentElement},
    {"^", E, kEvCurrentItem},
    {"+", E, kEvCurrentScene},
    {"force_inventory", E, kEvForceInventory},
    {"force_inventory_timeout", E, kEvForceInventoryTimeout},
    {"force_inventory_position_by_item", E, kEvForceInventoryPositionByItem},
    {"hover_inventory_ps_on_hovered_item", E, kEvHoverInventoryPsOnHoveredItem},
    {"hover_inventory_ps_on_active_plus_item", E, kEvHoverInventoryPsOnActivePlusItem},
    {"?custom_plus_indication", E, kEvCustomPlusIndication},
    {"forced_task", E, kEvForcedTask},
    {"forced_item", E, kEvForcedItem},
    {"Show_hint", E, kEvShowHint},
    {"Active_scene", E, kEvActiveScene},
    {"Play_scene", E, kEvPlayScene},
    {"Main_scene", E, kEvMainScene},
    {"Next_play_scene", E, kEvNextPlayScene},
    {"Profile_index", E, kEvProfileIndex},
    {"Profile_sub_index", E, kEvProfileSubIndex},
    {"Profile_version", E, kEvProfileVersion},
    {"Max_profiles", E, kEvMaxProfiles},
    {"Call_stack[]", A, 0},
    {"Profile_names[]", A, 1},
    {"GC_ENABLED", D, 0},
    {"GC_TIMEOUT", D, 0},
    {"COMPRESSED_TEXTURE_FORMAT", C, kCCompressedTextureFormat},
    {"LAUNCH_PARAMS", C, kCLaunchParams},
};

// Texts are interned permanently, so a published constant stays valid for the life of the process.
MValue Text(const std::string& text) { return MValue::Text(InternPermanent(text.c_str())); }
// Flags are published as the numbers 1 and 0.
MValue Flag(bool on) { return MValue::Number(on ? 1 : 0); }

// The value of a constant; false when it is not written at all.
bool ConstantValue(int id, const MPublishInputs& in, MValue* out) {
  // `settings` is dereferenced without a check; MPublishEngineVariables returns earlier when it is
  // null.
  const MProjectSettings& s = *in.settings;
  switch (id) {
    case kCWin: *out = MValue::Number(1); return true;
    // The value is set but the return is touchMode, so outside touch mode TOUCH is neither written
    // nor created.
    case kCTouch: *out = MValue::Number(1); return in.touchMode;
    case kCIphone:
    case kCIpad:
    // Returning false leaves IPHONE, IPAD and ANDROID absent unless the scripts declare them.
    case kCAndroid: return false;  // the platform of this program is "win"
    case kCOrientation: *out = MValue::Number(s.defaultOrientation); return true;
    case kCSurvey: *out = Flag(s.survey); return true;
    // SE is the negation of the edition flag, so exactly one of SE and CE is 1.
    case kCSe: *out = Flag(!s.collectorsEdition); return true;
    case kCCe: *out = Flag(s.collectorsEdition); return true;
    case kCSteam: *out = Flag(s.steam); return true;
    case kCBuild: *out = Text(s.version); return true;
    case kCLanguage: *out = Text(in.language); return true;
    case kCCountryCode: *out = Text("US"); return true;
    case kCDeveloperName: *out = Text(s.developerName); return true;
    case kCTitleName: *out = Text(s.titleName); return true;
    case kCGameName: *out = Text(s.gameName); return true;
    case kCSoundsExtension: *out = Text(s.soundsExtensions); return true;
    case kCClickAfterLoading: *out = Flag(s.clickAfterLoading); return true;
    case kCOptionsPath: *out = Text(in.optionsPath); return true;
    case kCGamePath: *out = Text(in.gamePath); return true;
    case kCAudioAvailable: *out = Flag(in.audioAvailable); return true;
    case kCOptionAvailable: *out = MValue::Number(1); return true;
    case kCScreenWidth: *out = MValue::Number(s.screenWidth); return true;
    case kCScreenHeight: *out = MValue::Number(s.screenHeight); return true;
    case kCWindowWidth: *out = MValue::Number(in.windowWidth); return true;
    case kCWindowHeight: *out = MValue::Number(in.windowHeight); return true;
    case kCViewportWidth: *out = MValue::Number(in.viewportWidth); return true;
    case kCViewportHeight: *out = MValue::Number(in.viewportHeight); return true;
    case kCCompressedTextureFormat: *out = Text(s.compressedTextureFormats); return true;
    case kCLaunchParams: *out = Text(in.launchParams); return true;
    default: return false;
  }
}

}  // namespace

// A null `count` is allowed; only the table pointer is returned then.
const MEngineVariableRow* MEngineVariableTable(size_t* count) {
  if (count) *count = sizeof(kTable) / sizeof(kTable[0]);
  return kTable;
}

void MPublishEngineVariables(MScript* global, const MPublishInputs& inputs, MEngineValues* engine, MGameValues* game) {
  // Nothing is published without a main module, settings or engine values.
  if (!global || !inputs.settings || !engine) return;
  // A null `game` leaves engine->game as a previous publication set it.
  if (game) engine->game = game;
  for (const MEngineVariableRow& row : kTable) {
    MName* name = InternPermanent(row.name);
    switch (row.kind) {
      case kEngineVarConstant: {
        MValue value;
        // A constant that ConstantValue does not write is skipped entirely, so its variable is not
        // created either.
        if (!ConstantValue(row.id, inputs, &value)) break;
        if (MVariable* entry = global->Entry(kRowVariable, name, true)) entry->value = value;
        break;
      }
      // The result of Bind is ignored: a variable that cannot be made leaves the slot unbound and
      // the row is skipped.
      case kEngineVarEngine: engine->Bind(row.id, global, kRowVariable, name); break;
      case kEngineVarGame:
        if (game) game->Bind(row.id, global, kRowVariable, name);
        break;
      // Declared rows only make sure the variable exists; a value the scripts gave it stays.
      case kEngineVarDeclared: global->Entry(kRowVariable, name, true); break;
      case kEngineVarArray: {
        MArray* array = global->Array(kRowVariable, name, true);
        (row.id == 0 ? engine->callStack : engine->profileNames) = array;
        break;
      }
    }
  }
  // Written after binding, so a value the scripts gave these variables does not count.
  MEngineValues& v = *engine;
  // These writes go through the slots, so for bound slots they land in the script variables and
  // replace what the scripts had set.
  v[kEvEngineSpeed] = MValue::Number(1);
  v[kEvInventoryItemsVisible] = MValue::Number(1);
  v[kEvCustomTakenScale] = MValue::Number(0);
  v[kEvProfileVersion] = MValue::Number(0);
  v[kEvMaxProfiles] = MValue::Number(5);
  // A copy of the music option as it is now; later changes to the option do not follow it.
  v[kEvGlobalMusicVolume] = game ? (*game)[kGvOptionMusicVolume] : MValue::Number(1);
  // The other effective volumes start full: a sound is silenced by its category only when a script
  // turns that category down.
  v[kEvGlobalAmbientVolume] = MValue::Number(1);
  v[kEvGlobalSoundVolume] = MValue::Number(1);
  v[kEvGlobalVoiceVolume] = MValue::Number(1);
}

// Prev_pointer and Current_pointer live in the `pointers` scene's module, so they are bound there
// rather than in the main publication.
void MBindPointerVariables(MScript* pointers, MEngineValues* engine) {
  if (!pointers || !engine) return;
  engine->Bind(kEvPrevPointer, pointers, kRowVariable, InternPermanent("Prev_pointer"));
  engine->Bind(kEvCurrentPointer, pointers, kRowVariable, InternPermanent("Current_pointer"));
}

// ---------------------------------------------------------------------------------------------------------
// HUD and inventory tuning

namespace {

// kTuneStepTotals converts seconds to ticks at 100 ticks per second and stores running sums.
enum TuningKind : uint8_t {
  kTuneNumber,       // float, as given
  kTuneWhole,        // int, rounded
  kTuneSteps,        // six floats from an array
  kTuneStepTotals,   // six running totals in ticks from an array of seconds
};

// Exactly one of the three member pointers is set, matching `kind`: `number` for kTuneNumber,
// `whole` for kTuneWhole, `steps` for both step kinds.
struct TuningRow {
  const char* name;
  TuningKind kind;
  float defaultValue;
  float MHudTuning::*number;
  int MHudTuning::*whole;
  float (MHudTuning::*steps)[MHudTuning::kSteps];
};

// Builders that set the member pointer of the row's kind and null the other two.
constexpr TuningRow N(const char* name, float value, float MHudTuning::*member) {
  return {name, kTuneNumber, value, member, nullptr, nullptr};
}
constexpr TuningRow W(const char* name, float value, int MHudTuning::*member) {
  return {name, kTuneWhole, value, nullptr, member, nullptr};
}
constexpr TuningRow S(const char* name, TuningKind kind, float value, float (MHudTuning::*member)[MHudTuning::kSteps]) {
  return {name, kind, value, nullptr, nullptr, member};
}

using T = MHudTuning;
// Order matters: inventory_slot_width is read before inventory_click_width, whose default is the
// slot width read just before.
const TuningRow kTuning[] = {
    W("inventory_count", 1, &T::inventoryCount),
    W("inventory_font", 0, &T::inventoryFont),
    N("inventory_upscale_size", 0.3f, &T::inventoryUpscaleSize),
    N("inventory_plus_upscale_size", 0.3f, &T::inventoryPlusUpscaleSize),
    N("inventory_reflection_offset_x", 20, &T::inventoryReflectionOffsetX),
    N("inventory_reflection_offset_y", 20, &T::inventoryReflectionOffsetY),
    N("inventory_item_pivot_x", 0.5f, &T::inventoryItemPivotX),
    N("inventory_item_pivot_y", 0.5f, &T::inventoryItemPivotY),
    N("inventory_reflection_pivot_x", 0.5f, &T::inventoryReflectionPivotX),
    N("inventory_reflection_pivot_y", 0.5f, &T::inventoryReflectionPivotY),
    N("inventory_wobble_time", 0.2f, &T::inventoryWobbleTime),
    W("inventory_wobble", 1, &T::inventoryWobble),
    N("inventory_wobble_step", 1, &T::inventoryWobbleStep),
    N("inventory_slideout_timeout", 0.7f, &T::inventorySlideoutTimeout),
    W("inventory_visible_items", 8, &T::inventoryVisibleItems),
    W("inventory_visible_items_iphone", 8, &T::inventoryVisibleItemsIphone),
    W("inventory_visible_items_ipad", 8, &T::inventoryVisibleItemsIpad),
    N("inventory_scroll_speed", 0.15f, &T::inventoryScrollSpeed),
    W("inventory_item_size", 80, &T::inventoryItemSize),
    W("inventory_slot_width", 80, &T::inventorySlotWidth),
    N("inventory_upscale_speed", 3, &T::inventoryUpscaleSpeed),
    N("inventory_upscale_ps_factor", 0.5f, &T::inventoryUpscalePsFactor),
    N("force_inventory_by_picking_animation_timeout", 2, &T::forceInventoryByPickingAnimationTimeout),
    N("inventory_click_width", 80, &T::inventoryClickWidth),
    S("inventory_wobble_scale_factor[]", kTuneSteps, 1, &T::inventoryWobbleScaleFactor),
    S("inventory_wobble_scale_time[]", kTuneStepTotals, 0.5f, &T::inventoryWobbleScaleTime),
    N("inventory_counter_x", 0, &T::inventoryCounterX),
    N("inventory_counter_y", 0, &T::inventoryCounterY),
    N("inventory_forced_tooltip_offset_x", 30, &T::inventoryForcedTooltipOffsetX),
    N("inventory_forced_tooltip_offset_y", 18, &T::inventoryForcedTooltipOffsetY),
    N("inventory_x_range", 150, &T::inventoryXRange),
    N("inventory_y_range_in", 40, &T::inventoryYRangeIn),
    N("inventory_y_range_out", 140, &T::inventoryYRangeOut),
    W("inventory_scroll_step", 5, &T::inventoryScrollStep),
    N("picked_item_tooltip_time", 2, &T::pickedItemTooltipTime),
    N("transition_camera_zoom", 2, &T::transitionCameraZoom),
    N("hud_pointer_scale", 1, &T::hudPointerScale),
    N("hud_pre_picking_anim_time", 1, &T::hudPrePickingAnimTime),
    N("hud_picking_anim_time", 1.5f, &T::hudPickingAnimTime),
    S("hud_pre_picking_factor[]", kTuneSteps, 1, &T::hudPrePickingFactor),
    S("hud_pre_picking_time[]", kTuneStepTotals, 0.5f, &T::hudPrePickingTime),
    W("hud_tooltip_font", 0, &T::hudTooltipFont),
    N("hud_pre_picking_fade_time", 0.5f, &T::hudPrePickingFadeTime),
    N("background_volume", 0.5f, &T::backgroundVolume),
    N("global_ambient_volume", 1, &T::globalAmbientVolume),
    N("global_music_volume", 1, &T::globalMusicVolume),
    N("global_sound_volume", 1, &T::globalSoundVolume),
    N("global_voice_volume", 1, &T::globalVoiceVolume),
    N("taken_offset_x", 0, &T::takenOffsetX),
    N("taken_offset_y", 0, &T::takenOffsetY),
    N("taken_offset_z", 10000, &T::takenOffsetZ),
    N("taken_scale", 1, &T::takenScale),
    N("tooltip_x", 1, &T::tooltipX),
    N("tooltip_y", 1, &T::tooltipY),
};

// The variable a tuning name refers to: "ALL" and a row digit first name another row of the module.
// Null when the module does not have it (a name never interned cannot be in any table).
const MValue* TuningVariable(MScript* global, const char* text) {
  int row = kRowVariable;
  // A prefix "ALL" plus one digit selects that row of the module, so "ALL3name" looks up "name" in
  // row 3; without the prefix the variable row is used.
  if (std::strncmp(text, "ALL", 3) == 0 && text[3] >= '0' && text[3] <= '9') {
    row = text[3] - '0';
    text += 4;
  }
  // Find does not intern, so reading tuning never adds names; an unknown name gives null and
  // therefore the default.
  MName* name = Names().Find(text);
  // Entry is asked not to create, so a missing variable stays missing.
  MVariable* entry = name ? global->Entry(row, name, false) : nullptr;
  return entry ? &entry->value : nullptr;
}

MArray* TuningArray(MScript* global, const char* text) {
  MName* name = Names().Find(text);
  return name ? global->Array(kRowVariable, name, false) : nullptr;
}

// A number as the tuning wants it, or the default.
double NumberOr(const MValue* value, double fallback) { return value && value->IsNumber() ? value->number : fallback; }

// Rounds half away from zero and clamps to -2147483647 .. 2147483647: 2.5 gives 3, -2.5 gives -3,
// and 1e12 gives 2147483647.
int WholeOr(const MValue* value, double fallback) {
  int64_t whole = RoundHalfAway(NumberOr(value, fallback));
  if (whole > 2147483647) whole = 2147483647;
  if (whole < -2147483647) whole = -2147483647;
  return static_cast<int>(whole);
}

}  // namespace

// A null block returns at once; a null module still runs every row, giving each entry its default.
void MReadHudTuning(MScript* global, MHudTuning* tuning) {
  if (!tuning) return;
  MHudTuning& t = *tuning;
  for (const TuningRow& row : kTuning) {
    switch (row.kind) {
      case kTuneNumber: {
        const MValue* value = global ? TuningVariable(global, row.name) : nullptr;
        double fallback = row.defaultValue;
        // The click width falls back to the slot width already read this pass: with
        // inventory_slot_width = 96 and no inventory_click_width, the click width is 96.
        if (row.number == &T::inventoryClickWidth) fallback = t.inventorySlotWidth;
        t.*row.number = static_cast<float>(NumberOr(value, fallback));
        break;
      }
      case kTuneWhole: {
        const MValue* value = global ? TuningVariable(global, row.name) : nullptr;
        t.*row.whole = WholeOr(value, row.defaultValue);
        break;
      }
      case kTuneSteps:
      case kTuneStepTotals: {
        MArray* array = global ? TuningArray(global, row.name) : nullptr;
        float total = 0;
        for (int i = 0; i < MHudTuning::kSteps; ++i) {
          // Arrays are read from index 1 (Get(i + 1)); slots past Count() take the default, so an
          // array of two values fills steps 1 and 2 and defaults the other four.
          const MValue* slot = array && array->Count() > uint32_t(i) ? &array->Get(i + 1) : nullptr;
          double value = NumberOr(slot, row.defaultValue);
          if (row.kind == kTuneSteps) {
            (t.*row.steps)[i] = static_cast<float>(value);
          } else {
            // Each value is seconds times 100 added to the running total: with [0.2, 0.3] and
            // default 0.5, the steps are 20, 50, 100, 150, 200, 250.
            total += static_cast<float>(value * 100.0);
            (t.*row.steps)[i] = total;
          }
        }
        break;
      }
    }
  }
  // The wobble time is kept at least 0.01.
  if (t.inventoryWobbleTime < 0.01f) t.inventoryWobbleTime = 0.01f;
  // Each read first overwrites the value, so the division by 100 applies once per read: the
  // default 3 becomes 0.03.
  t.inventoryUpscaleSpeed /= 100.0f;
  // Bar names carry the bar number as one digit ("inventory_items_0%d"), so 1 .. 9 bars.
  if (t.inventoryCount < 1) t.inventoryCount = 1;
  // Without this clamp a count of 10 or more would need two-digit bar names.
  if (t.inventoryCount > MHudTuning::kMaxInventoryBars) t.inventoryCount = MHudTuning::kMaxInventoryBars;
}

// Returns before writing anything when `global` is null.
void MPublishLoadingValues(MScript* global, MScriptMachine* machine, const MValue& baseGameVersion,
                           const MValue& gameVersion, const std::vector<std::string>& patchArchives,
                           MHudTuning* tuning) {
  if (!global) return;
  // The versions replace any values the scripts gave BaseGameVersion and GameVersion.
  if (MVariable* e = global->Entry(kRowVariable, InternPermanent("BaseGameVersion"), true)) e->value = baseGameVersion.Plain();
  if (MVariable* e = global->Entry(kRowVariable, InternPermanent("GameVersion"), true)) e->value = gameVersion.Plain();
  // Event functions are cached after the versions are written and before the tuning is read; a
  // null machine skips this step only.
  if (machine) machine->CacheEventFunctions();
  // PACKAGE_LOADED[] is created only when there are patch archives.
  if (!patchArchives.empty()) {
    MArray* loaded = global->Array(kRowVariable, InternPermanent("PACKAGE_LOADED[]"), true);
    for (const std::string& archive : patchArchives) {
      // Each archive name becomes a named member of the array set to 1; empty names are skipped,
      // and a duplicate name sets the same member again.
      if (loaded && !archive.empty()) *ArrayMember(loaded, InternPermanent(archive.c_str()), true) = MValue::Number(1);
    }
  }
  // Read last, after all the values above are in place; a null `tuning` makes this a no-op.
  MReadHudTuning(global, tuning);
}
