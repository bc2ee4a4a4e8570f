// MInput: window-system input on its two roads. The state road keeps key and button states and the pointer
// on the game screen, handed to the engine once per pass; the event road posts typed keys and characters,
// wheel turns to the engine event queue. Main thread only.
#pragma once

#include <cstdint>

#include "engine/engine.h"

union SDL_Event;
class MRenderer;
class MViewport;
class MInputRecorder;

/// The number of engine key codes (1 to 103 are used).
constexpr int kEngineKeyCount = 104;

/// The engine key code (1-103) of an SDL scancode, or 0 for a key outside the table.
int MEngineKeyOfScancode(int scancode);
/// The SDL scancode of an engine key code, or 0 outside 1-103.
int MScancodeOfEngineKey(int key);

/// What maps window points onto the game screen: the window's real size (as the window manager made
/// it), the renderer's real output size, and the viewport's offset and scale in output pixels.
struct MPointerMapping {
  int windowWidth = 0;
  int windowHeight = 0;
  int outputWidth = 0;
  int outputHeight = 0;
  int offsetX = 0;
  int offsetY = 0;
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  bool intermediateTarget = false;  // the game is drawn into a target of game size: output pixels are game pixels
};

/// A window point (window coordinates, as SDL reports the mouse) on the game screen: window to output
/// pixels (integer division, high-density outputs), then through the viewport. Points in the letterbox
/// bars land outside 0..game size; they are not clamped. A zero size or scale never divides.
void MWindowToGame(const MPointerMapping& mapping, int windowX, int windowY, float* gameX, float* gameY);
/// The reverse: a game-screen point in window coordinates (truncated).
void MGameToWindow(const MPointerMapping& mapping, float gameX, float gameY, int* windowX, int* windowY);
/// The mapping of the live window: SDL_GetWindowSize for the window and the render device's output
/// size (the viewport's own when there is no device), with the viewport's offset and scale. A viewport
/// whose output size is stale (a resize whose event has not arrived yet) is recomputed first.
MPointerMapping MCurrentPointerMapping(MViewport* viewport, MRenderer* renderer);

/// The input object of the application (one; created by the main-loop setup).
class MInput {
 public:
  static constexpr int kKeys = MEngineInput::kKeys;

  /// An input object for a game screen of gameWidth x gameHeight: the pointer starts at its centre.
  MInput(float gameWidth, float gameHeight);
  ~MInput();
  MInput(const MInput&) = delete;
  MInput& operator=(const MInput&) = delete;

  /// The input object of the application, or null while none exists.
  static MInput* Instance();

  /// The window, viewport and renderer that window points are mapped through (not owned; null: window
  /// points are game points).
  void Attach(MViewport* viewport, MRenderer* renderer) {
    m_viewport = viewport;
    m_renderer = renderer;
  }
  /// Where every input is also written (null: nowhere; not owned).
  void SetRecorder(MInputRecorder* recorder) { m_recorder = recorder; }

  /// One window-system event (never a window event). `engineReady`: an engine exists and is ready, so
  /// typed text and wheel turns are posted (key presses are posted always and wait in the queue).
  void HandleEvent(const SDL_Event& event, bool engineReady);

  // The same inputs without SDL (input replay, tests). Positions are game-screen points.
  void MoveTo(float gameX, float gameY);
  /// button: 1 left, 2 middle, 3 right (SDL's numbers).
  void Button(int button, bool down);
  void Key(int scancode, bool down);
  void Text(const char* utf8, bool engineReady);
  void Wheel(int amount, bool engineReady);

  /// Hands the key and button edges since the last hand-over and the pointer to the engine: press edges
  /// set held and pressed, release edges clear held and set released; no edge writes nothing. Buttons:
  /// slot 0 left, slot 1 right (the middle button stays with the input object).
  void HandOver(MEngineInput* engine);

  /// Moves the system cursor onto the pointer (after a viewport change); only once the position is known.
  void WarpCursor();
  /// Hands a rectangle of the game screen to SDL as the text-input area (in window coordinates).
  void SetTextInputArea(float x, float y, float w, float h);

  float MouseX() const { return m_mouseX; }
  float MouseY() const { return m_mouseY; }
  bool PositionKnown() const { return m_positionKnown; }
  bool LeftHeld() const { return m_left; }
  bool RightHeld() const { return m_right; }
  bool MiddleHeld() const { return m_middle; }
  bool KeyHeld(int engineKey) const { return engineKey > 0 && engineKey < kKeys && m_keys[engineKey] != 0; }
  bool TouchMode() const { return m_touchMode; }
  void SetTouchMode(bool on) { m_touchMode = on; }
  bool CursorHidden() const { return m_cursorHidden; }
  void SetCursorHidden(bool hidden) { m_cursorHidden = hidden; }

  /// Installs the keyboard built-ins (show_keyboard, hide_keyboard and their variants), which act on the
  /// input object of the application.
  static void InstallBuiltins();

 private:
  void MoveToWindowPoint(int x, int y);

  float m_mouseX;
  float m_mouseY;
  bool m_positionKnown = false;
  bool m_left = false;
  bool m_right = false;
  bool m_middle = false;
  bool m_touchEvents = false;  // finger events replace the mouse (never switched on here)
  bool m_touchMode = false;
  uint8_t m_keys[kKeys] = {};
  bool m_cursorHidden = false;
  // What the engine saw at the last hand-over.
  uint8_t m_lastKeys[kKeys] = {};
  uint8_t m_lastButtons[2] = {};
  MViewport* m_viewport = nullptr;
  MRenderer* m_renderer = nullptr;
  MInputRecorder* m_recorder = nullptr;
};
