// Input replay and recording: a text file of input events at main-loop passes, fed into the input object
// (`velloc --input FILE`) or written from what a player does in a window (`velloc --record FILE`).
//
// One event per line; `#` starts a comment, blank lines are skipped:
//   TICK move X Y            the pointer to game-screen point (X, Y)
//   TICK down left|right|middle
//   TICK up left|right|middle
//   TICK key NAME            press at TICK, release at the next pass
//   TICK keydown NAME
//   TICK keyup NAME
//   TICK text UTF-8          typed text (the rest of the line, at most 255 bytes)
//   TICK wheel N             a wheel turn as SDL reports it (1 one notch up, -1 down)
// TICK counts main-loop passes from 1 (with --fixed-step one pass is one 10 ms game tick); ticks never go
// backwards. NAME is an SDL key name ("A", "Escape", "Left Shift", "Keypad 1").
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class MInput;

/// Limits of an input file: nothing beyond them is read.
constexpr size_t kInputLineMax = 1024;     // bytes per line, end of line excluded
constexpr size_t kInputTextMax = 255;      // bytes of a text event
constexpr long kInputTickMax = 100000000;  // about 11 days of play at 100 passes per second
constexpr double kInputCoordinateMax = 1000000.0;
constexpr int kInputWheelMax = 1000;
constexpr size_t kInputEventsMax = 1000000;

enum MInputActionKind : uint8_t {
  kInputMove,
  kInputDown,
  kInputUp,
  kInputKey,
  kInputKeyDown,
  kInputKeyUp,
  kInputText,
  kInputWheel,
};

/// One event of an input file.
struct MInputAction {
  long tick = 0;
  MInputActionKind kind = kInputMove;
  float x = 0.0f;
  float y = 0.0f;
  int value = 0;  // button (1 left, 2 middle, 3 right), scancode or wheel amount
  std::string text;
};

/// Reads an input file's text. On a bad line returns false with `error` as "NAME:LINE: what is wrong"
/// (NAME is `name`); nothing is kept then.
bool MParseInputScript(const char* text, size_t size, const char* name, std::vector<MInputAction>* out,
                       std::string* error);
/// Reads an input file from disk (at most 64 MiB). Returns false with `error` on a missing, too large or
/// bad file.
bool MLoadInputScript(const std::string& path, std::vector<MInputAction>* out, std::string* error);

/// Feeds a read input file into the input object, pass by pass.
class MInputReplay {
 public:
  explicit MInputReplay(std::vector<MInputAction> actions) : m_actions(std::move(actions)) {}
  /// Hands every event of pass `tick` to `input` (and the releases of `key` events of the pass before).
  void Feed(long tick, MInput* input, bool engineReady);
  /// Whether every event was fed.
  bool Done() const { return m_next >= m_actions.size() && m_pendingReleases.empty(); }

 private:
  std::vector<MInputAction> m_actions;
  size_t m_next = 0;
  std::vector<int> m_pendingReleases;  // scancodes released on the next pass
};

/// Writes what the input object sees as an input file. Lines are written as they come (flushed at the
/// end of each pass) so that a crash keeps what came before it.
class MInputRecorder {
 public:
  MInputRecorder() = default;
  ~MInputRecorder();
  MInputRecorder(const MInputRecorder&) = delete;
  MInputRecorder& operator=(const MInputRecorder&) = delete;

  /// Creates (truncates) the file. Returns false when it cannot be opened.
  bool Open(const std::string& path);
  /// The pass whose events come next.
  void SetTick(long tick);

  void Move(float x, float y);
  void Button(int button, bool down);
  void Key(int scancode, bool down);
  void Text(const char* utf8);
  void Wheel(int amount);

 private:
  FILE* m_file = nullptr;
  long m_tick = 0;
};
