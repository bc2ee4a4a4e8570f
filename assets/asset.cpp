#include "assets/asset.h"

#include "assets/resource_archive.h"
#include "core/log.h"

static bool g_assetLogging[kAssetLogGroupCount];

void MSetAssetLogging(MAssetLogGroup group, bool on) {
  if (group >= 0 && group < kAssetLogGroupCount) g_assetLogging[group] = on;
}

bool MAssetLogging(MAssetLogGroup group) { return group >= 0 && group < kAssetLogGroupCount && g_assetLogging[group]; }

uint32_t MAsset::FileSize() const {
  MResourceFileInfo info;
  return m_path && MResourceInfo(m_path, &info) ? info.size : 0;
}

void MAsset::LogTraffic(bool load, MAssetLogGroup group) const {
  if (!MAssetLogging(group)) return;
  MLog(kLogTraffic, "Assets", load ? "LOAD \t%s \t%d bytes" : "UNLOAD \t%s \t%d bytes", m_path ? m_path : "",
       static_cast<int>(FileSize()));
}
