// MGameStateSync: the game-state section of a profile file, supplied by the engine. The profile files
// (engine/profiles.h) write the header, offsets, variables and checkpoints around it; what the section
// holds (the current play scene, the global elements, the inventory lists, the played scenes' states and
// the sound slots) is the engine's.
#pragma once

class MScriptStream;

class MGameStateSync {
 public:
  virtual ~MGameStateSync() = default;

  /// Writes (stream.Writing()) or reads the game-state section, one function serving both, each part
  /// closed by stream.Checkpoint(). The stream's Version() is the file's content version while the
  /// section is read. While `stream.resolveReferences` is off (a file read for inspection or checked
  /// before it is loaded) a read changes nothing of the running game: states go to temporary scenes and
  /// are dropped. Returns false when the stream failed (a read then stops; the caller refuses the file).
  virtual bool SyncGameState(MScriptStream& stream) = 0;
};

#include <string>

/// Describes a game-state section as readable text for tools, reading it with `stream` (positioned at
/// the section, references not resolved) without a running game. Returns false when it cannot (the tool
/// then shows the section's size and checked blocks only).
bool MDescribeGameState(MScriptStream& stream, std::string* text);
