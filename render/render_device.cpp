/*
 * Picks the render device from SDL's render driver hint and its current video driver. The hint
 * takes precedence, and a missing, dummy or offscreen video driver falls back to software.
 */
#include "render/render_device.h"

#include <SDL.h>

#include <cstring>

MRenderDeviceKind MChooseRenderDevice(const char* driverHint, const char* videoDriver) {
  if (driverHint && strcmp(driverHint, "opengl") == 0) return kDeviceOpenGL;
  if (driverHint && strcmp(driverHint, "software") == 0) return kDeviceSoftware;
  if (!videoDriver || strcmp(videoDriver, "dummy") == 0 || strcmp(videoDriver, "offscreen") == 0)
    return kDeviceSoftware;
  return kDeviceOpenGL;
}

MRenderDeviceKind MChosenRenderDevice() {
  return MChooseRenderDevice(SDL_GetHint(SDL_HINT_RENDER_DRIVER), SDL_GetCurrentVideoDriver());
}
