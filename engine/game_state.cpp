// The game-state section: play scene, global elements, inventory lists, played scenes, sound slots.
#include "engine/game_state.h"

#include "core/log.h"
#include "engine/engine.h"
#include "engine/inventory.h"
#include "engine/scene_flow.h"
#include "engine/sound_control.h"
#include "scene/element.h"
#include "scene/scene.h"
#include "scene/scene_state.h"
#include "scene/scene_world.h"
#include "script/script.h"
#include "script/script_stream.h"
#include "script/script_system.h"

namespace {

// Lists of the section end with an empty text; an absent one ends them as well.
bool EndOfList(const MName* name) { return !name || name->Length() == 0; }

void WriteEnd(MScriptStream& s) {
  MName* empty = Intern("");
  s.SyncText(&empty);
}

bool IsSystem(const MScene* scene) { return scene && scene->kinds.system; }

}  // namespace

bool MScenePlayed(const MScene* scene) { return scene && scene->view.updates > 0; }

bool MEngineGameState::ResetState() const {
  MScript* global = m_engine->Scripts().Global();
  MName* name = Names().Find("?reset_state");
  MVariable* v = global && name ? global->Entry(kRowVariable, name, false) : nullptr;
  return v && v->value.IsNumber() && v->value.number > 0.5;
}

bool MEngineGameState::SyncGameState(MScriptStream& s) {
  // A read changes the game only when references resolve (not while a file is inspected); `?reset_state`
  // keeps the running game's scenes and sounds.
  const bool apply = s.Writing() || (s.resolveReferences && !ResetState());
  m_moveTo = nullptr;
  const bool good = SyncPlayScene(s, apply) && SyncGlobalElements(s, apply) && SyncInventoryLists(s, apply) &&
                    SyncPlayedScenes(s, apply) && SyncSoundSlots(s, apply);
  // The move starts once the whole state is in: leaving the play scene fires its `close` signal, which
  // must not be replaced by the signals the scene's state brings.
  if (good && m_moveTo) m_engine->Flow().MoveAfterLoad(m_moveTo);
  m_moveTo = nullptr;
  return good;
}

// 1. The current play scene, unless it is a system scene. Reading moves there.
bool MEngineGameState::SyncPlayScene(MScriptStream& s, bool apply) {
  MSceneFlow& flow = m_engine->Flow();
  MScene* play = nullptr;
  if (s.Writing()) {
    // A transition under way saves where it goes.
    play = flow.NextPlayScene() ? flow.NextPlayScene() : flow.PlayScene();
    if (IsSystem(play)) play = nullptr;
  }
  MSyncSceneRef(s, &m_engine->World(), &play, apply);
  if (s.Failed()) return false;
  if (s.Reading() && apply && play && !IsSystem(play)) m_moveTo = play;
  return s.Checkpoint();
}

// 2. The global elements: the changed elements of the interface scene, each by name and element state.
bool MEngineGameState::SyncGlobalElements(MScriptStream& s, bool apply) {
  MScene* interface = m_engine->World().InterfaceScene();
  if (s.Writing()) {
    if (interface) {
      for (MElement* e : interface->elements) {
        if (e && (e->flags & kElementScriptChanged)) MTransferElementState(e, s);
        if (s.Failed()) return false;
      }
    }
    MName* end = nullptr;
    s.SyncText(&end);
    return !s.Failed() && s.Checkpoint();
  }
  while (!s.Failed()) {
    MName* name = nullptr;
    s.SyncText(&name);
    if (s.Failed() || !name) break;
    MElement* e = apply && interface ? interface->FindElement(name) : nullptr;
    if (e) {
      e->flags |= kElementScriptChanged;
      MTransferElementState(e, s);
    } else if (interface) {
      MSkipElementState(interface, s);
    } else {
      MScene scratch(&m_engine->World());
      MSkipElementState(&scratch, s);
    }
  }
  return !s.Failed() && s.Checkpoint();
}

// 3. The inventory lists: the item names of each bar's list, each ended by an empty text.
bool MEngineGameState::SyncInventoryLists(MScriptStream& s, bool apply) {
  MInventory& inventory = m_engine->Inventory();
  if (s.Writing() || apply) {
    if (!inventory.SyncLists(s)) return false;
  } else {
    // Read past the lists without touching the bars (inspection, or `?reset_state`).
    for (int b = 0; b < inventory.BarCount(); ++b) {
      for (;;) {
        MName* name = nullptr;
        s.SyncText(&name);
        if (s.Failed()) return false;
        if (!name || !name->Text()[0]) break;
      }
    }
  }
  return !s.Failed() && s.Checkpoint();
}

// 4. The played scenes: name and scene state of each; a state that cannot apply goes to a temporary scene.
bool MEngineGameState::SyncPlayedScenes(MScriptStream& s, bool apply) {
  MSceneWorld& world = m_engine->World();
  if (s.Writing()) {
    for (MScene* scene : world.Scenes()) {
      if (!scene || !scene->name || !MScenePlayed(scene)) continue;
      MName* name = scene->name;
      s.SyncText(&name);
      if (!MTransferSceneState(scene, s)) return false;
    }
    WriteEnd(s);
    return !s.Failed() && s.Checkpoint();
  }
  while (!s.Failed()) {
    MName* name = nullptr;
    s.SyncText(&name);
    if (s.Failed() || EndOfList(name)) break;
    MScene* scene = apply ? world.FindScene(name) : nullptr;
    if (scene && scene != world.InterfaceScene() && scene != world.SplashScene()) {
      // A scene this run has not shown yet gets its elements first, so the state lands on them.
      scene->Load();
      scene->Prepare();
      MTransferSceneState(scene, s);
    } else {
      if (apply) MLog(kLogError, "Savegame", "Saved state of scene %s dropped: the game has no such scene", name->Text());
      MSkipSceneState(&world, name, s);
    }
  }
  return !s.Failed() && s.Checkpoint();
}

// 5. Ten sound slots: the music (the one coming next while a change is under way), the ambient sound,
// eight free. Reading restarts them at full volume.
bool MEngineGameState::SyncSoundSlots(MScriptStream& s, bool apply) {
  MSoundControl& sound = m_engine->Sound();
  const int slots = s.Version() < 85 && s.Reading() ? 1 : kSoundSlots;
  for (int i = 0; i < slots && !s.Failed(); ++i) {
    MValue v;
    if (s.Writing()) {
      MSceneSound* held = nullptr;
      if (i == 0) held = sound.NextMusic() ? sound.NextMusic() : sound.MusicState() != MSoundControl::kMusicIdle ? sound.CurrentMusic() : nullptr;
      if (i == 1) held = sound.CurrentAmbient();
      if (held) v = held->self;
    }
    s.SyncValue(&v);
    if (s.Reading() && apply && !s.Failed() && v.Tag() == kTagSound) {
      MSceneSound* held = v.As<MSceneSound>();
      if (i == 0 && held) sound.Music(held, MValue::Number(0));
      if (i == 1 && held && held != sound.CurrentAmbient()) sound.Ambient(held);
    }
  }
  return !s.Failed() && s.Checkpoint();
}
