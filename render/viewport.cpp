/*
 * Places a fixed-size game screen inside a window's pixel output and owns that window.
 * MComputeViewport does the pure arithmetic: stretch, scale to the output height, or scale to the
 * output width, with a centring offset. MViewport creates the SDL window and installs a
 * process-wide event filter. UpdateViewport recomputes the layout from the output size reported by
 * the attached renderer's device (else the window) and bumps a change counter. Fullscreen switches
 * and window-size events lead back to UpdateViewport, so the window calls only act after
 * CreateWindow succeeds.
 */
#include "render/viewport.h"

#include <SDL.h>

#include <cmath>

#include "core/log.h"
#include "render/render_device.h"
#include "render/renderer.h"

namespace {

constexpr const char* kCategory = "Viewport";

// A ratio whose divisor is 0 counts as 1.
float Ratio(int numerator, int denominator) {
  return denominator == 0 ? 1.0f : static_cast<float>(numerator) / static_cast<float>(denominator);
}

}  // namespace

MViewportLayout MComputeViewport(int gameW, int gameH, int outW, int outH, int aspectMode) {
  MViewportLayout layout;
  float game = Ratio(gameW, gameH);
  float output = Ratio(outW, outH);
  // Aspects within 0.01 count as equal and are simply stretched: a 640x480 game (1.3333) on
  // 1366x1024 (1.3340) gets scaleX 2.134 and scaleY 2.133.
  if (aspectMode == kAspectOff || std::fabs(output - game) < 0.01f) {
    layout.branch = kViewportSameAspect;
    layout.scaled = outW != gameW || outH != gameH;
    layout.scaleX = Ratio(outW, gameW);
    layout.scaleY = Ratio(outH, gameH);
    layout.width = outW;
    layout.height = outH;
    return layout;
  }
  // Fit scales to the height when the output is wider; Fill does the opposite; FitHeight and any
  // unknown mode always scale to the height. Example: 640x480 on 1920x1080 in Fit gives s = 2.25,
  // width 1440, offsetX 240. In Fill it gives s = 3, height 1440, offsetY -180.
  bool widescreen = aspectMode == kAspectFit ? game < output : aspectMode == kAspectFill ? !(game < output) : true;
  float s = widescreen ? Ratio(outH, gameH) : Ratio(outW, gameW);
  layout.branch = widescreen ? kViewportWidescreen : kViewportNarrow;
  layout.scaled = true;
  layout.scaleX = layout.scaleY = s;
  // The floor can leave the fitted side a pixel short of the output when the float product lands
  // just below the integer.
  layout.width = static_cast<int>(std::floor(static_cast<float>(gameW) * s));
  layout.height = static_cast<int>(std::floor(static_cast<float>(gameH) * s));
  // Under Fill the offset is negative, cropping both ends equally; the integer division truncates
  // toward zero.
  if (widescreen)
    layout.offsetX = (outW - layout.width) / 2;
  else
    layout.offsetY = (outH - layout.height) / 2;
  return layout;
}

bool MDesktopFits(int deskW, int deskH, int w, int h) {
  // 64-bit products keep large sizes from overflowing. A 1600x900 window fits 1920x1080 (11520 >=
  // 11200, 6480 >= 6300); 1280x720 does not fit 1366x768 (8196 < 8960).
  return static_cast<int64_t>(deskW) * 6 >= static_cast<int64_t>(w) * 7 &&
         static_cast<int64_t>(deskH) * 6 >= static_cast<int64_t>(h) * 7;
}

MViewport::~MViewport() {
  if (m_filterInstalled) {
    SDL_EventFilter filter = nullptr;
    void* user = nullptr;
    // The filter is cleared only while it is still this object's, so a filter installed later by
    // other code stays.
    if (SDL_GetEventFilter(&filter, &user) && filter == &MViewport::EventFilter && user == this)
      SDL_SetEventFilter(nullptr, nullptr);
  }
  if (m_window) SDL_DestroyWindow(m_window);
}

bool MViewport::CreateWindow(int windowW, int windowH, int gameW, int gameH, bool portrait, SDL_Surface* icon) {
  m_gameWidth = gameW;
  m_gameHeight = gameH;
  m_windowWidth = windowW;
  m_windowHeight = windowH;
  m_portrait = portrait;
  m_fullscreen = false;

  // Hints and GL attributes are set before SDL_CreateWindow so that the new window uses them.
  SDL_SetHint(SDL_HINT_ORIENTATIONS, portrait ? "Portrait PortraitUpsideDown" : "LandscapeLeft LandscapeRight");
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_RETAINED_BACKING, 0);

  Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_INPUT_FOCUS | SDL_WINDOW_ALLOW_HIGHDPI;
  if (MChosenRenderDevice() == kDeviceOpenGL) flags |= SDL_WINDOW_OPENGL;
  m_window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, windowW, windowH, flags);
  if (!m_window && (flags & SDL_WINDOW_OPENGL)) {
    // A video driver without OpenGL still gets a window (and the software device).
    m_window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, windowW, windowH,
                                flags & ~SDL_WINDOW_OPENGL);
  }
  if (!m_window) {
    MLog(kLogError, "SDL", "Window could not be created! SDL_Error: %s", SDL_GetError());
    return false;
  }
  // Linux has no icon resource: the caller hands the icon over as a surface.
  if (icon) SDL_SetWindowIcon(m_window, icon);
  SDL_RaiseWindow(m_window);
  SDL_DisableScreenSaver();
  SDL_SetEventFilter(&MViewport::EventFilter, this);
  m_filterInstalled = true;
  // An output size stored earlier by SetOutputSize is kept; otherwise the windowed size stands in
  // until UpdateViewport reads the real one.
  if (m_outputWidth <= 0 || m_outputHeight <= 0) {
    m_outputWidth = windowW;
    m_outputHeight = windowH;
  }
  return true;
}

