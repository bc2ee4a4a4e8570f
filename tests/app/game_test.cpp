// MGame in this process: project settings read by init, critical errors, focus events and setup failure.
#include "app/game.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/scoped_temp_folder.h"
#include "core/event.h"
#include "core/log.h"
#include "core/system.h"

namespace {

// Each test gets a game folder of its own as the base folder and a private per-user data folder.
class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_savedBase = MSystem::Get().BaseFolder();
    ASSERT_TRUE(MSystem::Get().SetBaseFolder(m_game.Path().c_str()));
    ASSERT_EQ(mkdir((m_game / "data").c_str(), 0700), 0);
    m_dataHome = std::make_unique<ScopedEnv>("XDG_DATA_HOME", m_user.Path());
    MSystem::Get().Events().ClearPending();
  }
  void TearDown() override {
    MSystem::Get().Events().ClearPending();
    MSystem::Get().SetBaseFolder(m_savedBase.c_str());
  }
  void WriteGameCfg(const std::string& text) { ASSERT_TRUE(WriteWholeFile(m_game / "data/game.cfg", text)); }

  static MGameStartOptions Headless(long frames) {
    MGameStartOptions options;
    options.headless = true;
    options.frames = frames;
    return options;
  }

  ScopedTempFolder m_game;
  ScopedTempFolder m_user;
  std::string m_savedBase;
  std::unique_ptr<ScopedEnv> m_dataHome;
};

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TEST_F(GameTest, InitReadsTheProjectSettings) {
  WriteGameCfg(
      "BuildTitleName=Haunted Manor\n"
      "BuildGameName=The Return\n"
      "BuildDeveloperName=Moth/Lamp\n"
      "BuildVersion=\"1.2.3\"\n"  // unquoted it would read as the number 1.2
      "BuildGameRevision=12\n"
      "BuildEngineRevision=7\n"
      "BuildSplashTime=2.5\n"
      "BuildSplashScreens=logo_studio,logo_engine\n"
      "BuildIsCE=1\n");
  ASSERT_EQ(mkdir((m_game / "tools").c_str(), 0700), 0);
  ASSERT_TRUE(WriteWholeFile(m_game / "tools/velloc.cfg", "VellocToolsType=-12abc\n"));

  MGame game(Headless(0));
  EXPECT_EQ(MGame::Instance(), &game);
  game.Init();
  EXPECT_EQ(game.Title(), "Haunted Manor - The Return");  // the edition flag is cleared: no " - CE"
  EXPECT_FALSE(game.CollectorsEdition());
  EXPECT_EQ(game.UserFolder(), m_user / "Moth_Lamp/Haunted Manor - The Return");
  EXPECT_TRUE(IsFolder(game.UserFolder()));
  EXPECT_EQ(game.OptionsPath(), game.UserFolder() + "/options.cfg");
  EXPECT_EQ(game.VersionText(), "1.2.3");
  EXPECT_EQ(game.RevisionText(), "12x7");
  EXPECT_FLOAT_EQ(game.SplashTime(), 2.5f);
  EXPECT_FLOAT_EQ(game.SplashFadeTime(), 1.0f);
  EXPECT_EQ(game.SplashScreens(), (std::vector<std::string>{"logo_studio", "logo_engine"}));
  EXPECT_EQ(game.ToolsType(), -12);
}

TEST_F(GameTest, SettingsFilesFollowTheCfgRules) {
  // game.cfg is a configuration file (first key wins, quotes dropped, a number is no text); the tools
  // switch is a key file (last line wins).
  struct Case {
    std::string gameCfg;
    std::string toolsCfg;
    const char* title;
    int toolsType;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF" "BuildTitleName=Marked\r\n", "VellocToolsType=3\r\nVellocToolsType=-4\r\n", "Marked - Game", -4},
      {std::string("\xFF\xFE" "B\0=\0", 6), "VellocToolsType=x\n", "Title - Game", 0},  // UTF-16: defaults
      {"BuildTitleName=First\nBuildTitleName=Second\n", "", "First - Game", 0},
      {"BuildTitleName=\"Quoted\"\nBuildGameName=12\n", "OtherKey=5\n", "Quoted - Game", 0},
  };
  ASSERT_EQ(mkdir((m_game / "tools").c_str(), 0700), 0);
  for (const Case& c : cases) {
    WriteGameCfg(c.gameCfg);
    ASSERT_TRUE(WriteWholeFile(m_game / "tools/velloc.cfg", c.toolsCfg));
    MGame game(Headless(0));
    game.Init();
    EXPECT_EQ(game.Title(), c.title) << c.gameCfg;
    EXPECT_EQ(game.ToolsType(), c.toolsType) << c.toolsCfg;
  }
}

TEST_F(GameTest, DefaultsAndSurveyBuild) {
  {
    MGame game(Headless(0));
    game.Init();
    EXPECT_EQ(game.Title(), "Title - Game");
    EXPECT_EQ(game.UserFolder(), m_user / "Quarrow Games/Title - Game");
    EXPECT_EQ(game.VersionText(), "Dev");
    EXPECT_EQ(game.RevisionText(), "");
    EXPECT_FLOAT_EQ(game.SplashTime(), 4.0f);
    EXPECT_TRUE(game.SplashScreens().empty());
    EXPECT_EQ(game.ToolsType(), 0);
  }
  EXPECT_EQ(MGame::Instance(), nullptr);

  WriteGameCfg("BuildIsSurvey=1\nBuildVersion=2.0\nBuildGameName=\nBuildTitleName=..\nBuildGameRevision=3\n");
  MGame game(Headless(0));
  game.Init();
  EXPECT_EQ(game.Title(), ".. - Survey");
  EXPECT_EQ(game.UserFolder(), m_user / "Quarrow Games/.. - Survey");
  EXPECT_EQ(game.VersionText(), "Survey");
  EXPECT_EQ(game.RevisionText(), "");  // both revisions must be set
}

