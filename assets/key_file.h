// Plain key files: "key=value" lines read and written one key at a time (read_cfg and write_cfg, the
// tools switch, the language file).
#pragma once

#include <cstddef>
#include <string>

/// Looks `key` up in the text file at `path` (through the archive layer): every line whose part before
/// its first "=" equals the key exactly gives the part after it; the last such line wins. `out` is set
/// to the empty string first and receives at most `capacity` - 1 bytes. Returns whether a line matched.
bool MReadKey(const char* path, const char* key, std::string* out, size_t capacity);

/// The same lookup over a zero-terminated text (cut and restored in place).
bool MReadKeyFromText(char* text, const char* key, std::string* out, size_t capacity);

/// Builds the new content of a key file: lines of `key` replaced by key=value (or dropped for an
/// empty value), other non-empty lines kept, empty lines dropped, every line ending in CR LF; the
/// key is appended when no line held it and the value is not empty. `text` is cut and restored.
std::string MRewriteKeyText(char* text, const char* key, const char* value);

/// Writes `key`=`value` into the key file at `path`, a game path kept inside the base folder or the
/// user folder. Missing folders inside that folder are created; the whole new content is written to a
/// temporary file renamed into place, so a failure never leaves a half-written file. Keys holding "="
/// or line ends and values holding line ends are refused. Failures are logged; returns success.
bool MWriteKey(const char* path, const char* key, const char* value);
