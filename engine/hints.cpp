/*
 * Chooses one task to hint at for the player. Request searches breadth-first over records of an
 * origin task and a scene, seeding the far queue with the HUD and the active scene. For each
 * record's scene, ScenePass weighs the declared tasks through EvaluateTask, which either sorts a
 * task into priority lists through Classify or queues the scene its link leads to. Weights travel
 * through the engine value kEvShowHint, which on_hint functions may set, and Choose draws from the
 * first non-empty list in a fixed order. RequestGlitter weighs only the active scene, and two
 * built-ins expose both requests to scripts.
 */
#include "engine/hints.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "engine/engine.h"
#include "engine/project.h"
#include "engine/scene_flow.h"
#include "scene/element.h"
#include "scene/group.h"
#include "scene/inventory_item.h"
#include "scene/scene.h"
#include "scene/scene_words.h"
#include "script/builtins.h"
#include "script/script.h"
#include "script/script_machine.h"
#include "script/script_system.h"

namespace {

struct HintWords {
  MName* onHint;
  MName* isOptional;
  MName* isForcedTask;
};

// Interned once on first use; the constructor calls this so the names exist before any request.
const HintWords& Words() {
  static const HintWords words = [] {
    HintWords w{};
    w.onHint = InternPermanent("on_hint");
    w.isOptional = InternPermanent("is_optional");
    w.isForcedTask = InternPermanent("is_forced_task");
    return w;
  }();
  return words;
}

// The length must equal strlen of the prefix: skipping it turns an element name such as
// "portal_cellar" into the scene name "cellar".
constexpr const char* kPortalPrefix = "portal_";
constexpr size_t kPortalPrefixLength = 7;

// A null name never matches.
bool BeginsWith(const MName* name, const char* prefix) {
  return name && std::strncmp(name->Text(), prefix, std::strlen(prefix)) == 0;
}

MScene* SceneOfScript(const MScript* script) { return script ? static_cast<MScene*>(script->scene) : nullptr; }

MElement* ElementOf(const MTask* task) {
  return task && task->element.Tag() == kTagElement ? task->element.As<MElement>() : nullptr;
}

bool IsPortalElement(const MElement* e) { return e && e->visual && (e->visual->kind & kVisualPortal) != 0; }

// A number above `limit`; anything else counts as 0.
double NumberOf(const MValue& v) { return v.IsNumber() ? v.number : 0.0; }

// Null when the member is missing, is not a function, or is a function of the undefined kind.
MFunction* MemberFunction(const MTask* task, MName* name) {
  const MValue& v = task->members.Get(name);
  MFunction* f = v.Tag() == kTagFunction ? v.As<MFunction>() : nullptr;
  return f && f->kind != kFunctionUndefined ? f : nullptr;
}

// Declared with `task`, or given an on_hint weighing of its own.
bool IsHintable(const MTask* task) {
  return task->hintable || (task->decl && task->decl->mandatory) || MemberFunction(task, Words().onHint) != nullptr;
}

// The task that blocks `task`: its own blocker, else its parent's.
MTask* BlockerOf(const MTask* task) {
  // Looks only one parent level up; a grandparent's blocker is not seen.
  if (task->blocker) return task->blocker;
  return task->parent ? task->parent->blocker : nullptr;
}

// Fallback text for log messages when a task or its name is missing.
const char* NameOf(const MTask* task) { return task && task->name ? task->name->Text() : "?"; }

// A scene whose tables can be read: loaded and prepared, neither being done right now.
bool SceneReady(const MScene* scene) {
  return scene && scene->script && scene->loaded && scene->prepared && !scene->loading && !scene->preparing;
}

bool Contains(const std::vector<MTask*>& list, const MTask* task) {
  return std::find(list.begin(), list.end(), task) != list.end();
}

}  // namespace

MHintSystem::MHintSystem(MEngine* engine) : m_engine(engine) { Words(); }

// kEvShowHint carries the current weight between the weighing code and on_hint scripts. A value
// that is not a number reads as 0.
double MHintSystem::ShowHint() const { return NumberOf(m_engine->Values()[kEvShowHint]); }