TEST_F(GameTest, ATitleThatNamesAParentFolderStaysInside) {
  WriteGameCfg("BuildTitleName=..\nBuildGameName=\nBuildDeveloperName=..\n");
  MGame game(Headless(0));
  game.Init();
  EXPECT_EQ(game.UserFolder(), m_user / "_/_");
}

TEST_F(GameTest, ACriticalErrorEndsTheRunAndIsReported) {
  MGame game(Headless(1000000));
  game.Init();
  MLog(kLogCritical, "Critical Error", "Game is already running!");
  EXPECT_TRUE(game.HasCriticalError());
  EXPECT_EQ(game.CriticalCaption(), "Critical Error");
  EXPECT_EQ(game.CriticalMessage(), "Game is already running!");

  testing::internal::CaptureStderr();
  game.Run();  // ends at the start of the first pass
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Critical Error: Game is already running!"), std::string::npos) << err;
  EXPECT_EQ(game.ExitStatus(), 1);
}

TEST_F(GameTest, FocusChangesBecomeEventsAndOtherWindowEventsAreDropped) {
  MGame game(Headless(1));
  game.Init();
  // Creating the window discards pending events (SDL does so when the window object installs its event
  // filter), so the events are pushed once the renderer exists, before the first pass polls them.
  MLogSetObserver([](int, const char* category, const char*, void*) {
    if (strcmp(category, "Renderer") != 0) return;
    MLogSetObserver(nullptr, nullptr);
    for (Uint8 code : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MOVED, SDL_WINDOWEVENT_FOCUS_GAINED}) {
      SDL_Event event{};
      event.type = SDL_WINDOWEVENT;
      event.window.event = code;
      SDL_PushEvent(&event);
    }
  }, nullptr);
  game.Run();
  MLogSetObserver(nullptr, nullptr);
  EXPECT_EQ(game.ExitStatus(), 0);
  std::vector<uint32_t> types;
  const MEventQueue& queue = MSystem::Get().Events();
  for (size_t i = 0; i < queue.PendingCount(); ++i) types.push_back(queue.PendingAt(i)->type);
  // The engine of the pass took the focus loss; the focus gain waits in the queue until the engine has
  // applied that change (its focus step), so it is still there after a one-pass run. The move is dropped.
  ASSERT_GE(types.size(), 1u);
  EXPECT_EQ(types.back(), uint32_t(kEventFocusGained));
  for (uint32_t type : types) EXPECT_NE(type, uint32_t(kEventFocusLost));
  MSystem::Get().Events().ClearPending();
}

TEST_F(GameTest, AFailedSetupIsLoggedAndEndsWithAnErrorStatus) {
  WriteGameCfg("BuildScreenW=0\n");
  std::vector<std::string> messages;
  MLogSetObserver([](int, const char* category, const char* text, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(std::string(category) + ": " + text);
  }, &messages);
  MGame game(Headless(10));
  game.Init();
  testing::internal::CaptureStderr();
  game.Run();
  std::string err = testing::internal::GetCapturedStderr();
  MLogSetObserver(nullptr, nullptr);
  EXPECT_EQ(game.ExitStatus(), 1);
  EXPECT_FALSE(game.HasCriticalError());
  bool logged = false;
  for (const std::string& m : messages) logged = logged || m.rfind("Game: Setup failed: ", 0) == 0;
  EXPECT_TRUE(logged);
  EXPECT_NE(err.find("setup failed"), std::string::npos) << err;
}

TEST_F(GameTest, OnTheSoftwareDeviceAShaderWithoutMaterialIsLoggedAndTheGameRuns) {
  // Headless runs draw with the software device: a listed shader that cannot become a material and an
  // empty list line are logged, and the game goes on instead of stopping with "Graphic card not supported.".
  WriteGameCfg("");
  for (const char* folder : {"tools", "tools/data", "tools/data/_shaders"}) ASSERT_EQ(mkdir((m_game / folder).c_str(), 0700), 0);
  ASSERT_TRUE(WriteWholeFile(m_game / "tools/data/_shaders/_shaders.json", "missing\n\n"));
  std::vector<std::string> messages;
  MLogSetObserver([](int level, const char* category, const char* text, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(std::to_string(level) + " " + category + ": " + text);
  }, &messages);
  MGame game(Headless(5));
  game.Init();
  testing::internal::CaptureStderr();
  game.Run();
  testing::internal::GetCapturedStderr();
  MLogSetObserver(nullptr, nullptr);
  std::string all;
  for (const std::string& m : messages) all += m + "\n";
  EXPECT_FALSE(game.HasCriticalError()) << all;
  EXPECT_GE(game.EnginesCreated(), 1);
  EXPECT_NE(all.find("1 Shaders: tools/data/_shaders/missing: no material on the software device"), std::string::npos) << all;
  EXPECT_NE(all.find("1 Shaders: tools/data/_shaders/_shaders.json: line 2 is empty and names no shader; skipped"),
            std::string::npos) << all;
  EXPECT_EQ(all.find("Graphic card not supported."), std::string::npos) << all;
}

}  // namespace
