#include "render_test_util.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

pid_t g_xvfb = 0;
std::string g_display;
std::string g_savedDriver;
bool g_triedStart = false;

void StopXvfb() {
  if (g_xvfb > 0) {
    kill(g_xvfb, SIGTERM);
    waitpid(g_xvfb, nullptr, 0);
    g_xvfb = 0;
  }
}

// Starts Xvfb on a free display number it picks itself (-displayfd) and returns ":N", or "".
std::string StartXvfb() {
  int fds[2];
  if (pipe(fds) != 0) return "";
  pid_t pid = fork();
  if (pid < 0) return "";
  if (pid == 0) {
    close(fds[0]);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    char fd[16];
    snprintf(fd, sizeof(fd), "%d", fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp", (char*)nullptr);
    _exit(127);
  }
  close(fds[1]);
  char buffer[32] = {0};
  size_t used = 0;
  while (used < sizeof(buffer) - 1) {
    ssize_t n = read(fds[0], buffer + used, sizeof(buffer) - 1 - used);
    if (n <= 0) break;
    used += static_cast<size_t>(n);
    if (memchr(buffer, '\n', used)) break;
  }
  close(fds[0]);
  int number = atoi(buffer);
  if (used == 0 || buffer[0] < '0' || buffer[0] > '9') {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return "";
  }
  g_xvfb = pid;
  atexit(StopXvfb);
  return ":" + std::to_string(number);
}

}  // namespace

bool MStartGLDisplay() {
  const char* driver = getenv("SDL_VIDEODRIVER");
  g_savedDriver = driver ? driver : "";
  if (g_display.empty()) {
    const char* display = getenv("DISPLAY");
    if (display && display[0]) {
      g_display = display;
    } else if (!g_triedStart) {
      g_triedStart = true;
      g_display = StartXvfb();
    }
  }
  if (g_display.empty()) return false;
  setenv("DISPLAY", g_display.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  // A GL context must be possible, or every GL test skips. A display that was just let go of by the
  // previous test can refuse for a moment, so the probe is tried a few times.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt > 0) SDL_Delay(200);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) continue;
    SDL_Window* window = SDL_CreateWindow("probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    if (context) return true;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  fprintf(stderr, "no GL context on %s: %s\n", g_display.c_str(), SDL_GetError());
  MStopGLDisplay();
  return false;
}

void MStopGLDisplay() {
  if (g_savedDriver.empty())
    unsetenv("SDL_VIDEODRIVER");
  else
    setenv("SDL_VIDEODRIVER", g_savedDriver.c_str(), 1);
}

#if defined(__SANITIZE_ADDRESS__)
// The GL tests load the system's GL driver, which keeps allocations past its unload and reports them
// from an unloaded module; leak checking is off for this binary (address errors are still caught).
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif
