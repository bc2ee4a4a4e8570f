// Absolute (world) values of a scene's elements, recomputed from their channels, records and parents.
#pragma once

#include <vector>

#include "core/containers.h"

class MScene;
struct MElement;

/// Stable sort of an element list by `after(a, b)` (true when a must come after b; entries may be
/// null). Insertion sort while the list is nearly sorted; once the moves pass a linear budget the rest
/// is merge-sorted through `scratch`, so a shuffled list never costs n². Allocates only when `scratch`
/// must grow to twice the list's length.
void MStableSort(MPointerArray<MElement>& list, std::vector<void*>& scratch, bool (*after)(const void*, const void*));

/// Reorders the scene's update list so that every element follows its parent (stable by depth). Uses the
/// scene's sort buffer; allocates only when it must grow.
void MOrderUpdateList(MScene* scene);

/// Recomputes abs x, y, z, angle, scale, size and the effective alpha of every element of the scene,
/// parents before children.
void MUpdateTransforms(MScene* scene);

/// Local values of one element: abs scale from the scale channels and the scale record, abs angle, abs
/// position and z from the channels plus the offset record, and the effective alpha (script alpha x alpha
/// channel, clamped, 10-bit fixed point; 0 when hidden). The parent is not looked at.
void MLocalValues(MElement* element);

/// Composes the element with its parent (already composed): position always, the angle negated under a
/// mirrored parent, angle and each scale axis added or multiplied only when the visual's inherit bits say
/// so, z added. Nothing happens without a parent.
void MComposeWithParent(MElement* element);

/// The drawn size: the size record (or the visual's size) times the abs scale.
void MElementSize(MElement* element);

/// Rebuilds `scene->view.changed`: every element of the update list (reordered first when the hierarchy
/// changed) whose dirty byte is set or whose parent is dirty, in hierarchy order; such children get their
/// dirty byte set. Allocates only when the list outgrows its capacity.
void MCollectChanged(MScene* scene);
