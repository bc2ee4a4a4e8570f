#include "app/game.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/input.h"
#include "assets/asset_manager.h"
#include "assets/asset_shader.h"
#include "assets/key_file.h"
#include "assets/number_parse.h"
#include "assets/resource_archive.h"
#include "assets/safe_path.h"
#include "assets/sound_player.h"
#include "core/event.h"
#include "core/log.h"
#include "core/system.h"
#include "core/trig_tables.h"
#include "engine/debug_overlay.h"
#include "engine/hot_reload.h"
#include "engine/save_files.h"
#include "render/renderer.h"
#include "render/viewport.h"
#include "scene/scene_world.h"
#include "script/builtins.h"
#include "script/web_requests.h"

namespace {

const char* const kLogCategory = "Game";
const char* const kCriticalCategory = "Critical Error";
constexpr size_t kMaxSplashNameLength = 1023;
constexpr size_t kSurveyUrlMax = 256;
constexpr size_t kKeyValueMax = 1024;  // longer key-file values are cut, and then too long for their use

MGame* gGame = nullptr;

// A folder-name component from project text: separators and the special names "." and ".." would lead
// out of the user's data folder, so they are replaced.
std::string FolderComponent(const char* text) {
  std::string name = text ? text : "";
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  if (name == "." || name == "..") name = "_";
  return name;
}

// Copies a written screenshot to a second file (a frame that is both the last one and a numbered one).
void CopyFile(const std::string& from, const std::string& to) {
  FILE* in = fopen(from.c_str(), "rbe");
  FILE* out = in ? fopen(to.c_str(), "wbe") : nullptr;
  bool ok = in && out;
  char chunk[65536];
  size_t got;
  while (ok && (got = fread(chunk, 1, sizeof(chunk), in)) > 0) ok = fwrite(chunk, 1, got, out) == got;
  if (out) ok = fclose(out) == 0 && ok;
  if (in) fclose(in);
  if (!ok) MLog(kLogError, "Renderer", "cannot write %s", to.c_str());
}

// The clipboard built-ins go through SDL, which needs the video subsystem.
bool WriteClipboard(const char* text, std::string* error) {
  if (SDL_SetClipboardText(text) == 0) return true;
  *error = SDL_GetError();
  return false;
}

bool ReadClipboard(std::string* out) {
  if (!SDL_HasClipboardText()) return false;
  char* text = SDL_GetClipboardText();
  if (!text) return false;
  out->assign(text);
  SDL_free(text);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Pure rules

int MFrameDelayMs(bool engineExists, double engineClockSeconds) {
  if (!engineExists) return 10;
  if (!(engineClockSeconds > 0.0)) return 10;  // no reading yet (or a broken one): a full frame
  if (engineClockSeconds > 1.0) return 1;      // long past the frame; also keeps the conversion in range
  int delay = 10 - MRoundToInt(engineClockSeconds * 1000.0);
  return delay < 1 ? 1 : delay;
}

std::string MUserFolderTitle(const char* titleName, const char* gameName, bool collectorsEdition, bool survey) {
  std::string title = titleName ? titleName : "";
  std::string game = gameName ? gameName : "";
  std::string result;
  if (!title.empty() && !game.empty())
    result = title + " - " + game;
  else if (!title.empty())
    result = title;
  else if (!game.empty())
    result = game;
  else
    result = "Game";
  if (collectorsEdition)
    result += " - CE";
  else if (survey)
    result += " - Survey";
  return result;
}

std::vector<std::string> MSplitSplashScreens(const char* list) {
  std::vector<std::string> names;
  if (!list || !list[0]) return names;
  const char* piece = list;
  for (int count = 0; count < MGame::kMaxSplashScreens; ++count) {
    const char* comma = strchr(piece, ',');
    size_t length = comma ? static_cast<size_t>(comma - piece) : strlen(piece);
    if (length > kMaxSplashNameLength)
      MLog(kLogError, kLogCategory, "splash screen name of %zu characters ignored", length);
    else if (length > 0)
      names.emplace_back(piece, length);
    if (!comma) break;
    piece = comma + 1;
  }
  return names;
}

std::string MNumberedScreenshotPath(const std::string& path, long frame) {
  char number[24];
  snprintf(number, sizeof(number), "%06ld", frame);
  size_t stem = path.size() >= 4 ? path.size() - 4 : 0;
  return path.substr(0, stem) + number + path.substr(stem);
}

bool MFitWindowToDesktop(int desktopWidth, int desktopHeight, int* width, int* height) {
  auto fits = [&](int w, int h) {
    return desktopWidth > 0 && desktopHeight > 0 && MDesktopFits(desktopWidth, desktopHeight, w, h);
  };
  int w = *width;
  int h = *height;
  if (fits(w, h)) return true;
  if (h <= 0) return false;
  for (int tryHeight = h / 32 * 32; tryHeight >= 400; tryHeight -= 32) {
    *height = tryHeight;
    *width = static_cast<int>(int64_t{tryHeight} * w / h);
    if (fits(*width, *height)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------------
// Construction and destruction

MGame* MGame::Instance() { return gGame; }

MGame::MGame(const MGameStartOptions& options) : m_options(options) {
  gGame = this;
  PrepareTrigTables();
  MSetDefaultOptions(&m_engineCarry.values);
  m_overlay = std::make_unique<MDebugOverlay>();
  // A maker working on one scene starts in it: no splash screens, and a name the game lacks stops the run.
  if (!m_options.startScene.empty()) {
    m_engineCarry.firstEngine = false;
    m_engineCarry.restartScene = m_options.startScene;
    m_engineCarry.restartSceneRequired = true;
  }
  MInstallOptionBuiltins();
  m_criticalMutex = SDL_CreateMutex();
  MLogSetCriticalHandler(&MGame::CriticalHandler, this);

  m_sdlReady = InitSdl();
  if (!m_sdlReady) {
    MLog(kLogError, "SDL", "SDL_Init failed: %s", SDL_GetError());
    MLog(kLogCritical, kCriticalCategory, "Could not initialize game engine!");
  } else {
    SDL_AddEventWatch(&MGame::QuitWatch, this);
    m_quitWatchAdded = true;
    const char* audio = SDL_GetCurrentAudioDriver();
    MLog(kLogDiagnostic, kLogCategory, "video driver %s, audio driver %s", SDL_GetCurrentVideoDriver(), audio ? audio : "none");
  }

  // Sound: without an audio device the game plays silently (logged once).
  if (m_sdlReady) MSoundOpenAudio();

  // A missing file leaves every setting at its default.
  m_settings.Load();
  m_atlasList.Load();
  ReadSettings();

  // The extension objects are created here and registered as the first event listeners.
  m_extensions = std::make_unique<MExtensionRegistry>();
  m_extensions->CreateAll(MSystem::Get().Events());
}

MGame::~MGame() {
  m_engine.reset();  // normally gone with the end of the main loop
  // Savegames still queued for the background writer are on disk before the program ends.
  MSaveWriter::Get().Flush();
  if (MCurrentGameProperties() == &m_properties) MSetCurrentGameProperties(nullptr);
  m_assets.reset();
  m_input.reset();
  m_replay.reset();
  m_recorder.reset();
  m_renderer.reset();
  m_viewport.reset();
  MSoundCloseAudio();
  // Web transfers still running are cancelled and joined; then the extensions go.
  MStopWebRequests();
  m_extensions.reset();
  if (m_quitWatchAdded) SDL_DelEventWatch(&MGame::QuitWatch, this);
  if (m_sdlReady) SDL_Quit();
  m_settings.ReleaseContent();
  m_atlasList.ReleaseContent();
  MLogSetCriticalHandler(nullptr, nullptr);
  SDL_DestroyMutex(m_criticalMutex);
  if (gGame == this) gGame = nullptr;
}

bool MGame::InitSdl() {
  // Headless runs use the offscreen video driver, or the dummy one where offscreen is missing, and fall
  // back to silent audio; the choice overrides SDL_VIDEODRIVER and SDL_AUDIODRIVER.
  // They also draw with the software device.
  // A caller that asks for the dummy driver (test runs) keeps it: offscreen brings up EGL, which a
  // software-drawn run does not need.
  if (m_options.headless) {
    const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
    const bool dummy = wanted && strcmp(wanted, "dummy") == 0;
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, dummy ? "dummy" : "offscreen", SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE);
    // Silent unless the caller asks for an audio driver: a machine without sound would otherwise fill
    // standard error with the sound system's complaints.
    const char* audio = SDL_getenv("SDL_AUDIODRIVER");
    if (!audio || !audio[0]) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
  }
  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_JOYSTICK | SDL_INIT_EVENTS) < 0) return false;
  bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  if (!ok && m_options.headless) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  if (ok && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    ok = false;
    if (m_options.headless) {
      SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
      ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
  }
  if (!ok) {
    std::string error = SDL_GetError();  // SDL_Quit would clear it
    SDL_Quit();
    SDL_SetError("%s", error.c_str());
  }
  if (ok) MSetClipboard(WriteClipboard, ReadClipboard);
  return ok;
}

double MGame::SettingNumber(const char* key, double fallback) const {
  const MConfigurationAsset::Entry* entry = m_settings.Find(key);
  return entry && entry->value.IsNumber() ? entry->value.number : fallback;
}

void MGame::ReadSettings() {
  // The edition flag is read and then cleared: every edition-dependent path sees the standard edition.
  m_surveyBuild = SettingNumber("BuildIsSurvey", 0.0) != 0.0;
  m_collectorsEdition = !m_surveyBuild && SettingNumber("BuildIsCE", 1.0) != 0.0;
  m_collectorsEdition = false;
  m_screenWidth = SettingNumber("BuildScreenW", 640.0);
  m_screenHeight = SettingNumber("BuildScreenH", 480.0);
  // The maker's keys by SDL key name; an empty name switches the tool off.
  auto makerKey = [this](const char* setting, const char* fallback) {
    const char* name = m_settings.GetString(setting, fallback);
    if (!name || !name[0]) return 0;
    int key = MEngineKeyOfScancode(SDL_GetScancodeFromName(name));
    if (key == 0) MLog(kLogError, kLogCategory, "%s: '%s' is not a key name the game knows (as F12, F5, Tab)", setting, name);
    return key;
  };
  m_overlayKey = makerKey("BuildDebugOverlayKey", "F12");
  m_reloadKey = makerKey("BuildHotReloadKey", "F5");

  // "tools/velloc.cfg": VellocToolsType is an optional minus sign and decimal digits (0 when absent).
  std::string tools;
  m_toolsType = MReadKey("tools/velloc.cfg", "VellocToolsType", &tools, kKeyValueMax) ? MParseInteger(tools.c_str()) : 0;
}

// ---------------------------------------------------------------------------------------------------------
// init

void MGame::Init() {
  m_title = MUserFolderTitle(m_settings.GetString("BuildTitleName", "Title"), m_settings.GetString("BuildGameName", "Game"),
                             m_collectorsEdition, m_surveyBuild);

  std::string developer = FolderComponent(m_settings.GetString("BuildDeveloperName", "Quarrow Games"));
  std::string application = FolderComponent(m_title.c_str());
  if (char* pref = SDL_GetPrefPath(developer.c_str(), application.c_str())) {
    m_userFolder = pref;
    SDL_free(pref);
  } else {
    MLog(kLogError, kLogCategory, "no per-user folder (%s); the game folder is used instead", SDL_GetError());
    m_userFolder = MSystem::Get().BaseFolder();
  }
  for (char& c : m_userFolder)
    if (c == '\\') c = '/';
  while (m_userFolder.size() > 1 && m_userFolder.back() == '/') m_userFolder.pop_back();
  MSystem::Get().CreateNativeDirectory(m_userFolder.c_str());  // SDL usually made it already
  MSetUserFolder(m_userFolder.c_str());  // script and game paths may reach it

  m_optionsPath = m_userFolder + "/options.cfg";
  // Game properties are shared by every profile and outlive engine restarts.
  m_properties.SetPath(m_userFolder + "/game." + m_settings.GetString("BuildProfilesListExt", "sav"));
  m_properties.Load();
  MSetCurrentGameProperties(&m_properties);

  m_versionText = m_surveyBuild ? "Survey" : m_settings.GetString("BuildVersion", "Dev");
  int gameRevision = m_settings.GetNumber("BuildGameRevision", 0);
  int engineRevision = m_settings.GetNumber("BuildEngineRevision", 0);
  m_revisionText.clear();
  if (gameRevision > 0 && engineRevision > 0) {
    char revision[32];
    snprintf(revision, sizeof(revision), "%dx%d", gameRevision, engineRevision);
    m_revisionText = revision;
  }

  m_splashTime = static_cast<float>(SettingNumber("BuildSplashTime", 4.0));
  m_splashFadeTime = static_cast<float>(SettingNumber("BuildSplashFadeTime", 1.0));
  m_splashScreens = MSplitSplashScreens(m_settings.GetString("BuildSplashScreens", ""));
}

// ---------------------------------------------------------------------------------------------------------
// run

void MGame::Run() {
  std::string reason;
  if (!Setup(&reason)) {
    // Setup failures are reported, never silent: the log gets the reason and standard error a line.
    m_setupFailed = true;
    MLog(kLogError, kLogCategory, "Setup failed: %s", reason.c_str());
    if (!m_criticalError.load()) fprintf(stderr, "velloc: setup failed: %s\n", reason.c_str());
    if (m_criticalError.load()) ShowCriticalError();
    MRemoveAllResourceArchives();
    return;
  }
  if (m_options.frames == 0) m_quitRequested.store(true);

  while (!m_quitRequested.load()) {
    if (m_criticalError.load()) break;
    if (m_recorder) m_recorder->SetTick(m_passes + 1);
    if (!m_assets) m_assets = std::make_unique<MAssetManager>();
    PumpEvents();
    if (!m_engine) CreateEngine();
    RunEngineFrame();
    // Scripts may write Option_fullscreen_mode and Option_aspect_ratio directly: the window follows.
    if (!m_options.headless && m_viewport &&
        (MFullScreenWanted(m_overrides.fullScreen, m_engineCarry.values[kGvOptionFullscreenMode]) != m_fullScreenWanted ||
         AspectModeWanted() != m_viewport->AspectMode()))
      ApplyDisplayOptions();
    RenderFrame();
    if (m_autoplay && m_autoplay->AfterFrame(m_passes + 1, m_engine.get())) m_quitRequested.store(true);
    EndEngineFrame();
    if (m_cursorWarpRequested) {
      // The system cursor follows the game's pointer to where the new viewport shows it.
      if (m_input && !m_replay) m_input->WarpCursor();
      m_cursorWarpRequested = false;
    }
    SDL_Delay(static_cast<Uint32>(MFrameDelayMs(m_engine != nullptr, m_engine ? m_engine->ClockReading() : 0.0)));

    ++m_passes;
    if (m_options.frames > 0 && m_passes >= m_options.frames) m_quitRequested.store(true);
    if (m_quitRequested.load()) break;
    // Windows of display-less video drivers never get focus: only a real display waits for it.
    if (!m_options.headless && OnRealDisplay() && !WaitForFocus()) break;
  }
  if (m_autoplay) {
    if (!m_autoplay->Finished() && !m_criticalError.load()) m_autoplay->AfterFrame(m_passes, nullptr);
    if (!m_autoplay->Finished()) m_autoplay->Stop("the run ended before the game did");
    if (m_autoplay->Status() != 0) fprintf(stderr, "velloc: autoplay: %s\n", m_autoplay->Message().c_str());
  }
  End();
}

bool MGame::Setup(std::string* reason) {
  if (!m_sdlReady) {
    *reason = "SDL could not be initialised";
    return false;
  }
  // The extensions named by BuildSupportedExtensions are enabled; a listed, registered extension that is
  // not available makes setup fail (names that match none are skipped).
  std::string unavailable;
  if (!m_extensions->Enable(m_settings.GetString("BuildSupportedExtensions", ""), &unavailable)) {
    *reason = "the extension " + unavailable + " is not available";
    return false;
  }

  int width = MRoundToInt(m_screenWidth);
  int height = MRoundToInt(m_screenHeight);
  if (width <= 0 || height <= 0) {
    *reason = "the screen size in BuildScreenW and BuildScreenH is not positive";
    return false;
  }
  // A headless run draws at the game's own screen size: there is no desktop to fit.
  if (!m_options.headless) {
    SDL_DisplayMode desktop{};
    if (MDesktopSize(&desktop.w, &desktop.h) != true) desktop.w = desktop.h = 0;
    m_forcedFullScreen = !MFitWindowToDesktop(desktop.w, desktop.h, &width, &height);
  }
  // A window that fits nowhere makes the game run full screen (the option says so from then on).
  MGameValues& values = m_engineCarry.values;
  values[kGvForcedFullscreenMode] = MValue::Number(0);
  if (m_forcedFullScreen && !(values[kGvOptionFullscreenMode].IsNumber() && values[kGvOptionFullscreenMode].number > 0)) {
    values[kGvOptionFullscreenMode] = MValue::Number(1);
    values[kGvForcedFullscreenMode] = MValue::Number(1);
  }
  // A headless run has no desktop: its window keeps the game's size.
  m_fullScreenWanted = !m_options.headless && (m_forcedFullScreen || MFullScreenWanted(m_overrides.fullScreen, values[kGvOptionFullscreenMode]));

  m_viewport = std::make_unique<MViewport>();
  m_renderer = std::make_unique<MRenderer>();
  m_viewport->SetAspectMode(AspectModeWanted());
  m_input = std::make_unique<MInput>(float(MRoundToInt(m_screenWidth)), float(MRoundToInt(m_screenHeight)));
  m_input->SetTouchMode(m_touch);
  MInput::InstallBuiltins();
  if (!m_options.input.empty()) m_replay = std::make_unique<MInputReplay>(std::move(m_options.input));
  if (m_options.autoplay) {
    // An autoplay without a frame limit still ends: about 33 minutes of game time at the fixed step.
    const long limit = m_options.frames > 0 ? m_options.frames : kAutoplayDefaultFrames;
    m_autoplay = std::make_unique<MAutoplay>(stdout, m_settings.GetString("AutoplayEndScene", ""), limit);
  }
  if (!m_options.record.empty()) {
    m_recorder = std::make_unique<MInputRecorder>();
    if (!m_recorder->Open(m_options.record)) {
      *reason = "the input record file " + m_options.record + " cannot be written";
      return false;
    }
    m_input->SetRecorder(m_recorder.get());
  }
  int gameWidth = MRoundToInt(m_screenWidth);
  int gameHeight = MRoundToInt(m_screenHeight);
  if (!m_viewport->CreateWindow(width, height, gameWidth, gameHeight, false)) {
    *reason = "the window could not be created";
    return false;
  }
  m_viewport->SetTitle(m_title.c_str());
  // A refused switch leaves the window as it is; the game then plays in its window.
  if (m_fullScreenWanted && !m_viewport->Fullscreen() && !m_viewport->SetFullscreen(true))
    MLog(kLogDiagnostic, kLogCategory, "the window could not switch to full screen: %s", SDL_GetError());
  if (!m_renderer->Create(m_viewport.get())) {
    *reason = "the renderer could not be created";
    return false;
  }
  m_input->Attach(m_viewport.get(), m_renderer.get());
  PublishViewport();
  m_renderer->PresentFrame(nullptr, nullptr);
  m_extensions->StartActive();
  return true;
}

void MGame::PublishViewport() {
  m_viewportChange = m_viewport->ChangeCount();
  m_letterboxX = m_viewport->OffsetX();
  m_letterboxY = m_viewport->OffsetY();
  m_engineCarry.values[kGvRootOffsetX] = MValue::Number(m_letterboxX);
  m_engineCarry.values[kGvRootOffsetY] = MValue::Number(m_letterboxY);
  // The system cursor follows the game's pointer to where the new viewport shows it.
  m_cursorWarpRequested = true;
  if (m_engine) m_engine->NotifyViewportChanged();
}

// ---------------------------------------------------------------------------------------------------------
// The engine

void MGame::CreateEngine() {
  // The patch archives of the user folder (and only of it) are mounted over the game's paks; mounted
  // patches take effect: the settings and the atlas list are read again.
  MMountPatchArchives(m_userFolder, SettingNumber("MinPakVersion", 1.0), &m_patchArchives);
  m_settings.Load();
  m_atlasList.Load();
  // Scene: the three hot-spot enlargements are read by the engine's scene settings.
  // Only numbers (and nil) survive from one engine to the next.
  for (int i = 0; i < MEngineCarry::kParamCount; ++i) {
    MValue& param = m_engineCarry.values[kGvParam0 + i];
    if (!param.IsNull() && !param.IsNumber()) param = MValue();
  }
  m_engineCarry.splashTime = m_splashTime;
  m_engineCarry.splashFadeTime = m_splashFadeTime;
  m_engineCarry.splashImages = m_splashScreens;

  MEngineEnvironment environment;
  environment.settings = &m_settings;
  environment.atlasList = &m_atlasList;
  environment.optionsPath = m_optionsPath;
  environment.assets = m_assets.get();
  environment.renderer = m_renderer.get();
  environment.viewport = m_viewport.get();
  environment.clock = m_options.fixedStep ? &m_fixedClock : nullptr;
  environment.carry = &m_engineCarry;
  environment.audioOpen = MSoundAudioOpen();
  environment.collectorsEdition = m_collectorsEdition;
  environment.patchArchives = m_patchArchives;
  const MValue& forced = m_engineCarry.values[kGvForcedFullscreenMode];
  environment.forcedFullScreen = forced.IsNumber() ? float(forced.number) : 0.0f;
  // Touch play: the input object's touch mode (the touch-interface option), or the game's own TOUCH.
  if (m_input) {
    environment.touchMode = m_input->TouchMode();
    environment.touchModeOn = [](void* input) { static_cast<MInput*>(input)->SetTouchMode(true); };
    environment.touchModeUser = m_input.get();
  }
  m_engine = std::make_unique<MEngine>(environment);
  m_engineStartTime = static_cast<int64_t>(time(nullptr));
  ++m_enginesCreated;
  m_engine->Start();
  // Render: the project's shaders become materials now; a listed shader that cannot be built on a
  // device that runs programs stops the game.
  if (!MLoadShaders(m_assets.get(), m_renderer.get())) MLog(kLogCritical, "Critical Error", "Graphic card not supported.");
}

void MGame::MakerKeys() {
  if (!m_input) return;
  auto pressed = [this](int key, int slot) {
    const bool down = key > 0 && m_input->KeyHeld(key);
    const bool edge = down && !m_makerKeysDown[slot];
    m_makerKeysDown[slot] = down;
    return edge;
  };
  if (pressed(m_overlayKey, 0)) m_overlay->Toggle();
  if (pressed(m_reloadKey, 1)) HotReload();
  const bool up = pressed(MEngineKeyOfScancode(SDL_SCANCODE_PAGEUP), 2);
  const bool down = pressed(MEngineKeyOfScancode(SDL_SCANCODE_PAGEDOWN), 3);
  if (m_overlay->Visible() && (up || down)) m_overlay->ScrollVariables(up ? -10 : 10);
}

void MGame::HotReload() {
  if (!m_engine) return;
  MHotReloadReport report = MHotReloadScripts(*m_engine, m_engineStartTime);
  m_overlay->SetReloadResult(report.reloaded, report.refused, report.messages);
  // A refused script shows its messages at once.
  if (report.refused > 0) m_overlay->SetVisible(true);
}

void MGame::RunEngineFrame() {
  if (!m_engine) return;
  MakerKeys();
  if (m_input) m_input->HandOver(&m_engine->Input());
  MSystem::Get().Events().Dispatch();
  m_engine->ResumeCheck();
  m_engine->Update();
  m_engine->FocusStep();
}

void MGame::EndEngineFrame() {
  // A finished engine goes after the frame it drew; with a restart the next pass creates a fresh one.
  if (!m_engine || !m_engine->Finished()) return;
  bool restart = m_engine->RestartRequested();
  m_engine.reset();
  if (restart)
    m_assets.reset();
  else
    m_quitRequested.store(true);
}

void MGame::DrawEngine(void* user) {
  MGame* game = static_cast<MGame*>(user);
  if (!game->m_engine) return;
  MRenderer* renderer = game->m_renderer.get();
  game->m_engine->DrawPass(renderer);
  if (game->m_overlay->Visible()) {
    renderer->Flush(true);
    const MSceneSettings& screen = game->m_engine->World().Settings();
    MDebugOverlay::FrameFigures frame;
    frame.milliseconds = game->m_frameMilliseconds;
    frame.fixedStep = game->m_options.fixedStep;
    frame.drawCalls = renderer->Stats().batches - game->m_batchesBefore;
    game->m_overlay->Draw(renderer, game->m_engine.get(), screen.screenWidth, screen.screenHeight, frame);
  }
}

void MGame::RenderFrame() {
  long frame = m_passes + 1;
  bool lastFrame = m_options.frames > 0 && frame >= m_options.frames;
  bool everyShot = m_options.screenshotEvery > 0 && frame % m_options.screenshotEvery == 0;
  if (!m_options.screenshot.empty()) {
    if (lastFrame) {
      m_renderer->RequestScreenshot(m_options.screenshot.c_str());
      m_lastFrameShot = true;
    } else if (everyShot) {
      m_renderer->RequestScreenshot(MNumberedScreenshotPath(m_options.screenshot, frame).c_str());
    }
  }
  m_batchesBefore = m_renderer->Stats().batches;
  // The frame time the overlay shows: the fixed step, else the real time since the last frame.
  const uint64_t now = SDL_GetPerformanceCounter();
  if (m_options.fixedStep)
    m_frameMilliseconds = 10.0;
  else if (m_lastFrameCounter != 0)
    m_frameMilliseconds = static_cast<double>(now - m_lastFrameCounter) * 1000.0 / static_cast<double>(SDL_GetPerformanceFrequency());
  m_lastFrameCounter = now;
  // Render: skipped while the game is paused with its assets released.
  m_renderer->PresentFrame(m_engine ? &MGame::DrawEngine : nullptr, this);
  if (lastFrame && everyShot) CopyFile(m_options.screenshot, MNumberedScreenshotPath(m_options.screenshot, frame));
  if (m_viewport->ChangeCount() != m_viewportChange) PublishViewport();
}

void MGame::PumpEvents() {
  MEventQueue& queue = MSystem::Get().Events();
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_WINDOWEVENT) {
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        queue.Post(kEventFocusGained);
        RestoreDisplayAfterFocus();
      }
      else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
        queue.Post(kEventFocusLost);
      // Other window events are dropped once the window object has seen size changes.
      if (m_viewport->HandleEvent(event)) PublishViewport();
      continue;
    }
    // Alt+Enter switches full screen; the game never sees it.
    if (event.type == SDL_KEYDOWN && !event.key.repeat && event.key.keysym.sym == SDLK_RETURN &&
        (event.key.keysym.mod & KMOD_ALT)) {
      ToggleFullScreen();
      continue;
    }
    // Every other event goes to the input object.
    if (m_input) m_input->HandleEvent(event, m_engine && m_engine->Ready());
  }
  // Replayed input comes after the window's, at the pass it was recorded for.
  if (m_replay && m_input) m_replay->Feed(m_passes + 1, m_input.get(), m_engine && m_engine->Ready());
  if (m_autoplay && m_input) m_autoplay->Feed(m_passes + 1, m_engine.get(), m_input.get());
}

