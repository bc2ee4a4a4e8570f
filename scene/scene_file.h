// Scene files: the line format (extension "scene") and the JSON format (extension "mscene"). Both fill
// a scene's element table (null placeholders for elements not created), visuals, tracks, hotspots,
// parenting, groups and the prefab instance requests.
#pragma once

#include <cstddef>

class MScene;

/// Nesting of "C" (child elements) that the JSON reader follows; deeper children are ignored.
constexpr int kSceneJsonMaxDepth = 32;

/// Reads the line format from `length` bytes of `text` (a zero byte ends it).
void MReadSceneLines(MScene* scene, const char* text, size_t length);

/// Reads the JSON format. Returns false (nothing created) when the text is not a JSON object.
bool MReadSceneJson(MScene* scene, const char* text, size_t length);

/// Reads the scene's own file "%s/_%s.scene" or ".mscene" (folder, base name) as the project setting
/// chooses. Returns false, logging "Scene '%s' does not exist!" (category "Engine"), when it is missing.
bool MReadSceneFile(MScene* scene);
