/*
 * Keeps the application's input state and maps the pointer between window points and game-screen
 * points. HandleEvent sends each SDL event to Key, Text, Wheel, MoveToWindowPoint or Button, which
 * write to the recorder when one is set. They also update the held states or post to the system
 * event queue. HandOver then passes the changes since its last call to the engine, once per pass.
 * Each constructed MInput registers itself as the global one, which Instance and the keyboard
 * built-ins use.
 */
#include "app/input.h"

#include <SDL.h>

#include <cmath>
#include <cstring>

#include "app/input_replay.h"
#include "core/event.h"
#include "core/system.h"
#include "core/utf8.h"
#include "render/render_device.h"
#include "render/renderer.h"
#include "render/viewport.h"
#include "scene/element.h"
#include "script/builtins.h"

namespace {

// Set by the constructor, cleared by the destructor only if it still points at that object.
MInput* gInput = nullptr;

// Engine key code -> SDL scancode (USB HID usage). Index 0 is unused.
// clang-format off
constexpr uint16_t kScancodes[kEngineKeyCount] = {
    0,
    SDL_SCANCODE_LEFT, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_RIGHT, SDL_SCANCODE_SPACE,
    SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_RCTRL,
    SDL_SCANCODE_LCTRL,
    SDL_SCANCODE_F1, SDL_SCANCODE_F2, SDL_SCANCODE_F3, SDL_SCANCODE_F4, SDL_SCANCODE_F5, SDL_SCANCODE_F6,
    SDL_SCANCODE_F7, SDL_SCANCODE_F8, SDL_SCANCODE_F9, SDL_SCANCODE_F10, SDL_SCANCODE_F11, SDL_SCANCODE_F12,
    SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_TAB, SDL_SCANCODE_ESCAPE,
    SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_C, SDL_SCANCODE_D, SDL_SCANCODE_E, SDL_SCANCODE_F,
    SDL_SCANCODE_G, SDL_SCANCODE_H, SDL_SCANCODE_I, SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_L,
    SDL_SCANCODE_M, SDL_SCANCODE_N, SDL_SCANCODE_O, SDL_SCANCODE_P, SDL_SCANCODE_Q, SDL_SCANCODE_R,
    SDL_SCANCODE_S, SDL_SCANCODE_T, SDL_SCANCODE_U, SDL_SCANCODE_V, SDL_SCANCODE_W, SDL_SCANCODE_X,
    SDL_SCANCODE_Y, SDL_SCANCODE_Z,
    SDL_SCANCODE_0, SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4, SDL_SCANCODE_5,
    SDL_SCANCODE_6, SDL_SCANCODE_7, SDL_SCANCODE_8, SDL_SCANCODE_9,
    SDL_SCANCODE_KP_0, SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_3, SDL_SCANCODE_KP_4,
    SDL_SCANCODE_KP_5, SDL_SCANCODE_KP_6, SDL_SCANCODE_KP_7, SDL_SCANCODE_KP_8, SDL_SCANCODE_KP_9,
    SDL_SCANCODE_KP_MEMMULTIPLY, SDL_SCANCODE_KP_MEMADD, SDL_SCANCODE_KP_MEMSUBTRACT, SDL_SCANCODE_KP_DECIMAL,
    SDL_SCANCODE_KP_MEMDIVIDE, SDL_SCANCODE_CLEAR,
    SDL_SCANCODE_LALT, SDL_SCANCODE_RALT, SDL_SCANCODE_LGUI, SDL_SCANCODE_RGUI, SDL_SCANCODE_APPLICATION,
    SDL_SCANCODE_NUMLOCKCLEAR, SDL_SCANCODE_SCROLLLOCK, SDL_SCANCODE_SEMICOLON, SDL_SCANCODE_KP_PLUS,
    SDL_SCANCODE_COMMA, SDL_SCANCODE_MINUS, SDL_SCANCODE_PERIOD, SDL_SCANCODE_SLASH, SDL_SCANCODE_GRAVE,
    SDL_SCANCODE_LEFTBRACKET, SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_RIGHTBRACKET, SDL_SCANCODE_APOSTROPHE,
    SDL_SCANCODE_END, SDL_SCANCODE_HOME, SDL_SCANCODE_DELETE, SDL_SCANCODE_INSERT, SDL_SCANCODE_PRINTSCREEN,
    SDL_SCANCODE_PAGEUP, SDL_SCANCODE_PAGEDOWN,
};
// clang-format on

// SDL scancode -> engine key code, built once from the table above.
struct KeyIndex {
  // Zero-initialised, so every scancode missing from kScancodes maps to engine key 0.
  uint8_t key[SDL_NUM_SCANCODES] = {};
  KeyIndex() {
    // Starts at 1 so the unused slot 0 never writes an entry.
    for (int code = 1; code < kEngineKeyCount; ++code) key[kScancodes[code]] = uint8_t(code);
  }
};

// A function-local static, built on the first lookup.
const KeyIndex& Keys() {
  static const KeyIndex index;
  return index;
}

}  // namespace

