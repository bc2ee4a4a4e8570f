/*
 * Keeps the process-wide asset logging switches and writes one LOAD or UNLOAD traffic line per
 * call, with the size looked up through the archive layer.
 */
#include "assets/asset.h"

#include "assets/resource_archive.h"
#include "core/log.h"

MAssetLogSwitches& MAssetLogging() {
  static MAssetLogSwitches switches;
  return switches;
}

void MAssetLogTraffic(bool load, const char* path) {
  if (!path) path = "";
  MResourceFileInfo info;
  int size = MResourceInfo(path, &info) && info.size <= 0x7fffffff ? static_cast<int>(info.size) : 0;
  MLog(kLogTraffic, "Assets", load ? "LOAD \t%s \t%d bytes" : "UNLOAD \t%s \t%d bytes", path, size);
}
