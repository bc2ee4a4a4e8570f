// The built velloc program end to end: version, usage, a short headless run, and the single-instance
// guard between real processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "assets/image_handler.h"
#include "common/scoped_temp_folder.h"

extern char** environ;

namespace {

const std::string kVelloc = std::string(VELLOC_BIN_DIR) + "/velloc";
const std::string kVellocPak = std::string(VELLOC_BIN_DIR) + "/velloc-pak";

// A private home for the started programs: runtime folder (the instance lock), data, config and cache
// all inside one temporary folder, so tests never meet a real run.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(kVelloc.c_str(), X_OK), 0) << kVelloc;
    for (const char* folder : {"run", "home", "game"}) ASSERT_EQ(mkdir((m_temp / folder).c_str(), 0700), 0);
    m_env = {"XDG_RUNTIME_DIR=" + (m_temp / "run"), "HOME=" + (m_temp / "home"),
             "XDG_DATA_HOME=" + (m_temp / "home/data"), "XDG_CONFIG_HOME=" + (m_temp / "home/config"),
             "XDG_CACHE_HOME=" + (m_temp / "home/cache"), "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=dummy"};
  }

  // Starts a program with our environment; its standard output and error go to files named after `tag`.
  pid_t Start(const std::vector<std::string>& args, const std::string& tag) {
    // Our entries replace inherited ones of the same name; an entry without '=' removes the variable.
    std::vector<std::string> env;
    for (const std::string& ours : m_env)
      if (ours.find('=') != std::string::npos) env.push_back(ours);
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      std::string name = entry.substr(0, entry.find('='));
      bool overridden = false;
      for (const std::string& ours : m_env) overridden = overridden || ours.substr(0, ours.find('=')) == name;
      if (!overridden) env.push_back(entry);
    }
    std::string out = m_temp / (tag + ".out");
    std::string err = m_temp / (tag + ".err");
    pid_t pid = fork();
    if (pid == 0) {
      int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (outFd < 0 || errFd < 0) _exit(126);
      if (!m_cwd.empty() && chdir(m_cwd.c_str()) != 0) _exit(125);
      dup2(outFd, 1);
      dup2(errFd, 2);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    return pid;
  }

  // Waits for a started program: its exit status, or 128 + the signal that ended it.
  static int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  int Run(const std::vector<std::string>& args, const std::string& tag) { return Wait(Start(args, tag)); }
  std::string Out(const std::string& tag) { return ReadWholeFile(m_temp / (tag + ".out")); }
  std::string Err(const std::string& tag) { return ReadWholeFile(m_temp / (tag + ".err")); }

  // True once process `pid` holds an flock (read from /proc/locks, so that probing takes no lock itself).
  static bool HoldsFlock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
      std::istringstream fields(line);
      std::string number, kind, mode, access;
      long owner = 0;
      if (fields >> number >> kind >> mode >> access >> owner && kind == "FLOCK" && owner == pid) return true;
    }
    return false;
  }

  // Decodes a PNG file written by a run; false when it is missing or does not decode.
  static bool DecodePng(const std::string& path, MImageRecord* image) {
    std::string bytes = ReadWholeFile(path);
    return !bytes.empty() &&
           MImageDecode(MImageHandlerIndexForPath(path.c_str()), reinterpret_cast<const uint8_t*>(bytes.data()),
                        bytes.size(), image, true);
  }

  ScopedTempFolder m_temp;
  std::vector<std::string> m_env;
  std::string m_cwd;  // where started programs run; empty: here
};

TEST_F(ProgramTest, VersionHelpAndBadOptions) {
  EXPECT_EQ(Run({kVelloc, "--version"}, "version"), 0);
  EXPECT_TRUE(std::regex_match(Out("version"), std::regex("velloc [0-9A-Za-z.+-]+\n"))) << Out("version");

  EXPECT_EQ(Run({kVelloc, "--help"}, "help"), 0);
  EXPECT_EQ(Out("help").rfind("usage: velloc", 0), 0u) << Out("help");

  EXPECT_EQ(Run({kVelloc, "--frobnicate"}, "bad"), 2);
  EXPECT_NE(Err("bad").find("usage: velloc"), std::string::npos);
  EXPECT_EQ(Out("bad"), "");

  EXPECT_EQ(Run({kVelloc, "--headless", "--game", m_temp / "no-such-game"}, "nogame"), 2);
  EXPECT_NE(Err("nogame").find("no-such-game"), std::string::npos);
}

