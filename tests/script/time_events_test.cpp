// The element clock of `when` events: which whole hundredths one check visits, forwards and backwards,
// looping and not, fresh and stopped clocks, and non-numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "script/script_scheduler.h"

namespace {

// One row of the table: the clock's previous and current positions, the loop length (0 for none),
// the three window flags, the event time, and how many times it should run.
struct RunCase {
  const char* what;
  double previous, current;
  int64_t loop;
  bool fresh, previousMet, stopped;
  int64_t time;
  int64_t runs;
};

// A position is met when the clock leaves it (or stands on it fresh, or stops on it), once.
TEST(TimeEvents, RunsPerWindowTable) {
  // Worked rows: 0 to 700 with loop 200 and time 100 passes 100, 300 and 500, so 3. Time 0 from 0
  // to 600 leaves 0, 200 and 400, but 600 is only reached, so 3. From -450 to -50 it leaves -400
  // and -200, so 2. A fresh clock counts the position it stands on only if that is a whole
  // hundredth, so 250.5 meets nothing.
  const RunCase cases[] = {
      {"forward onto the time is not past it yet", 99, 100, 0, false, false, false, 100, 0},
      {"forward from the time meets it", 100, 101, 0, false, false, false, 100, 1},
      {"a position met already is not met again", 100, 101, 0, false, true, false, 100, 0},
      {"standing still", 100, 100, 0, false, false, false, 100, 0},
      {"stopping on the time meets it", 99, 100, 0, false, false, true, 100, 1},
      {"a stopped clock meets its position once", 100, 100, 0, false, true, true, 100, 0},
      {"fractional steps cross once", 99.5, 100.25, 0, false, false, false, 100, 1},
      {"fractional steps short of it", 99.25, 99.75, 0, false, false, false, 100, 0},
      {"a loop meets its time every loop", 0, 700, 200, false, false, false, 100, 3},
      {"a time past the loop is never met", 0, 700, 200, false, false, false, 300, 0},
      {"time 0 of a loop at every loop start", 0, 600, 200, false, false, false, 0, 3},
      {"time 0 of a loop at negative loop starts too", -450, -50, 200, false, false, false, 0, 2},
      {"a positive time is not met at negative positions", -450, -50, 200, false, false, false, 100, 0},
      {"time 0 without loop only at 0", -50, 600, 0, false, false, false, 0, 1},
      {"an element that does not loop meets a time once", 0, 700, 0, false, false, false, 100, 1},
      {"an element that does not loop meets 0 once", -300, 300, 0, false, false, false, 0, 1},
      {"backwards onto a negative time is not past it yet", -299, -300, 0, false, false, false, -300, 0},
      {"backwards from a negative time meets it", -300, -301, 0, false, false, false, -300, 1},
      {"forwards over a negative time", -301, -299, 0, false, false, false, -300, 1},
      {"negative times do not loop", -1000, 0, 200, false, false, false, -300, 1},
      {"backwards in the first loop meets a positive time", 150, 50, 200, false, false, false, 100, 1},
      {"backwards in a later loop does not", 450, 250, 200, false, false, false, 100, 0},
      {"positive times are not met at negative positions backwards", -200, -500, 200, false, false, false, 100, 0},
      {"backwards over 0 meets time 0", 50, -50, 200, false, false, false, 0, 1},
      {"backwards below 0 time 0 is not met again", -50, -450, 200, false, false, false, 0, 0},
      {"stopping backwards on a negative time meets it", -499, -500, 0, false, false, true, -500, 1},
      {"fresh clock on a whole position", 0, 250, 0, true, false, false, 250, 1},
      {"fresh clock between positions", 0, 250.5, 0, true, false, false, 250, 0},
      {"fresh clock elsewhere", 0, 250, 0, true, false, false, 249, 0},
      {"fresh clock at a negative start", 0, -200, 0, true, false, false, -200, 1},
      {"fresh clock in a later loop", 0, 300, 200, true, false, false, 100, 1},
      {"non-number clock", std::nan(""), 100, 0, false, false, false, 50, 0},
      {"infinite clock", 0, HUGE_VAL, 200, false, false, false, 50, 0},
  };
  // Each row builds a fresh window, so no state carries from one case to the next and every count
  // depends only on that row.
  for (const RunCase& c : cases) {
    MTimeEventWindow window;
    window.previous = c.previous;
    window.current = c.current;
    window.loop = c.loop;
    window.fresh = c.fresh;
    window.previousMet = c.previousMet;
    window.stopped = c.stopped;
    // A NaN or infinite clock must yield no runs rather than an unbounded count.
    EXPECT_EQ(MTimeEventRuns(window, c.time), c.runs) << c.what;
  }
}

}  // namespace
