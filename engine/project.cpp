// Project loading: interface folders, scene list, images and splash scenes, atlases, pointers and
// the loading scene.
#include "engine/project.h"

#include <SDL_mouse.h>

#include <cstdio>
#include <cstring>

#include "assets/asset_image.h"
#include "assets/asset_manager.h"
#include "assets/configuration_asset.h"
#include "assets/number_parse.h"
#include "assets/resource_archive.h"
#include "assets/safe_path.h"
#include "assets/text_buffer.h"
#include "core/array.h"
#include "core/log.h"
#include "engine/engine_variables.h"
#include "engine/project_cursor.h"
#include "scene/scene.h"
#include "scene/scene_world.h"
#include "script/script_system.h"

namespace {

constexpr size_t kAtlasFormatMax = 15;
constexpr const char* kLogCategory = "Engine";

// True only when MResourceInfo finds the path and it is not a folder, so a folder with the same
// name counts as missing.
bool FileExists(const std::string& path) {
  MResourceFileInfo info;
  return MResourceInfo(path.c_str(), &info) && !info.isFolder;
}

// When the name table has no entry for the text, null is returned without searching the world at
// all.
MScene* SceneNamed(const MSceneWorld& world, const char* name) {
  MName* key = Names().Find(name);
  return key ? world.FindScene(key) : nullptr;
}

}  // namespace

// A null world is accepted: the steps that need the world then return early. Applying the settings
// here means the world's scene settings (screen size, scene kind, edition flag) are in place
// before any scene list is read.
MProject::MProject(MSceneWorld* world, MScriptSystem* scripts, const MProjectSettings& settings)
    : m_world(world), m_scripts(scripts), m_settings(settings) {
  if (m_world) MApplyProjectSettings(m_settings, &m_world->Settings());
}

// The pointer records own their SDL cursors, so they are freed here.
MProject::~MProject() { FreeCursors(); }