TEST_F(ProgramTest, HeadlessRunOfAnEmptyGameEndsCleanly) {
  ASSERT_EQ(mkdir((m_temp / "game/data").c_str(), 0700), 0);
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/game.cfg", "BuildScreenW=320\nBuildScreenH=200\n"));
  std::string log = m_temp / "velloc.log";
  EXPECT_EQ(Run({kVelloc, "--headless", "--frames", "10", "--game", m_temp / "game", "--log", log}, "run"), 0)
      << Err("run");
  std::string text = ReadWholeFile(log);
  EXPECT_TRUE(std::regex_search(text, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}: \\[Game\\]: video driver (offscreen|dummy)")))
      << text;
  EXPECT_EQ(text.find("Critical Error"), std::string::npos) << text;
  struct stat info;
  EXPECT_EQ(stat((m_temp / "home/data/Quarrow Games/Title - Game").c_str(), &info), 0);
}

TEST_F(ProgramTest, ASecondCopyIsRefusedAndLeavesTheFirstCopysLockAlone) {
  // The lock file exists with content of its own: nobody may truncate or rewrite it.
  std::string lock = m_temp / "run/VELLOC_MUTEX_velloc";
  ASSERT_TRUE(WriteWholeFile(lock, "first copy's file\n"));
  struct stat before;
  ASSERT_EQ(stat(lock.c_str(), &before), 0);

  std::string game = m_temp / "game";
  // The first copy plays long enough to enter a scene: the game has one.
  ASSERT_EQ(mkdir((m_temp / "game/data").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((m_temp / "game/data/startup").c_str(), 0700), 0);
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/scenes.cfg", "data/startup\n"));
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/startup/_startup.scene", "O title\n.\n"));
  for (const char* folder : {"game/data/_interface", "game/data/_interface/_scripts"})
    ASSERT_EQ(mkdir((m_temp / folder).c_str(), 0700), 0);
  for (const char* common : {"common_all", "common_all_post"})
    ASSERT_TRUE(WriteWholeFile(m_temp / ("game/data/_interface/_scripts/" + std::string(common) + ".script"), "\n"));
  pid_t first = Start({kVelloc, "--headless", "--frames", "100000000", "--game", game}, "first");
  ASSERT_GT(first, 0);
  bool held = false;
  for (int i = 0; i < 1000 && !held; ++i) {  // wait until the first copy has taken its lock
    held = HoldsFlock(first);
    if (!held) usleep(10000);
  }
  if (!held) {
    kill(first, SIGKILL);
    Wait(first);
    if (access("/proc/locks", R_OK) != 0) GTEST_SKIP() << "no /proc/locks to watch the lock";
    FAIL() << "the first copy never took its lock: " << Err("first");
  }

  // Headless, and with a display-less video driver: both report on standard error and end with an error.
  EXPECT_NE(Run({kVelloc, "--headless", "--frames", "5", "--game", game, "--log", "-"}, "second"), 0);
  EXPECT_NE(Err("second").find("[Critical Error]: Game is already running!"), std::string::npos) << Err("second");
  EXPECT_NE(Err("second").find("\nCritical Error: Game is already running!\n"), std::string::npos) << Err("second");
  EXPECT_NE(Run({kVelloc, "--frames", "5", "--game", game}, "third"), 0);
  EXPECT_NE(Err("third").find("Critical Error: Game is already running!"), std::string::npos) << Err("third");

  // The same program under another file name is another game.
  std::string copy = m_temp / "velloc-copy";
  ASSERT_TRUE(WriteWholeFile(copy, ReadWholeFile(kVelloc)));
  ASSERT_EQ(chmod(copy.c_str(), 0700), 0);
  EXPECT_EQ(Run({copy, "--headless", "--frames", "3", "--game", game}, "copy"), 0) << Err("copy");

  struct stat after;
  ASSERT_EQ(stat(lock.c_str(), &after), 0);
  EXPECT_EQ(ReadWholeFile(lock), "first copy's file\n");
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  // A termination request reaches the quit watch: the first copy ends in order.
  EXPECT_TRUE(HoldsFlock(first));
  kill(first, SIGTERM);
  EXPECT_EQ(Wait(first), 0) << Err("first");
}

TEST_F(ProgramTest, WithoutAPrivateRuntimeFolderTheLockGoesToAPrivateCacheFolder) {
  ASSERT_EQ(mkdir((m_temp / "game/data").c_str(), 0700), 0);
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/game.cfg", "BuildScreenW=320\nBuildScreenH=200\n"));
  // A runtime folder others may write into is not used.
  ASSERT_EQ(chmod((m_temp / "run").c_str(), 0777), 0);
  EXPECT_EQ(Run({kVelloc, "--headless", "--frames", "1", "--game", m_temp / "game"}, "shared"), 0) << Err("shared");
  EXPECT_NE(access((m_temp / "run/VELLOC_MUTEX_velloc").c_str(), F_OK), 0);
  EXPECT_EQ(access((m_temp / "home/cache/velloc/VELLOC_MUTEX_velloc").c_str(), F_OK), 0);

  // Without runtime or cache variables: $HOME/.cache/velloc, made private even when it was not.
  m_env = {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME=" + (m_temp / "home"), "XDG_DATA_HOME=" + (m_temp / "home/data"),
           "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=dummy"};
  ASSERT_EQ(mkdir((m_temp / "home/.cache").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((m_temp / "home/.cache/velloc").c_str(), 0755), 0);
  EXPECT_EQ(Run({kVelloc, "--headless", "--frames", "1", "--game", m_temp / "game"}, "home"), 0) << Err("home");
  struct stat info;
  ASSERT_EQ(stat((m_temp / "home/.cache/velloc").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(access((m_temp / "home/.cache/velloc/VELLOC_MUTEX_velloc").c_str(), F_OK), 0);

  // A cache folder that is a symbolic link (to a place another user might control) is refused: the game
  // cannot prove it runs alone, does not start, and says why (not that it is already running).
  ASSERT_EQ(rename((m_temp / "home/.cache/velloc").c_str(), (m_temp / "elsewhere").c_str()), 0);
  ASSERT_EQ(symlink((m_temp / "elsewhere").c_str(), (m_temp / "home/.cache/velloc").c_str()), 0);
  EXPECT_NE(Run({kVelloc, "--headless", "--frames", "1", "--game", m_temp / "game"}, "link"), 0);
  EXPECT_NE(Err("link").find("no private folder for the single-instance lock"), std::string::npos) << Err("link");
  EXPECT_EQ(Err("link").find("Game is already running!"), std::string::npos) << Err("link");
}

TEST_F(ProgramTest, HeadlessScreenshotsHaveTheConfiguredScreenSize) {
  ASSERT_EQ(mkdir((m_temp / "game/data").c_str(), 0700), 0);
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/game.cfg", "BuildScreenW=320\r\nBuildScreenH=200\r\n"));
  // A relative screenshot path names a file where velloc was started, not in the game folder.
  ASSERT_EQ(mkdir((m_temp / "shots").c_str(), 0700), 0);
  m_cwd = m_temp / "shots";
  EXPECT_EQ(Run({kVelloc, "--headless", "--frames", "5", "--game", m_temp / "game", "--screenshot", "shot.png",
                 "--screenshot-every", "2"}, "shot"), 0)
      << Err("shot");

  MImageRecord image;
  ASSERT_TRUE(DecodePng(m_temp / "shots/shot.png", &image)) << Err("shot");
  EXPECT_EQ(image.width, 320);
  EXPECT_EQ(image.height, 200);
  // No engine draws yet: the frame is cleared to opaque black.
  EXPECT_EQ(MImageDecodeBuffer()[0], 0xFF000000u);
  EXPECT_EQ(MImageDecodeBuffer()[320 * 200 - 1], 0xFF000000u);
  for (const char* numbered : {"shot000002.png", "shot000004.png"}) {
    ASSERT_TRUE(DecodePng(m_temp / (std::string("shots/") + numbered), &image)) << numbered;
    EXPECT_EQ(image.width, 320) << numbered;
  }
  for (const char* absent : {"shot000001.png", "shot000005.png", "../game/shot.png"})
    EXPECT_NE(access((m_temp / (std::string("shots/") + absent)).c_str(), F_OK), 0) << absent;

  // A frame that is both numbered and the last one is written under both names.
  m_cwd.clear();
  EXPECT_EQ(Run({kVelloc, "--headless", "--frames", "4", "--game", m_temp / "game", "--screenshot",
                 m_temp / "last.png", "--screenshot-every", "2"}, "both"), 0)
      << Err("both");
  EXPECT_EQ(ReadWholeFile(m_temp / "last.png"), ReadWholeFile(m_temp / "last000004.png"));
  EXPECT_TRUE(DecodePng(m_temp / "last000002.png", &image));
}

TEST_F(ProgramTest, GameSettingsAreReadFromThePaks) {
  // Encrypted paks: velloc-pak and velloc share the pak password of the environment.
  m_env.push_back("VELLOC_PAK_PASSWORD=lantern");
  ASSERT_EQ(access(kVellocPak.c_str(), X_OK), 0) << kVellocPak;
  for (const char* folder : {"game/data", "data-src", "data-src/data", "build-src", "build-src/data"})
    ASSERT_EQ(mkdir((m_temp / folder).c_str(), 0700), 0);
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/game.cfg", "BuildScreenW=320\nBuildScreenH=200\n"));
  ASSERT_TRUE(WriteWholeFile(m_temp / "data-src/data/game.cfg", "BuildScreenW=256\nBuildScreenH=160\n"));
  ASSERT_TRUE(WriteWholeFile(m_temp / "build-src/data/game.cfg", "BuildScreenW=192\nBuildScreenH=144\n"));
  ASSERT_EQ(Run({kVellocPak, "create", m_temp / "game/data.pak", m_temp / "data-src"}, "pak"), 0) << Err("pak");

  // data.pak is searched before the loose data folder.
  std::string shot = m_temp / "shot.png";
  EXPECT_EQ(Run({kVelloc, "--headless", "--frames", "1", "--game", m_temp / "game", "--screenshot", shot}, "data"), 0)
      << Err("data");
  MImageRecord image;
  ASSERT_TRUE(DecodePng(shot, &image)) << Err("data");
  EXPECT_EQ(image.width, 256);
  EXPECT_EQ(image.height, 160);

  // build.pak, mounted after data.pak, is searched first.
  ASSERT_EQ(Run({kVellocPak, "create", m_temp / "game/build.pak", m_temp / "build-src"}, "build"), 0) << Err("build");
  EXPECT_EQ(Run({kVelloc, "--headless", "--frames", "1", "--game", m_temp / "game", "--screenshot", shot}, "both"), 0)
      << Err("both");
  ASSERT_TRUE(DecodePng(shot, &image)) << Err("both");
  EXPECT_EQ(image.width, 192);
  EXPECT_EQ(image.height, 144);
}

TEST_F(ProgramTest, LoggedErrorsFailAHeadlessRunUnlessAllowed) {
  // A splash-screen name of 1024 characters is an error in the game data (level 1); the game goes on.
  ASSERT_EQ(mkdir((m_temp / "game/data").c_str(), 0700), 0);
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/game.cfg", "BuildSplashScreens=logo," + std::string(1024, 'x') + "\n"));
  struct Case {
    std::vector<std::string> flags;
    int status;
  };
  const Case cases[] = {
      {{"--headless"}, 1},
      {{"--headless", "--allow-errors"}, 0},
      {{"--headless", "--fixed-step", "--allow-errors"}, 0},
      {{}, 0},  // with a display (here the dummy driver) errors are the player's to see, not a failure
  };
  int index = 0;
  for (const Case& c : cases) {
    std::vector<std::string> args = {kVelloc, "--frames", "2", "--game", m_temp / "game"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    std::string tag = "case" + std::to_string(index++);
    EXPECT_EQ(Run(args, tag), c.status) << tag << ": " << Err(tag);
  }
  // The summary of a headless run lists the messages; every run shows them on standard error as they
  // happen, a run with a window too.
  const std::string message = "[Game]: splash screen name of 1024 characters ignored";
  EXPECT_NE(Err("case0").find("error message(s) logged in a headless run:\n  " + message), std::string::npos)
      << Err("case0");
  EXPECT_NE(Err("case3").find("velloc: " + message), std::string::npos) << Err("case3");
}

TEST_F(ProgramTest, AGameThatCannotStartSaysSoAndEnds) {
  m_env.push_back("VELLOC_PAK_PASSWORD=lantern");
  for (const char* folder : {"src", "src/data"}) ASSERT_EQ(mkdir((m_temp / folder).c_str(), 0700), 0);
  ASSERT_TRUE(WriteWholeFile(m_temp / "src/data/game.cfg", "BuildScreenW=320\nBuildScreenH=200\n"));
  ASSERT_EQ(Run({kVellocPak, "create", m_temp / "locked.pak", m_temp / "src"}, "pak"), 0) << Err("pak");
  std::string noise;
  for (int i = 0; i < 4096; ++i) noise.push_back(char((i * 7919 + 13) % 251));

  struct Case {
    const char* name;
    std::string pak;          // content of data.pak; empty: none
    bool dataFolder;          // an empty data folder beside it
    bool gameCfg;             // data/game.cfg in the data folder (no scenes)
    const char* password;     // VELLOC_PAK_PASSWORD; null: unset
    const char* says;
  };
  const std::string locked = ReadWholeFile(m_temp / "locked.pak");
  const Case cases[] = {
      {"empty", "", false, false, "lantern", "No game found in"},
      {"emptydata", "", true, false, "lantern", "holds neither data/game.cfg nor data/scenes.cfg"},
      {"noise", noise, false, false, "lantern", "data.pak in"},
      {"wrongpassword", locked, false, false, "candle", "VELLOC_PAK_PASSWORD may be wrong"},
      {"nopassword", locked, false, false, nullptr, "VELLOC_PAK_PASSWORD is not set"},
      {"noscene", "", true, true, "lantern", "there is no scene to enter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string game = m_temp / (std::string("game-") + c.name);
    ASSERT_EQ(mkdir(game.c_str(), 0700), 0);
    if (!c.pak.empty()) {
      ASSERT_TRUE(WriteWholeFile(game + "/data.pak", c.pak));
    }
    if (c.dataFolder) {
      ASSERT_EQ(mkdir((game + "/data").c_str(), 0700), 0);
    }
    if (c.gameCfg) {
      ASSERT_TRUE(WriteWholeFile(game + "/data/game.cfg", "BuildScreenW=320\nBuildScreenH=200\n"));
    }
    m_env.back() = c.password ? std::string("VELLOC_PAK_PASSWORD=") + c.password : "VELLOC_PAK_PASSWORD";
    // Many more frames than loading takes: a run that waits forever would reach them and end with 0.
    for (bool headless : {true, false}) {
      std::vector<std::string> args = {kVelloc, "--frames", "3000", "--fixed-step", "--game", game};
      if (headless) args.push_back("--headless");
      std::string tag = std::string(c.name) + (headless ? "-headless" : "-window");
      EXPECT_EQ(Run(args, tag), 1) << tag << ": " << Err(tag);
      EXPECT_NE(Err(tag).find("Critical Error: "), std::string::npos) << tag << ": " << Err(tag);
      EXPECT_NE(Err(tag).find(c.says), std::string::npos) << tag << ": " << Err(tag);
    }
  }
}

TEST_F(ProgramTest, AMissingHomeFolderIsReportedAsSuch) {
  ASSERT_EQ(mkdir((m_temp / "game/data").c_str(), 0700), 0);
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/game.cfg", "BuildScreenW=320\nBuildScreenH=200\n"));
  m_env = {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME=" + (m_temp / "gone/home"),
           "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=dummy"};
  EXPECT_EQ(Run({kVelloc, "--headless", "--frames", "5", "--game", m_temp / "game"}, "nohome"), 1) << Err("nohome");
  EXPECT_EQ(Err("nohome").find("already running"), std::string::npos) << Err("nohome");
  EXPECT_NE(Err("nohome").find("missing or read-only"), std::string::npos) << Err("nohome");
}

TEST_F(ProgramTest, EveryRunWritesItsLogIntoTheUserFolderKeepingTheLastFew) {
  ASSERT_EQ(mkdir((m_temp / "game/data").c_str(), 0700), 0);
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/game.cfg", "BuildScreenW=320\nBuildScreenH=200\n"));
  const std::string logs = m_temp / "home/data/Quarrow Games/Title - Game/logs/";
  for (int run = 0; run < 7; ++run) {
    std::string tag = "run" + std::to_string(run);
    ASSERT_EQ(Run({kVelloc, "--headless", "--frames", "2", "--game", m_temp / "game"}, tag), 0) << Err(tag);
  }
  // The newest run and the four before it; the oldest are gone.
  EXPECT_NE(ReadWholeFile(logs + "velloc.log").find("[Game]: video driver"), std::string::npos);
  for (const char* kept : {"velloc.1.log", "velloc.2.log", "velloc.3.log", "velloc.4.log"})
    EXPECT_EQ(access((logs + kept).c_str(), F_OK), 0) << kept;
  EXPECT_NE(access((logs + "velloc.5.log").c_str(), F_OK), 0);
}


}  // namespace

// A solid BMP of one colour (24 bits, bottom-up rows; widths that are multiples of 4 need no padding).
static std::string SolidBmp(uint8_t r, uint8_t g, uint8_t b, uint32_t width = 8, uint32_t height = 8) {
  const uint32_t pixels = width * height * 3;
  std::string bmp = "BM";
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) bmp.push_back(char((v >> (8 * i)) & 0xFF)); };
  auto u16 = [&](uint16_t v) { bmp.push_back(char(v & 0xFF)); bmp.push_back(char(v >> 8)); };
  u32(54 + pixels); u32(0); u32(54);
  u32(40); u32(width); u32(height); u16(1); u16(24); u32(0); u32(pixels); u32(2835); u32(2835); u32(0); u32(0);
  for (uint32_t i = 0; i < width * height; ++i) { bmp.push_back(char(b)); bmp.push_back(char(g)); bmp.push_back(char(r)); }
  return bmp;
}

TEST_F(ProgramTest, FixedStepRunsAreReproducibleFrameByFrame) {
  // The splash image fades in over 0.5 s: with every frame 10 ms of game time, frame 25 shows it at half
  // strength, however fast the machine runs the frames.
  for (const char* folder : {"game/data", "game/data/_interface", "game/data/_interface/splash"})
    ASSERT_EQ(mkdir((m_temp / folder).c_str(), 0700), 0);
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/game.cfg",
                             "BuildScreenW=64\nBuildScreenH=48\nBuildTexturesExt=\"bmp\"\nBuildSplashScreens=\"logo\"\n"
                             "BuildSplashTime=4\nBuildSplashFadeTime=0.5\n"));
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/_interface/splash/logo.bmp", SolidBmp(48, 128, 192)));
  for (const char* tag : {"one", "two"}) {
    EXPECT_EQ(Run({kVelloc, "--headless", "--fixed-step", "--frames", "25", "--game", m_temp / "game", "--screenshot",
                   m_temp / (std::string(tag) + ".png")}, tag), 0)
        << Err(tag);
  }
  EXPECT_EQ(ReadWholeFile(m_temp / "one.png"), ReadWholeFile(m_temp / "two.png"));
  MImageRecord image;
  ASSERT_TRUE(DecodePng(m_temp / "one.png", &image));
  const uint32_t centre = MImageDecodeBuffer()[24 * 64 + 32];
  EXPECT_NEAR(int((centre >> 16) & 0xFF), 24, 2);
  EXPECT_NEAR(int((centre >> 8) & 0xFF), 64, 2);
  EXPECT_NEAR(int(centre & 0xFF), 96, 2);
}

TEST_F(ProgramTest, ARestartReplacesTheEngineAndPARAMNumbersSurviveIt) {
  // The first engine's startup scene restarts into itself with PARAM0 set; the second one quits.
  for (const char* folder : {"game/data", "game/data/startup", "game/data/_interface", "game/data/_interface/_scripts"})
    ASSERT_EQ(mkdir((m_temp / folder).c_str(), 0700), 0);
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/scenes.cfg", "data/startup\n"));
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/startup/_startup.scene", "O title\n.\n"));
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/startup/_startup.script",
                             "on !opened {\n  if ##PARAM0 = 1 {\n    quit\n  }\n  else {\n    ##PARAM0 = 1\n    restart +startup\n  }\n}\n"));
  for (const char* common : {"common_all", "common_all_post"})
    ASSERT_TRUE(WriteWholeFile(m_temp / ("game/data/_interface/_scripts/" + std::string(common) + ".script"), "\n"));
  std::string log = m_temp / "run.log";
  EXPECT_EQ(Run({kVelloc, "--headless", "--fixed-step", "--frames", "100000", "--game", m_temp / "game", "--log", log},
                "restart"), 0)
      << Err("restart");
  std::string text = ReadWholeFile(log);
  size_t loaded = 0;
  for (size_t at = text.find("[Engine]: phase 0"); at != std::string::npos; at = text.find("[Engine]: phase 0", at + 1))
    ++loaded;
  EXPECT_EQ(loaded, 2u) << text;
}

