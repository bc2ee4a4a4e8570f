// Paths that reach the filesystem from game data or scripts: relative, normalised and kept inside the
// base folder or the user folder. The resolver itself lives in core/game_path.h; this adds what writers
// need on top of it.
#pragma once

#include "core/game_path.h"

/// Creates the missing folders between the root and the file named by `path` (never above the root).
/// Returns false when one of them cannot be made.
bool MCreateParentFolders(const MGamePath& path);
