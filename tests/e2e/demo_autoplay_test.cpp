// The demo game plays itself to its end by following its own hints: every step of it has a hint.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/scoped_temp_folder.h"
#include "e2e/demo_run.h"

namespace {

const std::string kVelloc = std::string(VELLOC_BIN_DIR) + "/velloc";
const std::string kDemo = VELLOC_DEMO_GAME;

TEST(DemoAutoplay, FollowsItsHintsToTheCutScene) {
  ASSERT_EQ(access(kVelloc.c_str(), X_OK), 0) << kVelloc;
  ASSERT_EQ(access((kDemo + "/data.pak").c_str(), R_OK), 0) << "the demo game is packed by velloc_demo_pak";
  ScopedTempFolder temp;
  ASSERT_EQ(mkdir((temp / "home").c_str(), 0700), 0);
  const std::vector<std::string> args = {kVelloc, "--game", kDemo, "--autoplay", "--headless", "--fixed-step", "--frames", "20000"};
  const std::vector<std::string> env = {"HOME=" + (temp / "home"), "XDG_DATA_HOME=" + (temp / "home/data"),
                                        "XDG_CONFIG_HOME=" + (temp / "home/config"), "XDG_RUNTIME_DIR=" + (temp / "home"),
                                        "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=dummy", "VELLOC_PAK_PASSWORD"};
  MChildResult run = MRunChild(args, env);
  ASSERT_EQ(run.status, 0) << run.output;
  // The route: scene and task of each step in order (the finds of the table in any order), then the end.
  std::vector<std::string> steps;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    long pass = 0;
    std::string scene, task, action;
    if (words >> pass >> scene >> task >> action) steps.push_back(scene + " " + task + " " + action);
  }
  ASSERT_EQ(steps.size(), 9u) << run.output;
  EXPECT_EQ(steps[0], "startup set_off click");
  EXPECT_EQ(steps[1], "harbor take_boat click");
  EXPECT_EQ(steps[2], "lighthouse climb click");
  EXPECT_EQ(steps[3], "lamp_room to_table click");
  for (int i = 4; i < 8; ++i) EXPECT_EQ(steps[i].rfind("lamp_room_ho find_", 0), 0u) << steps[i];
  EXPECT_EQ(steps[8], "cutscene - end");
}

}  // namespace
