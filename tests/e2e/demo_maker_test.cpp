// The game maker's comforts on the demo game: the debug overlay drawn over the harbour (compared with a
// reference picture, like the walkthrough's frames), `--scene` starting straight in a scene, and the
// traffic lines of `--log-assets` and `--log-files`.
//
// Remake the overlay's reference after a deliberate change with
//   VELLOC_E2E_WRITE_REFERENCES=1 build/tests/velloc_e2e_tests --gtest_filter='DemoMaker.*'
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/scoped_temp_folder.h"
#include "e2e/demo_run.h"

namespace {

const std::string kVelloc = std::string(VELLOC_BIN_DIR) + "/velloc";
const std::string kVellocPak = std::string(VELLOC_BIN_DIR) + "/velloc-pak";
const std::string kDemo = VELLOC_DEMO_GAME;
const std::string kReferences = std::string(VELLOC_TEST_DATA) + "/e2e";

class DemoMaker : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(kVelloc.c_str(), X_OK), 0) << kVelloc;
    ASSERT_EQ(access((kDemo + "/data.pak").c_str(), R_OK), 0) << "the demo game is packed by velloc_demo_pak";
    ASSERT_EQ(mkdir((m_temp / "home").c_str(), 0700), 0);
    m_env = {"HOME=" + (m_temp / "home"), "XDG_DATA_HOME=" + (m_temp / "home/data"),
             "XDG_CONFIG_HOME=" + (m_temp / "home/config"), "XDG_RUNTIME_DIR=" + (m_temp / "home"),
             "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=dummy", "VELLOC_PAK_PASSWORD"};
  }

  // A headless run with fixed steps over `game`; `input` lines become its input file.
  MChildResult Run(const std::string& game, long frames, const std::string& input, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {kVelloc, "--game", game, "--headless", "--fixed-step", "--frames", std::to_string(frames)};
    if (!input.empty()) {
      std::ofstream(m_temp / "run.input") << input;
      args.insert(args.end(), {"--input", m_temp / "run.input"});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return MRunChild(args, m_env);
  }

  ScopedTempFolder m_temp;
  std::vector<std::string> m_env;
};

// The number of lines of `output` that match `pattern`.
int Count(const std::string& output, const std::string& pattern) {
  std::regex re(pattern);
  return static_cast<int>(std::distance(std::sregex_iterator(output.begin(), output.end(), re), std::sregex_iterator()));
}

TEST_F(DemoMaker, OverlayOverTheHarbourMatchesItsReference) {
  // Straight into the harbour, the pointer on the crate, F12 once it is shown.
  const std::string shot = m_temp / "overlay.png";
  MChildResult run = Run(kDemo, 200, "120 move 112 420\n150 key F12\n", {"--scene", "harbor", "--screenshot", shot});
  ASSERT_EQ(run.status, 0) << run.output;
  MPicture picture;
  ASSERT_TRUE(MReadPicture(shot, &picture)) << run.output;
  const std::string reference = kReferences + "/overlay.png";
  if (getenv("VELLOC_E2E_WRITE_REFERENCES")) {
    std::filesystem::copy_file(shot, reference, std::filesystem::copy_options::overwrite_existing);
    return;
  }
  MPicture expected;
  if (!MReadPicture(reference, &expected)) GTEST_SKIP() << "no reference " << reference;
  MPictureDifference d = MComparePictures(picture, expected, 24);
  ASSERT_TRUE(d.sameSize);
  if (d.Fraction() > 0.01) {
    const std::string kept = std::string(VELLOC_BIN_DIR) + "/e2e-software-overlay.png";
    std::filesystem::copy_file(shot, kept, std::filesystem::copy_options::overwrite_existing);
    ADD_FAILURE() << d.differing << " of " << d.pixels << " pixels differ (largest " << d.largest << "); kept as " << kept;
  }
  // Without F12 the same frame has no overlay: the pictures differ where it is drawn.
  MChildResult plain = Run(kDemo, 200, "120 move 112 420\n", {"--scene", "harbor", "--screenshot", shot});
  ASSERT_EQ(plain.status, 0) << plain.output;
  ASSERT_TRUE(MReadPicture(shot, &picture));
  EXPECT_GT(MComparePictures(picture, expected, 24).Fraction(), 0.05);
}

