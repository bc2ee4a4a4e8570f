#include "engine/engine.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "assets/configuration_asset.h"
#include "assets/number_parse.h"
#include "assets/asset_sound.h"
#include "assets/asset_video.h"
#include "assets/sound_player.h"
#include "core/array.h"
#include "core/game_path.h"
#include "core/log.h"
#include "core/system.h"
#include "engine/engine_host.h"
#include "engine/hot_reload.h"
#include "engine/profile_builtins.h"
#include "engine/profiles.h"
#include "engine/particle_builtins.h"
#include "scene/spine_element.h"
#include "engine/engine_text.h"
#include "engine/strategy_guide.h"
#include "engine/engine_pointer.h"
#include "engine/inventory.h"
#include "engine/inventory_flight.h"
#include "engine/hints.h"
#include "engine/inventory_hints.h"
#include "engine/project.h"
#include "engine/scene_flow.h"
#include "engine/sound_control.h"
#include "render/render_device.h"
#include "render/renderer.h"
#include "render/viewport.h"
#include "scene/element_builtins.h"
#include "scene/anim_effects.h"
#include "scene/particle_emitter.h"
#include "scene/scene.h"
#include "scene/scene_render.h"
#include "scene/scene_state.h"
#include "scene/scene_video.h"
#include "scene/subtitles.h"
#include "scene/scene_world.h"
#include "scene/shader_builtins.h"
#include "script/extension.h"
#include "script/script_machine.h"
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

MEngine::MEngine(const MEngineEnvironment& environment) : m_env(environment), m_touchMode(environment.touchMode) {
  m_carry = m_env.carry ? m_env.carry : &m_ownCarry;
  m_clock = m_env.clock ? m_env.clock : &m_realClock;
  Words();
  if (m_env.settings) m_settings = MReadProjectSettings(*m_env.settings);
  // The application decides the edition flag in force.
  m_settings.collectorsEdition = m_env.collectorsEdition;
  m_host = std::make_unique<MEngineScriptHost>(this);
  m_scripts = std::make_unique<MScriptSystem>("game", m_host.get());
  m_world = std::make_unique<MSceneWorld>(m_scripts.get());
  m_host->SetWorld(m_world.get());
  m_project = std::make_unique<MProject>(m_world.get(), m_scripts.get(), m_settings);
  // Render-target elements are refused beyond what the device can hold.
  if (m_env.renderer && m_env.renderer->Device())
    m_world->Settings().maxRenderTargetSize = m_env.renderer->Device()->MaxTextureSize();
  m_project->SetSceneCompiler(
      [](MScene* scene, void* user) { static_cast<MEngineScriptHost*>(user)->CompileSceneScript(scene, false); },
      m_host.get());
  m_sceneRenderer = std::make_unique<MSceneRenderer>();
  // Particles: one store for every emitter of the run; the project may set the live-particle cap.
  m_particles = std::make_unique<MParticleWorld>();
  m_sound = std::make_unique<MSoundControl>();
  m_particles->SetCap(MRoundToInt(SettingNumber("BuildMaxParticles", MParticleWorld::kDefaultCap)));
  m_particles->InstallHooks(m_world.get(), m_sceneRenderer.get());
  MInstallSceneVideoHooks(m_sceneRenderer.get());
  MVideoSetPreload(m_settings.videoPlaybackPreload);
  MInstallParticleBuiltins();
  // Spine skeletons: their clocks and drawing in the scene renderer, spine_play and spine_stop.
  MInstallSpineHooks(m_sceneRenderer.get());
  MInstallSpineBuiltins();
  m_text = std::make_unique<MEngineText>(this);
  m_pointer = std::make_unique<MEnginePointer>(this);
  m_inventory = std::make_unique<MInventory>(this);
  m_flights = std::make_unique<MInventoryFlights>(this, m_inventory.get());
  m_hints = std::make_unique<MHintSystem>(this);
  m_hintInventory = MMakeInventoryHints(m_inventory.get());
  m_hints->SetInventory(m_hintInventory.get());
  // Tooltip text: the pointer places and fades the tooltip, the text layer lays out its characters.
  MEnginePointer::SetTooltipText(
      [](MRenderer*, float x, float y, const char* text, size_t bytes, float alpha, void* user) {
        static_cast<MEngineText*>(user)->DrawTooltipLine(x, y, text, bytes, alpha);
      },
      [](const char* text, float* width, float* lineHeight, void* user) {
        static_cast<MEngineText*>(user)->MeasureTooltip(text, width, lineHeight);
      },
      m_text.get());
  InstallFlow();
  InstallEffects();
  MEngineScriptHost::InstallBuiltins();
  MEnginePointer::InstallBuiltins();
  MInstallInventoryBuiltins();
  MHintSystem::InstallBuiltins();
  MInstallSoundBuiltins();
  MInstallElementBuiltins();
  {
    // Profiles live in the user folder; their built-ins act on this engine's profiles.
    MProfileSettings profileSettings;
    profileSettings.folder = MUserFolder();
    profileSettings.listExt = m_settings.profilesListExt;
    profileSettings.saveExt = m_settings.savegameExt;
    profileSettings.ingameSaves = m_settings.supportIngameSaves > 0.5;
    profileSettings.backgroundSaves = m_settings.backgroundSaves > 0.5;
    m_profiles = std::make_unique<MProfiles>(m_scripts.get(), std::move(profileSettings));
    m_profiles->BindValues(&m_values);
    m_profiles->SetGameStateSync(m_gameState.get());
    MSetCurrentProfiles(m_profiles.get());
    MInstallProfileBuiltins();
  }
  MInstallShaderBuiltins();
  {
    // hide / show / reset reach the fades and the particles through these.
    MElementBuiltinHooks elementHooks;
    elementHooks.endFade = MEndElementFade;
    elementHooks.clearParticles = [](MElement* element) {
      if (MParticleWorld* particles = MParticleWorld::Current()) particles->ElementHidden(element);
    };
    elementHooks.restartVideo = MRestartElementVideo;
    MSetElementBuiltinHooks(elementHooks);
  }
  MSystem::Get().Events().AddListener(this);
  gEngine = this;
}

