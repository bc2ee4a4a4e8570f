// MHintSystem: the engine's answer to "what should the player do next?". Every hint-relevant task of the
// scenes the player can reach is weighed (Show_hint, on_hint, forced tasks and items), sorted into nine
// candidate lists by priority, chains of blocking tasks are walked, scene links (portal elements and tasks
// whose using object is a scene) are followed breadth-first, and one task is drawn from the best list.
//
// Owned by the engine; used by the built-ins engine_request_hint and engine_request_hint_glitter and by
// the autoplay of the application. Main thread only.
//
// Invariants: every walk ends (visited sets, a bound of kMaxRecords scene records per request, logged
// when reached); a request while no scene is active, or while scenes load or switch, answers null; the
// random draw uses the hint system's own generator, so a seeded run is repeatable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/random.h"
#include "core/value.h"

class MEngine;
class MScene;
struct MTask;
struct MInventoryItem;

/// The candidate lists in priority order.
enum MHintList : int {
  kHintTop = 0,       // level 30 or more
  kHintHigh,          // level 20 to 29
  kHintDirect,        // the task itself, level 6 to 19
  kHintZoomZone,      // a "zz_" task, level 6 to 19
  kHintBlocker,       // a blocker reached through a chain, level 6 to 19
  kHintLow,           // level 5 or less
  kHintPortal,        // a "portal_" task, level 6 to 19
  kHintWeakPortal,    // a "portal_" task, level 5 or less
  kHintLowBlocker,    // a blocker whose chain starts at a task with Blocked_low_priority
  kHintListCount
};

/// An inventory bar as the hints see it: its scroll position (slots) and its scroll tasks.
struct MHintBar {
  int scroll = 0;
  MTask* scrollLeft = nullptr;
  MTask* scrollRight = nullptr;
};

/// What the hints read of the inventory. The inventory layer installs its own; without one there are no
/// items (the item fallback finds nothing and item using objects are never available).
class MHintInventory {
 public:
  virtual ~MHintInventory() = default;
  /// Every item record, in the inventory's order.
  virtual size_t ItemCount() const = 0;
  virtual MInventoryItem* ItemAt(size_t index) const = 0;
  /// Pick-up animations of `item` still running.
  virtual int PickingAnimations(const MInventoryItem* item) const = 0;
  /// Number of bars and bar `index` (0-based).
  virtual int BarCount() const = 0;
  virtual MHintBar Bar(int index) const = 0;
  /// The item's bar (0-based) and slot in it (0-based); false when it is in no bar.
  virtual bool SlotOf(const MInventoryItem* item, int* bar, int* slot) const = 0;
};

class MHintSystem {
 public:
  /// Scene records one request may create; beyond it the search stops (logged once per request).
  static constexpr size_t kMaxRecords = 1024;
  /// Blocker chains longer than this are cut (they can only be cycles of non-hintable tasks).
  static constexpr int kMaxChain = 256;
  static constexpr uint32_t kDefaultSeed = 21;

  explicit MHintSystem(MEngine* engine);

  /// engine_request_hint: the search over the reachable scenes and the choice. Null when nothing
  /// qualifies, when no scene is active, or while a scene loads or the play scene switches.
  MTask* Request();
  /// engine_request_hint_glitter: the active scene alone, scene links hinted directly or ignored.
  MTask* RequestGlitter();

  /// The inventory to read (not owned; null: none).
  void SetInventory(const MHintInventory* inventory) { m_inventory = inventory; }
  /// Restarts the generator of the random choice.
  void Seed(uint32_t seed) { m_random.Seed(seed); }

  /// The candidate list `list` of the last request.
  const std::vector<MTask*>& List(int list) const { return m_lists[list]; }
  /// Tasks weighed by the last request (every evaluation counts).
  int TasksEvaluated() const { return m_evaluated; }
  /// Scene records the last request created.
  size_t RecordsCreated() const { return m_recordsCreated; }
  /// Whether a request now would answer "no hint" because scenes load or switch.
  bool ScenesBusy() const;

  /// Installs engine_request_hint and engine_request_hint_glitter (acting on MEngine::Get()).
  static void InstallBuiltins();

 private:
  struct Record {
    MTask* origin = nullptr;
    MScene* scene = nullptr;
  };

  void Clear();
  void ScenePass(MScene* scene);
  void EvaluateTask(MTask* task);
  void Classify(MTask* task);
  bool InBlockerCycle(MTask* task, std::string* cycle) const;
  bool Available(const MValue& usingObject, int depth) const;
  void Enqueue(std::vector<Record>* queue, MTask* origin, MScene* scene);
  bool Visited(MScene* scene) const;
  bool Stop() const;
  void ItemFallback();
  MTask* Choose();
  MTask* Draw(int list, bool uniform);
  bool InventoryUsable() const;
  double ShowHint() const;
  void SetShowHint(double weight);
  bool CallOnHint(MTask* task);

  MEngine* m_engine;
  const MHintInventory* m_inventory = nullptr;
  MRandom m_random{kDefaultSeed};
  std::vector<MTask*> m_lists[kHintListCount];
  std::vector<MTask*> m_classified;
  std::vector<Record> m_near;
  std::vector<Record> m_far;
  std::vector<Record> m_visited;
  size_t m_nearHead = 0;
  size_t m_farHead = 0;
  const Record* m_current = nullptr;
  Record m_currentRecord;
  bool m_recordFound = false;  // the current record's origin already has its find
  bool m_hintMode = false;
  bool m_glitterMode = false;
  size_t m_startPortals = 0;
  size_t m_recordsCreated = 0;
  bool m_boundLogged = false;
  int m_evaluated = 0;
  int m_depth = 0;
};
