// Files written whole under a temporary name and renamed into place, so that a failure or a crash never
// leaves a half-written file where a good one was.
#pragma once

#include <cstddef>
#include <string>

/// A file being written: the bytes go to a temporary file beside the target ("." + name + ".XXXXXX") and
/// become the target only on Commit. Destroying an uncommitted file removes the temporary file.
class MAtomicFile {
 public:
  MAtomicFile() = default;
  ~MAtomicFile() { Abandon(); }
  MAtomicFile(const MAtomicFile&) = delete;
  MAtomicFile& operator=(const MAtomicFile&) = delete;

  /// Starts writing a new content for the file at `target` (a filesystem path whose folder exists).
  /// Returns false when the temporary file cannot be made.
  bool Open(const std::string& target);
  /// Appends bytes. Returns false on a write error (the file then cannot be committed).
  bool Write(const void* data, size_t size);
  /// Flushes the bytes and renames the temporary file over the target (mode 0644). Returns false, the
  /// target untouched and the temporary file removed, when anything fails.
  bool Commit();
  /// Drops what was written; the target stays as it was.
  void Abandon();
  /// True between a successful Open and Commit or Abandon.
  bool IsOpen() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
  bool m_failed = false;
  std::string m_target;
  std::string m_temporary;
};

/// Writes the whole buffer to a file descriptor, going on after interrupted writes. False on any error.
bool MWriteAll(int fd, const void* data, size_t size);

/// Writes `size` bytes as the whole new content of `target` through MAtomicFile. Returns success (errno
/// tells why not).
bool MWriteFileAtomic(const std::string& target, const void* data, size_t size);
