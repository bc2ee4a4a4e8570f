// The script language's view of names and values: short constructors and the few array and member
// operations the compiler and runner need, over the core names, values and arrays.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/array.h"
#include "core/names.h"
#include "core/value.h"

/// Cells of the code heap that are not values: the block cell of a statement.
constexpr uint32_t kTagNodeCodeBlock = 267;
constexpr uint32_t kTagNodeRootBlock = 268;

inline uint32_t Tag(const MValue& v) { return v.type & kTagMask; }
inline bool IsNode(const MValue& v) { return (v.type & kTagNodeBit) != 0; }
template <class T>
inline T* Ptr(const MValue& v) {
  return v.As<T>();
}
inline double Num(const MValue& v) { return ToNumber(v); }

inline MValue MakeNull() { return MValue(); }
inline MValue MakeNumber(double d) { return MValue::Number(d); }
inline MValue MakeRef(uint32_t tag, const void* p) { return MValue::Ref(tag, p); }
/// A text value; the name must not be null.
inline MValue MakeText(MName* name) { return MValue::Text(name); }
/// A node cell whose payload is an integer (locals, code block addresses).
inline MValue MakeInt(uint32_t tag, int64_t i) {
  MValue v;
  v.type = tag;
  v.bits = static_cast<uint64_t>(i);
  return v;
}
inline int64_t IntPayload(const MValue& v) { return static_cast<int64_t>(v.bits); }
/// Writes a number as one 16-byte store, so that a copy of the whole value soon after reads it straight
/// from the store (a value written in two parts would make such a copy wait).
inline void SetNumber(MValue* to, double x) {
#ifdef __SSE2__
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi64(_mm_cvtsi32_si128(static_cast<int>(kTagNumber)), _mm_castpd_si128(_mm_set_sd(x))));
#else
  *to = MValue::Number(x);
#endif
}
/// Copies a value field by field. For values just written in parts (a number made, a null set): a
/// copy as one 16-byte block would wait until those parts reach the cache.
inline void CopyValue(MValue* to, const MValue& from) {
  to->type = from.type;
  to->bits = from.bits;
}

inline int64_t RoundToInt(double x) { return RoundHalfAway(x); }

/// Interns the first `length` bytes of `text`.
inline MName* Intern(const char* text, size_t length) { return Names().Intern(text, length); }
inline MName* EmptyName() { return Names().Empty(); }

constexpr int64_t kArrayMaxSlots = MArray::kMaxCount;

inline int ArrayCount(const MArray* a) { return static_cast<int>(a->Count()); }
/// Slot `i` (1-based; negative counts from the end) or null when missing.
inline const MValue* ArrayGet(const MArray* a, int64_t i) {
  const MValue& v = a->Get(i);
  return &v == &kNullValue ? nullptr : &v;
}
/// Slot `i` (1-based; negative from the end), growing the array when `create`. Slots beyond 65,535 are
/// refused with a log message. Null when there is no such slot.
MValue* ArraySlot(MArray* a, int64_t i, bool create);
/// Resizes; counts beyond 65,535 are refused with a log message.
bool ArrayResize(MArray* a, int64_t count);
/// Appends a value (refused with a log message when the array is full).
bool ArrayAppend(MArray* a, const MValue& v);
/// The named member of an array, created null when `create`.
inline MValue* ArrayMember(MArray* a, MName* member, bool create) {
  MValue* slot = a->Members().Find(member);
  if (!slot && create) slot = a->Members().Set(member, MakeNull());
  return slot;
}
/// A member slot of a member list, created null when `create`.
inline MValue* MemberSlot(MMemberList& list, MName* member, bool create) {
  MValue* slot = list.Find(member);
  if (!slot && create) slot = list.Set(member, MakeNull());
  return slot;
}
