// MGame: the application object. It owns what outlives one engine (the project settings, the user folder,
// the window) and runs the main loop on the main thread.
#pragma once

#include <SDL_mutex.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assets/configuration_asset.h"
#include "app/autoplay.h"
#include "app/input_replay.h"
#include "app/options.h"
#include "engine/engine.h"
#include "engine/engine_clock.h"
#include "engine/game_properties.h"
#include "script/extension.h"

union SDL_Event;
class MAssetManager;
class MDebugOverlay;
class MInput;
class MRenderer;
class MViewport;

/// How the program entry wants the game run.
struct MGameStartOptions {
  bool headless = false;    // offscreen (or dummy) video, software rendering, focus ignored, critical
                            // errors on standard error
  long frames = -1;         // quit after this many passes of the main loop; -1: no limit
  std::string screenshot;   // absolute path ending in ".png": the last frame is written there; empty: none
  long screenshotEvery = 0; // also every K-th frame, to the path with the frame number before ".png"
  bool fixedStep = false;   // every frame advances exactly 10 ms of game time (for the engine)
  std::vector<MInputAction> input;  // input fed at main-loop passes (--input); empty: none
  std::string record;       // the input of the run is written there (--record); empty: not recorded
  bool autoplay = false;    // the game plays itself by following its hints (--autoplay)
  std::string startScene;   // the first engine enters this scene, splash screens skipped (--scene)
};

/// The file of the screenshot of frame `frame` (counted from 1): `path` with the frame number in six
/// digits inserted before its last 4 characters (".png"): "shot.png" and 10 give "shot000010.png".
std::string MNumberedScreenshotPath(const std::string& path, long frame);

/// Fits a wanted window size to the desktop: keeps it when it fits (MDesktopFits), else tries heights from
/// the height rounded down to a multiple of 32, in steps of 32, down to 400, with the width scaled alike.
/// Returns true with the fitting size in width/height, or false when none fits (the game then runs full
/// screen; width/height hold the last pair tried). An unknown (zero) desktop never fits.
bool MFitWindowToDesktop(int desktopWidth, int desktopHeight, int* width, int* height);

/// Milliseconds to sleep after a pass of the main loop: 10 without an engine; otherwise 10 minus the
/// engine clock's reading in milliseconds (rounded half away from zero), never less than 1 nor more than 10.
int MFrameDelayMs(bool engineExists, double engineClockSeconds);

/// The title that names the user folder: titleName + " - " + gameName, whichever of them is not empty, or
/// "Game"; then " - CE" for a Collector's Edition, else " - Survey" for a survey build.
std::string MUserFolderTitle(const char* titleName, const char* gameName, bool collectorsEdition, bool survey);

/// The splash image names of a comma-separated list: the first 10 pieces, without empty pieces and
/// without names of 1024 characters or more (those are logged and skipped).
std::vector<std::string> MSplitSplashScreens(const char* list);

/// The one application object (reachable through MGame::Instance while it exists).
class MGame {
 public:
  static constexpr int kMaxSplashScreens = 10;
  /// The frame limit of an autoplay run without --frames.
  static constexpr long kAutoplayDefaultFrames = 200000;
  static constexpr size_t kCriticalTextSize = 4096;

  /// Initialises SDL (timer, audio, video, joystick, events), registers the quit watch, installs the
  /// critical-error report as the log's handler and reads the project settings of "data/game.cfg". A
  /// failed SDL start is logged as the critical error "Could not initialize game engine!".
  explicit MGame(const MGameStartOptions& options);
  /// Releases everything in order: input, renderer, window, audio, extensions, SDL, settings; removes the
  /// critical-error handler.
  ~MGame();
  MGame(const MGame&) = delete;
  MGame& operator=(const MGame&) = delete;

  /// The application object, or null while none exists.
  static MGame* Instance();

  /// Finds the user folder (created when missing), the options path, the version, revision and splash
  /// settings.
  void Init();

  /// The main loop: setup (window, renderer, one presented frame), passes until a quit request or a
  /// critical error, the end (critical-error message box, asset manager gone, archives unmounted).
  /// Returns when the game is over; ExitStatus tells how it ended.
  void Run();

