// Game paths: the one resolver for every path that reaches the filesystem from game data, scripts and
// the engine itself. A game path is relative to the base folder, uses "/" (a "\" is read as "/"), and
// may start with one "/" or "\" (dropped) or ":" (dropped). "..", drive (`C:`) and network (`//host`)
// forms never name a game file.
#pragma once

#include <cstddef>
#include <string>

/// Longest game path (relative, after normalising) the engine accepts; longer paths are refused, never
/// cut. The folder the game lives in does not count against it.
constexpr size_t kGamePathMax = 259;

/// Sets the player's user folder, the one folder besides the base folder that absolute paths may reach
/// (absolute, no trailing slash; empty for none).
void MSetUserFolder(const char* folder);
/// The user folder set by MSetUserFolder (empty when none).
const std::string& MUserFolder();

/// Normalises a relative game path into `out`: `\` is read as `/`, one leading `/` or `\` and then one
/// leading `:` are dropped, empty and "." components are dropped. Refuses `..` components, drive (`C:`)
/// and network (`//host`) forms and results over kGamePathMax characters, logging "refused path '%s'".
/// Returns false (out untouched) then; an empty path gives false without a message.
bool MNormaliseGamePath(const char* path, std::string* out);

/// A game path resolved for the filesystem: `full` is the absolute path, its first `rootLength`
/// characters the folder it was kept inside (the base folder or the user folder).
struct MGamePath {
  std::string full;
  size_t rootLength = 0;
};

/// Resolves a path from game data, a script or the engine: an absolute path that lies inside the base
/// folder or the user folder is kept there; any other path is normalised as above and joined to the
/// base folder. An empty path names the base folder itself. Refused paths log the message above and
/// give false.
bool MResolveGamePath(const char* path, MGamePath* out);

/// Whether a file name (the last component of `path`) has the patch archives' name form "data_NNNN.pak"
/// (case ignored, so that no case-insensitive filesystem lets one through). Scripts and downloads may
/// never write such a file.
bool MIsPatchArchiveName(const char* path);
