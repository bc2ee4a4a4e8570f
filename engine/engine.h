// MEngine: the one object that holds a running game — the compiled scripts, the scenes, the game clock,
// the per-frame input state and the phase the game is in (splash screens, loading, playing). The main loop
// creates it when none exists, starts it, runs its per-frame steps and destroys it once it has finished;
// a finished engine may ask to be replaced by a fresh one (a restart).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assets/asset_manager.h"
#include "core/event.h"
#include "core/value.h"
#include "engine/engine_clock.h"
#include "engine/engine_variables.h"
#include "engine/game_state.h"
#include "engine/localization.h"
#include "engine/project_settings.h"

class MConfigurationAsset;
class MRenderer;
class MViewport;
class MSceneWorld;
class MScriptSystem;
class MEngineScriptHost;
class MScene;
class MScript;
class MProject;
class MImageAsset;
class MSceneFlow;
class MEngineGameState;
class MSceneRenderer;
class MParticleWorld;
class MEngineText;
class MEnginePointer;
class MInventory;
class MInventoryFlights;
class MSoundControl;
class MProfiles;
class MHintSystem;
class MHintInventory;
struct MSceneSound;
struct MSceneSlot;
struct MElement;
struct MVariable;

/// A script variable or task state handed from one engine to the next by a hot reload's restart.
struct MCarriedScriptValue {
  std::string scene;  // the context's scene name ("game" for the main module)
  std::string name;
  int kind = 0;       // 0 number, 1 text, 2 task state
  double number = 0.0;
  std::string text;
};

/// What outlives one engine: owned by the application object and lent to every engine it creates.
struct MEngineCarry {
  static constexpr int kParamCount = 10;
  static constexpr size_t kEndNameMax = 255;
  /// Only the first engine of the process shows the splash screens; an end request clears this.
  bool firstEngine = true;
  /// The scene the next engine enters after loading (empty: the first scene) and its loading scene.
  std::string restartScene;
  std::string restartLoadingScene;
  /// The restart scene was asked for by name (the --scene start): when the game lacks it the game cannot
  /// start, instead of falling back to the first scene.
  bool restartSceneRequired = false;
  /// Numbers, texts and task states of every script context, set back in the next engine where its
  /// scripts still declare them, once its first scene is entered (a hot reload's restart).
  std::vector<MCarriedScriptValue> carriedValues;
  /// The application's values shared with scripts (player options, letterbox offsets, Build_type,
  /// PARAM0 .. PARAM9). Each engine binds them when it publishes its variables and gives them back when
  /// it is destroyed; PARAM values keep only numbers across a restart.
  MGameValues values;
  /// Display and fade time of splash screens, seconds (scene splash entries write theirs back here).
  float splashTime = 4.0f;
  float splashFadeTime = 1.0f;
  /// Splash image names (up to 10).
  std::vector<std::string> splashImages;
};

/// The application services an engine uses. None is owned; any may be null (tests, tools).
struct MEngineEnvironment {
  const MConfigurationAsset* settings = nullptr;   // data/game.cfg
  const MConfigurationAsset* atlasList = nullptr;  // data/atlases.cfg
  MAssetManager* assets = nullptr;
  MRenderer* renderer = nullptr;
  MViewport* viewport = nullptr;
  MEngineClock* clock = nullptr;  // null: the real high-resolution counter
  MEngineCarry* carry = nullptr;  // null: the engine keeps its own (as a first engine)
  bool audioOpen = false;
  bool touchMode = false;  // the touch interface (the player's option)
  /// Called once when the game's own TOUCH variable switches the engine to touch play, so that the
  /// input object follows (null: nobody to tell).
  void (*touchModeOn)(void* user) = nullptr;
  void* touchModeUser = nullptr;
  bool collectorsEdition = false;  // the edition flag in force (the application clears BuildIsCE)
  std::string optionsPath;
  std::vector<std::string> patchArchives;  // names of the mounted patch archives ("data_%.4d")
  float forcedFullScreen = 0.0f;  // the forced-full-screen option (above 0.5 calls on_event_forced_fullscreen_mode)
};

