// Fuzzes the line format of scene files, then prepares and probes the scene it produced.
#include "fuzz_scene_common.h"
#include "scene/scene_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSceneWorld w;
  if (!w.scene) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  MReadSceneLines(w.scene, text.c_str(), text.size());
  ExerciseScene(w.scene);
  return 0;
}
