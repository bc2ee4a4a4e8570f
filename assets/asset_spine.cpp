#include "assets/asset_spine.h"

#include "core/log.h"

bool MSpineAsset::Load() {
  if (MAssetLogging().image) MAssetLogTraffic(true, m_path);
  MLog(kLogDiagnostic, "MSpineAsset", "%s: Spine projects are not supported yet", m_path);
  return false;
}

void MSpineAsset::Unload() {
  if (MAssetLogging().image) MAssetLogTraffic(false, m_path);
}
