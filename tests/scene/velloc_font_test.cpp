// velloc-font: its output is valid input for the engine's font reader, and a text drawn with it on the
// software device matches the reference picture (tests/data/fonts/velloc_font_text.png; set
// VELLOC_UPDATE_REFERENCES=1 to write it anew). Needs Debian's DejaVu fonts (fonts-dejavu-core).
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/image_handler.h"
#include "common/run_command.h"
#include "core/atomic_file.h"
#include "font_test_util.h"
#include "render/renderer.h"
#include "render/viewport.h"
#include "scene_test_util.h"

namespace {

// Font file the tool is run on. HaveTtf checks that it can be read, and the drawing test skips
// when it cannot.
const char* kTtf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Reference picture that the screenshot is compared with at 500. It is rewritten at 498 when
// VELLOC_UPDATE_REFERENCES starts with '1'.
const std::string kReference = std::string(VELLOC_TEST_DATA) + "/fonts/velloc_font_text.png";

using ToolResult = MCommandResult;

// Runs the tool with `arguments`; standard output and error together.
ToolResult RunTool(const std::string& arguments) {
  // The command goes through the shell without quoting, so callers quote paths themselves. "2>&1"
  // puts error text into `output` so the tests can search it.
  return MRunCommand(std::string(VELLOC_BIN_DIR) + "/velloc-font " + arguments + " 2>&1");
}

bool HaveTtf() { return access(kTtf, R_OK) == 0; }

// Expected exit codes: 0 for --help and --version, 2 for a usage error (missing option value,
// extra argument, unknown option, or a single argument), and 1 when the input is not a font.
TEST(VellocFont, CommandLine) {
  ToolResult help = RunTool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("usage: velloc-font"), std::string::npos);
  EXPECT_EQ(RunTool("--version").status, 0);
  EXPECT_EQ(RunTool("--size").status, 2);
  EXPECT_EQ(RunTool("--size 2 a b").status, 2);
  EXPECT_EQ(RunTool("--frobnicate a b").status, 2);
  EXPECT_EQ(RunTool("onlyone").status, 2);
  ToolResult missing = RunTool("/nonexistent.ttf /tmp");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("/nonexistent.ttf: not a font"), std::string::npos) << missing.output;
}

