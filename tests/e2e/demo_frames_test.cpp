// The demo game end to end: the built velloc plays build/games/demo (its data.pak) with fixed 10 ms steps,
// driven by the walkthrough's clicks (games/demo/input/walkthrough.input): the clicks land on the tasks
// in order up to the lamp room's table and its four things, and chosen frames (loading, the title, a
// fade, the zoom zone, the menu, a find; tests/data/e2e/frames.cfg) must match the committed reference
// pictures, drawn by the software device headless and by the OpenGL device under Xvfb. Two runs of the
// same file give the same log and the same last frame.
//
// After a deliberate change of the game or the drawing, remake the references from a software run and
// look at every picture before committing:
//   VELLOC_E2E_WRITE_REFERENCES=1 build/tests/velloc_e2e_tests --gtest_filter='*Software*'
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/scoped_temp_folder.h"
#include "e2e/demo_run.h"

namespace {

const std::string kVelloc = std::string(VELLOC_BIN_DIR) + "/velloc";
const std::string kDemo = VELLOC_DEMO_GAME;
const std::string kReferences = std::string(VELLOC_TEST_DATA) + "/e2e";
const std::string kWalkthrough = std::string(VELLOC_SOURCE_DIR) + "/games/demo/input/walkthrough.input";

// The run log's lines without their time of day ("12:34:56: ").
std::vector<std::string> LogLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 10 && line[2] == ':' && line[5] == ':' && line[8] == ':') line.erase(0, 10);
    lines.push_back(line);
  }
  return lines;
}

// What the walkthrough's clicks set off, in order: the scenes entered, opened and closed, and the tasks.
std::vector<std::string> StoryLines(const std::string& output) {
  std::vector<std::string> story;
  for (const std::string& line : LogLines(output)) {
    if (line.rfind("[Pointer]: ", 0) == 0 || line.rfind("[Engine]: entered ", 0) == 0 ||
        line.rfind("[Engine]: opened ", 0) == 0 || line.rfind("[Engine]: closed ", 0) == 0)
      story.push_back(line);
  }
  return story;
}

const std::vector<std::string> kStory = {
    "[Engine]: entered startup",
    "[Pointer]: task set_off of startup",
    "[Engine]: entered harbor",
    "[Pointer]: task look_crate of harbor",
    "[Engine]: opened zz_crate",
    "[Pointer]: task close_crate of zz_crate",
    "[Engine]: closed zz_crate",
    "[Pointer]: task take_boat of harbor",
    "[Engine]: entered lighthouse",
    "[Pointer]: task open_menu of hud",
    "[Engine]: opened menu",
    "[Pointer]: task resume of menu",
    "[Engine]: closed menu",
    "[Pointer]: task climb of lighthouse",
    "[Engine]: entered lamp_room",
    "[Pointer]: task to_table of lamp_room",
    "[Engine]: entered lamp_room_ho",
    "[Pointer]: task find_star of lamp_room_ho",
    "[Pointer]: task find_spoon of lamp_room_ho",
    "[Pointer]: task find_box of lamp_room_ho",
    "[Pointer]: task find_glasses of lamp_room_ho",
    "[Engine]: entered cutscene",
    "[Engine]: entered startup",
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A channel may differ by this much (filtering and rounding of the two devices) ...
constexpr int kChannelTolerance = 24;
// ... and this fraction of the pixels may differ by more (edges of stretched pictures).
constexpr double kPixelFraction = 0.03;

class DemoFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(kVelloc.c_str(), X_OK), 0) << kVelloc;
    ASSERT_EQ(access((kDemo + "/data.pak").c_str(), R_OK), 0) << "the demo game is packed by velloc_demo_pak";
    ASSERT_EQ(access(kWalkthrough.c_str(), R_OK), 0) << kWalkthrough;
    m_checkpoints = MReadDemoCheckpoints(kReferences + "/frames.cfg");
    ASSERT_FALSE(m_checkpoints.empty()) << kReferences << "/frames.cfg lists no frames";
    for (const MDemoCheckpoint& c : m_checkpoints) m_frames = std::max(m_frames, c.frame);
    for (const char* folder : {"home", "shots"}) ASSERT_EQ(mkdir((m_temp / folder).c_str(), 0700), 0);
    // The user folder, options and savegames go to a private home.
    m_env = {"HOME=" + (m_temp / "home"), "XDG_DATA_HOME=" + (m_temp / "home/data"),
             "XDG_CONFIG_HOME=" + (m_temp / "home/config"), "XDG_RUNTIME_DIR=" + (m_temp / "home"),
             "SDL_AUDIODRIVER=dummy", "VELLOC_PAK_PASSWORD"};
  }

  // Plays the walkthrough up to the last checkpoint, a screenshot every kDemoShotEvery frames.
  MChildResult Play(const std::vector<std::string>& extraArgs, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> args = {kVelloc, "--game", kDemo, "--fixed-step", "--frames", std::to_string(m_frames),
                                     "--input", kWalkthrough, "--screenshot", m_temp / "shots/shot.png",
                                     "--screenshot-every", std::to_string(kDemoShotEvery), "--log", "-"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<std::string> env = m_env;
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return MRunChild(args, env);
  }

  std::string Shot(long frame) const {
    char name[32];
    snprintf(name, sizeof name, "shots/shot%06ld.png", frame);
    return m_temp / name;
  }

  // Compares every checkpoint's screenshot with its reference. Without references the test skips.
  void CompareWithReferences(const char* device) {
    const bool write = getenv("VELLOC_E2E_WRITE_REFERENCES") && std::string(device) == "software";
    for (const MDemoCheckpoint& c : m_checkpoints) {
      SCOPED_TRACE(c.name + " (frame " + std::to_string(c.frame) + ", " + device + ")");
      MPicture shot;
      ASSERT_TRUE(MReadPicture(Shot(c.frame), &shot)) << "no screenshot " << Shot(c.frame);
      std::string reference = kReferences + "/" + c.name + ".png";
      if (write) {
        std::ifstream in(Shot(c.frame), std::ios::binary);
        std::ofstream out(reference, std::ios::binary);
        out << in.rdbuf();
        continue;
      }
      MPicture expected;
      if (!MReadPicture(reference, &expected)) {
        m_missing += " " + c.name + ".png";
        continue;
      }
      MPictureDifference d = MComparePictures(shot, expected, kChannelTolerance);
      ASSERT_TRUE(d.sameSize) << shot.width << "x" << shot.height << " against " << expected.width << "x"
                              << expected.height;
      if (d.Fraction() > kPixelFraction) {
        std::string kept = std::string(VELLOC_BIN_DIR) + "/e2e-" + device + "-" + c.name + ".png";
        std::ifstream in(Shot(c.frame), std::ios::binary);
        std::ofstream out(kept, std::ios::binary);
        out << in.rdbuf();
        ADD_FAILURE() << d.differing << " of " << d.pixels << " pixels differ by more than " << kChannelTolerance
                      << " (largest " << d.largest << "); the frame is kept as " << kept;
      }
    }
    if (!m_missing.empty()) {
      GTEST_SKIP() << "no reference pictures yet under tests/data/e2e:" << m_missing
                   << " (make them with VELLOC_E2E_WRITE_REFERENCES=1 and look at them)";
    }
  }

  ScopedTempFolder m_temp;
  std::vector<std::string> m_env;
  std::vector<MDemoCheckpoint> m_checkpoints;
  long m_frames = 0;
  std::string m_missing;
};

