// MSpineAsset: a Spine project (atlas, skeleton data and animation state).
#pragma once

#include "assets/asset.h"

class MSpineAsset : public MAsset {
 public:
  explicit MSpineAsset(const char* path) : MAsset(kAssetSpine, path) {}

  /// Loads the content. Not supported yet: logs a diagnostic and leaves the asset empty.
  bool Load() override;
  /// Unloads the content.
  void Unload() override;
};
