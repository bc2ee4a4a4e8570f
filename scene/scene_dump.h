// A plain-text description of a loaded scene for game makers and tests: kind flags, elements with
// their visuals, tracks and hotspots, groups, sounds and instance requests.
#pragma once

#include <string>

class MScene;

/// Describes `scene` line by line. Deterministic: no addresses, numbers printed with %g.
std::string MDumpScene(const MScene* scene);
