#include "render_test_util.h"

#include "common/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

std::string g_display;
std::string g_savedDriver;
bool g_triedStart = false;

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
      g_display = MStartXvfb();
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
