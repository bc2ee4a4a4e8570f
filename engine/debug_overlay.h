// The debug overlay: what a game maker needs to see of the running game, drawn over everything with a
// small built-in bitmap font (no game font needed): the scene stack with each scene's state, the frame
// time and draw calls, the element under the pointer with its properties, the waiting list, the last log
// lines, the variables of the active scene (scrollable) and the messages of the last hot reload.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/log_recent.h"
#include "render/texture.h"

class MEngine;
class MRenderer;
struct MColor;

class MDebugOverlay {
 public:
  /// Glyph cells of the built-in font, in game-screen pixels (each font pixel drawn as 2 x 2).
  static constexpr int kCellWidth = 12;
  static constexpr int kCellHeight = 16;
  static constexpr int kLineBytes = 160;
  static constexpr int kMaxReloadMessages = 8;

  MDebugOverlay();
  ~MDebugOverlay();
  MDebugOverlay(const MDebugOverlay&) = delete;
  MDebugOverlay& operator=(const MDebugOverlay&) = delete;

  bool Visible() const { return m_visible; }
  void SetVisible(bool visible) { m_visible = visible; }
  void Toggle() { m_visible = !m_visible; }

  /// Scrolls the variable inspector by `rows` (negative: up); it stops at the first and last variable.
  void ScrollVariables(int rows);
  int VariableScroll() const { return m_variableScroll; }

  /// The messages of the last hot reload (the compile messages of refused scripts), or none.
  void SetReloadResult(int reloaded, int refused, const std::vector<std::string>& messages);

  /// What the overlay reports of the last frame: its time in milliseconds (the pass's real time, or the
  /// fixed step) and its draw calls (the renderer's batches before the overlay).
  struct FrameFigures {
    double milliseconds = 0.0;
    unsigned drawCalls = 0;
    bool fixedStep = false;  // the time is the fixed 10 ms step, not measured
  };

  /// Draws the overlay over the frame (inside the renderer's frame, after the engine's draw pass) for the
  /// game screen of `width` x `height`. Allocates nothing once the font texture exists.
  void Draw(MRenderer* renderer, MEngine* engine, int width, int height, const FrameFigures& frame);

  /// Releases the font texture (before its renderer goes away).
  void ReleaseTexture();

  /// The lines of text the overlay would draw for `engine` (tests; this one allocates).
  std::vector<std::string> Describe(MEngine* engine, const FrameFigures& frame);

 private:
  struct Writer;
  void Compose(Writer& out, MEngine* engine, const FrameFigures& frame);
  bool MakeFont(MRenderer* renderer);

  bool m_visible = false;
  int m_variableScroll = 0;
  int m_variableCount = 0;
  std::unique_ptr<MTexture> m_font;
  int m_reloaded = -1;  // -1: no reload yet
  int m_refused = 0;
  int m_reloadMessageCount = 0;
  char m_reloadMessages[kMaxReloadMessages][kLineBytes] = {};
  MLogRecentLine m_log[kLogRecentLines];
};
