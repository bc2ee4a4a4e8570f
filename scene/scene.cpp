// Scene creation: names, configuration entries, kind flags and the bound scene variables.
#include "scene/scene.h"

#include <cstring>
#include <string>

#include "core/log.h"
#include "script/script.h"
#include "script/script_system.h"
#include "scene/anim_effects.h"
#include "scene/scene_world.h"

namespace {

bool BeginsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The n >= m check keeps a suffix longer than the text from reading before its start, so
// EndsWithText("ce", "_ce") is false.
bool EndsWithText(const char* text, const char* suffix) {
  size_t n = std::strlen(text);
  size_t m = std::strlen(suffix);
  return n >= m && std::memcmp(text + n - m, suffix, m) == 0;
}

// Whether the global variable named by `format` filled with `name` holds a non-zero number.
bool GlobalFlag(MScript* global, const char* format, const MName* name) {
  if (!global) return false;
  // The key is the format with the name appended, e.g. "is_main_scene_" and "garden" give
  // "is_main_scene_garden". It is looked up with Find, so a name that was never interned gives
  // false.
  std::string text = std::string(format) + name->Text();
  MName* key = Names().Find(text.c_str());
  MVariable* entry = key ? global->Entry(kRowVariable, key, false) : nullptr;
  return entry && entry->value.IsNumber() && entry->value.number != 0.0;
}

bool ArrayHoldsName(const MArray* array, const MName* name) {
  if (!array) return false;
  // Arrays are read from 1 to Count inclusive; an empty array checks nothing.
  for (uint32_t i = 1; i <= array->Count(); ++i) {
    if (ToName(array->Get(i)) == name) return true;
  }
  return false;
}

// Whether `name` is in the global script list `list` (a variable holding an array, or the array list[]).
bool InScriptList(MScript* global, MName* list, const MName* name) {
  if (!global) return false;
  MVariable* entry = global->Entry(kRowVariable, list, false);
  // First a variable whose value is an array is tried. When that fails, the array named by the
  // list with "[]" appended is searched, so either layout in the global script counts.
  if (entry && entry->value.Tag() == kTagArray && ArrayHoldsName(entry->value.As<MArray>(), name)) return true;
  std::string arrayName = std::string(list->Text()) + "[]";
  MName* key = Names().Find(arrayName.c_str());
  return key && ArrayHoldsName(global->Array(kRowVariable, key, false), name);
}

}  // namespace

// Order matters: names and parent must be set before DecideKinds, which reads them and the global
// script. Script context and kinds must be set before BindVariables, which copies the kind flags
// into the bound variables. The zoom centre starts at the screen centre, e.g. 1024 by 768 gives
// 512, 384.
void MScene::Init(MName* folderName, MScene* parentScene, MName* baseEntry, bool isSystem, int sceneIndex) {
  const MSceneSettings& settings = world->Settings();
  folder = folderName;
  parent = parentScene;
  index = sceneIndex;
  self = MValue::Ref(kTagScene, this);
  zoomCentreX = settings.screenWidth * 0.5f;
  zoomCentreY = settings.screenHeight * 0.5f;
  kinds.system = isSystem ? 1 : 0;

  const char* entry = baseEntry->Text();
  // Only the text after the last dot becomes the base name, so an entry "a.b.room" gives "room";
  // without a dot the entry is used as it is.
  const char* dot = std::strrchr(entry, '.');
  baseName = dot ? Intern(dot + 1) : baseEntry;
  std::string full = baseName->Text();
  // A hidden-object sub-scene gets its parent's name in front, e.g. "ho_shelf" under "garden"
  // becomes "garden_ho_shelf". A '~' then cuts the rest, so "room~2" becomes "room". The config
  // path below uses the base name, not this full name.
  if (parent && (full == "ho" || BeginsWith(full.c_str(), "ho_"))) full = std::string(parent->name->Text()) + "_" + full;
  size_t tilde = full.find('~');
  if (tilde != std::string::npos) full.resize(tilde);
  name = Intern(full.c_str());

  std::string cfgPath = std::string(folder->Text()) + "/_" + baseName->Text() + ".sxcfg";
  config.Load(cfgPath.c_str());
  // Obsolete keys are only logged; the loop neither removes them nor stops initialisation.
  for (size_t i = 0; i < config.Count(); ++i) {
    const char* key = config.At(i).key->Text();
    if (BeginsWith(key, "scene:")) {
      MLog(kLogError, "Scene", "Parameter 'scene' is not supported anymore in '%s/_%s.sxcfg'", folder->Text(), name->Text());
    } else if (BeginsWith(key, "instance:")) {
      MLog(kLogError, "Scene", "Parameter 'instance' is not supported anymore in '%s/_%s.sxcfg'", folder->Text(),
           name->Text());
    }
  }

  DecideKinds();
  MScriptSystem* scripts = world->Scripts();
  if (scripts) {
    script = scripts->Context(name, folder->Text());
    if (script) script->scene = this;
  }
  BindVariables();
  // The district comes from the topmost ancestor's name: "_ce" gives 1, "_ec" gives 2, and
  // anything else leaves the empty value BindVariables set. System scenes skip this.
  if (!kinds.system) {
    const MScene* top = this;
    while (top->parent) top = top->parent;
    if (EndsWithText(top->name->Text(), "_ce")) Var(kVarDistrictIndex) = MValue::Number(1);
    if (EndsWithText(top->name->Text(), "_ec")) Var(kVarDistrictIndex) = MValue::Number(2);
  }
}

