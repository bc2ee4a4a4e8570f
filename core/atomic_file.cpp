/*
 * A file is written through a temporary sibling made by mkstemp; Commit fsyncs it, sets mode 0644
 * and renames it over the target in one step. The calls go Open, any number of Writes, then Commit
 * or Abandon. A failed Write sets m_failed so that Commit refuses, and both Commit and Abandon
 * remove the temporary file unless it became the target. MWriteFileAtomic runs the whole sequence
 * for one buffer.
 */
#include "core/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

bool MAtomicFile::Open(const std::string& target) {
  // Reopening first discards any unfinished temporary file.
  Abandon();
  size_t slash = target.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) return false;
  // For example, "data/save.bin" becomes "data/.save.bin.XXXXXX". Keeping it in the target's
  // folder means rename stays on one filesystem.
  m_temporary = folder + "." + name + ".XXXXXX";
  // mkstemp replaces the Xs in the string's own buffer and creates the file with mode 0600, hence
  // the later chmod.
  m_fd = mkstemp(&m_temporary[0]);
  if (m_fd < 0) {
    m_temporary.clear();
    return false;
  }
  m_target = target;
  m_failed = false;
  return true;
}

bool MWriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // Partial writes advance the pointer and loop; EINTR retries.
    ssize_t written = write(fd, p, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool MAtomicFile::Write(const void* data, size_t size) {
  if (m_fd < 0 || m_failed) return false;
  if (!MWriteAll(m_fd, data, size)) m_failed = true;
  return !m_failed;
}

bool MAtomicFile::Commit() {
  if (m_fd < 0) return false;
  bool ok = !m_failed && fsync(m_fd) == 0;
  // The descriptor is closed even after a failure, and an error from close also fails the commit.
  ok = close(m_fd) == 0 && ok;
  m_fd = -1;
  if (ok) ok = chmod(m_temporary.c_str(), 0644) == 0;
  if (ok) ok = rename(m_temporary.c_str(), m_target.c_str()) == 0;
  if (!ok) {
    // errno is saved around unlink so that the caller sees the cause of the failure.
    int error = errno;
    unlink(m_temporary.c_str());
    errno = error;
  }
  m_temporary.clear();
  m_target.clear();
  return ok;
}

void MAtomicFile::Abandon() {
  if (m_fd < 0) return;
  close(m_fd);
  m_fd = -1;
  unlink(m_temporary.c_str());
  m_temporary.clear();
  m_target.clear();
}

bool MWriteFileAtomic(const std::string& target, const void* data, size_t size) {
  MAtomicFile file;
  return file.Open(target) && file.Write(data, size) && file.Commit();
}
