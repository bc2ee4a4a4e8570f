// Geometry shared by the particle update and drawing (internal to scene/).
#pragma once

struct MElement;

/// The centre of the owner's rotated rectangle, in scene coordinates.
void MParticleOwnerCentre(const MElement* owner, float* x, float* y);

/// The owner's area for shape 2: the total area of its hotspot polygons (its hotspot element's when it
/// has one), or abs w x abs h without polygons; 0 without an owner.
float MParticleOwnerArea(const MElement* owner);
