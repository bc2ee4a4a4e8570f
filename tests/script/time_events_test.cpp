// The element clock of `when` events: which whole hundredths an update passed, forwards and backwards,
// looping and not, fresh clocks, and non-numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "script/script_host.h"
#include "script/script_scheduler.h"

namespace {

struct RunCase {
  const char* what;
  double previous, current;
  int64_t loop;
  bool fresh;
  int64_t time;
  int64_t runs;
};

TEST(TimeEvents, RunsPerClockTable) {
  const RunCase cases[] = {
      {"forward onto the time", 99, 100, 0, false, 100, 1},
      {"forward from the time", 100, 101, 0, false, 100, 0},
      {"standing still", 100, 100, 0, false, 100, 0},
      {"fractional steps cross once", 99.5, 100.25, 0, false, 100, 1},
      {"fractional steps short of it", 99.25, 99.75, 0, false, 100, 0},
      {"a loop meets its time every loop", 0, 700, 200, false, 100, 4},
      {"a time past the loop is never met", 0, 700, 200, false, 300, 0},
      {"time 0 of a loop at every loop start", 0, 600, 200, false, 0, 3},
      {"time 0 without loop only at 0", -50, 600, 0, false, 0, 1},
      {"backwards over a negative time", -299, -300, 0, false, -300, 1},
      {"backwards leaving a negative time", -300, -301, 0, false, -300, 0},
      {"forwards over a negative time", -301, -300, 0, false, -300, 1},
      {"negative times do not loop", -1000, 0, 200, false, -300, 1},
      {"positive times are not met backwards", -200, -500, 200, false, 100, 0},
      {"fresh clock on a whole position", 0, 250, 0, true, 250, 1},
      {"fresh clock between positions", 0, 250.5, 0, true, 250, 0},
      {"fresh clock elsewhere", 0, 250, 0, true, 249, 0},
      {"non-number clock", std::nan(""), 100, 0, false, 50, 0},
      {"infinite clock", 0, HUGE_VAL, 200, false, 50, 0},
  };
  for (const RunCase& c : cases) {
    MScriptElementClock clock;
    clock.previous = c.previous;
    clock.current = c.current;
    clock.loop = c.loop;
    clock.fresh = c.fresh;
    EXPECT_EQ(MTimeEventRuns(clock, c.time), c.runs) << c.what;
  }
}

}  // namespace
