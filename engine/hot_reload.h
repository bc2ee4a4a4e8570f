// Hot reload: the scripts and scene files a game maker changed on disk reach the running game without
// quitting it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class MEngine;

/// What one reload did.
struct MHotReloadReport {
  int checked = 0;    // scene scripts looked at
  int reloaded = 0;   // scripts whose new code now runs
  int refused = 0;    // changed scripts left running their old code because the new one does not compile
  std::vector<std::string> messages;   // the compile messages of the refused scripts, "text (source:line)"
  std::vector<std::string> sceneFiles; // scene files changed since `sceneFilesSince`
  bool restarting = false;             // the engine restarts in its play scene to read them
};

/// Reads the script of every scene (and of the main module) again through the archive layer; each one
/// whose text differs from the text the game runs is compiled first on its own: with compile messages it
/// is refused (the messages are logged, level 1 "Script", and the old code keeps running), otherwise it is
/// compiled into the scene's context, keeping the values of its variables and the states of its tasks.
/// Then, when no script was refused, a scene file changed after `sceneFilesSince` (seconds since 1970;
/// a negative time skips this) restarts the engine in its play scene, the numbers, texts and task states
/// of every script context carried over (MRestoreCarriedValues). Logs a summary line ("Engine", level 3).
/// Call between frames.
MHotReloadReport MHotReloadScripts(MEngine& engine, int64_t sceneFilesSince = -1);

/// Sets the values carried by a hot reload's restart back into this engine's contexts, where the
/// scripts still declare them, and forgets them. Called once the first scene is entered.
void MRestoreCarriedValues(MEngine& engine);
