// MProject: the engine's way into a game's data tree — the interface folders, the scene list and the
// special scenes, the images and splash scenes with the splash screens, the texture
// atlases, the mouse pointers and the loading scene. The engine's start calls the steps in this order:
//   CreateInterfaceFolders, (language, localization texts, the window title: MLocalization), ReadSceneList,
//   CompileMainModule, MPublishEngineVariables (engine_variables.h), PrepareImagesAndSplash, (the main
//   module's start-up, display options), LoadAtlases, LoadPointers, StartLoadingScene.
// Everything it needs is passed in (the scene world, the script system, the settings), so it runs without
// an engine in tests and tools.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/value.h"
#include "engine/project_settings.h"

struct SDL_Cursor;
class MAssetManager;
class MConfigurationAsset;
class MEngineValues;
class MImageAsset;
class MScene;
class MSceneWorld;
class MScriptSystem;
struct MElement;

/// The scenes the engine looks up by name once the scene list is read (null when the project has none).
struct MProjectScenes {
  MScene* particles = nullptr;
  MScene* guiImages = nullptr;
  MScene* hud = nullptr;
  MScene* overHud = nullptr;
  MScene* overlay = nullptr;
  MScene* inventory = nullptr;
  MScene* images = nullptr;
  MScene* pointers = nullptr;
};

/// One image of an atlas file as it was registered.
struct MAtlasImage {
  MImageAsset* image = nullptr;
  MImageAsset* atlas = nullptr;  // null: the image is not in an atlas texture
  bool dynamic = false;          // from a "_dynamic.atlas" file
};

/// A mouse pointer made from an element `pointer_<name>` of the `pointers` scene.
struct MPointerRecord {
  MName* name = nullptr;        // the element name without "pointer_"
  MElement* element = nullptr;
  std::string cursorPath;       // "data\<element name>.cur"
  bool cursorFileExists = false;
  SDL_Cursor* cursor = nullptr; // the hardware cursor (owned by the project), null without one
};

class MProject {
 public:
  /// A project over `world` and `scripts` (not owned; both must outlive it). The settings are copied and
  /// applied to the world's scene settings; `settings.collectorsEdition` is the edition flag in force.
  MProject(MSceneWorld* world, MScriptSystem* scripts, const MProjectSettings& settings);
  ~MProject();
  MProject(const MProject&) = delete;
  MProject& operator=(const MProject&) = delete;

  const MProjectSettings& Settings() const { return m_settings; }

  /// The main module `game` on "data/_interface", the scene `_init` on the same folder (when its scene
  /// file exists) and the splash scene on "data/_interface/splash".
  void CreateInterfaceFolders();

  /// Reads "data/scenes.cfg" (parents before children; a parent folder `ho` names the scene "<parent>_ho";
  /// without the edition flag `_ce` / `_ec` paths are skipped; a scene without its file is skipped) and
  /// looks up the special scenes. Returns the number of scenes created.
  int ReadSceneList();
  const MProjectScenes& Scenes() const { return m_scenes; }

  /// Compiles the main module (the global script context).
  void CompileMainModule();

  /// Loads, prepares, compiles and starts the `images` scene (remembering its `black` and `white`
  /// elements) and the `splash` scene when its file exists, whose SPLASH_SCREENS[] becomes the splash
  /// list. Without a splash
  /// list every name of `splashNames` becomes an image splash screen: "data/_interface/splash/%s%s.%s"
  /// (name, `languageSuffix`, texture extension) when that file exists, else "data/_interface/splash/%s".
  /// The images are registered with `assets` when it is not null.
  void PrepareImagesAndSplash(const char* languageSuffix, const std::vector<std::string>& splashNames,
                              MAssetManager* assets);
  MElement* BlackImage() const { return m_black; }
  MElement* WhiteImage() const { return m_white; }
  /// The entries of SPLASH_SCREENS[] (copied), empty without a splash list.
  const std::vector<MValue>& SplashList() const { return m_splashList; }
  /// The image splash screens (paths) and their assets (null without an asset manager).
  const std::vector<std::string>& SplashImagePaths() const { return m_splashPaths; }
  const std::vector<MImageAsset*>& SplashImages() const { return m_splashImages; }

  /// Reads "%s/_%s.atlas" and "%s/_%s_dynamic.atlas" of every listed scene and registers their atlas
  /// textures and images with `assets`. `atlasList` (data/atlases.cfg; may be null) may name the texture
  /// format per scene folder or under `_default`. Returns the number of images registered.
  int LoadAtlases(const MConfigurationAsset* atlasList, MAssetManager* assets);
  const std::vector<MAtlasImage>& AtlasImages() const { return m_atlasImages; }

  /// The texture format for the atlases of `folder` (static or dynamic): the entry of `atlasList` named
  /// after the folder, else `_default`, may say "nformat:" / "dynamic_format:" and a name up to the next
  /// comma (15 characters at most); "ctx" means COMPRESSED_TEXTURE_FORMAT, "pvr" and "etc" the default.
  std::string AtlasFormat(const MConfigurationAsset* atlasList, const char* folder, bool dynamic) const;

  /// Loads, prepares, compiles and starts the `pointers` scene, binds its Prev_pointer and
  /// Current_pointer to `engine` (may be null), hides its elements and makes a pointer of every element
  /// named "pointer_..." with the hardware cursor of its cursor file (a missing file only leaves the
  /// pointer without one).
  void LoadPointers(MEngineValues* engine);
  const std::vector<MPointerRecord>& Pointers() const { return m_pointers; }

  /// Chooses the loading scene: the scene named by `*restartName` (which is then cleared), else
  /// `loading_se` without the edition flag, else `loading`; loads, prepares, compiles and starts it.
  /// Returns it, or null when the project has none.
  MScene* StartLoadingScene(std::string* restartName);

  /// The whole text of the scene file of the scene `name` ("%s/_%s.%s": folder, name, kind), read once
  /// and kept for the life of the project. Null (logged "Scene '%s' does not exist!" for an unknown
  /// scene) when there is none.
  const std::string* SceneFileText(const MName* name);

  /// Loads, prepares, compiles (without the common scripts) and starts a scene. Null does nothing.
  void StartScene(MScene* scene);

  /// How StartScene compiles a scene's script (the engine's own compiler); null: the script system's
  /// CompileScene without the common scripts. `user` is handed back.
  using CompileFn = void (*)(MScene* scene, void* user);
  void SetSceneCompiler(CompileFn compile, void* user) {
    m_compile = compile;
    m_compileUser = user;
  }

 private:
  void FreeCursors();
  void LoadAtlasFile(MScene* scene, bool dynamic, const MConfigurationAsset* atlasList, MAssetManager* assets);

  MSceneWorld* m_world;
  MScriptSystem* m_scripts;
  MProjectSettings m_settings;
  MProjectScenes m_scenes;
  MElement* m_black = nullptr;
  MElement* m_white = nullptr;
  std::vector<MValue> m_splashList;
  std::vector<std::string> m_splashPaths;
  std::vector<MImageAsset*> m_splashImages;
  std::vector<MAtlasImage> m_atlasImages;
  std::vector<MPointerRecord> m_pointers;
  std::unordered_map<const MName*, std::string> m_sceneTexts;
  CompileFn m_compile = nullptr;
  void* m_compileUser = nullptr;
};
