// The demo saves as the player goes and continues where the player left: the walkthrough's way to the
// lighthouse is played and the program quits; started again, a click on the title card brings the player
// back to the lighthouse, with the profile list and the autosaved profile kept in the user folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/scoped_temp_folder.h"
#include "e2e/demo_run.h"

namespace {

const std::string kVelloc = std::string(VELLOC_BIN_DIR) + "/velloc";
const std::string kDemo = VELLOC_DEMO_GAME;
const std::string kWalkthrough = std::string(VELLOC_SOURCE_DIR) + "/games/demo/input/walkthrough.input";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The walkthrough's lines up to the boat's arrival at the lighthouse (before the click on the menu
// button at tick 780).
std::string WalkthroughToTheLighthouse() {
  std::istringstream in(ReadFile(kWalkthrough));
  std::string line, kept;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#' && std::stol(line) >= 780) break;
    kept += line + "\n";
  }
  return kept;
}

// The scenes entered, in order, from the log.
std::vector<std::string> Entered(const std::string& output) {
  std::vector<std::string> scenes;
  std::istringstream lines(output);
  std::string line;
  const std::string mark = "[Engine]: entered ";
  while (std::getline(lines, line)) {
    const size_t at = line.find(mark);
    if (at != std::string::npos) scenes.push_back(line.substr(at + mark.size()));
  }
  return scenes;
}

TEST(DemoContinue, AStartAfterQuittingGoesOnWhereThePlayerWas) {
  ASSERT_EQ(access(kVelloc.c_str(), X_OK), 0) << kVelloc;
  ASSERT_EQ(access((kDemo + "/data.pak").c_str(), R_OK), 0) << "the demo game is packed by velloc_demo_pak";
  ScopedTempFolder temp;
  ASSERT_EQ(mkdir((temp / "home").c_str(), 0700), 0);
  ASSERT_TRUE(WriteWholeFile(temp / "first.input", WalkthroughToTheLighthouse()));
  ASSERT_TRUE(WriteWholeFile(temp / "again.input", "260 move 600 500\n300 down left\n302 up left\n"));
  const std::vector<std::string> env = {"HOME=" + (temp / "home"), "XDG_DATA_HOME=" + (temp / "home/data"),
                                        "XDG_CONFIG_HOME=" + (temp / "home/config"), "XDG_RUNTIME_DIR=" + (temp / "home"),
                                        "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=dummy", "VELLOC_PAK_PASSWORD"};
  auto run = [&](const char* input, const char* frames) {
    return MRunChild({kVelloc, "--game", kDemo, "--headless", "--fixed-step", "--frames", frames, "--input",
                      temp / input, "--log", "-"},
                     env);
  };

  MChildResult first = run("first.input", "780");
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(Entered(first.output), (std::vector<std::string>{"startup", "harbor", "lighthouse"})) << first.output;
  const std::string user = temp / "home/data/Velloc/Velloc Demo - The Lighthouse Keeper";
  struct stat st;
  ASSERT_EQ(stat((user + "/profiles.sav").c_str(), &st), 0) << first.output;
  ASSERT_EQ(stat((user + "/Player.profile").c_str(), &st), 0) << first.output;

  // Started again: the title card's click continues the saved game instead of setting off anew.
  MChildResult again = run("again.input", "600");
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(Entered(again.output), (std::vector<std::string>{"startup", "lighthouse"})) << again.output;
}

}  // namespace
