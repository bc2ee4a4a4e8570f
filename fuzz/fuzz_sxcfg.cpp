// Fuzzes the scene configuration reader: entries in file order, lookups, and a scene that applies the
// '#' and "anim:" entries while it is prepared.
#include "fuzz_scene_common.h"
#include <cstring>

#include "scene/scene_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSceneWorld w;
  if (!w.scene) return 0;
  w.scene->config.Parse(reinterpret_cast<const char*>(data), size);
  for (size_t i = 0; i < w.scene->config.Count(); ++i) {
    const MSceneConfigEntry& entry = w.scene->config.At(i);
    if (w.scene->config.Find(entry.key) == nullptr) __builtin_trap();
    w.scene->config.Number(entry.key, 0.0);
  }
  const char* elements = "O lamp\n.\nO movie_x\n.\nO door\n.\n";
  MReadSceneLines(w.scene, elements, std::strlen(elements));
  ExerciseScene(w.scene);
  return 0;
}