TEST_F(ProgramTest, ABadInputFileEndsTheRunBeforeItStarts) {
  std::string input = m_temp / "bad.input";
  {
    std::ofstream file(input);
    file << "# clicks\n10 move 5 5\n12 down sideways\n";
  }
  std::string log = m_temp / "velloc.log";
  EXPECT_EQ(Run({kVelloc, "--headless", "--frames", "5", "--game", m_temp / "game", "--input", input, "--log", log}, "bad"), 2);
  EXPECT_NE(Err("bad").find("bad.input:3: the button must be left, right or middle"), std::string::npos) << Err("bad");
  // The game never started: no window, nothing logged by the game.
  EXPECT_EQ(ReadWholeFile(log).find("video driver"), std::string::npos);

  EXPECT_EQ(Run({kVelloc, "--headless", "--frames", "5", "--game", m_temp / "game", "--input", m_temp / "none.input"}, "missing"), 2);
  EXPECT_NE(Err("missing").find("none.input"), std::string::npos);

  // A good file plays; a recorded run writes a file that reads back.
  ASSERT_EQ(mkdir((m_temp / "game/data").c_str(), 0700), 0);
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/game.cfg", "BuildScreenW=64\nBuildScreenH=48\n"));
  {
    std::ofstream file(input);
    file << "2 move 5 5\n3 down left\n4 up left\n";
  }
  std::string record = m_temp / "played.input";
  EXPECT_EQ(Run({kVelloc, "--headless", "--frames", "5", "--game", m_temp / "game", "--input", input, "--record", record}, "good"), 0)
      << Err("good");
  std::string recorded = ReadWholeFile(record);
  EXPECT_NE(recorded.find("2 move 5.00 5.00\n3 down left\n4 up left\n"), std::string::npos) << recorded;
}