bool MViewport::FitsDesktop(int display, int w, int h) {
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(display, &mode) != 0) return false;
  return MDesktopFits(mode.w, mode.h, w, h);
}

bool MViewport::SetFullscreen(bool on) {
  if (!m_window) return false;
  // On failure m_fullscreen and the window size stay as they were.
  if (SDL_SetWindowFullscreen(m_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return false;
  m_fullscreen = on;
  if (on) {
    // The output size still shows the windowed size here (the switch lands later on X11 and Wayland), so
    // the desktop mode gives the fullscreen size.
    SDL_DisplayMode mode;
    // If the display index or desktop mode cannot be read, the window keeps its current size.
    int display = SDL_GetWindowDisplayIndex(m_window);
    if (display >= 0 && SDL_GetDesktopDisplayMode(display, &mode) == 0)
      SDL_SetWindowSize(m_window, mode.w, mode.h);
  } else {
    SDL_SetWindowSize(m_window, m_windowWidth, m_windowHeight);
  }
  SDL_SetWindowPosition(m_window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  // The mouse is grabbed only while fullscreen.
  SDL_SetWindowGrab(m_window, on ? SDL_TRUE : SDL_FALSE);
  UpdateViewport();
  return true;
}

bool MViewport::ReadOutputSize(int* w, int* h) const {
  // The device's output size comes first; the window's size in pixels is the fallback. Without
  // either, UpdateViewport keeps the stored output size.
  if (m_renderer && m_renderer->Device() && m_renderer->Device()->OutputSize(w, h)) return true;
  if (m_window) {
    SDL_GetWindowSizeInPixels(m_window, w, h);
    return true;
  }
  return false;
}

void MViewport::UpdateViewport() {
  int w = 0, h = 0;
  if (ReadOutputSize(&w, &h)) {
    m_outputWidth = w;
    m_outputHeight = h;
  }
  MLog(kLogDiagnostic, kCategory, "game screen size: %dx%d", m_gameWidth, m_gameHeight);
  MLog(kLogDiagnostic, kCategory, "game window size: %dx%d", m_outputWidth, m_outputHeight);
  m_layout = MComputeViewport(m_gameWidth, m_gameHeight, m_outputWidth, m_outputHeight, m_aspectMode);
  switch (m_layout.branch) {
    case kViewportSameAspect:
      MLog(kLogDiagnostic, kCategory, "game screen and game window are in the same aspect ratio");
      MLog(kLogDiagnostic, kCategory, "disabling aspect correction, actual game window resized to %dx%d",
           m_layout.width, m_layout.height);
      break;
    case kViewportWidescreen:
    case kViewportNarrow:
      MLog(kLogDiagnostic, kCategory,
           m_layout.branch == kViewportWidescreen ? "game window is widescreen compared to game screen"
                                                  : "game window is narrow compared to game screen");
      MLog(kLogDiagnostic, kCategory, "enabling aspect correction, actual game window resized to %dx%d",
           m_layout.width, m_layout.height);
      break;
  }
  // Unsigned, so it wraps after 2^32 updates; readers only compare it for change.
  ++m_changeCount;
}

bool MViewport::RefreshIfOutputChanged() {
  int w = 0, h = 0;
  // No refresh when the size cannot be read or equals the one the layout was computed for.
  if (!ReadOutputSize(&w, &h) || (w == m_outputWidth && h == m_outputHeight)) return false;
  UpdateViewport();
  return true;
}

bool MViewport::HandleEvent(const SDL_Event& event) {
  // Events for other windows are ignored.
  if (event.type != SDL_WINDOWEVENT || !m_window || event.window.windowID != SDL_GetWindowID(m_window)) return false;
  switch (event.window.event) {
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      return RefreshIfOutputChanged();
    default:
      return false;
  }
}

int MViewport::EventFilter(void* viewport, SDL_Event* event) {
  // Returning 0 drops the key-down of either GUI key from the queue after minimising, so the game
  // never sees it.
  if (event->type == SDL_KEYDOWN && (event->key.keysym.sym == SDLK_LGUI || event->key.keysym.sym == SDLK_RGUI)) {
    MViewport* self = static_cast<MViewport*>(viewport);
    if (self && self->m_window) SDL_MinimizeWindow(self->m_window);
    return 0;
  }
  return 1;
}

void MViewport::SetTitle(const char* title) {
  if (m_window && title) SDL_SetWindowTitle(m_window, title);
}