// Out-of-range scancodes give 0 without indexing; SDL_SCANCODE_A gives 27, its position in
// kScancodes.
int MEngineKeyOfScancode(int scancode) {
  return scancode > 0 && scancode < SDL_NUM_SCANCODES ? Keys().key[scancode] : 0;
}

int MScancodeOfEngineKey(int key) { return key > 0 && key < kEngineKeyCount ? kScancodes[key] : 0; }

// ---------------------------------------------------------------------------------------------------------
// Window points and game points

void MWindowToGame(const MPointerMapping& m, int windowX, int windowY, float* gameX, float* gameY) {
  // Window points to output pixels: on high-density outputs one window point covers several pixels.
  int64_t x = windowX;
  int64_t y = windowY;
  // The product is taken in 64 bits before the integer division; with window 800 and output 1600,
  // window x 100 gives 200.
  if (m.windowWidth > 0 && m.outputWidth > 0) x = x * m.outputWidth / m.windowWidth;
  if (m.windowHeight > 0 && m.outputHeight > 0) y = y * m.outputHeight / m.windowHeight;
  // With an intermediate target the output pixels already are game pixels, so offset and scale are
  // skipped.
  if (m.intermediateTarget) {
    *gameX = float(x);
    *gameY = float(y);
    return;
  }
  // A zero, negative or non-finite scale is replaced by 1, so the division below never breaks;
  // continuing the example, offset 80 and scale 2 give (200 - 80) / 2 = 60.
  const float sx = m.scaleX > 0.0f && std::isfinite(m.scaleX) ? m.scaleX : 1.0f;
  const float sy = m.scaleY > 0.0f && std::isfinite(m.scaleY) ? m.scaleY : 1.0f;
  *gameX = (float(x) - float(m.offsetX)) / sx;
  *gameY = (float(y) - float(m.offsetY)) / sy;
}

// The steps of MWindowToGame in reverse order: game 60 with scale 2 and offset 80 gives 200, then
// 200 / 1600 * 800 gives window x 100.
void MGameToWindow(const MPointerMapping& m, float gameX, float gameY, int* windowX, int* windowY) {
  double x = gameX;
  double y = gameY;
  if (!m.intermediateTarget) {
    x = x * (m.scaleX > 0.0f ? m.scaleX : 1.0f) + m.offsetX;
    y = y * (m.scaleY > 0.0f ? m.scaleY : 1.0f) + m.offsetY;
  }
  if (m.outputWidth > 0 && m.windowWidth > 0) x = x / m.outputWidth * m.windowWidth;
  if (m.outputHeight > 0 && m.windowHeight > 0) y = y / m.outputHeight * m.windowHeight;
  // Far-off points (a broken scale) stay inside int.
  auto clampToInt = [](double v) { return v != v ? 0 : v < -1e9 ? -1000000000 : v > 1e9 ? 1000000000 : int(v); };
  *windowX = clampToInt(x);
  *windowY = clampToInt(y);
}

