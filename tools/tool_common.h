// What every game maker's tool shares: --help and --version on standard output with status 0, and one
// form for a wrong use (one line naming the reason and pointing at --help on standard error, status 2).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>

#ifndef VELLOC_VERSION_TEXT
#define VELLOC_VERSION_TEXT "0"
#endif

namespace tool {

/// Exit status of a wrong use of a tool.
constexpr int kUsageStatus = 2;

/// Answers --help (printing `help`) and --version for `name` when the first argument asks for either.
/// Returns -1 when it is neither, else the status to end with (0).
inline int AnswerHelpOrVersion(int argc, char** argv, const char* name, const char* help) {
  if (argc < 2) return -1;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(help, stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", name, VELLOC_VERSION_TEXT);
    return 0;
  }
  return -1;
}

/// Reports a wrong use: "NAME: REASON (see NAME --help)" on standard error. Returns kUsageStatus.
inline int WrongUse(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline int WrongUse(const char* name, const char* format, ...) {
  char reason[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(reason, sizeof(reason), format, args);
  va_end(args);
  std::fprintf(stderr, "%s: %s (see %s --help)\n", name, reason, name);
  return kUsageStatus;
}

/// Reads a whole non-negative decimal number (no sign, no spaces, no fraction) into `out`.
inline bool ParseCount(const char* text, long long* out) {
  if (!text || !*text) return false;
  long long value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    if (value > (__LONG_LONG_MAX__ - (*p - '0')) / 10) return false;
    value = value * 10 + (*p - '0');
  }
  *out = value;
  return true;
}

}  // namespace tool
