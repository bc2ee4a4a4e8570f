// Scene flow: transitions between play scenes, the switch with its asset batch, the scene slots and the
// waiting list.
#include "engine/scene_flow.h"

#include <algorithm>

#include "assets/asset_manager.h"
#include "core/log.h"
#include "core/names.h"
#include "scene/element.h"
#include "scene/scene.h"
#include "scene/scene_words.h"
#include "scene/scene_world.h"
#include "script/builtins.h"
#include "script/script.h"
#include "script/script_system.h"

namespace {

// The names the flow compares against or hands out, interned once.
struct FlowWords {
  // The flow compares these names by pointer (for example a waiting record's reason against
  // TRANSITION or GOTO), so every comparison must use the pointers from the one FlowWords instance
  // that Words() returns.
  MName* gotoReason = InternPermanent("GOTO");
  MName* openReason = InternPermanent("OPEN");
  MName* closeReason = InternPermanent("CLOSE");
  MName* transition = InternPermanent("TRANSITION");
  MName* playScene = InternPermanent("play scene");
  MName* openedZz = InternPermanent("opened zz");
  MName* openedItem = InternPermanent("opened item");
  MName* open = InternPermanent("open");
  MName* opened = InternPermanent("opened");
  MName* close = InternPermanent("close");
  MName* closed = InternPermanent("closed");
  MName* onClose = InternPermanent("on_close");
  MName* animateTransition = InternPermanent("animate_transition");
  MName* transitionScaleX = InternPermanent("transition_scale_x");
  MName* transitionScaleY = InternPermanent("transition_scale_y");
  MName* transitionCenterX = InternPermanent("transition_center_x");
  MName* transitionCenterY = InternPermanent("transition_center_y");
  MName* gotoScene = InternPermanent("goto_scene");
  MName* startup = InternPermanent("startup");
  MName* hud = InternPermanent("hud");
  MName* overHud = InternPermanent("over_hud");
  MName* overlay = InternPermanent("overlay");
};

// Built on the first call as a function-local static. The constructor calls it, so every name is
// interned before the flow does anything.
const FlowWords& Words() {
  static const FlowWords words;
  return words;
}

// The flow that the goto, open and close built-ins forward to. InstallBuiltins sets it, and the
// destructor of that same flow clears it; while it is null the built-ins do nothing.
MSceneFlow* g_flow = nullptr;

// A number of a scene variable; NaN and other values count as 0.
double NumberOf(const MValue& v) {
  // x == x is false only for NaN, so NaN becomes 0 here, as do values ToNumber turns into NaN.
  const double x = ToNumber(v);
  return x == x ? x : 0.0;
}

// Seconds in a scene variable as ticks (rounded half away from zero; non-numbers give 0), kept in the
// range of an int so that every comparison with a step counter is sound.
int TicksOf(const MValue& seconds) {
  // One second is 100 ticks. For example, 1.234 s gives 123.4 and rounds to 123 ticks, and 0.005 s
  // gives 0.5 and rounds to 1. The clamp to plus or minus one billion keeps the result within an
  // int.
  const int64_t ticks = RoundHalfAway(NumberOf(seconds) * 100.0);
  constexpr int64_t kLimit = 1000000000;
  return int(std::max(-kLimit, std::min(kLimit, ticks)));
}

float Clamp01(double x) { return x < 0.0 ? 0.0f : x > 1.0 ? 1.0f : float(x); }

// A linear search; the lists it serves hold a handful of scenes.
bool Contains(const std::vector<MScene*>& list, const MScene* scene) {
  return std::find(list.begin(), list.end(), scene) != list.end();
}

// Null scenes and scenes already in the list are skipped, so each scene is released or acquired at
// most once per list.
void AppendOnce(std::vector<MScene*>* list, MScene* scene) {
  if (scene && !Contains(*list, scene)) list->push_back(scene);
}

}  // namespace

// ---- waiting list

void MWaitingList::Add(const void* object, MName* reason, MName* name, MName* value, const MValue& extra) {
  // Records live in fixed blocks of kBlock records, and a new block is added only when every slot
  // is used. Record i sits in block i / kBlock at slot i % kBlock: with blocks of 16, record 37 is
  // block 2, slot 5. Earlier blocks are never reallocated.
  if (m_count == m_blocks.size() * kBlock) m_blocks.emplace_back(new MWaitRecord[kBlock]);
  MWaitRecord& r = m_blocks[m_count / kBlock][m_count % kBlock];
  r.object = object;
  r.reason = reason;
  r.name = name;
  r.value = value;
  r.extra = extra;
  ++m_count;
}

// Only the first m_count records are searched; slots left over from before a Clear are not.
bool MWaitingList::HasObject(const void* object) const {
  for (size_t i = 0; i < m_count; ++i) {
    if (At(i).object == object) return true;
  }
  return false;
}

// ---- construction and variables

MSceneFlow::MSceneFlow(MSceneWorld* world, MAssetManager* assets, const MSceneFlowHooks& hooks)
    : m_world(world), m_assets(assets), m_hooks(hooks) {
  // Each flow variable starts bound to the flow's own storage until BindVariable points it
  // elsewhere. WAITING starts as the number 0 rather than nil.
  Words();
  for (int i = 0; i < kFlowVariableCount; ++i) m_vars[i] = &m_own[i];
  m_own[kFlowWaiting] = MValue::Number(0);
}

MSceneFlow::~MSceneFlow() {
  // The global is cleared only if it still points here, so destroying a flow leaves a newer flow's
  // built-ins working.
  if (g_flow == this) g_flow = nullptr;
}

