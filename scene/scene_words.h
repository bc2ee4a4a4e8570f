// The fixed names the scene layer compares against: element and group names the engine looks for,
// built-in scene variables, property names of elements, groups, sounds and items. Interned once.
#pragma once

#include "core/names.h"

/// Built-in scene variables in the order they are bound into a scene's scope.
enum MSceneVar : int {
  kVarParentScene,
  kVarSceneName,
  kVarScenePath,
  kVarSceneBaseName,
  kVarDistrictIndex,
  kVarZoomScale,
  kVarZoomScaleX,
  kVarZoomScaleY,
  kVarZoomAlpha,
  kVarZoomCameraScale,
  kVarZoomCameraOffset,
  kVarBackgroundBlacknessAlpha,
  kVarRootSceneX,
  kVarRootSceneY,
  kVarCameraX,
  kVarCameraY,
  kVarCameraScale,
  kVarCameraScaleX,
  kVarCameraScaleY,
  kVarPointerX,
  kVarPointerY,
  kVarIsPassiveScene,
  kVarNoInventory,
  kVarNoPointer,
  kVarNoHud,
  kVarLayer,
  kVarIsSerializable,
  kVarOpenTime,
  kVarCloseTime,
  kVarIsOpened,
  kVarMusicVolume,
  kVarAmbient,
  kVarAmbientOther,
  kVarInventoryForced,
  kVarInventoryHidden,
  kVarHudHidden,
  kVarZoomElement,
  kVarIsBlocked,
  // The kind flags, bound as constants.
  kVarIsMainScene,
  kVarIsPlayScene,
  kVarIsSystemScene,
  kVarIsGameplayScene,
  kVarIsPrefabScene,
  kVarIsZoomZone,
  kVarIsZoomScene,
  kVarIsPuzzle,
  kVarIsMatchThree,
  kVarIsMinishow,
  kVarIsHoScene,
  kVarIsItemScene,
  kSceneVarCount
};

/// Properties of elements, groups, scene sounds and inventory items (one id space).
enum MPropertyId : int {
  kPropNone,
  kPropScene,
  kPropName,
  kPropArray,
  kPropIndex,
  kPropParent,
  kPropX,
  kPropY,
  kPropZ,
  kPropAngle,
  kPropW,
  kPropH,
  kPropAlpha,
  kPropOffsetX,
  kPropOffsetY,
  kPropOffsetZ,
  kPropIsActive,
  kPropIsVisible,
  kPropIsHintable,
  kPropAbsX,
  kPropAbsY,
  kPropAbsZ,
  kPropAbsAngle,
  kPropAbsSx,
  kPropAbsSy,
  kPropAbsW,
  kPropAbsH,
  kPropParallaxX,
  kPropParallaxY,
  kPropScale,
  kPropScaleX,
  kPropScaleY,
  kPropTime,
  kPropStartTime,
  kPropLoopTime,
  kPropAnimSpeed,
  kPropVideoPlaying,
  kPropGetImage,
  kPropHasHotspot,
  kPropHotspot,
  kPropCharsCount,
  kPropCharsSpeed,
  kPropCameraScene,
  kPropXstretch,
  kPropCropElement,
  kPropAssetName,
  // groups and items
  kPropCount,
  // sounds
  kPropVolume,
  kPropCfgVolume,
  kPropLoop,
  kPropInterSceneFx,
  kPropUseSoundVolume,
  kPropRandomSeek,
  kPropIsMusic,
  kPropIsPlaying,
  // items
  kPropUsedCount,
  kPropTotalCount,
  kPropItemScene,
  kPropElement,
  kPropItemClickTask,
  kPropHolder,
  kPropHoverPs,
  kPropHoverFrontPs,
  kPropInventoryIndex,
  kPropertyCount
};

/// The nine root anchors in row-by-row order; index 4 (centre) is never an element.
constexpr int kAnchorCount = 9;

struct MSceneWords {
  MName* sceneVars[kSceneVarCount] = {};
  MName* properties[kPropertyCount] = {};
  MName* anchors[kAnchorCount] = {};
  MName* root = nullptr;
  MName* camera = nullptr;
  MName* templateRoot = nullptr;       // _template_root
  MName* templateRootVar = nullptr;    // template_root (variable of copied elements)
  MName* textKey = nullptr;
  MName* rootOffsetX = nullptr;
  MName* rootOffsetY = nullptr;
  MName* allArray = nullptr;
  MName* game = nullptr;
  MName* splash = nullptr;
  MName* ho = nullptr;
  MName* isPlaySceneList = nullptr;
  MName* isGameplaySceneList = nullptr;
  MName* prefabZz = nullptr;
  MName* prefabPlay = nullptr;
  MName* prefabGameplay = nullptr;
  MName* prefabItem = nullptr;
  MName* prefabHo = nullptr;
  MName* prefabPz = nullptr;
  MName* prefabMs = nullptr;
  MName* prefabM3 = nullptr;
  MName* prefabHoGlitter = nullptr;
  MName* loopTime = nullptr;
};

/// The scene vocabulary, interned permanently on first use.
const MSceneWords& SceneWords();

/// The property id of an interned property name, or kPropNone.
MPropertyId PropertyOf(const MName* name);
