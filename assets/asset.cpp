#include "assets/asset.h"

#include <sys/stat.h>

#include <string>

#include "core/log.h"
#include "core/system.h"

MAssetLogSwitches& MAssetLogging() {
  static MAssetLogSwitches switches;
  return switches;
}

namespace {

// The file size of a game path, 0 when it cannot be found.
int FileSize(const char* path) {
  std::string resolved;
  if (!path || !MSystem::Get().ResolvePath(path, &resolved)) return 0;
  struct stat info;
  if (stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return info.st_size > 0x7fffffff ? 0x7fffffff : static_cast<int>(info.st_size);
}

}  // namespace

void MAssetLogTraffic(bool load, const char* path) {
  if (!path) path = "";
  MLog(kLogTraffic, "Assets", load ? "LOAD \t%s \t%d bytes" : "UNLOAD \t%s \t%d bytes", path, FileSize(path));
}
