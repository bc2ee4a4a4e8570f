// MSceneWorld: what the engine keeps for all scenes — the scene list, the pools of scenes, elements,
// visuals, groups, sounds and optional records, the shared animation key store, and the project settings
// and hooks that scenes read. One per engine; tools and tests make their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/containers.h"
#include "render/material.h"
#include "scene/anim_track.h"
#include "scene/element.h"
#include "scene/group.h"
#include "scene/scene.h"

class MScriptSystem;
class MAssetManager;

/// Project settings that scenes depend on (from data/game.cfg and the language, set by the engine).
struct MSceneSettings {
  int screenWidth = 640;
  int screenHeight = 480;
  bool supportMScene = false;          // BuildSupportMScene: scene files are "mscene" (JSON)
  bool supportOldStyleScenes = false;  // BuildSupportOldStyleScenes: "mg_" and "cs_" scene kinds
  bool preloadSounds = false;          // BuildPreloadSounds
  bool collectorsEdition = true;       // BuildIsCE: "_ce" / "_ec" scenes are listed
  float hotspotIncrement = 0.0f;
  float hotspotIncrementPuzzles = 0.0f;
  float hotspotIncrementHos = 0.0f;
  std::string soundExtension = "ogg";
  std::string musicExtension = "ogg";
  std::string language;                // current language code, for "name#lang" declarations
  int maxRenderTargetSize = 8192;      // the render device's largest texture side
};

/// Reads the settings above from a cfg file (normally "data/game.cfg") and the language from
/// "data/language.txt"; missing keys keep the values `out` holds.
void MReadSceneSettings(const char* gameConfig, MSceneSettings* out);

/// What an element effect tells the waiting list: a reported effect started, or is still running.
enum MEffectReport : int {
  kReportAnimate,
  kReportAnimating,
  kReportFade,
  kReportFading,
  kReportBlend,
  kReportBlending,
};

/// Calls from scenes into the layers above (all optional).
struct MSceneHooks {
  void* user = nullptr;
  /// A "ps_" element whose particle system was found: create its emitter.
  void (*createEmitter)(MElement* element, void* user) = nullptr;
  /// A "movie_" element's video was found: attach its subtitles.
  void (*attachSubtitles)(MElement* element, void* user) = nullptr;
  /// A reported effect of `element` started or runs (`task` started it, may be null).
  void (*reportEffect)(MElement* element, MEffectReport reason, void* task, void* user) = nullptr;
};

class MSceneWorld {
 public:
  static constexpr size_t kScenePoolBlock = 100;
  static constexpr size_t kObjectPoolBlock = 10000;
  /// Deepest chain of prefab instances inside instances.
  static constexpr int kMaxInstanceDepth = 16;

  /// A world whose scenes keep their variables in `scripts` (not owned; must outlive the world).
  explicit MSceneWorld(MScriptSystem* scripts);
  ~MSceneWorld();
  MSceneWorld(const MSceneWorld&) = delete;
  MSceneWorld& operator=(const MSceneWorld&) = delete;

  MSceneSettings& Settings() { return m_settings; }
  const MSceneSettings& Settings() const { return m_settings; }
  MSceneHooks& Hooks() { return m_hooks; }
  MScriptSystem* Scripts() const { return m_scripts; }

  // ---- scenes (scene_list.cpp)

  /// Creates a scene for a folder entry. A folder beginning with "tools/" only joins the tool folders
  /// (returns null). Non-system scenes join the scene list; "prefab_zz_" scenes also the zoom-zone
  /// prefabs. A folder with "..", an absolute or a drive form is refused with a message (null).
  MScene* CreateScene(const char* folder, MScene* parent, const char* baseEntry, bool isSystem);
  /// Creates the interface scene `game` ("data/_interface") and the splash scene.
  void CreateSystemScenes();
  /// Reads a scene list ("data/scenes.cfg"): one folder per line, parents before children. Returns the
  /// number of scenes created.
  int ReadSceneList(const char* path);
  /// The scene named `name` (`game` and `splash` give the system scenes), or null.
  MScene* FindScene(const MName* name) const;
  /// The scene with list index `index`, or null.
  MScene* SceneAt(int index) const { return index >= 0 ? m_scenes.At(size_t(index)) : nullptr; }
  const MPointerArray<MScene>& Scenes() const { return m_scenes; }
  MScene* InterfaceScene() const { return m_interface; }
  MScene* SplashScene() const { return m_splash; }
  const std::vector<MName*>& ToolFolders() const { return m_toolFolders; }
  const MPointerArray<MScene>& ZoomZonePrefabs() const { return m_zoomZonePrefabs; }
  /// Reads the whole scene file of `scene` ("%s/_%s.scene" or ".mscene"); false when it does not exist.
  bool SceneFileExists(const char* folder, const char* baseName) const;

