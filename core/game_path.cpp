#include "core/game_path.h"

#include <strings.h>

#include <cstring>

#include "core/log.h"
#include "core/system.h"

namespace {

std::string g_userFolder;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool Refuse(const char* path) {
  MLog(kLogError, "File", "refused path '%s': outside the game's folders", path);
  return false;
}

// Appends the components of `rest` (already known to be relative) to `out`, refusing "..".
bool AppendComponents(const char* rest, std::string* out) {
  const char* p = rest;
  while (*p) {
    const char* start = p;
    while (*p && !IsSeparator(*p)) ++p;
    size_t length = static_cast<size_t>(p - start);
    if (*p) ++p;
    if (length == 0 || (length == 1 && start[0] == '.')) continue;
    if (length == 2 && start[0] == '.' && start[1] == '.') return false;
    if (!out->empty()) out->push_back('/');
    out->append(start, length);
  }
  return true;
}

// Drive letters and network shares of the other platform never name a game file.
bool IsForeignAbsolute(const char* p) {
  if (IsSeparator(p[0])) return true;
  return ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':';
}

// The relative part of a game path, normalised; false when refused (the caller logs).
bool Normalise(const char* path, std::string* out) {
  const char* p = path;
  if (IsSeparator(*p)) ++p;  // one leading separator; a second one makes a network path
  if (*p == ':') ++p;
  if (IsForeignAbsolute(p)) return false;
  std::string result;
  if (!AppendComponents(p, &result) || result.size() > kGamePathMax) return false;
  *out = std::move(result);
  return true;
}

// True when `path` lies inside `root` (an absolute folder); `rest` then points after it.
bool InsideRoot(const char* path, const std::string& root, const char** rest) {
  if (root.empty()) return false;
  size_t n = root.size();
  if (root == "/") n = 0;
  if (strncmp(path, root.c_str(), n) != 0) return false;
  if (path[n] != '\0' && path[n] != '/') return false;
  *rest = path + n;
  return true;
}

std::string Join(const std::string& root, const std::string& relative) {
  if (relative.empty()) return root;
  if (root.empty()) return relative;
  return root.back() == '/' ? root + relative : root + "/" + relative;
}

}  // namespace

void MSetUserFolder(const char* folder) {
  g_userFolder = folder ? folder : "";
  while (g_userFolder.size() > 1 && g_userFolder.back() == '/') g_userFolder.pop_back();
}

const std::string& MUserFolder() { return g_userFolder; }

bool MNormaliseGamePath(const char* path, std::string* out) {
  if (!path || !*path) return false;
  std::string result;
  if (!Normalise(path, &result)) return Refuse(path);
  if (out) *out = std::move(result);
  return true;
}

bool MResolveGamePath(const char* path, MGamePath* out) {
  if (!path) return false;
  const std::string& base = MSystem::Get().BaseFolder();
  const std::string* root = &base;
  std::string relative;
  const char* rest = nullptr;
  if (path[0] == '/' && path[1] != '/' && InsideRoot(path, base, &rest)) {
    root = &base;
  } else if (path[0] == '/' && path[1] != '/' && InsideRoot(path, g_userFolder, &rest)) {
    root = &g_userFolder;
  }
  if (rest) {
    // Already inside one of the game's folders: the rest is relative to it.
    if (!AppendComponents(rest, &relative) || relative.size() > kGamePathMax) return Refuse(path);
  } else if (!Normalise(path, &relative)) {
    return Refuse(path);
  }
  out->full = Join(*root, relative);
  out->rootLength = root->size();
  return true;
}

bool MIsPatchArchiveName(const char* path) {
  if (!path) return false;
  const char* name = path;
  for (const char* c = path; *c; ++c)
    if (*c == '/' || *c == '\\') name = c + 1;
  if (std::strlen(name) != 13 || strncasecmp(name, "data_", 5) != 0 || strcasecmp(name + 9, ".pak") != 0) return false;
  for (int i = 5; i < 9; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}