void MSceneFlow::InstallBuiltins() {
  // The last flow to call this receives every later goto, open and close.
  g_flow = this;
  MSetForwardedBuiltin("goto", MSceneFlowGoto);
  MSetForwardedBuiltin("open", MSceneFlowOpen);
  MSetForwardedBuiltin("close", MSceneFlowClose);
}

void MSceneFlow::BindVariable(MSceneFlowVariable which, MValue* storage) {
  // A null storage binds the variable back to the flow's own slot. The current value is copied
  // into the new storage, so rebinding keeps the value. Rebinding to the same place returns early,
  // before any copy.
  MValue* target = storage ? storage : &m_own[which];
  if (target == m_vars[which]) return;
  *target = *m_vars[which];
  m_vars[which] = target;
}

MScene* MSceneFlow::SceneOf(const MValue& value) {
  // Nil and values of any other tag give null; callers treat null as "not a scene".
  return value.Tag() == kTagScene ? value.As<MScene>() : nullptr;
}

// Writes into whatever storage the variable is currently bound to: the scene's self value, or nil
// for a null scene.
void MSceneFlow::SetScene(MSceneFlowVariable which, MScene* scene) {
  *m_vars[which] = scene ? scene->self : MValue();
}

// ---- hooks

void MSceneFlow::StopDragging() {
  // Each hook is optional; a missing hook makes the call do nothing.
  if (m_hooks.stopDragging) m_hooks.stopDragging(m_hooks.user);
}

void MSceneFlow::DropFrameTicks() {
  if (m_hooks.dropFrameTicks) m_hooks.dropFrameTicks(m_hooks.user);
}

// A null scene is skipped as well as a missing hook.
void MSceneFlow::DropDelayedSounds(MScene* scene) {
  if (scene && m_hooks.dropDelayedSounds) m_hooks.dropDelayedSounds(scene, m_hooks.user);
}

void MSceneFlow::FireSignal(MScene* scene, MName* name, bool now) {
  // A scene without a script, or without a signal of that name, is skipped, and so is a world
  // without scripts.
  MScriptSystem* scripts = m_world->Scripts();
  if (!scene || !scene->script || !scripts) return;
  MSignal* signal = scene->script->Signal(name, false);
  if (!signal) return;
  MScriptMachine& machine = scripts->Machine();
  if (!now) {
    // Due at the scene's current tick: it runs in the scene's next signal step.
    machine.ScheduleSignal(signal, 0.0);
    return;
  }
  // The machine's current script is swapped for the scene's and then restored, so the caller's
  // script is current again after the handler runs.
  MScript* saved = machine.script;
  machine.script = scene->script;
  machine.FireSignal(signal);
  machine.script = saved;
}

// Scenes such as hud, over_hud, overlay and startup are looked up by name in the world on each
// call; a missing one gives null.
MScene* MSceneFlow::SystemScene(MName* name) const { return m_world->FindScene(name); }

// ---- slots

MSceneSlot* MSceneFlow::ZoomSlot(MScene* scene) {
  // Slots are indexed by scene index and the vector grows on demand; a scene with a negative index
  // has no slot. Growing the vector can move every slot, so a returned pointer stays good only
  // until a larger index is asked for.
  if (!scene || scene->index < 0) return nullptr;
  const size_t index = size_t(scene->index);
  if (index >= m_zoomSlots.size()) m_zoomSlots.resize(index + 1);
  return &m_zoomSlots[index];
}

MSceneSlot& MSceneFlow::ItemSlot(const MValue& districtIndex) {
  // The district is rounded half away from zero. 1 and 2 select their own slots, and every other
  // value, including non-numbers, 0 and 3, uses slot 0. For example, 1.6 selects slot 2 and 2.5
  // rounds to 3, which selects slot 0.
  const int64_t district = districtIndex.IsNumber() ? RoundHalfAway(districtIndex.number) : 0;
  return m_items[district == 1 || district == 2 ? district : 0];
}

MSceneSlot* MSceneFlow::PlayItemSlot() {
  // Only a play scene whose kinds.gameplay is set has an item slot.
  MScene* play = PlayScene();
  if (!play || !play->kinds.gameplay) return nullptr;
  return &ItemSlot(play->Var(kVarDistrictIndex));
}

// Opening the scene that is already shown does nothing. If another scene is shown, it closes first
// over its own close_time, and the new scene waits in pending until AdvanceClosing opens it.
// Otherwise the new scene opens over its open_time. The OPEN record carries no object, so it never
// holds the slots itself.
void MSceneFlow::SlotOpen(MSceneSlot& slot, MScene* scene) {
  if (!scene || slot.open == scene) return;
  StopDragging();
  slot.pending = scene;
  slot.progress = 0;
  if (slot.open) {
    slot.state = MSceneSlot::kClosing;
    slot.duration = TicksOf(slot.open->Var(kVarCloseTime));
  } else {
    slot.state = MSceneSlot::kOpening;
    slot.duration = TicksOf(scene->Var(kVarOpenTime));
  }
  m_slotWait = true;
  m_waiting.Add(nullptr, Words().openReason, scene->name);
}

