// The engine's game-state section of a savegame: the current play scene, the global elements (the
// interface scene's changed elements), the inventory lists, the states of the played scenes and the ten
// sound slots, each part closed by a checkpoint. One function writes and reads it. Reading moves the game
// to the saved play scene (a transition with 0.5 s fades) and restarts the saved music and ambience,
// unless the main module's `?reset_state` is above 0.5; while the stream does not resolve references
// (a file read for inspection) every state goes to temporary objects and nothing of the game changes.
#pragma once

#include "engine/game_state_sync.h"

class MEngine;
class MScene;
class MScriptStream;

class MEngineGameState : public MGameStateSync {
 public:
  /// Sound slots of the section: the music, the ambient sound, eight kept free.
  static constexpr int kSoundSlots = 10;

  explicit MEngineGameState(MEngine* engine) : m_engine(engine) {}

  bool SyncGameState(MScriptStream& stream) override;

  /// Whether the main module's `?reset_state` is a number above 0.5 (a load then keeps the running game's
  /// scenes, scene and sounds, and only the variables come in).
  bool ResetState() const;

 private:
  bool SyncPlayScene(MScriptStream& stream, bool apply);
  bool SyncGlobalElements(MScriptStream& stream, bool apply);
  bool SyncInventoryLists(MScriptStream& stream, bool apply);
  bool SyncPlayedScenes(MScriptStream& stream, bool apply);
  bool SyncSoundSlots(MScriptStream& stream, bool apply);

  MEngine* m_engine;
  MScene* m_moveTo = nullptr;  // the saved play scene, moved to once the whole section is read
};

/// Whether a scene counts as played (it ran at least one update); only played scenes are saved.
bool MScenePlayed(const MScene* scene);
