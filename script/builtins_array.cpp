// Array built-ins: clear and in_array.
#include "script/builtins.h"
#include "script/script_machine.h"

namespace {

// Gives null when the first argument is missing or is not an array. Both built-ins can then take
// any arguments without a check of their own.
MArray* ArrayArg(int argc, const MValue* args) {
  return argc > 0 && args[0].Tag() == kTagArray ? args[0].As<MArray>() : nullptr;
}

// Empties the array in place. Any other argument is ignored, and nothing is pushed, which matches
// result mode 0.
void Clear(MScriptMachine&, int argc, const MValue* args) {
  if (MArray* array = ArrayArg(argc, args)) array->Clear();
}

// in_array array value: the 1-based index of the first equal slot, else 0.
void InArray(MScriptMachine& m, int argc, const MValue* args) {
  const MArray* array = ArrayArg(argc, args);
  // A missing second argument searches for null.
  const MValue& wanted = argc > 1 ? args[1] : kNullValue;
  uint32_t found = 0;
  if (array) {
    // Slots are 1-based, and the loop stops once found is non-zero. For example, with [5, 7, 7]
    // and the value 7, the match at i = 2 pushes 2. A missing array pushes 0.
    for (uint32_t i = 1; i <= array->Count() && !found; ++i) {
      if (Compare(array->Get(i), wanted, kCompareEqual)) found = i;
    }
  }
  m.Push(MakeNumber(found));
}

}  // namespace

const MBuiltinEntry kArrayBuiltins[] = {
    {"clear", Clear, 0},
    {"in_array", InArray, 1},
};
const size_t kArrayBuiltinCount = sizeof kArrayBuiltins / sizeof kArrayBuiltins[0];
