// The number parsers of the cfg and word-based formats. None reads an exponent; each stops at the
// first character that does not belong to the number. A null text gives 0.
#pragma once

/// Optional "-", then decimal digits. Saturates at the int range instead of overflowing.
int MParseInteger(const char* text);
/// Optional "-", then hexadecimal digits (A-F read like a-f). The value is the 32-bit pattern
/// (so "ffffffff" is -1); more digits saturate at 0xFFFFFFFF.
int MParseHexadecimal(const char* text);
/// Optional "-", digits, and optionally "." with digits, accumulated in single precision.
float MParseFloat(const char* text);
/// As MParseFloat, accumulated in double precision.
double MParseDouble(const char* text);
/// Rounds half away from zero, saturating at the int range (NaN gives 0).
int MRoundToInt(double value);