void MEngine::InstallFlow() {
  MSceneFlowHooks hooks;
  hooks.user = this;
  hooks.dropFrameTicks = [](void* user) { static_cast<MEngine*>(user)->DropRemainingTicks(); };
  hooks.beforeSwitch = [](bool musicChanges, void* user) {
    // The first entry after loading ends the loading phase; the loading scene's media go.
    MEngine* engine = static_cast<MEngine*>(user);
    if (engine->m_phase == kPhaseLoaded) {
      engine->m_phase = kPhasePlaying;
      if (engine->m_loadingScene) engine->m_loadingScene->ReleaseMedia();
    }
    // Free-standing particle effects end with the scene they were started in.
    if (engine->m_particles) engine->m_particles->ClearEffects();
    // The playing sounds stop, except the inter-scene ones and the ambient one while the music stays.
    if (engine->m_sound) engine->m_sound->StopForSwitch(musicChanges);
  };
  hooks.musicChanges = [](MScene*, MScene* to, void* user) {
    // A scene without a music of its own lets the current one play on.
    MEngine* engine = static_cast<MEngine*>(user);
    MSceneSound* next = engine->SceneMusic(to);
    return next && next != engine->m_sound->CurrentMusic();
  };
  hooks.dropDelayedSounds = [](MScene* scene, void* user) {
    static_cast<MEngine*>(user)->m_sound->DropDelayedSounds(scene);
  };
  hooks.stopSceneSounds = [](MScene* scene, void* user) {
    MEngine* engine = static_cast<MEngine*>(user);
    engine->m_sound->StopSceneSounds(scene);
    engine->m_sound->DropDelayedSounds(scene);
  };
  hooks.afterSwitch = [](MScene* scene, bool musicChanges, void* user) {
    // The new scene's music (its variable `music` holding a music sound) follows through the music's
    // own fades; a scene without one lets the music play on.
    MEngine* engine = static_cast<MEngine*>(user);
    // Each new play scene starts with the bar shown or hidden at once.
    engine->m_inventory->SceneSwitched();
    if (!musicChanges) return;
    if (MSceneSound* music = engine->SceneMusic(scene)) engine->m_sound->Music(music, MValue());
  };
  hooks.stopDragging = [](void* user) { static_cast<MEngine*>(user)->m_pointer->StopDragging(); };
  hooks.carryOutRequests = [](int save, int load, void* user) { static_cast<MEngine*>(user)->CarryOutRequests(save, load); };
  hooks.slotSceneChanged = [](MScene* scene, bool opened, void* user) {
    if (!opened && scene && scene->kinds.item) static_cast<MEngine*>(user)->m_inventory->ItemSceneClosed(scene);
  };
  hooks.slotSceneClosing = [](MScene* scene, void* user) {
    if (scene && scene->kinds.item) static_cast<MEngine*>(user)->m_inventory->ItemSceneBeginClose(scene);
  };
  hooks.refreshPointer = [](MScene* scene, void* user) {
    static_cast<MEngine*>(user)->m_sceneRenderer->PointerPosition(scene);
  };
  m_flow = std::make_unique<MSceneFlow>(m_world.get(), m_env.assets, hooks);
  m_flow->InstallBuiltins();
  // Saved scene states carry the scene open in each zoom slot.
  m_gameState = std::make_unique<MEngineGameState>(this);
  MSceneStateHooks stateHooks;
  stateHooks.user = this;
  stateHooks.zoomSlotScene = [](MScene* scene, void* user) -> MScene* {
    MSceneSlot* slot = static_cast<MEngine*>(user)->m_flow->ZoomSlot(scene);
    return slot ? slot->open : nullptr;
  };
  stateHooks.openZoomSlot = [](MScene* scene, MScene* zoom, void* user) {
    static_cast<MEngine*>(user)->m_flow->ShowInZoomSlot(scene, zoom);
  };
  MSetSceneStateHooks(stateHooks);
}