void MSceneFlow::SlotClose(MSceneSlot& slot, int ticks) {
  // on_close runs right away, before the slot changes state, so its handler still sees the slot
  // showing the scene.
  MScene* shown = slot.open;
  if (shown && shown->script) {
    MFunction* onClose = shown->script->Function(Words().onClose, false);
    MScriptSystem* scripts = m_world->Scripts();
    if (onClose && onClose->kind != kFunctionUndefined && scripts) {
      MScriptMachine& machine = scripts->Machine();
      MScript* saved = machine.script;
      machine.script = shown->script;
      machine.CallValue(onClose, nullptr, 0, MValue());
      machine.script = saved;
    }
  }
  // Clearing pending drops any open that was queued behind the closing scene.
  slot.pending = nullptr;
  slot.state = MSceneSlot::kClosing;
  slot.progress = 0;
  // A positive ticks value is the duration. A negative value means a duration of 1 with a forced
  // advance at the end of this call: the first advance begins closing, raises progress to 1 and,
  // since 1 reaches the duration, closes the scene before the call returns. Zero means the scene's
  // close_time, or kDefaultFadeTicks when nothing is shown.
  if (ticks != 0) {
    slot.duration = ticks < 0 ? 1 : ticks;
  } else {
    slot.duration = slot.open ? TicksOf(slot.open->Var(kVarCloseTime)) : kDefaultFadeTicks;
  }
  m_slotWait = true;
  m_waiting.Add(nullptr, Words().closeReason, slot.open ? slot.open->name : nullptr);
  if (ticks < 0) SlotAdvance(slot, true);
}

// IS_OPENED is set to 1 before Enter, so handlers of the open signal fired from Enter already see
// the scene as opened.
void MSceneFlow::SceneOpens(MScene* scene) {
  scene->Load();
  scene->Prepare();
  scene->Var(kVarIsOpened) = MValue::Number(1);
  scene->Enter();  // anchors, the `open` signal, hover amounts, element clocks
  scene->AcquireMedia(true, false);
  MLog(kLogDiagnostic, "Engine", "opened %s", scene->name ? scene->name->Text() : "");
  if (m_hooks.slotSceneChanged) m_hooks.slotSceneChanged(scene, true, m_hooks.user);
}

// The close signal runs immediately, and the slotSceneClosing hook runs after the handlers.
void MSceneFlow::SceneBeginsClosing(MScene* scene) {
  FireSignal(scene, Words().close, true);
  StopDragging();
  if (m_hooks.slotSceneClosing) m_hooks.slotSceneClosing(scene, m_hooks.user);
}

void MSceneFlow::SceneCloses(MScene* scene) {
  // The closed signal runs before sounds are stopped, IS_OPENED is cleared and media are released,
  // so its handlers still see the scene open with its media.
  FireSignal(scene, Words().closed, true);
  if (m_hooks.stopSceneSounds) m_hooks.stopSceneSounds(scene, m_hooks.user);
  scene->Var(kVarIsOpened) = MValue::Number(0);
  scene->ReleaseMedia();
  MLog(kLogDiagnostic, "Engine", "closed %s", scene->name ? scene->name->Text() : "");
  if (m_hooks.slotSceneChanged) m_hooks.slotSceneChanged(scene, false, m_hooks.user);
}

// Durations are compared with "reached or passed": a duration of 0, a negative one or one made from a
// non-number ends in the first advance instead of never.
void MSceneFlow::SlotAdvance(MSceneSlot& slot, bool force) {
  // The pointer refresh runs on every advance, even while the slot is held. force bypasses
  // m_slotWait, which SlotOpen and SlotClose set and HoldCheck clears.
  if (slot.open && m_hooks.refreshPointer) m_hooks.refreshPointer(slot.open, m_hooks.user);
  if (force || !m_slotWait) {
    if (slot.state == MSceneSlot::kOpening) {
      AdvanceOpening(slot);
    } else if (slot.state == MSceneSlot::kClosing) {
      AdvanceClosing(slot);
    }
  }
  // The zoom is applied on every advance while a scene is shown, idle or not, so an idle scene
  // stays at its full-size zoom.
  if (slot.open) ApplySlotZoom(slot);
}

// Handlers that run inside these steps (open, close, closed, on_close) may open or close the same slot
// again; a step goes on only while the slot still shows the scene it began with.
void MSceneFlow::AdvanceOpening(MSceneSlot& slot) {
  // A pending scene becomes the shown one at the first advance. The active scene is recomputed at
  // once so the input goes to it.
  if (slot.pending) {
    slot.open = slot.pending;
    slot.pending = nullptr;
    RecomputeActiveScene();
  }
  MScene* scene = slot.open;
  // Example with a duration of 3: advance 1 opens the scene and sets the fraction to 1/3; advance
  // 2 gives 2/3; advance 3 reaches 3, the slot becomes idle with fraction 1 and opened fires. A
  // duration of 0 ends at advance 1.
  if (slot.progress == 0 && scene) {
    SceneOpens(scene);
    if (slot.state != MSceneSlot::kOpening || slot.open != scene) return;
  }
  ++slot.progress;
  OpeningProgress(slot, scene);
}

void MSceneFlow::OpeningProgress(MSceneSlot& slot, MScene* scene) {
  // opened fires only after the slot is marked idle, so its handler may open or close this slot
  // again.
  if (slot.progress >= slot.duration) {
    slot.state = MSceneSlot::kIdle;
    slot.fraction = 1.0f;
    FireSignal(scene, Words().opened, true);
  } else {
    slot.fraction = Clamp01(double(slot.progress) / slot.duration);
  }
}

