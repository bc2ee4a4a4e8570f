#include "engine/engine.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cmath>
#include <cstring>
#include <ctime>

#include "assets/configuration_asset.h"
#include "assets/sound_player.h"
#include "core/log.h"
#include "core/system.h"
#include "engine/engine_host.h"
#include "render/renderer.h"
#include "scene/scene.h"
#include "scene/scene_world.h"
#include "script/extension.h"
#include "script/script_system.h"

namespace {

const char* const kCategory = "Engine";

// Engine events beyond those the platform layer names.
constexpr uint32_t kEventPause = 13;
constexpr uint32_t kEventResume = 14;
constexpr uint32_t kEventMainMenu = 15;
constexpr uint32_t kEventLastHeld = 39;  // events up to this type wait in the queue while not ready

MEngine* gEngine = nullptr;
bool gCursorHidden = false;  // the system cursor is hidden once per process

// Names the engine calls or binds, interned once.
struct EngineWords {
  MName* onEventChar;
  MName* onEventScroll;
  MName* onEventSavedPhoto;
  MName* onPinchBegin;
  MName* onPinch;
  MName* onPinchEnd;
  MName* onEventPause;
  MName* onEventResume;
  MName* onEventForcedFullscreen;
  MName* gotoMainMenu;
  MName* onConsoleMessage;
  MName* onViewportChanged;
  MName* engineSpeed;
  MName* epochTime;
  MName* initializing;
  MName* touch;
  MName* splashScreens;
  MName* preloadAssets;
  MName* loadingContinue;
  MName* params[MEngineCarry::kParamCount];
  MName* names[16];  // system scene names: see SceneName
};

const EngineWords& Words() {
  static EngineWords words = [] {
    EngineWords w{};
    w.onEventChar = InternPermanent("on_event_char");
    w.onEventScroll = InternPermanent("on_event_scroll");
    w.onEventSavedPhoto = InternPermanent("on_event_saved_photo");
    w.onPinchBegin = InternPermanent("on_pinch_begin");
    w.onPinch = InternPermanent("on_pinch");
    w.onPinchEnd = InternPermanent("on_pinch_end");
    w.onEventPause = InternPermanent("on_event_pause");
    w.onEventResume = InternPermanent("on_event_resume");
    w.onEventForcedFullscreen = InternPermanent("on_event_forced_fullscreen_mode");
    w.gotoMainMenu = InternPermanent("goto_main_menu");
    w.onConsoleMessage = InternPermanent("on_console_message");
    w.onViewportChanged = InternPermanent("on_viewport_changed");
    w.engineSpeed = InternPermanent("engine_speed");
    w.epochTime = InternPermanent("EPOCH_TIME");
    w.initializing = InternPermanent("Initializing");
    w.touch = InternPermanent("TOUCH");
    w.splashScreens = InternPermanent("SPLASH_SCREENS[]");
    w.preloadAssets = InternPermanent("PRELOAD_ASSETS");
    w.loadingContinue = InternPermanent("loading_continue");
    for (int i = 0; i < MEngineCarry::kParamCount; ++i) {
      char name[16];
      snprintf(name, sizeof name, "PARAM%d", i);
      w.params[i] = InternPermanent(name);
    }
    return w;
  }();
  return words;
}

double EpochSeconds() {
  timespec now{};
  timespec_get(&now, TIME_UTC);
  return double(now.tv_sec) + double(now.tv_nsec / 1000000) / 1000.0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Input

void MEngineInput::KeyEdge(int code, bool down) {
  if (code < 0 || code >= kKeys) return;
  keyHeld[code] = down;
  keyReleased[code] = !down;
  keyPressed[code] = down;
}

void MEngineInput::ButtonEdge(int slot, bool down) {
  if (slot < 0 || slot >= kButtons) return;
  if (!down && swallowRelease[slot]) {
    swallowRelease[slot] = 0;
    mouseHeld[slot] = 0;
    return;
  }
  mouseHeld[slot] = down;
  mouseReleased[slot] = !down;
  mousePressed[slot] = down;
}

void MEngineInput::SwallowButton(int slot) {
  if (slot < 0 || slot >= kButtons) return;
  swallowRelease[slot] = mouseHeld[slot];
  mouseHeld[slot] = 0;
  mousePressed[slot] = 0;
}

void MEngineInput::ClearOneFrame() {
  std::memset(keyReleased, 0, sizeof keyReleased);
  std::memset(keyPressed, 0, sizeof keyPressed);
  std::memset(mouseReleased, 0, sizeof mouseReleased);
  std::memset(mousePressed, 0, sizeof mousePressed);
}

void MEngineInput::ClearHeldAndReleased() {
  std::memset(keyHeld, 0, sizeof keyHeld);
  std::memset(keyReleased, 0, sizeof keyReleased);
  std::memset(mouseHeld, 0, sizeof mouseHeld);
  std::memset(mouseReleased, 0, sizeof mouseReleased);
}

void MEngineInput::ClearAll() {
  ClearOneFrame();
  ClearHeldAndReleased();
}

// ---------------------------------------------------------------------------------------------------------
// Construction and destruction

MEngine* MEngine::Get() { return gEngine; }

MEngine::MEngine(const MEngineEnvironment& environment) : m_env(environment) {
  m_carry = m_env.carry ? m_env.carry : &m_ownCarry;
  m_clock = m_env.clock ? m_env.clock : &m_realClock;
  Words();
  m_host = std::make_unique<MEngineScriptHost>(this);
  m_scripts = std::make_unique<MScriptSystem>("game", m_host.get());
  m_world = std::make_unique<MSceneWorld>(m_scripts.get());
  m_host->SetWorld(m_world.get());
  MEngineScriptHost::InstallBuiltins();
  MSystem::Get().Events().AddListener(this);
  gEngine = this;
}

MEngine::~MEngine() {
  // PARAM values live on in the application object; only numbers survive a restart.
  for (int i = 0; i < MEngineCarry::kParamCount; ++i) {
    if (!m_paramVars[i]) continue;
    const MValue& v = m_paramVars[i]->value;
    m_carry->params[i] = v.IsNumber() ? v.Plain() : MValue();
  }
  // Sound: the music halts with the engine.
  if (m_env.audioOpen && MSoundAudioOpen()) Mix_HaltMusic();
  MSystem::Get().Events().RemoveListener(this);
  // Scenes go before the scripts whose variables they hold.
  m_world.reset();
  m_scripts.reset();
  m_host.reset();
  if (gEngine == this) gEngine = nullptr;
}

double MEngine::SettingNumber(const char* key, double fallback) const {
  if (!m_env.settings) return fallback;
  const MConfigurationAsset::Entry* entry = m_env.settings->Find(key);
  return entry && entry->value.IsNumber() ? entry->value.number : fallback;
}

const char* MEngine::SettingText(const char* key, const char* fallback) const {
  return m_env.settings ? m_env.settings->GetString(key, fallback) : fallback;
}

MScene* MEngine::FindScene(const char* name) const {
  MName* key = name ? Names().Find(name) : nullptr;
  return key ? m_world->FindScene(key) : nullptr;
}

double MEngine::LoadingProgress() const {
  // A batch of nothing is complete (and never divides by zero).
  if (m_loadBudget.total <= 0) return 1.0;
  double p = double(m_loadBudget.counted) / double(m_loadBudget.total);
  return p < 0.0 ? 0.0 : p > 1.0 ? 1.0 : p;
}

// ---------------------------------------------------------------------------------------------------------
// Start

void MEngine::Start() {
  // Localization: fonts and localization support start here ("Error initializing localization!").
  MReadSceneSettings("data/game.cfg", &m_world->Settings());

  m_initializing = true;
  *m_initializingVar = MValue::Number(1);
  if (!gCursorHidden && SDL_WasInit(SDL_INIT_VIDEO)) {
    SDL_ShowCursor(0);
    gCursorHidden = true;
  }
  m_input.ClearAll();

  // Project: interface folders and prefab lists; the language and localization texts; the game title.
  m_world->CreateSystemScenes();
  // The main module is compiled before the scene list: scene kinds read its lists.
  MScript* global = m_scripts->Global();
  if (MScene* game = m_world->InterfaceScene()) {
    if (game->script) global = game->script;
  }
  // The main module was made with the script system, before its folder was known: it is the game
  // scene's, data/_interface.
  if (global && m_world->InterfaceScene()) global->SetFolder(m_world->InterfaceScene()->folder->Text());
  if (global && !global->compiled) m_scripts->CompileScene(global, false);
  m_world->ReadSceneList("data/scenes.cfg");
  BindSceneNames();
  PublishVariables();
  // Project: the `images` and `splash` scenes; the script-visible orientation.
  m_imagesScene = FindScene("images");
  if (m_imagesScene) {
    m_imagesScene->Load();
    m_imagesScene->Prepare();
  }
  // A game without a splash scene file simply has no scene splash screens.
  m_splashScene = m_world->SplashScene();
  if (m_splashScene && !m_world->SceneFileExists(m_splashScene->folder->Text(), m_splashScene->baseName->Text()))
    m_splashScene = nullptr;
  m_splashList.clear();
  if (m_splashScene) {
    m_splashScene->Load();
    m_host->CompileSceneScript(m_splashScene, false);
    if (m_splashScene->script && m_splashScene->script->compiled) m_scripts->StartScript(m_splashScene->script);
    if (m_splashScene->script) {
      if (MArray* list = m_splashScene->script->Array(kRowVariable, Words().splashScreens, false)) {
        for (uint32_t i = 1; i <= list->Count(); ++i) m_splashList.push_back(list->Get(i));
      }
    }
  }

  // The main module's start-up.
  if (global && global->compiled && !global->started) m_scripts->StartScript(global);

  // Input: a TOUCH number above 0 switches the input object to touch mode.
  // Project: the atlas lists; the mouse pointers.
  m_pointersScene = FindScene("pointers");
  // The loading scene: the one the restart named, else loading_se (standard edition), else loading.
  m_loadingScene = m_carry->restartLoadingScene.empty() ? nullptr : FindScene(m_carry->restartLoadingScene.c_str());
  m_carry->restartLoadingScene.clear();
  if (!m_loadingScene) m_loadingScene = FindScene("loading_se");
  if (!m_loadingScene) m_loadingScene = FindScene("loading");
  if (m_loadingScene) {
    m_loadingScene->Load();
    m_loadingScene->Prepare();
    m_host->CompileSceneScript(m_loadingScene, false);
    if (m_loadingScene->script && m_loadingScene->script->compiled) m_scripts->StartScript(m_loadingScene->script);
  }

  m_active = m_windowShown = m_previouslyActive = true;
  m_phase = kPhaseLoadingFirst;
  if (m_carry->firstEngine) EnterFirstPhase();

  m_loadBudget = MAssetLoadProgress();
  m_clockRecord.Start(*m_clock);
  m_lastReading = 0.0;
}

void MEngine::BindSceneNames() {
  // Scripts name scenes with '+' in the main module's scene row: +hall is the scene hall.
  MScript* global = m_scripts->Global();
  if (!global) return;
  auto bind = [global](MScene* scene) {
    if (!scene || !scene->name) return;
    if (MVariable* entry = global->Entry(kRowScene, scene->name, true)) entry->value = scene->self;
  };
  bind(m_world->InterfaceScene());
  bind(m_world->SplashScene());
  for (MScene* scene : m_world->Scenes()) bind(scene);
}

void MEngine::EnterFirstPhase() {
  m_phase = m_splashList.empty() ? kPhaseSplashImage : kPhaseSplashScene;
  m_splashTimer = 0;
}

void MEngine::PublishVariables() {
  // Project: the full table of engine variables replaces this minimal set.
  MScript* global = m_scripts->Global();
  if (!global) return;
  const EngineWords& w = Words();
  if (MVariable* v = global->Entry(kRowVariable, w.engineSpeed, true)) m_engineSpeed = &v->value;
  *m_engineSpeed = MValue::Number(1);
  if (MVariable* v = global->Entry(kRowVariable, w.epochTime, true)) m_epochTime = &v->value;
  *m_epochTime = MValue::Number(EpochSeconds());
  if (MVariable* v = global->Entry(kRowVariable, w.initializing, true)) {
    m_initializingVar = &v->value;
    *m_initializingVar = m_initializing ? MValue::Number(1) : MValue();
  }
  for (int i = 0; i < MEngineCarry::kParamCount; ++i) {
    m_paramVars[i] = global->Entry(kRowVariable, w.params[i], true);
    if (m_paramVars[i]) m_paramVars[i]->value = m_carry->params[i];
  }
}

// ---------------------------------------------------------------------------------------------------------
// The frame

void MEngine::ResumeCheck() {
  if (!(m_pausedByFocusLoss && m_active && m_previouslyActive)) return;
  bool loading = m_phase >= kPhaseLoadingFirst && m_phase <= kPhaseLoaded;
  // Input: touch mode also resumes at once.
  if (!(m_input.mouseHeld[0] || m_env.touchMode || loading)) return;
  // The click that brought the player back does not reach the game: neither its press nor the
  // release that follows.
  if (!m_env.touchMode) m_input.SwallowButton(0);
  m_pausedByFocusLoss = false;
  Resume();
}

void MEngine::Update() {
  m_clock->BeginFrame();
  double reading = m_clockRecord.Read(*m_clock);
  double dt = m_pauseDepth > 0 ? 0.0 : reading - m_lastReading;
  if (!(dt > 0.0)) dt = 0.0;  // a clock restarted behind the last reading never runs time backwards
  m_lastReading = reading;

  double speed = m_engineSpeed->IsNumber() ? m_engineSpeed->number : 0.0;
  if (!(speed > 0.0) || std::isinf(speed)) speed = 0.0;
  m_gameTime += dt * speed;

  int64_t ticks = RoundHalfAway(m_gameTime * kTicksPerSecond);
  int64_t due = ticks - m_lastTickCount;
  if (due > kMaxTicksPerFrame) due = kMaxTicksPerFrame;
  if (due < 0) due = 0;
  m_ticksDue = int(due);
  RunPhase(m_ticksDue);
  m_lastTickCount = ticks;
}

void MEngine::RunPhase(int due) {
  bool counted = false;
  m_dropTicks = false;
  if (m_phase >= kPhaseSplashImage) {
    if (m_pauseDepth == 0) m_splashTimer += due;
    counted = true;
    SplashStep(due);
  } else if (m_phase >= kPhaseLoadingFirst && m_phase < kPhaseLoaded) {
    if (m_active) {
      counted = true;
      LoadingStep();
    }
  } else if (m_pauseDepth > 0 && m_focusChanged && !m_active) {
    counted = true;
    GameTick();  // keeps the screen alive under the pause
  } else if (m_pauseDepth == 0) {
    if (m_phase == kPhaseLoaded) {
      counted = true;
      GameTick();
    } else if (m_phase == kPhasePlaying) {
      for (int i = 0; i < due && !m_dropTicks && !m_finished; ++i) {
        counted = true;
        GameTick();
      }
    }
  }
  if (counted) MUpdateExtensions(0.0);
}

void MEngine::FocusStep() {
  if (!m_focusChanged) return;
  const bool cleanup = SettingNumber("BuildEnableBackgroundResourceReleaser", 0) != 0;
  if (m_active != m_previouslyActive) {
    if (m_active) {
      if (cleanup && m_env.assets) m_env.assets->ReloadFromBackground();
      // Localization: fonts are reloaded here with the released assets.
      m_input.ClearOneFrame();
      // Inventory: the HUD state is refreshed here.
      ResumeCheck();
    } else {
      if (!m_pausedByFocusLoss) {
        m_pausedByFocusLoss = true;
        Pause();
      }
      if (cleanup && m_env.assets) m_env.assets->ReleaseInBackground();
      // Render: the scene caches are released here.
    }
  }
  m_previouslyActive = m_active;
  m_focusChanged = false;
}

// ---------------------------------------------------------------------------------------------------------
// Loading

void MEngine::NextLoadingPhase(int phase) {
  m_phase = phase;
  m_sceneCursor = 0;
}

void MEngine::LoadingStep() {
  const MPointerArray<MScene>& scenes = m_world->Scenes();
  const int count = int(scenes.Count());
  switch (m_phase) {
    case 1:
      // Assets: leftovers of the previous engine are unloaded here. Localization: fonts reloaded.
      NextLoadingPhase(2);
      break;
    case 2:
      for (int n = 0; n < kScenesPerFrame && m_sceneCursor < count; ++n, ++m_sceneCursor) {
        if (MScene* scene = scenes[size_t(m_sceneCursor)]) scene->Load();
      }
      if (m_sceneCursor >= count) {
        // Inventory: the loading leftovers are released and the inventory bars and items created here.
        NextLoadingPhase(3);
      }
      break;
    case 3:
      for (int n = 0; n < kScenesPerFrame && m_sceneCursor < count; ++n, ++m_sceneCursor) {
        if (MScene* scene = scenes[size_t(m_sceneCursor)]) scene->Prepare();
      }
      if (m_sceneCursor >= count) NextLoadingPhase(4);
      break;
    case 4:
      // Inventory: bars bound to the HUD elements and scroll tasks. Strategy guide: loaded here.
      NextLoadingPhase(5);
      break;
    case 5:
      for (int n = 0; n < kScenesPerFrame && m_sceneCursor < count; ++n, ++m_sceneCursor) {
        MScene* scene = scenes[size_t(m_sceneCursor)];
        if (scene && scene != m_loadingScene) m_host->CompileSceneScript(scene, true);
      }
      if (m_sceneCursor >= count) NextLoadingPhase(6);
      break;
    case 6: {
      // Project: BaseGameVersion and GameVersion, PACKAGE_LOADED[] and the HUD and inventory tuning.
      m_scripts->Machine().CacheEventFunctions();
      for (MScene* scene : scenes) {
        if (scene && scene->script && scene->script->compiled && scene->script != m_scripts->Global())
          m_scripts->StartScript(scene->script);
      }
      NextLoadingPhase(7);
      break;
    }
    case 7: {
      // Inventory: hover emitters of the items. Project: the interface images of `gui_images`.
      for (MScene* scene : scenes) {
        if (!scene) continue;
        bool system = scene->Var(kVarIsSystemScene).IsNumber() && scene->Var(kVarIsSystemScene).number > 0;
        bool play = scene->Var(kVarIsPlayScene).IsNumber() && scene->Var(kVarIsPlayScene).number > 0;
        bool preload = false;
        if (scene->script) {
          if (MVariable* v = scene->script->Entry(kRowVariable, Words().preloadAssets, false))
            preload = v->value.IsNumber() && v->value.number > 0;
        }
        if ((system && !play) || preload) scene->AcquireMedia(false, false);
      }
      if (m_env.assets) m_env.assets->StartIncrementalLoading(&m_loadBudget);
      NextLoadingPhase(8);
      break;
    }
    case 8:
      if (!m_env.assets || m_env.assets->LoadStep(&m_loadBudget)) NextLoadingPhase(9);
      break;
    case 9:
      // Savegames: the profile list is loaded here.
      NextLoadingPhase(10);
      break;
    case 10: {
      EnterFirstScene();
      bool waitForClick = SettingNumber("BuildClickAfterLoading", 0) != 0;
      MScene* shown = m_loadingScene ? m_loadingScene : m_world->InterfaceScene();
      if (waitForClick && shown && shown->FindElement(Words().loadingContinue))
        NextLoadingPhase(11);
      else
        NextLoadingPhase(kPhaseLoaded);
      break;
    }
    case 11:
      if (m_input.mousePressed[0]) NextLoadingPhase(kPhaseLoaded);
      break;
    default:
      NextLoadingPhase(kPhaseLoaded);
      break;
  }
  m_input.ClearOneFrame();
}

void MEngine::EnterFirstScene() {
  // The scene the last restart named: `game` is the main module, `splash` the splash scene.
  MScene* scene = m_carry->restartScene.empty() ? nullptr : FindScene(m_carry->restartScene.c_str());
  m_carry->restartScene.clear();
  // Flow: the scene is entered through the transition machinery (with no name: `startup`).
  if (!scene) {
    MScene* startup = FindScene("startup");
    if (startup) scene = startup;
  }
  m_currentScene = scene;
  if (scene) {
    scene->Load();
    scene->Prepare();
    scene->Enter();
  }
  m_clockRecord.Start(*m_clock);
  m_lastReading = 0.0;
  // Every scene's start-up (task baselines for savegames), then the module initialisation of those
  // not started yet.
  for (MScene* s : m_world->Scenes()) {
    if (s && s->script && s->script->compiled) m_scripts->Scheduler().RememberBaseline(s->script);
  }
  if (MScript* global = m_scripts->Global()) m_scripts->Scheduler().RememberBaseline(global);
  for (MScene* s : m_world->Scenes()) {
    if (s && s->script && s->script->compiled && !s->script->started) m_scripts->StartScript(s->script);
  }
  m_initializing = false;
  *m_initializingVar = MValue();
  m_ready = true;
  if (m_env.forcedFullScreen > 0.5f) CallMain(Words().onEventForcedFullscreen, 0, nullptr);
  DeliverLog();
}

// ---------------------------------------------------------------------------------------------------------
// Splash screens

void MEngine::SplashStep(int due) {
  (void)due;
  // While the window is away the splash screens pause; they go on once it is back.
  if (m_pausedByFocusLoss && m_active) {
    m_pausedByFocusLoss = false;
    Resume();
  }
  if (m_phase >= kPhaseSplashScene)
    SplashSceneStep(due);
  else
    SplashImageStep(due);
  m_input.ClearOneFrame();
}

void MEngine::SplashImageStep(int due) {
  (void)due;
  m_splashDisplayTicks = int(RoundHalfAway(double(m_carry->splashTime) * kTicksPerSecond));
  m_splashFadeTicks = int(RoundHalfAway(double(m_carry->splashFadeTime) * kTicksPerSecond));
  // Missing images are skipped.
  int index = m_phase - kPhaseSplashImage;
  while (index < kSplashImages && size_t(index) >= m_carry->splashImages.size()) ++index;
  if (index >= kSplashImages) {
    NextLoadingPhase(kPhaseLoadingFirst);
    return;
  }
  if (index != m_phase - kPhaseSplashImage) {
    m_phase = kPhaseSplashImage + index;
    m_splashTimer = 0;
  }
  // Skipping: a click during the shown part starts the fade-out at once.
  if (m_pauseDepth == 0 && m_input.mousePressed[0] && m_splashTimer >= m_splashFadeTicks &&
      m_splashTimer < m_splashDisplayTicks - m_splashFadeTicks) {
    m_splashTimer = m_splashDisplayTicks - m_splashFadeTicks;
  }
  if (m_splashTimer >= m_splashDisplayTicks) {
    m_splashTimer = 0;
    if (index + 1 >= kSplashImages)
      NextLoadingPhase(kPhaseLoadingFirst);
    else
      m_phase = kPhaseSplashImage + index + 1;
  }
}

void MEngine::SplashSceneStep(int due) {
  (void)due;
  size_t index = size_t(m_phase - kPhaseSplashScene);
  if (index >= m_splashList.size()) {
    NextLoadingPhase(kPhaseLoadingFirst);
    return;
  }
  m_splashDisplayTicks = int(RoundHalfAway(double(m_carry->splashTime) * kTicksPerSecond));
  m_splashFadeTicks = int(RoundHalfAway(double(m_carry->splashFadeTime) * kTicksPerSecond));
  if (m_pauseDepth == 0 && m_input.mousePressed[0] && m_splashTimer >= m_splashFadeTicks &&
      m_splashTimer < m_splashDisplayTicks - m_splashFadeTicks) {
    m_splashTimer = m_splashDisplayTicks - m_splashFadeTicks;
  }
  if (m_splashTimer >= m_splashDisplayTicks) {
    m_splashTimer = 0;
    if (index + 1 >= m_splashList.size())
      NextLoadingPhase(kPhaseLoadingFirst);
    else
      ++m_phase;
  }
}

// ---------------------------------------------------------------------------------------------------------
// The game tick

void MEngine::GameTick() {
  const bool paused = m_pauseDepth > 0;
  ++m_ticksRun;
  // 1. The epoch time.
  *m_epochTime = MValue::Number(EpochSeconds());
  // 2. Savegames: the pending autosave runs here unless paused.
  // 3. Flow: the transition step, the active-scene hold check, Active_scene, the opening and closing slots.
  //    Until then the first game tick after loading ends the loading phase.
  if (m_phase == kPhaseLoaded) m_phase = kPhasePlaying;
  // 4. Render: the scene stack is prepared for this tick.
  if (!paused) {
    // 5. Flow: the waiting list. Input: gestures and input routing (Inventory: the slide step).
    RunSceneScripts();
    // Flow: layer signals of zoom and item scenes. Input: the click fallback. Inventory: show/hide step,
    // picking animations, free-standing particle effects, tooltip counters.
  }
  // 6. The pause elements of the pointers scene.
  ShowPauseElements();
  // 7. Scene updates.
  UpdateScenes();
  if (!paused) {
    // 8. Inventory: per-tick work of the bars.
    if (m_mainMenuRequested && !m_waiting) {
      m_mainMenuRequested = false;
      CallMain(Words().gotoMainMenu, 0, nullptr);
    }
    // Sound: the sound control step. Hints: the remaining HUD helpers.
    MSoundUpdate();
  }
  // 9.-11.
  m_input.ClearOneFrame();
  MUpdateExtensions(0.01);
  DeliverLog();
  m_frameCounter = (m_frameCounter + 1) % 100;
}

void MEngine::RunSceneScripts() {
  // Flow: the contexts of the scene stack (play scene, its slots, hud, overlays) replace this short list.
  int count = 0;
  if (MScript* global = m_scripts->Global()) m_activeContexts[count++] = global;
  if (m_currentScene && m_currentScene->script && m_currentScene->script != m_activeContexts[0])
    m_activeContexts[count++] = m_currentScene->script;
  if (m_waiting) return;
  for (int i = 0; i < count; ++i) ++m_activeContexts[i]->tick;
  m_scripts->Scheduler().Update(m_activeContexts, count);
}

void MEngine::UpdateScenes() {
  // Render: the per-tick scene updates (element animation, particles, video and Spine clocks) of the
  // game scene, the play scene and its slots, hud, over_hud, the overlays and the overlay scene unless
  // paused; the pointers scene even while paused.
}

void MEngine::ShowPauseElements() {
  // Render: the `paused` and `paused_text` elements of the pointers scene are shown while the pause
  // counter is above 0 and the phase is 0 or 100 and above.
}

// ---------------------------------------------------------------------------------------------------------
// Pause and resume

void MEngine::Pause() {
  if (++m_pauseDepth != 1) return;
  // Flow: a running drag stops here.
  CallMain(Words().onEventPause, 0, nullptr);
  if (m_env.audioOpen && MSoundAudioOpen()) {
    Mix_Pause(-1);
    Mix_PauseMusic();
  }
  // Video: every playing video is flagged paused here.
  m_input.ClearHeldAndReleased();
}

void MEngine::Resume() {
  if (m_pauseDepth == 0) return;
  if (--m_pauseDepth != 0) return;
  CallMain(Words().onEventResume, 0, nullptr);
  if (m_env.audioOpen && MSoundAudioOpen()) {
    Mix_Resume(-1);
    Mix_ResumeMusic();
  }
  // Video: the pause flags of the videos are cleared here.
  m_input.ClearHeldAndReleased();
}

// ---------------------------------------------------------------------------------------------------------
// End requests

void MEngine::RequestEnd(bool restart, const char* sceneName, const char* loadingSceneName) {
  m_finished = true;
  m_restartRequested = restart;
  m_waiting = true;
  m_carry->firstEngine = false;
  m_carry->restartScene.assign(sceneName ? sceneName : "");
  m_carry->restartLoadingScene.assign(loadingSceneName ? loadingSceneName : "");
  if (m_carry->restartScene.size() > MEngineCarry::kEndNameMax) m_carry->restartScene.resize(MEngineCarry::kEndNameMax);
  if (m_carry->restartLoadingScene.size() > MEngineCarry::kEndNameMax)
    m_carry->restartLoadingScene.resize(MEngineCarry::kEndNameMax);
  // Viewport: a refresh is asked for here.
}

// ---------------------------------------------------------------------------------------------------------
// Events

void MEngine::CallMain(MName* function, int argc, const MValue* args) {
  if (m_scripts && function) m_scripts->Machine().CallEvent(function, args, argc);
}

void MEngine::NotifyViewportChanged() { CallMain(Words().onViewportChanged, 0, nullptr); }

void MEngine::DeliverLog() {
  // Every pending message goes to on_console_message (level, category, text); without the function the
  // messages are dropped all the same.
  MLogDeliverPending(
      [](int level, const char* category, const char* text, void* user) {
        MEngine* engine = static_cast<MEngine*>(user);
        MValue args[3] = {MValue::Number(level), MValue::Text(Intern(category ? category : "")),
                          MValue::Text(Intern(text ? text : ""))};
        engine->CallMain(Words().onConsoleMessage, 3, args);
      },
      this);
}

void MEngine::RegainFocus() {
  m_focusChanged = true;
  m_active = true;
  // Viewport: recomputed here.
  m_input.ClearAll();
  m_clockRecord.Start(*m_clock);
  m_lastReading = 0.0;  // the restarted clock reads from 0 again
}

bool MEngine::HandleEvent(MEvent& event) {
  const EngineWords& w = Words();
  switch (event.type) {
    case kEventWindowShown:
      if (m_focusChanged) return false;
      m_windowShown = event.flag != 0;
      if (!m_active && m_windowShown) RegainFocus();
      return true;
    case kEventFocusGained:
      if (m_focusChanged) return false;
      if (!m_active && m_windowShown) RegainFocus();
      return true;
    case kEventFocusLost:
      if (m_focusChanged) return false;
      if (m_active) {
        m_focusChanged = true;
        m_active = false;
      }
      return true;
    case kEventPause:
      Pause();
      return true;
    case kEventResume:
      Resume();
      return true;
    default:
      break;
  }
  if (event.type == 0 || event.type > kEventLastHeld) return false;
  if (!m_ready) return false;  // waits in the queue until scripts can take it
  switch (event.type) {
    case kEventKey: {
      // Localization: a character whose glyph the current font set lacks is consumed without a call.
      MValue code = MValue::Number(event.code);
      CallMain(w.onEventChar, 1, &code);
      return true;
    }
    case kEventWheel: {
      MValue delta = MValue::Number(event.wheelDelta);
      CallMain(w.onEventScroll, 1, &delta);
      return true;
    }
    case kEventFileSaved: {
      MValue written = MValue::Number(event.flag ? 1 : 0);
      CallMain(w.onEventSavedPhoto, 1, &written);
      return true;
    }
    case kEventGesture: {
      MScript* script = m_currentScene ? m_currentScene->script : nullptr;
      if (!script) return false;
      MValue args[2] = {MValue::Number(event.scale), MValue::Number(event.rotation)};
      auto call = [&](MName* name, int argc) {
        if (MFunction* f = script->Function(name, false)) m_scripts->Machine().CallValue(f, args, argc, MValue());
      };
      if (event.phase == 1) {
        call(w.onPinchBegin, 0);
        call(w.onPinch, 2);
      } else if (event.phase == 2) {
        call(w.onPinchEnd, 0);
      } else if (event.phase == 0) {
        call(w.onPinch, 2);
      }
      return true;
    }
    case kEventMainMenu:
      m_mainMenuRequested = true;
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Drawing

void MEngine::FillScreen(MRenderer* renderer, float r, float g, float b, float alpha) {
  if (!renderer) return;
  float w = float(m_world->Settings().screenWidth);
  float h = float(m_world->Settings().screenHeight);
  const float corners[8] = {0, 0, w, 0, w, h, 0, h};
  auto byte = [](float x) { return uint8_t(x <= 0 ? 0 : x >= 1 ? 255 : int(x * 255.0f + 0.5f)); };
  renderer->FillRect(corners, MColor{byte(r), byte(g), byte(b), byte(alpha)});
}

void MEngine::DrawPass(MRenderer* renderer) {
  if (m_finished) {
    if (m_restartRequested) FillScreen(renderer, 0, 0, 0, 1);
    return;
  }
  if (m_phase >= kPhaseSplashScene) {
    DrawSplashScene(renderer);
  } else if (m_phase >= kPhaseSplashImage) {
    DrawSplashImage(renderer);
  } else if (m_phase >= kPhaseLoadingFirst) {
    DrawLoading(renderer);
  } else {
    DrawPlay(renderer);
  }
  // Render: the pointers scene. Input: the pointer choice, the taken object and the tooltip.
}

void MEngine::DrawLoading(MRenderer* renderer) {
  // Render: the loading scene's bar (crop_offset_x from the progress), glow and loading_continue; the
  // game scene and the loading scene are updated and the loading scene drawn.
  (void)renderer;
}

void MEngine::DrawSplashImage(MRenderer* renderer) {
  // Render: image number phase - 100 stretched over the screen, under the fade rectangle.
  int t = m_splashTimer;
  float fade = float(m_splashFadeTicks);
  float shown = float(m_splashDisplayTicks - m_splashFadeTicks);
  float alpha = 0.0f;
  if (fade > 0 && t < fade) alpha = 1.0f - float(t) / fade;
  if (fade > 0 && float(t) > shown) alpha = (float(t) - shown) / fade;
  if (alpha > 1.0f) alpha = 1.0f;
  if (alpha > 0.0f) FillScreen(renderer, 0, 0, 0, alpha);
}

void MEngine::DrawSplashScene(MRenderer* renderer) {
  // Render: entry phase - 200 of SPLASH_SCREENS[] drawn in the splash scene (a group from its last member
  // to its first).
  (void)renderer;
}

void MEngine::DrawPlay(MRenderer* renderer) {
  // Render: the scene stack from the bottom scene with a full-screen draw start upwards. Flow: the fade
  // rectangle in the transition's grey level while the fade value is below 1.
  (void)renderer;
}
