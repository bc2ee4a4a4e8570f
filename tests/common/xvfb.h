// Test helper: an Xvfb server for tests that need a real X display (OpenGL runs).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace xvfb_detail {

inline pid_t& ServerPid() {
  static pid_t pid = 0;
  return pid;
}

inline void StopServer() {
  pid_t& pid = ServerPid();
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = 0;
  }
}

inline bool OnPath(const char* program) {
  const char* path = getenv("PATH");
  std::string folders = path ? path : "";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace xvfb_detail

/// Starts Xvfb (1280×1024×24) on a free display number it picks itself and stops it at exit. Returns ":N",
/// or "" when Xvfb is missing or does not start (`why`, when given, then says which).
inline std::string MStartXvfb(std::string* why = nullptr) {
  auto fail = [why](const char* reason) {
    if (why) *why = reason;
    return std::string();
  };
  if (!xvfb_detail::OnPath("Xvfb")) return fail("Xvfb is not installed");
  int fds[2];
  if (pipe(fds) != 0) return fail("no pipe for Xvfb");
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    char fd[16];
    snprintf(fd, sizeof fd, "%d", fds[1]);
    // -displayfd picks a free display number and writes it to the pipe once the server listens.
    execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", (char*)nullptr);
    _exit(127);
  }
  close(fds[1]);
  char buffer[32] = {0};
  size_t used = 0;
  while (pid > 0 && used < sizeof buffer - 1) {
    ssize_t n = read(fds[0], buffer + used, sizeof buffer - 1 - used);
    if (n <= 0) break;
    used += static_cast<size_t>(n);
    if (memchr(buffer, '\n', used)) break;
  }
  close(fds[0]);
  if (pid <= 0 || used == 0 || buffer[0] < '0' || buffer[0] > '9') {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    return fail("Xvfb did not start");
  }
  xvfb_detail::ServerPid() = pid;
  atexit(xvfb_detail::StopServer);
  return ":" + std::to_string(atoi(buffer));
}