void MEngine::InstallEffects() {
  // Element effects run in the scene update; reported ones go to the flow's waiting list.
  MSceneRenderHooks& hooks = m_sceneRenderer->Hooks();
  hooks.user = this;
  hooks.stepTimeEvents = [](MScene* scene, void* user) {
    MEngine* engine = static_cast<MEngine*>(user);
    if (!scene->script || !scene->script->compiled) return;
    MScriptMachine& machine = engine->m_scripts->Machine();
    MScript* saved = machine.script;
    machine.script = scene->script;
    engine->m_scripts->Scheduler().StepTimeEvents(scene->script);
    machine.script = saved;
  };
  hooks.advanceAnimations = [](MScene* scene, void*) { MAdvanceEffects(scene); };
  hooks.reportEffects = [](MElement* element, void*) { MReportEffects(element); };
  hooks.applyFades = [](MScene* scene, void*) { MApplyFades(scene); };
  // Elements with a shader draw through its material and their own parameter list.
  hooks.material = [](MElement* element, const MMaterialParam** params, void*) {
    return MElementMaterial(element, params);
  };
  // An element whose `Renderer` variable holds a script function is drawn by that function, given the
  // alpha, in the context of the element's scene (render_inventory, render_picking_animations, ...).
  hooks.callRenderer = [](MElement* element, const MValue& function, float alpha, void* user) {
    MEngine* engine = static_cast<MEngine*>(user);
    if (function.Tag() != kTagFunction) return;
    MScriptMachine& machine = engine->m_scripts->Machine();
    MScript* saved = machine.script;
    if (element->scene && element->scene->script) machine.script = element->scene->script;
    const MValue arg = MValue::Number(alpha);
    machine.CallValue(function.As<MFunction>(), &arg, 1, element->self);
    machine.script = saved;
  };
  MSceneHooks& world = m_world->Hooks();
  world.user = this;
  world.attachSubtitles = [](MElement* element, void* user) {
    MLocalization& localization = static_cast<MEngine*>(user)->m_localization;
    MSubtitleCheck check;
    check.user = &localization;
    check.defaultLanguage = !localization.Language() || !*localization.Language();
    check.text = [](const char* key, void* table) -> const char* {
      MName* text = static_cast<MLocalization*>(table)->Find(key);
      return text ? text->Text() : nullptr;
    };
    MLoadSubtitles(element, check);
  };
  world.reportEffect = [](MElement* element, MEffectReport reason, void* task, void* user) {
    static MName* const reasons[] = {InternPermanent("ANIMATE"), InternPermanent("ANIMATING"),
                                     InternPermanent("FADE"),    InternPermanent("FADING"),
                                     InternPermanent("BLEND"),   InternPermanent("BLENDING")};
    MEngine* engine = static_cast<MEngine*>(user);
    MScene* scene = element->scene;
    engine->m_flow->Waiting().Add(scene, reasons[reason], scene->name, element->name,
                                  task ? MValue::Ref(kTagTask, task) : MValue());
  };
  MInstallEffectBuiltins();
}

MEngine::~MEngine() {
  // The application's values go back to it while the script variables still hold them; only numbers
  // survive in PARAM0 .. PARAM9.
  m_values.ReleaseGameValues();
  if (MCurrentProfiles() == m_profiles.get()) MSetCurrentProfiles(nullptr);
  // The music halts with the engine; every sound the control holds stops.
  if (m_sound) m_sound->StopAll();
  if (m_env.audioOpen && MSoundAudioOpen()) Mix_HaltMusic();
  MSystem::Get().Events().RemoveListener(this);
  MSetSceneStateHooks(MSceneStateHooks());
  m_gameState.reset();
  m_flow.reset();
  m_text.reset();
  MEnginePointer::SetTooltipText(nullptr, nullptr, nullptr);
  m_flights.reset();
  m_inventory.reset();
  m_hints.reset();
  m_pointer.reset();
  m_sceneRenderer.reset();
  m_particles.reset();
  m_project.reset();
  // Scenes go before the scripts whose variables they hold.
  m_world.reset();
  m_values.UnbindAll();
  m_scripts.reset();
  m_host.reset();
  if (gEngine == this) gEngine = nullptr;
}

void MEngine::CallScriptFunction(const char* name) { CallMain(Intern(name), 0, nullptr); }

MSceneSound* MEngine::SceneMusic(MScene* scene) const {
  static MName* const music = InternPermanent("music");
  if (!scene || !scene->script) return nullptr;
  MVariable* entry = scene->script->Entry(kRowVariable, music, false);
  if (!entry || entry->value.Tag() != kTagSound) return nullptr;
  MSceneSound* sound = entry->value.As<MSceneSound>();
  return sound && sound->asset && sound->asset->IsMusic() ? sound : nullptr;
}