bool MGame::OnRealDisplay() const {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && strcmp(driver, "dummy") != 0 && strcmp(driver, "offscreen") != 0;
}

bool MGame::WaitForFocus() {
  // Nothing is updated or drawn while the window is in the background; the loop only wakes to look.
  SDL_Window* window = m_viewport ? m_viewport->Window() : nullptr;
  while (window && !(SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS)) {
    if (m_quitRequested.load() || m_criticalError.load()) return false;
    SDL_Delay(10);
    SDL_PumpEvents();
  }
  return !m_quitRequested.load();
}

void MGame::End() {
  if (m_criticalError.load()) {
    ShowCriticalError();
  } else if (!m_options.screenshot.empty() && !m_lastFrameShot && m_renderer && m_renderer->HasDevice()) {
    // The run ended before its last counted frame (a quit): the frame as it stands is the last one.
    m_renderer->RequestScreenshot(m_options.screenshot.c_str());
    m_renderer->PresentFrame(nullptr, nullptr);
    m_lastFrameShot = true;
  }
  // The survey address is opened for a survey build (http and https only).
  if (m_surveyBuild) {
    std::string url;
    if (MReadKey("data/survey.url", "URL", &url, kKeyValueMax) && !url.empty() && url.size() <= kSurveyUrlMax)
      MSystem::Get().OpenUrl(url.c_str());
  }
  m_engine.reset();
  m_assets.reset();
  MRemoveAllResourceArchives();
  // The player options are written once, when the main loop ends.
  SaveOptions();
}

