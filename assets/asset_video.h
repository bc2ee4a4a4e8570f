// MVideoAsset: a Theora video.
#pragma once

#include "assets/asset.h"

class MVideoAsset : public MAsset {
 public:
  explicit MVideoAsset(const char* path) : MAsset(kAssetVideo, path) {}

  /// Loads the content. Not supported yet: logs a diagnostic and leaves the asset empty.
  bool Load() override;
  /// Unloads the content.
  void Unload() override;
};