void MEngine::RefreshSoundMix() {
  MSoundMix& mix = m_sound->Mix();
  auto number = [](const MValue& v) { return v.IsNumber() ? static_cast<float>(v.number) : 0.0f; };
  const int engineIds[kSoundCategories] = {kEvGlobalMusicVolume, kEvGlobalAmbientVolume, kEvGlobalSoundVolume,
                                           kEvGlobalVoiceVolume};
  const int optionIds[kSoundCategories] = {kGvOptionMusicVolume, kGvOptionAmbientVolume, kGvOptionSoundVolume,
                                           kGvOptionVoiceVolume};
  for (int c = 0; c < kSoundCategories; ++c) {
    mix.global[c] = number(m_values[engineIds[c]]);
    mix.option[c] = number(m_carry->values[optionIds[c]]);
  }
  mix.tuning[kSoundMusic] = m_tuning.globalMusicVolume;
  mix.tuning[kSoundAmbient] = m_tuning.globalAmbientVolume;
  mix.tuning[kSoundEffect] = m_tuning.globalSoundVolume;
  mix.tuning[kSoundVoice] = m_tuning.globalVoiceVolume;
  mix.backgroundVolume = m_tuning.backgroundVolume;
  mix.gameScene = m_world ? m_world->InterfaceScene() : nullptr;
  mix.transitionFade = m_flow ? m_flow->FadeValue() : 1.0f;
  mix.ambientKept = m_flow && m_flow->State() != MSceneFlow::kIdle && !m_flow->MusicChanges();
  MScene* play = m_flow ? m_flow->PlayScene() : nullptr;
  mix.zoomScene = mix.itemScene = nullptr;
  mix.zoomFraction = mix.itemFraction = 0.0f;
  mix.playMusicVolume = play ? number(play->Var(kVarMusicVolume)) : 0.0f;
  if (play) {
    if (MSceneSlot* zoom = m_flow->ZoomSlot(play); zoom && zoom->open) {
      mix.zoomScene = zoom->open;
      mix.zoomFraction = zoom->fraction;
    }
    if (MSceneSlot* item = m_flow->PlayItemSlot(); item && item->open) {
      mix.itemScene = item->open;
      mix.itemFraction = item->fraction;
    }
  }
}

bool MEngine::GameWaiting() const { return m_waiting || (m_flow && m_flow->PlaySceneBusy()); }

double MEngine::SettingNumber(const char* key, double fallback) const {
  if (!m_env.settings) return fallback;
  const MConfigurationAsset::Entry* entry = m_env.settings->Find(key);
  return entry && entry->value.IsNumber() ? entry->value.number : fallback;
}

const char* MEngine::SettingText(const char* key, const char* fallback) const {
  return m_env.settings ? m_env.settings->GetString(key, fallback) : fallback;
}

MScene* MEngine::CurrentScene() const { return m_flow ? m_flow->ActiveScene() : nullptr; }

MScene* MEngine::PlayScene() const { return m_flow ? m_flow->PlayScene() : nullptr; }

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
  // Localization: the language, its texts and the characters the fonts can show.
  MScript* global = m_scripts->Global();
  if (m_env.settings) m_localization.Configure(*m_env.settings);
  const MValue& forced = m_carry->values[kGvOptionForcedLanguage];
  m_localization.ChooseLanguage(forced.IsText() ? forced.As<MName>()->Text() : nullptr);
  m_world->Settings().language = m_localization.Language();
  m_localization.LoadCharacters();
  m_localization.MakeCurrent();
  // The fonts, with the scene renderer's text hooks and the text built-ins.
  m_text->Start(m_sceneRenderer.get());
  MInstallStrategyGuideBuiltin();

  m_initializing = true;
  m_values[kEvInitializing] = MValue::Number(1);
  if (!gCursorHidden && SDL_WasInit(SDL_INIT_VIDEO)) {
    SDL_ShowCursor(0);
    gCursorHidden = true;
  }
  m_input.ClearAll();

  // The project: interface folders, texts, title, scene list, the main module, the engine variables.
  m_project->CreateInterfaceFolders();
  // The main module was made with the script system, before its folder was known: it is the game
  // scene's, data/_interface.
  if (global && m_world->InterfaceScene()) global->SetFolder(m_world->InterfaceScene()->folder->Text());
  m_localization.LoadTexts(MLocalization::KeysArray(global));
  if (m_env.viewport && m_env.settings) {
    std::string title = m_localization.WindowTitle(*m_env.settings, m_settings.collectorsEdition);
    m_env.viewport->SetTitle(title.c_str());
  }
  m_project->ReadSceneList();
  BindSceneNames();
  m_host->RegisterSceneSource(m_world->InterfaceScene());
  m_project->CompileMainModule();
  PublishVariables();
  m_project->PrepareImagesAndSplash(m_localization.Suffix(), m_carry->splashImages, m_env.assets);
  // The main module's start-up.
  if (global && global->compiled && !global->started) m_scripts->StartScript(global);

  // A game that sets TOUCH to a number above 0 is played by touch, whatever the option says.
  if (global) {
    MVariable* touch = global->Entry(kRowVariable, Words().touch, false);
    if (touch && touch->value.IsNumber() && touch->value.number > 0.0 && !m_touchMode) {
      m_touchMode = true;
      if (m_env.touchModeOn) m_env.touchModeOn(m_env.touchModeUser);
    }
  }
  m_project->LoadAtlases(m_env.atlasList, m_env.assets);
  m_project->LoadPointers(&m_values);
  m_loadingScene = m_project->StartLoadingScene(&m_carry->restartLoadingScene);
  // The loading screen's own pictures are read before the batch starts, so it is never shown as bare texts.
  if (m_loadingScene) m_loadingScene->AcquireMedia(false, false);

  m_active = m_windowShown = m_previouslyActive = true;
  m_phase = kPhaseLoadingFirst;
  if (m_carry->firstEngine) EnterFirstPhase();

  // What the loading steps acquire is loaded a few assets per frame (step 8).
  m_loadBudget = MAssetLoadProgress();
  if (m_env.assets) m_env.assets->BeginDeferred();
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
  m_phase = m_project->SplashList().empty() ? kPhaseSplashImage : kPhaseSplashScene;
  m_splashTimer = 0;
}

