/*
 * Turns paths from scripts into filesystem paths. Game paths go through the shared normaliser and
 * are joined to the base folder. User files must be a single name and are joined to the user
 * folder, which falls back to the base folder when no user folder is set.
 */
#include "script/script_paths.h"

#include <cstring>

#include "assets/safe_path.h"
#include "core/log.h"
#include "core/system.h"

bool MScriptRelativePath(const char* builtin, const char* path, std::string* out) {
  // A null or empty path fails before the normaliser runs, and an empty normalised result fails
  // too.
  if (!path || !*path) return false;
  (void)builtin;
  // The shared normaliser refuses "..", rooted, drive and network forms and logs the path.
  return MNormaliseGamePath(path, out) && !out->empty();
}

bool MScriptGamePath(const char* builtin, const char* path, std::string* out) {
  std::string relative;
  if (!MScriptRelativePath(builtin, path, &relative)) return false;
  *out = MSystem::Get().BaseFolder() + "/" + relative;
  return true;
}

std::string MScriptUserFolder() {
  const std::string& user = MUserFolder();
  return user.empty() ? MSystem::Get().BaseFolder() : user;
}

bool MScriptUserFilePath(const char* builtin, const char* name, std::string* out) {
  if (!name || !*name) return false;
  // A leading dot or any slash, backslash or colon is refused, so ".cfg", "a/b" and "c:x" all
  // fail.
  if (name[0] == '.' || std::strpbrk(name, "/\\:")) {
    MLog(kLogError, "Script", "%s: refused file name '%s' (a single name in the user folder)", builtin, name);
    return false;
  }
  *out = MScriptUserFolder() + "/" + name;
  return true;
}
