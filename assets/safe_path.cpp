#include "assets/safe_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "assets/resource_archive.h"
#include "core/log.h"
#include "core/system.h"

static std::string g_userFolder;

void MSetUserFolder(const char* folder) {
  g_userFolder = folder ? folder : "";
  while (g_userFolder.size() > 1 && g_userFolder.back() == '/') g_userFolder.pop_back();
}

const std::string& MUserFolder() { return g_userFolder; }

static bool Refuse(const char* path) {
  MLog(kLogError, "File", "refused path '%s': outside the game's folders", path);
  return false;
}

// Appends the components of `rest` (already known to be relative) to `out`, refusing "..".
static bool AppendComponents(const char* rest, std::string* out) {
  const char* p = rest;
  while (*p) {
    const char* start = p;
    while (*p && *p != '/' && *p != '\\') ++p;
    size_t length = static_cast<size_t>(p - start);
    if (*p) ++p;
    if (length == 0 || (length == 1 && start[0] == '.')) continue;
    if (length == 2 && start[0] == '.' && start[1] == '.') return false;
    if (!out->empty()) out->push_back('/');
    out->append(start, length);
  }
  return true;
}

static bool IsAbsoluteForm(const char* p) {
  if (p[0] == '/' || p[0] == '\\') return true;  // rooted or network (//host)
  return ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':';
}

bool MNormaliseGamePath(const char* path, std::string* out) {
  if (!path || !*path) return false;
  const char* p = path;
  if (*p == ':') ++p;
  if (IsAbsoluteForm(p)) return Refuse(path);
  std::string result;
  if (!AppendComponents(p, &result) || result.size() > kResourceNameMax) return Refuse(path);
  *out = std::move(result);
  return true;
}

// True when `path` lies inside `root` (an absolute folder); `rest` then points after it.
static bool InsideRoot(const char* path, const std::string& root, const char** rest) {
  if (root.empty()) return false;
  size_t n = root.size();
  if (strncmp(path, root.c_str(), n) != 0) return false;
  if (path[n] != '\0' && path[n] != '/' && path[n] != '\\') return false;
  *rest = path + n;
  return true;
}

bool MResolveGamePath(const char* path, MGamePath* out) {
  if (!path || !*path) return false;
  const std::string& base = MSystem::Get().BaseFolder();
  const std::string* root = &base;
  const char* rest = path;
  if (path[0] == '/' || path[0] == '\\') {
    // An absolute path is accepted inside the base folder or the user folder only.
    if (InsideRoot(path, base, &rest)) {
      root = &base;
    } else if (InsideRoot(path, g_userFolder, &rest)) {
      root = &g_userFolder;
    } else {
      return Refuse(path);
    }
  } else {
    if (*rest == ':') ++rest;
    if (IsAbsoluteForm(rest)) return Refuse(path);
  }
  std::string relative;
  if (!AppendComponents(rest, &relative) || relative.size() > kResourceNameMax) return Refuse(path);
  bool slashRoot = !root->empty() && root->back() == '/';
  out->full = root->empty() ? relative : *root + (slashRoot ? "" : "/") + relative;
  out->rootLength = root->size();
  if (relative.empty() && !root->empty() && !slashRoot) out->full.pop_back();
  return true;
}

bool MCreateParentFolders(const MGamePath& path) {
  size_t start = path.rootLength ? path.rootLength + 1 : 0;
  for (size_t i = start; i < path.full.size(); ++i) {
    if (path.full[i] != '/') continue;
    std::string folder = path.full.substr(0, i);
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}
