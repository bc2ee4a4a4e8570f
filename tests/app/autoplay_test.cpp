// velloc --autoplay over small games: one it finishes (route printed, its recorded input replays to the
// same end), one with a door whose key can never be had (dead end, the open tasks named), one whose hints
// send the player back and forth (loop), and one that never ends before the frame limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/scoped_temp_folder.h"

extern char** environ;

namespace {

// VELLOC_BIN_DIR comes from the build; SetUp fails every test when the program is not executable
// there.
const std::string kVelloc = std::string(VELLOC_BIN_DIR) + "/velloc";

// Scene-file text of one object; only `name` and `x` vary between the objects the tests make.
std::string Thing(const std::string& name, int x) {
  return "O " + name + "\nD 100 100\nX 2\nK 0 " + std::to_string(x) + "\nK 0 " + std::to_string(x) + "\nY 2\nK 0 0\nK 0 0\n.\n";
}

class AutoplayTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(access(kVelloc.c_str(), X_OK), 0) << kVelloc;
    // mkdir fails when a folder exists, so this also checks that the temporary folder starts
    // empty.
    for (const char* folder : {"run", "home", "game", "game/data", "game/data/_interface", "game/data/_interface/_scripts"})
      ASSERT_EQ(mkdir((m_temp / folder).c_str(), 0700), 0);
    Write("data/_interface/_scripts/common_all.script", "");
    Write("data/_interface/_scripts/common_all_post.script", "");
    // AutoplayEndScene names "finale", the last scene each test makes.
    Write("data/game.cfg", "BuildScreenW=640\nBuildScreenH=480\nAutoplayEndScene=\"finale\"\n");
  }

  void Write(const std::string& path, const std::string& text) {
    // Makes each parent folder under game/ first; errors for folders that already exist are
    // ignored.
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
      mkdir((m_temp / ("game/" + path.substr(0, slash))).c_str(), 0700);
    std::ofstream(m_temp / ("game/" + path)) << text;
  }
  // Each call appends to scenes.cfg and rewrites it, so scenes are listed in the order the test
  // adds them.
  void Scene(const std::string& name, const std::string& sceneFile, const std::string& script) {
    Write("data/" + name + "/_" + name + ".scene", sceneFile);
    Write("data/" + name + "/_" + name + ".script", script);
    m_scenes += "data/" + name + "\n";
    Write("data/scenes.cfg", m_scenes);
  }

  // Runs velloc with `args` after the program name; returns its exit status.
  int Run(std::vector<std::string> args) {
    // Runtime, home, data, config and cache folders all point into the temporary folder, and SDL
    // gets dummy drivers, so a run touches none of the user's files and needs no display or sound.
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + (m_temp / "run"), "HOME=" + (m_temp / "home"),
                                    "XDG_DATA_HOME=" + (m_temp / "home/data"), "XDG_CONFIG_HOME=" + (m_temp / "home/config"),
                                    "XDG_CACHE_HOME=" + (m_temp / "home/cache"), "SDL_AUDIODRIVER=dummy",
                                    "SDL_VIDEODRIVER=dummy"};
    // Inherited variables are kept unless they set a name given above. The name includes "=", so
    // "HOME=" does not match "HOMEDIR"; an entry without "=" gives an empty name, which matches
    // every entry and so is dropped.
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('=') + 1);
      bool ours = false;
      for (const std::string& o : env) ours = ours || o.compare(0, name.size(), name) == 0;
      if (!ours) env.push_back(entry);
    }
    args.insert(args.begin(), kVelloc);
    const std::string out = m_temp / "out.txt", err = m_temp / "err.txt";
    pid_t pid = fork();
    if (pid == 0) {
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // 126 and 127 tell a failed redirect apart from a failed execve, like a shell's exit codes.
      if (o < 0 || e < 0) _exit(126);
      dup2(o, 1);
      dup2(e, 2);
      std::vector<char*> argv, envp;
      for (std::string& a : args) argv.push_back(&a[0]);
      argv.push_back(nullptr);
      for (std::string& v : env) envp.push_back(&v[0]);
      envp.push_back(nullptr);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    stdoutText = Read(out);
    stderrText = Read(err);
    // A death by signal maps to 128 plus the signal number, so it never looks like a normal exit
    // status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int Autoplay(long frames, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--game", m_temp / "game", "--autoplay", "--headless", "--fixed-step",
                                     "--frames", std::to_string(frames)};
    args.insert(args.end(), more.begin(), more.end());
    return Run(args);
  }
  // The route lines without their pass numbers.
  std::vector<std::string> Route() const {
    std::vector<std::string> lines;
    std::istringstream in(stdoutText);
    for (std::string line; std::getline(in, line);) {
      const size_t space = line.find(' ');
      lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return lines;
  }

  ScopedTempFolder m_temp;
  std::string m_scenes;
  std::string stdoutText, stderrText;
};

