// The debug overlay: what it reports of a running game (scene stack, the element under the pointer, the
// waiting list, the variables, the last hot reload and log lines), and that drawing it allocates nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/allocation_count.h"
#include "engine/debug_overlay.h"
#include "engine/engine_test_util.h"
#include "render/render_test_util.h"
#include "render/renderer.h"
#include "render/viewport.h"

namespace {

// Each test gets a fresh game on disk. SetUp only writes the files, so the EngineDriver a test
// builds afterwards loads them.
class DebugOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game.Write("data/game.cfg", "BuildScreenW=640\nBuildScreenH=480\nBuildReportNonSerializableVariables=0\n");
    game.Write("data/scenes.cfg", "data/startup\n");
    // A lamp of 100 x 100 at the screen's centre.
    game.Write("data/startup/_startup.scene", "O lamp\nD 100 100\nX 2\nK 0 0\nK 0 0\n.\n");
    // Thirty script variables v100 to v129 holding 0 to 29, plus a text variable, make the
    // variable list long enough to scroll. v110 = 10 then marks a scroll of exactly ten.
    std::string script = "init {\n";
    for (int i = 0; i < 30; ++i) script += "  #v" + std::to_string(100 + i) + " = " + std::to_string(i) + "\n";
    script += "  #label = \"brass lamp\"\n}\n";
    game.Write("data/startup/_startup.script", script);
  }

  // Joins the report's lines into one newline-separated string. A single find can then search the
  // whole report, and a failing expectation prints all of it.
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }

  EngineTestGame game;
};

TEST_F(DebugOverlayTest, ReportsTheStackThePointedElementTheWaitingListAndTheVariables) {
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  for (int i = 0; i < 50; ++i) d.Frame();
  // The lamp is 100 x 100 at the screen's centre, so pointer 320,240 lies on it. The frame that
  // follows lets the engine see the pointer before Describe reads it.
  d.engine->Input().mouseX = 320;
  d.engine->Input().mouseY = 240;
  d.Frame();
  MDebugOverlay overlay;
  // The frame figures are given rather than measured, so the header line they produce can be
  // matched exactly.
  MDebugOverlay::FrameFigures frame;
  frame.milliseconds = 10.0;
  frame.drawCalls = 7;
  frame.fixedStep = true;
  // Logged before Describe so that the line appears in the report's log lines.
  MLog(kLogError, "Script", "something went wrong");
  std::string text = Joined(overlay.Describe(d.engine.get(), frame));
  EXPECT_NE(text.find("frame 10.0 ms (fixed step)  draw calls 7"), std::string::npos) << text;
  EXPECT_NE(text.find("> startup"), std::string::npos) << text;  // the active scene, marked
  EXPECT_NE(text.find("play   shown"), std::string::npos) << text;
  EXPECT_NE(text.find("Pointer 320,240"), std::string::npos) << text;
  EXPECT_NE(text.find("startup:$lamp"), std::string::npos) << text;
  EXPECT_NE(text.find("size 100x100"), std::string::npos) << text;
  EXPECT_NE(text.find("Waiting (0)"), std::string::npos) << text;
  EXPECT_NE(text.find("v100 = 0"), std::string::npos) << text;
  EXPECT_NE(text.find("label = brass lamp"), std::string::npos) << text;
  EXPECT_NE(text.find("[Script]: something went wrong"), std::string::npos) << text;

  // Away from the lamp nothing is under the pointer.
  d.engine->Input().mouseX = 10;
  d.engine->Input().mouseY = 10;
  d.Frame();
  EXPECT_NE(Joined(overlay.Describe(d.engine.get(), frame)).find("  nothing"), std::string::npos);

  // The script's own variables come before the scene variables the engine binds; scrolling stops at the
  // last variable and at the first.
  EXPECT_LT(text.find("label = brass lamp"), text.find("Scene_name = startup")) << text;
  overlay.ScrollVariables(10);
  text = Joined(overlay.Describe(d.engine.get(), frame));
  EXPECT_EQ(text.find("v100 = 0"), std::string::npos) << text;
  EXPECT_NE(text.find("v110 = 10"), std::string::npos) << text;
  // Scrolling far past the end stops beyond index 31: the thirty-one script variables come first,
  // and the scene variables the engine binds follow them. The label has therefore scrolled out of
  // view.
  overlay.ScrollVariables(1000);
  text = Joined(overlay.Describe(d.engine.get(), frame));
  EXPECT_GT(overlay.VariableScroll(), 31);
  EXPECT_EQ(text.find("label = brass lamp"), std::string::npos) << text;
  // A scroll far below zero stops at the first variable, index 0.
  overlay.ScrollVariables(-5000);
  EXPECT_EQ(overlay.VariableScroll(), 0);

  // A refused reload shows its messages.
  overlay.SetReloadResult(0, 1, {"Duplicate function in script startup -> say (startup:4)"});
  text = Joined(overlay.Describe(d.engine.get(), frame));
  EXPECT_NE(text.find("0 script(s) reloaded, 1 refused"), std::string::npos) << text;
  EXPECT_NE(text.find("Duplicate function in script startup -> say (startup:4)"), std::string::npos) << text;
}

TEST_F(DebugOverlayTest, DrawingAWarmOverlayAllocatesNothing) {
  MViewport viewport;
  viewport.SetGameSize(640, 480);
  MRenderer renderer;
  // The raw pointer is kept while the renderer takes ownership through the unique_ptr, so the test
  // can still read what the device recorded.
  auto* device = new MRecordingDevice;
  ASSERT_TRUE(renderer.CreateWithDevice(&viewport, std::unique_ptr<MRenderDevice>(device)));
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  d.engine->Input().mouseX = 320;
  d.engine->Input().mouseY = 240;
  d.Frame();
  MDebugOverlay overlay;
  // Hidden, it draws nothing.
  struct Pass {
    MDebugOverlay* overlay;
    MRenderer* renderer;
  } pass{&overlay, &renderer};
  // The recordings are cleared before each present, so the checks after it see only that frame's
  // batches and fills.
  auto draw = [&]() {
    device->batches.clear();
    device->fills.clear();
    device->clips.clear();
    device->params.clear();
    renderer.PresentFrame(
        [](void* user) {
          auto* p = static_cast<Pass*>(user);
          p->overlay->Draw(p->renderer, MEngine::Get(), 640, 480, MDebugOverlay::FrameFigures());
        },
        &pass);
  };
  draw();
  EXPECT_TRUE(device->batches.empty());
  EXPECT_TRUE(device->fills.empty());
  // Toggle shows the overlay. The three frames after it let its storage grow before the allocation
  // count starts.
  overlay.Toggle();
  for (int i = 0; i < 3; ++i) {
    d.Frame();
    draw();
  }
  EXPECT_FALSE(device->batches.empty());
  EXPECT_GE(device->fills.size(), 2u);  // the panels behind the texts
  // Any allocation during the next 100 frames and draws would move this counter.
  const long before = g_allocations.load();
  for (int i = 0; i < 100; ++i) {
    d.Frame();
    draw();
  }
  EXPECT_EQ(g_allocations.load() - before, 0);
  overlay.ReleaseTexture();
}

}  // namespace