// Recorded input drives a headless game: a click on a task, a click beside it, Escape; the same file
// played twice gives the same script log.
TEST_F(ProgramTest, AnInputFileDrivesAHeadlessGameTheSameWayEveryTime) {
  for (const char* folder : {"game/data", "game/data/_interface", "game/data/_interface/_scripts", "game/data/startup"})
    ASSERT_EQ(mkdir((m_temp / folder).c_str(), 0700), 0);
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/_interface/_scripts/common_all.script", "\n"));
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/_interface/_scripts/common_all_post.script", "\n"));
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/game.cfg", "BuildScreenW=640\nBuildScreenH=480\nBuildReportNonSerializableVariables=0\n"));
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/scenes.cfg", "data/startup\n"));
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/startup/_startup.scene", "O lamp\nD 100 100\n.\n"));
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/startup/_startup.script",
                             "action @lamp_task \"\" $lamp {\n  do {\n    error \"lamp clicked\"\n  }\n}\n"
                             "init {\n  enable @lamp_task\n}\n"));
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/_interface/game.script",
                             "fun on_event_dummy_click {\n  error \"dummy click\"\n}\n"
                             "fun on_event_escape {\n  error \"escape\"\n}\n"
                             "fun on_event_char %code {\n  error \"char\" %code\n}\n"));
  std::string input = m_temp / "play.input";
  ASSERT_TRUE(WriteWholeFile(input,
                             "# the lamp sits at the screen centre\n"
                             "150 move 320 240\n151 down left\n153 up left\n"
                             "160 move 20.5 20\n161 down left\n162 up left\n"
                             "170 key Escape\n171 text ok\n"));
  std::vector<std::string> runs;
  for (const char* tag : {"one", "two"}) {
    std::string log = m_temp / (std::string(tag) + ".log");
    EXPECT_EQ(Run({kVelloc, "--headless", "--fixed-step", "--allow-errors", "--frames", "200", "--game", m_temp / "game",
                   "--input", input, "--log", log},
                  tag),
              0)
        << Err(tag);
    // The script's lines without their times.
    std::istringstream text(ReadWholeFile(log));
    std::string line, script;
    while (std::getline(text, line)) {
      size_t at = line.find("[Script]: ");
      if (at != std::string::npos) script += line.substr(at) + "\n";
    }
    runs.push_back(script);
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_TRUE(std::regex_search(runs[0], std::regex("\\[Script\\]: lamp clicked\n\\[Script\\]: dummy click\n\\[Script\\]: char -26\n"
                                                   "\\[Script\\]: escape\n\\[Script\\]: char 111\n")))
      << runs[0];
}

