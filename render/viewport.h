// MViewport: the game window and where the game screen lands in its output.
#pragma once

#include <cstdint>

struct SDL_Surface;
struct SDL_Window;
union SDL_Event;
class MRenderer;

/// Aspect modes of the viewport.
enum MAspectMode : int {
  kAspectOff = 0,          // stretch the game screen over the whole output
  kAspectFit = 1,          // keep the aspect; bars on the longer side
  kAspectFill = 2,         // keep the aspect; crop the longer side
  kAspectFitHeight = 3,    // keep the aspect; always fit to the output height
};

/// Which way the aspect correction went.
enum MViewportBranch : int {
  kViewportSameAspect = 0,  // no correction (mode off, or the aspects match)
  kViewportWidescreen = 1,  // the output is wider: scaled to its height, centred horizontally
  kViewportNarrow = 2,      // the output is narrower: scaled to its width, centred vertically
};

/// Result of the viewport arithmetic: the game area in output pixels and its scale.
struct MViewportLayout {
  MViewportBranch branch = kViewportSameAspect;
  bool scaled = false;
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  int width = 0;
  int height = 0;
  int offsetX = 0;
  int offsetY = 0;
};

/// Computes where a game screen of gameW x gameH lands on an output of outW x outH in the given aspect
/// mode. Pure; a zero dimension never divides (the ratio or scale is taken as 1).
MViewportLayout MComputeViewport(int gameW, int gameH, int outW, int outH, int aspectMode);

/// True when a desktop mode of deskW x deskH is at least 7/6 of w x h in both directions.
bool MDesktopFits(int deskW, int deskH, int w, int h);

/// The one window of the game and its viewport. Created before the window; the window lives until the
/// object is destroyed.
class MViewport {
 public:
  MViewport() = default;
  ~MViewport();
  MViewport(const MViewport&) = delete;
  MViewport& operator=(const MViewport&) = delete;

  /// Creates the window of windowW x windowH for a game screen of gameW x gameH. The window gets the
  /// OpenGL flag when the render device chosen for this video driver is the OpenGL one. `icon` (may be
  /// null, stays the caller's) becomes the window icon. Raises the window, keeps the screen saver off and
  /// installs the system-key filter. On failure logs "Window could not be created! SDL_Error: %s" and
  /// returns false.
  bool CreateWindow(int windowW, int windowH, int gameW, int gameH, bool portrait, SDL_Surface* icon = nullptr);

  /// True when the desktop mode of `display` is at least 7/6 of w x h both ways; false when the mode
  /// cannot be read.
  static bool FitsDesktop(int display, int w, int h);

  /// Switches the window to desktop fullscreen or back to its window size and updates the viewport. A
  /// switch that SDL refuses changes nothing and returns false.
  bool SetFullscreen(bool on);

  /// Reads the output size (from the renderer when one is attached, else from the window) and recomputes
  /// the viewport, logging each step under "Viewport".
  void UpdateViewport();

  /// Recomputes the viewport when the output size differs from the one it was computed for (resizes and
  /// fullscreen switches arrive late on some window systems). Returns true when it changed.
  bool RefreshIfOutputChanged();

  /// Offers a window-system event: window size changes refresh the viewport. Returns true when the
  /// viewport changed.
  bool HandleEvent(const SDL_Event& event);

  /// The event filter: a key-down of either system key minimises the window and drops the event
  /// (returns 0); everything else passes (returns 1).
  static int EventFilter(void* viewport, SDL_Event* event);

  /// Sets the window title (UTF-8); ignored without a window.
  void SetTitle(const char* title);

  /// The renderer reading the output size; set by MRenderer::Create.
  void AttachRenderer(MRenderer* renderer) { m_renderer = renderer; }

  /// Stores an output size used until a renderer or window can report one (the fullscreen size).
  void SetOutputSize(int w, int h) { m_outputWidth = w; m_outputHeight = h; }
  /// Sets the game screen size (normally given to CreateWindow).
  void SetGameSize(int w, int h) { m_gameWidth = w; m_gameHeight = h; }
  /// Sets the aspect mode (MAspectMode); the caller updates the viewport afterwards.
  void SetAspectMode(int mode) { m_aspectMode = mode; }

  int AspectMode() const { return m_aspectMode; }
  int GameWidth() const { return m_gameWidth; }
  int GameHeight() const { return m_gameHeight; }
  int WindowWidth() const { return m_windowWidth; }
  int WindowHeight() const { return m_windowHeight; }
  int OutputWidth() const { return m_outputWidth; }
  int OutputHeight() const { return m_outputHeight; }
  int ViewportWidth() const { return m_layout.width; }
  int ViewportHeight() const { return m_layout.height; }
  int OffsetX() const { return m_layout.offsetX; }
  int OffsetY() const { return m_layout.offsetY; }
  float ScaleX() const { return m_layout.scaleX; }
  float ScaleY() const { return m_layout.scaleY; }
  bool Scaled() const { return m_layout.scaled; }
  bool Fullscreen() const { return m_fullscreen; }
  bool Portrait() const { return m_portrait; }
  const MViewportLayout& Layout() const { return m_layout; }
  SDL_Window* Window() const { return m_window; }
  /// Counts viewport updates; the application compares it to publish changes to scripts.
  uint32_t ChangeCount() const { return m_changeCount; }

 private:
  bool ReadOutputSize(int* w, int* h) const;

  SDL_Window* m_window = nullptr;
  MRenderer* m_renderer = nullptr;
  bool m_filterInstalled = false;
  int m_gameWidth = 0;
  int m_gameHeight = 0;
  int m_windowWidth = 0;
  int m_windowHeight = 0;
  int m_aspectMode = kAspectOff;
  int m_outputWidth = 0;
  int m_outputHeight = 0;
  bool m_fullscreen = false;
  bool m_portrait = false;
  MViewportLayout m_layout;
  uint32_t m_changeCount = 0;
};
