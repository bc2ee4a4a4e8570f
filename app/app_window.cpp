/*
 * Wraps one SDL window whose lifetime follows the object. Create replaces any earlier window, and
 * Destroy or the destructor releases it. Two free functions pick a window size that leaves the
 * desktop room, lowering the height in steps of 32 and scaling the width to match.
 */
#include "app/app_window.h"

#include <SDL.h>

#include <cstdint>

#include "core/log.h"

bool MAppWindow::Create(const char* title, int width, int height) {
  // Calling Create a second time releases the first window instead of leaking it.
  Destroy();
  Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_INPUT_FOCUS | SDL_WINDOW_ALLOW_HIGHDPI;
  m_window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!m_window) {
    MLog(kLogError, "SDL", "Window could not be created! SDL_Error: %s", SDL_GetError());
    return false;
  }
  SDL_RaiseWindow(m_window);
  SDL_DisableScreenSaver();
  return true;
}

void MAppWindow::Destroy() {
  if (m_window) SDL_DestroyWindow(m_window);
  m_window = nullptr;
}

bool MAppWindow::HasInputFocus() const {
  return m_window && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool MWindowFitsDesktop(int desktopWidth, int desktopHeight, int width, int height) {
  if (desktopWidth <= 0 || desktopHeight <= 0) return false;
  // Cross-multiplying in 64 bits keeps 6 and 7 times large sizes from overflowing int. For
  // example, 1920x1080 holds 1600x900 because 11520 >= 11200 and 6480 >= 6300.
  return int64_t{desktopWidth} * 6 >= int64_t{width} * 7 && int64_t{desktopHeight} * 6 >= int64_t{height} * 7;
}

bool MFitWindowToDesktop(int desktopWidth, int desktopHeight, int* width, int* height) {
  int w = *width;
  int h = *height;
  if (MWindowFitsDesktop(desktopWidth, desktopHeight, w, h)) return true;
  if (h <= 0) return false;
  // Wanting 1280x960 on 1366x768: heights 960, 928 and so on up to 672 fail, since 672*7 = 4704 >
  // 4608. At 640 the width is 640*1280/960 = 853, which fits.
  for (int tryHeight = h / 32 * 32; tryHeight >= 400; tryHeight -= 32) {
    *height = tryHeight;
    *width = static_cast<int>(int64_t{tryHeight} * w / h);
    if (MWindowFitsDesktop(desktopWidth, desktopHeight, *width, *height)) return true;
  }
  return false;
}
