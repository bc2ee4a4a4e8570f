// Paths that scripts hand to the file and web built-ins, made safe: relative only, normalised, and kept
// inside the game's folder or the user folder.
#pragma once

#include <string>

/// Resolves a relative game path from a script into a filesystem path under the base folder. `..`,
/// absolute, drive and network forms are refused with a log message naming `builtin`. Returns false then.
bool MScriptGamePath(const char* builtin, const char* path, std::string* out);

/// The same path in its normalised relative form (for reading through the archive layer).
bool MScriptRelativePath(const char* builtin, const char* path, std::string* out);

/// Resolves a single file name from a script into a path in the user folder. Names holding a separator,
/// beginning with "." or empty are refused with a log message naming `builtin`. Returns false then.
bool MScriptUserFilePath(const char* builtin, const char* name, std::string* out);

/// The user folder (absolute, no trailing slash), or the base folder when none is set.
std::string MScriptUserFolder();
