// The demo's options page played by clicks: the walkthrough's way to the lighthouse, the HUD's menu, then
// Options, the volume buttons and the full-screen switch, Back and Resume. Every change is written to the
// options file at once, and the menu still closes where the walkthrough closes it.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

// The walkthrough's lines up to the click that opens the menu (the line "802 up left").
std::string WalkthroughToTheMenu() {
  std::istringstream in(ReadFile(kWalkthrough));
  std::string line, kept;
  while (std::getline(in, line)) {
    kept += line + "\n";
    if (line == "802 up left") return kept;
  }
  return "";
}

void Click(std::string* input, long tick, int x, int y) {
  *input += std::to_string(tick - 5) + " move " + std::to_string(x) + " " + std::to_string(y) + "\n";
  *input += std::to_string(tick) + " down left\n" + std::to_string(tick + 2) + " up left\n";
}

TEST(DemoOptions, TheMenuPageChangesAndKeepsTheOptions) {
  ASSERT_EQ(access(kVelloc.c_str(), X_OK), 0) << kVelloc;
  ASSERT_EQ(access((kDemo + "/data.pak").c_str(), R_OK), 0) << "the demo game is packed by velloc_demo_pak";
  ScopedTempFolder temp;
  ASSERT_EQ(mkdir((temp / "home").c_str(), 0700), 0);

  std::string input = WalkthroughToTheMenu();
  ASSERT_FALSE(input.empty()) << "the walkthrough no longer opens the menu at tick 802";
  Click(&input, 880, 512, 414);  // Options
  Click(&input, 930, 672, 304);  // music +
  Click(&input, 950, 672, 304);  // music + again
  Click(&input, 970, 532, 404);  // voice -
  Click(&input, 990, 532, 454);  // ambient -
  Click(&input, 1010, 672, 354); // sound +
  Click(&input, 1030, 612, 504); // full screen: on by default, now off
  Click(&input, 1050, 512, 334); // where Resume is on the menu page: nothing there now
  Click(&input, 1120, 512, 552); // Back
  Click(&input, 1200, 512, 334); // Resume
  ASSERT_TRUE(WriteWholeFile(temp / "options.input", input));

  const std::vector<std::string> args = {kVelloc, "--game", kDemo, "--headless", "--fixed-step", "--frames", "1300",
                                         "--input", temp / "options.input", "--screenshot", temp / "last.png",
                                         "--log", "-"};
  const std::vector<std::string> env = {"HOME=" + (temp / "home"), "XDG_DATA_HOME=" + (temp / "home/data"),
                                        "XDG_CONFIG_HOME=" + (temp / "home/config"), "XDG_RUNTIME_DIR=" + (temp / "home"),
                                        "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=dummy", "VELLOC_PAK_PASSWORD"};
  MChildResult run = MRunChild(args, env);
  ASSERT_EQ(run.status, 0) << run.output;

  const std::string options = ReadFile(temp / "home/data/Velloc/Velloc Demo - The Lighthouse Keeper/options.cfg");
  EXPECT_EQ(options,
            "fullscreen=0\r\naspectratio=0\r\nhardware_cursor=0\r\n"
            "music=0.900\r\nambient=0.600\r\nsfx=0.800\r\nvoice=0.600\r\n")
      << run.output;
  // The tasks the clicks set off: the click where Resume stands while the options page shows hits
  // nothing, Back brings the menu's buttons back and Resume closes the menu.
  std::vector<std::string> story;
  std::istringstream lines(run.output);
  std::string line;
  bool inMenu = false;
  while (std::getline(lines, line)) {
    if (line.find("[Engine]: opened menu") != std::string::npos) inMenu = true;
    if (!inMenu) continue;
    for (const char* mark : {"[Pointer]: task ", "[Engine]: closed "}) {
      const size_t at = line.find(mark);
      if (at != std::string::npos) story.push_back(line.substr(at));
    }
  }
  const std::vector<std::string> expected = {
      "[Pointer]: task options of menu",     "[Pointer]: task music_up of menu",
      "[Pointer]: task music_up of menu",    "[Pointer]: task voice_down of menu",
      "[Pointer]: task ambient_down of menu", "[Pointer]: task sound_up of menu",
      "[Pointer]: task fullscreen of menu",  "[Pointer]: task back of menu",
      "[Pointer]: task resume of menu",      "[Engine]: closed menu",
  };
  EXPECT_EQ(story, expected) << run.output;
}

}  // namespace
