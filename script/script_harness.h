// Running one script file as the global context: the game maker's checking tool and the language's
// behaviour tests share this.
#pragma once

#include <cstdint>
#include <string>

struct MScriptRunOptions {
  /// Scheduler updates to run after start (each advances the global tick).
  int ticks = 0;
  /// Statements the runner may run before it stops (negative: no limit).
  int64_t steps = -1;
};

/// Compiles the file at `path` (a host path) as the global context "game", runs its link pass and its
/// `init` blocks, then `ticks` updates. Messages go to the log (install an observer to see them). A line
/// "// elements: a b_1 b_2" in the file declares stand-in scene elements for include_for_each and
/// element prefixes. Returns false when the file cannot be read.
bool RunScriptFile(const std::string& path, const MScriptRunOptions& options);

/// The same over a text given directly (fuzzing): compiled under the name "input".
void RunScriptText(const std::string& text, const MScriptRunOptions& options);
