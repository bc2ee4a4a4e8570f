// MAutoplay: the game plays itself by following its own hints (`velloc --autoplay`). Whenever the game is
// idle it asks the hint system for the next task and carries it out as a player would, through the input
// object: the pointer moves onto the task's element and clicks it (a passage, a zoom zone, a step), takes
// the object the task wants first when it is not on the pointer yet (an element of the scene, or an
// inventory item through the inventory's click points), and closes what covers the play scene when no
// hint is left there (Escape). Every action is printed as a route line "TICK SCENE TASK ACTION".
//
// The run ends well when the game quits or its play scene becomes the one game.cfg names in
// `AutoplayEndScene`; it fails with a message on a dead end (no hint while mandatory tasks stay open),
// on a loop (one hint ten times while no task changed its state) and at the frame limit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>

class MEngine;
class MInput;
struct MTask;
struct MElement;
struct MInventoryItem;

/// Where the autoplay clicks an inventory item (game-screen point); installed by the inventory layer.
/// Returns false when the item cannot be clicked now.
using MAutoplayItemPointFn = bool (*)(MEngine* engine, const MInventoryItem* item, float* x, float* y);

class MAutoplay {
 public:
  /// A hint asked this many times while no task changed is a loop.
  static constexpr int kLoopRepeats = 10;
  /// Idle passes without any hint before a dead end is declared (10 s of game time).
  static constexpr int kDeadEndPasses = 1000;
  /// Passes to leave the game after an action before the next one.
  static constexpr int kSettlePasses = 12;

  /// `route`: where route lines go (standard output; not owned); `endScene`: the scene that ends the game
  /// (empty: only a quit ends it); `frameLimit`: the pass at which the run fails (0: none).
  MAutoplay(FILE* route, std::string endScene, long frameLimit);

  /// Before pass `pass` of the main loop (after the window's events): releases the button pressed in the
  /// pass before, and, when the game is idle, asks for a hint and starts carrying it out.
  void Feed(long pass, MEngine* engine, MInput* input);
  /// After the engine's frame of pass `pass`: notes a quit, the end scene and the frame limit. Returns
  /// true when the run should end now.
  bool AfterFrame(long pass, MEngine* engine);

  bool Finished() const { return m_finished; }
  /// 0 when the game reached its end; 1 after a dead end, a loop or the frame limit.
  int Status() const { return m_status; }
  /// The reason of a failure ("" on success).
  const std::string& Message() const { return m_message; }

  /// Ends the run as a failure with `message` (nothing when it has ended already).
  void Stop(const std::string& message) { Fail(message); }

  /// Installs where inventory items are clicked (null: items cannot be taken by autoplay).
  static void SetItemPoint(MAutoplayItemPointFn fn) { s_itemPoint = fn; }

  /// The game-screen point at which a click reaches `element` (a point of its hit area that no other
  /// task's element in front of it covers). False when there is none.
  static bool ClickPoint(MEngine* engine, MElement* element, float* x, float* y);

 private:
  bool Idle(MEngine* engine) const;
  uint64_t Fingerprint(MEngine* engine) const;
  std::string OpenMandatoryTasks(MEngine* engine) const;
  void Act(long pass, MEngine* engine, MInput* input, MTask* task);
  void Click(MInput* input, float x, float y);
  void Route(long pass, MEngine* engine, const MTask* task, const char* action);
  void Fail(const std::string& message);

  FILE* m_route;
  std::string m_endScene;
  long m_frameLimit;
  bool m_finished = false;
  int m_status = 0;
  std::string m_message;
  bool m_buttonDown = false;
  int m_settle = 0;
  int m_noHint = 0;
  uint64_t m_fingerprint = 0;
  bool m_fingerprintSet = false;
  std::unordered_map<const MTask*, int> m_repeats;
  const MTask* m_pendingUse = nullptr;  // the task to click once its object is on the pointer
  bool m_escapeDown = false;
  static MAutoplayItemPointFn s_itemPoint;
};
