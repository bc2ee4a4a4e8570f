// Small text and number helpers shared by several subsystems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

/// Packs a colour given as floats 0..1: byte 0 = r * 255, byte 1 = g * 255, byte 2 = b * 255, byte 3 =
/// a * 255, each truncated toward zero. Values outside 0..1 are clamped, NaN counts as 0.
uint32_t PackColour(float r, float g, float b, float a);

/// True when `item` equals one of the comma-separated items of `list` exactly (case-sensitive, no
/// trimming). A null list is the empty list, which matches only the empty text; a null item reads as
/// the empty text. Lists of any length are walked in place.
bool ListContains(const char* list, const char* item);

/// True for A-Z, a-z and "_".
inline bool IsIdentifierStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

/// True when `text` is empty, or starts with A-Z, a-z or "_" and continues only with A-Z, a-z, "_", 0-9
/// and "/". Null is not a plain name.
bool IsPlainName(const char* text);

/// True when `name` can name one file or folder inside a given folder: not empty, no `/` or `\`, no
/// "..", and no leading "." (nothing hidden). Null is not one.
bool IsPlainFileName(const char* name);

/// The last occurrence of `part` in `text`, searching backwards from the end; null when `part` is empty
/// or not strictly shorter than `text`, or does not occur.
const char* FindLast(const char* text, const char* part);

/// A new copy of `text` (null gives null). The caller owns it.
std::unique_ptr<char[]> Duplicate(const char* text);