TEST_F(ProgramTest, ASplashSceneScreenIsDrawnWithItsImage) {
  // The splash scene names one full-screen red element as its only splash screen; in the middle of its
  // display time the whole screen is red, not black.
  for (const char* folder : {"game/data", "game/data/_interface", "game/data/_interface/splash"})
    ASSERT_EQ(mkdir((m_temp / folder).c_str(), 0700), 0);
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/game.cfg", "BuildScreenW=64\nBuildScreenH=48\nBuildTexturesExt=\"bmp\"\n"));
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/_interface/splash/_splash.scene", "O red\nD 64 48\nI red.bmp\n.\n"));
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/_interface/splash/_splash.script", "init {\n  #SPLASH_SCREENS_1 = $red\n}\n"));
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/_interface/splash/red.bmp", SolidBmp(255, 0, 0, 64, 48)));
  std::string shot = m_temp / "splash.png";
  EXPECT_EQ(Run({kVelloc, "--headless", "--fixed-step", "--frames", "200", "--game", m_temp / "game", "--screenshot", shot},
                "splash"), 0)
      << Err("splash");
  MImageRecord image;
  ASSERT_TRUE(DecodePng(shot, &image)) << Err("splash");
  ASSERT_EQ(image.width, 64);
  for (int at : {0, 24 * 64 + 32, 64 * 48 - 1}) EXPECT_EQ(MImageDecodeBuffer()[at], 0xFFFF0000u) << at;
}