  /// 0 after an orderly end; 1 when a critical error ended the run or setup failed.
  int ExitStatus() const {
    return m_criticalError.load() || m_setupFailed || (m_autoplay && m_autoplay->Status() != 0) ? 1 : 0;
  }

  /// Records a critical error (category becomes the caption, text the message) and raises the flag; the
  /// main loop ends at its next pass. Callable from any thread.
  void ReportCriticalError(const char* category, const char* text);
  /// Whether a critical error is pending.
  bool HasCriticalError() const { return m_criticalError.load(); }
  /// The pending critical error's caption and message (copies).
  std::string CriticalCaption() const;
  std::string CriticalMessage() const;

  /// Asks the main loop to end after the current pass.
  void RequestQuit() { m_quitRequested.store(true); }
  bool QuitRequested() const { return m_quitRequested.load(); }

  /// The project settings of "data/game.cfg" and the atlas list of "data/atlases.cfg" (empty when the
  /// file is missing).
  const MConfigurationAsset& Settings() const { return m_settings; }
  const MConfigurationAsset& AtlasList() const { return m_atlasList; }
  /// The per-user folder: forward slashes, no trailing slash.
  const std::string& UserFolder() const { return m_userFolder; }
  /// "<user folder>/options.cfg".
  const std::string& OptionsPath() const { return m_optionsPath; }
  const std::string& Title() const { return m_title; }
  const std::string& VersionText() const { return m_versionText; }
  const std::string& RevisionText() const { return m_revisionText; }
  float SplashTime() const { return m_splashTime; }
  float SplashFadeTime() const { return m_splashFadeTime; }
  const std::vector<std::string>& SplashScreens() const { return m_splashScreens; }
  int ToolsType() const { return m_toolsType; }
  bool CollectorsEdition() const { return m_collectorsEdition; }
  bool SurveyBuild() const { return m_surveyBuild; }
  /// Set when the wanted window did not fit the desktop at any size: the game wants full screen.
  bool ForcedFullScreen() const { return m_forcedFullScreen; }
  /// Whether the game runs full screen (forced, or the player's option once options exist).
  bool FullScreenWanted() const { return m_fullScreenWanted; }
  /// Every frame advances exactly 10 ms of game time (--fixed-step).
  bool FixedStep() const { return m_options.fixedStep; }
  /// The window object with its viewport, or null before setup.
  MViewport* Viewport() const { return m_viewport.get(); }
  /// The input object, or null before setup.
  MInput* Input() const { return m_input.get(); }
  /// The renderer, or null before setup.
  MRenderer* Renderer() const { return m_renderer.get(); }
  /// The asset manager, or null outside the main loop.
  MAssetManager* Assets() const { return m_assets.get(); }
  /// The letterbox offsets published with the last viewport change (output pixels).
  int LetterboxX() const { return m_letterboxX; }
  int LetterboxY() const { return m_letterboxY; }
  /// Main-loop passes run so far.
  long Passes() const { return m_passes; }
  /// The running engine, or null between engines.
  MEngine* Engine() const { return m_engine.get(); }
  /// What outlives each engine: the first-engine flag, the restart names, the PARAM values.
  MEngineCarry& EngineCarry() { return m_engineCarry; }
  /// Engines created so far (a restart creates another).
  int EnginesCreated() const { return m_enginesCreated; }
  /// The game properties shared by all profiles ("game.sav" in the user folder).
  MGameProperties& GameProperties() { return m_properties; }
  /// The debug overlay (shown and hidden by its key, `BuildDebugOverlayKey`, F12 by default).
  MDebugOverlay& Overlay() { return *m_overlay; }
  /// Hot reload (its key is `BuildHotReloadKey`, F5 by default): the scripts changed on disk replace the
  /// running code; refused ones show their messages in the overlay, which opens for them.
  void HotReload();

  /// The extension registry (known and active extensions).
  MExtensionRegistry& Extensions() { return *m_extensions; }

  // ---- player options and display modes

