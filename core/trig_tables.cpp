/*
 * Builds both tables once, on the first call to Tables(), as a function-local static, and maps
 * step counts to 16-bit indexes.
 */
#include "core/trig_tables.h"

#include <cmath>

namespace {

struct TrigTables {
  float sine[kTrigTableSize];
  float cosine[kTrigTableSize];

  TrigTables() {
    const double step = 2.0 * 3.14159265358979323846 / kTrigTableSize;
    for (int i = 0; i < kTrigTableSize; ++i) {
      sine[i] = float(std::sin(i * step));
      cosine[i] = float(std::cos(i * step));
    }
  }
};

const TrigTables& Tables() {
  static const TrigTables tables;
  return tables;
}

// Beyond 2^62 steps the value is an integer far outside 64 bits: reduce it first.
constexpr double kTwo62 = 4611686018427387904.0;

}  // namespace

uint16_t TrigIndex(double steps) {
  if (!std::isfinite(steps)) return 0;
  // Converting a double outside the int64 range is undefined, so huge values are reduced modulo
  // the table size first. For example, -1.5 steps truncates to -1 and wraps to 65535.
  if (std::fabs(steps) >= kTwo62) steps = std::fmod(steps, double(kTrigTableSize));
  return uint16_t(uint64_t(int64_t(steps)) & 0xFFFFu);
}

void PrepareTrigTables() { Tables(); }

float SinAt(uint16_t index) { return Tables().sine[index]; }
float CosAt(uint16_t index) { return Tables().cosine[index]; }