// Each cursor pointer is nulled after freeing, so a later call (LoadPointers followed by the
// destructor) does not free the same cursor twice; the records themselves stay.
void MProject::FreeCursors() {
  for (MPointerRecord& pointer : m_pointers) {
    if (pointer.cursor) SDL_FreeCursor(pointer.cursor);
    pointer.cursor = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Folders, scene list, main module

void MProject::CreateInterfaceFolders() {
  if (!m_world) return;
  // The system scenes are created first, so the `_init` lookup below sees the same scenes the
  // world made.
  m_world->CreateSystemScenes();
  // Like a scene of the list, `_init` exists only with its scene file: a project without one would
  // otherwise report a missing scene at every start.
  if (!SceneNamed(*m_world, "_init") && m_world->SceneFileExists("data/_interface", "_init"))
    m_world->CreateScene("data/_interface", nullptr, "_init", false);
}

// Reads the list, then resolves the special scenes by name; each one missing from the list stays
// null. PrepareImagesAndSplash and LoadPointers read these fields, so this must run before them.
int MProject::ReadSceneList() {
  if (!m_world) return 0;
  int created = m_world->ReadSceneList("data/scenes.cfg");
  m_scenes.particles = SceneNamed(*m_world, "particles");
  m_scenes.guiImages = SceneNamed(*m_world, "gui_images");
  m_scenes.hud = SceneNamed(*m_world, "hud");
  m_scenes.overHud = SceneNamed(*m_world, "over_hud");
  m_scenes.overlay = SceneNamed(*m_world, "overlay");
  m_scenes.inventory = SceneNamed(*m_world, "inventory");
  m_scenes.images = SceneNamed(*m_world, "images");
  m_scenes.pointers = SceneNamed(*m_world, "pointers");
  return created;
}

// Does nothing without a script system or without its global context.
void MProject::CompileMainModule() {
  if (m_scripts && m_scripts->Global()) m_scripts->CompileScene(m_scripts->Global(), false);
}

// Load and Prepare always run before compiling. A scene without a script, or a project without a
// script system, is only loaded and prepared.
void MProject::StartScene(MScene* scene) {
  if (!scene) return;
  scene->Load();
  scene->Prepare();
  if (!scene->script || !m_scripts) return;
  // A compiler set with SetSceneCompiler replaces CompileScene entirely.
  if (m_compile)
    m_compile(scene, m_compileUser);
  else
    m_scripts->CompileScene(scene->script, false);
  // Only a script whose compiled flag is set is started, so a failed compile leaves the scene
  // loaded but not running.
  if (scene->script->compiled) m_scripts->StartScript(scene->script);
}

// The path is built from the scene found, e.g. folder "data/scenes", base name "hall" gives
// "data/scenes/_hall.scene", or "_hall.mscene" when supportMScene is set. A failed read is not
// cached, so the next call tries again.
const std::string* MProject::SceneFileText(const MName* name) {
  MScene* scene = m_world ? m_world->FindScene(name) : nullptr;
  if (!scene) {
    MLog(kLogError, kLogCategory, "Scene '%s' does not exist!", name ? name->Text() : "");
    return nullptr;
  }
  // The cache key is the scene's own name pointer, not the argument.
  auto cached = m_sceneTexts.find(scene->name);
  if (cached != m_sceneTexts.end()) return &cached->second;
  std::string path = std::string(scene->folder->Text()) + "/_" + scene->baseName->Text() +
                     (m_world->Settings().supportMScene ? ".mscene" : ".scene");
  MTextBuffer buffer;
  if (!buffer.LoadText(path.c_str())) return nullptr;
  // The returned pointer stays valid while the project lives, because unordered_map never moves
  // its elements on rehash and entries are never erased.
  return &m_sceneTexts.emplace(scene->name, std::string(buffer.Data(), buffer.Length())).first->second;
}

// ---------------------------------------------------------------------------------------------------------
// Images and splash scenes

void MProject::PrepareImagesAndSplash(const char* languageSuffix, const std::vector<std::string>& splashNames,
                                      MAssetManager* assets) {
  if (!m_world) return;
  // `m_scenes.images` is only set by ReadSceneList; before that call no images scene is started
  // and black and white stay as they were.
  if (MScene* images = m_scenes.images) {
    StartScene(images);
    m_black = images->FindElement(Names().Find("black"));
    m_white = images->FindElement(Names().Find("white"));
  }
  // The splash list is rebuilt on each call.
  m_splashList.clear();
  MScene* splash = m_world->SplashScene();
  // A game without a splash scene file simply has no scene splash screens.
  if (splash && m_world->SceneFileExists(splash->folder->Text(), splash->baseName->Text())) {
    StartScene(splash);
    MName* listName = Names().Find("SPLASH_SCREENS[]");
    MArray* list = splash->script && listName ? splash->script->Array(kRowVariable, listName, false) : nullptr;
    // The array is read from index 1 to Count inclusive, copying each entry in order.
    for (uint32_t i = 1; list && i <= list->Count(); ++i) m_splashList.push_back(list->Get(i));
    // The splash screens are drawn before the loading steps acquire anything: their images are taken now.
    if (!m_splashList.empty()) splash->AcquireMedia(false, false);
  }
  m_splashPaths.clear();
  m_splashImages.clear();
  // Image splash screens are used only when the scene gave no list; the paths and images were
  // cleared first, so with a list they stay empty.
  if (!m_splashList.empty()) return;
  const char* suffix = languageSuffix ? languageSuffix : "";
  for (const std::string& name : splashNames) {
    // E.g. name "logo", suffix "_de", texture extension "png" tries
    // "data/_interface/splash/logo_de.png", then "data/_interface/splash/logo", and then
    // "logo.png" when the name has no dot and that file exists. The path is kept even when no
    // candidate exists.
    std::string path = "data/_interface/splash/" + name + suffix + "." + m_settings.texturesExt;
    if (!FileExists(path)) {
      path = "data/_interface/splash/" + name;
      // The plain name still wants the texture extension when it has none.
      const std::string withExtension = path + "." + m_settings.texturesExt;
      if (name.find('.') == std::string::npos && FileExists(withExtension)) path = withExtension;
    }
    m_splashPaths.push_back(path);
    // m_splashImages runs parallel to m_splashPaths: same index, same splash screen.
    m_splashImages.push_back(assets ? static_cast<MImageAsset*>(assets->Get(kAssetImage, path.c_str())) : nullptr);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Atlases

std::string MProject::AtlasFormat(const MConfigurationAsset* atlasList, const char* folder, bool dynamic) const {
  // Unless an entry supplies a usable format, the result is the settings' atlasTexturesExtensions.
  const std::string& fallback = m_settings.atlasTexturesExtensions;
  const MConfigurationAsset::Entry* entry = atlasList ? atlasList->Find(folder) : nullptr;
  if (!entry && atlasList) entry = atlasList->Find("_default");
  // A folder entry is tried first, then `_default`; an entry that is missing or not text gives the
  // fallback.
  if (!entry || !entry->value.IsText()) return fallback;
  const char* text = entry->value.As<MName>()->Text();
  const char* prefix = dynamic ? "dynamic_format:" : "nformat:";
  // E.g. "nformat:dds,dynamic_format:png" yields "dds" for static atlases and "png" for dynamic
  // ones; the name ends at the first comma or the end of the text.
  const char* at = std::strstr(text, prefix);
  if (!at) return fallback;
  at += std::strlen(prefix);
  size_t length = std::strcspn(at, ",");
  if (length > kAtlasFormatMax) length = kAtlasFormatMax;
  std::string format(at, length);
  // "ctx" is resolved through the global script variable COMPRESSED_TEXTURE_FORMAT. A missing or
  // non-text variable gives the fallback, and the resolved name still goes through the check
  // below.
  if (format == "ctx") {
    MName* key = Names().Find("COMPRESSED_TEXTURE_FORMAT");
    MVariable* variable = key && m_scripts && m_scripts->Global() ? m_scripts->Global()->Entry(kRowVariable, key, false) : nullptr;
    format = variable && variable->value.IsText() ? variable->value.As<MName>()->Text() : fallback;
  }
  // Formats that this platform's textures never use.
  if (format == "pvr" || format == "etc" || format.empty()) return fallback;
  return format;
}

// Each scene is read as static then dynamic. The count covers every record pushed, including those
// whose image could not be got.
int MProject::LoadAtlases(const MConfigurationAsset* atlasList, MAssetManager* assets) {
  m_atlasImages.clear();
  if (!m_world) return 0;
  for (MScene* scene : m_world->Scenes()) {
    LoadAtlasFile(scene, false, atlasList, assets);
    LoadAtlasFile(scene, true, atlasList, assets);
  }
  return static_cast<int>(m_atlasImages.size());
}

// line -> atlas-number image-path x y width height
void MProject::LoadAtlasFile(MScene* scene, bool dynamic, const MConfigurationAsset* atlasList, MAssetManager* assets) {
  const std::string folder = scene->folder->Text();
  // E.g. folder "data/scenes/hall", base "hall" gives "data/scenes/hall/_hall.atlas"; the stem
  // drops the last dot's suffix, leaving ".../_hall".
  const std::string path = folder + "/_" + scene->baseName->Text() + (dynamic ? "_dynamic.atlas" : ".atlas");
  MTextBuffer buffer;
  if (!FileExists(path) || !buffer.LoadText(path.c_str())) return;
  const std::string format = AtlasFormat(atlasList, folder.c_str(), dynamic);
  const std::string stem = path.substr(0, path.rfind('.'));
  // Starting at 0 means leading lines with atlas number 0 never look up a texture. A texture is
  // looked up only when the number changes, so consecutive lines share it.
  int previousNumber = 0;
  MImageAsset* atlas = nullptr;
  MLineReader lines;
  lines.Start(buffer.Data());
  while (lines.Next()) {
    MWordReader words;
    words.Start(lines.Line());
    std::string fields[6];
    int count = 0;
    while (count < 6 && words.Next()) fields[count++] = words.Word();
    if (count == 0) continue;
    if (count < 6) {
      MLog(kLogError, kLogCategory, "Invalid atlas line %d in '%s'", lines.LineNumber(), path.c_str());
      continue;
    }
    const int number = MParseInteger(fields[0].c_str());
    if (number != previousNumber) {
      previousNumber = number;
      atlas = nullptr;
      // Number 0 or one outside -99..999 leaves atlas null, so those images are recorded as not in
      // an atlas texture.
      if (number != 0 && number >= -99 && number <= 999) {
        char suffix[32];
        // At least two digits: 3 gives "_03.", 12 gives "_12.", 123 gives "_123.", -5 gives
        // "_-05."; with stem ".../_hall" and format "dds", 3 names ".../_hall_03.dds".
        std::snprintf(suffix, sizeof(suffix), "_%.2d.", number);
        std::string texture = stem + suffix + format;
        atlas = assets ? static_cast<MImageAsset*>(assets->Get(kAssetImage, texture.c_str())) : nullptr;
      }
    }
    // Paths not starting with "data/" are relative to the scene folder, e.g. "door.png" becomes
    // "data/scenes/hall/door.png".
    std::string image = fields[1].compare(0, 5, "data/") == 0 ? fields[1] : folder + "/" + fields[1];
    std::string normalised;
    // A path that fails normalisation drops the line without a record or a log.
    if (!MNormaliseGamePath(image.c_str(), &normalised)) continue;
    MAtlasImage record;
    record.dynamic = dynamic;
    record.atlas = atlas;
    if (assets) {
      record.image = static_cast<MImageAsset*>(assets->Get(kAssetImage, normalised.c_str()));
      if (record.image) {
        // Fields 2 to 5 are x, y, width and height of the image inside the atlas texture.
        record.image->SetAtlas(atlas, MParseInteger(fields[2].c_str()), MParseInteger(fields[3].c_str()),
                               MParseInteger(fields[4].c_str()), MParseInteger(fields[5].c_str()));
      }
    }
    // The record is pushed even without an asset manager, with both images null.
    m_atlasImages.push_back(record);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Pointers and the loading scene

void MProject::LoadPointers(MEngineValues* engine) {
  // Old cursors are freed before the records are dropped, so calling this again does not leak
  // them.
  FreeCursors();
  m_pointers.clear();
  MScene* scene = m_scenes.pointers;
  if (!scene) return;
  StartScene(scene);
  MBindPointerVariables(scene->script, engine);
  constexpr size_t kPrefixLength = 8;  // "pointer_"
  for (MElement* element : scene->elements) {
    if (!element) continue;
    // Every element is hidden, including those that do not become pointers.
    element->flags &= ~uint32_t(kElementVisible);
    if (!element->name || std::strncmp(element->name->Text(), "pointer_", kPrefixLength) != 0) continue;
    MPointerRecord record;
    record.element = element;
    // E.g. "pointer_hand" gives the name "hand"; an element named just "pointer_" gets an empty
    // name.
    record.name = Intern(element->name->Text() + kPrefixLength);
    record.cursorPath = std::string("data\\") + element->name->Text() + ".cur";
    record.cursorFileExists = FileExists(record.cursorPath);
    // The record is kept whether the cursor file is missing or cursor creation fails; the cursor
    // is then null.
    if (record.cursorFileExists) record.cursor = MCreateCursorFromFile(record.cursorPath.c_str());
    m_pointers.push_back(record);
  }
}

// The restart name is used once and then cleared; an empty or unknown name falls through to
// `loading_se` (only without the edition flag) and then `loading`. StartScene ignores null, so
// null is returned when no candidate exists.
MScene* MProject::StartLoadingScene(std::string* restartName) {
  if (!m_world) return nullptr;
  MScene* scene = nullptr;
  if (restartName) {
    if (!restartName->empty()) scene = SceneNamed(*m_world, restartName->c_str());
    restartName->clear();
  }
  if (!scene && !m_settings.collectorsEdition) scene = SceneNamed(*m_world, "loading_se");
  if (!scene) scene = SceneNamed(*m_world, "loading");
  StartScene(scene);
  return scene;
}