// Example with a duration of 2: advance 1 begins closing and sets the fraction to 0.5; advance 2
// reaches 2, and the scene closes and loses its delayed sounds.
void MSceneFlow::AdvanceClosing(MSceneSlot& slot) {
  MScene* scene = slot.open;
  if (slot.progress == 0 && scene) {
    SceneBeginsClosing(scene);
    if (slot.state != MSceneSlot::kClosing || slot.open != scene) return;
  }
  ++slot.progress;
  if (slot.progress < slot.duration) {
    slot.fraction = Clamp01(1.0 - double(slot.progress) / slot.duration);
    return;
  }
  if (scene) {
    SceneCloses(scene);
    DropDelayedSounds(scene);
    if (slot.open != scene) return;  // a handler closed it already
  }
  // The active scene is recomputed once the slot is empty and again after the pending scene takes
  // it, so the active scene never names a closed scene.
  slot.open = nullptr;
  slot.fraction = 0.0f;
  slot.state = MSceneSlot::kIdle;
  RecomputeActiveScene();
  MScene* next = slot.pending;
  if (!next) return;
  slot.open = next;
  slot.pending = nullptr;
  RecomputeActiveScene();
  slot.state = MSceneSlot::kOpening;
  // Progress starts at 1 because SceneOpens runs in this same advance; this advance counts as the
  // first opening step, so a duration of 1 finishes opening here.
  slot.progress = 1;
  slot.duration = TicksOf(next->Var(kVarOpenTime));
  SceneOpens(next);
  if (slot.state != MSceneSlot::kOpening || slot.open != next) return;
  OpeningProgress(slot, next);
}

// The zoom of a slot's scene: it grows out of its zoom element (or the screen centre) as it opens; the
// play scene may zoom along (Zoom_camera_scale, Zoom_camera_offset); a script may take over.
void MSceneFlow::ApplySlotZoom(MSceneSlot& slot) {
  MScene* s = slot.open;
  // With a 640 by 480 screen, w2 = 320 and h2 = 240. px and py start at the screen centre.
  const float w2 = m_world->Settings().screenWidth * 0.5f;
  const float h2 = m_world->Settings().screenHeight * 0.5f;
  const float f = slot.fraction;
  float px = w2, py = h2;
  const MValue& zoomElement = s->Var(kVarZoomElement);
  MElement* e = zoomElement.Tag() == kTagElement ? zoomElement.As<MElement>() : nullptr;
  if (e && e->scene) {
    const MSceneCamera& cam = e->scene->cameraTransform;
    // The zoom element's position is put through its own scene's camera (sx·absX + tx) to get
    // screen coordinates.
    px = cam.sx * e->absX + cam.tx;
    py = cam.sy * e->absY + cam.ty;
  }
  MScene* play = PlayScene();
  if (play && e) {
    // The play scene's camera follows only when a zoom element exists. Values are rounded to
    // hundredths, so a magnitude under 0.005 counts as off. Example: Zoom_camera_scale 0.2 at f =
    // 0.5 gives a play zoom of 1.1. With px = 420, f = 1 and an offset of 0.5, the play centre
    // becomes 320 + (320 − 420)·0.5 = 270.
    const double c = NumberOf(s->Var(kVarZoomCameraScale));
    if (RoundHalfAway(c * 100.0) != 0) play->zoomX = play->zoomY = float(f * c + 1.0);
    const double o = NumberOf(s->Var(kVarZoomCameraOffset));
    if (RoundHalfAway(o * 100.0) != 0) {
      play->zoomCentreX = float(w2 + (w2 - px) * f * o);
      play->zoomCentreY = float(h2 + (h2 - py) * f * o);
    }
  }
  MScriptSystem* scripts = m_world->Scripts();
  MFunction* animate = s->script ? s->script->Function(Words().animateTransition, false) : nullptr;
  // The script takes over only while f < 1. Once the slot is fully open, the formula below gives
  // zoom 1 centred on the screen.
  if (animate && animate->kind != kFunctionUndefined && f < 1.0f && scripts) {
    const MValue args[3] = {MValue::Number(f), MValue::Number(px), MValue::Number(py)};
    MScriptMachine& machine = scripts->Machine();
    MScript* saved = machine.script;
    machine.script = s->script;
    machine.CallValue(animate, args, 3, MValue());
    machine.script = saved;
    const FlowWords& w = Words();
    auto member = [&](MName* name, float fallback) {
      const MValue& v = animate->members.Get(name);
      // v.number == v.number rejects NaN, so a NaN member falls back like a missing one.
      return v.IsNumber() && v.number == v.number ? float(v.number) : fallback;
    };
    // The results are read from members that animate_transition set on its own function value; an
    // unset member gives zoom 1 or the screen centre.
    s->zoomX = member(w.transitionScaleX, 1.0f);
    s->zoomY = member(w.transitionScaleY, 1.0f);
    s->zoomCentreX = member(w.transitionCenterX, w2);
    s->zoomCentreY = member(w.transitionCenterY, h2);
    return;
  }
  // The zoom goes from zx at f = 0 to 1 at f = 1, and the centre goes from the element to the
  // screen centre. Example: zoom_scale 1, zoom_scale_x 0.5 and f = 0.5 give zoomX = 0.5·0.5 + 0.5
  // = 0.75.
  const double z = NumberOf(s->Var(kVarZoomScale));
  const double zx = NumberOf(s->Var(kVarZoomScaleX)) * z;
  const double zy = NumberOf(s->Var(kVarZoomScaleY)) * z;
  s->zoomX = float((1.0 - zx) * f + zx);
  s->zoomY = float((1.0 - zy) * f + zy);
  s->zoomCentreX = (w2 - px) * f + px;
  s->zoomCentreY = (h2 - py) * f + py;
}