// With a null viewport the default mapping comes back, and MWindowToGame then passes points
// through unchanged.
MPointerMapping MCurrentPointerMapping(MViewport* viewport, MRenderer* renderer) {
  MPointerMapping m;
  if (!viewport) return m;
  int outputW = 0, outputH = 0;
  // The viewport is refreshed only when the device reports a size and it differs from the
  // viewport's.
  if (renderer && renderer->Device() && renderer->Device()->OutputSize(&outputW, &outputH) &&
      (outputW != viewport->OutputWidth() || outputH != viewport->OutputHeight()))
    viewport->RefreshIfOutputChanged();  // the size-change event is late: the viewport catches up now
  m.outputWidth = viewport->OutputWidth();
  m.outputHeight = viewport->OutputHeight();
  // The window as it really is: full screen, or resized by the window manager, it is rarely the size
  // that was asked for.
  if (SDL_Window* window = viewport->Window()) {
    SDL_GetWindowSize(window, &m.windowWidth, &m.windowHeight);
  } else {
    m.windowWidth = viewport->WindowWidth();
    m.windowHeight = viewport->WindowHeight();
  }
  m.offsetX = viewport->OffsetX();
  m.offsetY = viewport->OffsetY();
  m.scaleX = viewport->ScaleX();
  m.scaleY = viewport->ScaleY();
  return m;
}

// ---------------------------------------------------------------------------------------------------------
// The input object

MInput* MInput::Instance() { return gInput; }

// The pointer starts at the screen centre, but m_positionKnown stays false until the first move.
MInput::MInput(float gameWidth, float gameHeight) : m_mouseX(gameWidth * 0.5f), m_mouseY(gameHeight * 0.5f) {
  gInput = this;
}

// Destroying an object that is no longer the registered one leaves the newer registration in
// place.
MInput::~MInput() {
  if (gInput == this) gInput = nullptr;
}

// Without a viewport, window points are taken as game points.
void MInput::MoveToWindowPoint(int x, int y) {
  if (!m_viewport) {
    MoveTo(float(x), float(y));
    return;
  }
  float gx = 0.0f, gy = 0.0f;
  MWindowToGame(MCurrentPointerMapping(m_viewport, m_renderer), x, y, &gx, &gy);
  MoveTo(gx, gy);
}

// Non-finite points are dropped entirely: no recording and no change of position.
void MInput::MoveTo(float gameX, float gameY) {
  if (!std::isfinite(gameX) || !std::isfinite(gameY)) return;
  // The first move is always recorded, later ones only when the position changes.
  if (m_recorder && (!m_positionKnown || gameX != m_mouseX || gameY != m_mouseY)) m_recorder->Move(gameX, gameY);
  m_mouseX = gameX;
  m_mouseY = gameY;
  m_positionKnown = true;
}

// Buttons other than left, right and middle are ignored.
void MInput::Button(int button, bool down) {
  bool* held = button == SDL_BUTTON_LEFT ? &m_left : button == SDL_BUTTON_RIGHT ? &m_right
               : button == SDL_BUTTON_MIDDLE ? &m_middle : nullptr;
  if (!held) return;
  // Only state changes are recorded, so repeated downs of a held button are not.
  if (m_recorder && *held != down) m_recorder->Button(button, down);
  *held = down;
}

void MInput::Key(int scancode, bool down) {
  const int key = MEngineKeyOfScancode(scancode);
  if (!key) return;
  // Every key event is recorded, auto-repeats included, but only for scancodes that have an engine
  // key.
  if (m_recorder) m_recorder->Key(scancode, down);
  // Presses post the negated engine key, so a press of A posts -27, apart from the positive UTF-16
  // units that Text posts; releases post nothing.
  m_keys[key] = down;
  // Every press (auto-repeat too) is an event; presses wait in the queue until an engine takes them.
  if (down) MSystem::Get().Events().Post(kEventKey).code = -key;
}

// Text is recorded even before the engine is ready, but only posted once it is.
void MInput::Text(const char* utf8, bool engineReady) {
  if (!utf8 || !utf8[0]) return;
  if (m_recorder) m_recorder->Text(utf8);
  if (!engineReady) return;
  uint16_t units[32];
  if (Utf8ToUtf16(units, utf8, 32) == 0) return;
  // Only the first UTF-16 unit is posted, so a text event carrying several characters posts just
  // its first.
  MSystem::Get().Events().Post(kEventKey).code = units[0];
}

void MInput::Wheel(int amount, bool engineReady) {
  if (amount == 0) return;
  if (m_recorder) m_recorder->Wheel(amount);
  if (!engineReady) return;
  // Each wheel step is worth 32 units: 3 gives 96. Amounts beyond ±1000 are clamped to ±32000 so
  // the value fits int16_t.
  const int delta = amount > 1000 ? 32000 : amount < -1000 ? -32000 : amount * 32;
  MSystem::Get().Events().Post(kEventWheel).wheelDelta = int16_t(delta);
}

