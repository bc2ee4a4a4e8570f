// One small scene drawn by the software device and, where a GL context can be made, by the OpenGL
// device; both frames are saved as PNG screenshots, read back and compared.
#include <gtest/gtest.h>

#include <SDL.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "render/renderer.h"
#include "render/viewport.h"
#include "render_test_util.h"

namespace {

// Windows are created at this size, so screenshots map 1:1 to scene coordinates.
constexpr int kW = 96, kH = 64;
const float kUV[8] = {0, 0, 1, 0, 1, 1, 0, 1};
const MColor kBackground = {60, 90, 120, 255};

// Texel (x, y) of the 16x16 test texture: a colour ramp with opaque, half and clear alpha columns.
void Texel(int x, int y, uint8_t* r, uint8_t* g, uint8_t* b, uint8_t* a) {
  *r = static_cast<uint8_t>(x * 16 + 8);
  *g = static_cast<uint8_t>(y * 16 + 8);
  *b = 200;
  *a = x < 8 ? 255 : (x < 12 ? 128 : 0);
}

// Packs each texel with alpha in the top byte, then red, green, and blue in the lowest byte.
std::vector<uint32_t> TexturePixels() {
  std::vector<uint32_t> pixels(16 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      uint8_t r, g, b, a;
      Texel(x, y, &r, &g, &b, &a);
      pixels[y * 16 + x] = uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    }
  return pixels;
}

// The vertex shader is shared by the invert and tint materials; the invert pixel shader takes
// invert() from an include that RenderScene registers as _common.chc before creating the material.
const char* const kInvertVertex =
    "#version 120\n"
    "attribute vec3 POSITION;\nattribute vec4 COLOR;\nattribute vec2 TEXCOORD0;\n"
    "uniform mat4 _MVP;\nvarying vec4 v_color;\nvarying vec2 v_uv;\n"
    "void main() { gl_Position = _MVP * vec4(POSITION, 1.0); v_color = COLOR; v_uv = TEXCOORD0; }\n";
const char* const kInvertPixel =
    "#version 120\n"
    "#include \"_common.chc\"\n"
    "uniform sampler2D _Texture;\nvarying vec4 v_color;\nvarying vec2 v_uv;\n"
    "void main() { vec4 c = texture2D(_Texture, v_uv) * v_color; gl_FragColor = vec4(invert(c.rgb), c.a); }\n";
const char* const kCommon = "vec3 invert(vec3 c) { return vec3(1.0) - c; }\n";
// Multiplies the sampled colour by the _tint uniform, the underscore form a tint parameter takes
// on OpenGL.
const char* const kTintPixel =
    "#version 120\n"
    "uniform sampler2D _Texture;\nuniform vec3 _tint;\nvarying vec4 v_color;\nvarying vec2 v_uv;\n"
    "void main() { vec4 c = texture2D(_Texture, v_uv) * v_color; gl_FragColor = vec4(c.rgb * _tint, c.a); }\n";

struct Scene {
  MRenderer* renderer;
  MTexture* texture;
  MTexture* target;
  MMaterial* invert;
};

void Quad(MRenderer* r, MTexture* t, float x, float y, float size, MColor color, int blend, MMaterial* m = nullptr) {
  const float xy[8] = {x, y, x + size, y, x + size, y + size, x, y + size};
  r->DrawQuad(t, m, nullptr, kUV, xy, color, blend);
}

void DrawScene(void* user) {
  Scene* s = static_cast<Scene*>(user);
  MRenderer* r = s->renderer;
  const MColor white = {255, 255, 255, 255};
  const float all[8] = {0, 0, kW, 0, kW, kH, 0, kH};
  // The whole output is filled with the background first, so every model check can blend against a
  // known colour.
  r->FillRect(all, kBackground);
  Quad(r, s->texture, 4, 4, 16, white, kBlendAlpha);
  Quad(r, s->texture, 24, 4, 16, white, kBlendAdd);
  Quad(r, s->texture, 44, 4, 16, white, kBlendModulate);
  Quad(r, s->texture, 64, 4, 16, MColor{255, 128, 64, 200}, kBlendAlpha);
  // The clip covers x 8..13 of a quad spanning 4..19, so only its middle columns reach the screen.
  r->SetClip(8, 28, 14, 60);
  Quad(r, s->texture, 4, 28, 16, white, kBlendAlpha);
  r->ResetClipToOutput();
  // Two 16x16 quads into the 32x32 target leave its top-right and bottom-left quarters untouched.
  ASSERT_TRUE(r->BeginRenderTarget(s->target));
  Quad(r, s->texture, 0, 0, 16, white, kBlendAlpha);
  Quad(r, s->texture, 16, 16, 16, white, kBlendAlpha);
  r->EndRenderTarget();
  Quad(r, s->target, 24, 28, 32, white, kBlendAlpha);
  Quad(r, s->texture, 60, 28, 16, white, kBlendAlpha, s->invert);
  // Hands over the last pending batch before DrawScene returns.
  r->Flush(false);
}

bool ReadPng(const std::string& path, std::vector<uint8_t>* rgba, int* w, int* h) {
  png_image image;
  // The simplified libpng API needs a zeroed image struct with only the version set before
  // reading.
  memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // The format is set after the header is read and before sizing the buffer, so PNG_IMAGE_SIZE
  // counts 4 bytes per pixel.
  image.format = PNG_FORMAT_RGBA;
  rgba->resize(PNG_IMAGE_SIZE(image));
  *w = static_cast<int>(image.width);
  *h = static_cast<int>(image.height);
  // A row stride of 0 asks libpng for the tightly packed default.
  return png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr) != 0;
}