// ---------------------------------------------------------------------------------------------------------
// Options and display modes

void MGame::LoadOptions() {
  const MConfigurationAsset::Entry* force = m_settings.Find("BuildForceAspectRatio");
  const double forceAspect = force && force->value.IsNumber() ? force->value.number : std::nan("");
  MLoadOptions(m_optionsPath, &m_engineCarry.values, &m_overrides, &m_touch, forceAspect);
  if (m_input) m_input->SetTouchMode(m_touch);
}

void MGame::SaveOptions() {
  if (!m_optionsPath.empty()) MSaveOptions(m_optionsPath, m_engineCarry.values);
}

int MGame::AspectModeWanted() const {
  if (m_overrides.aspectRatio >= 0) return m_overrides.aspectRatio;
  const MValue& v = m_engineCarry.values[kGvOptionAspectRatio];
  const int mode = v.IsNumber() ? MRoundToInt(v.number) : 0;
  return mode < 0 ? 0 : mode > 2 ? 2 : mode;
}

void MGame::SwitchWindowMode(bool fullScreen) {
  // A refused switch leaves the window as it is.
  if (m_viewport->Fullscreen() != fullScreen && !m_viewport->SetFullscreen(fullScreen))
    MLog(kLogDiagnostic, kLogCategory, "the window could not switch %s: %s", fullScreen ? "to full screen" : "back to a window",
         SDL_GetError());
  m_viewport->UpdateViewport();
  PublishViewport();
}

