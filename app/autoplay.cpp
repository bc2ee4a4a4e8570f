/*
 * Drives the game from its own hints. Feed runs before each main-loop pass: it releases the button
 * or Escape pressed one pass earlier, waits out a settle count, and then, when the engine is idle,
 * asks the hint system for a task and acts on it through the input object. AfterFrame runs after
 * each frame and decides success or failure. A fingerprint of every task state and of the
 * pointer's object lets Feed count repeated hints that made no progress, and a streak of hintless
 * idle passes leads to Escape and then to the dead-end check.
 */
#include "app/autoplay.h"

#include <SDL_scancode.h>

#include <cstring>
#include <utility>

#include "app/input.h"
#include "engine/engine.h"
#include "engine/hints.h"
#include "engine/scene_flow.h"
#include "scene/element.h"
#include "scene/group.h"
#include "scene/hit_test.h"
#include "scene/inventory_item.h"
#include "scene/scene.h"
#include "scene/scene_world.h"
#include "script/script.h"
#include "script/script_system.h"

namespace {

// An item is clicked at the centre of its slot, while the bar shows it whole.
bool ItemSlotPoint(MEngine*, const MInventoryItem* item, float* x, float* y) {
  // An item that is only partly shown at the bar's edge gives no point, so the take counts as out
  // of reach.
  if (!item || !item->InBar() || item->edgeVisibility < 1.0f) return false;
  *x = item->x;
  *y = item->y;
  return true;
}

}  // namespace

// This is the default click point for items, and SetItemPoint can replace it or set it to null.
MAutoplayItemPointFn MAutoplay::s_itemPoint = ItemSlotPoint;

namespace {

// Escape is pressed only on the pass where the hintless streak reaches exactly 50, so it happens
// once per streak.
constexpr int kEscapeAfterPasses = 50;
constexpr int kLeftButton = 1;  // the input object's numbering (SDL's)
constexpr size_t kNamesListed = 10;

const char* NameOf(const MName* name) { return name ? name->Text() : "-"; }

MScene* SceneOfTask(const MTask* task) { return task && task->script ? static_cast<MScene*>(task->script->scene) : nullptr; }

bool SameObject(const MValue& a, const MValue& b) {
  // Objects match only when they share a tag and the same non-null pointer, so two nulls never
  // count as the same object.
  return a.Tag() == b.Tag() && !a.IsNull() && a.As<void>() == b.As<void>();
}

// Whether what is on the pointer is what `usingObject` asks for (the object, or one of an array or group).
bool TakenMatches(const MValue& taken, const MValue& usingObject) {
  if (taken.IsNull()) return false;
  if (SameObject(taken, usingObject)) return true;
  if (usingObject.Tag() == kTagArray) {
    // Arrays are indexed from 1 up to Count inclusive.
    if (const MArray* list = usingObject.As<MArray>())
      for (int64_t i = 1; i <= int64_t(list->Count()); ++i)
        if (SameObject(list->Get(i), taken)) return true;
  } else if (usingObject.Tag() == kTagGroup && taken.Tag() == kTagElement) {
    if (const MGroup* group = usingObject.As<MGroup>())
      for (const MElement* e : group->members)
        if (e == taken.As<MElement>()) return true;
  }
  return false;
}

// The first object of `usingObject` that can be taken: itself, or the first visible element or held item
// of an array or group.
MValue FirstTakeable(const MValue& usingObject) {
  if (usingObject.Tag() == kTagArray) {
    if (const MArray* list = usingObject.As<MArray>())
      for (int64_t i = 1; i <= int64_t(list->Count()); ++i) {
        const MValue& v = list->Get(i);
        // Items count only while at least one is held, and elements only while visible. The first
        // such entry in array order wins.
        if (v.Tag() == kTagItem && v.As<MInventoryItem>() && v.As<MInventoryItem>()->count > 0) return v;
        if (v.Tag() == kTagElement && v.As<MElement>() && v.As<MElement>()->Visible()) return v;
      }
    return MValue();
  }
  if (usingObject.Tag() == kTagGroup) {
    if (const MGroup* group = usingObject.As<MGroup>())
      for (MElement* e : group->members)
        if (e && e->Visible()) return e->self;
    return MValue();
  }
  // Anything that is neither an array nor a group is returned unchanged, whatever its state.
  return usingObject;
}

// The scene point (x, y) of `scene` on the game screen.
void ToScreen(const MScene* scene, float x, float y, float* sx, float* sy) {
  // Applies the scene camera: the scale factors sx and sy and the rotation terms c and n turn a
  // scene point, then the offsets tx and ty move it.
  const MSceneCamera& c = scene->cameraTransform;
  *sx = c.tx + c.sx * c.c * x + c.sy * c.n * y;
  *sy = c.ty - c.sx * c.n * x + c.sy * c.c * y;
}

// Each value is folded in by xor and then multiplied by a fixed odd constant, so the order of the
// values changes the result.
void Mix(uint64_t* hash, uint64_t value) {
  *hash ^= value;
  *hash *= 1099511628211ull;
}

}  // namespace

