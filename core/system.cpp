#include "core/system.h"

#include <cstdarg>
#include <cstring>
#include <ctime>

// Platform services on Linux. The remaining operations are filled in with the application shell.

MSystem& MSystem::Get() {
  static MSystem* system = new MSystem;  // never destroyed before the process ends
  return *system;
}

MSystem::MSystem() : m_logMutex(SDL_CreateMutex()) { m_memoryLog[0] = '\0'; }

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

  SDL_LockMutex(m_logMutex);
  if (m_logFile) {
    fwrite(line, 1, length, m_logFile);
    fflush(m_logFile);
  } else if (m_memoryLogLength + length < kMemoryLogSize) {
    memcpy(m_memoryLog + m_memoryLogLength, line, length + 1);
    m_memoryLogLength += length;
  }
  SDL_UnlockMutex(m_logMutex);
}
