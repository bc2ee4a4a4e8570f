// Shader files: blocks and sections, shader assets built through the render device, the start-up shader
// set (include, list, failures), and real GLSL materials on the OpenGL device under an X display.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "assets/asset_manager.h"
#include "assets/asset_shader.h"
#include "common/scoped_temp_folder.h"
#include "core/system.h"
#include "render/renderer.h"
#include "render/viewport.h"
#include "render/render_test_util.h"

namespace {

// ---- blocks and sections ----

// Five blocks, each line naming its block, as a shader tool writes them.
const char* const kFiveBlocks =
    "3\n"
    "cg line 1\ncg line 2\ncg line 3\n"
    "2\n"
    "gl vertex 1\ngl vertex 2\n"
    "1\n"
    "gl pixel\n"
    "  +1 trailing text after the digits is ignored\n"
    "es vertex\n"
    "1\n"
    "es pixel\r\n";

// kFiveBlocks holds five blocks, each a count line followed by that many lines: 3 Cg lines, 2, 1,
// then a count of "  +1 trailing…" read as 1, and a final 1. A section number picks a block for
// the vertex text and the next block for the pixel text. Section 0 is the exception: its single
// block is both texts. Section -1 still succeeds, with both texts empty.
TEST(ShaderSections, EachBackendKindReadsItsOwnBlocks) {
  struct Case {
    int kind;
    int section;
    const char* vertex;
    const char* pixel;
  };
  const Case cases[] = {
      // Direct3D 9: one Cg block of 3 lines is both texts.
      {kBackendDirect3D, 0, "cg line 1\ncg line 2\ncg line 3\n", "cg line 1\ncg line 2\ncg line 3\n"},
      {kBackendOpenGL, 1, "gl vertex 1\ngl vertex 2\n", "gl pixel\n"},
      // OpenGL ES and ES 2 skip blocks 0, 1 and 2; a "\r" before the "\n" stays in the line.
      {kBackendOpenGLES, 3, "es vertex\n", "es pixel\r\n"},
      {kBackendOpenGLES2, 3, "es vertex\n", "es pixel\r\n"},
      {kBackendDirect3D11, -1, "", ""},
      {kBackendUnknown, -1, "", ""},
  };
  // MShaderSectionOf maps the backend kind to its section, and the same five blocks are then
  // extracted for every kind.
  for (const Case& c : cases) {
    EXPECT_EQ(MShaderSectionOf(c.kind), c.section) << c.kind;
    MShaderTexts texts;
    std::string why;
    ASSERT_TRUE(MShaderExtractSection(kFiveBlocks, strlen(kFiveBlocks), c.section, &texts, &why)) << why;
    EXPECT_EQ(texts.vertex, c.vertex) << c.kind;
    EXPECT_EQ(texts.pixel, c.pixel) << c.kind;
  }
}

// Parsing "0\n 2 lines\na\nb\n1\nlast": block 0 has no lines. Block 1's count " 2 lines" reads as
// 2, skipping the blank and ignoring the words. Block 2's last line gains a "\n". Section 1 gives
// "a\nb\n" and "last\n"; section 0 gives two empty texts from the empty block.
TEST(ShaderSections, CountLinesAndEmptyBlocks) {
  // A last line without "\n" is still a line; a block of 0 lines is an empty text; blanks before a count.
  const std::string text = "0\n 2 lines\na\nb\n1\nlast";
  MShaderTexts texts;
  std::string why;
  ASSERT_TRUE(MShaderExtractSection(text.data(), text.size(), 1, &texts, &why)) << why;
  EXPECT_EQ(texts.vertex, "a\nb\n");
  EXPECT_EQ(texts.pixel, "last\n");
  ASSERT_TRUE(MShaderExtractSection(text.data(), text.size(), 0, &texts, &why)) << why;
  EXPECT_EQ(texts.vertex, "");
  EXPECT_EQ(texts.pixel, "");
}

TEST(ShaderSections, BrokenFilesAreRefusedWithTheReason) {
  struct Case {
    const char* text;
    int section;
    const char* reason;
  };
  const Case cases[] = {
      {"", 0, "block 0 is missing"},
      {"1\nonly\n", 1, "block 1 is missing"},
      {"1\na\n1\nb\n", 1, "block 2 is missing"},              // the pixel block of section 1
      {"5\na\nb\n", 0, "announces 5 lines but the file ends"},  // a cut block
      {"-1\na\n", 0, "line 1 should hold the line count of block 0"},
      {"void main() {}\n", 0, "line 1 should hold the line count"},
      {"1\na\n\n", 1, "line 3 should hold the line count of block 1"},
      {"99999999999999999999\na\n", 0, "the file ends before"},  // a huge count never overflows
  };
  for (const Case& c : cases) {
    MShaderTexts texts;
    std::string why;
    EXPECT_FALSE(MShaderExtractSection(c.text, strlen(c.text), c.section, &texts, &why)) << c.text;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.text << " -> " << why;
  }
}

TEST(ShaderSections, LinesPastTheLimitAreNotRead) {
  // 4,096 lines at most: a block that needs line 4,097 is cut.
  std::string text = "4095\n";
  for (int i = 0; i < 4095; ++i) text += "x\n";
  MShaderTexts texts;
  std::string why;
  EXPECT_TRUE(MShaderExtractSection(text.data(), text.size(), 0, &texts, &why)) << why;
  text = "4096\n" + text.substr(5) + "x\n";
  EXPECT_FALSE(MShaderExtractSection(text.data(), text.size(), 0, &texts, &why));
}

// ---- shader assets and the shader set on a recording device ----

// Records the program texts and included sources; a pixel text containing "BROKEN" fails to compile
// with a compiler-like listing, and the include registration can be made to fail.
class ShaderDevice : public MRecordingDevice {
 public:
  struct Program {
    std::string vertex, pixel;
  };
  std::vector<Program> programs;
  std::vector<std::pair<std::string, std::string>> sources;
  bool refuseSources = false;