// A lever opens the way to the second room, whose door leads to the end.
void LeverAndDoor(AutoplayTest* t) {
  t->Scene("startup", Thing("lever", -200) + Thing("portal_room2", 0),
           "task @pull \"hand\" $lever {\n do {\n  complete @pull\n }\n}\n"
           "action @to_room2 \"look\" $portal_room2 +room2 {\n do {\n }\n}\n"
           "init {\n enable @pull @to_room2\n @to_room2.blocker = @pull\n}\n");
  t->Scene("room2", Thing("door", 0), "task @open_door \"hand\" $door {\n do {\n  complete @open_door\n  goto +finale\n }\n}\n"
                                      "init {\n enable @open_door\n}\n");
  t->Scene("finale", Thing("sky", 0), "");
}

TEST_F(AutoplayTest, PlaysAGameToItsEndAndItsRecordReplays) {
  LeverAndDoor(this);
  const std::string record = m_temp / "route.input";
  ASSERT_EQ(Autoplay(3000, {"--record", record}), 0) << stderrText;
  EXPECT_EQ(Route(), (std::vector<std::string>{"startup pull click", "startup to_room2 go", "room2 open_door click",
                                               "finale - end"}))
      << stdoutText;
  // The recorded input plays the same way without autoplay.
  const std::string log = m_temp / "replay.log";
  // Replays the recorded input without --autoplay; the log must show both tasks done.
  ASSERT_EQ(Run({"--game", m_temp / "game", "--headless", "--fixed-step", "--frames", "400", "--input", record, "--log", log}), 0)
      << stderrText;
  const std::string text = Read(log);
  EXPECT_NE(text.find("task pull of startup"), std::string::npos) << text;
  EXPECT_NE(text.find("task open_door of room2"), std::string::npos) << text;
}

TEST_F(AutoplayTest, ADoorWhoseKeyCanNeverBeHadIsADeadEnd) {
  // @get_key never completes, so the door's blocker never clears and autoplay must exit with 1.
  Scene("startup", Thing("door", 0) + Thing("key", 200),
        "task @open_door \"hand\" $door {\n do {\n  goto +finale\n }\n}\n"
        "task @get_key \"hand\" $key {\n do {\n }\n}\n"
        "init {\n enable @open_door\n @open_door.blocker = @get_key\n}\n");
  Scene("finale", Thing("sky", 0), "");
  EXPECT_EQ(Autoplay(5000), 1);
  EXPECT_NE(stderrText.find("velloc: autoplay: dead end: no hint while mandatory tasks remain open: open_door (startup), "
                            "get_key (startup)"),
            std::string::npos)
      << stderrText;
}

TEST_F(AutoplayTest, HintsThatSendThePlayerBackAndForthAreALoop) {
  // Both portal actions share this body, so neither room's action differs from the other's.
  const std::string weighed = " {\n do {\n }\n fun on_hint {\n  ##Show_hint = 2\n }\n}\n";
  Scene("startup", Thing("portal_room2", 0),
        "action @to_room2 \"look\" $portal_room2 +room2" + weighed + "init {\n enable @to_room2\n}\n");
  Scene("room2", Thing("portal_startup", 0),
        "action @back \"look\" $portal_startup +startup" + weighed + "init {\n enable @back\n}\n");
  Scene("finale", Thing("sky", 0), "");
  EXPECT_EQ(Autoplay(20000), 1);
  EXPECT_NE(stderrText.find("velloc: autoplay: loop: the hint "), std::string::npos) << stderrText;
  // The loop is reported after the same hint came 10 times.
  EXPECT_NE(stderrText.find("came 10 times while the game did not change"), std::string::npos) << stderrText;
  // The route went both ways.
  EXPECT_NE(stdoutText.find("startup to_room2 go"), std::string::npos) << stdoutText;
  EXPECT_NE(stdoutText.find("room2 back go"), std::string::npos) << stdoutText;
}

TEST_F(AutoplayTest, TheFrameLimitEndsARunThatGoesOn) {
  LeverAndDoor(this);
  // 30 frames are too few for the lever-and-door route, so the run ends with 1 at the limit.
  EXPECT_EQ(Autoplay(30), 1);
  EXPECT_NE(stderrText.find("velloc: autoplay: the frame limit 30 was reached before the game ended"), std::string::npos)
      << stderrText;
}

}  // namespace
