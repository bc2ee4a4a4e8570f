// Running one script file as the global context: the game maker's checking tool and the language's
// behaviour tests share this.
#pragma once

#include <cstdint>
#include <string>

struct MScriptRunOptions {
  /// Scheduler updates to run after start; each first advances the global tick by one. Negative: as
  /// many as a line "// ticks: N" of the file says (none without such a line).
  int ticks = -1;
  /// Statements the runner may run before it stops (negative: no limit).
  int64_t steps = -1;
  /// Called once the file is compiled and linked, before its `init` blocks run (tools tell compile and
  /// link messages from run-time ones by it). May be null.
  void (*linked)(void* user) = nullptr;
  void* user = nullptr;
};

/// Compiles the file at `path` (a host path) as the global context "game", runs its link pass and its
/// `init` blocks, then `ticks` scheduler updates. Messages go to the log (install an observer to see
/// them). Lines of the file that set up the stand-in world:
///   "// elements: a b_1 b_2"  stand-in scene elements (include_for_each, element prefixes, sub-tasks);
///   "// clock: a 2"           element a plays a loop of 2 seconds from tick 0 (for `when` events);
///   "// ticks: 300"           the number of updates when the caller gives none.
/// The global variable Tick holds the global context's tick during each update. Returns false when the
/// file cannot be read.
bool RunScriptFile(const std::string& path, const MScriptRunOptions& options);

/// The same over a text given directly (fuzzing): compiled under the name "input".
void RunScriptText(const std::string& text, const MScriptRunOptions& options);