  // ---- pools (scene_world.cpp)

  MElement* NewElement(bool dynamic);
  MVisual* NewVisual();
  MGroup* NewGroup();
  MSceneSound* NewSound();
  MOffsetRecord* NewOffset() { return m_offsets.New(); }
  void FreeOffset(MOffsetRecord* record) { m_offsets.Delete(record); }
  MScaleRecord* NewScale() { return m_scales.New(); }
  void FreeScale(MScaleRecord* record) { m_scales.Delete(record); }
  MSizeRecord* NewSize() { return m_sizes.New(); }
  void FreeSize(MSizeRecord* record) { m_sizes.Delete(record); }
  MAnimRecord* NewAnim() { return m_anims.New(); }
  void FreeAnim(MAnimRecord* record) { m_anims.Delete(record); }
  MFadeRecord* NewFade() { return m_fades.New(); }
  void FreeFade(MFadeRecord* record) { m_fades.Delete(record); }
  /// Live effect records, for tests.
  size_t AnimRecordCount() const { return m_anims.LiveCount(); }
  size_t FadeRecordCount() const { return m_fades.LiveCount(); }
  MInstanceRequest* NewRequest() { return m_requests.New(); }
  /// A shader parameter entry of an element (kept until the world goes).
  MMaterialParam* NewShaderParam() { return m_shaderParams.New(); }
  MAnimKeyStore& Keys() { return m_keys; }
  /// A value unique to each dynamic element (its name is made from it).
  uint64_t NextDynamicId() { return ++m_dynamicCounter; }

  /// Live counts, for tools and tests.
  size_t ElementCount() const { return m_namedElements.LiveCount() + m_dynamicElements.LiveCount(); }
  size_t VisualCount() const { return m_visuals.LiveCount(); }

  /// The current instancing depth (prefab instances made while making an instance) and the request
  /// being carried out (null outside instancing).
  int instanceDepth = 0;
  const MInstanceRequest* currentRequest = nullptr;

 private:
  MSceneSettings m_settings;
  MSceneHooks m_hooks;
  MScriptSystem* m_scripts;
  MObjectPool<MScene, kScenePoolBlock> m_scenePool;
  MObjectPool<MElement, kObjectPoolBlock> m_namedElements;
  MObjectPool<MElement, kObjectPoolBlock> m_dynamicElements;
  MObjectPool<MVisual, kObjectPoolBlock> m_visuals;
  MObjectPool<MGroup, kObjectPoolBlock> m_groups;
  MObjectPool<MSceneSound, kObjectPoolBlock> m_sounds;
  MObjectPool<MOffsetRecord, kObjectPoolBlock> m_offsets;
  MObjectPool<MScaleRecord, kObjectPoolBlock> m_scales;
  MObjectPool<MAnimRecord, kObjectPoolBlock> m_anims;
  MObjectPool<MSizeRecord, kObjectPoolBlock> m_sizes;
  MObjectPool<MFadeRecord, kObjectPoolBlock> m_fades;
  MObjectPool<MInstanceRequest, kObjectPoolBlock> m_requests;
  MObjectPool<MMaterialParam, 1000> m_shaderParams;
  MAnimKeyStore m_keys;
  MPointerArray<MScene> m_scenes;
  MPointerArray<MScene> m_zoomZonePrefabs;
  std::vector<MName*> m_toolFolders;
  MScene* m_interface = nullptr;
  MScene* m_splash = nullptr;
  uint64_t m_dynamicCounter = 0;
};
