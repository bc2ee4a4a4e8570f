/*
 * Owns the pools that supply scenes, elements, visuals, groups and sounds. Also holds MFixed16,
 * which scales and clamps values into 16-bit fixed point.
 */
#include "scene/scene_world.h"

#include <cmath>

#include "scene/scene_host.h"
#include "scene/scene_words.h"

MSceneWorld::MSceneWorld(MScriptSystem* scripts) : m_scripts(scripts) {
  // Interns the vocabulary now, when the world is created.
  SceneWords();
  MInstallSceneValueNames();
}

MSceneWorld::~MSceneWorld() {
  // Scenes first: they hold pointers into the other pools but own nothing of them.
  m_scenePool.Clear();
}

MElement* MSceneWorld::NewElement(bool dynamic) {
  return dynamic ? m_dynamicElements.New() : m_namedElements.New();
}

MVisual* MSceneWorld::NewVisual() { return m_visuals.New(); }

MGroup* MSceneWorld::NewGroup() { return m_groups.New(); }

MSceneSound* MSceneWorld::NewSound() { return m_sounds.New(); }

int16_t MFixed16(double value, double one) {
  double scaled = value * one;
  // NaN yields 0.
  if (!(scaled == scaled)) return 0;
  int64_t r = RoundHalfAway(scaled);
  // Clamped symmetrically to ±32767. With one = 1024, the value 40.0 scales to 40960 and becomes
  // 32767.
  if (r > 32767) r = 32767;
  if (r < -32767) r = -32767;
  return static_cast<int16_t>(r);
}
