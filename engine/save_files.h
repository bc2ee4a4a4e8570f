// Savegame files on disk: written whole and never lost, read with their kept previous version as the
// fallback, moved aside (never deleted) when they fail to read, and the background writer.
//
// Every file is written to a temporary file in its folder, flushed and renamed over the target; just
// before the rename the current target becomes "NAME.tmp", the previous good version. A file that fails
// to read is renamed "NAME.bad-1" (older ones shift to "NAME.bad-2" and "NAME.bad-3"; older than that
// are removed) and "NAME.tmp" is tried in its place.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/// How many files moved aside are kept per savegame.
constexpr int kKeptBadFiles = 3;
/// Savegame files larger than this are not read.
constexpr size_t kMaxSaveFileSize = size_t(256) << 20;

/// The name of the kept previous version of `path` ("PATH.tmp").
std::string MSaveBackupPath(const std::string& path);

/// Writes `size` bytes as the new content of `path` (its folder must exist): through a flushed
/// temporary file renamed over it, the current content kept as "PATH.tmp" first. Returns success; on
/// failure the file and its kept copy are as they were, and the failure is logged.
bool MWriteSaveFile(const std::string& path, const void* data, size_t size);

/// Moves `path` aside as "PATH.bad-1", shifting older ones and removing those past kKeptBadFiles, and logs
/// it. Returns false when there was nothing to move or the rename failed.
bool MMoveSaveAside(const std::string& path, const char* why);

/// Removes `path` and (when `withBackup`) its kept copy. Only the player's own deletions come here.
void MRemoveSaveFile(const std::string& path, bool withBackup);

enum MSaveReadStatus : int { kSaveReadOk = 0, kSaveReadMissing = -1, kSaveReadBroken = -2 };

/// Checks the bytes of a whole savegame file; true when sound.
using MSaveCheck = bool (*)(const std::vector<uint8_t>& bytes, void* user);

/// Reads a savegame file whole after its pending background write: when missing, kSaveReadMissing;
/// when it cannot be read or `check` refuses it, it is moved aside and its kept copy "PATH.tmp" is tried
/// (and, when sound, written back as PATH); kSaveReadBroken when neither is sound. `*bytes` holds the
/// sound content on kSaveReadOk.
MSaveReadStatus MReadSaveFile(const std::string& path, std::vector<uint8_t>* bytes, MSaveCheck check, void* user);

/// Reads a file whole (at most kMaxSaveFileSize bytes). False when missing (`*missing` set) or unreadable.
bool MReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, bool* missing);

/// The background writer: one thread (started with the first job, living until the process ends or
/// Shutdown) that writes the jobs with MWriteSaveFile. Jobs are keyed by file: a job waiting for a file
/// is replaced only by a newer job for the same file, jobs for other files never replace it.
class MSaveWriter {
 public:
  /// The process's writer.
  static MSaveWriter& Get();
  ~MSaveWriter();

  /// Queues the bytes as the new content of `path`.
  void Submit(const std::string& path, std::vector<uint8_t> bytes);
  /// Returns once no job for `path` is waiting or being written.
  void WaitFor(const std::string& path);
  /// Returns once every queued job is written.
  void Flush();
  /// Whether a job for `path` is waiting or being written.
  bool Pending(const std::string& path);
  /// Jobs written so far and jobs that failed (for tests and the log).
  size_t Written();
  size_t Failures();

 private:
  MSaveWriter() = default;
  void Run();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_done;
  std::map<std::string, std::vector<uint8_t>> m_jobs;
  std::deque<std::string> m_order;
  std::string m_writing;
  std::thread m_thread;
  bool m_stop = false;
  size_t m_written = 0;
  size_t m_failures = 0;
};
