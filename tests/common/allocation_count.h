// The heap allocation count of a test binary, for test files other than the one that includes
// allocation_counter.h (which replaces the global operators and counts into it).
#pragma once

#include <atomic>

/// Heap allocations made through the global operators since the program started.
inline std::atomic<long> g_allocations{0};