// Headless with the software device: the run must also log no error (exit status 0).
TEST_F(DemoFrames, SoftwareFramesMatchTheReferences) {
  MChildResult run = Play({"--headless"}, {"SDL_VIDEODRIVER=dummy"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(StoryLines(run.output), kStory) << run.output;
  CompareWithReferences("software");
}

// The same input file played twice with fixed steps, each from a new user folder: the same log line for
// line, the same last frame byte for byte.
TEST_F(DemoFrames, TheWalkthroughPlaysTheSameTwice) {
  const std::vector<std::string> args = {kVelloc, "--game", kDemo, "--headless", "--fixed-step", "--frames",
                                         std::to_string(m_frames), "--input", kWalkthrough, "--screenshot",
                                         m_temp / "shots/last.png", "--log", "-"};
  const std::vector<std::string> env = [&] {
    std::vector<std::string> e = m_env;
    e.push_back("SDL_VIDEODRIVER=dummy");
    return e;
  }();
  MChildResult first = MRunChild(args, env);
  ASSERT_EQ(first.status, 0) << first.output;
  const std::string firstShot = ReadFile(m_temp / "shots/last.png");
  ASSERT_FALSE(firstShot.empty());
  // The second run gets a user folder of its own: with the first run's autosave it would continue
  // where that run ended.
  std::vector<std::string> fresh;
  for (const std::string& variable : env) {
    const std::string home = "=" + (m_temp / "home");
    size_t at = variable.find(home);
    fresh.push_back(at == std::string::npos ? variable : variable.substr(0, at) + "=" + (m_temp / "home2") +
                                                             variable.substr(at + home.size()));
  }
  ASSERT_EQ(mkdir((m_temp / "home2").c_str(), 0700), 0);
  MChildResult second = MRunChild(args, fresh);
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(StoryLines(first.output), kStory);
  EXPECT_EQ(LogLines(first.output), LogLines(second.output));
  EXPECT_TRUE(firstShot == ReadFile(m_temp / "shots/last.png")) << "the last frames differ";
}

// A real window on an Xvfb display, drawn with OpenGL.
TEST_F(DemoFrames, OpenGLFramesMatchTheReferences) {
  std::string why;
  std::string display = MStartXvfb(&why);
  if (display.empty()) GTEST_SKIP() << why;
  // The system's GL and X libraries keep allocations to the end of a process; in sanitizer builds the
  // leak check is left to the software run.
  const char* asan = getenv("ASAN_OPTIONS");
  std::string asanOptions = "ASAN_OPTIONS=";
  if (asan && asan[0]) asanOptions += std::string(asan) + ":";
  asanOptions += "detect_leaks=0";
  // The player chose a window (full screen is the options' default): it keeps the game's 1024 x 768.
  std::string user = m_temp / "home";
  for (const char* part : {"/data", "/Velloc", "/Velloc Demo - The Lighthouse Keeper"}) {
    user += part;
    mkdir(user.c_str(), 0700);
  }
  std::ofstream(user + "/options.cfg", std::ios::binary) << "fullscreen=0\r\n";
  MChildResult run = Play({}, {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_RENDER_DRIVER=opengl", asanOptions});
  if (run.output.find("opengl backend") == std::string::npos)
    GTEST_SKIP() << "no OpenGL device on the Xvfb display:\n" << run.output;
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(StoryLines(run.output), kStory) << run.output;
  CompareWithReferences("opengl");
}

}  // namespace
