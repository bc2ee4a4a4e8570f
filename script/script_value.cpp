/*
 * Wraps the core array's slot, resize and append calls with a cap of kArrayMaxSlots: a request
 * that would grow the array past it logs an error naming the array and is refused; any other
 * request passes straight to the array.
 */
#include "script/script_value.h"

#include "core/log.h"

static void LogTooBig(const MArray* a, int64_t index) {
  MLog(kLogError, "Script", "Array %s cannot grow to %lld slots - maximum is %lld",
       a->Name() ? a->Name()->Text() : "?", static_cast<long long>(index), static_cast<long long>(kArrayMaxSlots));
}

MValue* ArraySlot(MArray* a, int64_t i, bool create) {
  if (create && i > kArrayMaxSlots) {
    LogTooBig(a, i);
    return nullptr;
  }
  return a->Slot(i, create);
}

bool ArrayResize(MArray* a, int64_t count) {
  if (count > kArrayMaxSlots) {
    LogTooBig(a, count);
    return false;
  }
  // A negative count is clamped to zero, which empties the array.
  return a->Resize(count < 0 ? 0 : count);
}

bool ArrayAppend(MArray* a, const MValue& v) {
  if (a->Count() >= MArray::kMaxCount) {
    LogTooBig(a, static_cast<int64_t>(a->Count()) + 1);
    return false;
  }
  return a->Append(v);
}
