// Paths that reach the filesystem from game data or scripts: relative, normalised and kept inside the
// base folder or the user folder. Every reader and writer of game paths goes through here.
#pragma once

#include <cstddef>
#include <string>

/// Sets the player's user folder, the one folder besides the base folder that game paths may reach
/// (absolute, no trailing slash; empty for none).
void MSetUserFolder(const char* folder);
/// The user folder set by MSetUserFolder (empty when none).
const std::string& MUserFolder();

/// Normalises a relative game path into `out`: `\` is read as `/`, one leading `:` is dropped, empty
/// and "." components are dropped. Refuses `..` components, absolute, drive (`C:`) and network forms
/// and results over 259 characters, logging "refused path '%s'". Returns false (out untouched) then.
bool MNormaliseGamePath(const char* path, std::string* out);

/// A game path resolved for the filesystem: `full` is the absolute path, its first `rootLength`
/// characters the folder it was kept inside (the base folder or the user folder).
struct MGamePath {
  std::string full;
  size_t rootLength = 0;
};

/// Resolves a path from game data or a script: a relative path is normalised and joined to the base
/// folder; an absolute path is accepted only when it lies inside the base folder or the user folder.
/// Anything else is refused with the message above. Returns false then.
bool MResolveGamePath(const char* path, MGamePath* out);

/// Creates the missing folders between the root and the file named by `path` (never above the root).
/// Returns false when one of them cannot be made.
bool MCreateParentFolders(const MGamePath& path);