void MEngine::PublishVariables() {
  MScript* global = m_scripts->Global();
  if (!global) return;
  MPublishInputs inputs;
  inputs.settings = &m_settings;
  inputs.touchMode = m_env.touchMode;
  inputs.audioAvailable = m_env.audioOpen;
  inputs.language = m_localization.Language();
  inputs.optionsPath = m_env.optionsPath;
  inputs.gamePath = MSystem::Get().BaseFolder();
  if (m_env.viewport) {
    inputs.windowWidth = m_env.viewport->WindowWidth();
    inputs.windowHeight = m_env.viewport->WindowHeight();
    inputs.viewportWidth = m_env.viewport->ViewportWidth();
    inputs.viewportHeight = m_env.viewport->ViewportHeight();
  }
  MPublishEngineVariables(global, inputs, &m_values, &m_carry->values);
  m_values[kEvInitializing] = m_initializing ? MValue::Number(1) : MValue();
  // The flow's variables share the places the table bound.
  m_flow->BindVariable(kFlowPlayScene, &m_values[kEvPlayScene]);
  m_flow->BindVariable(kFlowMainScene, &m_values[kEvMainScene]);
  m_flow->BindVariable(kFlowNextPlayScene, &m_values[kEvNextPlayScene]);
  m_flow->BindVariable(kFlowActiveScene, &m_values[kEvActiveScene]);
  if (MVariable* waiting = global->Entry(kRowVariable, InternPermanent("WAITING"), true))
    m_flow->BindVariable(kFlowWaiting, &waiting->value);
}

// ---------------------------------------------------------------------------------------------------------
// The frame

void MEngine::ResumeCheck() {
  if (!(m_pausedByFocusLoss && m_active && m_previouslyActive)) return;
  bool loading = m_phase >= kPhaseLoadingFirst && m_phase <= kPhaseLoaded;
  // Touch play resumes at once.
  if (!(m_input.mouseHeld[0] || m_touchMode || loading)) return;
  // The click that brought the player back does not reach the game: neither its press nor the
  // release that follows.
  if (!m_touchMode) m_input.SwallowButton(0);
  m_pausedByFocusLoss = false;
  Resume();
}

