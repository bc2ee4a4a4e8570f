// The script language's view of names and values: tags, constructors and the few operations the
// compiler and runner need, in one place so the rest of script/ reads the same everywhere.
#pragma once

#include <cstdint>
#include <string>

#include "script/core_stand_in.h"

/// Value tags.
enum MValueTag : uint32_t {
  kTagNull = 0,
  kTagNumber = 1,
  kTagText = 17,
  kTagElement = 66,
  kTagGroup = 67,
  kTagScene = 68,
  kTagItem = 69,
  kTagSound = 70,
  kTagFunction = 71,
  kTagTask = 72,
  kTagSignal = 73,
  kTagArray = 74,
  kTagClass = 75,
  kTagObject = 76,
  kTagObjectMember = 77,
  // Compiled expression nodes.
  kTagEmptyArray = 257,
  kTagLocal = 258,
  kTagLoopLocal = 259,
  kTagIndex1 = 260,
  kTagIndex2 = 261,
  kTagMember = 262,
  kTagEntryRef = 263,
  kTagArraySlot = 264,
  kTagScoped = 265,
  kTagConfig = 266,
  kTagCodeBlock = 267,
  kTagRootBlock = 268,
  kTagCall = 269,
  kTagIdentifier = 270,
  kTagTableEntry = 513,
};

constexpr uint32_t kTagMask = 0xFFF;

inline uint32_t Tag(const MValue& v) { return v.type & kTagMask; }
inline bool IsNode(const MValue& v) { return (v.type & 0x100) != 0; }
template <class T>
inline T* Ptr(const MValue& v) { return static_cast<T*>(v.pointer); }
inline double Num(const MValue& v) { return Tag(v) == kTagNumber ? v.number : 0.0; }

inline MValue MakeNull() {
  MValue v;
  v.type = 0;
  v.spare = 0;
  v.bits = 0;
  return v;
}
inline MValue MakeNumber(double d) {
  MValue v;
  v.type = kTagNumber;
  v.spare = 0;
  v.number = d;
  return v;
}
inline MValue MakeRef(uint32_t tag, const void* p) {
  MValue v;
  v.type = tag;
  v.spare = 0;
  v.pointer = const_cast<void*>(p);
  return v;
}
inline MValue MakeText(MName* name) { return MakeRef(kTagText, name); }
inline MValue MakeInt(uint32_t tag, int64_t i) {
  MValue v;
  v.type = tag;
  v.spare = 0;
  v.bits = static_cast<uint64_t>(i);
  return v;
}
inline int64_t IntPayload(const MValue& v) { return static_cast<int64_t>(v.bits); }

/// The shared always-null value.
extern const MValue kNullValue;

/// Rounds half away from zero.
inline int64_t RoundToInt(double x) { return static_cast<int64_t>(x < 0 ? x - 0.5 : x + 0.5); }
inline int64_t ToInteger(const MValue& v) { return RoundToInt(Num(v)); }
inline MName* ToName(const MValue& v) { return Tag(v) == kTagText ? Ptr<MName>(v) : nullptr; }

/// Interns text (never null for non-null text).
inline MName* Intern(const char* text) { return MNameTable::Get().Intern(text); }
inline MName* Intern(const char* text, size_t length) { return MNameTable::Get().Intern(text, length); }
inline MName* InternPermanent(const char* text) { return MNameTable::Get().InternPermanent(text); }
inline MName* EmptyName() { return MNameTable::Get().Empty(); }

/// The key of a value (truth, equality, order).
inline int64_t ValueKey(const MValue& v) { return StandInKey(v); }
inline bool IsTrue(const MValue& v) { return ValueKey(v) > 0; }
/// Compares two values with an operator name ("=", "<", ...).
inline bool ValueCompare(const MValue& a, const MValue& b, MName* op) { return StandInCompare(a, b, op); }
/// Appends the core text form (numbers, texts; "?" for kinds core does not know).
inline void CoreAppendText(const MValue& v, std::string* out) { StandInAppendText(v, out); }

// ---- Arrays ----
using MArray = MScriptArray;
constexpr int kArrayMaxSlots = 65535;

inline int ArrayCount(const MArray* a) { return static_cast<int>(a->slots.size()); }
/// Slot i (1-based) or null when missing.
inline const MValue* ArrayGet(const MArray* a, int64_t i) {
  return (i >= 1 && i <= static_cast<int64_t>(a->slots.size())) ? &a->slots[i - 1] : nullptr;
}
/// Resizes to `count` slots (new slots null). Returns false when count is beyond the limit.
bool ArrayResize(MArray* a, int64_t count);
/// Slot i (1-based), growing the array when `create`. Null when missing, out of range or refused
/// (slots beyond 65,535 are refused with a log message).
MValue* ArraySlot(MArray* a, int64_t i, bool create);
/// Appends a value (refused beyond 65,535 slots).
bool ArrayAppend(MArray* a, const MValue& v);
/// The named member, created null when `create`.
MValue* ArrayMember(MArray* a, MName* member, bool create);
inline MName* ArrayName(const MArray* a) { return a->name; }
inline int ArrayRow(const MArray* a) { return a->row; }
inline int ArrayMatrixSize(const MArray* a) { return a->matrixSize; }
inline void ArraySetMatrixSize(MArray* a, int n) { a->matrixSize = n; }
inline void ArrayClear(MArray* a) { a->slots.clear(); }

// ---- Member lists ----
/// A member list of free-form members.
struct MMemberList {
  std::vector<std::pair<MName*, MValue>> pairs;
  /// The member's value, created null when `create`; null when missing otherwise.
  MValue* Find(MName* name, bool create);
  bool Empty() const { return pairs.empty(); }
};
