// MShaderAsset: a material built from a shader file.
#pragma once

#include "assets/asset.h"

class MShaderAsset : public MAsset {
 public:
  explicit MShaderAsset(const char* path) : MAsset(kAssetShader, path) {}

  /// Loads the content. Not supported yet: logs a diagnostic and leaves the asset empty.
  bool Load() override;
  /// Unloads the content.
  void Unload() override;
};