void MGame::ApplyDisplayOptions() {
  if (!m_viewport || !m_viewport->Window() || m_options.headless) return;
  MRecheckDisplay(m_viewport->WindowWidth(), m_viewport->WindowHeight(), m_overrides.fullScreen, &m_engineCarry.values);
  const bool wanted = MFullScreenWanted(m_overrides.fullScreen, m_engineCarry.values[kGvOptionFullscreenMode]);
  const int aspect = AspectModeWanted();
  const bool modeChanged = wanted != m_fullScreenWanted;
  const bool aspectChanged = aspect != m_viewport->AspectMode();
  m_fullScreenWanted = wanted;
  if (aspectChanged) m_viewport->SetAspectMode(aspect);
  if (modeChanged || aspectChanged) SwitchWindowMode(wanted);
}

void MGame::RestoreDisplayAfterFocus() {
  if (!m_viewport || !m_viewport->Window() || m_options.headless) return;
  const bool wanted = MFullScreenWanted(m_overrides.fullScreen, m_engineCarry.values[kGvOptionFullscreenMode]);
  int outW = 0, outH = 0;
  if (m_renderer && m_renderer->HasDevice()) SDL_GetWindowSize(m_viewport->Window(), &outW, &outH);
  if (wanted && (outW != m_viewport->OutputWidth() || outH != m_viewport->OutputHeight())) SwitchWindowMode(true);
  if (MRecheckDisplay(m_viewport->WindowWidth(), m_viewport->WindowHeight(), m_overrides.fullScreen, &m_engineCarry.values)) {
    m_fullScreenWanted = true;
    SwitchWindowMode(true);
    if (m_engine) m_engine->CallScriptFunction("on_event_forced_fullscreen_mode");
  }
}

