// MValue: the one tagged value of the script language, of engine objects that scripts reach, and of
// savegames. A 32-bit type word (low 12 bits the tag) and a 64-bit payload, copied by plain assignment.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "core/names.h"

class MScript;  // a compiled script context; owns arrays and variables

/// Value tags. Object tags share bit 0x40, compiled expression nodes bit 0x100, table entries bit 0x200.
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
  kTagNodeEmptyArray = 257,
  kTagNodeLocal = 258,
  kTagNodeLoopVariable = 259,
  kTagNodeIndex = 260,
  kTagNodeIndex2 = 261,
  kTagNodeMember = 262,
  kTagNodeReference = 263,
  kTagNodeArrayElement = 264,
  kTagNodeSceneName = 265,
  kTagNodeConfig = 266,
  kTagNodeCall = 269,
  kTagNodeIdentifier = 270,
  kTagTableEntry = 513,
};

constexpr uint32_t kTagMask = 0xFFF;
constexpr uint32_t kTagObjectBit = 0x40;
constexpr uint32_t kTagNodeBit = 0x100;
constexpr uint32_t kTagEntryBit = 0x200;
/// The transient mark of the type word: every copy into a variable or slot clears it.
constexpr uint32_t kValueTransient = 0x1000;

/// The ten name-table rows and their prefix characters, in row order; row 10 means no prefix.
constexpr const char kRowPrefixes[] = "#$~+^&@!*-";
constexpr int kRowCount = 10;
/// The prefix character of a row (0-9), or 0 for any other row.
inline char RowPrefix(int row) { return row >= 0 && row < kRowCount ? kRowPrefixes[row] : 0; }
/// The row of a prefix character, or 10 when it is none of the ten.
int PrefixRow(char prefix);

/// A tagged value. Trivially copyable; the default value is null.
struct MValue {
  uint32_t type = kTagNull;
  union {
    double number;
    const void* pointer;
    uint64_t bits = 0;
  };

  /// The null value.
  static constexpr MValue Null() { return MValue(); }
  /// A number.
  static MValue Number(double x) {
    MValue v;
    v.type = kTagNumber;
    v.number = x;
    return v;
  }
  /// A text; a null name gives null, the empty name empty text.
  static MValue Text(const MName* name) {
    MValue v;
    if (name) {
      v.type = kTagText;
      v.pointer = name;
    }
    return v;
  }
  /// A reference of `tag` to `object` (an object tag, a node tag or the table-entry tag).
  static MValue Ref(uint32_t tag, const void* object) {
    MValue v;
    v.type = tag & kTagMask;
    v.pointer = object;
    return v;
  }

  uint32_t Tag() const { return type & kTagMask; }
  bool IsNull() const { return Tag() == kTagNull; }
  bool IsNumber() const { return Tag() == kTagNumber; }
  bool IsText() const { return Tag() == kTagText; }
  bool IsObject() const { return (Tag() & ~uint32_t(0x3F)) == kTagObjectBit; }
  bool IsTransient() const { return (type & kValueTransient) != 0; }
  /// The same value without the transient mark.
  MValue Plain() const {
    MValue v = *this;
    v.type &= kTagMask;
    return v;
  }
  /// The payload as a pointer of the caller's type (meaningful for text and reference tags).
  template <typename T>
  T* As() const {
    return static_cast<T*>(const_cast<void*>(pointer));
  }
};

/// The shared, always-null value that readers get for a missing slot or an index out of range.
extern const MValue kNullValue;

/// Comparison operators of conditions.
enum MCompareOp : uint8_t {
  kCompareNone,
  kCompareEqual,         // "=" "=="
  kCompareNotEqual,      // "<>" "!="
  kCompareLess,          // "<"
  kCompareGreater,       // ">"
  kCompareLessEqual,     // "<="
  kCompareGreaterEqual,  // ">="
};