/// Key, mouse-button and pointer state as the engine sees it during one frame.
struct MEngineInput {
  static constexpr int kKeys = 256;
  static constexpr int kButtons = 8;
  uint8_t keyHeld[kKeys] = {};
  uint8_t keyReleased[kKeys] = {};
  uint8_t keyPressed[kKeys] = {};
  uint8_t mouseHeld[kButtons] = {};      // slot 0 left, slot 1 right
  uint8_t mouseReleased[kButtons] = {};
  uint8_t mousePressed[kButtons] = {};
  float mouseX = 0.0f;
  float mouseY = 0.0f;
  uint8_t swallowRelease[kButtons] = {};  // the next release of the button is not reported

  /// A key edge (the hand-over of the main loop): down sets held and pressed, up sets released.
  void KeyEdge(int code, bool down);
  /// A mouse-button edge, like KeyEdge.
  void ButtonEdge(int slot, bool down);
  /// Takes a held button away from the game: held and pressed are cleared and its coming release is
  /// not reported.
  void SwallowButton(int slot);
  /// Clears the pressed and released flags (after each game tick and loading step).
  void ClearOneFrame();
  /// Clears held and released state (pause and resume).
  void ClearHeldAndReleased();
  /// Clears everything.
  void ClearAll();
};

/// Engine phases.
enum MEnginePhase : int {
  kPhasePlaying = 0,
  kPhaseLoadingFirst = 1,
  kPhaseLoadingLast = 11,
  kPhaseLoaded = 99,
  kPhaseSplashImage = 100,  // + image index (0-9)
  kPhaseSplashScene = 200,  // + index into SPLASH_SCREENS[]
};

class MEngine : public MEventListener {
 public:
  static constexpr int kTicksPerSecond = 100;
  static constexpr int kMaxTicksPerFrame = 10;
  static constexpr int kScenesPerFrame = 11;
  static constexpr int kOverlaySlots = 11;
  static constexpr int kSplashImages = 10;

  /// An empty engine: registered as the last listener of the event queue, published as the engine.
  explicit MEngine(const MEngineEnvironment& environment);
  /// Releases everything the engine owns (scenes, scripts, the music) and leaves the listener list; the
  /// PARAM values go back to the carry.
  ~MEngine() override;
  MEngine(const MEngine&) = delete;
  MEngine& operator=(const MEngine&) = delete;

  /// The engine, or null while none exists.
  static MEngine* Get();

  // ---- the frame cycle (main loop) ----

  /// Runs the project loading steps that start needs and enters the first phase (splash or loading);
  /// starts the engine clock. Called once, right after construction.
  void Start();
  /// First per-frame step: resumes a game paused by loss of focus once the player is back.
  void ResumeCheck();
  /// Second per-frame step: advances the clock and runs the phase's work (splash, loading or ticks).
  void Update();
  /// Third per-frame step: applies a pending focus change.
  void FocusStep();
  /// Draws the frame (called inside the renderer's frame; `renderer` may be the engine's own).
  void DrawPass(MRenderer* renderer);

  // ---- requests ----

  /// Marks the engine finished (`quit`: no restart; `restart`: restart with the scene to enter and its
  /// loading scene). The names are kept for the next engine, at most 255 characters each (longer ones
  /// are cut). The main loop destroys the engine after the current frame.
  void RequestEnd(bool restart, const char* sceneName, const char* loadingSceneName);
  /// Nested pause: only the step from 0 to 1 pauses (scripts told, sound and video paused, input cleared).
  void Pause();
  /// Nested resume: only the step from 1 to 0 resumes; a resume at 0 stays at 0.
  void Resume();
  /// The ticks still due in this frame are dropped (the transition's black frames).
  void DropRemainingTicks() { m_dropTicks = true; }

  /// Calls a global script function by name without arguments (nothing when it does not exist).
  void CallScriptFunction(const char* name);

  /// The viewport changed: the script function on_viewport_changed is called.
  void NotifyViewportChanged();

  /// Engine events (focus, pause, keys, wheel, gestures, main menu); true consumes the event.
  bool HandleEvent(MEvent& event) override;

  // ---- state ----