std::string TempPath(const char* name) {
  const char* dir = getenv("TMPDIR");
  // TMPDIR is used only when set and non-empty; the process id keeps runs in parallel from sharing
  // a file.
  return std::string(dir && dir[0] ? dir : "/tmp") + "/velloc_" + std::to_string(getpid()) + "_" + name;
}

// Draws the scene with the device this video driver picks and returns the screenshot's pixels.
bool RenderScene(bool withMaterial, std::vector<uint8_t>* rgba, std::string* backend) {
  MViewport viewport;
  if (!viewport.CreateWindow(kW, kH, kW, kH, false)) return false;
  MRenderer renderer;
  if (!renderer.Create(&viewport)) return false;
  *backend = renderer.DriverName();
  MTexture texture, target(kAccessTarget);
  std::vector<uint32_t> pixels = TexturePixels();
  EXPECT_TRUE(renderer.Upload(&texture, pixels.data(), 16, 16));
  EXPECT_TRUE(renderer.Upload(&target, nullptr, 32, 32));
  // The include source must be registered before CreateMaterial compiles the invert shader that
  // includes it.
  EXPECT_TRUE(renderer.SetShaderSource("_common.chc", kCommon));
  std::unique_ptr<MMaterial> invert;
  if (withMaterial) {
    invert = renderer.CreateMaterial(kInvertVertex, kInvertPixel);
    EXPECT_TRUE(invert) << SDL_GetError();
  }
  Scene scene = {&renderer, &texture, &target, invert.get()};
  std::string path = TempPath((*backend + ".png").c_str());
  // The screenshot is written during PresentFrame, then read back and deleted whether or not
  // reading succeeded.
  renderer.RequestScreenshot(path.c_str());
  if (!renderer.PresentFrame(DrawScene, &scene)) return false;
  int w = 0, h = 0;
  bool ok = ReadPng(path, rgba, &w, &h);
  unlink(path.c_str());
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
  // Fails on an unreadable file or a size other than kW x kH, which also guards the pixel indexing
  // in CheckAgainstModel.
  return ok && w == kW && h == kH;
}

// What a texel drawn 1:1 with alpha blending over the background gives, optionally inverted first.
void ExpectedOver(int tx, int ty, bool inverted, uint8_t out[3]) {
  uint8_t c[4];
  Texel(tx, ty, &c[0], &c[1], &c[2], &c[3]);
  const uint8_t bg[3] = {kBackground.r, kBackground.g, kBackground.b};
  for (int i = 0; i < 3; ++i) {
    float src = inverted ? 255.0f - c[i] : c[i];
    // Straight-alpha over blend with rounding: a clear texel leaves the background, and a half one
    // (128) weights texel and background about equally.
    out[i] = static_cast<uint8_t>(src * c[3] / 255.0f + bg[i] * (1.0f - c[3] / 255.0f) + 0.5f);
  }
}

