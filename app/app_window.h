// MAppWindow: the narrow window seam of the application shell. It creates the SDL window at a size and
// answers whether it has input focus; the render layer's window object and viewport take its place.
#pragma once

struct SDL_Window;

/// The application's one window. Owns the SDL window and destroys it with itself.
class MAppWindow {
 public:
  MAppWindow() = default;
  ~MAppWindow() { Destroy(); }
  MAppWindow(const MAppWindow&) = delete;
  MAppWindow& operator=(const MAppWindow&) = delete;

  /// Creates the window, centred, shown, with input focus and high-DPI allowed. On failure logs "Window
  /// could not be created! SDL_Error: %s" (category "SDL") and returns false.
  bool Create(const char* title, int width, int height);
  /// Destroys the window, if any.
  void Destroy();
  /// Whether the window has input focus (false without a window).
  bool HasInputFocus() const;
  /// The SDL window (owned by this object), or null.
  SDL_Window* Handle() const { return m_window; }

 private:
  SDL_Window* m_window = nullptr;
};

/// True when a desktop of desktopWidth x desktopHeight is at least 7/6 of width x height both ways (a
/// window of that size fits with room for the frame and panels). False for an unknown (zero) desktop.
bool MWindowFitsDesktop(int desktopWidth, int desktopHeight, int width, int height);

/// Fits a wanted window size to the desktop: keeps it when it fits, else tries heights from the height
/// rounded down to a multiple of 32, in steps of 32, down to 400, with the width scaled alike. Returns
/// true with the fitting size in width/height, or false when none fits (the game then runs full screen;
/// width/height hold the last pair tried).
bool MFitWindowToDesktop(int desktopWidth, int desktopHeight, int* width, int* height);
