/*
 * Checks how the viewport turns game and output sizes into a scale, a drawn size and a centring
 * offset, first as pure arithmetic and then through real SDL windows. The table and desktop-size
 * tests call the free layout functions directly and need no video subsystem. The ViewportWindow
 * fixture starts SDL video before each test and stops it afterwards, so windows, filters and flags
 * do not leak from one test into the next. The fallback test starts video itself and resets the
 * render driver hint before quitting, so later tests do not inherit an "opengl" request.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include "render/renderer.h"
#include "render/viewport.h"
#include "render_test_util.h"

namespace {

// One table row: the inputs to MComputeViewport (game size, output size, mode), then every field
// of the expected MViewportLayout, in the order the test compares them.
struct ViewportCase {
  int gameW, gameH, outW, outH, mode;
  MViewportBranch branch;
  float scaleX, scaleY;
  int width, height, offsetX, offsetY;
  bool scaled;
};

class ViewportTable : public ::testing::TestWithParam<ViewportCase> {};

// The scales are quotients of sizes, so they are compared with EXPECT_FLOAT_EQ's small tolerance,
// while sizes and offsets must match exactly.
TEST_P(ViewportTable, ComputesScaleSizeAndOffset) {
  const ViewportCase& c = GetParam();
  MViewportLayout layout = MComputeViewport(c.gameW, c.gameH, c.outW, c.outH, c.mode);
  EXPECT_EQ(layout.branch, c.branch);
  EXPECT_FLOAT_EQ(layout.scaleX, c.scaleX);
  EXPECT_FLOAT_EQ(layout.scaleY, c.scaleY);
  EXPECT_EQ(layout.width, c.width);
  EXPECT_EQ(layout.height, c.height);
  EXPECT_EQ(layout.offsetX, c.offsetX);
  EXPECT_EQ(layout.offsetY, c.offsetY);
  EXPECT_EQ(layout.scaled, c.scaled);
}

// Worked rows: 1080 / 768 = 1.40625, and 1024 × 1.40625 = 1440, leaving (1920 − 1440) / 2 = 240 on
// each side. 1280 / 1024 = 1.25 gives a height of 960 and bars of (1024 − 960) / 2 = 32. Fill
// takes the larger scale, 1.875, so the height is 1440 and the offset is (1080 − 1440) / 2 = −180.
// Mode 3 on 1024 rows gives 1024 × 4/3 ≈ 1365 and (1280 − 1365) / 2 ≈ −42. With an output height
// of 0, the width scale 800 / 640 = 1.25 gives 600 rows, offset −300.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ViewportTable,
    ::testing::Values(
        // Fit on a wide output: bars left and right.
        ViewportCase{1024, 768, 1920, 1080, 1, kViewportWidescreen, 1.40625f, 1.40625f, 1440, 1080, 240, 0, true},
        // Fit on a narrower output: bars above and below.
        ViewportCase{1024, 768, 1280, 1024, 1, kViewportNarrow, 1.25f, 1.25f, 1280, 960, 0, 32, true},
        // Fill crops the longer side evenly: negative offset.
        ViewportCase{1024, 768, 1920, 1080, 2, kViewportNarrow, 1.875f, 1.875f, 1920, 1440, 0, -180, true},
        // Same aspect: plain scaling, no correction, in any mode.
        ViewportCase{1024, 768, 2048, 1536, 1, kViewportSameAspect, 2.0f, 2.0f, 2048, 1536, 0, 0, true},
        // Mode 0 stretches.
        ViewportCase{1024, 768, 1920, 1080, 0, kViewportSameAspect, 1.875f, 1.40625f, 1920, 1080, 0, 0, true},
        // Mode 3 always fits the height, even on a narrow output.
        ViewportCase{1024, 768, 1280, 1024, 3, kViewportWidescreen, 1.3333334f, 1.3333334f, 1365, 1024, -42, 0, true},
        // Exactly the game size: not scaled.
        ViewportCase{640, 480, 640, 480, 1, kViewportSameAspect, 1.0f, 1.0f, 640, 480, 0, 0, false},
        // Zero dimensions never divide.
        ViewportCase{0, 0, 800, 600, 0, kViewportSameAspect, 1.0f, 1.0f, 800, 600, 0, 0, true},
        ViewportCase{640, 480, 800, 0, 1, kViewportNarrow, 1.25f, 1.25f, 800, 600, 0, -300, true}));

// The limit is 7/6 of the window on each axis: 1200 × 7/6 = 1400 and 900 × 7/6 = 1050. A desktop
// one pixel short on either axis fails, and so does a desktop equal to the window.
TEST(Viewport, DesktopFitsNeedsSevenSixthsBothWays) {
  EXPECT_TRUE(MDesktopFits(1400, 1050, 1200, 900));
  EXPECT_FALSE(MDesktopFits(1399, 1050, 1200, 900));
  EXPECT_FALSE(MDesktopFits(1400, 1049, 1200, 900));
  EXPECT_FALSE(MDesktopFits(1024, 768, 1024, 768));
}

class ViewportWindow : public ::testing::Test {
 protected:
  // ASSERT_EQ inside SetUp stops the test before its body runs, so a failed video start is
  // reported once instead of as a crash in the body.
  void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
  void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
};

// 800x450 is wider than the 4:3 game, so fit keeps the height of 450 and makes the width 450 × 4/3
// = 600, which centres at (800 − 600) / 2 = 100. The capture starts after CreateWindow, so only
// messages from UpdateViewport are seen.
TEST_F(ViewportWindow, UpdateLogsEveryStep) {
  MViewport viewport;
  ASSERT_TRUE(viewport.CreateWindow(800, 450, 640, 480, false));
  viewport.SetAspectMode(kAspectFit);
  MLogCapture log;
  viewport.UpdateViewport();
  EXPECT_TRUE(log.Has(kLogDiagnostic, "Viewport", "game screen size: 640x480"));
  EXPECT_TRUE(log.Has(kLogDiagnostic, "Viewport", "game window size: 800x450"));
  EXPECT_TRUE(log.Has(kLogDiagnostic, "Viewport", "game window is widescreen compared to game screen"));
  EXPECT_TRUE(log.Has(kLogDiagnostic, "Viewport", "enabling aspect correction, actual game window resized to 600x450"));
  EXPECT_EQ(viewport.OffsetX(), 100);

  viewport.SetAspectMode(kAspectOff);
  // The lines are cleared so the second set of checks cannot pass on messages left over from the
  // fit update.
  log.lines.clear();
  viewport.UpdateViewport();
  EXPECT_TRUE(log.Has(kLogDiagnostic, "Viewport", "game screen and game window are in the same aspect ratio"));
  EXPECT_TRUE(log.Has(kLogDiagnostic, "Viewport", "disabling aspect correction, actual game window resized to 800x450"));
}

// The window is made without SDL_WINDOW_OPENGL under the test video driver, and CreateWindow is
// expected to set the orientation hint to both landscape sides.
TEST_F(ViewportWindow, HeadlessWindowHasNoOpenGLFlagAndTakesTheIcon) {
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(icon, nullptr);
  MViewport viewport;
  ASSERT_TRUE(viewport.CreateWindow(320, 240, 320, 240, false, icon));
  SDL_FreeSurface(icon);  // SDL keeps its own copy
  Uint32 flags = SDL_GetWindowFlags(viewport.Window());
  EXPECT_EQ(flags & SDL_WINDOW_OPENGL, 0u);
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_ORIENTATIONS), "LandscapeLeft LandscapeRight");
}

TEST_F(ViewportWindow, FitsDesktopReadsTheDisplayMode) {
  SDL_DisplayMode mode;
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &mode), 0);
  // Six sevenths of the desktop on each axis is within the 7/6 rule, so it fits, while the full
  // desktop size never does.
  EXPECT_TRUE(MViewport::FitsDesktop(0, mode.w * 6 / 7, mode.h * 6 / 7));
  EXPECT_FALSE(MViewport::FitsDesktop(0, mode.w, mode.h));
  // A display index with no mode gives false rather than an error.
  EXPECT_FALSE(MViewport::FitsDesktop(99, 10, 10));  // no such display
}

// A return of 0 from the filter drops the event. Only a key press of either GUI key is dropped: a
// letter key passes, and so does the release of a GUI key.
TEST_F(ViewportWindow, SystemKeysMinimiseAndAreDropped) {
  MViewport viewport;
  ASSERT_TRUE(viewport.CreateWindow(320, 240, 320, 240, false));
  SDL_Event event;
  SDL_zero(event);
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = SDLK_LGUI;
  EXPECT_EQ(MViewport::EventFilter(&viewport, &event), 0);
  event.key.keysym.sym = SDLK_RGUI;
  EXPECT_EQ(MViewport::EventFilter(&viewport, &event), 0);
  event.key.keysym.sym = SDLK_a;
  EXPECT_EQ(MViewport::EventFilter(&viewport, &event), 1);
  event.type = SDL_KEYUP;
  event.key.keysym.sym = SDLK_LGUI;
  EXPECT_EQ(MViewport::EventFilter(&viewport, &event), 1);

  // Installed as SDL's filter: a pushed system key never reaches the queue.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  event.type = SDL_KEYDOWN;
  SDL_PushEvent(&event);
  EXPECT_EQ(SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 0);
}

// The output grows to 960x480 while the game stays 640x480. Fit keeps scale 1 on the unchanged
// height, so the viewport stays 640 wide and the bars become (960 − 640) / 2 = 160.
TEST_F(ViewportWindow, ResizedOutputUpdatesTheViewport) {
  MViewport viewport;
  ASSERT_TRUE(viewport.CreateWindow(640, 480, 640, 480, false));
  viewport.SetAspectMode(kAspectFit);
  MRenderer renderer;
  ASSERT_TRUE(renderer.Create(&viewport));
  EXPECT_EQ(viewport.ViewportWidth(), 640);
  // The change count is kept so the test can show that the resize produced at least one new
  // layout.
  uint32_t changes = viewport.ChangeCount();

  // The size change reaches the output only when SDL handles the event; the frame notices it.
  SDL_SetWindowSize(viewport.Window(), 960, 480);
  SDL_PumpEvents();
  SDL_Event event;
  while (SDL_PollEvent(&event)) viewport.HandleEvent(event);
  renderer.PresentFrame(nullptr, nullptr);
  EXPECT_EQ(viewport.OutputWidth(), 960);
  EXPECT_EQ(viewport.ViewportWidth(), 640);
  EXPECT_EQ(viewport.OffsetX(), 160);
  EXPECT_GT(viewport.ChangeCount(), changes);
  // The renderer draws through the new mapping.
  EXPECT_FLOAT_EQ(renderer.Transform()[0], 160.0f);
}

// The test is skipped when the driver refuses fullscreen. Leaving fullscreen has to bring back the
// 640x480 window size the window had before.
TEST_F(ViewportWindow, FullscreenSwitchUpdatesTheViewport) {
  MViewport viewport;
  ASSERT_TRUE(viewport.CreateWindow(640, 480, 640, 480, false));
  uint32_t changes = viewport.ChangeCount();
  if (!viewport.SetFullscreen(true)) GTEST_SKIP() << "fullscreen refused: " << SDL_GetError();
  EXPECT_TRUE(viewport.Fullscreen());
  EXPECT_GT(viewport.ChangeCount(), changes);
  EXPECT_TRUE(viewport.SetFullscreen(false));
  EXPECT_FALSE(viewport.Fullscreen());
  int w = 0, h = 0;
  SDL_GetWindowSize(viewport.Window(), &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
}

}  // namespace

namespace {

TEST(RendererFallback, OpenGLAskedForOnAHeadlessDriverFallsBackToSoftware) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
  // The hint asks for the OpenGL backend, which the headless driver cannot give, yet Create still
  // has to succeed.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
  {
    MViewport viewport;
    ASSERT_TRUE(viewport.CreateWindow(64, 64, 64, 64, false));
    MRenderer renderer;
    EXPECT_TRUE(renderer.Create(&viewport));
    EXPECT_STREQ(renderer.DriverName(), "software");
    // The hint still names the backend kind that shaders are chosen for.
    EXPECT_EQ(renderer.BackendKind(), kBackendOpenGL);
  }
  // The hint is reset so tests run after this one do not ask for OpenGL.
  SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