void MHintSystem::SetShowHint(double weight) { m_engine->Values()[kEvShowHint] = MValue::Number(weight); }

// The function is called with no arguments and its result is ignored. Its effect is read back
// afterwards through ShowHint.
bool MHintSystem::CallOnHint(MTask* task) {
  MFunction* f = MemberFunction(task, Words().onHint);
  if (!f) return false;
  m_engine->Scripts().Machine().CallValue(f, nullptr, 0, MValue());
  return true;
}

// Outside the playing phase, during a fade-out, or while a next play scene is pending, no hint is
// given.
bool MHintSystem::ScenesBusy() const {
  if (m_engine->Phase() != kPhasePlaying) return true;
  MSceneFlow& flow = m_engine->Flow();
  // Fading out leads to a switch: the scenes of the next play scene are not the player's yet.
  if (flow.State() == MSceneFlow::kFadingOut || flow.NextPlayScene()) return true;
  MScene* active = m_engine->CurrentScene();
  MScene* play = m_engine->PlayScene();
  return (active && !SceneReady(active)) || (play && !SceneReady(play));
}

// Leaves the search queues alone; Request clears those separately.
void MHintSystem::Clear() {
  for (auto& list : m_lists) list.clear();
  m_classified.clear();
  m_startPortals = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Weighing one task

void MHintSystem::ScenePass(MScene* scene) {
  if (!SceneReady(scene)) return;
  MScript* script = scene->script;
  const auto& tasks = script->Tasks();
  // Tasks made while weighing (a `new` in on_hint) wait for the next request.
  const size_t count = tasks.size();
  for (size_t i = 0; i < count; ++i) {
    MTask* task = tasks[i].get();
    // A task over an array is weighed through its entries.
    if (!task->declared || (task->subTasks && task->subTasks->Count() > 0)) continue;
    // Once a find inside a linked scene has marked its origin, the rest of that scene is skipped.
    if (m_recordFound) break;
    EvaluateTask(task);
  }
}

// Whether the player can use the object a task needs. An item qualifies when held or still being
// picked up. A group qualifies when any member is visible. An array qualifies when any entry does,
// read from index 1 to Count. Nesting stops at depth 8: an array reached at depth 9 counts as
// unavailable.
bool MHintSystem::Available(const MValue& object, int depth) const {
  switch (object.Tag()) {
    case kTagItem: {
      const MInventoryItem* item = object.As<MInventoryItem>();
      return item && (item->count > 0 || (m_inventory && m_inventory->PickingAnimations(item) > 0));
    }
    case kTagElement: {
      const MElement* e = object.As<MElement>();
      return e && e->Visible();
    }
    case kTagGroup: {
      const MGroup* group = object.As<MGroup>();
      if (!group) return false;
      for (const MElement* e : group->members)
        if (e && e->Visible()) return true;
      return false;
    }
    case kTagArray: {
      const MArray* list = object.As<MArray>();
      if (!list || depth > 8) return false;
      for (int64_t i = 1; i <= int64_t(list->Count()); ++i)
        if (Available(list->Get(i), depth + 1)) return true;
      return false;
    }
    default:
      return false;
  }
}

// Weighs one task and either classifies it or queues the scene it links to. Disabled tasks, a
// waiting game, and chains deeper than kMaxChain are skipped. The counter is raised before the
// guard object exists, so that object lowers it on every return.
void MHintSystem::EvaluateTask(MTask* task) {
  if (!task || task->state != kTaskEnabled) return;
  if (m_engine->GameWaiting()) return;
  // Blockers evaluate their own blockers: the chain is bounded like a walk.
  if (m_depth >= kMaxChain) return;
  ++m_evaluated;
  ++m_depth;
  // The task is the current task while it is weighed (a blocker may belong to another scene).
  MScriptMachine& machine = m_engine->Scripts().Machine();
  // Restores the machine's script, task and element and lowers m_depth when weighing ends,
  // including through early returns and nested blocker evaluation.
  struct Current {
    int* depth;
    MScriptMachine& machine;
    MScript* script;
    MTask* task;
    MValue element;
    ~Current() {
      --*depth;
      machine.script = script;
      machine.task = task;
      machine.element = element;
    }
  } current{&m_depth, machine, machine.script, machine.task, machine.element};
  if (task->script) machine.script = task->script;
  machine.task = task;
  machine.element = task->element;

  const HintWords& w = Words();
  MEngineValues& values = m_engine->Values();
  MScene* scene = SceneOfScript(task->script);

  // A forced task or item narrows the hints of play to itself.
  const MValue& forcedTask = values[kEvForcedTask];
  const MValue& forcedItem = values[kEvForcedItem];
  if (scene && (scene->kinds.gameplay || scene == m_engine->Project().Scenes().hud) &&
      (!forcedTask.IsNull() || !forcedItem.IsNull())) {
    double weight = 0.0;
    if (forcedTask.Tag() == kTagTask && forcedTask.As<MTask>() == task) weight = 1.0;
    if (forcedItem.Tag() == kTagItem) {
      if (const MInventoryItem* item = forcedItem.As<MInventoryItem>()) {
        if (item->holder) {
          if (item->clickTask.Tag() == kTagTask && item->clickTask.As<MTask>() == task) weight = 1.0;
        } else if (item->element && ElementOf(task) == item->element) {
          weight = 1.0;
        }
      }
    }
    const MValue& own = task->members.Get(w.isForcedTask);
    if (!own.IsNull()) weight = NumberOf(own);
    if (weight < 0.01) return;
    if (weight > 0.99) {
      SetShowHint(weight);
      Classify(task);
      return;
    }
  }

  // Normal weighing starts at 0. A hintable task that is not optional rises to 1. An on_hint
  // function replaces both: the value is reset to 0 and whatever the function stores is used.
  SetShowHint(0.0);
  const bool hintable = IsHintable(task);
  if (hintable) {
    const MValue& optional = task->members.Get(w.isOptional);
    if (!(optional.IsNumber() && optional.number > 0.5)) SetShowHint(1.0);
    if (MemberFunction(task, w.onHint)) {
      SetShowHint(0.0);
      CallOnHint(task);
    }
  }
  const double weight = ShowHint();
  // on_hint may have changed the world: read the task afresh.
  if (task->state != kTaskEnabled) return;
  MElement* e = ElementOf(task);
  const bool visible = e && e->Visible();
  const MValue usingObject = task->decl ? task->decl->usingObject : MValue();

  // A link to another scene. A portal element's name gives the target; otherwise a main, zoom or
  // item scene is the target. A linked scene of any other kind is searched as a near scene.
  if (usingObject.Tag() == kTagScene) {
    // A scene link: a portal element names its scene, else a main, zoom or item scene is the target.
    MScene* linked = usingObject.As<MScene>();
    MScene* target = nullptr;
    if (IsPortalElement(e) && e->name && BeginsWith(e->name, kPortalPrefix)) {
      target = m_engine->FindScene(e->name->Text() + kPortalPrefixLength);
    } else if (linked && (linked->kinds.main || linked->kinds.zoomScene || linked->kinds.item)) {
      target = linked;
    }
    if (!visible) return;
    if (hintable && !(weight > 0.01)) return;
    // Inside a linked scene the search keeps the first link's origin, so a hint found several
    // scenes away still points at the task the player can reach now.
    MTask* origin = m_current && m_current->origin ? m_current->origin : task;
    // A weight near 2 hints at the link task itself instead of searching behind it.
    if (values[kEvShowHint].IsNumber() && values[kEvShowHint].number >= 1.999) {
      Classify(task);
    } else if (target) {
      if (m_glitterMode) return;
      if (NumberOf(target->Var(kVarIsBlocked)) > 0.001 || Visited(target)) return;
      Enqueue(&m_far, origin, target);
    } else if (linked) {
      if (NumberOf(linked->Var(kVarIsBlocked)) > 0.001) return;
      if (m_glitterMode)
        Classify(task);
      else
        Enqueue(&m_near, origin, linked);
    }
    return;
  }
  // A task on an element with a handler needs a visible element, a hintable task, a weight above
  // 0.01, and any object it uses to be available.
  if (e && task->handler) {
    if (!visible || !hintable || !(weight > 0.01)) return;
    if (!usingObject.IsNull() && !Available(usingObject, 0)) return;
    Classify(task);
    return;
  }
  // Without element or without handler.
  if (hintable && weight > 0.01) Classify(task);
}

// ---------------------------------------------------------------------------------------------------------
// Classifying

bool MHintSystem::InBlockerCycle(MTask* task, std::string* cycle) const {
  std::vector<MTask*> path;
  MTask* next = BlockerOf(task);
  for (int steps = 0; next && steps < kMaxChain; ++steps) {
    if (next == task) {
      *cycle = NameOf(task);
      for (MTask* t : path) {
        *cycle += " -> ";
        *cycle += NameOf(t);
      }
      *cycle += " -> ";
      *cycle += NameOf(task);
      return true;
    }
    // A cycle further along that does not come back here.
    if (Contains(path, next)) return false;
    path.push_back(next);
    next = BlockerOf(next);
  }
  return false;
}

void MHintSystem::Classify(MTask* task) {
  task->hintTarget = nullptr;
  // Level is the weight times ten, rounded: weights 1, 2 and 3 give levels 10, 20 and 30.
  int64_t level = RoundHalfAway(ShowHint() * 10.0);
  MTask* candidate = task;
  // In a linked-scene search the origin is hinted, pointing at the found task through hintTarget.
  // Its level is capped at 10, so a linked find never reaches the high or top lists.
  if (m_current && m_current->origin) {
    // The hint points at the task that leads to this scene; one find per scene link is enough.
    if (m_recordFound) return;
    MTask* origin = m_current->origin;
    origin->hintTarget = task;
    level = std::min<int64_t>(level, 10);
    m_recordFound = true;
    candidate = origin;
  }

  // The blocker walk.
  MTask* first = candidate;
  std::vector<MTask*> walked;
  for (;;) {
    MTask* blocker = BlockerOf(candidate);
    if (!blocker) break;
    if (blocker->state == kTaskDisabled) return;
    if (blocker->state != kTaskEnabled) break;
    if (m_hintMode && IsHintable(blocker)) {
      std::string cycle;
      if (InBlockerCycle(blocker, &cycle))
        MLog(kLogError, "Script", "infinite loop of blockers on task %s", cycle.c_str());
      else
        EvaluateTask(blocker);
      return;
    }
    // Enabled blockers that are no hint themselves pass the hint on; a ring of them never ends.
    if (Contains(walked, blocker) || walked.size() >= size_t(kMaxChain)) {
      std::string cycle;
      if (InBlockerCycle(blocker, &cycle))
        MLog(kLogError, "Script", "infinite loop of blockers on task %s", cycle.c_str());
      return;
    }
    walked.push_back(blocker);
    candidate = blocker;
  }

  // An item scrolled out of its bar is hinted through the bar's scroll task.
  if (m_inventory) {
    const MValue& visibleValue = m_engine->Values()[kEvInventoryItemsVisible];
    int64_t visibleSlots = visibleValue.IsNumber() ? RoundHalfAway(visibleValue.number) : 0;
    if (visibleSlots == 0) visibleSlots = m_engine->Tuning().inventoryVisibleItems;
    const int bars = m_inventory->BarCount();
    for (size_t i = 0, n = m_inventory->ItemCount(); i < n; ++i) {
      const MInventoryItem* item = m_inventory->ItemAt(i);
      if (!item || item->holder || item->clickTask.Tag() != kTagTask || item->clickTask.As<MTask>() != candidate) continue;
      int bar = 0, slot = 0;
      if (!m_inventory->SlotOf(item, &bar, &slot) || bar < 0 || bar >= bars) continue;
      const MHintBar b = m_inventory->Bar(bar);
      const int d = slot - b.scroll;
      if (d < 0 && b.scrollLeft)
        candidate = b.scrollLeft;
      else if (d > visibleSlots - 1 && b.scrollRight)
        candidate = b.scrollRight;
      break;
    }
  }

  // Duplicates are checked by the weighed task, not by the candidate it was redirected to.
  if (Contains(m_classified, task)) return;
  m_classified.push_back(task);

  // For example, a weight of 1 on an unblocked task with no prefix gives level 10 and lands in the
  // direct list. A level of 5 or less with a portal-named candidate goes to the weak portal list.
  // A redirect through a blocker lands in the low-blocker list when the first candidate's
  // blockedLowPriority is nonzero.
  int list;
  if (level >= 30)
    list = kHintTop;
  else if (level >= 20)
    list = kHintHigh;
  else if (BeginsWith(candidate->name, kPortalPrefix))
    list = level > 5 ? kHintPortal : kHintWeakPortal;
  else if (level <= 5)
    list = kHintLow;
  else if (BeginsWith(candidate->name, "zz_"))
    list = kHintZoomZone;
  else if (candidate == task)
    list = kHintDirect;
  else if (first->blockedLowPriority != 0.0)
    list = kHintLowBlocker;
  else
    list = kHintBlocker;
  m_lists[list].push_back(candidate);
}

// ---------------------------------------------------------------------------------------------------------
// The search

bool MHintSystem::Visited(MScene* scene) const {
  for (const Record& r : m_visited)
    if (r.scene == scene) return true;
  return false;
}

// A pair already searched, or still pending past the queue's head, is not added again. The record
// bound kMaxRecords covers both queues and ItemFallback, and its error is logged once per request.
void MHintSystem::Enqueue(std::vector<Record>* queue, MTask* origin, MScene* scene) {
  if (!scene) return;
  // The same link twice adds nothing: each (origin, scene) pair is searched once.
  auto same = [&](const Record& r) { return r.origin == origin && r.scene == scene; };
  if (std::any_of(m_visited.begin(), m_visited.end(), same)) return;
  const size_t head = queue == &m_near ? m_nearHead : m_farHead;
  if (std::any_of(queue->begin() + long(head), queue->end(), same)) return;
  if (m_recordsCreated >= kMaxRecords) {
    if (!m_boundLogged) {
      m_boundLogged = true;
      MLog(kLogError, "Engine", "hint search stopped at %zu scene records", kMaxRecords);
    }
    return;
  }
  ++m_recordsCreated;
  queue->push_back({origin, scene});
}

// The inventory counts as on when the play scene forces it or is not of the ho kind. The play
// scene's no_hud or no_inventory at 0.5 or above turns it off, as does the active scene hiding it
// above 0.5.
bool MHintSystem::InventoryUsable() const {
  MScene* play = m_engine->PlayScene();
  MScene* active = m_engine->CurrentScene();
  if (!play || !active) return false;
  const MValue& forced = play->Var(kVarInventoryForced);
  const bool inventoryOn = (forced.IsNumber() && forced.number > 0) || !play->kinds.ho;
  if (!inventoryOn) return false;
  if (NumberOf(play->Var(kVarNoHud)) >= 0.5 || NumberOf(play->Var(kVarNoInventory)) >= 0.5) return false;
  const MValue& hidden = active->Var(kVarInventoryHidden);
  return !(hidden.IsNumber() && hidden.number > 0.5);
}

// A forced item not held hints its click task at weight 1. A held forced item, or any forced task,
// yields nothing. Otherwise each held, not fully used item whose scene is ready and not active is
// searched. The search uses the item's click task, which must be in a system scene, as the origin.
// The item scene's script-defined on_hint can veto an item by leaving the weight below 0.01.
void MHintSystem::ItemFallback() {
  if (!m_inventory) return;
  MEngineValues& values = m_engine->Values();
  const MValue& forcedItem = values[kEvForcedItem];
  const MInventoryItem* forced = forcedItem.Tag() == kTagItem ? forcedItem.As<MInventoryItem>() : nullptr;
  if (forced && !forced->holder) {
    if (forced->clickTask.Tag() == kTagTask && forced->clickTask.As<MTask>()) {
      SetShowHint(1.0);
      Classify(forced->clickTask.As<MTask>());
    }
    return;
  }
  if (!values[kEvForcedTask].IsNull()) return;
  MScene* active = m_engine->CurrentScene();
  static MName* const onHint = InternPermanent("on_hint");
  for (size_t i = 0, n = m_inventory->ItemCount(); i < n; ++i) {
    const MInventoryItem* item = m_inventory->ItemAt(i);
    if (!item || item->count <= 0 || item->usedCount == item->totalCount) continue;
    MScene* scene = item->itemScene;
    if (!scene || scene == active || !SceneReady(scene)) continue;
    MFunction* f = scene->script->Function(onHint, false);
    if (f && f->kind == kFunctionScript && f->body) {
      SetShowHint(0.0);
      m_engine->Scripts().Machine().CallValue(f, nullptr, 0, MValue());
      if (ShowHint() < 0.01) continue;
    }
    MTask* click = item->clickTask.Tag() == kTagTask ? item->clickTask.As<MTask>() : nullptr;
    MScene* clickScene = click ? SceneOfScript(click->script) : nullptr;
    if (!clickScene || !clickScene->kinds.system) continue;
    if (m_recordsCreated >= kMaxRecords) break;
    ++m_recordsCreated;
    m_visited.push_back({click, scene});
    // The record is copied because m_visited may reallocate on a later push_back, which would
    // leave m_current dangling.
    m_currentRecord = m_visited.back();
    m_current = &m_currentRecord;
    m_recordFound = false;
    m_hintMode = true;
    ScenePass(scene);
    m_hintMode = false;
    m_current = nullptr;
  }
}

// A top or high find ends the search at once.
bool MHintSystem::Stop() const {
  return !m_lists[kHintTop].empty() || !m_lists[kHintHigh].empty();
}

// A busy request returns null but keeps the previous lists; only a missing active scene clears
// them. The HUD is seeded before the active scene unless no_hud is set. Clear runs after seeding
// because it does not touch the queues.
MTask* MHintSystem::Request() {
  m_evaluated = 0;
  m_recordsCreated = 0;
  m_boundLogged = false;
  // Scenes half built or about to be left give no hint; neither does a game without an active scene.
  if (ScenesBusy()) return nullptr;
  MScene* active = m_engine->CurrentScene();
  if (!active) {
    Clear();
    return nullptr;
  }
  m_near.clear();
  m_far.clear();
  m_visited.clear();
  m_nearHead = m_farHead = 0;
  MScene* play = m_engine->PlayScene();
  MScene* hud = m_engine->Project().Scenes().hud;
  if (play && hud) {
    const MValue& noHud = play->Var(kVarNoHud);
    if (!(noHud.IsNumber() && noHud.number >= 0.5)) Enqueue(&m_far, nullptr, hud);
  }
  Enqueue(&m_far, nullptr, active);
  Clear();

  auto six = [&]() {
    for (int list = kHintTop; list <= kHintLow; ++list)
      if (!m_lists[list].empty()) return true;
    return false;
  };
  for (;;) {
    Record record;
    // Near records, scene links that are not main, zoom or item scenes, are always taken before
    // far ones.
    if (m_nearHead < m_near.size())
      record = m_near[m_nearHead++];
    else if (m_farHead < m_far.size())
      record = m_far[m_farHead++];
    else
      break;
    m_visited.push_back(record);
    // A link already hinted as a portal is not searched through again.
    if (record.origin && (Contains(m_lists[kHintPortal], record.origin) || Contains(m_lists[kHintWeakPortal], record.origin)))
      continue;
    m_currentRecord = record;
    m_current = &m_currentRecord;
    m_recordFound = false;
    m_hintMode = true;
    ScenePass(record.scene);
    m_hintMode = false;
    m_current = nullptr;
    // Both seed records have no origin, so after the active scene this holds how many portal hints
    // came from the starting scenes.
    if (!record.origin) m_startPortals = m_lists[kHintPortal].size();
    if (Stop()) break;
    if (m_lists[kHintDirect].empty() && m_lists[kHintZoomZone].empty() && m_lists[kHintBlocker].empty()) continue;
    // A find close by: the near scenes are still searched, the far ones no longer.
    if (m_nearHead >= m_near.size()) break;
  }
  // Lists from top through low are checked; with none filled, the inventory items' scenes are
  // searched.
  if (!six() && InventoryUsable()) ItemFallback();
  m_near.clear();
  m_far.clear();
  m_visited.clear();
  m_nearHead = m_farHead = 0;
  return Choose();
}

// ---------------------------------------------------------------------------------------------------------
// The choice

MTask* MHintSystem::Draw(int list, bool uniform) {
  const std::vector<MTask*>& entries = m_lists[list];
  if (entries.empty()) return nullptr;
  const double n = double(entries.size());
  const double u = m_random.NextDouble();
  size_t index = uniform ? size_t(n * u) : size_t((n - 1.0 + 0.999) * u);
  if (index >= entries.size()) index = entries.size() - 1;
  return entries[index];
}

// The lists from top through zoom zone are drawn first, then blocker through low uniformly. Next
// come portals found in the starting scenes, then the portal and weak portal lists, and finally
// the low-blocker list, which yields null when empty.
MTask* MHintSystem::Choose() {
  for (int list = kHintTop; list <= kHintZoomZone; ++list)
    if (!m_lists[list].empty()) return Draw(list, false);
  for (int list = kHintBlocker; list <= kHintLow; ++list)
    if (!m_lists[list].empty()) return Draw(list, true);
  std::vector<MTask*>& portals = m_lists[kHintPortal];
  if (m_startPortals > 0 && m_startPortals <= portals.size()) {
    // Draws only from the first m_startPortals entries, which are the portals classified while the
    // starting scenes were searched.
    const size_t index = std::min(m_startPortals - 1, size_t(double(m_startPortals) * m_random.NextDouble()));
    return portals[index];
  }
  MScene* previous = m_engine->Flow().PreviousPlayScene();
  for (int list : {kHintPortal, kHintWeakPortal}) {
    std::vector<MTask*>& entries = m_lists[list];
    if (entries.empty()) continue;
    if (entries.size() >= 2 && previous && previous->name) {
      // Not back where the player just came from, while another way exists.
      std::vector<MTask*> onward;
      for (MTask* t : entries) {
        const MElement* e = ElementOf(t);
        const bool back = IsPortalElement(e) && e->name && BeginsWith(e->name, kPortalPrefix) &&
                          std::strcmp(e->name->Text() + kPortalPrefixLength, previous->name->Text()) == 0;
        if (!back) onward.push_back(t);
      }
      // The list itself is replaced, so the dropped way back is also gone from m_lists until the
      // next Clear.
      if (!onward.empty()) entries.swap(onward);
    }
    return Draw(list, true);
  }
  return Draw(kHintLowBlocker, true);
}

// Searches only the active scene, with no queues. Glitter mode classifies near links directly and
// never follows far targets. The fallback covers every list from blocker to the last, not just
// through low.
MTask* MHintSystem::RequestGlitter() {
  m_evaluated = 0;
  m_recordsCreated = 0;
  if (ScenesBusy()) return nullptr;
  Clear();
  MScene* active = m_engine->CurrentScene();
  if (!active) return nullptr;
  m_current = nullptr;
  m_recordFound = false;
  m_hintMode = m_glitterMode = true;
  ScenePass(active);
  m_hintMode = m_glitterMode = false;
  for (int list = kHintTop; list <= kHintZoomZone; ++list)
    if (!m_lists[list].empty()) return Draw(list, false);
  for (int list = kHintBlocker; list < kHintListCount; ++list)
    if (!m_lists[list].empty()) return Draw(list, true);
  return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Built-ins

namespace {

// A null task is pushed as a null value, so scripts always get one result.
void PushTask(MScriptMachine& machine, MTask* task) {
  machine.Push(task ? MValue::Ref(kTagTask, task) : MValue());
}

// Arguments are ignored; without an engine the result is null.
void RequestHint(MScriptMachine& machine, int, const MValue*) {
  MEngine* engine = MEngine::Get();
  PushTask(machine, engine ? engine->Hints().Request() : nullptr);
}

void RequestHintGlitter(MScriptMachine& machine, int, const MValue*) {
  MEngine* engine = MEngine::Get();
  PushTask(machine, engine ? engine->Hints().RequestGlitter() : nullptr);
}

}  // namespace

void MHintSystem::InstallBuiltins() {
  MSetForwardedBuiltin("engine_request_hint", RequestHint);
  MSetForwardedBuiltin("engine_request_hint_glitter", RequestHintGlitter);
}
