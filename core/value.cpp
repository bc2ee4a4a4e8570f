/*
 * Implements the out-of-line parts of value comparison: keys for truth and equality, byte order
 * for texts, and lookup of operator names. It also names anonymous arrays through the global name
 * table.
 */
#include "core/value.h"

#include <cmath>
#include <cstdio>
#include <cstring>

const MValue kNullValue{};

namespace {

int ThreeWay(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int CompareTexts(const MName* a, const MName* b) {
  size_t la = a->Length();
  size_t lb = b->Length();
  int c = std::memcmp(a->Text(), b->Text(), la < lb ? la : lb);
  if (c != 0) return c < 0 ? -1 : 1;
  return ThreeWay(int64_t(la), int64_t(lb));
}

struct OperatorNames {
  MName* names[8];
  MCompareOp ops[8];
};

// The operator texts are interned once as permanent names, so CompareOpFromName matches by pointer
// alone. An operator is recognised only through its interned pointer.
const OperatorNames& Operators() {
  static const OperatorNames table = [] {
    OperatorNames t{};
    const char* texts[8] = {"=", "==", "<>", "!=", "<", ">", "<=", ">="};
    const MCompareOp ops[8] = {kCompareEqual,   kCompareEqual,   kCompareNotEqual,  kCompareNotEqual,
                               kCompareLess,    kCompareGreater, kCompareLessEqual, kCompareGreaterEqual};
    for (int i = 0; i < 8; ++i) {
      t.names[i] = Names().InternPermanent(texts[i]);
      t.ops[i] = ops[i];
    }
    return t;
  }();
  return table;
}

}  // namespace

int PrefixRow(char prefix) {
  for (int row = 0; row < kRowCount; ++row) {
    if (kRowPrefixes[row] == prefix) return row;
  }
  return kRowCount;
}

int64_t Key(const MValue& v) {
  switch (v.Tag()) {
    case kTagNull:
      return 0;
    case kTagNumber:
      return NumberKey(v.number);
    case kTagText: {
      const MName* name = v.As<MName>();
      if (!name || name->Length() == 0) return 0;
      // Shifting right clears the top bit, and setting the low bit makes the key odd and at least
      // 1. So a non-empty text or an object never equals a number, whose keys are even.
      return int64_t((reinterpret_cast<uintptr_t>(name) >> 1) | 1);
    }
    default:
      if (!v.pointer) return 0;
      return int64_t((reinterpret_cast<uintptr_t>(v.pointer) >> 1) | 1);
  }
}

MCompareOp CompareOpFromName(const MName* op) {
  if (!op) return kCompareNone;
  const OperatorNames& table = Operators();
  for (int i = 0; i < 8; ++i) {
    if (table.names[i] == op) return table.ops[i];
  }
  return kCompareNone;
}

bool CompareValues(const MValue& a, const MValue& b, MCompareOp op) {
  int d = ThreeWay(Key(a), Key(b));
  bool ordering = op == kCompareLess || op == kCompareGreater || op == kCompareLessEqual || op == kCompareGreaterEqual;
  // Only the ordering of two non-null texts goes by bytes, so "ab" < "abc". Equality of texts
  // still goes by identity through the key.
  if (ordering && a.Tag() == kTagText && b.Tag() == kTagText && a.pointer && b.pointer) {
    d = CompareTexts(a.As<MName>(), b.As<MName>());
  }
  return CompareResult(d, op);
}

MName* AnonymousArrayName(const void* array, int row) {
  // The longest name ("=", the prefix, 16 digits, "[]" and the terminator) takes 21 bytes.
  char text[32];
  std::snprintf(text, sizeof(text), "=%c%.16llx[]", RowPrefix(row) ? RowPrefix(row) : '?',
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(array)));
  return Names().Intern(text);
}
