// The game's own display switching on the dummy video driver with a faked desktop: Alt+Enter and the
// option built-ins move the window between full screen and its window, the options record each state and
// the written options file keeps the last one; a desktop that shrinks below the window forces full screen.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/game.h"
#include "app/options.h"
#include "common/scoped_temp_folder.h"
#include "core/event.h"
#include "core/log.h"
#include "core/names.h"
#include "core/system.h"
#include "engine/engine_variables.h"
#include "render/viewport.h"
#include "script/builtins.h"
#include "script/script_machine.h"
#include "script/script_system.h"

namespace {

int gDesktopW = 1920, gDesktopH = 1080;
bool FakeDesktop(int* w, int* h) {
  *w = gDesktopW;
  *h = gDesktopH;
  return true;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Calls a script built-in the way a script does: through a script system's function table and a machine.
class Scripts {
 public:
  Scripts() : m_machine(&m_system) { RegisterForwardedBuiltins(m_system); }
  void Call(const char* name, const MValue* args = nullptr, int argc = 0) {
    MFunction* fn = m_system.Global()->Function(InternPermanent(name), false);
    ASSERT_NE(fn, nullptr) << name;
    ASSERT_EQ(fn->kind, kFunctionBuiltin) << name;
    m_machine.CallValue(fn, args, argc, MakeNull());
  }
  void CallWith(const char* name, double n) {
    MValue v = MakeNumber(n);
    Call(name, &v, 1);
  }

 private:
  MScriptSystem m_system;
  MScriptMachine m_machine;
};

class DisplaySwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_savedBase = MSystem::Get().BaseFolder();
    ASSERT_TRUE(MSystem::Get().SetBaseFolder(m_game.Path().c_str()));
    ASSERT_EQ(mkdir((m_game / "data").c_str(), 0700), 0);
    ASSERT_TRUE(WriteWholeFile(m_game / "data/game.cfg", "BuildScreenW=1024\nBuildScreenH=768\n"));
    m_dataHome = std::make_unique<ScopedEnv>("XDG_DATA_HOME", m_user.Path());
    gDesktopW = 1920;
    gDesktopH = 1080;
    MSetDesktopSizeHook(FakeDesktop);
    MSystem::Get().Events().ClearPending();
  }
  void TearDown() override {
    MLogSetObserver(nullptr, nullptr);
    MSetDesktopSizeHook(nullptr);
    MSystem::Get().Events().ClearPending();
    MSystem::Get().SetBaseFolder(m_savedBase.c_str());
  }

  // A windowed game (options file "fullscreen=0") in a real window object, run for a few passes.
  static MGameStartOptions Windowed(long frames) {
    MGameStartOptions options;
    options.frames = frames;
    options.fixedStep = true;
    return options;
  }
  static double Option(MGame& game, int id) {
    const MValue& v = game.EngineCarry().values[id];
    return v.IsNumber() ? v.number : -99.0;
  }
  // The window state and the options agree with `full`.
  static void ExpectState(MGame& game, bool full, const char* step) {
    ASSERT_NE(game.Viewport(), nullptr) << step;
    EXPECT_EQ(game.Viewport()->Fullscreen(), full) << step;
    EXPECT_EQ(game.FullScreenWanted(), full) << step;
    EXPECT_EQ(Option(game, kGvOptionFullscreenMode), full ? 1.0 : 0.0) << step;
    SDL_Window* window = game.Viewport()->Window();
    ASSERT_NE(window, nullptr) << step;
    EXPECT_EQ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP, full)
        << step;
  }

  ScopedTempFolder m_game;
  ScopedTempFolder m_user;
  std::string m_savedBase;
  std::unique_ptr<ScopedEnv> m_dataHome;
};

// Pushes Alt+Enter once the renderer exists (creating the window discards events pushed before it).
void PushAltEnterOnRenderer(int, const char* category, const char*, void*) {
  if (strcmp(category, "Renderer") != 0) return;
  MLogSetObserver(nullptr, nullptr);
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = SDLK_RETURN;
  event.key.keysym.scancode = SDL_SCANCODE_RETURN;
  event.key.keysym.mod = KMOD_LALT;
  event.key.state = SDL_PRESSED;
  SDL_PushEvent(&event);
  event.type = SDL_KEYUP;
  event.key.state = SDL_RELEASED;
  SDL_PushEvent(&event);
}

