#include "script/script_paths.h"

#include <cstring>

#include "core/log.h"
#include "core/system.h"

namespace {

bool Refuse(const char* builtin, const char* path, const char* why) {
  MLog(kLogError, "Script", "%s: refused path '%s' (%s)", builtin, path ? path : "", why);
  return false;
}

// Interim normaliser until the resource layer's shared one is in: components joined by "/", "." and
// empty ones dropped, ".." and rooted or drive forms refused.
bool Normalise(const char* path, std::string* out) {
  const char* p = path;
  if (*p == ':') ++p;
  if (*p == '/' || *p == '\\') return false;
  if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') return false;
  std::string result;
  while (*p) {
    const char* start = p;
    while (*p && *p != '/' && *p != '\\') ++p;
    size_t length = static_cast<size_t>(p - start);
    if (*p) ++p;
    if (length == 0 || (length == 1 && start[0] == '.')) continue;
    if (length == 2 && start[0] == '.' && start[1] == '.') return false;
    if (!result.empty()) result.push_back('/');
    result.append(start, length);
  }
  if (result.empty() || result.size() > 259) return false;
  *out = std::move(result);
  return true;
}

}  // namespace

bool MScriptRelativePath(const char* builtin, const char* path, std::string* out) {
  if (!path || !*path) return false;
  if (!Normalise(path, out)) return Refuse(builtin, path, "only relative paths inside the game's folder");
  return true;
}

bool MScriptGamePath(const char* builtin, const char* path, std::string* out) {
  std::string relative;
  if (!MScriptRelativePath(builtin, path, &relative)) return false;
  *out = MSystem::Get().BaseFolder() + "/" + relative;
  return true;
}

std::string MScriptUserFolder() { return MSystem::Get().BaseFolder(); }

bool MScriptUserFilePath(const char* builtin, const char* name, std::string* out) {
  if (!name || !*name) return false;
  if (name[0] == '.' || std::strpbrk(name, "/\\:")) return Refuse(builtin, name, "only a plain file name");
  *out = MScriptUserFolder() + "/" + name;
  return true;
}
