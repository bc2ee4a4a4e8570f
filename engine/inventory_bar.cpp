// The inventory bar on screen: binding the bars to the HUD, whether the bar is wanted, the slide and
// show/hide steps with the hold counter, the wobble and slot alphas, the close-up events of items, and
// the bar's pointer input.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/log.h"
#include "engine/engine.h"
#include "engine/engine_pointer.h"
#include "engine/engine_variables.h"
#include "engine/inventory.h"
#include "engine/inventory_internal.h"
#include "engine/project.h"
#include "engine/scene_flow.h"
#include "scene/element.h"
#include "scene/hit_test.h"
#include "scene/scene.h"
#include "scene/scene_camera.h"
#include "scene/scene_render.h"
#include "scene/scene_words.h"
#include "scene/scene_world.h"
#include "script/script.h"
#include "script/script_machine.h"
#include "script/script_system.h"
#include "script/script_tasks.h"

using namespace inventory_detail;

namespace {

// Gives the task's element only when that value is tagged as an element, and nullptr for a null
// task or any other tag. Callers can therefore compare the result with bar elements without
// further checks.
MElement* TaskElement(const MTask* task) {
  return task && task->element.Tag() == kTagElement ? task->element.As<MElement>() : nullptr;
}

// Whether an overlay slot holds a fully open scene.
bool OverlayFullyOpen(MSceneFlow& flow, int from, bool onlyActive) {
  // Scans overlay slots from index `from` up to kOverlaySlots and returns on the first fully open
  // one. With onlyActive set, a fully open scene whose passive-scene variable is above 0.5 is
  // skipped instead of counting.
  for (int layer = from; layer < MSceneFlow::kOverlaySlots; ++layer) {
    const MSceneSlot& slot = flow.OverlaySlot(layer);
    if (!slot.FullyOpen()) continue;
    if (!onlyActive || !SceneVarAbove(slot.open, kVarIsPassiveScene, 0.5)) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Binding

void MInventory::BindBars() {
  MScene* hud = m_engine->Project().Scenes().hud;
  // Without a HUD scene, the pickup elements and every bar binding keep whatever they held before.
  if (!hud) return;
  const InventoryWords& w = Words();
  m_pickupBack = hud->FindElement(w.pickupBack);
  m_pickupFront = hud->FindElement(w.pickupFront);
  // Bars are numbered from 1 in the element and task names, but they are stored from index 0 in
  // m_bars.
  for (int n = 1; n <= m_barCount; ++n) {
    MInventoryBar* bar = m_bars[n - 1].get();
    char element[64], left[64], right[64];
    // With several bars, the bar number is appended after a zero. For bar 2 that gives
    // "<items>_02" for the anchor and "<left>02" / "<right>02" for the scroll tasks, with no
    // underscore. A single bar uses the base names unchanged. Names past 63 characters are
    // truncated by snprintf.
    if (m_barCount > 1) {
      std::snprintf(element, sizeof element, "%s_0%d", w.inventoryItems->Text(), n);
      std::snprintf(left, sizeof left, "%s0%d", w.inventoryLeft->Text(), n);
      std::snprintf(right, sizeof right, "%s0%d", w.inventoryRight->Text(), n);
    } else {
      std::snprintf(element, sizeof element, "%s", w.inventoryItems->Text());
      std::snprintf(left, sizeof left, "%s", w.inventoryLeft->Text());
      std::snprintf(right, sizeof right, "%s", w.inventoryRight->Text());
    }
    bar->anchor = hud->FindElement(InternPermanent(element));
    // The origin is the anchor's absolute position at the moment of binding. If the anchor is
    // missing, the old origin stays.
    if (bar->anchor) {
      bar->originX = bar->anchor->absX;
      bar->originY = bar->anchor->absY;
    }
    MScript* script = hud->script;
    // Without a HUD script, both scroll tasks and their elements become null, so the scroll
    // buttons are ignored in ScrollButtonState and ScrollButtonClicks.
    bar->scrollLeftTask = script ? script->Task(InternPermanent(left), false) : nullptr;
    bar->scrollRightTask = script ? script->Task(InternPermanent(right), false) : nullptr;
    bar->scrollLeftElement = TaskElement(bar->scrollLeftTask);
    bar->scrollRightElement = TaskElement(bar->scrollRightTask);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Wanted

bool MInventory::Wanted() const {
  MEngine* engine = m_engine;
  MScene* play = engine->PlayScene();
  if (!play) return false;
  // The order of the checks decides the result. A play scene of the ho kind wants the bar even
  // when no-HUD or no-inventory is set, and those two variables then veto every reason below.
  if (play->kinds.ho) return true;
  if (SceneVarAtLeast(play, kVarNoHud, 0.5) || SceneVarAtLeast(play, kVarNoInventory, 0.5)) return false;
  MEngineValues& values = engine->Values();
  MInventoryItem* forced = ItemOf(values[kEvForcedItem]);
  // An unheld forced item keeps the bar; otherwise any forced task hides it.
  if (forced && !forced->holder) return true;
  if (values[kEvForcedTask].Tag() == kTagTask) return false;
  // A flight toward the bar holds it open until its arrival effect is over, not only until it lands.
  if (m_pickingHooks.flyingToBar && m_pickingHooks.flyingToBar(m_pickingHooks.user)) return true;
  // An item still waiting for pickups that it does not hold keeps the bar open, even in a scene
  // that would hide it.
  for (MInventoryItem* item : m_items)
    if (item->pendingPickups > 0 && !item->holder) return true;
  MScene* active = engine->CurrentScene();
  // From here on, a non-gameplay active scene, or one whose inventory-hidden variable is set,
  // hides the bar.
  if (active && (!active->kinds.gameplay || SceneVarAbove(active, kVarInventoryHidden, 0.5))) return false;
  if (NumberOr(values[kEvForceInventory], 0) > 0.5) return true;
  MInventoryItem* taken = ItemOf(values[kEvTakenObject]);
  if (taken && !taken->holder) return true;
  // m_hold is set by ItemSceneBeginClose and counted down in SlideStep.
  if (m_hold > 0) return true;
  // The timeout is refreshed in SlideStep while the pointer is in the bar's band, so the bar stays
  // wanted until the timeout decays to 0.5 or below.
  return NumberOr(values[kEvForceInventoryTimeout], 0) > 0.5;
}

// ---------------------------------------------------------------------------------------------------------
// Slide and show/hide

void MInventory::SlideStep() {
  MEngine* engine = m_engine;
  MEngineValues& values = engine->Values();
  const MHudTuning& t = engine->Tuning();
  MScene* play = engine->PlayScene();
  // Counters only run while the game is not waiting. The hold loses 1 per step. The timeout loses
  // 0.01 per step and stops once it is at or below 0.01. From a refresh to 1.0, Wanted stays true
  // for about 50 steps after the pointer leaves the band.
  if (!engine->GameWaiting()) {
    if (m_hold > 0) --m_hold;
    MValue& timeout = values[kEvForceInventoryTimeout];
    if (timeout.IsNumber() && timeout.number > 0.01) timeout = MValue::Number(timeout.number - 0.01);
    MInventoryItem* forced = ItemOf(values[kEvForcedItem]);
    // Pointer reveal is allowed with no forced task, or when the forced item is not held.
    const bool forcedOk = values[kEvForcedTask].IsNull() || (forced && !forced->holder);
    if (Usable() && !SceneVarAtLeast(play, kVarNoHud, 0.5) && !engine->Pointer().touchPlay && forcedOk) {
      // The band's depth depends on the state: the "in" range applies while the bar is hidden, the
      // "out" range while it shows or slides.
      const float r = m_slide == kSlideHidden ? t.inventoryYRangeIn : t.inventoryYRangeOut;
      const MEngineInput& in = engine->Input();
      const float width = float(engine->ProjectSettings().screenWidth);
      const float height = float(engine->ProjectSettings().screenHeight);
      const float px = in.mouseX, py = in.mouseY;
      // The band excludes inventoryXRange pixels at each side. A positive r is a strip at the
      // bottom: with height 768 and r 60, py must be in [708, 768). A negative r is a strip at the
      // top: r -60 means py <= 60.
      bool band = px > t.inventoryXRange && px <= width - t.inventoryXRange;
      if (band) band = r >= 0 ? (py >= height - r && py < height) : (py <= -r && py < height);
      if (band) timeout = MValue::Number(std::max(double(t.inventorySlideoutTimeout), 0.01));
    }
  }
  MScene* active = engine->CurrentScene();
  // The slide state stays frozen while the active scene is missing or not gameplay, or while any
  // overlay, passive or not, is fully open.
  if (!active || !active->kinds.gameplay || OverlayFullyOpen(engine->Flow(), 0, false)) return;
  MElement* first = m_barCount > 0 ? m_bars[0]->anchor : nullptr;
  // Only the first bar's anchor is watched. The in and out slides end once that element stops
  // animating.
  const bool animating = first && (first->flags & kElementAnimating);
  MScriptMachine& machine = engine->Scripts().Machine();
  switch (m_slide) {
    case kSlideHidden:
      // Sliding in restarts the wobble on every bar from its rounded scroll position. The wobble
      // only runs when the tuning's wobble is nonzero.
      if (!SceneVarAbove(active, kVarInventoryHidden, 0.5) && Wanted()) {
        m_slide = kSlideIn;
        for (int b = 0; b < m_barCount; ++b) {
          MInventoryBar* bar = m_bars[b].get();
          bar->wobbleRunning = t.inventoryWobble != 0;
          bar->wobbleTicks = 0;
          bar->wobbleStartSlot = int(RoundHalfAway(bar->scrollPosition));
        }
        machine.CallEvent(Words().onSlideIn, nullptr, 0);
      }
      break;
    case kSlideIn:
      if (!animating) m_slide = kSlideShown;
      break;
    case kSlideShown:
      if (!Wanted()) {
        m_slide = kSlideOut;
        machine.CallEvent(Words().onSlideOut, nullptr, 0);
      }
      break;
    case kSlideOut:
      if (!animating) m_slide = kSlideHidden;
      break;
    // kSlideUnknown is left alone here; ShowHideStep resolves it.
    default:
      break;
  }
}

void MInventory::SceneSwitched() {
  // Unknown makes the next ShowHideStep jump straight to shown or hidden and fire onShow/onHide,
  // without a slide. The hold and the pointer picks from the old scene are dropped.
  m_slide = kSlideUnknown;
  m_hold = 0;
  m_underPointer = m_hovered = nullptr;
}

void MInventory::ShowHideStep() {
  MEngine* engine = m_engine;
  // The unknown state is settled at once from Wanted, with no in/out animation.
  if (m_slide == kSlideUnknown) {
    const bool wanted = Wanted();
    m_slide = wanted ? kSlideShown : kSlideHidden;
    engine->Scripts().Machine().CallEvent(wanted ? Words().onShow : Words().onHide, nullptr, 0);
  }
  MScene* play = engine->PlayScene();
  if (play && !SceneVarAtLeast(play, kVarNoHud, 0.5) && engine->Project().Scenes().inventory) {
    if (Usable()) WobbleAndAlphaStep();
    // The picking hook is skipped while an active overlay above slot 0 is fully open.
    if (!OverlayFullyOpen(engine->Flow(), 1, true) && m_pickingHooks.step) m_pickingHooks.step(m_pickingHooks.user);
  }
  // Scroll button clicks are handled on every step, even when the HUD or inventory scene is
  // absent.
  ScrollButtonClicks();
}

void MInventory::WobbleAndAlphaStep() {
  MEngine* engine = m_engine;
  const MHudTuning& t = engine->Tuning();
  // The wobble ends once ticks pass the stagger of the last visible slot plus the curve's total
  // length. With 6 visible slots, a step of 0.05 and a last total of 60, it stops when ticks
  // exceed 5*0.05*100+60 = 85. Render uses the same step*100 stagger per slot.
  const float lastTotal = t.inventoryWobbleScaleTime[MHudTuning::kSteps - 1];
  const int visible = VisibleSlots();
  for (int b = 0; b < m_barCount; ++b) {
    MInventoryBar* bar = m_bars[b].get();
    if (!bar->wobbleRunning) continue;
    ++bar->wobbleTicks;
    if (bar->wobbleTicks > (visible - 1) * std::max(t.inventoryWobbleStep, 0.0f) * 100 + lastTotal)
      bar->wobbleRunning = false;
  }
  const MEnginePointer& pointer = engine->Pointer();
  MSceneSlot* itemSlot = engine->Flow().PlayItemSlot();
  const bool slotWait = engine->Flow().SlotWait();
  for (MInventoryItem* item : m_items) {
    float target = 0.0f;
    const MValue& taken = engine->Values()[kEvTakenObject];
    // The carried item stays fully shown in its slot only in the touch take modes. Otherwise its
    // slot alpha snaps to 0 at once, with no fade.
    if (taken.Tag() == kTagItem && taken.As<MInventoryItem>() == item) {
      const int mode = pointer.takeMode;
      if (pointer.touchPlay && (mode == kTakeTouchPressed || mode == kTakeTouchSelected || mode == kTakeTouchTapped)) {
        target = 1.0f;
      } else {
        item->slotAlpha = 0.0f;
        continue;
      }
    } else {
      // A slot shows when the item's close-up is open in the play item slot (idle, or closing
      // while the flow waits). It also shows when a pending replacement's item scene is marked
      // opened, or when obtainable uses remain and the count exceeds the pending pickups.
      const bool open = item->itemScene && itemSlot && itemSlot->open == item->itemScene &&
                        (itemSlot->state == MSceneSlot::kIdle || (itemSlot->state == MSceneSlot::kClosing && slotWait));
      if (open || (item->replacement && SceneVarAbove(item->itemScene, kVarIsOpened, 0.5)) ||
          (item->totalCount != item->usedCount && item->count - item->pendingPickups > 0))
        target = 1.0f;
    }
    // Alpha moves 0.02 per step toward the target, so a full fade in or out takes 50 steps.
    if (item->slotAlpha < target)
      item->slotAlpha = std::min(item->slotAlpha + 0.02f, target);
    else if (item->slotAlpha > target)
      item->slotAlpha = std::max(item->slotAlpha - 0.02f, target);
  }
}

void MInventory::TickStep() {
  // Scroll button flags are refreshed on every step, even when the bars are not usable and BarStep
  // is skipped.
  if (!Usable()) {
    ScrollButtonState();
    return;
  }
  for (int b = 0; b < m_barCount; ++b) BarStep(m_bars[b].get());
  ScrollButtonState();
}

void MInventory::ScrollButtonState() {
  if (!m_engine->Project().Scenes().hud) return;
  for (int b = 0; b < m_barCount; ++b) {
    MInventoryBar* bar = m_bars[b].get();
    const bool scrolling = bar->Scrolling();
    for (MElement* e : {bar->scrollLeftElement, bar->scrollRightElement}) {
      if (!e) continue;
      // While a bar scrolls, both of its buttons are deactivated. Afterwards only visible buttons
      // are reactivated, and hidden ones keep their flag.
      if (scrolling)
        e->flags &= ~uint32_t(kElementActive);
      else if (e->Visible())
        e->flags |= kElementActive;
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Close-ups of items

void MInventory::ItemSceneBeginClose(MScene* scene) {
  if (!scene || !scene->script) return;
  MInventoryItem* item = nullptr;
  // The item is found through the close-up scene's variable named by the item word. A scene
  // without it is ignored.
  if (MVariable* v = scene->script->Entry(kRowVariable, Words().item, false)) item = ItemOf(v->value);
  if (!item) return;
  // For an unheld item, the bar is held wanted for 200 steps and asked to scroll to the item,
  // unless the item is about to be removed.
  if (!item->holder) {
    m_hold = 200;
    if (!item->pendingRemoval) m_engine->Values()[kEvForceInventoryPositionByItem] = item->self;
  }
}

void MInventory::ItemSceneClosed(MScene* scene) {
  if (!scene || !scene->script) return;
  MInventoryItem* item = nullptr;
  if (MVariable* v = scene->script->Entry(kRowVariable, Words().item, false)) item = ItemOf(v->value);
  if (!item) return;
  // The slot is read before any removal, so a replacement is gained at the slot the closed item
  // targeted.
  const int slot = item->slotTarget;
  if (item->pendingRemoval) {
    item->pendingRemoval = false;
    RemoveFromBar(item);
  }
  if (MInventoryItem* replacement = item->replacement) {
    item->replacement = nullptr;
    // The replacement joins the item's bar only when it is on no bar yet. Its inventory index is
    // that bar's number plus one.
    if (replacement->bar != item->bar && item->bar && !replacement->InBar()) {
      replacement->bar = item->bar;
      replacement->inventoryIndex = item->bar->number + 1;
    }
    GainAt(replacement, slot);
    MValue& request = m_engine->Values()[kEvForceInventoryPositionByItem];
    // The replacement takes over the position request only if none is pending. Usually
    // ItemSceneBeginClose already filled it, unless the item was being removed.
    if (!replacement->holder && request.IsNull()) request = replacement->self;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Bar input

void MInventory::InputStep() {
  MEngine* engine = m_engine;
  MEnginePointer& pointer = engine->Pointer();
  // Cleared first, so no stale pick survives a step where the bar is unusable or the pointer is
  // off screen.
  m_underPointer = nullptr;
  m_hovered = nullptr;
  if (!Usable()) return;
  const MEngineInput& in = engine->Input();
  const MProjectSettings& s = engine->ProjectSettings();
  const float px = in.mouseX, py = in.mouseY;
  // A pointer outside the screen rectangle leaves both picks null and touches no task states.
  if (px < 0 || py < 0 || px >= s.screenWidth || py >= s.screenHeight) return;
  MEngineValues& values = engine->Values();
  MInventoryItem* forced = ItemOf(values[kEvForcedItem]);
  // A forced item that is already held no longer limits which item can be hovered.
  if (forced && forced->holder) forced = nullptr;
  MScene* game = engine->World().InterfaceScene();
  const MSceneCamera camera = game ? game->cameraTransform : MSceneCamera();
  const MHudTuning& t = engine->Tuning();
  for (int b = 0; b < m_barCount; ++b) {
    MInventoryBar* bar = m_bars[b].get();
    MElement* anchor = bar->anchor;
    if (!anchor || !anchor->scene) continue;
    // The pointer is mapped into the anchor's scene view first. Bars whose anchor is not under the
    // pointer are skipped entirely, including the task state updates below.
    MScenePointerPosition(anchor->scene, px, py);
    if (!MHitTest(anchor, anchor->scene->view.pointerX, anchor->scene->view.pointerY)) continue;
    // 1. Item click tasks follow what the item holds and whether it is fully in view.
    for (MInventoryItem* item : bar->items) {
      if (item->holder || item->clickTask.Tag() != kTagTask) continue;
      MTask* task = item->clickTask.As<MTask>();
      if (!task) continue;
      // A click task is enabled only while obtainable uses remain, the count is positive and the
      // item is fully in view (edgeVisibility 1).
      const bool enabled = item->usedCount != item->totalCount && item->count > 0 && item->edgeVisibility >= 1.0f;
      const int state = enabled ? kTaskEnabled : kTaskDisabled;
      if (task->state != state) engine->Scripts().Machine().SetTaskState(task, state);
    }
    // 2. The item under the pointer.
    if (m_slide != kSlideIn && m_slide != kSlideShown) continue;
    // In touch play, nothing is picked unless the pointer is pressed or clicked.
    if (pointer.touchPlay && !pointer.pressed[0] && !pointer.click[0]) continue;
    MInventoryItem* under = nullptr;
    for (MInventoryItem* item : bar->items) {
      if (item->clickTask.Tag() != kTagTask || !item->clickTask.As<MTask>() ||
          item->clickTask.As<MTask>()->state != kTaskEnabled)
        continue;
      // The item centre goes through the interface camera. The box width is the tuning value, not
      // scaled by the camera, and the height is the item's height scaled by sy. An item at y 100
      // with height 80 and an identity camera is hit for py in [60, 140).
      const float cx = item->x * camera.sx + camera.tx, cy = item->y * camera.sy + camera.ty;
      const float w = t.inventoryClickWidth, h = item->height * camera.sy;
      if (px >= cx - w / 2 && px < cx + w / 2 && py >= cy - h / 2 && py < cy + h / 2) {
        under = item;
        break;
      }
    }
    // While a forced unheld item exists, only that item can be under the pointer.
    if (under && (!forced || forced == under)) {
      m_underPointer = under;
      // Hovering, which leads to clicks and takes, also needs a positive count and no pickups
      // still in flight.
      if (under->count > 0 && under->pendingPickups == 0) m_hovered = under;
    }
    // 3. Clicks on the bar.
    MInventoryItem* taken = ItemOf(values[kEvTakenObject]);
    const bool click = pointer.click[0] && !pointer.clickConsumed;
    const bool press = pointer.pressed[0];
    // A carried item is dropped by a click on empty bar space or on itself. With a forced item in
    // the touch pressed or tapped mode, the click is only consumed. A touch press alone turns the
    // mode into tapped. The world hover and use targets are cleared, so the scene beneath does not
    // react.
    if (taken && (!m_underPointer || m_underPointer == taken)) {
      if (click) {
        if (forced && (pointer.takeMode == kTakeTouchPressed || pointer.takeMode == kTakeTouchTapped)) {
          pointer.clickConsumed = true;
        } else {
          pointer.Untake(false);
          if (!m_underPointer) pointer.clickConsumed = true;
        }
      } else if (press && pointer.touchPlay) {
        pointer.takeMode = kTakeTouchTapped;
      }
      pointer.clickHover.Clear();
      pointer.lookHover.Clear();
      pointer.useTarget.Clear();
    }
    if (m_hovered && click) {
      // A click on a hovered item is offered to the inventory scene, and input stops if that
      // consumed the click.
      if (pointer.OfferScene(engine->Project().Scenes().inventory) && pointer.clickConsumed) return;
    } else if (m_hovered && pointer.touchPlay && press && !click && !m_hovered->itemScene) {
      pointer.Take(m_hovered->self, false);
      pointer.clickConsumed = true;
      return;
    } else if (m_hovered) {
      // Hovering alone still gives the inventory scene's tasks their hover calls and pointer.
      pointer.OfferScene(engine->Project().Scenes().inventory);
    }
  }
}

void MInventory::ScrollButtonClicks() {
  MEngine* engine = m_engine;
  // The check works from the task the pointer executed and compares that task's element with each
  // bar's scroll buttons.
  MTask* executed = engine->Pointer().executedTask;
  if (!executed) return;
  MElement* clicked = TaskElement(executed);
  if (!clicked) return;
  MScene* game = engine->World().InterfaceScene();
  int step = 0;
  if (game && game->script) {
    // The interface scene's items-visible variable sets the step when positive. It is capped at
    // 1e6 before the int conversion, and the tuning's scroll step is used otherwise.
    if (MVariable* v = game->script->Entry(kRowVariable, Words().inventoryItemsVisible, false))
      if (v->value.IsNumber() && v->value.number > 0) step = int(std::min(v->value.number, 1e6));
  }
  if (step <= 0) step = engine->Tuning().inventoryScrollStep;
  const int visible = VisibleSlots();
  for (int b = 0; b < m_barCount; ++b) {
    MInventoryBar* bar = m_bars[b].get();
    if (bar->scrollLeftElement && clicked == bar->scrollLeftElement) {
      engine->Scripts().Machine().CallEvent(Words().onScroll, nullptr, 0);
      // onScroll fires on every button click, even when the target is already at its limit.
      bar->scrollTarget = std::max(bar->scrollTarget - step, 0);
    } else if (bar->scrollRightElement && clicked == bar->scrollRightElement) {
      engine->Scripts().Machine().CallEvent(Words().onScroll, nullptr, 0);
      // The target is clamped to [0, ItemCount - visible]. With 10 items, 6 visible, target 3 and
      // step 6, it becomes min(9, 4) = 4.
      bar->scrollTarget = std::max(std::min(bar->scrollTarget + step, bar->ItemCount() - visible), 0);
    }
  }
}
