// Checking a changed script before it replaces running code (hot reload).
#pragma once

#include <string>
#include <vector>

#include "script/script_system.h"

/// MCheckScriptSource with the game's objects: the scene's elements, groups, scenes, items and sounds
/// (and their arrays) are those `running` (the context the game runs, or null) is bound to, so that
/// declarations on them (member functions, `when` events) check as they would in the game. The
/// throw-away system has the plain host: nothing of the game is changed.
bool MCheckScriptSourceAgainst(const std::string& sceneName, const std::string& folder, const std::string& text,
                               bool withCommon, MScript* running, std::vector<MCompileMessage>* messages);