  int Phase() const { return m_phase; }
  int PauseDepth() const { return m_pauseDepth; }
  bool Initializing() const { return m_initializing; }
  bool Ready() const { return m_ready; }
  bool Active() const { return m_active; }
  bool PausedByFocusLoss() const { return m_pausedByFocusLoss; }
  bool Finished() const { return m_finished; }
  bool RestartRequested() const { return m_restartRequested; }
  bool MainMenuRequested() const { return m_mainMenuRequested; }
  /// The game is waiting (after an end request no task is evaluated and no input is routed).
  bool Waiting() const { return m_waiting; }
  /// The game is waiting for input's sake: after an end request, or while the previous tick's waiting
  /// list named the play scene (its transition or its reported effects). An open zoom, item or overlay
  /// scene sets WAITING but not this: input still reaches it.
  bool GameWaiting() const;
  /// Game time in seconds (real time × engine_speed since the clock's start).
  double GameTime() const { return m_gameTime; }
  /// The engine clock's last reading: seconds since its last start (the main loop's frame pacing).
  double ClockReading() const { return m_lastReading; }
  /// Game ticks run since construction (for tools and tests).
  int64_t TicksRun() const { return m_ticksRun; }
  /// The frame counter (0-99).
  int FrameCounter() const { return m_frameCounter; }
  /// The splash timer, ticks.
  int SplashTimer() const { return m_splashTimer; }
  /// Loading progress 0..1 from the loading budget (a total of 0 counts as complete).
  double LoadingProgress() const;
  /// The value bound to `engine_speed`.
  MValue& EngineSpeed() { return m_values[kEvEngineSpeed]; }
  /// The engine's values shared with scripts.
  MEngineValues& Values() { return m_values; }
  const MProjectSettings& ProjectSettings() const { return m_settings; }
  const MHudTuning& Tuning() const { return m_tuning; }
  MProject& Project() { return *m_project; }
  MSceneFlow& Flow() { return *m_flow; }
  /// Music, ambience, voices and sounds with their fades and delays.
  MSoundControl& Sound() { return *m_sound; }
  /// The player's profiles and their savegame files.
  MProfiles& Profiles() { return *m_profiles; }
  /// Fills the sound control's mix inputs from the engine variables, options, tuning, transition and slots.
  void RefreshSoundMix();
  /// A scene's music: its variable `music` when that holds a music sound, else null.
  MSceneSound* SceneMusic(MScene* scene) const;
  MSceneRenderer& SceneRenderer() { return *m_sceneRenderer; }
  /// The particles of this engine: the free lists, element emitters' pools and the screen effects.
  MParticleWorld& Particles() { return *m_particles; }
  MLocalization& Localization() { return m_localization; }
  /// Fonts, element texts, the text built-ins and tooltip text drawing.
  MEngineText& Text() { return *m_text; }

  /// The hint system: engine_request_hint and the autoplay's next step.
  MHintSystem& Hints() { return *m_hints; }

  MEngineInput& Input() { return m_input; }
  /// The pointer: clicks, drags, routing, taking, the pointer image and the tooltip.
  MEnginePointer& Pointer() { return *m_pointer; }
  /// The inventory items and bars (null only while the engine is being torn down).
  MInventory& Inventory() { return *m_inventory; }
  MInventory* InventoryPtr() { return m_inventory.get(); }
  /// The flights of picked objects into the bar.
  MInventoryFlights& Flights() { return *m_flights; }
  MEngineCarry& Carry() { return *m_carry; }
  const MEngineEnvironment& Environment() const { return m_env; }
  /// Touch play: the touch interface option, or a TOUCH number above 0 in the main module after its
  /// start-up. Clicks, the pointer name and resuming follow it.
  bool TouchMode() const { return m_touchMode; }
  MSceneWorld& World() { return *m_world; }
  MScriptSystem& Scripts() { return *m_scripts; }
  MEngineScriptHost& Host() { return *m_host; }
  MAssetLoadProgress& LoadBudget() { return m_loadBudget; }

  /// The scenes drawn this frame, bottom first (the main module's scene, the play scene, what is open over
  /// it, hud, overlays); at most `capacity`. Returns the count.
  int SceneStack(MScene** out, int capacity) const { return CollectStack(out, capacity, false); }

  /// The scene with the player's attention (Active_scene), or null.
  MScene* CurrentScene() const;
  /// The play scene, or null.
  MScene* PlayScene() const;
  MScene* LoadingScene() const { return m_loadingScene; }
  MScene* FindScene(const char* name) const;

  /// The game-state section of the savegames (the profile files call it).
  MEngineGameState& GameState() { return *m_gameState; }
  /// Whether a full save waits: a transition runs, an overlay scene is open, the game waits on the play
  /// scene, the play scene sets `is_blocked` above 0.5 or `Is_serializable` to 0.
  bool SaveBlocked() const;
  /// Carries out deferred requests for Profile_index: `save` 2 the variables, 1 both sections (the
  /// profiles' own pending request joins it); `load` 1 loads both sections.
  void CarryOutRequests(int save, int load);

