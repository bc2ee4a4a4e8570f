// The engine clock: a high-resolution counter behind a small interface, so that a run can use the real
// counter, a fixed step per frame (reproducible headless runs) or a hand-driven counter (tests), and the
// clock record the engine keeps over it.
#pragma once

#include <cstdint>

/// A source of counter readings.
class MEngineClock {
 public:
  virtual ~MEngineClock() = default;
  /// The counter now.
  virtual uint64_t Counter() = 0;
  /// Counter units per second (never 0).
  virtual uint64_t Frequency() = 0;
  /// Called by the engine once at the start of every update (a fixed-step clock advances here).
  virtual void BeginFrame() {}
};

/// The process-wide high-resolution counter (SDL_GetPerformanceCounter; a frequency of 0 counts as 1000).
class MRealEngineClock final : public MEngineClock {
 public:
  uint64_t Counter() override;
  uint64_t Frequency() override;
};

/// Every frame advances exactly 10 ms: a run of N frames plays N × 10 ms of game time whatever the machine.
class MFixedStepEngineClock final : public MEngineClock {
 public:
  static constexpr uint64_t kStepMicroseconds = 10000;
  uint64_t Counter() override { return m_now; }
  uint64_t Frequency() override { return 1000000; }
  void BeginFrame() override { m_now += kStepMicroseconds; }

 private:
  uint64_t m_now = 0;
};

/// A counter that moves only when told (tests): microseconds.
class MManualEngineClock final : public MEngineClock {
 public:
  uint64_t Counter() override { return m_now; }
  uint64_t Frequency() override { return 1000000; }
  /// Moves the counter by `seconds` (negative values move it back, not below 0).
  void Advance(double seconds);

 private:
  uint64_t m_now = 1000000;
};

/// The engine's clock record: where the counter stood at the last start, and whether it runs.
struct MEngineClockRecord {
  uint64_t start = 0;
  bool running = false;

  /// Starts (or restarts) from the counter now.
  void Start(MEngineClock& clock) {
    start = clock.Counter();
    running = true;
  }
  /// Seconds since the last start (0 while not running); a counter behind the start reads negative.
  double Read(MEngineClock& clock) const {
    if (!running) return 0.0;
    uint64_t now = clock.Counter();
    double ticks = now >= start ? double(now - start) : -double(start - now);
    return ticks / double(clock.Frequency());
  }
};
