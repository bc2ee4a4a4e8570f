// UTF-8 decoding and encoding, and conversion between UTF-8 and UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>

/// Decodes the character at *cursor and moves the cursor past it. A byte below 0x80 is a character; a
/// lead byte 110xxxxx takes one following byte, 1110xxxx two, 11110xxx three, appending the low six bits
/// of each (their top bits are not checked). Any other byte (a stray continuation byte, 0xF8-0xFF)
/// decodes to its own value. Returns 0 at the end of the text, also when a following byte is zero (the
/// cursor then rests on that zero).
uint32_t Utf8Next(const char** cursor);

/// Writes the UTF-8 form of `codepoint` (1 byte up to U+007F, 2 up to U+07FF, 3 up to U+FFFF, 4 up to
/// U+10FFFF; "?" above) into `out`, unterminated. Returns the number of bytes.
size_t Utf8Encode(uint32_t codepoint, char out[4]);

/// The single-byte form of a code point: itself up to 255, else '?'.
inline unsigned char CodepointToByte(uint32_t codepoint) { return codepoint > 255 ? '?' : uint8_t(codepoint); }

/// Converts UTF-8 to UTF-16 in `out` of `capacity` units: code points above U+FFFF become surrogate pairs,
/// above U+10FFFF (and lone surrogate values) "?". Stops at the end of the text or once capacity - 2 units
/// are used; always terminates when capacity > 0. Returns the units written including the terminator.
size_t Utf8ToUtf16(uint16_t* out, const char* text, size_t capacity);

/// Converts UTF-16 to UTF-8 in `out` of `capacity` bytes: surrogate pairs are combined, lone surrogates
/// become "?". Stops at a zero unit or before a character that would not fit beside the terminator;
/// always terminates when capacity > 0. Returns the bytes written including the terminator.
size_t Utf16ToUtf8(char* out, const uint16_t* text, size_t capacity);