void MSceneFlow::AdvanceSlots() {
  // Only the play scene's zoom slot and its district's item slot move; the slots of other scenes
  // and districts stay frozen where they are. All overlay slots move.
  if (MSceneSlot* zoom = ZoomSlot(PlayScene())) SlotAdvance(*zoom, false);
  if (MSceneSlot* item = PlayItemSlot()) SlotAdvance(*item, false);
  for (MSceneSlot& overlay : m_overlays) SlotAdvance(overlay, false);
}

// ---- what scripts start

void MSceneFlow::Open(MScene* scene) {
  // Zoom zones go to their parent's zoom slot (nothing happens if the parent has no index), and
  // items go to the play scene's district slot. Every other scene is an overlay, placed by its
  // layer.
  if (!scene) return;
  if (scene->kinds.zoomZone) {
    if (MSceneSlot* slot = ZoomSlot(scene->parent)) SlotOpen(*slot, scene);
    return;
  }
  if (scene->kinds.item) {
    if (MScene* play = PlayScene()) SlotOpen(ItemSlot(play->Var(kVarDistrictIndex)), scene);
    return;
  }
  int64_t layer = RoundHalfAway(NumberOf(scene->Var(kVarLayer)));
  // An out-of-range layer is logged and clamped: a negative layer uses 0, and a layer past the
  // last uses the last.
  if (layer < 0 || layer >= kOverlaySlots) {
    MLog(1, "Engine", "Layer %lld of scene %s is outside the overlay layers 0 to %d", (long long)layer,
         scene->name->Text(), kOverlaySlots - 1);
    layer = layer < 0 ? 0 : kOverlaySlots - 1;
  }
  SlotOpen(m_overlays[layer], scene);
}

void MSceneFlow::Close(int ticks) {
  // Each call closes exactly one thing: first the highest overlay that is open and not already
  // closing, then the item scene, then the play scene's zoom zone.
  for (int layer = kOverlaySlots - 1; layer >= 0; --layer) {
    MSceneSlot& slot = m_overlays[layer];
    if (slot.open && slot.state != MSceneSlot::kClosing) {
      SlotClose(slot, ticks);
      return;
    }
  }
  MScene* play = PlayScene();
  if (!play) return;
  MSceneSlot& item = ItemSlot(play->Var(kVarDistrictIndex));
  if (item.open) {
    SlotClose(item, ticks);
    return;
  }
  MSceneSlot* zoom = ZoomSlot(play);
  if (zoom && zoom->open) SlotClose(*zoom, ticks);
}

void MSceneFlow::Goto(MScene* target, MElement* portal, double grey) {
  // Goto also accepts a portal element with no target: its goto_scene variable names the scene,
  // and a non-scene value there ends the call.
  if (!target && portal) target = SceneOf(portal->variables.Get(Words().gotoScene));
  if (!target) return;
  // running is the scene the current transition heads to (while fading out) or has just entered
  // (while fading in); a goto to it is ignored.
  MScene* running = m_state == kFadingOut ? NextPlayScene() : m_state == kFadingIn ? PlayScene() : nullptr;
  if (running == target) return;
  StopDragging();
  MScene* play = PlayScene();
  SetScene(kFlowNextPlayScene, target);
  m_portal = portal;
  // A NaN grey becomes 0; any other value is clamped to [0, 1].
  m_grey = grey == grey ? Clamp01(grey) : 0.0f;
  m_musicChanges = m_hooks.musicChanges ? m_hooks.musicChanges(play, target, m_hooks.user) : false;
  m_waiting.Add(nullptr, Words().gotoReason, target->name);
  // A goto while fading out only changes the target.
  if (m_state == kFadingOut) return;
  // A load fade uses kLoadFadeTicks. Otherwise the play scene's close_time is used, with negatives
  // treated as 0, or 0 when there is no play scene, which makes the next step end the fade-out at
  // once.
  const int length = m_loadFade ? kLoadFadeTicks : play ? std::max(0, TicksOf(play->Var(kVarCloseTime))) : 0;
  // The close signal is scheduled rather than run, so it fires in the play scene's next signal
  // step.
  FireSignal(play, Words().close, false);
  if (m_state == kFadingIn) {
    // Turn back from the brightness reached so far.
    const int last = std::max(0, length - 1);
    const int64_t step = RoundHalfAway((1.0 - m_fade) * last);
    m_step = int(std::max<int64_t>(0, std::min<int64_t>(last, step)));
  } else {
    m_step = 0;
  }
  m_length = length;
  m_state = kFadingOut;
}

// ---- transition

void MSceneFlow::TransitionStep() {
  if (MScene* play = PlayScene()) {
    if (m_hooks.updatePlayScene) m_hooks.updatePlayScene(play, m_hooks.user);
  }
  // A fade-out is held, without advancing, while UpdateWaitingList reports that the play scene
  // waits; a fade-in is never held.
  const bool held = m_state == kFadingOut && m_playSceneWaits;
  if (!held && m_state == kFadingOut) {
    // Example with length 3: step 1 gives fade 0.5, step 2 gives fade 0 and drops frame ticks, and
    // step 3 ends the fade-out. With length 1 the first step ends it.
    ++m_step;
    if (m_step >= m_length) {
      EndFadeOut();
    } else if (m_step < m_length - 1) {
      m_fade = float(1.0 - double(m_step) / (m_length - 1));
    } else {
      m_fade = 0.0f;
      DropFrameTicks();
    }
  } else if (!held && m_state == kFadingIn) {
    // Step s gives the brightness (s − 1)/(length − 1). Example with length 3: step 1 gives 0 and
    // drops frame ticks, step 2 gives 0.5, and step 3 makes the flow idle at full brightness and
    // fires opened.
    ++m_step;
    if (m_step >= m_length) {
      m_state = kIdle;
      m_fade = 1.0f;
      m_grey = 0.0f;
      m_musicChanges = false;
      FireSignal(PlayScene(), Words().opened, true);
    } else {
      m_fade = float(double(m_step - 1) / (m_length - 1));
      if (m_step == 1) DropFrameTicks();
    }
  }
  ApplyCameraZoom();
}

