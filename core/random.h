// The engine's random numbers: one MT19937 generator (32-bit Mersenne Twister, standard parameters).
#pragma once

#include <cstdint>

/// An MT19937 generator: 624 words of state, seeded from 32 bits with the multiplier 1812433253,
/// standard tempering.
class MRandom {
 public:
  static constexpr uint32_t kDefaultSeed = 5489;

  explicit MRandom(uint32_t seed = kDefaultSeed) { Seed(seed); }

  /// Restarts the sequence from `seed`.
  void Seed(uint32_t seed);
  /// The next tempered 32-bit output.
  uint32_t Next();
  /// The next output as a double in [0, 1): Next() * 2^-32.
  double NextDouble() { return Next() * (1.0 / 4294967296.0); }

 private:
  void Twist();

  uint32_t m_state[624];
  int m_index = 624;
};

/// The process-wide generator, seeded once from 4 bytes of "/dev/urandom" (or "/dev/random"; or the
/// time in milliseconds when neither gives 4 bytes). Main thread only; never reseeded.
MRandom& Rng();

/// The next random double in [0, 1) from the process-wide generator.
inline double Random() { return Rng().NextDouble(); }
/// min + Random() * (max - min).
float RandomInRange(float min, float max);
/// a + Random() * (b - a + 0.999), truncated toward zero: with a = 0 and b = count - 1 every index from 0
/// to count - 1 can come out.
int RandomIndex(int a, int b);