MAutoplay::MAutoplay(FILE* route, std::string endScene, long frameLimit)
    : m_route(route), m_endScene(std::move(endScene)), m_frameLimit(frameLimit) {}

bool MAutoplay::ClickPoint(MEngine* engine, MElement* element, float* x, float* y) {
  if (!element || !element->scene || !element->Visible()) return false;
  MScene* scene = element->scene;
  // Points of the element's box from its centre outwards; the first one that hits it and no task's
  // element in front of it.
  const float left = element->absX - element->pivotX * element->absW;
  const float top = element->absY - element->pivotY * element->absH;
  // The fractions run from the middle of the box outwards, so the centre (0.5, 0.5) is tried first
  // and the edges near 0.08 and 0.92 last, giving 49 points in all.
  static const float kSteps[] = {0.5f, 0.35f, 0.65f, 0.2f, 0.8f, 0.08f, 0.92f};
  for (float fy : kSteps) {
    for (float fx : kSteps) {
      const float px = left + fx * element->absW;
      const float py = top + fy * element->absH;
      if (!MHitTest(element, px, py)) continue;
      bool covered = false;
      if (scene->script) {
        for (const auto& owned : scene->script->Tasks()) {
          const MTask* other = owned.get();
          if (other->state != kTaskEnabled || other->element.Tag() != kTagElement) continue;
          const MElement* e = other->element.As<MElement>();
          // Only enabled task elements in this scene that are visible and active, and whose index
          // is lower than the target's, are treated as lying in front of it.
          if (!e || e == element || e->scene != scene || !e->Visible() || !e->Active() || e->index >= element->index) continue;
          if (MHitTest(e, px, py)) {
            covered = true;
            break;
          }
        }
      }
      if (covered) continue;
      ToScreen(scene, px, py, x, y);
      return true;
    }
  }
  (void)engine;
  return false;
}

bool MAutoplay::Idle(MEngine* engine) const {
  // Acting needs a playing, unpaused engine with a current scene, where neither the game nor a
  // scene transition is waiting.
  return engine->Phase() == kPhasePlaying && engine->PauseDepth() == 0 && !engine->Finished() &&
         !engine->GameWaiting() && engine->Flow().State() == MSceneFlow::kIdle && engine->CurrentScene() != nullptr;
}

uint64_t MAutoplay::Fingerprint(MEngine* engine) const {
  // The game's progress: every task's state and what is on the pointer. Where the player stands is left
  // out, so walking back and forth changes nothing.
  uint64_t hash = 1469598103934665603ull;
  auto tasks = [&](const MScript* script) {
    if (!script) return;
    for (const auto& task : script->Tasks()) {
      // The task's address is hashed as well as its state, so a task that is created or removed
      // also changes the fingerprint.
      Mix(&hash, reinterpret_cast<uintptr_t>(task.get()));
      Mix(&hash, uint64_t(task->state));
    }
  };
  tasks(engine->Scripts().Global());
  for (const MScene* scene : engine->World().Scenes())
    if (scene) tasks(scene->script);
  const MValue& taken = engine->Values()[kEvTakenObject];
  Mix(&hash, taken.IsNull() ? 0 : reinterpret_cast<uintptr_t>(taken.As<void>()));
  return hash;
}

