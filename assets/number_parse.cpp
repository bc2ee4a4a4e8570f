/*
 * Hand-written decimal, hexadecimal and real-number parsers that read a sign and digits from the
 * start of a string and stop at the first other character, plus a saturating rounding to int.
 */
#include "assets/number_parse.h"

#include <climits>
#include <cstdint>

#include "core/value.h"

int MParseInteger(const char* text) {
  if (!text) return 0;
  bool negative = *text == '-';
  if (negative) ++text;
  int64_t value = 0;
  // The negative limit is 2147483648, so "-2147483648" yields INT_MIN; clamping after each digit
  // keeps value small, e.g. "99999999999" gives INT_MAX.
  const int64_t limit = negative ? -static_cast<int64_t>(INT_MIN) : INT_MAX;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > limit) value = limit;
  }
  return static_cast<int>(negative ? -value : value);
}

int MParseHexadecimal(const char* text) {
  if (!text) return 0;
  bool negative = *text == '-';
  if (negative) ++text;
  uint64_t value = 0;
  for (;; ++text) {
    char c = *text;
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    value = value * 16 + static_cast<uint64_t>(digit);
    if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;
  }
  uint32_t bits = static_cast<uint32_t>(value);
  // Negation is done modulo 2^32: "-1" gives 0xFFFFFFFF, that is -1, and "-ffffffff" gives 1.
  if (negative) bits = 0u - bits;
  return static_cast<int>(static_cast<int32_t>(bits));
}

template <typename Real>
static Real ParseReal(const char* text) {
  if (!text) return 0;
  bool negative = *text == '-';
  if (negative) ++text;
  Real value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<Real>(*text - '0');
  if (*text == '.') {
    Real scale = 1;
    for (++text; *text >= '0' && *text <= '9'; ++text) {
      scale *= 10;
      // Each fractional digit is divided by its own power of ten: "2.25" adds 2/10, then 5/100.
      value += static_cast<Real>(*text - '0') / scale;
    }
  }
  return negative ? -value : value;
}

float MParseFloat(const char* text) { return ParseReal<float>(text); }

double MParseDouble(const char* text) { return ParseReal<double>(text); }

int MRoundToInt(double value) {
  int64_t rounded = RoundHalfAway(value);  // the engine's one half-away rounding
  if (rounded >= INT_MAX) return INT_MAX;
  if (rounded <= INT_MIN) return INT_MIN;
  return static_cast<int>(rounded);
}