TEST_F(DisplaySwitchTest, AltEnterAndTheOptionBuiltinsSwitchTheWindowAndTheOptionsRecordIt) {
  MGame game(Windowed(3));
  game.Init();
  ASSERT_FALSE(game.OptionsPath().empty());
  ASSERT_TRUE(WriteWholeFile(game.OptionsPath(), "fullscreen=0\r\nmusic=0.5\r\n"));
  game.LoadOptions();
  ASSERT_EQ(Option(game, kGvOptionFullscreenMode), 0.0);

  // Alt+Enter during the run: the windowed game goes full screen.
  MLogSetObserver(PushAltEnterOnRenderer, nullptr);
  game.Run();
  MLogSetObserver(nullptr, nullptr);
  ASSERT_FALSE(game.HasCriticalError());
  ASSERT_EQ(game.ExitStatus(), 0);
  ExpectState(game, true, "after Alt+Enter");
  EXPECT_EQ(Option(game, kGvForcedFullscreenMode), 0.0);
  // The main loop's end wrote the options as they stood.
  EXPECT_NE(ReadFile(game.OptionsPath()).find("fullscreen=1\r\n"), std::string::npos) << ReadFile(game.OptionsPath());

  Scripts scripts;
  // Back to the window through the built-in: the window gets its size back.
  scripts.CallWith("set_option_fullscreen_mode", 0);
  ExpectState(game, false, "set_option_fullscreen_mode 0");
  EXPECT_EQ(game.Viewport()->WindowWidth(), 1024);
  EXPECT_EQ(game.Viewport()->WindowHeight(), 768);
  // Alt+Enter again from the window, and again back.
  game.ToggleFullScreen();
  ExpectState(game, true, "Alt+Enter from the window");
  game.ToggleFullScreen();
  ExpectState(game, false, "Alt+Enter from full screen");
  // Numbers round half away from zero; 2 is full screen as well; a non-number is the window.
  scripts.CallWith("set_option_fullscreen_mode", 0.5);
  ExpectState(game, true, "set_option_fullscreen_mode 0.5");
  scripts.CallWith("set_option_fullscreen_mode", 0.4);
  ExpectState(game, false, "set_option_fullscreen_mode 0.4");
  scripts.CallWith("set_option_fullscreen_mode", 2);
  EXPECT_TRUE(game.Viewport()->Fullscreen());
  EXPECT_EQ(Option(game, kGvOptionFullscreenMode), 2.0);
  scripts.Call("set_option_fullscreen_mode");
  ExpectState(game, false, "set_option_fullscreen_mode without a number");
  // The same state again changes nothing.
  scripts.CallWith("set_option_fullscreen_mode", 0);
  ExpectState(game, false, "set_option_fullscreen_mode 0 twice");

  // save_options writes the state the player chose, with the other options kept.
  scripts.Call("save_options");
  const std::string saved = ReadFile(game.OptionsPath());
  EXPECT_NE(saved.find("fullscreen=0\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("music=0.500\r\n"), std::string::npos) << saved;

  // The desktop shrinks below the window: the re-check forces full screen and says so.
  gDesktopW = 640;
  gDesktopH = 480;
  scripts.Call("check_fullscreen_mode");
  ExpectState(game, true, "check_fullscreen_mode on a small desktop");
  EXPECT_EQ(Option(game, kGvForcedFullscreenMode), 1.0);
  // Back on a large desktop the player can choose the window again.
  gDesktopW = 1920;
  gDesktopH = 1080;
  scripts.CallWith("set_option_fullscreen_mode", 0);
  ExpectState(game, false, "window on a large desktop again");
  EXPECT_EQ(Option(game, kGvForcedFullscreenMode), 0.0);

  // Focus returning to a window that no longer fits forces full screen as well.
  gDesktopW = 800;
  gDesktopH = 500;
  game.RestoreDisplayAfterFocus();
  ExpectState(game, true, "focus back on a small desktop");
  EXPECT_EQ(Option(game, kGvForcedFullscreenMode), 1.0);
  // A full-screen game keeps full screen when focus returns on a desktop it fits.
  gDesktopW = 1920;
  gDesktopH = 1080;
  game.RestoreDisplayAfterFocus();
  ExpectState(game, true, "focus back in full screen");
}

TEST_F(DisplaySwitchTest, AHeadlessGameNeverSwitches) {
  MGameStartOptions options = Windowed(2);
  options.headless = true;
  MGame game(options);
  game.Init();
  game.Run();
  ASSERT_EQ(game.ExitStatus(), 0);
  const bool before = game.Viewport() && game.Viewport()->Fullscreen();
  game.ToggleFullScreen();
  Scripts scripts;
  scripts.CallWith("set_option_fullscreen_mode", 1);
  EXPECT_EQ(game.Viewport() && game.Viewport()->Fullscreen(), before);
}

}  // namespace