void MGame::ToggleFullScreen() {
  if (m_options.headless) return;
  const bool wanted = MFullScreenWanted(m_overrides.fullScreen, m_engineCarry.values[kGvOptionFullscreenMode]);
  m_engineCarry.values[kGvOptionFullscreenMode] = MValue::Number(wanted ? 0 : 1);
  ApplyDisplayOptions();
}

void MGame::ShowCriticalError() {
  std::string caption = CriticalCaption();
  std::string message = CriticalMessage();
  if (caption.empty()) caption = kCriticalCategory;

  if (m_sdlReady && !m_options.headless && OnRealDisplay()) {
    SDL_ShowCursor(SDL_ENABLE);
    SDL_PumpEvents();
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), message.c_str(), nullptr);
  }
  // Standard error gets it in any case: a player who started the game from a terminal reads it there.
  fprintf(stderr, "%s: %s\n", caption.c_str(), message.c_str());
}

// ---------------------------------------------------------------------------------------------------------
// Critical errors and the quit watch

void MGame::ReportCriticalError(const char* category, const char* text) {
  SDL_LockMutex(m_criticalMutex);
  snprintf(m_criticalCaption, sizeof(m_criticalCaption), "%s", category ? category : "");
  snprintf(m_criticalMessage, sizeof(m_criticalMessage), "%s", text ? text : "");
  SDL_UnlockMutex(m_criticalMutex);
  m_criticalError.store(true);
}

std::string MGame::CriticalCaption() const {
  SDL_LockMutex(m_criticalMutex);
  std::string caption = m_criticalCaption;
  SDL_UnlockMutex(m_criticalMutex);
  return caption;
}

std::string MGame::CriticalMessage() const {
  SDL_LockMutex(m_criticalMutex);
  std::string message = m_criticalMessage;
  SDL_UnlockMutex(m_criticalMutex);
  return message;
}

void MGame::CriticalHandler(const char* category, const char* text, void* user) {
  static_cast<MGame*>(user)->ReportCriticalError(category, text);
}

int MGame::QuitWatch(void* user, SDL_Event* event) {
  if (event->type == SDL_QUIT) static_cast<MGame*>(user)->RequestQuit();
  return 1;
}
