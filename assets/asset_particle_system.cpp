#include "assets/asset_particle_system.h"

MParticleSystemAsset::MParticleSystemAsset(const char* path) : MAsset(kAssetParticleSystem, path), m_parts(1) {}

bool MParticleSystemAsset::Load() {
  if (MAssetLogging().particle) MAssetLogTraffic(true, m_path);
  return true;
}

void MParticleSystemAsset::Unload() {
  if (MAssetLogging().particle) MAssetLogTraffic(false, m_path);
}

MAssetPart* MParticleSystemAsset::Parts(size_t* count) {
  *count = m_parts.size();
  return m_parts.data();
}

void MParticleSystemAsset::SetImage(MImageAsset* image, const MFrameParams& frames, int blendMode) {
  m_parts[0] = MAssetPart{image, false, false};
  m_frames = frames;
  m_blendMode = blendMode;
}

void MParticleSystemAsset::AddTexture(MImageAsset* image) {
  if (image) m_parts.push_back(MAssetPart{image, false, false});
}
