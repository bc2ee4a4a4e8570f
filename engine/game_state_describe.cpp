// The text form of a game-state section for tools. Until the scene-state records can be read without a
// running game, there is nothing to describe: tools show the section's size and checked blocks.
#include "engine/game_state_sync.h"

bool MDescribeGameState(MScriptStream& stream, std::string* text) { return false; }