// Folder prefixes mark system scenes and every other scene starts as gameplay. Global script flags
// and lists then add kinds, before the base-name prefix picks one branch.
void MScene::DecideKinds() {
  const MSceneWords& w = SceneWords();
  const char* folderText = folder->Text();
  if (BeginsWith(folderText, "data/_prefabs") || BeginsWith(folderText, "data/_interface") ||
      BeginsWith(folderText, "tools/data/_prefabs") || BeginsWith(folderText, "tools/data/_interface")) {
    kinds.system = 1;
  }
  if (!kinds.system) kinds.gameplay = 1;
  MScript* global = world->Scripts() ? world->Scripts()->Global() : nullptr;
  if (GlobalFlag(global, "is_main_scene_", name)) kinds.main = kinds.play = 1;
  if (InScriptList(global, w.isPlaySceneList, name)) kinds.play = 1;
  if (InScriptList(global, w.isGameplaySceneList, name) || GlobalFlag(global, "is_gameplay_scene_", name)) {
    kinds.gameplay = 1;
  }

  const char* base = baseName->Text();
  const bool sub = parent != nullptr;
  // gameplay is captured here, after the global flags, so the "item_" branch setting gameplay does
  // not feed the other checks. Only the first matching prefix applies: "zz_m3_board" under a
  // gameplay parent gets zoomZone and matchThree, never the "m3_" branch.
  const bool gameplay = kinds.gameplay != 0;
  auto puzzle = [&]() {
    if (gameplay && sub) {
      kinds.puzzle = kinds.play = 1;
      if (EndsWithText(base, "_ms")) kinds.miniShowMark = 1;
    }
  };
  if (BeginsWith(base, "item_")) {
    kinds.gameplay = kinds.item = 1;
  } else if (BeginsWith(base, "zz_")) {
    if (gameplay && sub) {
      kinds.zoomZone = 1;
      if (BeginsWith(base, "zz_m3_")) kinds.matchThree = 1;
    }
  } else if (BeginsWith(base, "zs_")) {
    if (gameplay && sub) kinds.zoomScene = kinds.play = 1;
  } else if (BeginsWith(base, "pz_")) {
    puzzle();
  } else if (std::strcmp(base, "ho") == 0 || BeginsWith(base, "ho_")) {
    if (gameplay && sub) kinds.play = kinds.ho = 1;
  } else if (BeginsWith(base, "m3_")) {
    if (gameplay) kinds.matchThree = kinds.play = kinds.main = 1;
  } else if (world->Settings().supportOldStyleScenes && BeginsWith(base, "mg_")) {
    puzzle();
  } else if (world->Settings().supportOldStyleScenes && BeginsWith(base, "cs_")) {
    kinds.play = 1;
    if (gameplay) kinds.zoomScene = 1;
  } else if (BeginsWith(base, "prefab_")) {
    kinds.prefab = 1;
  } else if (!sub && !kinds.system) {
    kinds.play = kinds.main = 1;
  }
  // miniShowMark is set only by the puzzle branch for base names ending in "_ms", so minishow
  // follows from that case alone.
  kinds.minishow = kinds.miniShowMark;
}

void MScene::BindVariables() {
  const MSceneWords& w = SceneWords();
  for (int i = 0; i < kSceneVarCount; ++i) {
    // Each variable is bound to the script's entry when there is a script; otherwise Var falls
    // back to m_unbound. Every value is reset first, so a scene taken from the pool keeps nothing
    // from before.
    m_vars[i] = script ? script->Entry(kRowVariable, w.sceneVars[i], true) : nullptr;
    Var(i) = MValue();
  }
  if (parent) Var(kVarParentScene) = parent->self;
  Var(kVarSceneName) = MValue::Text(name);
  Var(kVarScenePath) = MValue::Text(folder);
  Var(kVarSceneBaseName) = MValue::Text(baseName);
  Var(kVarZoomScaleX) = Var(kVarZoomScaleY) = MValue::Number(1);
  Var(kVarCameraScale) = Var(kVarCameraScaleX) = Var(kVarCameraScaleY) = MValue::Number(1);
  Var(kVarOpenTime) = Var(kVarCloseTime) = MValue::Number(0.5);
  Var(kVarMusicVolume) = MValue::Number(1);
  // The order of this array must match the consecutive variables starting at kVarIsMainScene; the
  // loop writes exactly its 12 entries as numbers 0 or 1.
  const uint8_t flags[] = {kinds.main,     kinds.play,       kinds.system,   kinds.gameplay,
                           kinds.prefab,   kinds.zoomZone,   kinds.zoomScene, kinds.puzzle,
                           kinds.matchThree, kinds.minishow, kinds.ho,       kinds.item};
  for (int i = 0; i < 12; ++i) Var(kVarIsMainScene + i) = MValue::Number(flags[i]);
}

// Returns the bound script variable's value, so scripts see the writes, or the private fallback
// slot when binding gave no entry.
MValue& MScene::Var(int var) { return m_vars[var] ? m_vars[var]->value : m_unbound[var]; }

const MValue& MScene::Var(int var) const { return m_vars[var] ? m_vars[var]->value : m_unbound[var]; }

MScene::~MScene() { MReleaseSceneEffects(this); }