// The same overlay drawn by the OpenGL device in a window on an Xvfb display.
TEST_F(DemoMaker, OverlayOnTheOpenGLDeviceMatchesTheReferenceToo) {
  MPicture expected;
  if (!MReadPicture(kReferences + "/overlay.png", &expected)) GTEST_SKIP() << "no reference overlay.png";
  std::string why;
  std::string display = MStartXvfb(&why);
  if (display.empty()) GTEST_SKIP() << why;
  std::string user = m_temp / "home";
  for (const char* part : {"/data", "/Velloc", "/Velloc Demo - The Lighthouse Keeper"}) {
    user += part;
    mkdir(user.c_str(), 0700);
  }
  std::ofstream(user + "/options.cfg", std::ios::binary) << "fullscreen=0\r\n";
  const char* asan = getenv("ASAN_OPTIONS");
  std::string asanOptions = std::string("ASAN_OPTIONS=") + (asan && asan[0] ? std::string(asan) + ":" : "") + "detect_leaks=0";
  std::ofstream(m_temp / "run.input") << "120 move 112 420\n150 key F12\n";
  const std::string shot = m_temp / "overlay-gl.png";
  std::vector<std::string> env;
  for (const std::string& entry : m_env)
    if (entry.rfind("SDL_VIDEODRIVER=", 0) != 0) env.push_back(entry);
  env.insert(env.end(), {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_RENDER_DRIVER=opengl", asanOptions});
  MChildResult run = MRunChild({kVelloc, "--game", kDemo, "--fixed-step", "--frames", "200", "--scene", "harbor", "--input",
                                m_temp / "run.input", "--screenshot", shot, "--log", "-"},
                               env);
  if (run.output.find("opengl backend") == std::string::npos) GTEST_SKIP() << "no OpenGL device on Xvfb:\n" << run.output;
  ASSERT_EQ(run.status, 0) << run.output;
  MPicture picture;
  ASSERT_TRUE(MReadPicture(shot, &picture));
  MPictureDifference d = MComparePictures(picture, expected, 24);
  ASSERT_TRUE(d.sameSize);
  EXPECT_LE(d.Fraction(), 0.03) << d.differing << " of " << d.pixels << " pixels differ (largest " << d.largest << ")";
}

TEST_F(DemoMaker, SceneStartsThereWithoutSplashAndAnUnknownNameFails) {
  MChildResult run = Run(kDemo, 120, "", {"--scene", "lighthouse", "--log", "-"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("[Engine]: entered lighthouse"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("[Engine]: entered startup"), std::string::npos) << run.output;
  // No splash screen: the first scene is entered well before the 1.5 s splash would have ended.
  EXPECT_EQ(Count(run.output, "entered "), 1) << run.output;

  MChildResult bad = Run(kDemo, 400, "", {"--scene", "no_such_room"});
  EXPECT_EQ(bad.status, 1) << bad.output;
  EXPECT_NE(bad.output.find("no_such_room"), std::string::npos) << bad.output;
  EXPECT_NE(bad.output.find("lists no scene of that name"), std::string::npos) << bad.output;
}

TEST_F(DemoMaker, LogAssetsPrintsALoadForEveryAssetAndAnUnloadWhenItGoes) {
  // The harbour, then the boat to the lighthouse: the harbour's pictures go.
  MChildResult run = Run(kDemo, 400, "150 move 772 414\n160 down left\n162 up left\n", {"--scene", "harbor", "--log-assets"});
  ASSERT_EQ(run.status, 0) << run.output;
  std::map<std::string, int> loads, unloads;
  std::map<std::string, long> sizes;
  std::regex line("velloc: \\[Assets\\]: (LOAD|UNLOAD) \\t([^ ]+) \\t([0-9]+) bytes");
  for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), line); it != std::sregex_iterator(); ++it) {
    ((*it)[1] == "LOAD" ? loads : unloads)[(*it)[2]]++;
    sizes[(*it)[2]] = std::stol((*it)[3]);
  }
  // The sizes are the files' (a file the game lacks, as its atlas list, says 0 bytes).
  EXPECT_EQ(sizes["data/harbor/boat.png"],
            static_cast<long>(std::filesystem::file_size(std::string(VELLOC_SOURCE_DIR) + "/games/demo/data/harbor/boat.png")));
  for (const char* harbour : {"data/harbor/boat.png", "data/harbor/crate.png", "data/harbor/sky.png"}) {
    EXPECT_EQ(loads[harbour], 1) << harbour << "\n" << run.output;
    EXPECT_EQ(unloads[harbour], 1) << harbour << "\n" << run.output;
  }
  EXPECT_EQ(loads["data/lighthouse/candle.png"], 1) << run.output;
  EXPECT_EQ(unloads["data/lighthouse/candle.png"], 0);
  // Nothing is unloaded that was not loaded.
  for (const auto& [path, count] : unloads) EXPECT_LE(count, loads[path]) << path;
}

TEST_F(DemoMaker, LogFilesNamesThePakEachFileCameFrom) {
  // The demo packed here with the pak tool, as the build packs it.
  namespace fs = std::filesystem;
  const std::string stage = m_temp / "stage", game = m_temp / "game";
  fs::create_directories(stage + "/tools");
  fs::create_directories(game);
  fs::copy(std::string(VELLOC_SOURCE_DIR) + "/games/demo/data", stage + "/data", fs::copy_options::recursive);
  fs::copy(std::string(VELLOC_SOURCE_DIR) + "/games/demo/tools/data", stage + "/tools/data", fs::copy_options::recursive);
  MChildResult pak = MRunChild({kVellocPak, "create", "--all", game + "/data.pak", stage}, m_env);
  ASSERT_EQ(pak.status, 0) << pak.output;
  MChildResult run = Run(game, 120, "", {"--scene", "harbor", "--log-files"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("velloc: [Resource]: opened 'data/game.cfg' (archive) from 'data.pak'"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("opened 'data/harbor/boat.png' (archive) from 'data.pak'"), std::string::npos) << run.output;
  EXPECT_GT(Count(run.output, "\\(archive\\) from 'data.pak'"), 20) << run.output;
}

}  // namespace