  /// A number setting of data/game.cfg (fallback when absent or not a number).
  double SettingNumber(const char* key, double fallback) const;
  /// A text setting of data/game.cfg (fallback when absent or not text).
  const char* SettingText(const char* key, const char* fallback) const;

 private:
  // start
  void BindSceneNames();
  void PublishVariables();
  void EnterFirstPhase();
  // update
  void RunPhase(int due);
  void LoadingStep();
  void SplashStep(int due);
  void SplashImageStep(int due);
  void SplashSceneStep(int due);
  void EndSplashScenes();
  void EnterFirstScene();
  void ReportMissingReferences();
  void GameTick();
  void RunSceneScripts();
  void UpdateScenes();
  int CollectStack(MScene** out, int capacity, bool forUpdate) const;
  void InstallFlow();
  void InstallEffects();
  void StepLoadingScene();
  void ShowPauseElements();
  void NextLoadingPhase(int phase);
  void AutosaveStep();
  // focus
  void RegainFocus();
  // events
  void CallMain(MName* function, int argc, const MValue* args);
  void DeliverLog();
  // draw
  void DrawLoading(MRenderer* renderer);
  void DrawSplashImage(MRenderer* renderer);
  MImageAsset* SplashImage(int index);
  void DrawSplashScene(MRenderer* renderer);
  void DrawPlay(MRenderer* renderer);
  void FillScreen(MRenderer* renderer, float r, float g, float b, float alpha);

  MEngineEnvironment m_env;
  MEngineCarry m_ownCarry;
  MEngineCarry* m_carry = nullptr;
  MRealEngineClock m_realClock;
  MEngineClock* m_clock = nullptr;

  // state flags
  bool m_initializing = false;
  bool m_ready = false;
  bool m_active = false;
  bool m_previouslyActive = false;
  bool m_windowShown = false;
  bool m_pausedByFocusLoss = false;
  bool m_focusChanged = false;
  bool m_finished = false;
  bool m_restartRequested = false;
  bool m_mainMenuRequested = false;
  bool m_waiting = false;
  bool m_touchMode = false;

  int m_phase = kPhaseLoadingFirst;
  int m_pauseDepth = 0;
  MAssetLoadProgress m_loadBudget;
  MEngineInput m_input;

  // clock and time
  MEngineClockRecord m_clockRecord;
  double m_lastReading = 0.0;
  double m_gameTime = 0.0;
  int64_t m_lastTickCount = 0;
  int m_ticksDue = 0;
  int m_frameCounter = 0;
  int64_t m_ticksRun = 0;
  bool m_dropTicks = false;
  int m_splashTimer = 0;
  int m_splashDisplayTicks = 400;
  int m_splashFadeTicks = 100;

  // script-visible values (each its own storage until published, the script variable afterwards)
  MEngineValues m_values;
  MHudTuning m_tuning;
  MProjectSettings m_settings;
  MLocalization m_localization;

  // the project
  std::unique_ptr<MEngineScriptHost> m_host;
  std::unique_ptr<MScriptSystem> m_scripts;
  std::unique_ptr<MSceneWorld> m_world;
  std::unique_ptr<MProject> m_project;
  std::unique_ptr<MSceneFlow> m_flow;
  std::unique_ptr<MEngineGameState> m_gameState;
  std::unique_ptr<MSceneRenderer> m_sceneRenderer;
  std::unique_ptr<MParticleWorld> m_particles;
  std::unique_ptr<MSoundControl> m_sound;
  std::unique_ptr<MProfiles> m_profiles;
  std::unique_ptr<MEngineText> m_text;
  std::unique_ptr<MEnginePointer> m_pointer;
  std::unique_ptr<MInventory> m_inventory;
  std::unique_ptr<MInventoryFlights> m_flights;
  std::unique_ptr<MHintSystem> m_hints;
  std::unique_ptr<MHintInventory> m_hintInventory;  // the hints' view of m_inventory
  int m_sceneCursor = 0;
  std::vector<MImageAsset*> m_splashImages;  // acquired when first shown
  MScene* m_loadingScene = nullptr;
  static constexpr int kStackCapacity = 8 + kOverlaySlots;
  MScript* m_activeContexts[kStackCapacity] = {};
  MScene* m_stack[kStackCapacity] = {};
};
