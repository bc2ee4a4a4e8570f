// Writing pak archives (zip with deflated or stored entries, optionally encrypted with the pak
// password, or tar), for the game maker's velloc-pak tool, the tests and the benchmarks.
#pragma once

#include <string>
#include <vector>

/// One file of a pak: its name inside the archive ("/" separators) and its bytes, given either
/// directly or as a file on disk read when the pak is written.
struct MPakEntry {
  std::string name;
  std::string data;
  std::string sourcePath;  // when not empty, the bytes come from this file
};

enum class MPakKind { kZip, kTar };

/// Appends the plain files below `folder` as entries named by their path relative to it (forward
/// slashes), sorted by that path. Dot files are included; links are not followed. False when the
/// folder cannot be read.
bool MCollectPakFiles(const char* folder, std::vector<MPakEntry>* out);

/// Writes `entries` in order as a pak at `path`, replacing it. Zip entries are deflated (level 0
/// stores them) and encrypted with `password` when it is not empty; tar ignores both. Names over 259
/// characters are refused. Returns false, logging the reason, when anything fails.
bool MWritePak(const char* path, MPakKind kind, const std::vector<MPakEntry>& entries, const char* password,
               int level = 6);