void MEngine::Update() {
  m_clock->BeginFrame();
  double reading = m_clockRecord.Read(*m_clock);
  double dt = m_pauseDepth > 0 ? 0.0 : reading - m_lastReading;
  if (!(dt > 0.0)) dt = 0.0;  // a clock restarted behind the last reading never runs time backwards
  m_lastReading = reading;

  const MValue& engineSpeed = m_values[kEvEngineSpeed];
  double speed = engineSpeed.IsNumber() ? engineSpeed.number : 0.0;
  if (!(speed > 0.0) || std::isinf(speed)) speed = 0.0;
  m_gameTime += dt * speed;

  int64_t ticks = RoundHalfAway(m_gameTime * kTicksPerSecond);
  int64_t due = ticks - m_lastTickCount;
  if (due > kMaxTicksPerFrame) due = kMaxTicksPerFrame;
  if (due < 0) due = 0;
  m_ticksDue = int(due);
  const int phase = m_phase;
  RunPhase(m_ticksDue);
  m_lastTickCount = ticks;
  if (m_phase != phase) MLog(kLogDiagnostic, kCategory, "phase %d", m_phase);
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
        // The inventory bars and items, from the `inventory` scene's elements.
        m_inventory->CreateItems();
        NextLoadingPhase(3);
      }
      break;
    case 3:
      for (int n = 0; n < kScenesPerFrame && m_sceneCursor < count; ++n, ++m_sceneCursor) {
        if (MScene* scene = scenes[size_t(m_sceneCursor)]) scene->Prepare();
      }
      if (m_sceneCursor >= count) NextLoadingPhase(4);
      break;
    case 4: {
      // The bars bound to their HUD elements (the scroll tasks again once the scripts are compiled).
      m_inventory->BindBars();
      m_flights->BindScenes();
      // The strategy guide of the language goes into the guide scene's module.
      MScene* guide = FindScene("strategy_guide");
      if (!guide) guide = FindScene("strategy_guide_ce");
      if (guide) {
        char path[96];
        std::snprintf(path, sizeof path, "data/strategy_guide%s.xml", m_localization.Suffix());
        MLoadStrategyGuide(path, guide);
      }
      NextLoadingPhase(5);
      break;
    }
    case 5:
      for (int n = 0; n < kScenesPerFrame && m_sceneCursor < count; ++n, ++m_sceneCursor) {
        MScene* scene = scenes[size_t(m_sceneCursor)];
        if (scene && scene != m_loadingScene) m_host->CompileSceneScript(scene, true);
      }
      if (m_sceneCursor >= count) NextLoadingPhase(6);
      break;
    case 6: {
      // Savegames: the project's version values; until then both are nil.
      MPublishLoadingValues(m_scripts->Global(), &m_scripts->Machine(), MValue(), MValue(), m_env.patchArchives,
                            &m_tuning);
      m_flow->SetTransitionCameraZoom(m_tuning.transitionCameraZoom);
      m_inventory->ApplyBarCount();
      for (MScene* scene : scenes) {
        if (scene && scene->script && scene->script->compiled && scene->script != m_scripts->Global())
          m_scripts->StartScript(scene->script);
      }
      NextLoadingPhase(7);
      break;
    }
    case 7: {
      // The HUD script is compiled now: the bars' scroll tasks; the default plus images.
      m_inventory->BindBars();
      m_inventory->LookUpImages();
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
      ReportMissingReferences();
      m_profiles->LoadProfileList();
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

void MEngine::ReportMissingReferences() {
  // Every scene is loaded and every script compiled and started: an element or scene a script names that
  // is still nothing was misspelt or is missing from the game (reported once, with its name).
  auto report = [](MScript* script) {
    if (!script || !script->compiled) return;
    const char* scene = script->SceneName() ? script->SceneName()->Text() : "";
    for (const auto& entry : script->Table(kRowElement).entries) {
      if (entry->value.IsNull()) MLog(kLogError, "Script", "Element $%s:%s does not exist", scene, entry->name->Text());
    }
    for (const auto& entry : script->Table(kRowScene).entries) {
      if (entry->value.IsNull()) MLog(kLogError, "Script", "Scene +%s named in script %s does not exist", entry->name->Text(), scene);
    }
  };
  MScript* global = m_scripts->Global();
  report(global);
  for (MScene* scene : m_world->Scenes()) {
    if (scene && scene->script != global) report(scene->script);
  }
}

void MEngine::EnterFirstScene() {
  // The scene the last restart named: `game` is the main module, `splash` the splash scene; with no
  // name the flow enters `startup`.
  MScene* scene = m_carry->restartScene.empty() ? nullptr : FindScene(m_carry->restartScene.c_str());
  const std::string named = m_carry->restartScene;
  const bool required = m_carry->restartSceneRequired;
  m_carry->restartScene.clear();
  m_carry->restartSceneRequired = false;
  if (required && !scene) {
    // The scene asked for on the command line: starting elsewhere would hide the mistake.
    MLog(kLogCritical, "Critical Error", "The game cannot start in the scene '%s': data/scenes.cfg lists no scene of that name.",
         named.c_str());
  } else {
    m_flow->EnterFirstScene(scene);
  }
  // Without a scene the game would show a black screen forever: it cannot start.
  if (!m_flow->PlayScene() && !(required && !scene)) {
    if (!named.empty() && !scene)
      MLog(kLogCritical, "Critical Error", "The game cannot start: there is no scene named '%s' to enter.", named.c_str());
    else
      MLog(kLogCritical, "Critical Error",
           "The game cannot start: there is no scene to enter (data/scenes.cfg lists no play scene named 'startup').");
  }
  m_clockRecord.Start(*m_clock);
  m_lastReading = 0.0;
  // Every scene's start-up (element and task baselines for savegames), then the module initialisation of
  // those not started yet.
  MRememberBaselines(m_world.get());
  for (MScene* s : m_world->Scenes()) {
    if (s && s->script && s->script->compiled) m_scripts->Scheduler().RememberBaseline(s->script);
  }
  if (MScript* global = m_scripts->Global()) m_scripts->Scheduler().RememberBaseline(global);
  for (MScene* s : m_world->Scenes()) {
    if (s && s->script && s->script->compiled && !s->script->started) m_scripts->StartScript(s->script);
  }
  MRestoreCarriedValues(*this);
  m_initializing = false;
  m_values[kEvInitializing] = MValue();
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
  // An image that does not load is skipped.
  auto missing = [&](int i) {
    MImageAsset* image = SplashImage(i);
    return !image || !image->Texture();
  };
  while (index < kSplashImages && missing(index)) ++index;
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
  const std::vector<MValue>& list = m_project->SplashList();
  if (index >= list.size()) {
    EndSplashScenes();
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
    if (index + 1 >= list.size())
      EndSplashScenes();
    else
      ++m_phase;
  }
}

void MEngine::EndSplashScenes() {
  // The splash scene's images go with its last screen.
  if (MScene* splash = m_world->SplashScene()) splash->ReleaseMedia();
  NextLoadingPhase(kPhaseLoadingFirst);
}

// ---------------------------------------------------------------------------------------------------------
// Deferred saves and loads

bool MEngine::SaveBlocked() const {
  if (m_flow->State() != MSceneFlow::kIdle || m_flow->PlaySceneBusy()) return true;
  for (int layer = 0; layer < MSceneFlow::kOverlaySlots; ++layer) {
    if (m_flow->OverlaySlot(layer).open) return true;
  }
  if (MScene* play = m_flow->PlayScene()) {
    const MValue& blocked = play->Var(kVarIsBlocked);
    if (blocked.IsNumber() && blocked.number > 0.5) return true;
    const MValue& serializable = play->Var(kVarIsSerializable);
    if (serializable.IsNumber() && serializable.number < 0.5) return true;
  }
  return false;
}

void MEngine::AutosaveStep() {
  // A full save waits for a quiet moment (or the next scene switch); a variables save goes at once.
  const int request = std::max(m_flow->SaveRequest(), m_profiles->PendingRequest());
  if (request == kProfileRequestNone) return;
  if (request == kProfileRequestFull && SaveBlocked()) {
    // The next scene switch carries it out if no quiet tick comes first.
    if (m_flow->SaveRequest() != kProfileRequestFull) m_flow->RequestSave(kProfileRequestFull);
    return;
  }
  m_flow->RequestSave(0);
  CarryOutRequests(request, 0);
}

void MEngine::CarryOutRequests(int save, int load) {
  // The profiles keep the requests of their built-ins; the flow's own ones join them.
  if (m_profiles->PendingRequest() == kProfileRequestFull || save == kProfileRequestFull)
    save = kProfileRequestFull;
  else if (m_profiles->PendingRequest() == kProfileRequestVariables)
    save = kProfileRequestVariables;
  m_profiles->ClearRequest();
  const MValue& index = m_values[kEvProfileIndex];
  const int profile = index.IsNumber() ? int(RoundHalfAway(index.number)) : 0;
  if (!save && !load) return;
  if (profile < 1 || profile > MProfiles::kMaxProfiles) {
    MLog(kLogError, "Savegame", "No profile is chosen: the requested %s is dropped", save ? "save" : "load");
    return;
  }
  if (save) {
    const int sections = save == kProfileRequestFull ? kProfileVariables | kProfileGameState : kProfileVariables;
    if (!m_profiles->SaveProfileState(profile, sections))
      MLog(kLogError, "Savegame", "The requested save of profile %d failed", profile);
  }
  if (load) m_profiles->LoadProfileState(profile, kProfileVariables | kProfileGameState);
}

// ---------------------------------------------------------------------------------------------------------
// The game tick

void MEngine::GameTick() {
  const bool paused = m_pauseDepth > 0;
  ++m_ticksRun;
  // 1. The epoch time.
  m_values[kEvEpochTime] = MValue::Number(EpochSeconds());
  // 2. The pending save request, unless paused.
  if (!paused) AutosaveStep();
  // 3. Scene flow: the transition step, the hold check, Active_scene, the opening and closing slots.
  m_flow->Step();
  // The first entry switched scenes during loading: the first game tick after it ends the loading phase.
  if (m_phase == kPhaseLoaded) {
    m_phase = kPhasePlaying;
    if (m_loadingScene) m_loadingScene->ReleaseMedia();
  }
  // 4. The scene stack of this tick.
  if (!paused) {
    // 5. The waiting list, the gestures and the input routing (the bar's slide step first).
    m_flow->UpdateWaitingList();
    m_pointer->GestureUpdate();
    if (!m_waiting) m_inventory->SlideStep();
    m_pointer->RouteInput();
    RunSceneScripts();
    // The play scene's layer signals while a zoom zone or an item scene has the player's attention.
    MScene* active = m_flow->ActiveScene();
    MScene* play = m_flow->PlayScene();
    if (active && play && active != play && (active->kinds.zoomZone || active->kinds.item) && play->script)
      m_scripts->Scheduler().StepSignals(play->script, true);
    m_pointer->ClickFallback();
    // The bar's show/hide step (wobble, slot alphas, flights), then the free-standing particle effects.
    m_inventory->ShowHideStep();
    m_particles->StepEffects();
  }
  // 6. The pause elements of the pointers scene.
  ShowPauseElements();
  // 7. Scene updates.
  UpdateScenes();
  if (!paused) {
    // 8. The bars: scrolling, item steps, scroll buttons.
    m_inventory->TickStep();
    if (m_mainMenuRequested && !GameWaiting()) {
      m_mainMenuRequested = false;
      CallMain(Words().gotoMainMenu, 0, nullptr);
    }
    // The sound control step. Hints: the remaining HUD helpers.
    RefreshSoundMix();
    m_sound->Step();
    MSoundUpdate();
  }
  // 9.-11.
  m_pointer->EndTick();
  m_input.ClearOneFrame();
  MUpdateExtensions(0.01);
  DeliverLog();
  m_frameCounter = (m_frameCounter + 1) % 100;
}

int MEngine::CollectStack(MScene** out, int capacity, bool forUpdate) const {
  // game, play scene, its zoom-slot scene, the item-slot scene of a gameplay play scene, hud, overlay
  // slot 0, over_hud, overlay slots 1 to 10, the overlay scene (the pointers scene is the caller's).
  int count = 0;
  auto add = [&](MScene* scene) {
    if (!scene || count >= capacity) return;
    for (int i = 0; i < count; ++i) {
      if (out[i] == scene) return;
    }
    out[count++] = scene;
  };
  const MProjectScenes& special = m_project->Scenes();
  MScene* play = m_flow->PlayScene();
  auto noHud = [&]() {
    const MValue& v = play ? play->Var(kVarNoHud) : kNullValue;
    return v.IsNumber() ? v.number : 0.0;
  };
  add(m_world->InterfaceScene());
  add(play);
  if (play) {
    if (MSceneSlot* zoom = m_flow->ZoomSlot(play)) add(zoom->open);
    if (MSceneSlot* item = m_flow->PlayItemSlot()) add(item->open);
  }
  if (!forUpdate || noHud() < 0.5) add(special.hud);
  add(m_flow->OverlaySlot(0).open);
  if (!forUpdate || noHud() < 1.5) add(special.overHud);
  for (int layer = 1; layer < kOverlaySlots; ++layer) add(m_flow->OverlaySlot(layer).open);
  add(special.overlay);
  return count;
}

void MEngine::RunSceneScripts() {
  if (m_waiting) return;
  MScene* scenes[kStackCapacity];
  int sceneCount = CollectStack(scenes, kStackCapacity - 1, false);
  if (m_project->Scenes().pointers) scenes[sceneCount++] = m_project->Scenes().pointers;
  // The inventory scene's tasks (item click tasks, items used on items) run while the bar is usable.
  if (MScene* inventory = m_project->Scenes().inventory) {
    if (sceneCount < kStackCapacity && m_inventory->Usable()) scenes[sceneCount++] = inventory;
  }
  // The global context first.
  int count = 0;
  if (MScript* global = m_scripts->Global()) m_activeContexts[count++] = global;
  for (int i = 0; i < sceneCount && count < kStackCapacity; ++i) {
    MScript* script = scenes[i]->script;
    bool known = false;
    for (int j = 0; j < count; ++j) known = known || m_activeContexts[j] == script;
    if (script && script->compiled && !known) m_activeContexts[count++] = script;
  }
  for (int i = 0; i < count; ++i) ++m_activeContexts[i]->tick;
  m_scripts->Scheduler().Update(m_activeContexts, count);
}

void MEngine::UpdateScenes() {
  MSceneRenderInput& input = m_sceneRenderer->Input();
  input.pointerX = m_input.mouseX;
  input.pointerY = m_input.mouseY;
  input.takenObject = m_values[kEvTakenObject].Tag() == kTagElement ? m_values[kEvTakenObject].As<MElement>() : nullptr;
  input.takenOffsetX = m_tuning.takenOffsetX;
  input.takenOffsetY = m_tuning.takenOffsetY;
  input.takenOffsetZ = m_tuning.takenOffsetZ;
  input.takeMode = m_pointer->takeMode;
  input.grabOffsetX = m_pointer->grabX;
  input.grabOffsetY = m_pointer->grabY;
  input.fontScaling = m_settings.fontScaling;
  if (m_pauseDepth == 0) {
    int count = CollectStack(m_stack, kStackCapacity, true);
    for (int i = 0; i < count; ++i) {
      m_stack[i]->running = 1;
      m_sceneRenderer->UpdateScene(m_stack[i], true);
    }
  }
  if (MScene* pointers = m_project->Scenes().pointers) {
    pointers->running = 1;
    m_sceneRenderer->UpdateScene(pointers, true);
  }
}

void MEngine::ShowPauseElements() {
  MScene* pointers = m_project->Scenes().pointers;
  if (!pointers) return;
  const bool show = m_pauseDepth > 0 && (m_phase == kPhasePlaying || m_phase >= kPhaseSplashImage);
  static MName* const names[2] = {InternPermanent("paused"), InternPermanent("paused_text")};
  for (MName* name : names) {
    MElement* e = pointers->FindElement(name);
    if (!e) continue;
    uint32_t flags = show ? (e->flags | kElementVisible) : (e->flags & ~uint32_t(kElementVisible));
    if (flags != e->flags) {
      e->flags = flags;
      e->dirty = 1;
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Pause and resume

void MEngine::Pause() {
  if (++m_pauseDepth != 1) return;
  m_pointer->StopDragging();
  CallMain(Words().onEventPause, 0, nullptr);
  if (m_env.audioOpen && MSoundAudioOpen()) {
    Mix_Pause(-1);
    Mix_PauseMusic();
  }
  MPauseVideos(m_env.assets, true);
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
  MPauseVideos(m_env.assets, false);
  m_input.ClearHeldAndReleased();
}

// ---------------------------------------------------------------------------------------------------------
// End requests

void MEngine::RequestEnd(bool restart, const char* sceneName, const char* loadingSceneName) {
  m_finished = true;
  m_restartRequested = restart;
  m_waiting = true;
  m_carry->firstEngine = false;
  m_carry->restartSceneRequired = false;
  m_carry->restartScene.assign(sceneName ? sceneName : "");
  m_carry->restartLoadingScene.assign(loadingSceneName ? loadingSceneName : "");
  if (m_carry->restartScene.size() > MEngineCarry::kEndNameMax) m_carry->restartScene.resize(MEngineCarry::kEndNameMax);
  if (m_carry->restartLoadingScene.size() > MEngineCarry::kEndNameMax)
    m_carry->restartLoadingScene.resize(MEngineCarry::kEndNameMax);
  if (m_env.viewport) m_env.viewport->UpdateViewport();
}

// ---------------------------------------------------------------------------------------------------------
// Events

void MEngine::CallMain(MName* function, int argc, const MValue* args) {
  if (m_scripts && function) m_scripts->Machine().CallEvent(function, args, argc);
}

void MEngine::NotifyViewportChanged() { CallMain(Words().onViewportChanged, 0, nullptr); }

void MEngine::DeliverLog() {
  // Every pending message goes to on_console_message (level, category, text). Without the function the
  // messages are dropped before their texts are made names: names live for the whole run, so a chatty log
  // would grow the table without bound.
  MFunction* receiver = m_scripts ? m_scripts->Global()->Function(Words().onConsoleMessage, false) : nullptr;
  if (!receiver || receiver->kind == kFunctionUndefined || (receiver->kind == kFunctionScript && !receiver->body)) {
    MLogClearPending();
    return;
  }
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
  if (m_env.viewport) m_env.viewport->UpdateViewport();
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
      // A character the game's fonts cannot show is consumed without a call.
      if (event.code >= 0 && !m_localization.IsCharacterSupported(uint32_t(event.code))) return true;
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
      MScene* current = CurrentScene();
      MScript* script = current ? current->script : nullptr;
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
