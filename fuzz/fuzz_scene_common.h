// Shared by the scene fuzz targets: a fresh world per input, and the work done on what was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "assets/asset_manager.h"
#include "scene/hit_test.h"
#include "scene/properties.h"
#include "scene/scene_dump.h"
#include "scene/scene_world.h"
#include "script/script_system.h"

/// A world of its own for one input, so that nothing of one run reaches the next.
struct FuzzSceneWorld {
  MAssetManager assets;
  MScriptSystem scripts{"game"};
  MSceneWorld world{&scripts};
  MScene* scene = world.CreateScene("data/fuzz", nullptr, "fuzz", false);
};

/// Prepares the scene read from the input (its file counts as read) and exercises what scripts and the
/// pointer would: hit tests, collisions, properties and the dump.
inline void ExerciseScene(MScene* scene) {
  scene->loaded = 1;
  scene->Prepare();
  MElement* previous = nullptr;
  MName* alpha = Intern("alpha");
  for (MElement* e : scene->elements) {
    if (!e) continue;
    MHitTest(e, 0, 0);
    MHitTest(e, e->absX, e->absY);
    if (previous) {
      MHitElements(e, previous, 0);
      MHitElements(e, previous, 2);
      MCollide(e, previous);
    }
    MValue v;
    MElementProperty(e, alpha, 0, &v);
    previous = e;
  }
  std::string dump = MDumpScene(scene);
  (void)dump;
}