int Diff(const uint8_t* a, const uint8_t* b) {
  int worst = 0;
  // Largest difference over the three colour channels; alpha is ignored.
  for (int i = 0; i < 3; ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// Allows for rounding differences between devices and the model's blend arithmetic.
constexpr int kTolerance = 4;

// The 16x16 material quad at (60,28), whose look depends on whether the device supports materials.
bool InMaterialQuad(int x, int y) { return x >= 60 && x < 76 && y >= 28 && y < 44; }

void CheckAgainstModel(const std::vector<uint8_t>& rgba, bool materialInverts) {
  // Rows are kW pixels of 4 bytes each.
  auto at = [&](int x, int y) { return &rgba[(static_cast<size_t>(y) * kW + x) * 4]; };
  uint8_t expected[3];
  const uint8_t bg[3] = {kBackground.r, kBackground.g, kBackground.b};
  // Alpha quad: texel (x-4, y-4).
  for (int ty = 0; ty < 16; ty += 5)
    for (int tx = 0; tx < 16; tx += 3) {
      ExpectedOver(tx, ty, false, expected);
      EXPECT_LE(Diff(at(4 + tx, 4 + ty), expected), kTolerance) << "alpha quad at texel " << tx << "," << ty;
    }
  // Additive: background + colour x alpha.
  {
    uint8_t r, g, b, a;
    // Texel (2,3) is opaque with colour (40, 56, 200); added to the background (60, 90, 120) it
    // gives (100, 146, 255), with 320 clamped.
    Texel(2, 3, &r, &g, &b, &a);
    uint8_t add[3] = {uint8_t(std::min(255, bg[0] + r)), uint8_t(std::min(255, bg[1] + g)),
                      uint8_t(std::min(255, bg[2] + b))};
    EXPECT_LE(Diff(at(24 + 2, 4 + 3), add), kTolerance) << "additive";
    // Modulate: background x colour.
    uint8_t mod[3] = {uint8_t(bg[0] * r / 255), uint8_t(bg[1] * g / 255), uint8_t(bg[2] * b / 255)};
    // Integer division truncates: (60*40/255, 90*56/255, 120*200/255) = (9, 19, 94).
    EXPECT_LE(Diff(at(44 + 2, 4 + 3), mod), kTolerance) << "modulate";
  }
  // Clip: only columns 8..13 of the clipped quad were drawn.
  EXPECT_LE(Diff(at(7, 30), bg), kTolerance) << "left of the clip";
  EXPECT_LE(Diff(at(14, 30), bg), kTolerance) << "right of the clip";
  // Screen (8,30) is texel (4,2) of the quad drawn at (4,28).
  ExpectedOver(4, 2, false, expected);
  EXPECT_LE(Diff(at(8, 30), expected), kTolerance) << "inside the clip";
  EXPECT_LE(Diff(at(10, 61), bg), kTolerance) << "below the clip";
  // Render target: its top-left 16x16 holds the texture, its top-right is transparent.
  EXPECT_LE(Diff(at(24 + 20, 28 + 4), bg), kTolerance) << "clear part of the target";
  uint8_t r, g, b, a;
  Texel(1, 1, &r, &g, &b, &a);
  uint8_t opaque[3] = {r, g, b};
  // Target pixel (1,1) holds texel (1,1), which is opaque, so it shows unblended; a flipped target
  // would show other content there.
  EXPECT_LE(Diff(at(24 + 1, 28 + 1), opaque), kTolerance) << "target content, top-down";
  // The material quad.
  for (int ty = 0; ty < 16; ty += 5)
    for (int tx = 0; tx < 16; tx += 3) {
      // Only the OpenGL run expects inversion; on the software device the material quad is checked
      // as a plain alpha quad.
      ExpectedOver(tx, ty, materialInverts, expected);
      EXPECT_LE(Diff(at(60 + tx, 28 + ty), expected), kTolerance) << "material at texel " << tx << "," << ty;
    }
}

TEST(Picture, SoftwareDeviceDrawsTheScene) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
  std::vector<uint8_t> soft;
  std::string backend;
  MLogCapture log;
  ASSERT_TRUE(RenderScene(true, &soft, &backend));
  EXPECT_EQ(backend, "software");
  // The software device logs that it lacks material support and draws the material quad without
  // the shader.
  EXPECT_TRUE(log.Has(kLogDiagnostic, "Renderer", "does not support materials"));
  CheckAgainstModel(soft, false);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(Picture, OpenGLDeviceMatchesTheSoftwareDevice) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
  std::vector<uint8_t> soft;
  std::string backend;
  // The software reference is rendered first, and video is shut down before MStartGLDisplay is
  // tried.
  ASSERT_TRUE(RenderScene(true, &soft, &backend));
  SDL_QuitSubSystem(SDL_INIT_VIDEO);

  if (!MStartGLDisplay()) GTEST_SKIP() << "no X display with OpenGL";
  std::vector<uint8_t> gl;
  bool drawn = RenderScene(true, &gl, &backend);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  MStopGLDisplay();
  ASSERT_TRUE(drawn);
  ASSERT_EQ(backend, "opengl");
  CheckAgainstModel(gl, true);
  int worst = 0, wx = 0, wy = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // The material quad is left out because only the OpenGL device inverts it.
      if (InMaterialQuad(x, y)) continue;
      size_t i = (static_cast<size_t>(y) * kW + x) * 4;
      int d = Diff(&gl[i], &soft[i]);
      if (d > worst) worst = d, wx = x, wy = y;
    }
  EXPECT_LE(worst, kTolerance) << "largest difference at " << wx << "," << wy;
}

