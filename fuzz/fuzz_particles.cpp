// Fuzzes the ".particles" reader, the writer behind save_ps (whose output must read back as valid input)
// and the option values scripts read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "assets/asset_manager.h"
#include "assets/asset_particle_system.h"
#include "assets/text_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MTextBuffer buffer;
  if (!buffer.SetText(reinterpret_cast<const char*>(data), size, "fuzz.particles")) return 0;
  // A manager of its own, so that image lines reach the image references too.
  MAssetManager manager;
  MParticleSystemAsset ps("data/_interface/particles/fuzz.particles");
  ps.ReadText(buffer.Data());
  double value = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    for (int i = -1; i < 7; ++i) ps.OptionValue(letter, i, &value);
  // The written text is valid input: it reads back with the same options and the same shape.
  std::string first = ps.Format();
  MParticleSystemAsset again("data/_interface/particles/fuzz.particles");
  again.ReadText(&first[0]);
  if (again.Values().flags != ps.Values().flags || again.Values().shape != ps.Values().shape ||
      again.Values().totalParticles != ps.Values().totalParticles)
    abort();
  return 0;
}