void MSceneFlow::EndFadeOut() {
  // Overlays close and closed fires while the old scene is still the play scene, so those handlers
  // run in the scene being left.
  StopDragging();
  CloseIdleOverlays();
  FireSignal(PlayScene(), Words().closed, true);
  Switch();
  StartFadeIn();
}

void MSceneFlow::StartFadeIn() {
  // The length comes from the new play scene, since Switch has already replaced it. Clearing the
  // portal ends the camera zoom of ApplyCameraZoom.
  MScene* play = PlayScene();
  m_step = 0;
  m_length = m_loadFade ? kLoadFadeTicks : play ? TicksOf(play->Var(kVarOpenTime)) : kDefaultFadeTicks;
  m_loadFade = false;
  m_state = kFadingIn;
  m_fade = 0.0f;
  m_portal = nullptr;
}

void MSceneFlow::CloseIdleOverlays() {
  // Top layer first; the search starts again after each close (a handler may open or close others).
  for (int round = 0; round < kOverlaySlots * 4; ++round) {
    int layer = kOverlaySlots - 1;
    while (layer >= 0 && !m_overlays[layer].FullyOpen()) --layer;
    if (layer < 0) return;
    SlotClose(m_overlays[layer], -1);
  }
}

void MSceneFlow::ApplyCameraZoom() {
  // The play zoom is reset on every step; only a fade-out through a portal with a scene zooms it.
  MScene* play = PlayScene();
  if (!play) return;
  const float w2 = m_world->Settings().screenWidth * 0.5f;
  const float h2 = m_world->Settings().screenHeight * 0.5f;
  play->zoomX = play->zoomY = 1.0f;
  play->zoomCentreX = w2;
  play->zoomCentreY = h2;
  if (m_state != kFadingOut || !m_portal || !m_portal->scene) return;
  const double z = m_cameraZoom;
  const double f = m_fade;
  const MSceneCamera& cam = m_portal->scene->cameraTransform;
  const double x = cam.sx * m_portal->absX + cam.tx;
  const double y = cam.sy * m_portal->absY + cam.ty;
  play->zoomX = play->zoomY = float((1.0 - z) * f + z);
  // Example: w2 = 320, portal x = 420 and zoom z = 2 give cx = 320 − 100 = 220; at fade 0.5 the
  // zoom is 1.5 and the centre is 270.
  const double cx = w2 - (x - w2) * (z - 1.0);
  const double cy = h2 - (y - h2) * (z - 1.0);
  play->zoomCentreX = float(cx + (w2 - cx) * f);
  play->zoomCentreY = float(cy + (h2 - cy) * f);
}

// ---- switch

// The scenes whose media a play scene brings along: itself, its item scene, the interface scenes it
// uses, the fully open overlays.
void MSceneFlow::CollectLoaded(MScene* play, std::vector<MScene*>* out) {
  out->clear();
  if (!play) return;
  AppendOnce(out, play);
  // Only a gameplay scene brings its district's item scene along.
  if (play->kinds.gameplay) AppendOnce(out, ItemSlot(play->Var(kVarDistrictIndex)).open);
  // noHud 0 keeps hud and over_hud, 1 keeps only over_hud, and 2 or more keeps neither. For
  // example, 1 passes 1 < 1.5 but fails 1 < 0.5.
  const double noHud = NumberOf(play->Var(kVarNoHud));
  if (noHud < 0.5) AppendOnce(out, SystemScene(Words().hud));
  if (noHud < 1.5) AppendOnce(out, SystemScene(Words().overHud));
  for (MSceneSlot& slot : m_overlays) {
    if (slot.FullyOpen()) AppendOnce(out, slot.open);
  }
  AppendOnce(out, SystemScene(Words().overlay));
}