// ---- OpenGL-only behaviour ----

class OpenGL : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MStartGLDisplay()) GTEST_SKIP() << "no X display with OpenGL";
    // Set only once SetUp gets past the skip, so TearDown undoes only what was started.
    started = true;
    viewport.reset(new MViewport);
    ASSERT_TRUE(viewport->CreateWindow(32, 32, 32, 32, false));
    ASSERT_TRUE(SDL_GetWindowFlags(viewport->Window()) & SDL_WINDOW_OPENGL);
    owned.reset(new MRenderer);
    ASSERT_TRUE(owned->Create(viewport.get()));
    ASSERT_STREQ(owned->DriverName(), "opengl");
  }
  void TearDown() override {
    if (!started) return;
    // Destroys the renderer before the viewport it was created with, then quits video and stops
    // the display.
    owned.reset();
    viewport.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    MStopGLDisplay();
  }
  // Draws `texture` over the whole 32x32 output with the material and returns the centre pixel.
  MRenderer& R() { return *owned; }
  void DrawAndRead(MTexture* texture, MMaterial* material, const MMaterialParam* params, uint8_t out[4]) {
    R().ResetClipToOutput();
    const float xy[8] = {0, 0, 32, 0, 32, 32, 0, 32};
    R().DrawQuad(texture, material, params, kUV, xy, MColor{255, 255, 255, 255}, kBlendAlpha);
    std::vector<uint8_t> rgba;
    int w, h;
    ASSERT_TRUE(R().ReadFrame(&rgba, &w, &h));
    // Pixel (16,16) of the 32x32 frame, at 4 bytes per pixel.
    memcpy(out, &rgba[(16 * 32 + 16) * 4], 4);
  }
  bool started = false;
  std::unique_ptr<MViewport> viewport;
  std::unique_ptr<MRenderer> owned;
};

TEST_F(OpenGL, TintParameterReachesTheMaterialAsUnderscoreTint) {
  EXPECT_EQ(R().BackendKind(), kBackendOpenGL);
  std::unique_ptr<MMaterial> material = R().CreateMaterial(kInvertVertex, kTintPixel);
  ASSERT_TRUE(material) << SDL_GetError();
  std::vector<uint32_t> white(16 * 16, 0xFFFFFFFFu);
  MTexture texture;
  ASSERT_TRUE(R().Upload(&texture, white.data(), 16, 16));
  MMaterialParam tint;
  tint.name = "tint";
  tint.kind = 3;
  // A white texture times tint (1, 0, 0.5) gives (255, 0, about 128) at the centre.
  tint.values[0] = 1.0f;
  tint.values[1] = 0.0f;
  tint.values[2] = 0.5f;
  uint8_t pixel[4];
  DrawAndRead(&texture, material.get(), &tint, pixel);
  EXPECT_EQ(pixel[0], 255);
  EXPECT_EQ(pixel[1], 0);
  EXPECT_NEAR(pixel[2], 128, 1);
}

