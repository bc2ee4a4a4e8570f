/*
 * Implements the real clock over SDL's performance counter, with 1000 units per second when SDL
 * reports 0, and the manual clock's rounded, zero-clamped microsecond moves.
 */
#include "engine/engine_clock.h"

#include <SDL_timer.h>

uint64_t MRealEngineClock::Counter() { return SDL_GetPerformanceCounter(); }

uint64_t MRealEngineClock::Frequency() {
  uint64_t frequency = SDL_GetPerformanceFrequency();
  return frequency ? frequency : 1000;
}

void MManualEngineClock::Advance(double seconds) {
  double micro = seconds * 1e6;
  if (micro >= 0) {
    m_now += uint64_t(micro + 0.5);
  } else {
    uint64_t back = uint64_t(-micro + 0.5);
    m_now = back > m_now ? 0 : m_now - back;
  }
}