/// Rounds half away from zero (x + 0.5 truncated for positive x, x - 0.5 for negative x) to a 64-bit
/// integer, saturating at the 64-bit limits; NaN gives 0.
inline int64_t RoundHalfAway(double x) {
  constexpr double kTwo63 = 9223372036854775808.0;
  // x + 0.5 for positive x, x - 0.5 for negative x, without a branch on the sign; the conversion
  // truncates toward zero and is only made inside the 64-bit range.
  double r = x + std::copysign(0.5, x);
  if (r >= kTwo63) return INT64_MAX;
  if (r < -kTwo63) return INT64_MIN;
  if (r != r) return 0;
  return int64_t(r);
}

/// The key of a number x: 2 * round(x * 1000), with round(x * 1000) held within +-(2^62 - 1) so that
/// huge values and infinities saturate instead of overflowing; NaN gives 0.
inline int64_t NumberKey(double x) {
  constexpr int64_t kLimit = INT64_MAX / 2;
  int64_t k = RoundHalfAway(x * 1000.0);
  if (k > kLimit) k = kLimit;
  if (k < -kLimit) k = -kLimit;
  return 2 * k;
}

/// The number of a number value; 0 for every other tag.
inline double ToNumber(const MValue& v) { return v.Tag() == kTagNumber ? v.number : 0.0; }
/// ToNumber rounded half away from zero to 64 bits (saturating; NaN gives 0).
inline int64_t ToInteger(const MValue& v) { return RoundHalfAway(ToNumber(v)); }
/// The name of a text value, else null.
inline MName* ToName(const MValue& v) { return v.Tag() == kTagText ? v.As<MName>() : nullptr; }

/// The 64-bit key of truth, equality and order: null 0; a number x is 2*round(x*1000) (even; huge
/// values and infinities saturate, NaN is 0); any other value is 0 for a null pointer or the empty text,
/// else (pointer >> 1) | 1 (odd, positive).
int64_t Key(const MValue& v);

/// True when the key is above 0: non-zero numbers from 0.0005 up, non-empty texts, object references.
inline bool IsTrue(const MValue& v) { return Key(v) > 0; }

/// The operator for an interned operator name ("=", "==", "<>", "!=", "<", ">", "<=", ">="), else
/// kCompareNone.
MCompareOp CompareOpFromName(const MName* op);

/// Whether the three-way result `d` (-1, 0, 1) satisfies `op`.
inline bool CompareResult(int d, MCompareOp op) {
  switch (op) {
    case kCompareEqual: return d == 0;
    case kCompareNotEqual: return d != 0;
    case kCompareLess: return d < 0;
    case kCompareGreater: return d > 0;
    case kCompareLessEqual: return d <= 0;
    case kCompareGreaterEqual: return d >= 0;
    default: return false;
  }
}

/// Compare for values that are not both numbers.
bool CompareValues(const MValue& a, const MValue& b, MCompareOp op);

/// Compares two values: equality by key (numbers to a thousandth, texts and objects by identity); order
/// by bytes when both are texts, else by key. kCompareNone gives false. Keys are compared, never
/// subtracted, so no difference can overflow.
inline bool Compare(const MValue& a, const MValue& b, MCompareOp op) {
  if (a.Tag() == kTagNumber && b.Tag() == kTagNumber) {
    int64_t ka = NumberKey(a.number);
    int64_t kb = NumberKey(b.number);
    return CompareResult(ka < kb ? -1 : (ka > kb ? 1 : 0), op);
  }
  return CompareValues(a, b, op);
}
/// Compare with the operator given by its interned name; an unknown operator gives false.
inline bool Compare(const MValue& a, const MValue& b, const MName* op) {
  return Compare(a, b, CompareOpFromName(op));
}

/// The name of an anonymous array: "=", the row's prefix, the array's address as 16 lower-case
/// hexadecimal digits, "[]"; interned in the global table.
MName* AnonymousArrayName(const void* array, int row);

/// A named entry of a script name table (referenced with tag 513): its name, owning script, row and value.
struct MVariable {
  MName* name = nullptr;
  MScript* owner = nullptr;
  int row = 0;
  MValue value;
};
