#include "assets/asset_video.h"

#include "core/log.h"

bool MVideoAsset::Load() {
  if (MAssetLogging().image) MAssetLogTraffic(true, m_path);
  MLog(kLogDiagnostic, "MVideoResource", "%s: video playback is not supported yet", m_path);
  return false;
}

void MVideoAsset::Unload() {
  if (MAssetLogging().image) MAssetLogTraffic(false, m_path);
}