  /// Reads the options file (before the window exists; again through `load_options`).
  void LoadOptions();
  /// Writes the options file (when the main loop ends; also through `save_options`).
  void SaveOptions();
  const MOptionOverrides& OptionOverrides() const { return m_overrides; }
  /// The touch interface option (from the options file).
  bool TouchInterface() const { return m_touch; }
  /// The patch archives mounted from the user folder so far ("data_NNNN").
  const std::vector<std::string>& PatchArchives() const { return m_patchArchives; }
  /// Re-checks the display and switches the window between windowed and full screen, and its aspect
  /// mode, when the options ask for another state than the one applied.
  void ApplyDisplayOptions();
  /// After focus returns: a full-screen window whose size was lost is switched again; a window that no
  /// longer fits the desktop is forced full screen and the scripts hear of it.
  void RestoreDisplayAfterFocus();
  /// Alt+Enter: full screen on or off.
  void ToggleFullScreen();

 private:
  bool InitSdl();
  double SettingNumber(const char* key, double fallback) const;
  void ReadSettings();
  bool Setup(std::string* reason);
  void PublishViewport();
  void SwitchWindowMode(bool fullScreen);
  int AspectModeWanted() const;
  void RenderFrame();
  void CreateEngine();

  void RunEngineFrame();
  void MakerKeys();
  void EndEngineFrame();
  static void DrawEngine(void* user);
  void PumpEvents();
  bool OnRealDisplay() const;
  bool WaitForFocus();
  void End();
  void ShowCriticalError();
  static int QuitWatch(void* user, SDL_Event* event);
  static void CriticalHandler(const char* category, const char* text, void* user);

  MConfigurationAsset m_settings{"data/game.cfg"};
  MConfigurationAsset m_atlasList{"data/atlases.cfg"};
  std::string m_userFolder;
  std::string m_optionsPath;
  std::string m_versionText;
  std::string m_revisionText;
  std::string m_title;
  bool m_cursorWarpRequested = false;
  std::atomic<bool> m_quitRequested{false};
  std::atomic<bool> m_criticalError{false};
  SDL_mutex* m_criticalMutex = nullptr;  // guards the two texts: the log may report from any thread
  char m_criticalCaption[kCriticalTextSize] = {};
  char m_criticalMessage[kCriticalTextSize] = {};

  bool m_collectorsEdition = false;
  bool m_surveyBuild = false;
  int m_toolsType = 0;
  double m_screenWidth = 640.0;
  double m_screenHeight = 480.0;
  float m_splashTime = 4.0f;
  float m_splashFadeTime = 1.0f;
  std::vector<std::string> m_splashScreens;

  MGameStartOptions m_options;
  bool m_sdlReady = false;
  bool m_quitWatchAdded = false;
  bool m_setupFailed = false;
  bool m_forcedFullScreen = false;
  bool m_fullScreenWanted = false;
  bool m_touch = false;
  MOptionOverrides m_overrides;
  std::vector<std::string> m_patchArchives;
  bool m_lastFrameShot = false;
  long m_passes = 0;
  int m_letterboxX = 0;
  int m_letterboxY = 0;
  uint32_t m_viewportChange = 0;
  std::unique_ptr<MViewport> m_viewport;
  std::unique_ptr<MRenderer> m_renderer;
  std::unique_ptr<MAssetManager> m_assets;
  MEngineCarry m_engineCarry;
  MGameProperties m_properties;
  MFixedStepEngineClock m_fixedClock;
  std::unique_ptr<MEngine> m_engine;
  int m_enginesCreated = 0;
  std::unique_ptr<MInput> m_input;
  std::unique_ptr<MInputReplay> m_replay;
  std::unique_ptr<MAutoplay> m_autoplay;
  std::unique_ptr<MInputRecorder> m_recorder;
  std::unique_ptr<MExtensionRegistry> m_extensions;
  // The game maker's tools: the overlay, and the engine key codes of its keys (0: no key).
  std::unique_ptr<MDebugOverlay> m_overlay;
  int m_overlayKey = 0;
  int m_reloadKey = 0;
  bool m_makerKeysDown[4] = {};
  uint32_t m_batchesBefore = 0;
  uint64_t m_lastFrameCounter = 0;  // the performance counter at the last frame
  double m_frameMilliseconds = 0.0;
  int64_t m_engineStartTime = 0;  // seconds since 1970: scene files changed later are read by a restart
};
