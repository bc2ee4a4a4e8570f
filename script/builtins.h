// The language's own built-in tables. Each builtins_<area>.cpp ends in one table of rows.
#pragma once

#include <cstddef>

#include "script/script_system.h"

extern const MBuiltinEntry kMathBuiltins[];
extern const size_t kMathBuiltinCount;
extern const MBuiltinEntry kTextBuiltins[];
extern const size_t kTextBuiltinCount;
extern const MBuiltinEntry kLogBuiltins[];
extern const size_t kLogBuiltinCount;

/// Registers every table above.
void RegisterLanguageBuiltins(MScriptSystem& system);
