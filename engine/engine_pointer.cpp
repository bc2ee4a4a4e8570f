/*
 * Routes pointer input to scene tasks each tick, keeps the taken object, and chooses and draws the
 * pointer and tooltip. GestureUpdate clears last tick's decisions and turns the engine's raw flags
 * into press, release, click, long-press and drag state. RouteInput offers the input to the
 * overlay, system, over-HUD, HUD and inventory, and active scenes in turn through Offer, which
 * records the hovered task and the task to fire. StepTaskInput fires that task when its own script
 * steps, and ClickFallback handles a click nothing consumed. Take and Untake keep the taken object
 * in the engine values and raise script events.
 */
#include "engine/engine_pointer.h"

#include <SDL.h>

#include <cmath>
#include <cstring>

#include "core/array.h"
#include "core/log.h"
#include "engine/engine.h"
#include "engine/inventory.h"
#include "engine/project.h"
#include "engine/scene_flow.h"
#include "render/renderer.h"
#include "scene/element.h"
#include "scene/group.h"
#include "scene/hit_test.h"
#include "scene/scene.h"
#include "scene/scene_camera.h"
#include "scene/scene_render.h"
#include "scene/scene_words.h"
#include "scene/scene_world.h"
#include "script/builtins.h"
#include "script/script.h"
#include "script/script_machine.h"
#include "script/script_system.h"

namespace {

constexpr int kKeyEscape = 26;

// Interned names used throughout this file.
struct PointerWords {
  MName* onLongPress;
  MName* onEscape;
  MName* onDummyClick;
  MName* onWaitingClick;
  MName* onTaken;
  MName* onUntaken;
  MName* onTakeSelected;
  MName* onTakeDragging;
  MName* onPointerChanged;
  MName* onInvalidUse;
  MName* hoverBegin;
  MName* hovering;
  MName* hoverEnd;
  MName* taskLongPress;
  MName* noCenter;
  MName* tooltipKey;
  MName* tooltipText;
  MName* waiting;
  MName* click;
  MName* use;
  MName* look;
  MName* pick;
  MName* wait;
  MName* touch;
  MName* touchPressed;
  MName* empty;
  MName* tooltipBack;
  MName* kwClick;
  MName* kwPress;
  MName* kwRelease;
  MName* kwDrag;
};

const PointerWords& Words() {
  // The names are built on the first call and kept in a function-local static.
  static const PointerWords words = [] {
    PointerWords w{};
    w.onLongPress = InternPermanent("on_event_long_press");
    w.onEscape = InternPermanent("on_event_escape");
    w.onDummyClick = InternPermanent("on_event_dummy_click");
    w.onWaitingClick = InternPermanent("on_event_waiting_click");
    w.onTaken = InternPermanent("on_event_object_taken");
    w.onUntaken = InternPermanent("on_event_object_untaken");
    w.onTakeSelected = InternPermanent("on_event_object_take_selected");
    w.onTakeDragging = InternPermanent("on_event_object_take_dragging");
    w.onPointerChanged = InternPermanent("on_event_pointer_changed");
    w.onInvalidUse = InternPermanent("on_invalid_use");
    w.hoverBegin = InternPermanent("on_hover_begin");
    w.hovering = InternPermanent("on_hovering");
    w.hoverEnd = InternPermanent("on_hover_end");
    w.taskLongPress = InternPermanent("on_long_press");
    w.noCenter = InternPermanent("Taken_no_center_on_pointer");
    w.tooltipKey = InternPermanent("tooltip_key");
    w.tooltipText = InternPermanent("tooltip_text");
    w.waiting = InternPermanent("WAITING");
    w.click = InternPermanent("click");
    w.use = InternPermanent("use");
    w.look = InternPermanent("look");
    w.pick = InternPermanent("pick");
    w.wait = InternPermanent("wait");
    w.touch = InternPermanent("touch");
    w.touchPressed = InternPermanent("touch_pressed");
    w.empty = InternPermanent("");
    w.tooltipBack = InternPermanent("hud_tooltip_back");
    w.kwClick = InternPermanent("click");
    w.kwPress = InternPermanent("press");
    w.kwRelease = InternPermanent("release");
    w.kwDrag = InternPermanent("drag");
    return w;
  }();
  return words;
}

double NumberOr(const MValue& v, double fallback) { return v.IsNumber() ? v.number : fallback; }

// Reference values match by pointer when their tags agree; numbers match by value and texts by
// name pointer. Two nulls never match, since neither branch accepts a null.
bool SameObject(const MValue& a, const MValue& b) {
  return a.Tag() == b.Tag() && !a.IsNull() && a.Tag() != kTagNumber && a.Tag() != kTagText
             ? a.As<void>() == b.As<void>()
             : a.Tag() == b.Tag() && ((a.IsNumber() && a.number == b.number) || (a.IsText() && a.As<MName>() == b.As<MName>()));
}

// Process-wide tooltip callbacks set through SetTooltipText. While they are null, the tooltip is
// neither measured nor drawn.
MTooltipTextFn gTooltipDraw = nullptr;
MTooltipMeasureFn gTooltipMeasure = nullptr;
void* gTooltipUser = nullptr;

}  // namespace