std::string MAutoplay::OpenMandatoryTasks(MEngine* engine) const {
  std::string out;
  size_t listed = 0, more = 0;
  for (const MScene* scene : engine->World().Scenes()) {
    if (!scene || !scene->script) continue;
    for (const auto& owned : scene->script->Tasks()) {
      const MTask* task = owned.get();
      if (!task->declared || !task->decl || !task->decl->mandatory) continue;
      // Only leaf tasks are listed, and a task whose subtasks remain counts through them.
      if (task->subTasks && task->subTasks->Count() > 0) continue;
      // Tasks that are enabled or disabled count as open, and any other state counts as done.
      if (task->state != kTaskEnabled && task->state != kTaskDisabled) continue;
      // After 10 names the rest are only counted: 13 open tasks give ten names followed by " and 3
      // more".
      if (listed == kNamesListed) {
        ++more;
        continue;
      }
      if (!out.empty()) out += ", ";
      out += std::string(NameOf(task->name)) + " (" + NameOf(scene->name) + ")";
      ++listed;
    }
  }
  if (more) out += " and " + std::to_string(more) + " more";
  return out;
}

void MAutoplay::Route(long pass, MEngine* engine, const MTask* task, const char* action) {
  if (!m_route) return;
  // The scene shown is the task's own script scene, or the current scene when no task is given.
  const MScene* scene = task ? SceneOfTask(task) : engine ? engine->CurrentScene() : nullptr;
  fprintf(m_route, "%ld %s %s %s\n", pass, scene ? NameOf(scene->name) : "-", task ? NameOf(task->name) : "-", action);
  // Each line is flushed right away, so a reader following standard output sees every action as it
  // happens.
  fflush(m_route);
}

void MAutoplay::Fail(const std::string& message) {
  // Only the first failure is kept, together with its message.
  if (m_finished) return;
  m_finished = true;
  m_status = 1;
  m_message = message;
}

void MAutoplay::Click(MInput* input, float x, float y) {
  input->MoveTo(x, y);
  input->Button(kLeftButton, true);
  // The press lasts one pass, because the next Feed releases it before anything else. The settle
  // count then holds off the next action for 12 more passes.
  m_buttonDown = true;
  m_settle = kSettlePasses;
}

void MAutoplay::Act(long pass, MEngine* engine, MInput* input, MTask* task) {
  MElement* element = task->element.Tag() == kTagElement ? task->element.As<MElement>() : nullptr;
  const MValue usingObject = task->decl ? task->decl->usingObject : MValue();
  const char* action = "click";
  if (usingObject.Tag() == kTagScene) {
    const MScene* target = usingObject.As<MScene>();
    // Scenes that open as zoom zones or items, or that are not play scenes, are reported as
    // "open", and play scenes as "go".
    action = target && (target->kinds.zoomZone || target->kinds.item || !target->kinds.play) ? "open" : "go";
  } else if (!usingObject.IsNull()) {
    action = "use";
    const MValue& taken = engine->Values()[kEvTakenObject];
    if (!TakenMatches(taken, usingObject)) {
      // What the task wants goes onto the pointer first: a click on it (its scene's task takes it).
      const MValue object = FirstTakeable(usingObject);
      float x = 0, y = 0;
      bool placed = false;
      std::string what = "take";
      if (object.Tag() == kTagItem) {
        const MInventoryItem* item = object.As<MInventoryItem>();
        placed = item && s_itemPoint && s_itemPoint(engine, item, &x, &y);
        what += std::string(" ^") + (item ? NameOf(item->name) : "?");
      } else if (object.Tag() == kTagElement) {
        MElement* e = object.As<MElement>();
        placed = ClickPoint(engine, e, &x, &y);
        what += std::string(" $") + (e ? NameOf(e->name) : "?");
      }
      // An unreachable target only waits out the settle count. Each retry still counts as a repeat
      // of the same hint, so if nothing changes the loop check ends the run after ten requests.
      if (!placed) {
        Route(pass, engine, task, (what + " (out of reach)").c_str());
        m_settle = kSettlePasses;
        return;
      }
      Click(input, x, y);
      Route(pass, engine, task, what.c_str());
      return;
    }
  }
  float x = 0, y = 0;
  if (!element || !ClickPoint(engine, element, &x, &y)) {
    Route(pass, engine, task, element ? "click (out of reach)" : "click (no element)");
    m_settle = kSettlePasses;
    return;
  }
  Click(input, x, y);
  Route(pass, engine, task, action);
}