TEST_F(ProgramTest, HeadlessRunsDrawAtTheGamesOwnSizeAndStaySilent) {
  // 1024 x 768 does not fit the dummy desktop of the same size with a window frame: a headless run has no
  // desktop to fit and keeps the game's size. Without SDL_AUDIODRIVER it plays through the dummy driver.
  ASSERT_EQ(mkdir((m_temp / "game/data").c_str(), 0700), 0);
  ASSERT_TRUE(WriteWholeFile(m_temp / "game/data/game.cfg", "BuildScreenW=1024\nBuildScreenH=768\n"));
  m_env.erase(std::remove(m_env.begin(), m_env.end(), std::string("SDL_AUDIODRIVER=dummy")), m_env.end());
  m_env.push_back("SDL_AUDIODRIVER");
  std::string shot = m_temp / "big.png", log = m_temp / "big.log";
  ASSERT_EQ(Run({kVelloc, "--headless", "--frames", "2", "--game", m_temp / "game", "--screenshot", shot, "--log", log},
                "big"), 0)
      << Err("big");
  MImageRecord image;
  ASSERT_TRUE(DecodePng(shot, &image));
  EXPECT_EQ(image.width, 1024);
  EXPECT_EQ(image.height, 768);
  EXPECT_NE(ReadWholeFile(log).find("audio driver dummy"), std::string::npos) << ReadWholeFile(log);
}
