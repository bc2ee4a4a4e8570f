// Prefabs: whole-scene prefabs that every scene of a kind receives, instances requested by scene files
// ('+' declarations), and `new` of a group into an element. Copies share the prefab's visuals.
#pragma once

#include <cstddef>

#include "core/names.h"

class MScene;
class MGroup;
struct MElement;

/// Loading step 3: the whole-scene prefabs of the scene's kind, the hidden-object glitter and then the
/// instances the scene file requested.
void MApplyScenePrefabs(MScene* scene);

/// Copies the prefab scene named `prefabName` into `target` (renaming the target's own `root` and
/// `_template_root` to "root$N" / "_template_root$N") and moves the target's camera by the prefab's
/// `_template_root`. A missing prefab scene does nothing.
void MApplyWholePrefab(MScene* target, MName* prefabName);

/// Copies the elements and groups `source` had after reading its own file into `target`, under
/// `instance` when given (names prefixed with the instance's name when `prefix`), as dynamic elements
/// when `dynamic`. Returns the index of the first element added.
size_t MCopyContent(MScene* target, MScene* source, MElement* instance, bool copyRoots, bool prefix, bool dynamic);

/// Carries out the scene's instance requests not carried out yet (including those added meanwhile).
/// A prefab that instantiates itself, directly or through other prefabs, is stopped with a message.
void MExecuteRequests(MScene* target, bool dynamic);

/// Instances `prefab` at every element that `targetName` denotes in `target` (an element, a group's
/// members, an array's elements; "name[]" for the array).
void MInstanceAtTarget(MScene* target, MName* targetName, MScene* prefab, bool named, bool dynamic);

/// `new` of a group into an element: clones every member (but `root` and `_template_root`) as a
/// dynamic element under `element`, and gives the element the variables "$member" and "~group".
/// Returns the number of clones made.
int MCloneGroupIntoElement(MGroup* group, MElement* element);
