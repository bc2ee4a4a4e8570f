// MScene: one scene of the project — its name, kind and folder, its element, group and sound tables,
// its script context with the bound scene variables, its configuration and the loading state.
#pragma once

#include <cstdint>
#include <vector>

#include "core/containers.h"
#include "core/value.h"
#include "scene/element.h"
#include "scene/group.h"
#include "scene/scene_camera.h"
#include "scene/scene_config.h"
#include "scene/scene_words.h"

class MAsset;
class MScript;
class MSceneWorld;
struct MVariable;

/// The kind flags of a scene (bytes), decided from its name, folder and parent at creation.
struct MSceneKinds {
  uint8_t system = 0;
  uint8_t gameplay = 0;
  uint8_t main = 0;
  uint8_t prefab = 0;
  uint8_t zoomZone = 0;
  uint8_t zoomScene = 0;
  uint8_t puzzle = 0;
  uint8_t matchThree = 0;
  uint8_t minishow = 0;
  uint8_t play = 0;
  uint8_t ho = 0;
  uint8_t item = 0;
  uint8_t miniShowMark = 0;
};

/// A prefab instance requested by a scene file (or by a clone of such an element).
struct MInstanceRequest {
  MElement* element = nullptr;
  MScene* prefab = nullptr;
  uint8_t named = 0;
  uint8_t depth = 0;  // how many instancings led to this request
  const MInstanceRequest* spawnedBy = nullptr;  // the request being carried out when this one was made
};

/// The camera transform of the last update: a world point (x, y) is drawn at
/// (tx + sx·c·x + sy·n·y, ty − sx·n·x + sy·c·y).
struct MSceneCamera {
  float tx = 0.0f, ty = 0.0f;
  float sx = 1.0f, sy = 1.0f;
  float c = 1.0f, n = 0.0f;
};

/// The hover partner of an element (element shown brighter or bigger while under the pointer).
struct MHoverPair {
  MElement* element = nullptr;
  MElement* partner = nullptr;
  float scale = 0.0f;
  float amount = 0.0f;
  uint8_t active = 0;
};

class MScene {
 public:
  static constexpr int kMaxElements = 32767;

  MScene(MSceneWorld* world) : world(world) {}
  /// Gives the effect records of its elements back to the world's pools.
  ~MScene();
  MScene(const MScene&) = delete;
  MScene& operator=(const MScene&) = delete;

  // ---- elements, groups, sounds (scene_elements.cpp)

  /// Creates an element (with `visual`, or a new visual typed by the name). A dynamic element has no
  /// name and gets one beginning with '='. Returns null (logged, "Scene") when the scene is full, a
  /// dynamic element is given a name or a plain one none.
  MElement* CreateElement(MVisual* visual, MName* name, bool dynamic);
  /// Clones `source` into this scene sharing its visual. Registers an instance request for the clone
  /// when the source is a prefab instance. Returns null as CreateElement does.
  MElement* CloneElement(MElement* source, MName* name, bool dynamic);
  /// Appends a null placeholder to the element table (elements not created from the scene file).
  /// Returns false when the scene is full.
  bool AppendPlaceholder();
  /// The group `name`, created (bound in the scope, appended) when missing. Null for a null name.
  MGroup* FindOrCreateGroup(MName* name);
  /// First element / group of that name, or null.
  MElement* FindElement(const MName* name) const;
  MGroup* FindGroup(const MName* name) const;
  /// The element bound under `name` in the scene scope (falls back to FindElement), or null.
  MElement* LookupElement(const MName* name) const;
  /// Adds the element named `text` to `group`; a text ending in '*' adds every element of the array
  /// variable named by the text with "[]" in place of '*'.
  void AddToGroup(MGroup* group, const char* text);
  /// Binds `value` under `name` in `row` of the scene scope: an indexed name (base_N) goes into slot N
  /// of the array base[] (created when missing), any other into its entry. Returns the array (or null).
  MArray* Bind(int row, MName* name, const MValue& value);

  // ---- creation (scene.cpp)

  /// Initialises a scene taken from the pool: names, configuration, kind flags, district, scope and
  /// built-in variables.
  void Init(MName* folder, MScene* parentScene, MName* baseEntry, bool isSystem, int sceneIndex);
  /// The built-in variable `var` (its MValue lives in the scene scope).
  MValue& Var(int var);
  const MValue& Var(int var) const;

  // ---- loading, preparation, media (scene_load.cpp)

  /// Reads the scene file, applies prefabs, finds the anchors and the camera, reads the sound list.
  /// Idempotent.
  void Load();
  /// Sets up every element and places the anchors, once after loading. Idempotent.
  void Prepare();
  /// Marks the media of the scene's elements in use (flags A and B of the engine).
  void AcquireMedia(bool flagA, bool flagB);
  /// Releases the media of the scene's elements.
  void ReleaseMedia();
  /// Entering as the play scene: anchors again, the `open` signal's notice, hover amounts and times reset.
  void Enter();
  /// Places the nine root anchors from Root_offset_x and Root_offset_y.
  void PlaceAnchors();
  /// Reads the sound list "%s/_sounds/_sounds.cfg".
  void LoadSounds();

  // ---- state
  MSceneWorld* world;
  MName* name = nullptr;
  MName* baseName = nullptr;
  MName* folder = nullptr;
  int index = -1;
  MScene* parent = nullptr;
  MValue self;
  MPointerArray<MElement> elements;
  MPointerArray<MGroup> groups;
  MPointerArray<MElement> updateList;
  MPointerArray<MElement> animating;
  MPointerArray<MElement> fading;
  MPointerArray<MElement> blending;
  MPointerArray<MElement> revealing;
  std::vector<MHoverPair> hoverPairs;
  MScript* script = nullptr;
  MSceneConfig config;
  MPointerArray<MSceneSound> sounds;
  MPointerArray<MSceneSound> preloadedSounds;
  MPointerArray<MInstanceRequest> requests;
  size_t requestsExecuted = 0;
  MSceneConfig soundConfig;
  MAsset* heldAmbient[2] = {};
  uint8_t loading = 0, loaded = 0, preparing = 0, prepared = 0, preparedOnce = 0;
  uint8_t running = 0;
  uint8_t hierarchyDirty = 1;
  uint8_t drawOrderDirty = 1;
  MSceneKinds kinds;
  MElement* root = nullptr;
  MElement* camera = nullptr;
  MElement* anchors[kAnchorCount] = {};
  int recordedElements = 0;
  int recordedGroups = 0;
  int prefabCounter = 0;
  float zoomX = 1.0f, zoomY = 1.0f;
  float zoomCentreX = 0.0f, zoomCentreY = 0.0f;
  MSceneCamera cameraTransform;
  MSceneView view;  // drawing state of the scene renderer
  bool fileMissing = false;

 private:
  MVariable* m_vars[kSceneVarCount] = {};
  MValue m_unbound[kSceneVarCount];  // used only when a variable could not be bound
  void DecideKinds();
  void BindVariables();
  void SetupElement(MElement* element);
  void ResolveGroups();
  void MarkFirstOfArrays();
  void ApplyConfigEntries();
};