TEST_F(OpenGL, BrokenProgramsReportTheCompilerListing) {
  // Creation fails, and the SDL error text names the failing stage or the include that could not
  // be found.
  EXPECT_FALSE(R().CreateMaterial(kInvertVertex, "#version 120\nvoid main() { nonsense; }\n"));
  EXPECT_NE(std::string(SDL_GetError()).find("fragment shader"), std::string::npos) << SDL_GetError();
  EXPECT_FALSE(R().CreateMaterial(kInvertVertex, "#include \"missing.chc\"\n"));
  EXPECT_NE(std::string(SDL_GetError()).find("missing.chc"), std::string::npos) << SDL_GetError();
}

TEST_F(OpenGL, DXT5TexturesUploadThroughS3TC) {
  if (!SDL_GL_ExtensionSupported("GL_EXT_texture_compression_s3tc")) GTEST_SKIP() << "no S3TC";
  // One 4x4 block: alpha 255 everywhere, colour 0 (pure red in RGB565) everywhere.
  const uint8_t block[16] = {255, 255, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
  MTexture texture;
  ASSERT_TRUE(R().UploadImage(&texture, kFormatDXT5, block, sizeof(block), 4, 4));
  uint8_t pixel[4];
  DrawAndRead(&texture, nullptr, nullptr, pixel);
  EXPECT_EQ(pixel[0], 255);
  EXPECT_EQ(pixel[1], 0);
  EXPECT_EQ(pixel[2], 0);
  // A short payload fails the texture instead of reading past it.
  EXPECT_FALSE(R().UploadImage(&texture, kFormatDXT5, block, 8, 4, 4));
  EXPECT_FALSE(texture.Loaded());
}

TEST_F(OpenGL, CompressedPayloadsWithoutDriverSupportFailQuietly) {
  MLogCapture log;
  uint8_t payload[256] = {0};
  MTexture texture;
  EXPECT_FALSE(R().UploadImage(&texture, kFormatKTXCompressed, payload, sizeof(payload), 8, 8));
  // PVRTC is only checked when the driver lacks the PVRTC extension.
  if (!SDL_GL_ExtensionSupported("GL_IMG_texture_compression_pvrtc")) {
    EXPECT_FALSE(R().UploadImage(&texture, kFormatPVRTC4, payload, sizeof(payload), 8, 8));
  }
  for (const MLogCapture::Line& line : log.lines) EXPECT_NE(line.level, kLogCritical) << line.text;
  // These failures log an ordinary error naming the format, never a critical one.
  EXPECT_TRUE(log.Has(kLogError, "Renderer", "KTX compressed"));
}

TEST(SoftwareDevice, CompressedTexturesFailWithAMessage) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
  {
    MViewport viewport;
    ASSERT_TRUE(viewport.CreateWindow(32, 32, 32, 32, false));
    MRenderer renderer;
    ASSERT_TRUE(renderer.Create(&viewport));
    MLogCapture log;
    uint8_t payload[64] = {0};
    MTexture texture;
    // All three compressed formats fail on the software device, each without a critical log line.
    const MTextureFormat formats[] = {kFormatDXT5, kFormatPVRTC4, kFormatKTXCompressed};
    for (MTextureFormat format : formats)
      EXPECT_FALSE(renderer.UploadImage(&texture, format, payload, sizeof(payload), 8, 8));
    for (const MLogCapture::Line& line : log.lines) EXPECT_NE(line.level, kLogCritical) << line.text;
    EXPECT_TRUE(log.Has(kLogError, "Renderer", "DXT5"));
    // A BGR888 image (bytes r, g, b, unused) draws opaque.
    const uint8_t bgr[4 * 4] = {10, 20, 30, 0, 10, 20, 30, 0, 10, 20, 30, 0, 10, 20, 30, 0};
    ASSERT_TRUE(renderer.UploadImage(&texture, kFormatBGR888, bgr, sizeof(bgr), 2, 2));
    const float xy[8] = {0, 0, 32, 0, 32, 32, 0, 32};
    renderer.DrawQuad(&texture, nullptr, nullptr, kUV, xy, MColor{255, 255, 255, 255}, kBlendAlpha);
    std::vector<uint8_t> rgba;
    int w, h;
    ASSERT_TRUE(renderer.ReadFrame(&rgba, &w, &h));
    // The top-left pixel must show the source bytes 10, 20, 30 exactly, even though the fourth
    // byte of each texel is 0.
    EXPECT_EQ(rgba[0], 10);
    EXPECT_EQ(rgba[1], 20);
    EXPECT_EQ(rgba[2], 30);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
