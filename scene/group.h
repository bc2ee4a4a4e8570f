// Groups of elements (MGroup) and the sounds of a scene's sound list (MSceneSound).
#pragma once

#include <cstdint>

#include "core/array.h"
#include "core/containers.h"
#include "core/value.h"

class MScene;
class MSoundAsset;
struct MElement;

/// A named group of elements. Members are not checked for duplicates.
class MGroup {
 public:
  MName* name = nullptr;
  MValue self;
  MScene* scene = nullptr;
  MScene* owner = nullptr;
  MArray* array = nullptr;
  int index = 0;
  MPointerArray<MElement> members;
  float startTime = 0.0f;
  float loopTime = 0.0f;
  uint8_t renderTarget = 0;
  MMemberList variables;
};

/// One entry of a scene's sound list.
struct MSceneSound {
  MName* name = nullptr;
  MValue self;
  MScene* scene = nullptr;
  MArray* array = nullptr;
  MSoundAsset* asset = nullptr;
  uint8_t preloaded = 0;  // marked in use by sound preloading
  int releaseCountdown = 0;
  uint8_t acquiredOnce = 0;  // the sound control acquired the asset at its first play and keeps it
  MMemberList variables;
};
