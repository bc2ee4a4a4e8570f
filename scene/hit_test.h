// Hotspots: completing the polygons read from a scene file, the point hit test, element-against-
// element hits and the separating-axis collision test. All work on the absolute values of the last
// update; rotations use the shared 65,536-step sine tables.
#pragma once

#include "scene/element.h"

/// Completes every polygon of `visual` once its last point was read: centroids, the outward push by
/// `increment` (not for particle visuals), closing point, triangle areas, the exclusion count and the
/// hotspot centre (sixteenths of a pixel, from the hotspot polygons' bounding box).
void MCompleteHotspots(MVisual* visual, float increment);

/// The enlargement of click areas for an element of `scene` (puzzle, hidden-object or other scenes).
float MHotspotIncrement(const MScene* scene);

/// Whether the point (x, y), in the coordinates of the element's scene, hits the element: through its
/// crop element first, then its hotspot element (converted between scene cameras), then its exclusion
/// and hotspot polygons, or its rectangle when it has no hotspot polygons.
bool MHitTest(const MElement* element, float x, float y);

/// Element-against-element hit: B's hotspot vertices (or rectangle corners) tested against A. With
/// `count` of 1 or more true once that many vertices hit; with 0 or less true only when all hit.
bool MHitElements(const MElement* a, const MElement* b, int count);

/// Whether two elements' shapes overlap (separating-axis test over their convex polygons). An element
/// with exclusion polygons never collides.
bool MCollide(const MElement* a, const MElement* b);

/// Converts a point from the camera of scene `from` to the camera of scene `to`.
void MConvertPoint(const MScene* from, const MScene* to, float* x, float* y);
