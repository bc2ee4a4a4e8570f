// Absolute (world) values of a scene's elements, recomputed from their channels, records and parents.
#pragma once

class MScene;

/// Reorders the scene's update list so that every element follows its parent (stable by depth).
void MOrderUpdateList(MScene* scene);

/// Recomputes abs x, y, z, angle, scale, size and the effective alpha of every element of the scene,
/// parents before children.
void MUpdateTransforms(MScene* scene);
