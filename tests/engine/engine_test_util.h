// Helpers of the engine tests: a small game written into a temporary folder, and an engine over it driven
// frame by frame with the manual clock.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "assets/asset_manager.h"
#include "assets/configuration_asset.h"
#include "core/event.h"
#include "core/log.h"
#include "core/system.h"
#include "engine/engine.h"
#include "engine/engine_clock.h"
#include "scene/scene.h"
#include "scene/scene_test_util.h"
#include "script/script_system.h"

/// The scene tests' game folder, plus play scenes.
class EngineTestGame : public TestGame {
 public:
  /// A play scene `name` under data/<name> with one element and the given script.
  void Scene(const std::string& name, const std::string& script = "") {
    Write("data/" + name + "/_" + name + ".scene", "O thing\n.\n");
    if (!script.empty()) Write("data/" + name + "/" + name + ".script", script);
  }
};

/// An engine over the base folder's game with a manual clock; frames run as the main loop runs them.
class EngineDriver {
 public:
  /// `prepare` may change the application's services before the engine is made (the touch option).
  explicit EngineDriver(MEngineCarry* carry = nullptr, void (*prepare)(MEngineEnvironment&) = nullptr) {
    if (getenv("VELLOC_TEST_SHOW_LOG"))
      MLogSetObserver([](int, const char* category, const char* text, void*) { fprintf(stderr, "[%s]: %s\n", category, text); },
                      nullptr);
    m_settings.Load();
    MEngineEnvironment environment;
    environment.settings = &m_settings;
    environment.assets = &m_assets;
    environment.clock = &clock;
    environment.carry = carry;
    if (prepare) prepare(environment);
    engine = std::make_unique<MEngine>(environment);
    engine->Start();
  }
  ~EngineDriver() {
    engine.reset();
    MSystem::Get().Events().ClearPending();
  }

  /// One pass of the main loop after `seconds` of real time: events, resume check, update, focus step.
  void Frame(double seconds = 0.01) {
    clock.Advance(seconds);
    MSystem::Get().Events().Dispatch();
    engine->ResumeCheck();
    engine->Update();
    engine->FocusStep();
  }
  /// Runs frames of 10 ms until the engine plays (phase 0); false when it never does.
  bool PlayUntilPlaying(int maxFrames = 200) {
    for (int i = 0; i < maxFrames; ++i) {
      if (engine->Phase() == kPhasePlaying) return true;
      Frame();
    }
    return engine->Phase() == kPhasePlaying;
  }
  /// The main module's variable `name` (null value when missing).
  MValue Global(const char* name) {
    MName* key = Names().Find(name);
    MVariable* v = key ? engine->Scripts().Global()->Entry(kRowVariable, key, false) : nullptr;
    return v ? v->value : MValue();
  }
  /// Calls the main module's function `name` without arguments.
  void Call(const char* name) { engine->Scripts().Machine().CallEvent(InternPermanent(name), nullptr, 0); }
  static void Post(uint32_t type) { MSystem::Get().Events().Post(type); }

  MManualEngineClock clock;
  std::unique_ptr<MEngine> engine;

 private:
  MConfigurationAsset m_settings{"data/game.cfg"};
  MAssetManager m_assets;
};
