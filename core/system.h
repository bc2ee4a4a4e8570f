// MSystem: the one process-wide object through which the engine reaches the operating system.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <mutex>

#include "core/event.h"

class MResourceArchive;

/// Platform services: base folder and path resolution, the documents folder, folders and listings, the
/// raw log line with its in-memory log, opening URLs, GUID text, saving into the documents folder and
/// the single-instance guard. Created on first use, never destroyed before the process ends.
class MSystem {
 public:
  static constexpr size_t kPathMax = 260;
  static constexpr size_t kMemoryLogSize = 8192;

  /// The process-wide instance.
  static MSystem& Get();

  /// Runs once: makes the program folder the current directory. The program folder and the executable's
  /// name are read from /proc/self/exe when the object is made, so the base folder is known before Start.
  void Start();

  /// Makes `folder` the base folder (instead of the program folder) and the current directory.
  /// Returns false, changing nothing, when it is not an existing folder.
  bool SetBaseFolder(const char* folder);

  /// The base folder: the program folder, or the folder set by SetBaseFolder. No trailing slash.
  const std::string& BaseFolder() const { return m_baseFolder; }

  /// Resolves a game path against the base folder into `out` through the engine's one game-path
  /// resolver (core/game_path.h): `\` is read as `/`, one leading slash and a leading `:` are dropped;
  /// `..`, drive-letter (`C:`) and network (`//host`) forms and paths over 259 characters are refused.
  /// Returns false (out untouched) for null or refused paths.
  bool ResolvePath(const char* path, std::string* out) const;

  /// The documents folder: the XDG documents folder when one is configured and exists, else $HOME, else
  /// the base folder. Forward slashes, no trailing slash.
  std::string DocumentsFolder() const;

  /// Creates the folder named by a game path (resolved as above). True only when a new folder was made.
  bool CreateDirectory(const char* path) const;

  /// Creates a folder given by a native path as it stands (absolute, or relative to the current
  /// directory), for folders outside the base folder such as the user folder. True only when a new
  /// folder was made.
  bool CreateNativeDirectory(const char* nativePath) const;

  /// Appends the names of the plain files in a folder (a game path), sorted by name. Dot files and
  /// folders are skipped; a missing folder appends nothing.
  void ListFiles(const char* path, std::vector<std::string>* out) const;

  /// Writes one log line: "HH:MM:SS: message\n", or the message without its leading `~` and without the
  /// time. With a log file open the line goes there, otherwise into the in-memory log (8192 bytes; what
  /// does not fit is dropped). Thread-safe.
  void LogLine(const char* format, ...) __attribute__((format(printf, 2, 3)));

  /// Opens the log file (`-` for standard error). Returns false when the file cannot be opened.
  bool OpenLogFile(const char* path);
  /// Closes the log file (back to the in-memory log).
  void CloseLogFile();
  /// The in-memory log so far.
  std::string MemoryLog() const;
  /// Empties the in-memory log.
  void ClearMemoryLog();

  /// Opens an http or https URL with the desktop's opener (xdg-open, started without a shell). Other
  /// schemes are refused with a log message. Returns whether the opener was started.
  bool OpenUrl(const char* url) const;

  /// Writes a random version-4 GUID as 36 upper-case characters plus the terminator into `out`.
  void GenerateGuidText(char out[37]) const;

  /// The engine's event queue and listener list (main thread only).
  MEventQueue& Events() { return m_events; }

  /// Saves data as documents/<subfolder>/<file>. Both names must be single plain names (no `/`, `\`,
  /// `..` or leading `.`). Returns true when the file exists afterwards.
  bool SaveFileToDocuments(const void* data, size_t size, const char* subfolder, const char* file) const;

  /// The single-instance guard: takes an advisory lock on "VELLOC_MUTEX_" + the executable's file name
  /// in the user's runtime folder ($XDG_RUNTIME_DIR when it is private to the user, else a private
  /// folder $HOME/.cache/velloc made with mode 0700), held for the life of the process. The lock file is
  /// never truncated. True when another process holds it (or the lock cannot be made); false when the
  /// executable's name cannot be read. Once taken, later calls answer false.
  bool AlreadyRunning();
  /// Why the last AlreadyRunning answered true without another copy holding the lock (the lock folder or
  /// file could not be made: a missing or read-only home folder); empty when another copy holds it.
  const std::string& InstanceLockProblem() const { return m_instanceLockProblem; }

  /// The executable's file name (without folder), or empty when it cannot be read.
  const std::string& ExecutableName() const { return m_executableName; }
  /// The folder holding the executable.
  const std::string& ProgramFolder() const { return m_programFolder; }

 private:
  MSystem();
  ~MSystem() = default;
  MSystem(const MSystem&) = delete;
  MSystem& operator=(const MSystem&) = delete;

  MEventQueue m_events;
  bool m_started = false;
  std::string m_programFolder;
  std::string m_executableName;
  std::string m_baseFolder;
  mutable std::mutex m_logMutex;
  FILE* m_logFile = nullptr;
  bool m_logFileOwned = false;
  char m_memoryLog[kMemoryLogSize];
  size_t m_memoryLogLength = 0;
  size_t m_memoryLogCopied = 0;  // how much of the in-memory log a log file has already received
  int m_instanceLock = -1;
  std::string m_instanceLockProblem;
};
