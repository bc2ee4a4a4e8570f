// MParticleSystemAsset: a ".particles" definition; a composite that holds its images.
#pragma once

#include <vector>

#include "assets/asset.h"
#include "assets/asset_image.h"

class MParticleSystemAsset : public MAsset {
 public:
  explicit MParticleSystemAsset(const char* path);

  /// Reads the definition. Until the file reader exists the values keep their defaults.
  bool Load() override;
  /// Logs the UNLOAD line; the values stay.
  void Unload() override;
  /// The main image first, then the additional textures.
  MAssetPart* Parts(size_t* count) override;

  /// Sets the main image (null: none). A held previous image is released by the caller's manager.
  void SetImage(MImageAsset* image, const MFrameParams& frames, int blendMode);
  MImageAsset* Image() const { return static_cast<MImageAsset*>(m_parts[0].asset); }
  const MFrameParams& Frames() const { return m_frames; }
  int BlendMode() const { return m_blendMode; }
  /// Appends an additional texture, not held yet.
  void AddTexture(MImageAsset* image);
  size_t TextureCount() const { return m_parts.size() - 1; }
  MImageAsset* Texture(size_t i) const { return static_cast<MImageAsset*>(m_parts[i + 1].asset); }

 private:
  std::vector<MAssetPart> m_parts;  // [0] the main image (possibly none)
  MFrameParams m_frames;
  int m_blendMode = 0;
};
