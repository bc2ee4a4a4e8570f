// Fuzzes the savegame readers: the header and its versions, a profile file checked as a whole (what
// loading and `velloc-save verify` do first) and then read into the game, the checkpoint scan, the
// profile list and the game properties.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/game_properties.h"
#include "engine/game_state_sync.h"
#include "engine/profiles.h"
#include "script/save_stream.h"
#include "script/script.h"
#include "script/script_system.h"

namespace {

// A game-state section of the shape the engine writes: numbers, a counted list of texts, checkpoints.
struct FuzzState : MGameStateSync {
  bool SyncGameState(MScriptStream& s) override {
    double scene = 0;
    s.SyncNumber(&scene);
    s.Checkpoint();
    int64_t count = 0;
    s.SyncCompact(&count);
    for (int64_t i = 0; i < count && i < 1000 && !s.Failed(); ++i) {
      MName* name = nullptr;
      s.SyncText(&name);
      MValue v;
      s.SyncValue(&v);
    }
    s.Checkpoint();
    return !s.Failed();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  MScriptSystem system("game");
  FuzzState state;
  MProfiles profiles(&system, MProfileSettings());
  profiles.SetGameStateSync(&state);
  if (profiles.CheckProfileFile(bytes)) {
    int format = 0;
    profiles.ReadProfileFile(bytes, kProfileVariables | kProfileGameState, false, &format);
  }
  profiles.SetGameStateSync(nullptr);
  profiles.CheckProfileFile(bytes);
  MSaveStream stream(&system, bytes);
  if (stream.ReadHeader()) {
    std::vector<size_t> found;
    stream.ScanCheckpoints(MSaveStream::kHeaderSize, bytes.size(), &found);
  }
  std::vector<MGameProperties::Property> list;
  MGameProperties::Decode(bytes, &list);
  profiles.ReadProfileList(bytes, true);
  return 0;
}