void MAutoplay::Feed(long pass, MEngine* engine, MInput* input) {
  if (m_finished || !engine || !input) return;
  // Releases happen before the settle check, so a press never outlasts its own pass, even while
  // settling.
  if (m_buttonDown) {
    input->Button(kLeftButton, false);
    m_buttonDown = false;
  }
  if (m_escapeDown) {
    input->Key(SDL_SCANCODE_ESCAPE, false);
    m_escapeDown = false;
  }
  if (m_settle > 0) {
    --m_settle;
    return;
  }
  if (engine->Phase() == kPhaseLoadingLast) {
    // The loading screen waits for a click.
    const MSceneWorld& world = engine->World();
    // The loading screen is clicked at the centre of the game screen.
    Click(input, world.Settings().screenWidth * 0.5f, world.Settings().screenHeight * 0.5f);
    Route(pass, engine, nullptr, "continue");
    return;
  }
  if (!Idle(engine)) return;

  MTask* task = engine->Hints().Request();
  if (!task) {
    ++m_noHint;
    // Something open over the play scene with nothing left to do there: the player closes it.
    if (m_noHint == kEscapeAfterPasses && engine->CurrentScene() != engine->PlayScene()) {
      input->Key(SDL_SCANCODE_ESCAPE, true);
      m_escapeDown = true;
      m_settle = kSettlePasses;
      Route(pass, engine, nullptr, "escape");
    }
    // From pass 1000 of the streak this is checked on every pass, but Fail keeps only the first
    // message. While no mandatory task is open the streak simply goes on.
    if (m_noHint >= kDeadEndPasses) {
      const std::string open = OpenMandatoryTasks(engine);
      if (!open.empty()) Fail("dead end: no hint while mandatory tasks remain open: " + open);
    }
    return;
  }
  m_noHint = 0;

  const uint64_t fingerprint = Fingerprint(engine);
  // Any change of progress clears every repeat count, so only hints asked while nothing changed
  // add up.
  if (!m_fingerprintSet || fingerprint != m_fingerprint) {
    m_fingerprint = fingerprint;
    m_fingerprintSet = true;
    m_repeats.clear();
  }
  // The count includes the current request, so the tenth request of the same task with the same
  // fingerprint fails the run.
  if (++m_repeats[task] >= kLoopRepeats) {
    const MScene* scene = SceneOfTask(task);
    Fail(std::string("loop: the hint ") + NameOf(task->name) + " (" + (scene ? NameOf(scene->name) : "-") + ") came " +
         std::to_string(kLoopRepeats) + " times while the game did not change");
    return;
  }
  Act(pass, engine, input, task);
}

bool MAutoplay::AfterFrame(long pass, MEngine* engine) {
  if (m_finished) return true;
  // A quit that asks for a restart is not an end, because a new engine follows.
  if (engine && engine->Finished() && !engine->RestartRequested()) {
    Route(pass, engine, nullptr, "quit");
    m_finished = true;
    return true;
  }
  // The end scene is compared with the play scene's name, and only while the game is playing.
  if (engine && !m_endScene.empty() && engine->Phase() == kPhasePlaying) {
    const MScene* play = engine->PlayScene();
    if (play && play->name && m_endScene == play->name->Text()) {
      Route(pass, engine, nullptr, "end");
      m_finished = true;
      return true;
    }
  }
  // The limit is checked last, so a quit or the end scene reached on the limit pass still counts
  // as success.
  if (m_frameLimit > 0 && pass >= m_frameLimit) {
    Fail("the frame limit " + std::to_string(m_frameLimit) + " was reached before the game ended");
    return true;
  }
  return false;
}
