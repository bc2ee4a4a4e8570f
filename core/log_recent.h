// The last lines of the engine log, kept in a small fixed ring for on-screen tools (the debug overlay).
#pragma once

#include <cstddef>

/// Lines kept, and the bytes kept of each ("[category]: text", cut, NUL-terminated).
constexpr int kLogRecentLines = 16;
constexpr size_t kLogRecentWidth = 160;

/// One copied line: its level and text.
struct MLogRecentLine {
  int level = 0;
  char text[kLogRecentWidth] = {};
};

/// Copies the last `max` lines logged (at most kLogRecentLines), oldest first, into `out`; returns how
/// many. Copies under the log's lock and allocates nothing, so any thread may call it every frame.
int MLogCopyRecent(MLogRecentLine* out, int max);

/// Forgets the kept lines (tests).
void MLogClearRecent();
