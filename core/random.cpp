/*
 * Implements the MT19937 generator and the shared process-wide instance. Seed fills the 624-word
 * state and marks it spent, so the first Next runs Twist to renew every word before tempering one
 * word per call. Rng builds the shared generator on first call, seeded by SystemSeed, and a static
 * initializer makes that call during start-up. RandomInRange and RandomIndex scale Random's [0, 1)
 * doubles.
 */
#include "core/random.h"

#include <cstdio>
#include <ctime>

#include <sys/time.h>

namespace {

constexpr int kStateSize = 624;
constexpr int kShift = 397;
constexpr uint32_t kMatrix = 0x9908B0DFu;
constexpr uint32_t kUpper = 0x80000000u;
constexpr uint32_t kLower = 0x7FFFFFFFu;

uint32_t SystemSeed() {
  const char* sources[] = {"/dev/urandom", "/dev/random"};
  for (const char* path : sources) {
    FILE* file = std::fopen(path, "rb");
    if (!file) continue;
    // Unbuffered, so the read takes only the four bytes asked for.
    std::setvbuf(file, nullptr, _IONBF, 0);
    unsigned char bytes[4];
    size_t got = std::fread(bytes, 1, sizeof(bytes), file);
    std::fclose(file);
    if (got == sizeof(bytes)) {
      return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
    }
    break;  // the first device that opens decides; a short read falls back to the clock
  }
  struct timeval now;
  gettimeofday(&now, nullptr);
  return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_usec) / 1000u);
}

}  // namespace

void MRandom::Seed(uint32_t seed) {
  m_state[0] = seed;
  for (int i = 1; i < kStateSize; ++i) {
    m_state[i] = 1812433253u * (m_state[i - 1] ^ (m_state[i - 1] >> 30)) + uint32_t(i);
  }
  // Marking the state as used up makes the first Next twist, so seeded words are never returned
  // untempered.
  m_index = kStateSize;
}

void MRandom::Twist() {
  for (int i = 0; i < kStateSize; ++i) {
    // The indices wrap modulo 624; from i = 227 on, word i + 397 has already been renewed in this
    // pass.
    uint32_t y = (m_state[i] & kUpper) | (m_state[(i + 1) % kStateSize] & kLower);
    m_state[i] = m_state[(i + kShift) % kStateSize] ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
  }
  m_index = 0;
}

uint32_t MRandom::Next() {
  if (m_index >= kStateSize) Twist();
  uint32_t y = m_state[m_index++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

MRandom& Rng() {
  static MRandom generator(SystemSeed());
  return generator;
}

// Seed during static start-up, before the program entry runs.
[[maybe_unused]] static const bool g_seeded = (Rng(), true);

float RandomInRange(float min, float max) { return float(min + Random() * (max - min)); }

// With a = 0 and b = 2 the factor is 2.999, so truncation yields 0, 1 or 2, with 2 slightly less
// likely (0.999 of 2.999).
int RandomIndex(int a, int b) { return int(a + Random() * (double(b) - double(a) + 0.999)); }
