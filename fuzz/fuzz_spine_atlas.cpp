// Fuzzes the Spine text atlas reader: any input either reads into regions that lie on their pages, with
// texture coordinates within 0..1, or is refused with a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "assets/spine_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MSpineAtlas atlas;
  std::string error;
  if (!MSpineReadAtlas(reinterpret_cast<const char*>(data), size, &atlas, &error)) {
    if (error.empty() || !atlas.regions.empty()) abort();
    return 0;
  }
  for (const MSpineAtlasRegion& r : atlas.regions) {
    if (r.page < 0 || size_t(r.page) >= atlas.pages.size()) abort();
    if (r.u < 0 || r.v < 0 || r.u2 > 1 || r.v2 > 1) abort();
    float u = 0, v = 0;
    MSpineRegionUV(r, 0.5f, 0.5f, &u, &v);
    if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1)) abort();
    if (atlas.Find(r.name.c_str()) == nullptr) abort();
  }
  return 0;
}