void MInput::HandleEvent(const SDL_Event& event, bool engineReady) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      Key(event.key.keysym.scancode, event.type == SDL_KEYDOWN);
      break;
    case SDL_TEXTINPUT:
      Text(event.text.text, engineReady);
      break;
    case SDL_MOUSEMOTION:
      // Motion that SDL synthesises from touches carries SDL_TOUCH_MOUSEID and is ignored.
      if (!m_touchEvents && event.motion.which != SDL_TOUCH_MOUSEID) MoveToWindowPoint(event.motion.x, event.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (m_touchEvents) break;
      // The press lands where the button event says, even when no motion came before it.
      MoveToWindowPoint(event.button.x, event.button.y);
      Button(event.button.button, event.type == SDL_MOUSEBUTTONDOWN);
      break;
    // A flipped wheel direction is negated, so a positive amount always means the same direction.
    case SDL_MOUSEWHEEL:
      if (!m_touchEvents)
        Wheel(event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y, engineReady);
      break;
    default:
      break;
  }
}

// Only differences from the last hand-over are passed on, so a press and release that both fall
// between two calls produce no edge.
void MInput::HandOver(MEngineInput* engine) {
  for (int key = 1; key < kEngineKeyCount; ++key) {
    if (m_keys[key] != m_lastKeys[key]) engine->KeyEdge(key, m_keys[key] != 0);
    m_lastKeys[key] = m_keys[key];
  }
  // The middle button is not handed over; slot 0 is left and slot 1 is right.
  const uint8_t now[2] = {uint8_t(m_left), uint8_t(m_right)};
  for (int slot = 0; slot < 2; ++slot) {
    if (now[slot] != m_lastButtons[slot]) engine->ButtonEdge(slot, now[slot] != 0);
    m_lastButtons[slot] = now[slot];
  }
  engine->mouseX = m_mouseX;
  engine->mouseY = m_mouseY;
}

void MInput::WarpCursor() {
  // Nothing happens until a real position has arrived or a window exists.
  if (!m_positionKnown || !m_viewport || !m_viewport->Window()) return;
  int x = 0, y = 0;
  MGameToWindow(MCurrentPointerMapping(m_viewport, m_renderer), m_mouseX, m_mouseY, &x, &y);
  SDL_WarpMouseInWindow(m_viewport->Window(), x, y);
}

void MInput::SetTextInputArea(float x, float y, float w, float h) {
  MPointerMapping m = MCurrentPointerMapping(m_viewport, m_renderer);
  int left = 0, top = 0, right = 0, bottom = 0;
  MGameToWindow(m, x, y, &left, &top);
  MGameToWindow(m, x + w, y + h, &right, &bottom);
  // Both corners go through the same mapping, and the size is their difference in window points.
  SDL_Rect rect{left, top, right - left, bottom - top};
  SDL_SetTextInputRect(&rect);
}

// ---------------------------------------------------------------------------------------------------------
// Keyboard built-ins

namespace {

// show_keyboard [element]: text input starts; an element's rectangle becomes the text-input area, where
// input methods put their window.
void ShowKeyboard(MScriptMachine&, int argc, const MValue* args) {
  if (argc > 0 && args[0].Tag() == kTagElement && gInput) {
    if (const MElement* e = args[0].As<MElement>()) {
      // The top-left corner subtracts the pivot share of the size: absX 100, pivotX 0.5 and width
      // 40 give left 80.
      float x = e->absX - e->pivotX * e->absW, y = e->absY - e->pivotY * e->absH, w = e->absW, h = e->absH;
      gInput->SetTextInputArea(x, y, w, h);
    }
  }
  // Text input is started only once SDL's video subsystem is initialised.
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_StartTextInput();
}

void HideKeyboard(MScriptMachine&, int, const MValue*) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_StopTextInput();
}

}  // namespace

void MInput::InstallBuiltins() {
  // Two names for each action map to the same function.
  MSetForwardedBuiltin("show_keyboard", ShowKeyboard);
  MSetForwardedBuiltin("show_ios_keyboard", ShowKeyboard);
  MSetForwardedBuiltin("hide_keyboard", HideKeyboard);
  MSetForwardedBuiltin("hide_ios_keyboard", HideKeyboard);
}