TEST(VellocFont, OutputIsReadByTheEngineAndDrawsTheReferencePicture) {
  if (!HaveTtf()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  TestGame game;
  const std::string fonts = game.Path() + "/data/_interface/fonts";
  // The line spacing set here is checked on the loaded font at 464.
  game.Write("data/_interface/fonts/fonts.cfg", "font_01_line_spacing=2\n");
  // The tool takes its characters from this file. "あ" is not in DejaVu Sans, so the tool reports
  // U+3042, and Find returns nullptr for it at 463.
  game.Write("texts_de.txt", "key\t\"Schlüssel öffnen\"\nother\t\"あ\"\n");
  ToolResult made = RunTool("--size 18 --page-size 64 --chars-from '" + game.Path() + "/texts_de.txt' " + kTtf +
                            " '" + fonts + "'");
  ASSERT_EQ(made.status, 0) << made.output;
  // DejaVu Sans has no kana: the tool names what the font lacks.
  EXPECT_NE(made.output.find("lacks U+3042"), std::string::npos) << made.output;

  // The video subsystem must be started before the window is created. It is shut down at 518,
  // after the block has destroyed the renderer and the viewport.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
  {
    constexpr int kW = 200, kH = 48;
    MViewport viewport;
    ASSERT_TRUE(viewport.CreateWindow(kW, kH, kW, kH, false));
    MRenderer renderer;
    ASSERT_TRUE(renderer.Create(&viewport));
    // The reference picture comes from the software device, so any other driver would not be
    // comparable.
    ASSERT_STREQ(renderer.DriverName(), "software");
    TestWorld world;
    MFontTable table;
    LogCapture log;
    // The table must load two fonts and log nothing. The font written by the tool is read from
    // index 1, which matches the font_01 setting in fonts.cfg.
    ASSERT_EQ(table.Load(), 2);
    EXPECT_TRUE(log.Lines().empty()) << log.Text();
    MFontBitmapType* font = table.Get(1);
    ASSERT_NE(font, nullptr);
    EXPECT_GT(font->PageCount(), 1);  // 64-pixel pages do not hold every glyph
    EXPECT_NE(font->Find(0xFC), nullptr);
    EXPECT_EQ(font->Find(0x3042), nullptr);
    EXPECT_EQ(font->lineSpacing, 2.0f);
    EXPECT_GT(font->lineHeight, 18.0f);
    for (const MGlyph& g : font->Glyphs()) ASSERT_NE(font->Page(g.page), nullptr) << g.code;

    // The lambda captures nothing, so the font reaches it through the `user` pointer that
    // PresentFrame passes on.
    struct Frame {
      MFontBitmapType* font;
    } frame{font};
    auto draw = [](void* user) {
      MTextLayout layout;
      MRendererGlyphSink sink(MRenderer::Get());
      MTextBox box;
      box.x = 4;
      box.y = 4;
      box.boxWidth = 400;
      box.align = 11;
      box.pivotX = box.pivotY = 0;
      box.color = {255, 230, 120, 255};
      box.outlineColor = {0, 0, 0, 255};
      box.round = true;
      MDrawTextBox(&layout, static_cast<Frame*>(user)->font, "Schlüssel {c80C0FF}öffnen", box, &sink);
    };
    std::string shot = game.Path() + "/shot.png";
    // The screenshot is requested before the frame is presented, so that this frame is the one
    // written to `shot`.
    renderer.RequestScreenshot(shot.c_str());
    ASSERT_TRUE(renderer.PresentFrame(draw, &frame));
    MImageRecord image;
    std::ifstream in(shot, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(MImageDecode(MImageHandlerIndexForPath(".png"), bytes.data(), bytes.size(), &image, true));
    ASSERT_EQ(image.width, kW);
    ASSERT_EQ(image.height, kH);
    // The pixels are copied out of the decode buffer, because the reference is decoded into the
    // same buffer at 502 and then read through MImageDecodeBuffer again.
    std::vector<uint32_t> got(MImageDecodeBuffer(), MImageDecodeBuffer() + kW * kH);

    const char* update = std::getenv("VELLOC_UPDATE_REFERENCES");
    if (update && *update == '1') {
      // The new reference is written before it is read back, so an update run compares the
      // screenshot with itself.
      ASSERT_TRUE(MWriteFileAtomic(kReference, bytes.data(), bytes.size()));
    }
    std::ifstream ref(kReference, std::ios::binary);
    std::vector<uint8_t> refBytes((std::istreambuf_iterator<char>(ref)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(MImageDecode(MImageHandlerIndexForPath(".png"), refBytes.data(), refBytes.size(), &image, true))
        << kReference;
    ASSERT_EQ(image.width, kW);
    const uint32_t* want = MImageDecodeBuffer();
    // FreeType versions may shade edges a little differently: nearly every pixel within a small step.
    int off = 0, lit = 0;
    // For each pixel, the largest difference across the three low bytes is taken; the top byte is
    // ignored. For example, 0xF0 against 0xFF differs by 15, so the pixel is not counted as off. A
    // difference of 25 would count it.
    for (int i = 0; i < kW * kH; ++i) {
      int worst = 0;
      for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(int((got[i] >> shift) & 255) - int((want[i] >> shift) & 255)));
      off += worst > 24;
      lit += (got[i] & 0xFFFFFF) != 0;
    }
    EXPECT_GT(lit, 300);  // the text is there
    // At most 200 × 48 / 100 = 96 pixels may be off.
    EXPECT_LE(off, kW * kH / 100);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