void MSceneFlow::Switch() {
  MScene* old = PlayScene();
  MScene* target = NextPlayScene();
  // With no next scene, startup is used only if its kinds.play is set, and the music then counts
  // as changed.
  if (!target) {
    MScene* startup = SystemScene(Words().startup);
    if (startup && startup->kinds.play) {
      target = startup;
      m_musicChanges = true;
    }
  }
  if (m_hooks.beforeSwitch) m_hooks.beforeSwitch(m_musicChanges, m_hooks.user);
  CloseIdleOverlays();
  DropDelayedSounds(old);
  // With no scene to enter, the play scene stays as it was and only the next scene is cleared.
  if (!target) {
    SetScene(kFlowNextPlayScene, nullptr);
    MLog(1, "Engine", "There is no scene to enter");
    return;
  }

  // Re-entering the same scene without a load or reenter releases and acquires nothing; it only
  // runs Load, Prepare and Enter again below.
  const bool changed = target != old || m_loadRequest != 0 || m_reenter;
  m_reenter = false;
  const bool batch = changed && m_assets;
  if (batch) m_assets->BeginDeferred();
  m_released.clear();
  if (changed) {
    CollectLoaded(old, &m_released);
    // Interface scenes keep the media acquired at start-up for the whole run.
    m_released.erase(std::remove_if(m_released.begin(), m_released.end(),
                                    [](MScene* s) { return s->kinds.system != 0; }),
                     m_released.end());
    for (MScene* scene : m_released) scene->ReleaseMedia();
  }

  // The requests are copied and zeroed before the hook, so a request made during the hook waits
  // for the next switch. m_switching makes MoveAfterLoad inside the hook record its target instead
  // of starting a goto.
  const int save = m_saveRequest, load = m_loadRequest;
  m_saveRequest = m_loadRequest = 0;
  m_loadTarget = nullptr;
  m_switching = true;
  if ((save || load) && m_hooks.carryOutRequests) m_hooks.carryOutRequests(save, load, m_hooks.user);
  m_switching = false;
  // A game loaded here goes on in the scene it was saved in, with the fade of a load.
  if (m_loadTarget) {
    // When the load moves to another scene, music is judged again from the old scene to the loaded
    // one.
    if (m_loadTarget != target && m_hooks.musicChanges)
      m_musicChanges = m_hooks.musicChanges(old, m_loadTarget, m_hooks.user);
    target = m_loadTarget;
    m_loadTarget = nullptr;
    m_loadFade = true;
  }

  // The previous play scene is updated only when the scene actually changes.
  if (old && old != target) m_previousPlay = old;
  SetScene(kFlowPlayScene, target);
  MScene* top = target;
  // The main scene is the top of the parent chain, followed for at most 64 steps so a parent cycle
  // cannot hang the switch.
  for (int depth = 0; top->parent && depth < 64; ++depth) top = top->parent;
  SetScene(kFlowMainScene, top);
  RecomputeActiveScene();
  SetScene(kFlowNextPlayScene, nullptr);

  m_acquired.clear();
  if (changed) {
    CollectLoaded(target, &m_acquired);
    for (MScene* scene : m_acquired) {
      // Interface scenes are skipped because they keep their start-up media. A scene in both sets
      // is released above and acquired again here, inside the same deferred batch when there is an
      // asset manager.
      if (scene->kinds.system) continue;
      scene->Load();
      scene->Prepare();
      scene->AcquireMedia(true, false);
    }
  }
  if (batch) m_assets->EndDeferred();

  // Every scene whose media went (and the zoom zones that went with it) loses its delayed sounds, so
  // no delayed sound outlives the media it plays.
  for (size_t i = 0; i < m_released.size(); ++i) {
    MScene* scene = m_released[i];
    if (Contains(m_acquired, scene)) continue;
    if (scene != old) DropDelayedSounds(scene);
    for (MScene* zone : m_world->Scenes()) {
      if (zone && zone->parent == scene && zone->kinds.zoomZone && !Contains(m_released, zone)) {
        m_released.push_back(zone);
      }
    }
  }

  // Load, Prepare and Enter run on every switch, including a re-entry of the same scene.
  target->Load();
  target->Prepare();
  target->Enter();
  MLog(kLogDiagnostic, "Engine", "entered %s", target->name ? target->name->Text() : "");
  if (m_hooks.afterSwitch) m_hooks.afterSwitch(target, m_musicChanges, m_hooks.user);
}

void MSceneFlow::MoveAfterLoad(MScene* target) {
  if (!target) return;
  // Inside a switch only the target is recorded; Switch reads it after the request hook.
  if (m_switching) {
    m_loadTarget = target;
    return;
  }
  // reenter makes the next switch count as changed even if the loaded scene is the play scene.
  // Goto returns early when the transition already heads there, and the flags stay set for that
  // switch.
  m_loadFade = true;
  m_reenter = true;
  // A transition already heading there keeps going; another one turns towards the loaded scene.
  Goto(target, nullptr, 0.0);
}

void MSceneFlow::ShowInZoomSlot(MScene* scene, MScene* zoom) {
  MSceneSlot* slot = ZoomSlot(scene);
  if (!slot) return;
  // A different scene already shown gets its sounds stopped and IS_OPENED cleared. Its media are
  // released unless it is the play scene itself.
  if (slot->open && slot->open != zoom) {
    // Closed without its handlers: the loaded state, not the closing, decides what the game holds.
    MScene* shown = slot->open;
    if (m_hooks.stopSceneSounds) m_hooks.stopSceneSounds(shown, m_hooks.user);
    shown->Var(kVarIsOpened) = MValue::Number(0);
    if (shown != PlayScene()) shown->ReleaseMedia();
  }
  // The slot is set straight to idle and fully shown (or empty for a null zoom), with no
  // transition. The new scene is loaded and marked opened but not entered, and its media are not
  // acquired here.
  slot->open = zoom;
  slot->pending = nullptr;
  slot->state = MSceneSlot::kIdle;
  slot->progress = slot->duration = 0;
  slot->fraction = zoom ? 1.0f : 0.0f;
  if (zoom) {
    zoom->Load();
    zoom->Prepare();
    zoom->Var(kVarIsOpened) = MValue::Number(1);
  }
  RecomputeActiveScene();
}

void MSceneFlow::EnterFirstScene(MScene* scene) {
  SetScene(kFlowNextPlayScene, scene);
  // The first scene always counts as a music change. A fade-in starts only if Switch found a scene
  // to enter.
  m_musicChanges = true;
  Switch();
  if (PlayScene()) StartFadeIn();
}

// ---- per tick

void MSceneFlow::HoldCheck() {
  MScene* active = ActiveScene();
  // The slot hold ends unless some waiting record names the active scene as its object. The flow's
  // own records carry no object, so they never prolong it.
  if (!active || m_waiting.Count() == 0 || !m_waiting.HasObject(active)) m_slotWait = false;
}