  // Each call is recorded before any check, so failed compiles count in programs too. A pixel text
  // holding "BROKEN" fails with an SDL error in a compiler's style. One including "_common.chc"
  // fails unless SetShaderSource registered that name first. Anything else goes to the recording
  // device.
  std::unique_ptr<MDeviceMaterial> CreateMaterial(const char* vertex, const char* pixel) override {
    programs.push_back(Program{vertex, pixel});
    if (strstr(pixel, "BROKEN")) {
      SDL_SetError("fragment shader: 0:2(1): error: syntax error, unexpected BROKEN");
      return nullptr;
    }
    if (strstr(pixel, "#include \"_common.chc\"") && !HasSource("_common.chc")) {
      SDL_SetError("fragment shader: #include \"_common.chc\": no such source");
      return nullptr;
    }
    return MRecordingDevice::CreateMaterial(vertex, pixel);
  }
  bool SetShaderSource(const char* n, const char* text) override {
    // SDL_SetError returns -1, so this returns false while leaving the message in the SDL error
    // that the loader logs.
    if (refuseSources) return SDL_SetError("Renderer does not support SetShaderSource") == 0;
    sources.emplace_back(n, text);
    return true;
  }
  bool HasSource(const std::string& n) const {
    for (const auto& s : sources)
      if (s.first == n) return true;
    return false;
  }
};

// Each constant is five one-line blocks. The OpenGL device reads section 1, so kGood gives
// "vertex\n" and "pixel\n". kBroken puts BROKEN in that pixel text, and kIncluding's pixel text is
// just the include line.
const char* const kGood = "1\ncg\n1\nvertex\n1\npixel\n1\nes vertex\n1\nes pixel\n";
const char* const kBroken = "1\ncg\n1\nvertex\n1\nBROKEN pixel\n1\nes vertex\n1\nes pixel\n";
const char* const kIncluding = "1\ncg\n1\nvertex\n1\n#include \"_common.chc\"\n1\nv\n1\np\n";

// MSystem's base folder is process-wide, so SetUp saves it and TearDown puts it back. The shader
// folder is made level by level because mkdir creates one folder per call; every test starts with
// the three shader files in it.
class ShaderSet : public ::testing::Test {
 protected:
  void SetUp() override {
    m_savedBase = MSystem::Get().BaseFolder();
    ASSERT_TRUE(MSystem::Get().SetBaseFolder(m_game.Path().c_str()));
    ASSERT_EQ(mkdir((m_game / "tools").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((m_game / "tools/data").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((m_game / "tools/data/_shaders").c_str(), 0700), 0);
    Write("good.cgc", kGood);
    Write("broken.cgc", kBroken);
    Write("including.cgc", kIncluding);
  }
  void TearDown() override { MSystem::Get().SetBaseFolder(m_savedBase.c_str()); }

  void Write(const std::string& name, const std::string& text) {
    ASSERT_TRUE(WriteWholeFile(m_game / ("tools/data/_shaders/" + name), text));
  }
  // A renderer on a recording device that calls itself `driver`.
  ShaderDevice* MakeRenderer(const char* driver) {
    ShaderDevice* device = new ShaderDevice;
    device->name = driver;
    m_renderer.reset(new MRenderer);
    EXPECT_TRUE(m_renderer->CreateWithDevice(nullptr, std::unique_ptr<MRenderDevice>(device)));
    return device;
  }
  // Find is given the full asset path built from the bare name; the ".cgc" is added by the loader,
  // as its log lines show.
  MShaderAsset* Shader(const char* name) {
    return static_cast<MShaderAsset*>(m_assets.Find(kAssetShader, (std::string("tools/data/_shaders/") + name).c_str()));
  }

  ScopedTempFolder m_game;
  std::string m_savedBase;
  MAssetManager m_assets;
  std::unique_ptr<MRenderer> m_renderer;
};

// The "opengl" device reads section 1, so one program is built from blocks 1 and 2. Releasing the
// reference taken by Get unloads the asset and drops the material; Acquire loads it again and
// compiles a second program.
TEST_F(ShaderSet, AShaderAssetBuildsItsMaterialFromTheBackendsSection) {
  ShaderDevice* device = MakeRenderer("opengl");
  MAsset* asset = m_assets.Get(kAssetShader, "tools/data/_shaders/good", true, true);
  ASSERT_NE(asset, nullptr);
  MShaderAsset* shader = static_cast<MShaderAsset*>(asset);
  ASSERT_NE(shader->Material(), nullptr);
  ASSERT_EQ(device->programs.size(), 1u);
  EXPECT_EQ(device->programs[0].vertex, "vertex\n");
  EXPECT_EQ(device->programs[0].pixel, "pixel\n");
  // Unloading releases the material; the next load builds it again.
  m_assets.Release(asset);
  EXPECT_EQ(shader->Material(), nullptr);
  m_assets.Acquire(asset, true);
  EXPECT_NE(shader->Material(), nullptr);
  EXPECT_EQ(device->programs.size(), 2u);
  m_assets.Release(asset);
}

// Each failure gives a level 3 line naming the asset path and a level 1 line of "<name>.cg:
// reason". Without a renderer the asset still exists but has no material.
TEST_F(ShaderSet, FailuresLogTheFileAndTheReason) {
  MLogCapture log;
  // Without a renderer.
  MAsset* early = m_assets.Get(kAssetShader, "tools/data/_shaders/good", true, true);
  EXPECT_EQ(static_cast<MShaderAsset*>(early)->Material(), nullptr);
  EXPECT_TRUE(log.Has(3, "Shaders", "Renderer is null for asset tools/data/_shaders/good"));
  EXPECT_TRUE(log.Has(1, "Shaders", "good.cg: no renderer"));
  m_assets.Release(early);

  MakeRenderer("opengl");
  // Clearing the capture lets each step's checks see only that step's lines.
  log.lines.clear();
  m_assets.Get(kAssetShader, "tools/data/_shaders/nothing", true, true);
  EXPECT_TRUE(log.Has(3, "Shaders", "Unable to open shader binary file tools/data/_shaders/nothing.cgc"));
  EXPECT_TRUE(log.Has(1, "Shaders", "nothing.cg: the file cannot be read"));

  // A compile error: the compiler's listing reaches the log.
  log.lines.clear();
  m_assets.Get(kAssetShader, "tools/data/_shaders/broken", true, true);
  EXPECT_EQ(Shader("broken")->Material(), nullptr);
  EXPECT_TRUE(log.Has(3, "Shaders", "Unable to create material based on shader tools/data/_shaders/broken.cgc"));
  // The device's SDL error text is copied into the level 1 line unchanged.
  EXPECT_TRUE(log.Has(1, "Shaders", "broken.cg: fragment shader: 0:2(1): error: syntax error, unexpected BROKEN"));

  // A cut file names what is wrong with it.
  Write("cut.cgc", "1\ncg\n4\nvertex\n");
  log.lines.clear();
  m_assets.Get(kAssetShader, "tools/data/_shaders/cut", true, true);
  EXPECT_EQ(Shader("cut")->Material(), nullptr);
  EXPECT_TRUE(log.Has(1, "Shaders", "cut.cg: block 1 at line 3 announces 4 lines but the file ends before"));

  // A name too long for a file.
  log.lines.clear();
  // The prefix "tools/data/_shaders/" is 20 characters, so with 240 more the name is 260 long, one
  // past the 259 given in the message.
  const std::string longName = "tools/data/_shaders/" + std::string(240, 'n');
  MAsset* tooLong = m_assets.Get(kAssetShader, longName.c_str(), true, true);
  EXPECT_EQ(static_cast<MShaderAsset*>(tooLong)->Material(), nullptr);
  EXPECT_TRUE(log.Has(1, "Shaders", "the file name is longer than 259 characters"));
}

// The include is registered before any listed shader compiles, since "including" builds only if
// the device already holds _common.chc. The list's CR LF line is read as "good", and each listed
// shader stays loaded with one reference.
TEST_F(ShaderSet, TheIncludeIsRegisteredAndEveryListedShaderLoads) {
  ShaderDevice* device = MakeRenderer("opengl");
  Write("_common.chc", "vec3 invert(vec3 c) { return 1.0 - c; }\n");
  Write("_shaders.json", "good\r\nincluding\n");
  EXPECT_TRUE(MLoadShaders(&m_assets, m_renderer.get()));
  ASSERT_EQ(device->sources.size(), 1u);
  EXPECT_EQ(device->sources[0].first, "_common.chc");
  EXPECT_EQ(device->sources[0].second, "vec3 invert(vec3 c) { return 1.0 - c; }\n");
  ASSERT_NE(Shader("good"), nullptr);
  EXPECT_NE(Shader("good")->Material(), nullptr);
  EXPECT_NE(Shader("including")->Material(), nullptr);
  EXPECT_EQ(Shader("good")->References(), 1);
}

// Without _shaders.json nothing compiles and loading still succeeds; a missing include file is no
// failure either.
TEST_F(ShaderSet, WithoutAListNothingLoadsAndTheGameStarts) {
  ShaderDevice* device = MakeRenderer("opengl");
  EXPECT_TRUE(MLoadShaders(&m_assets, m_renderer.get()));
  EXPECT_TRUE(device->programs.empty());
  EXPECT_TRUE(device->sources.empty());  // no include file either: not a failure
}

// With no _common.chc the device refuses "including", and that one failed shader makes
// MLoadShaders return false.
TEST_F(ShaderSet, AMissingIncludeFailsTheShadersThatUseIt) {
  MLogCapture log;
  MakeRenderer("opengl");
  Write("_shaders.json", "including\n");
  EXPECT_FALSE(MLoadShaders(&m_assets, m_renderer.get()));
  EXPECT_TRUE(log.Has(1, "Shaders", "including.cg: fragment shader: #include \"_common.chc\": no such source"));
}

// The include exists but the device refuses it: the whole set fails, and the log names the
// include's path with the SDL error.
TEST_F(ShaderSet, AnIncludeTheDeviceRefusesFailsTheSet) {
  MLogCapture log;
  ShaderDevice* device = MakeRenderer("opengl");
  device->refuseSources = true;
  Write("_common.chc", "// shared\n");
  EXPECT_FALSE(MLoadShaders(&m_assets, m_renderer.get()));
  EXPECT_TRUE(log.Has(1, "Shaders", "tools/data/_shaders/_common.chc: Renderer does not support SetShaderSource"));
}

// The list holds a good, a broken and a missing shader. On "opengl" the broken one fails the set,
// but every later name is still tried. On "software", whose kind reads no section, the texts are
// empty, so BROKEN never reaches the device.
TEST_F(ShaderSet, AShaderThatDoesNotBuildStopsTheOpenGLDeviceButNotTheSoftwareOne) {
  Write("_shaders.json", "good\nbroken\nmissing\n");
  {
    MLogCapture log;
    MakeRenderer("opengl");
    EXPECT_FALSE(MLoadShaders(&m_assets, m_renderer.get()));
    // Loading went on past the broken shader.
    EXPECT_TRUE(log.Has(1, "Shaders", "missing.cg: the file cannot be read"));
    EXPECT_NE(Shader("good")->Material(), nullptr);
  }
  // Each name is released once, dropping the set's reference before the second renderer loads the
  // list again.
  for (const char* name : {"good", "broken", "missing"}) m_assets.Release(Shader(name));
  {
    MLogCapture log;
    MakeRenderer("software");
    EXPECT_TRUE(MLoadShaders(&m_assets, m_renderer.get()));
    // The software device's backend kind reads no section: every file that can be read becomes a
    // material drawn with the default program; an unreadable one is logged and the game goes on.
    EXPECT_NE(Shader("broken")->Material(), nullptr);
    EXPECT_EQ(Shader("missing")->Material(), nullptr);
    EXPECT_TRUE(log.Has(1, "Shaders",
                        "tools/data/_shaders/missing: no material on the software device; it draws with the default program"));
    int notices = 0;
    // Every captured line mentioning "missing" is counted, so a report made twice would raise the
    // total.
    for (const MLogCapture::Line& line : log.lines) notices += line.text.find("missing") != std::string::npos;
    EXPECT_EQ(notices, 3);  // the asset's two lines and the set's one, once each
  }
}

// List lines are trimmed: blank and whitespace-only lines are logged by their 1-based number and
// skipped, and "  including  " names including, so two programs are built.
TEST_F(ShaderSet, EmptyLinesInTheListAreSkippedWithAMessage) {
  MLogCapture log;
  ShaderDevice* device = MakeRenderer("opengl");
  Write("_shaders.json", "\ngood\n   \n\t\n  including  \n");
  Write("_common.chc", "// shared\n");
  EXPECT_TRUE(MLoadShaders(&m_assets, m_renderer.get()));
  EXPECT_EQ(device->programs.size(), 2u);
  EXPECT_TRUE(log.Has(1, "Shaders", "tools/data/_shaders/_shaders.json: line 1 is empty and names no shader; skipped"));
  EXPECT_TRUE(log.Has(1, "Shaders", "line 3 is empty"));
  EXPECT_TRUE(log.Has(1, "Shaders", "line 4 is empty"));
  // The folder itself never became an asset.
  EXPECT_EQ(m_assets.Find(kAssetShader, "tools/data/_shaders/"), nullptr);
  EXPECT_EQ(m_assets.Find(kAssetShader, "tools/data/_shaders"), nullptr);
}

// ---- GLSL materials on the OpenGL device ----

// An effect in all three sections: the GLSL pair inverts the colour through the shared include and
// multiplies it by the "tint" parameter.
std::string InvertFile() {
  // InvertFile writes five blocks: the one Cg line fills section 0, and the same GLSL pair serves
  // as sections 1 and 3.
  const std::vector<std::string> cg = {"float4 ps() : COLOR { return 0; }"};
  const std::vector<std::string> vertex = {
      "#version 120",
      "attribute vec3 POSITION;",
      "attribute vec4 COLOR;",
      "attribute vec2 TEXCOORD0;",
      "uniform mat4 _MVP;",
      "varying vec4 v_color;",
      "varying vec2 v_uv;",
      "void main() { gl_Position = _MVP * vec4(POSITION, 1.0); v_color = COLOR; v_uv = TEXCOORD0; }"};
  const std::vector<std::string> pixel = {
      "#version 120",
      "#include \"_common.chc\"",
      "uniform sampler2D _Texture;",
      "uniform vec3 _tint;",
      "varying vec4 v_color;",
      "varying vec2 v_uv;",
      "void main() { vec4 c = texture2D(_Texture, v_uv) * v_color; gl_FragColor = vec4(invert(c.rgb) * _tint, c.a); }"};
  std::string out;
  // Each block is its line count followed by its lines, every one ended with CR LF.
  auto block = [&out](const std::vector<std::string>& lines) {
    out += std::to_string(lines.size()) + "\n";
    for (const std::string& l : lines) out += l + "\r\n";  // CR LF files compile too
  };
  block(cg);
  block(vertex);
  block(pixel);
  block(vertex);
  block(pixel);
  return out;
}

// ShaderGL runs only with an X display that offers OpenGL; m_started keeps TearDown from stopping
// a display that a skipped test never started. Shader contents are released while the renderer
// still exists. Then the renderer, window, SDL video and display are shut down before ShaderSet
// restores the base folder.
class ShaderGL : public ShaderSet {
 protected:
  void SetUp() override {
    ShaderSet::SetUp();
    if (!MStartGLDisplay()) GTEST_SKIP() << "no X display with OpenGL";
    m_started = true;
    m_viewport.reset(new MViewport);
    ASSERT_TRUE(m_viewport->CreateWindow(32, 32, 32, 32, false));
    m_renderer.reset(new MRenderer);
    ASSERT_TRUE(m_renderer->Create(m_viewport.get()));
    ASSERT_STREQ(m_renderer->DriverName(), "opengl");
  }
  void TearDown() override {
    if (m_started) {
      for (const char* name : {"invert", "broken_gl", "glow"})
        if (MShaderAsset* s = Shader(name)) s->ReleaseContent();
      m_renderer.reset();
      m_viewport.reset();
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      MStopGLDisplay();
    }
    ShaderSet::TearDown();
  }
  bool m_started = false;
  std::unique_ptr<MViewport> m_viewport;
};

TEST_F(ShaderGL, AListedShaderDrawsThroughItsMaterial) {
  Write("invert.cgc", InvertFile());
  Write("_common.chc", "vec3 invert(vec3 c) { return vec3(1.0) - c; }\n");
  Write("_shaders.json", "invert\n");
  ASSERT_TRUE(MLoadShaders(&m_assets, m_renderer.get())) << SDL_GetError();
  MMaterial* material = Shader("invert")->Material();
  ASSERT_NE(material, nullptr);

  // A texture of (200, 100, 50) inverted gives (55, 155, 205); the tint halves green.
  std::vector<uint32_t> pixels(8 * 8, 0xFFC86432u);
  MTexture texture;
  ASSERT_TRUE(m_renderer->Upload(&texture, pixels.data(), 8, 8));
  MMaterialParam tint;
  tint.name = "tint";
  tint.kind = 3;
  tint.values[0] = 1.0f;
  tint.values[1] = 0.5f;
  tint.values[2] = 1.0f;
  const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  const float left[8] = {0, 0, 16, 0, 16, 32, 0, 32};
  const float right[8] = {16, 0, 32, 0, 32, 32, 16, 32};
  m_renderer->ResetClipToOutput();
  m_renderer->DrawQuad(&texture, material, &tint, uv, left, MColor{255, 255, 255, 255}, kBlendAlpha);
  m_renderer->DrawQuad(&texture, nullptr, nullptr, uv, right, MColor{255, 255, 255, 255}, kBlendAlpha);
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(m_renderer->ReadFrame(&rgba, &w, &h));
  ASSERT_EQ(w, 32);
  // Pixel (8, 16) lies in the left quad and (24, 16) in the right; each index is (row × 32 +
  // column) × 4 bytes.
  const uint8_t* shaded = &rgba[(16 * 32 + 8) * 4];
  const uint8_t* plain = &rgba[(16 * 32 + 24) * 4];
  // 255 − 200 = 55, 255 − 100 = 155 halved to 77.5, and 255 − 50 = 205; the plain half keeps the
  // texture's own colour.
  EXPECT_NEAR(shaded[0], 55, 2);
  EXPECT_NEAR(shaded[1], 78, 2);
  EXPECT_NEAR(shaded[2], 205, 2);
  EXPECT_NEAR(plain[0], 200, 1);
  EXPECT_NEAR(plain[1], 100, 1);
  EXPECT_NEAR(plain[2], 50, 1);
}

TEST_F(ShaderGL, ACompileErrorStopsStartUpWithTheCompilerListing) {
  MLogCapture log;
  std::string file = InvertFile();
  Write("_common.chc", "vec3 invert(vec3 c) { return vec3(1.0) - c; }\n");
  // Section 1's pixel shader calls a function nobody declared.
  const size_t at = file.find("invert(c.rgb)");
  file.replace(at, 6, "nopers");
  Write("broken_gl.cgc", file);
  Write("_shaders.json", "broken_gl\n");
  EXPECT_FALSE(MLoadShaders(&m_assets, m_renderer.get()));
  bool listed = false;
  for (const MLogCapture::Line& line : log.lines)
    if (line.level == 1 && line.category == "Shaders" && line.text.rfind("broken_gl.cg: ", 0) == 0)
      listed = line.text.find("nopers") != std::string::npos || line.text.find("error") != std::string::npos;
  EXPECT_TRUE(listed);
}

// No _common.chc is written, so the real compiler's failure must name the include.
TEST_F(ShaderGL, AMissingIncludeIsNamedInTheListing) {
  MLogCapture log;
  Write("invert.cgc", InvertFile());
  Write("_shaders.json", "invert\n");
  EXPECT_FALSE(MLoadShaders(&m_assets, m_renderer.get()));
  EXPECT_TRUE(log.Has(1, "Shaders", "_common.chc")) << "the include's name reaches the log";
}

}  // namespace

namespace {

// The demo game's own shaders load from the source tree, and ShaderSet's TearDown puts the base
// folder back. strength heads the parameter chain, with speed linked through next. A grey of 100
// moved half way gives 100 + 155/2 = 177.5, 100 + 135/2 = 167.5 and 100 + 66/2 = 133.
TEST_F(ShaderGL, TheDemoGlowBuildsAndBrightensTowardsWarmWhite) {
  ASSERT_TRUE(MSystem::Get().SetBaseFolder(VELLOC_SOURCE_DIR "/games/demo"));
  ASSERT_TRUE(MLoadShaders(&m_assets, m_renderer.get())) << SDL_GetError();
  MShaderAsset* glow = Shader("glow");
  ASSERT_NE(glow, nullptr);
  ASSERT_NE(glow->Material(), nullptr);
  // At time 0 the pulse is halfway: strength 1 moves a grey of 100 half way to (255, 235, 166).
  std::vector<uint32_t> grey(8 * 8, 0xFF646464u);
  MTexture texture;
  ASSERT_TRUE(m_renderer->Upload(&texture, grey.data(), 8, 8));
  MMaterialParam speed;
  speed.name = "speed";
  speed.values[0] = 2.5f;
  MMaterialParam strength;
  strength.name = "strength";
  strength.values[0] = 1.0f;
  strength.next = &speed;
  m_renderer->SetTime(0.0f);
  const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  const float all[8] = {0, 0, 32, 0, 32, 32, 0, 32};
  m_renderer->ResetClipToOutput();
  m_renderer->DrawQuad(&texture, glow->Material(), &strength, uv, all, MColor{255, 255, 255, 255}, kBlendAlpha);
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(m_renderer->ReadFrame(&rgba, &w, &h));
  const uint8_t* p = &rgba[(16 * 32 + 16) * 4];
  EXPECT_NEAR(p[0], 178, 2);
  EXPECT_NEAR(p[1], 167, 2);
  EXPECT_NEAR(p[2], 133, 2);
  glow->ReleaseContent();
}

}  // namespace
