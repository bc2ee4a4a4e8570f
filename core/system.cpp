#include "core/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/atomic_file.h"
#include "core/game_path.h"
#include "core/text_util.h"
#include "core/log.h"

extern char** environ;

// Platform services on Linux.

namespace {

const char* const kLogCategory = "System";

// The executable's full path, or empty when /proc cannot tell.
std::string ExecutablePath() {
  char buffer[4096];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(length));
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An environment variable that is set and not empty, else null.
const char* Environment(const char* name) {
  const char* value = getenv(name);
  return value && value[0] ? value : nullptr;
}

// The documents folder named in an xdg user-dirs file: the last XDG_DOCUMENTS_DIR="..." line, whose value
// is "$HOME/..." or an absolute path. Empty when the file or the line is missing or malformed.
std::string ReadXdgDocumentsFolder(const std::string& file, const char* home) {
  FILE* in = fopen(file.c_str(), "re");
  if (!in) return std::string();
  static const char kKey[] = "XDG_DOCUMENTS_DIR";
  std::string found;
  char line[4096];
  while (fgets(line, sizeof(line), in)) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    if (strncmp(p, kKey, sizeof(kKey) - 1) != 0) continue;
    p += sizeof(kKey) - 1;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p++ != '=') continue;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p++ != '"') continue;
    std::string value;
    bool closed = false;
    for (; *p; ++p) {
      if (*p == '"') {
        closed = true;
        break;
      }
      if (*p == '\\' && p[1]) ++p;  // the file escapes quotes, backslashes and dollars
      value += *p;
    }
    if (!closed) continue;
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
      if (!home) continue;
      value = std::string(home) + value.substr(5);
    } else if (value.empty() || value[0] != '/') {
      continue;
    }
    found = value;
  }
  fclose(in);
  return found;
}

