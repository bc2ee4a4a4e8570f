/*
 * Creates, one by one with mode 0755, each folder ending at a slash after the root; existing
 * folders count as success.
 */
#include "assets/safe_path.h"

#include <sys/stat.h>

#include <cerrno>

bool MCreateParentFolders(const MGamePath& path) {
  size_t start = path.rootLength ? path.rootLength + 1 : 0;
  for (size_t i = start; i < path.full.size(); ++i) {
    if (path.full[i] != '/') continue;
    std::string folder = path.full.substr(0, i);
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}
