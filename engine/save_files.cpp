// Savegame files on disk and the background writer.
#include "engine/save_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/atomic_file.h"
#include "core/log.h"

namespace {

const char* const kCategory = "Savegame";

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Makes the current content of `path` its kept copy: a hard link under a fresh name renamed over
// "PATH.tmp" (so the kept copy is never half there), or a copy where links are not possible.
bool KeepPrevious(const std::string& path) {
  const std::string backup = MSaveBackupPath(path);
  const std::string fresh = backup + ".new";
  unlink(fresh.c_str());
  if (link(path.c_str(), fresh.c_str()) == 0) {
    if (rename(fresh.c_str(), backup.c_str()) == 0) return true;
    unlink(fresh.c_str());
    return false;
  }
  std::vector<uint8_t> bytes;
  bool missing = false;
  if (!MReadWholeFile(path, &bytes, &missing)) return missing;
  return MWriteFileAtomic(backup, bytes.data(), bytes.size());
}

// The rename that put a file in place lasts only once its folder is on disk too.
void SyncFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

std::string BadPath(const std::string& path, int n) { return path + ".bad-" + std::to_string(n); }

}  // namespace

std::string MSaveBackupPath(const std::string& path) { return path + ".tmp"; }

bool MReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, bool* missing) {
  *missing = false;
  bytes->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *missing = errno == ENOENT || errno == ENOTDIR;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) > kMaxSaveFileSize) {
    close(fd);
    return false;
  }
  bytes->resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes->size()) {
    ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  if (done != bytes->size()) {
    bytes->clear();
    return false;
  }
  return true;
}

bool MWriteSaveFile(const std::string& path, const void* data, size_t size) {
  MAtomicFile file;
  if (!file.Open(path) || !file.Write(data, size)) {
    MLog(kLogError, kCategory, "Could not write %s: %s", path.c_str(), strerror(errno));
    return false;
  }
  // The new content is complete in the temporary file before the old one becomes the kept copy; a crash
  // anywhere leaves the target holding the old or the new content, whole.
  if (Exists(path) && !KeepPrevious(path))
    MLog(kLogError, kCategory, "Could not keep the previous version of %s: %s", path.c_str(), strerror(errno));
  if (!file.Commit()) {
    MLog(kLogError, kCategory, "Could not write %s: %s", path.c_str(), strerror(errno));
    return false;
  }
  SyncFolder(path);
  return true;
}

bool MMoveSaveAside(const std::string& path, const char* why) {
  if (!Exists(path)) return false;
  unlink(BadPath(path, kKeptBadFiles).c_str());
  for (int n = kKeptBadFiles - 1; n >= 1; --n) rename(BadPath(path, n).c_str(), BadPath(path, n + 1).c_str());
  const std::string bad = BadPath(path, 1);
  if (rename(path.c_str(), bad.c_str()) != 0) {
    MLog(kLogError, kCategory, "Could not move %s aside: %s", path.c_str(), strerror(errno));
    return false;
  }
  MLog(kLogError, kCategory, "%s %s; kept as %s", path.c_str(), why, bad.c_str());
  return true;
}

void MRemoveSaveFile(const std::string& path, bool withBackup) {
  MSaveWriter::Get().WaitFor(path);
  unlink(path.c_str());
  if (withBackup) unlink(MSaveBackupPath(path).c_str());
}

MSaveReadStatus MReadSaveFile(const std::string& path, std::vector<uint8_t>* bytes, MSaveCheck check, void* user) {
  MSaveWriter::Get().WaitFor(path);
  bool missing = false;
  bool read = MReadWholeFile(path, bytes, &missing);
  if (read && (!check || check(*bytes, user))) return kSaveReadOk;
  const std::string backup = MSaveBackupPath(path);
  if (missing) {
    // A crash between keeping the copy and renaming cannot lose the target, but a player may have
    // removed it by hand; the kept copy is not used then (a deleted profile stays deleted).
    bytes->clear();
    return kSaveReadMissing;
  }
  MMoveSaveAside(path, read ? "is damaged" : "cannot be read");
  bool backupMissing = false;
  if (MReadWholeFile(backup, bytes, &backupMissing) && (!check || check(*bytes, user))) {
    MLog(kLogError, kCategory, "%s restored from %s", path.c_str(), backup.c_str());
    if (!MWriteFileAtomic(path, bytes->data(), bytes->size()))
      MLog(kLogError, kCategory, "Could not write %s: %s", path.c_str(), strerror(errno));
    return kSaveReadOk;
  }
  bytes->clear();
  return kSaveReadBroken;
}

// ---------------------------------------------------------------------------------------------------------
// The background writer

MSaveWriter& MSaveWriter::Get() {
  static MSaveWriter writer;
  return writer;
}

MSaveWriter::~MSaveWriter() {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void MSaveWriter::Submit(const std::string& path, std::vector<uint8_t> bytes) {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto found = m_jobs.find(path);
    if (found != m_jobs.end()) {
      found->second = std::move(bytes);  // the newer content for the same file wins
    } else {
      m_jobs.emplace(path, std::move(bytes));
      m_order.push_back(path);
    }
    if (!m_thread.joinable()) m_thread = std::thread(&MSaveWriter::Run, this);
  }
  m_wake.notify_all();
}

void MSaveWriter::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    // Pending jobs are written before the thread ends, so nothing queued before exit is lost.
    m_wake.wait(lock, [this] { return m_stop || !m_order.empty(); });
    if (m_order.empty()) return;
    std::string path = std::move(m_order.front());
    m_order.pop_front();
    auto found = m_jobs.find(path);
    std::vector<uint8_t> bytes = std::move(found->second);
    m_jobs.erase(found);
    m_writing = path;
    lock.unlock();
    const bool ok = MWriteSaveFile(path, bytes.data(), bytes.size());
    lock.lock();
    m_writing.clear();
    if (ok) ++m_written;
    else ++m_failures;
    m_done.notify_all();
  }
}

void MSaveWriter::WaitFor(const std::string& path) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_done.wait(lock, [&] { return m_writing != path && m_jobs.find(path) == m_jobs.end(); });
}

void MSaveWriter::Flush() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_done.wait(lock, [&] { return m_writing.empty() && m_jobs.empty(); });
}

bool MSaveWriter::Pending(const std::string& path) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_writing == path || m_jobs.find(path) != m_jobs.end();
}

size_t MSaveWriter::Written() {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_written;
}

size_t MSaveWriter::Failures() {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_failures;
}