// Fills `out` from the kernel's random source; false when neither getrandom nor /dev/urandom answers.
bool FillRandom(unsigned char* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t got = getrandom(out + done, size - done, 0);
    if (got > 0) {
      done += static_cast<size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (done == size) return true;
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  done = 0;
  while (done < size) {
    ssize_t got = read(fd, out + done, size - done);
    if (got > 0) {
      done += static_cast<size_t>(got);
    } else if (!(got < 0 && errno == EINTR)) {
      break;
    }
  }
  close(fd);
  return done == size;
}

// Waits for a started opener so that it does not linger as a zombie.
void* ReapChild(void* pid) {
  waitpid(static_cast<pid_t>(reinterpret_cast<intptr_t>(pid)), nullptr, 0);
  return nullptr;
}

// A folder only this user may write: a real folder (symbolic links followed only when `follow`), owned
// by the user, not writable by group or others.
bool IsPrivateFolder(const std::string& path, bool follow) {
  struct stat info;
  int rc = follow ? stat(path.c_str(), &info) : lstat(path.c_str(), &info);
  return rc == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The folder that holds the instance lock: $XDG_RUNTIME_DIR when it is private to the user, else
// <cache>/velloc made with mode 0700 (cache = $XDG_CACHE_HOME or $HOME/.cache). Never a shared folder.
bool InstanceLockFolder(std::string* out) {
  if (const char* runtime = Environment("XDG_RUNTIME_DIR")) {
    if (runtime[0] == '/' && IsPrivateFolder(runtime, true)) {
      *out = WithoutTrailingSlashes(runtime);
      return true;
    }
  }
  std::string cache;
  if (const char* xdgCache = Environment("XDG_CACHE_HOME"); xdgCache && xdgCache[0] == '/') {
    cache = xdgCache;
  } else if (const char* home = Environment("HOME"); home && home[0] == '/') {
    cache = std::string(home) + "/.cache";
  } else {
    return false;
  }
  cache = WithoutTrailingSlashes(cache);
  mkdir(cache.c_str(), 0700);  // usually there already
  std::string folder = cache + "/velloc";
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info;
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return false;
  // Our own folder with looser permissions (made by hand, or under another umask) is tightened.
  if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) return false;
  *out = folder;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Start and folders

MSystem& MSystem::Get() {
  static MSystem* system = new MSystem;  // never destroyed before the process ends
  return *system;
}

MSystem::MSystem() {
  m_memoryLog[0] = '\0';
  std::string executable = ExecutablePath();
  size_t slash = executable.rfind('/');
  if (slash != std::string::npos) {
    m_programFolder = slash == 0 ? std::string("/") : executable.substr(0, slash);
    m_executableName = executable.substr(slash + 1);
  } else {
    char cwd[4096];
    m_programFolder = getcwd(cwd, sizeof(cwd)) ? cwd : ".";
  }
  m_baseFolder = m_programFolder;
}

void MSystem::Start() {
  if (m_started) return;
  m_started = true;
  if (chdir(m_baseFolder.c_str()) != 0)
    MLog(kLogDiagnostic, kLogCategory, "cannot enter the program folder '%s': %s", m_baseFolder.c_str(), strerror(errno));
  // The resource layer mounts its plain-folder archive here when it exists.
}

bool MSystem::SetBaseFolder(const char* folder) {
  if (!folder || !folder[0]) return false;
  char* real = realpath(folder, nullptr);
  if (!real) return false;
  std::string path = real;
  free(real);
  if (!IsFolder(path) || chdir(path.c_str()) != 0) return false;
  m_baseFolder = WithoutTrailingSlashes(path);
  return true;
}

bool MSystem::ResolvePath(const char* path, std::string* out) const {
  MGamePath resolved;
  if (!path || !out || !MResolveGamePath(path, &resolved)) return false;
  out->swap(resolved.full);
  return true;
}

std::string MSystem::DocumentsFolder() const {
  const char* homeVariable = Environment("HOME");
  std::string home = homeVariable ? WithoutTrailingSlashes(homeVariable) : std::string();
  std::string config;
  if (const char* xdgConfig = Environment("XDG_CONFIG_HOME"); xdgConfig && xdgConfig[0] == '/')
    config = xdgConfig;
  else if (!home.empty())
    config = home + "/.config";
  if (!config.empty()) {
    std::string file = WithoutTrailingSlashes(config) + "/user-dirs.dirs";
    std::string documents = ReadXdgDocumentsFolder(file, home.empty() ? nullptr : home.c_str());
    if (IsFolder(documents)) return WithoutTrailingSlashes(documents);
  }
  if (IsFolder(home)) return home;
  return m_baseFolder;
}

bool MSystem::CreateDirectory(const char* path) const {
  std::string resolved;
  return ResolvePath(path, &resolved) && CreateNativeDirectory(resolved.c_str());
}

bool MSystem::CreateNativeDirectory(const char* nativePath) const {
  return nativePath && nativePath[0] && mkdir(nativePath, 0777) == 0;
}

void MSystem::ListFiles(const char* path, std::vector<std::string>* out) const {
  std::string folder;
  if (!out || !ResolvePath(path, &folder)) return;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  int fd = dirfd(dir);
  while (struct dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    bool plain = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat info;
      plain = fstatat(fd, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
    }
    if (plain) names.emplace_back(entry->d_name);
  }
  closedir(dir);
  // The file system's own order differs between machines; listings are sorted so games behave alike.
  std::sort(names.begin(), names.end());
  for (std::string& name : names) out->push_back(std::move(name));
}

// ---------------------------------------------------------------------------------------------------------
// The log line

void MSystem::LogLine(const char* format, ...) {
  char message[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof(message), format, args);
  va_end(args);

  char line[2100];
  if (message[0] == '~') {
    snprintf(line, sizeof(line), "%s\n", message + 1);
  } else {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    snprintf(line, sizeof(line), "%02d:%02d:%02d: %s\n", local.tm_hour, local.tm_min, local.tm_sec, message);
  }
  size_t length = strlen(line);

  m_logMutex.lock();
  if (m_logFile) {
    fwrite(line, 1, length, m_logFile);
    fflush(m_logFile);
  } else if (m_memoryLogLength + length < kMemoryLogSize) {
    memcpy(m_memoryLog + m_memoryLogLength, line, length + 1);
    m_memoryLogLength += length;
  }
  m_logMutex.unlock();
}

bool MSystem::OpenLogFile(const char* path) {
  if (!path || !path[0]) return false;
  FILE* file = stderr;
  bool owned = false;
  if (strcmp(path, "-") != 0) {
    // Appended, never truncated: pointing two runs at one file loses nothing.
    file = fopen(path, "ae");
    if (!file) return false;
    owned = true;
  }
  m_logMutex.lock();
  if (m_logFile && m_logFileOwned) fclose(m_logFile);
  m_logFile = file;
  m_logFileOwned = owned;
  // The lines logged before the file was opened go first, so the start of the run is not lost.
  if (m_memoryLogLength > m_memoryLogCopied) {
    fwrite(m_memoryLog + m_memoryLogCopied, 1, m_memoryLogLength - m_memoryLogCopied, m_logFile);
    fflush(m_logFile);
    m_memoryLogCopied = m_memoryLogLength;
  }
  m_logMutex.unlock();
  return true;
}

void MSystem::CloseLogFile() {
  m_logMutex.lock();
  if (m_logFile && m_logFileOwned) fclose(m_logFile);
  m_logFile = nullptr;
  m_logFileOwned = false;
  m_logMutex.unlock();
}

std::string MSystem::MemoryLog() const {
  m_logMutex.lock();
  std::string copy(m_memoryLog, m_memoryLogLength);
  m_logMutex.unlock();
  return copy;
}

void MSystem::ClearMemoryLog() {
  m_logMutex.lock();
  m_memoryLogLength = 0;
  m_memoryLogCopied = 0;
  m_memoryLog[0] = '\0';
  m_logMutex.unlock();
}

// ---------------------------------------------------------------------------------------------------------
// URLs, GUIDs, documents

bool MSystem::OpenUrl(const char* url) const {
  if (!url) return false;
  if (strncasecmp(url, "http://", 7) != 0 && strncasecmp(url, "https://", 8) != 0) {
    MLog(kLogError, kLogCategory, "refused to open '%s': only http and https addresses are opened", url);
    return false;
  }
  for (const char* c = url; *c; ++c) {
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) {
      MLog(kLogError, kLogCategory, "refused to open an address with control characters");
      return false;
    }
  }
  // The opener is started directly, never through a shell, so the address is one argument as it stands.
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {&program[0], &argument[0], nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) {
    MLog(kLogError, kLogCategory, "could not start xdg-open: %s", strerror(rc));
    return false;
  }
  pthread_t reaper;
  if (pthread_create(&reaper, nullptr, ReapChild, reinterpret_cast<void*>(static_cast<intptr_t>(pid))) == 0)
    pthread_detach(reaper);
  return true;
}

void MSystem::GenerateGuidText(char out[37]) const {
  unsigned char b[16];
  if (!FillRandom(b, sizeof(b))) {
    // No kernel randomness: mix the clock, the process and a counter (unique, though not unpredictable).
    static uint64_t counter = 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = static_cast<uint64_t>(now.tv_sec) * 1000000007ull + static_cast<uint64_t>(now.tv_nsec) +
                 (static_cast<uint64_t>(getpid()) << 32) + ++counter;
    for (int i = 0; i < 16; ++i) {
      x += 0x9E3779B97F4A7C15ull;
      uint64_t z = x;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      b[i] = static_cast<unsigned char>(z ^ (z >> 31));
    }
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 1
  snprintf(out, 37, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3], b[4],
           b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

bool MSystem::SaveFileToDocuments(const void* data, size_t size, const char* subfolder, const char* file) const {
  if (!IsPlainFileName(subfolder) || !IsPlainFileName(file)) {
    MLog(kLogError, kLogCategory, "refused to save '%s/%s' in the documents folder: not a plain name",
         subfolder ? subfolder : "", file ? file : "");
    return false;
  }
  if (!data && size > 0) return false;

  std::string folder = DocumentsFolder();
  CreateNativeDirectory(folder.c_str());
  folder += '/';
  folder += subfolder;
  if (folder.size() >= kPathMax - 1) {
    MLog(kLogError, kLogCategory, "refused to save in '%s': the path is too long", folder.c_str());
    return false;
  }
  CreateNativeDirectory(folder.c_str());
  std::string target = folder + "/" + file;

  // Written under a hidden temporary name and renamed into place: a reader never sees half a file, and
  // a failed write leaves any earlier file as it was.
  MWriteFileAtomic(target, data, size);
  struct stat info;
  return stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// ---------------------------------------------------------------------------------------------------------
// Single instance

bool MSystem::AlreadyRunning() {
  m_instanceLockProblem.clear();
  if (m_instanceLock >= 0) return false;
  if (m_executableName.empty()) return false;
  std::string folder;
  if (!InstanceLockFolder(&folder)) {
    const char* home = Environment("HOME");
    m_instanceLockProblem =
        std::string("there is no private folder for the single-instance lock (neither XDG_RUNTIME_DIR nor the "
                    "velloc folder of the user's cache folder can be used") +
        (home && home[0] ? "; is the home folder '" + std::string(home) + "' missing or read-only?)" : "; HOME is not set)");
    MLog(kLogDiagnostic, kLogCategory, "%s", m_instanceLockProblem.c_str());
    return true;
  }
  std::string path = folder + "/VELLOC_MUTEX_" + m_executableName;
  // Opened for reading and never truncated: the file of a running copy is left exactly as it is.
  int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    m_instanceLockProblem = "cannot make the single-instance lock '" + path + "': " + strerror(errno);
    MLog(kLogDiagnostic, kLogCategory, "%s", m_instanceLockProblem.c_str());
    return true;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    close(fd);
    m_instanceLockProblem = "the single-instance lock '" + path + "' is not a file of this user";
    MLog(kLogDiagnostic, kLogCategory, "%s", m_instanceLockProblem.c_str());
    return true;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    close(fd);
    if (error != EWOULDBLOCK) {
      m_instanceLockProblem = "cannot lock '" + path + "': " + strerror(error);
      MLog(kLogDiagnostic, kLogCategory, "%s", m_instanceLockProblem.c_str());
    }
    return true;
  }
  m_instanceLock = fd;  // held until the process ends
  return false;
}
