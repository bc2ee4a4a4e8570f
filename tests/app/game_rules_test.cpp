// The pure rules of the application shell: frame pacing, the user-folder title, splash lists, fitting the
// window to the desktop and the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/game.h"

namespace {

// With an engine, the expected sleep is 10 ms minus the clock reading rounded to whole
// milliseconds, never below 1; without an engine it is always 10. Example: 0.0034 s is 3.4 ms,
// rounds to 3 and leaves 7, while 0.0005 s rounds to 1 and leaves 9.
TEST(FramePacing, SleepTable) {
  struct Case {
    bool engine;
    double clock;  // seconds
    int expected;  // milliseconds
  };
  const Case cases[] = {
      {false, 0.0, 10},   {false, 0.5, 10},   // no engine: always 10
      {true, 0.012, 1},   {true, 0.0034, 7},  // past the frame: at least 1
      {true, 0.0095, 1},  {true, 0.0085, 1},  // 9.5 and 8.5 ms round away from zero
      {true, 0.0005, 9},  {true, 0.0004, 10}, {true, 0.0, 10},
      {true, 3.75, 1},    {true, 86400.0, 1}, {true, 1e300, 1},  // several seconds and absurd readings
  };
  for (const Case& c : cases)
    EXPECT_EQ(MFrameDelayMs(c.engine, c.clock), c.expected) << "engine " << c.engine << ", clock " << c.clock;
}

// Title and game are joined with " - ", an empty or null part is left out and "Game" stands in
// when both are empty; the edition suffix comes last, and " - CE" wins over " - Survey" when both
// flags are set.
TEST(UserFolderTitle, Rules) {
  struct Case {
    const char* title;
    const char* game;
    bool ce;
    bool survey;
    const char* expected;
  };
  const Case cases[] = {
      {"Title", "Game", false, false, "Title - Game"},
      {"Haunted Manor", "", false, false, "Haunted Manor"},
      {"", "Lost Isle", false, false, "Lost Isle"},
      {"", "", false, false, "Game"},
      {nullptr, nullptr, false, false, "Game"},
      {"A", "B", true, false, "A - B - CE"},
      {"A", "B", false, true, "A - B - Survey"},
      {"A", "B", true, true, "A - B - CE"},
      {"", "", false, true, "Game - Survey"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MUserFolderTitle(c.title, c.game, c.ce, c.survey), c.expected);
}

// Empty pieces between or after commas are dropped, spaces inside a piece are kept, only the first
// ten pieces come back, and a piece of 1024 characters is dropped while one of 1023 is kept.
TEST(SplashScreens, SplitAtCommasIntoAtMostTen) {
  EXPECT_TRUE(MSplitSplashScreens("").empty());
  EXPECT_TRUE(MSplitSplashScreens(nullptr).empty());
  EXPECT_EQ(MSplitSplashScreens("logo"), std::vector<std::string>{"logo"});
  EXPECT_EQ(MSplitSplashScreens("a, b,,c,"), (std::vector<std::string>{"a", " b", "c"}));
  EXPECT_EQ(MSplitSplashScreens("1,2,3,4,5,6,7,8,9,10,11,12"),
            (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
  std::string longName(1024, 'x');
  std::string justFits(1023, 'y');
  EXPECT_EQ(MSplitSplashScreens(("a," + longName + "," + justFits).c_str()), (std::vector<std::string>{"a", justFits}));
}

// A size is kept when the desktop leaves room; otherwise the height drops by 32 per try and the
// width follows the starting aspect, truncated: at height 640, 1024*640/768 = 853.3 gives 853. A
// failed fit keeps the last pair tried.
TEST(WindowFit, FitsWithRoomOrShrinksBy32) {
  struct Case {
    int desktopW, desktopH, w, h;
    bool fits;
    int expectedW, expectedH;
  };
  const Case cases[] = {
      {1024, 768, 640, 480, true, 640, 480},
      {1920, 1080, 1024, 768, true, 1024, 768},
      {1024, 768, 1024, 768, true, 853, 640},  // 7/6 of 640 is the first height that fits
      {800, 600, 1024, 768, true, 682, 512},
      {1280, 720, 1024, 768, true, 810, 608},   // a wide desktop that is too low
      {640, 480, 1024, 768, false, 554, 416},   // nothing fits: full screen, the last pair tried kept
      {0, 0, 640, 480, false, 554, 416},        // unknown desktop
      {700, 400, 640, 350, false, 640, 350},    // too low to shrink at all
  };
  // The fit reads and rewrites the size through the pointers, so each case starts from fresh
  // copies.
  for (const Case& c : cases) {
    int w = c.w;
    int h = c.h;
    EXPECT_EQ(MFitWindowToDesktop(c.desktopW, c.desktopH, &w, &h), c.fits) << c.desktopW << "x" << c.desktopH;
    EXPECT_EQ(w, c.expectedW) << c.desktopW << "x" << c.desktopH;
    EXPECT_EQ(h, c.expectedH) << c.desktopW << "x" << c.desktopH;
  }
}

TEST(CommandLine, Options) {
  // Only option words are passed, with no program name, so the first element is parsed as an
  // option, as the {"--bogus"} and {"game"} failures show.
  auto parse = [](std::vector<const char*> args) { return MParseCommandLine(static_cast<int>(args.size()), args.data()); };

  MCommandLine none = parse({});
  EXPECT_TRUE(none.error.empty());
  EXPECT_EQ(none.frames, -1);
  EXPECT_FALSE(none.headless || none.version || none.help);

  MCommandLine all = parse({"--game", "/games/demo", "--log", "-", "--headless", "--frames", "10"});
  EXPECT_TRUE(all.error.empty()) << all.error;
  EXPECT_EQ(all.gameFolder, "/games/demo");
  EXPECT_EQ(all.logFile, "-");
  EXPECT_TRUE(all.headless);
  EXPECT_EQ(all.frames, 10);

  // The "--name=value" form sets the same fields as a separate value word, and a frame count of 0
  // is accepted.
  MCommandLine equals = parse({"--frames=0", "--game=dir", "--log=out.log"});
  EXPECT_TRUE(equals.error.empty()) << equals.error;
  EXPECT_EQ(equals.frames, 0);
  EXPECT_EQ(equals.gameFolder, "dir");
  EXPECT_EQ(equals.logFile, "out.log");

  // The ".PNG" ending is accepted whatever its case, while "shot.jpg" and a bare ".png" are
  // rejected below.
  MCommandLine shots = parse({"--screenshot", "out/Shot.PNG", "--screenshot-every=25", "--fixed-step", "--allow-errors"});
  EXPECT_TRUE(shots.error.empty()) << shots.error;
  EXPECT_EQ(shots.screenshot, "out/Shot.PNG");
  EXPECT_EQ(shots.screenshotEvery, 25);
  EXPECT_TRUE(shots.fixedStep);
  EXPECT_TRUE(shots.allowErrors);
  EXPECT_FALSE(none.fixedStep || none.allowErrors);
  EXPECT_EQ(none.screenshotEvery, 0);

  MCommandLine maker = parse({"--scene", "lamp_room", "--log-assets", "--log-files"});
  EXPECT_TRUE(maker.error.empty()) << maker.error;
  EXPECT_EQ(maker.scene, "lamp_room");
  EXPECT_TRUE(maker.logAssets && maker.logFiles);
  EXPECT_EQ(parse({"--scene=harbor"}).scene, "harbor");
  EXPECT_TRUE(none.scene.empty());
  EXPECT_FALSE(none.logAssets || none.logFiles);
  // Every option is in the help.
  for (const char* option : {"--scene NAME", "--log-assets", "--log-files", "--input FILE", "--allow-errors"})
    EXPECT_NE(std::string(MCommandLineUsage()).find(option), std::string::npos) << option;

  EXPECT_TRUE(parse({"--version"}).version);
  EXPECT_TRUE(parse({"--help"}).help);
  EXPECT_TRUE(parse({"-h"}).help);

  // Frames must be plain decimal digits that fit ("-1", "+5", "10x", an empty word and 23 digits
  // all fail), flags take no "=value", value options need a non-empty value, and
  // --screenshot-every needs --screenshot and a count above zero.
  for (std::vector<const char*> bad : std::vector<std::vector<const char*>>{
           {"--bogus"}, {"game"}, {"--game"}, {"--log"}, {"--frames"}, {"--frames", "-1"}, {"--frames", "ten"},
           {"--frames", "10x"}, {"--frames", ""}, {"--frames", "+5"}, {"--frames", "99999999999999999999999"},
           {"--headless=1"}, {"--game="}, {"--screenshot", "shot.jpg"}, {"--screenshot", ".png"},
           {"--screenshot"}, {"--screenshot-every", "5"}, {"--screenshot", "a.png", "--screenshot-every", "0"},
           {"--fixed-step=yes"}, {"--allow-errors=1"}, {"--scene"}, {"--scene="}, {"--log-assets=1"},
           {"--log-files=yes"}}) {
    EXPECT_FALSE(parse(bad).error.empty()) << bad[0] << (bad.size() > 1 ? std::string(" ") + bad[1] : "");
  }
}

// The number goes before the file name's last dot, not the dot in the folder "a.b", padded with
// zeros to six digits; 1234567 has seven and is written whole.
TEST(Screenshots, FrameNumberGoesBeforeTheExtension) {
  EXPECT_EQ(MNumberedScreenshotPath("/tmp/shot.png", 10), "/tmp/shot000010.png");
  EXPECT_EQ(MNumberedScreenshotPath("a.b/frame.PNG", 1234567), "a.b/frame1234567.PNG");
}

}  // namespace