void MSceneFlow::RecomputeActiveScene() {
  MScene* active = nullptr;
  // The highest open overlay wins; then the district's item scene, then the zoom zone, then the
  // play scene itself. The result is null only with no overlay and no play scene.
  for (int layer = kOverlaySlots - 1; layer >= 0 && !active; --layer) active = m_overlays[layer].open;
  MScene* play = PlayScene();
  if (!active && play) {
    MSceneSlot* item = PlayItemSlot();
    MSceneSlot* zoom = ZoomSlot(play);
    if (item && item->open) {
      active = item->open;
    } else if (zoom && zoom->open) {
      active = zoom->open;
    } else {
      active = play;
    }
  }
  SetScene(kFlowActiveScene, active);
}

void MSceneFlow::Step() {
  // The transition runs first, so the slots advanced in this step are those of the play scene it
  // may have just switched to.
  TransitionStep();
  HoldCheck();
  RecomputeActiveScene();
  AdvanceSlots();
}

void MSceneFlow::UpdateWaitingList() {
  const FlowWords& w = Words();
  MScene* play = PlayScene();
  // WAITING reflects every record gathered since the last call, including the flow's own records
  // re-added at the end of that call.
  m_somethingWaits = m_waiting.Count() > 0;
  // The records of the transition itself do not hold it back.
  m_playSceneWaits = false;
  m_playSceneBusy = false;
  for (size_t i = 0; i < m_waiting.Count() && play; ++i) {
    const MWaitRecord& r = m_waiting.At(i);
    if (r.name != play->name) continue;
    m_playSceneBusy = true;
    // Only records that name the play scene with a reason other than TRANSITION or GOTO hold its
    // fade-out.
    if (r.reason != w.transition && r.reason != w.gotoReason) m_playSceneWaits = true;
  }
  m_waiting.Clear();
  *m_vars[kFlowWaiting] = MValue::Number(m_somethingWaits ? 1 : 0);
  // Re-added on every call while a transition runs, so WAITING stays 1 from start to end of the
  // transition.
  if (play && m_state != kIdle) m_waiting.Add(nullptr, w.transition, play->name, w.playScene);
  // Every open zoom, item and overlay scene is recorded for as long as it is open: WAITING stays 1 while
  // one covers the play scene. The records name those scenes, not the play scene, and have no object,
  // so they hold back neither the input of the scenes nor the slots.
  auto open = [](const MSceneSlot* slot) { return slot && slot->open; };
  MSceneSlot* zoom = play ? ZoomSlot(play) : nullptr;
  if (open(zoom)) m_waiting.Add(nullptr, w.transition, zoom->open->name, w.openedZz);
  for (MSceneSlot& slot : m_overlays) {
    if (open(&slot)) m_waiting.Add(nullptr, w.transition, slot.open->name, w.openedZz);
  }
  MSceneSlot* item = PlayItemSlot();
  if (open(item)) m_waiting.Add(nullptr, w.transition, item->open->name, w.openedItem);
  RecomputeActiveScene();
}

// ---- built-ins

// goto and open of something that is not a scene (a misspelt or missing scene reads as nil) do nothing;
// the game maker is told.
static void ReportNotAScene(MScriptMachine& machine, const char* builtin, const MValue& what) {
  std::string text;
  // Nil is reported with its own wording; any other value is printed through the machine's text
  // conversion.
  if (what.IsNull())
    text = "nil (no such scene)";
  else
    machine.AppendText(what, &text);
  MLog(kLogError, "Engine", "%s: %s is not a scene", builtin, text.c_str());
}

void MSceneFlowGoto(MScriptMachine& machine, int argc, const MValue* args) {
  if (!g_flow) return;
  const MValue what = argc > 0 ? args[0] : MValue();
  MScene* target = MSceneFlow::SceneOf(what);
  MElement* portal = what.Tag() == kTagElement ? what.As<MElement>() : nullptr;
  // A wrong argument is logged and then still passed on; Goto returns when it gets neither a scene
  // nor a usable portal.
  if (!target && !portal) ReportNotAScene(machine, "goto", what);
  if (!target && portal && !MSceneFlow::SceneOf(portal->variables.Get(Words().gotoScene))) {
    MLog(kLogError, "Engine", "goto: the element $%s has no scene in goto_scene", portal->name ? portal->name->Text() : "");
  }
  // A missing or non-number second argument gives no grey.
  const double grey = argc > 1 && args[1].IsNumber() ? args[1].number : 0.0;
  g_flow->Goto(target, portal, grey);
}

void MSceneFlowOpen(MScriptMachine& machine, int argc, const MValue* args) {
  if (!g_flow) return;
  MScene* scene = argc > 0 ? MSceneFlow::SceneOf(args[0]) : nullptr;
  // Open returns at once for null, so a wrong argument only produces the log entry.
  if (!scene) ReportNotAScene(machine, "open", argc > 0 ? args[0] : MValue());
  g_flow->Open(scene);
}

void MSceneFlowClose(MScriptMachine&, int argc, const MValue* args) {
  if (!g_flow) return;
  // A missing, non-number or NaN argument gives 0, which means the scene's own close_time. A
  // negative value closes at once. Otherwise seconds become ticks: 0.5 gives 50, while 0.004
  // rounds to 0 and so also falls back to close_time.
  int ticks = 0;
  if (argc > 0 && args[0].IsNumber() && args[0].number == args[0].number) {
    const double seconds = args[0].number;
    ticks = seconds < 0.0 ? -1 : TicksOf(args[0]);
  }
  g_flow->Close(ticks);
}