// Calling Words() here interns every name before any routing needs one.
MEnginePointer::MEnginePointer(MEngine* engine) : m_engine(engine) { Words(); }

void MEnginePointer::SetTooltipText(MTooltipTextFn draw, MTooltipMeasureFn measure, void* user) {
  gTooltipDraw = draw;
  gTooltipMeasure = measure;
  gTooltipUser = user;
}

// The game waits for input's sake after an end request or while the play scene's own transition or
// reported effects run; an open zoom scene, item scene or overlay sets WAITING for scripts but still
// takes the input.
bool MEnginePointer::Waiting() const { return m_engine->GameWaiting(); }

// An object is taken exactly when kEvTakenObject is not null.
bool MEnginePointer::Taken() const { return !m_engine->Values()[kEvTakenObject].IsNull(); }

bool MEnginePointer::TakenMatches(const MValue& usingObject) const {
  const MValue& taken = m_engine->Values()[kEvTakenObject];
  if (taken.IsNull()) return false;
  if (SameObject(taken, usingObject)) return true;
  // An array or a group of accepted objects.
  if (usingObject.Tag() == kTagArray) {
    if (const MArray* list = usingObject.As<MArray>()) {
      for (int64_t i = 1; i <= int64_t(list->Count()); ++i)
        if (SameObject(list->Get(i), taken)) return true;
    }
  } else if (usingObject.Tag() == kTagGroup && taken.Tag() == kTagElement) {
    if (const MGroup* group = usingObject.As<MGroup>()) {
      for (MElement* e : group->members)
        if (e == taken.As<MElement>()) return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------------
// Gestures

void MEnginePointer::GestureUpdate() {
  MEngineInput& in = m_engine->Input();
  // Both thresholds are reread from the settings each tick, with a default of 64.
  dragThreshold = float(m_engine->SettingNumber("BuildDragOffset", 64.0));
  takenDragThreshold = float(m_engine->SettingNumber("BuildDragTakenOffset", 64.0));
  touchPlay = m_engine->TouchMode();
  // Every decision of the previous tick is cleared before input is read, so no hover, target, fire
  // or old-taken value carries over.
  clickHover.Clear();
  lookHover.Clear();
  useTarget.Clear();
  otherUse.Clear();
  for (int slot = 0; slot < 2; ++slot) pressed[slot] = released[slot] = click[slot] = false;
  clickConsumed = false;
  dropRequest = false;
  consumedBy = nullptr;
  m_hoverTask = nullptr;
  m_fireTask = nullptr;
  m_fire = kFireNone;
  m_passage = false;
  m_engine->Values()[kEvOldTakenObject] = MValue();

  for (int slot = 0; slot < 2; ++slot) {
    // The engine's edge flags are zeroed here, so each press and release is seen only once.
    if (in.mousePressed[slot]) {
      in.mousePressed[slot] = 0;
      pressed[slot] = true;
    }
    if (in.mouseReleased[slot]) {
      in.mouseReleased[slot] = 0;
      released[slot] = true;
    }
  }
  // A new press forgets the task the last press landed on.
  if (pressed[0]) pressedTask = nullptr;
  for (int slot = 0; slot < 2; ++slot) {
    // With a mouse a click is a press. In touch play it is a release without a drag (drag state 0
    // or 1), or one that ends dragging a taken object.
    if (!touchPlay)
      click[slot] = pressed[slot];
    else
      click[slot] = released[slot] && (dragState < 2 || (Taken() && takeMode == kTakeTouchDragged));
  }

  const float x = in.mouseX, y = in.mouseY;
  longPress = false;
  if (pressed[0]) {
    pressX = x;
    pressY = y;
    dragState = 0;
    holdTicks = 0;
    distance = 0.0f;
  } else if (!in.mouseHeld[0]) {
    if (!released[0]) dragState = 0;
    holdTicks = 0;
    distance = 0.0f;
  }
  if (in.mouseHeld[0]) {
    ++holdTicks;
    distance = std::hypot(x - pressX, y - pressY);
    const double speed = NumberOr(m_engine->EngineSpeed(), 1.0);
    // Equality fires once per hold, on the tick that equals round(speed · 80). That is the 80th
    // held tick at speed 1 and the 120th at speed 1.5.
    if (holdTicks == RoundHalfAway(speed * 80.0)) longPress = true;
    // The general test is off when its threshold is 0 or less. The taken test has no such guard,
    // so with a taken threshold of 0 any held tick while carrying counts as a drag.
    if ((Taken() && distance >= takenDragThreshold) || (dragThreshold > 0.0f && distance >= dragThreshold)) dragState = 3;
  }
}

void MEnginePointer::StopDragging() {
  dragState = 0;
  holdTicks = 0;
  distance = 0.0f;
  longPress = false;
}

// ---------------------------------------------------------------------------------------------------------
// Routing

bool MEnginePointer::Offer(MScene* scene) {
  if (!scene || !scene->script) return false;
  const PointerWords& w = Words();
  const MEngineInput& in = m_engine->Input();
  // The screen pointer is converted into this scene's view before hit testing.
  MScenePointerPosition(scene, in.mouseX, in.mouseY);
  const float px = scene->view.pointerX, py = scene->view.pointerY;
  const bool taken = Taken();
  const MValue& takenObject = m_engine->Values()[kEvTakenObject];
  const MElement* carried = takenObject.Tag() == kTagElement ? takenObject.As<MElement>() : nullptr;
  // The topmost Enabled task whose element is under the pointer: elements earlier in the draw table are
  // in front.
  MTask* best = nullptr;
  MElement* bestElement = nullptr;
  // Among enabled, element-bound, declared tasks, the lowest element index wins; on a tie the
  // first found stays. The element must be visible, active, in this scene and not the carried
  // object.
  for (const auto& owned : scene->script->Tasks()) {
    MTask* task = owned.get();
    if (task->state != kTaskEnabled || task->element.Tag() != kTagElement || !task->decl) continue;
    MElement* e = task->element.As<MElement>();
    // The taken element rides on the pointer: it is never what the pointer is over.
    if (!e || e == carried || e->scene != scene || !e->Visible() || !e->Active()) continue;
    if (bestElement && e->index >= bestElement->index) continue;
    const MValue& usingObject = task->decl->usingObject;
    // A use task wants something on the pointer; without it the press goes to what lies behind.
    if (!usingObject.IsNull() && usingObject.Tag() != kTagScene && !taken) continue;
    if (!MHitTest(e, px, py)) continue;
    best = task;
    bestElement = e;
  }
  if (!best) return false;

  const MValue& usingObject = best->decl->usingObject;
  // An empty pointer name is no pointer name: the default of the kind of task shows.
  MHoverRecord record{best, bestElement, best->pointer && best->pointer->Text()[0] ? best->pointer : nullptr};
  int fire = kFireExecute;
  // No using object means a click task, and a scene means a look task. A match with the taken
  // object makes a use target; anything else is another use. Because use tasks are skipped while
  // nothing is taken, otherUse is set only while something taken fails to match, and it fires an
  // invalid use.
  if (usingObject.IsNull()) {
    clickHover = record;
  } else if (usingObject.Tag() == kTagScene) {
    lookHover = record;
  } else if (TakenMatches(usingObject)) {
    useTarget = record;
  } else {
    otherUse = record;
    fire = kFireInvalidUse;
  }
  m_hoverTask = best;
  // A hovered task consumes the input even if nothing fires, so lower scenes never see it.
  consumedBy = scene;
  if (pressed[0]) pressedTask = best;

  // Whether this tick's input is the one the task waits for.
  MName* type = best->decl->clickType ? best->decl->clickType : w.kwClick;
  bool wanted = false;
  if (type == w.kwPress) {
    wanted = pressed[0];
  } else if (type == w.kwRelease) {
    wanted = released[0];
  } else if (type == w.kwDrag) {
    wanted = pressed[0];
    if (wanted) dragState = 2;
  } else {
    wanted = click[0];
  }
  // A task fires only with a handler, but an invalid use fires even without one. Only a handled
  // scene-bound task becomes a passage.
  if (wanted && best->handler) {
    m_fireTask = best;
    m_fire = fire;
    m_passage = usingObject.Tag() == kTagScene;
    clickConsumed = true;
  } else if (wanted && fire == kFireInvalidUse) {
    m_fireTask = best;
    m_fire = fire;
    clickConsumed = true;
  }
  return true;
}

void MEnginePointer::RouteInput() {
  // While the engine's Waiting() holds, nothing below runs. While only the game waits, routing is
  // skipped, but drop and escape handling still run, with escape calling no event.
  if (m_engine->Waiting()) return;
  const bool waiting = Waiting();
  MEngineInput& in = m_engine->Input();
  if (!waiting) {
    const MProjectScenes& special = m_engine->Project().Scenes();
    MScene* active = m_engine->CurrentScene();
    MScene* play = m_engine->PlayScene();
    const double playNoHud = play ? NumberOr(play->Var(kVarNoHud), 0.0) : 0.0;
    auto route = [&]() {
      // 1. Touch play with an object taken: selecting, tapping again, dragging.
      if (touchPlay && Taken()) {
        const MValue& taken = m_engine->Values()[kEvTakenObject];
        // A press on the selected element taps it, and a pressed or tapped object becomes dragged
        // once drag state passes 1.
        if (takeMode == kTakeTouchSelected && pressed[0] && taken.Tag() == kTagElement) {
          MElement* e = taken.As<MElement>();
          if (e && e->scene) {
            MScenePointerPosition(e->scene, in.mouseX, in.mouseY);
            if (MHitTest(e, e->scene->view.pointerX, e->scene->view.pointerY)) takeMode = kTakeTouchTapped;
          }
        }
        if ((takeMode == kTakeTouchPressed || takeMode == kTakeTouchTapped) && dragState > 1) {
          takeMode = kTakeTouchDragged;
          MValue arg = taken;
          m_engine->Scripts().Machine().CallEvent(Words().onTakeDragging, &arg, 1);
        }
      }
      // 2. The overlay scene.
      if (Offer(special.overlay)) return;
      // 3. A system scene shown in an overlay layer swallows what it does not take, unless it is passive.
      if (active && active->kinds.system && active != play && RoundHalfAway(NumberOr(active->Var(kVarLayer), 0.0)) > 0) {
        if (Offer(active)) return;
        // The scenes below never see it; it counts as taken by nothing.
        if (!(NumberOr(active->Var(kVarIsPassiveScene), 0.0) > 0.5)) return;
      }
      // 4. The scene over the HUD.
      if (active && playNoHud < 1.5 && Offer(special.overHud)) return;
      // 5. The HUD and the inventory.
      const bool modal = active && active->kinds.system && !active->kinds.item && active != play &&
                         RoundHalfAway(NumberOr(active->Var(kVarLayer), 0.0)) <= 0;
      if (!modal) {
        const double noInventory = active ? NumberOr(active->Var(kVarNoInventory), 0.0) : 0.0;
        if (noInventory < 0.5 && playNoHud < 0.5 && Offer(special.hud)) return;
        // A right click with an object taken untakes it with flag 1 and consumes the click.
        if (Taken() && click[1]) {
          // A right click puts the taken object back.
          clickConsumed = true;
          consumedBy = special.hud ? special.hud : active;
          Untake(true);
          return;
        }
        // Every inventory bar is offered the input.
        if (MInventory* inventory = m_engine->InventoryPtr()) {
          // The inventory marks a consumed click through clickConsumed; the HUD, or the active
          // scene, then counts as the consumer.
          inventory->InputStep();
          if (clickConsumed) {
            if (!consumedBy) consumedBy = special.hud ? special.hud : active;
            return;
          }
        }
      }
      // 6. The active scene.
      if (active && active != special.overlay && active != special.overHud && active != special.hud) Offer(active);
    };
    route();
    if (!consumedBy) {
      // 7. Nothing took the input.
      clickHover.Clear();
      lookHover.Clear();
      useTarget.Clear();
      otherUse.Clear();
      // A long press nothing claimed becomes the global long-press event, but only with nothing
      // taken.
      if (longPress) {
        longPress = false;
        if (!Taken()) m_engine->Scripts().Machine().CallEvent(Words().onLongPress, nullptr, 0);
      }
    }
  }
  if (released[0]) pressedTask = nullptr;
  // A click beside every task with something on the pointer drops it.
  if (click[0] && Taken() && !clickHover.Set() && !lookHover.Set() && !useTarget.Set() && !otherUse.Set() &&
      (!pressedTask || takeMode == kTakeTouchDragged)) {
    dropRequest = true;
    click[0] = false;
  }
  // The escape key is consumed whether or not the game waits.
  if (in.keyPressed[kKeyEscape]) {
    in.keyPressed[kKeyEscape] = 0;
    if (!waiting) m_engine->Scripts().Machine().CallEvent(Words().onEscape, nullptr, 0);
  }
}

void MEnginePointer::ClickFallback() {
  const bool waiting = Waiting();
  // A drop untakes unless the click was consumed; in touch play the drop untakes even then.
  if (!waiting && dropRequest && (!clickConsumed || touchPlay)) Untake(false);
  if (click[0] && !clickConsumed) {
    // Taken by the tick's check: the call happens once.
    click[0] = false;
    // A click nothing consumed becomes the waiting-click event while the game waits, and the
    // dummy-click event otherwise.
    m_engine->Scripts().Machine().CallEvent(waiting ? Words().onWaitingClick : Words().onDummyClick, nullptr, 0);
  }
  // A fire that no script step took this tick is dropped here.
  m_fireTask = nullptr;
  m_fire = kFireNone;
}

void MEnginePointer::EndTick() {
  executedTask = nullptr;
  // The reveal counter is capped at 1,000,000 so it cannot overflow, and the fade-out counts down
  // to 0.
  ++tooltipReveal;
  if (tooltipReveal > 1000000) tooltipReveal = 1000000;
  if (tooltipFadeOut > 0) --tooltipFadeOut;
}

// ---------------------------------------------------------------------------------------------------------
// Task handlers

void MEnginePointer::CallTaskMember(MTask* task, MName* member, int argc, const MValue* args) {
  // Only function members are called, and their results are discarded.
  const MValue& f = task->members.Get(member);
  if (f.Tag() != kTagFunction || !f.As<MFunction>()) return;
  m_engine->Scripts().Machine().CallValue(f.As<MFunction>(), args, argc, MValue());
}

void MEnginePointer::StepHoverEnd(MScript* script) {
  if (!script) return;
  const PointerWords& w = Words();
  for (const auto& owned : script->Tasks()) {
    MTask* task = owned.get();
    // Tasks of this script still marked hovered but no longer the hovered task get hovering(0),
    // then hover end.
    if (!task->hovered || task == m_hoverTask) continue;
    task->hovered = false;
    MValue zero = MValue::Number(0);
    CallTaskMember(task, w.hovering, 1, &zero);
    CallTaskMember(task, w.hoverEnd, 0, nullptr);
  }
}

void MEnginePointer::StepTaskInput(MScript* script) {
  if (!script) return;
  const PointerWords& w = Words();
  MScriptMachine& machine = m_engine->Scripts().Machine();
  // Hover begin is called once per entry and hovering is called every tick with 1 or 0 for a held
  // button. The long-press flag is cleared as it reaches the task, so it is delivered once.
  MTask* hover = m_hoverTask && m_hoverTask->script == script ? m_hoverTask : nullptr;
  if (hover && hover->state == kTaskEnabled) {
    if (!hover->hovered) {
      hover->hovered = true;
      CallTaskMember(hover, w.hoverBegin, 0, nullptr);
    }
    MValue held = MValue::Number(m_engine->Input().mouseHeld[0] ? 1 : 0);
    CallTaskMember(hover, w.hovering, 1, &held);
    if (longPress) {
      longPress = false;
      CallTaskMember(hover, w.taskLongPress, 0, nullptr);
    }
  }
  // Only the script owning the task fires it. The fire is cleared before calling, so re-entry
  // cannot fire it twice.
  if (!m_fireTask || m_fireTask->script != script) return;
  MTask* task = m_fireTask;
  const int fire = m_fire;
  m_fireTask = nullptr;
  m_fire = kFireNone;
  // What the pointer set off, for the run log (a replayed input file shows where its clicks landed).
  MLog(kLogDiagnostic, "Pointer", "%s %s of %s", fire == kFireInvalidUse ? "invalid use" : "task",
       task->name ? task->name->Text() : "", script->SceneName() ? script->SceneName()->Text() : "");
  if (fire == kFireInvalidUse) {
    MValue arg = MValue::Ref(kTagTask, task);
    machine.CallEvent(w.onInvalidUse, &arg, 1);
    return;
  }
  // A task disabled since routing is not executed.
  if (task->state != kTaskEnabled) return;
  executedTask = task;
  machine.ExecuteTask(task);
  // After the handler runs, a passage leads to its scene with the element as portal, unless that
  // scene is already the play scene.
  if (m_passage && task->decl && task->decl->usingObject.Tag() == kTagScene) {
    // A look task is a passage: the click leads to its scene.
    MScene* target = task->decl->usingObject.As<MScene>();
    MElement* portal = task->element.Tag() == kTagElement ? task->element.As<MElement>() : nullptr;
    if (target && target != m_engine->PlayScene()) m_engine->Flow().Goto(target, portal, 0.0);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Taking

void MEnginePointer::Take(const MValue& object, bool flag) {
  // Any previous object is untaken first, so its untaken event comes before the taken event; a
  // null object only untakes.
  Untake(false);
  if (object.IsNull()) return;
  MEngineValues& values = m_engine->Values();
  const PointerWords& w = Words();
  MScriptMachine& machine = m_engine->Scripts().Machine();
  values[kEvTakenObject] = object;
  grabX = grabY = 0.0f;
  // In touch play an object taken mid-drag (drag state above 1) is dragged at once, one taken on a
  // press is pressed, and any other is selected.
  if (touchPlay) {
    // Inventory: an item with a holder is dragged at once.
    if (dragState > 1)
      takeMode = kTakeTouchDragged;
    else
      takeMode = pressed[0] ? kTakeTouchPressed : kTakeTouchSelected;
  } else {
    takeMode = kTakeMouse;
  }
  MValue arg = object;
  if (takeMode == kTakeTouchSelected) machine.CallEvent(w.onTakeSelected, &arg, 1);
  if (takeMode == kTakeTouchDragged) machine.CallEvent(w.onTakeDragging, &arg, 1);
  const MEngineInput& in = m_engine->Input();
  takeX = in.mouseX;
  takeY = in.mouseY;
  if (object.Tag() == kTagElement) {
    MElement* e = object.As<MElement>();
    // With Taken_no_center_on_pointer above 0.5 the grab offset is the element's position minus
    // the pointer, in scene coordinates. An element at 300,200 with the pointer at 280,190 keeps
    // an offset of 20,10.
    if (e && NumberOr(e->variables.Get(w.noCenter), 0.0) > 0.5 && e->scene) {
      // The element keeps its place relative to the pointer instead of centring on it.
      MScenePointerPosition(e->scene, in.mouseX, in.mouseY);
      grabX = e->absX - e->scene->view.pointerX;
      grabY = e->absY - e->scene->view.pointerY;
    }
  }
  MValue taken = MValue::Number(flag ? 1 : 0);
  machine.CallEvent(w.onTaken, &taken, 1);
}

void MEnginePointer::Untake(bool flag) {
  MEngineValues& values = m_engine->Values();
  // With nothing taken no event is raised.
  if (values[kEvTakenObject].IsNull()) return;
  // The object is copied before the value is cleared, so the old-taken value keeps it.
  const MValue object = values[kEvTakenObject];
  values[kEvOldTakenObject] = object;
  if (object.Tag() == kTagElement) {
    if (MElement* e = object.As<MElement>()) {
      e->dirty = 1;
      if (e->scene) e->scene->drawOrderDirty = 1;
    }
  }
  // An item is shown fully in its slot again.
  if (object.Tag() == kTagItem) {
    if (MInventory* inventory = m_engine->InventoryPtr()) {
      if (MInventoryItem* item = inventory->ItemOf(object)) item->slotAlpha = 1.0f;
    }
  }
  values[kEvTakenObject] = MValue();
  takeMode = kTakeNone;
  grabX = grabY = 0.0f;
  MValue arg = MValue::Number(flag ? 1 : 0);
  m_engine->Scripts().Machine().CallEvent(Words().onUntaken, &arg, 1);
}

namespace {

// take object [flag]
void TakeBuiltin(MScriptMachine&, int argc, const MValue* args) {
  MEngine* engine = MEngine::Get();
  if (!engine || argc < 1) return;
  // The flag is set only when a second argument is present and true.
  engine->Pointer().Take(args[0], argc > 1 && IsTrue(args[1]));
}

// untake [flag]
void UntakeBuiltin(MScriptMachine&, int argc, const MValue* args) {
  MEngine* engine = MEngine::Get();
  if (!engine) return;
  engine->Pointer().Untake(argc > 0 && IsTrue(args[0]));
}

}  // namespace

void MEnginePointer::InstallBuiltins() {
  MSetForwardedBuiltin("take", TakeBuiltin);
  MSetForwardedBuiltin("untake", UntakeBuiltin);
}

// ---------------------------------------------------------------------------------------------------------
// Pointer and tooltip

const MPointerRecord* MEnginePointer::FindPointer(MName* name) const {
  if (!name) return nullptr;
  // Records are matched by name pointer; the first match wins.
  for (const MPointerRecord& record : m_engine->Project().Pointers())
    if (record.name == name) return &record;
  return nullptr;
}

MName* MEnginePointer::ChoosePointer() {
  const PointerWords& w = Words();
  MEngineValues& values = m_engine->Values();
  auto loaded = [&](const MValue& v) -> MName* {
    // A value counts only when it is a text naming one of the project's pointers.
    return v.IsText() && FindPointer(v.As<MName>()) ? v.As<MName>() : nullptr;
  };
  MName* chosen = w.empty;
  const int phase = m_engine->Phase();
  MScene* play = m_engine->PlayScene();
  const bool noPointer = play && NumberOr(play->Var(kVarNoPointer), 0.0) >= 0.5;
  // While paused the pointer is the click pointer.
  if (m_engine->PauseDepth() > 0) {
    chosen = w.click;
  } else if (phase >= kPhaseSplashImage) {
    const MEngineCarry& carry = m_engine->Carry();
    const int timer = m_engine->SplashTimer();
    // The carry times are scaled by 100 to timer ticks. With a fade of 1 and a total of 5, timer
    // values below 100 give wait, below 400 give click, and later ones give wait again.
    chosen = timer < carry.splashFadeTime * 100 ? w.wait
             : timer < (carry.splashTime - carry.splashFadeTime) * 100 ? w.click : w.wait;
  } else if ((phase <= kPhasePlaying && !noPointer) || phase == kPhaseLoadingLast) {
    // Priority order: waiting, then the script's pointer, another use, a look, a use target while
    // taken, a click hover, and the plain click.
    if (Waiting()) {
      chosen = loaded(values[kEvWaitPointer]);
      if (!chosen) chosen = w.wait;
    } else if (MName* script = loaded(values[kEvPointer])) {
      chosen = script;
    } else if (otherUse.Set()) {
      chosen = otherUse.pointer ? otherUse.pointer : w.use;
    } else if (lookHover.Set()) {
      chosen = lookHover.pointer ? lookHover.pointer : w.look;
    } else if (Taken() && useTarget.Set()) {
      chosen = useTarget.pointer ? useTarget.pointer : w.use;
    } else if (clickHover.Set()) {
      chosen = clickHover.pointer ? clickHover.pointer : w.click;
    } else {
      chosen = w.click;
    }
  }
  // Touch play overrides every choice, pause included.
  if (touchPlay) chosen = m_engine->Input().mouseHeld[0] ? w.touchPressed : w.touch;
  MValue& previous = values[kEvPrevPointer];
  MValue& current = values[kEvCurrentPointer];
  previous = current;
  // While paused the current pointer value is null even though a name was chosen.
  current = m_engine->PauseDepth() > 0 ? MValue() : MValue::Text(chosen);
  // The changed event fires only when the choice differs from the last one.
  if (chosen != currentPointer) {
    currentPointer = chosen;
    m_engine->Scripts().Machine().CallEvent(w.onPointerChanged, nullptr, 0);
  }
  return chosen;
}

void MEnginePointer::ChooseTooltip() {
  const PointerWords& w = Words();
  // Inventory: a taken item's name in touch play, the bar item under the pointer otherwise.
  const MHoverRecord* record = useTarget.Set() ? &useTarget : otherUse.Set() ? &otherUse
                               : clickHover.Set() ? &clickHover : lookHover.Set() ? &lookHover : nullptr;
  char text[kTooltipMax + 1];
  size_t length = 0;
  auto append = [&](const char* piece) {
    if (!piece) return;
    size_t n = strlen(piece);
    // The text is capped at kTooltipMax bytes. When the cut lands inside a UTF-8 character, n
    // backs off until piece[n] starts a character: if piece[5] is a continuation byte, n drops to
    // 4 or below.
    if (length + n > kTooltipMax) {
      n = kTooltipMax - length;
      while (n > 0 && (static_cast<unsigned char>(piece[n]) & 0xC0) == 0x80) --n;  // whole characters only
    }
    memcpy(text + length, piece, n);
    length += n;
  };
  if (record && record->element) {
    const MValue& key = record->element->variables.Get(w.tooltipKey);
    const MValue& literal = record->element->variables.Get(w.tooltipText);
    const MName* keyText = key.IsText() ? m_engine->Localization().Find(key.As<MName>()->Text()) : nullptr;
    const char* literalText = literal.IsText() ? literal.As<MName>()->Text() : nullptr;
    // Key and literal are joined only when the merge setting is on; otherwise the literal wins
    // over the key.
    if (keyText && literalText && m_engine->ProjectSettings().mergeTextKeyAndText) {
      append(keyText->Text());
      append(literalText);
    } else if (literalText) {
      append(literalText);
    } else if (keyText) {
      append(keyText->Text());
    }
  }
  text[length] = '\0';
  // An empty tooltip hides, and starts the fade-out only on the tick it stops being shown.
  if (length == 0) {
    if (tooltipShown) {
      tooltipShown = false;
      tooltipFadeOut = kTooltipFadeTicks;
    }
    return;
  }
  // A new or changed text restarts the reveal and cancels any fade-out.
  if (!tooltipShown || tooltip != text) {
    // A new text starts from nothing (the string keeps its capacity: no allocation once grown).
    tooltip.assign(text, length);
    tooltipReveal = 0;
    tooltipFadeOut = 0;
  }
  tooltipShown = true;
}

float MEnginePointer::TooltipAlpha() const {
  // Alpha grows by 0.04 per tick, reaching 1 after 25 ticks (10 ticks give 0.4); during fade-out
  // it is further scaled by 0.04 per remaining tick.
  float alpha = std::min(1.0f, 0.04f * float(tooltipReveal));
  if (tooltipFadeOut > 0) alpha *= 0.04f * float(tooltipFadeOut);
  return alpha;
}

size_t MEnginePointer::TooltipShown(int reveal, size_t length) {
  if (reveal <= 0) return 0;
  // The shown length is reveal · max(length, 10) / 50 bytes, capped at the length. A 30-byte text
  // at reveal 25 shows 15; texts under 10 bytes are paced as 10, so a 4-byte text at reveal 10
  // shows 2.
  const size_t per = length > 10 ? length : 10;
  const size_t shown = size_t(reveal) * per / 50;
  return shown < length ? shown : length;
}

void MEnginePointer::Draw(MRenderer* renderer) {
  const bool paused = m_engine->PauseDepth() > 0;
  MName* name = ChoosePointer();
  if (!paused) ChooseTooltip();
  const MPointerRecord* record = FindPointer(name);
  // Who shows the pointer: the engine, or the system cursor with the pointer's hardware cursor.
  const MValue& option = m_engine->Carry().values[kGvOptionHardwareCursor];
  const double hardware = NumberOr(option, 0.0);
  // The engine draws the pointer unless paused, in touch play, or with the hardware cursor option
  // above 0.
  const bool engineDraws = !paused && !touchPlay && !(hardware > 0.0);
  drewPointer = false;
  // The system cursor is touched only when SDL video is initialised.
  const bool video = SDL_WasInit(SDL_INIT_VIDEO) != 0;
  if (engineDraws) {
    if (video && SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE) SDL_ShowCursor(SDL_DISABLE);
    if (record && renderer) DrawPointer(renderer, record);
  } else if (video) {
    // A record with a hardware cursor shows it; otherwise the system cursor is hidden.
    if (record && record->cursor) {
      SDL_SetCursor(record->cursor);
      SDL_ShowCursor(SDL_ENABLE);
    } else {
      SDL_ShowCursor(SDL_DISABLE);
    }
  }
  if (!paused && renderer) DrawTooltip(renderer);
}

void MEnginePointer::DrawPointer(MRenderer* renderer, const MPointerRecord* record) {
  MElement* e = record->element;
  if (!e || !e->scene) return;
  const MElement* owner = e->imageElement ? e->imageElement : e;
  const MImageAsset* image = owner->visual ? owner->visual->image : nullptr;
  if (!image) return;
  // The frame follows the element's time, rounded to a whole frame index.
  const MFrameCorners frame = image->FrameRectangle(int64_t(RoundHalfAway(e->time)), owner->visual->frames);
  const float scale = m_engine->Tuning().hudPointerScale;
  // The size is the frame's size times the pointer scale, placed so the pivot sits on the pointer.
  // A 32-wide frame at scale 2 with pivot 0.5 and mouse x 100 gives left 68.
  const float w = (frame.xy[4] - frame.xy[0]) * scale;
  const float h = (frame.xy[5] - frame.xy[1]) * scale;
  const MEngineInput& in = m_engine->Input();
  const float left = float(RoundHalfAway(in.mouseX - e->pivotX * w));
  const float top = float(RoundHalfAway(in.mouseY - e->pivotY * h));
  const float corners[8] = {left, top, left + w, top, left + w, top + h, left, top + h};
  m_engine->SceneRenderer().DrawImageAt(e->scene, e, corners, MColor{255, 255, 255, 255});
  drewPointer = true;
  (void)renderer;
}

void MEnginePointer::DrawTooltip(MRenderer* renderer) {
  // The tooltip draws while shown and while it fades out.
  if (!tooltipShown && tooltipFadeOut <= 0) return;
  if (tooltip.empty()) return;
  const MHudTuning& tuning = m_engine->Tuning();
  const MEngineInput& in = m_engine->Input();
  float x = float(RoundHalfAway(in.mouseX + tuning.tooltipX));
  float y = float(RoundHalfAway(in.mouseY + tuning.tooltipY));
  const float alpha = TooltipAlpha();
  float width = 0.0f, lineHeight = 0.0f;
  // Without a measure callback, width and line height stay 0.
  if (gTooltipMeasure) gTooltipMeasure(tooltip.c_str(), &width, &lineHeight, gTooltipUser);
  // Kept on the screen: the right end (text and 6 pixels) and the bottom (a line and 6 pixels).
  const float screenW = float(m_engine->World().Settings().screenWidth);
  const float screenH = float(m_engine->World().Settings().screenHeight);
  // On an 800-pixel screen a 120-pixel text keeps x at or below 674. A text wider than the screen
  // sits at 0, because the max is applied last.
  x = std::max(0.0f, std::min(x, screenW - width - 6.0f));
  y = std::max(0.0f, std::min(y, screenH - std::floor(lineHeight) - 6.0f));
  // The background: the gui_images scene's hud_tooltip_back, stretched behind the text.
  if (MScene* gui = m_engine->Project().Scenes().guiImages) {
    if (MElement* back = gui->FindElement(Words().tooltipBack)) {
      const MImageAsset* image = back->visual ? back->visual->image : nullptr;
      const float imageH = image ? float(image->Height()) : 0.0f;
      // The background spans x - 2 to x + width + 6 and runs from y - 5 down by the image's
      // height.
      const float corners[8] = {x - 2, y - 5, x + width + 6, y - 5, x + width + 6, y - 5 + imageH, x - 2, y - 5 + imageH};
      m_engine->SceneRenderer().DrawImageAt(gui, back, corners, MColor{255, 255, 255, uint8_t(alpha * 255.0f + 0.5f)});
    }
  }
  // The text itself is the text layer's: the typed-out part in the tooltip colour.
  if (gTooltipDraw)
    gTooltipDraw(renderer, x, y, tooltip.c_str(), TooltipShown(tooltipReveal, tooltip.size()), alpha, gTooltipUser);
}
