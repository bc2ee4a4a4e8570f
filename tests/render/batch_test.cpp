/*
 * Checks how the renderer groups draws into device batches, using a recording device that keeps
 * every batch, parameter and clip the renderer hands it. Each fixture test builds a 640x480 game
 * drawn 1:1 with two 16x16 textures. It draws through DrawQuad or DrawTriangle and then reads
 * device->batches as the record of what has been handed over, either on a state change or on an
 * explicit Flush. Together the tests pin down the 4096-triangle batch limit, which state changes
 * break a batch, and how material parameters are named and ordered. They also cover how camera,
 * render targets and clip map through the viewport, and how failures are logged.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>

#include "render/renderer.h"
#include "render/viewport.h"
#include "render_test_util.h"

namespace {

// Texture coordinates for the four corners of a quad, in the same corner order as the xy arrays
// the tests pass.
const float kUV[8] = {0, 0, 1, 0, 1, 1, 0, 1};
const MColor kWhite = {255, 255, 255, 255};

// A renderer on a recording device, game 640x480 drawn 1:1 unless a test says otherwise.
class Batching : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept as a raw pointer for inspection; ownership passes to the renderer below, so it stays
    // valid only while the renderer lives.
    device = new MRecordingDevice;
    viewport.SetGameSize(640, 480);
    ASSERT_TRUE(renderer.CreateWithDevice(&viewport, std::unique_ptr<MRenderDevice>(device)));
    ASSERT_TRUE(renderer.Upload(&a, nullptr, 16, 16));
    ASSERT_TRUE(renderer.Upload(&b, nullptr, 16, 16));
  }

  // Draws a 16x16 quad at the origin; tests vary only texture, blend, colour and material, so each
  // call isolates one state that might break a batch.
  void Quad(MTexture* t, int blend, MColor color = kWhite, MMaterial* material = nullptr,
            const MMaterialParam* params = nullptr) {
    const float xy[8] = {0, 0, 16, 0, 16, 16, 0, 16};
    renderer.DrawQuad(t, material, params, kUV, xy, color, blend);
  }

  // Members are destroyed in reverse order: the textures first, then the renderer with its device,
  // then the viewport the renderer points at.
  MViewport viewport;
  MRenderer renderer;
  MRecordingDevice* device = nullptr;  // owned by the renderer
  MTexture a, b;
};

// 3000 quads are 6000 triangles; the first batch fills the 4096-triangle limit and the remaining
// 1904 go in the second.
TEST_F(Batching, ThreeThousandQuadsMakeTwoBatches) {
  for (int i = 0; i < 3000; ++i) Quad(&a, kBlendAlpha);
  renderer.Flush(false);
  ASSERT_EQ(device->batches.size(), 2u);
  EXPECT_EQ(device->batches[0].triangles, 4096);
  EXPECT_EQ(device->batches[1].triangles, 6000 - 4096);
}

TEST_F(Batching, TrianglesFillTheBufferToTheLastSlot) {
  // 4097 single triangles: exactly 4096 fit before a batch is handed over, which leaves one
  // triangle for the final flush.
  for (int i = 0; i < 4097; ++i) {
    const float xy[6] = {0, 0, 1, 0, 1, 1};
    renderer.DrawTriangle(&a, nullptr, nullptr, kUV, xy, kWhite, kBlendAlpha);
  }
  renderer.Flush(false);
  ASSERT_EQ(device->batches.size(), 2u);
  EXPECT_EQ(device->batches[0].triangles, 4096);
  EXPECT_EQ(device->batches[1].triangles, 1);
}

TEST_F(Batching, ColourChangesStayInTheBatchBlendAndTextureChangesFlush) {
  Quad(&a, kBlendAlpha, MColor{255, 0, 0, 255});
  Quad(&a, kBlendAlpha, MColor{0, 255, 0, 128});
  // Colour travels with each vertex, so two colours with the same texture and blend are still one
  // pending batch.
  EXPECT_TRUE(device->batches.empty());
  // A blend change hands over the two earlier quads (4 triangles) with the old alpha blend.
  Quad(&a, kBlendAdd);
  ASSERT_EQ(device->batches.size(), 1u);
  EXPECT_EQ(device->batches[0].triangles, 4);
  EXPECT_EQ(device->batches[0].blend, kBlendAlpha);
  // A texture change flushes the single additive quad on a; the quad on b stays pending until the
  // explicit Flush.
  Quad(&b, kBlendAdd);
  ASSERT_EQ(device->batches.size(), 2u);
  EXPECT_EQ(device->batches[1].blend, kBlendAdd);
  renderer.Flush(false);
  ASSERT_EQ(device->batches.size(), 3u);
  EXPECT_EQ(device->batches[2].texture, b.Device());
}

TEST_F(Batching, DrawAfterAMaterialDrawFlushes) {
  // Each draw with a material becomes its own batch, even two identical ones, and a plain draw
  // after it starts a fresh one, giving three batches.
  std::unique_ptr<MMaterial> material = renderer.CreateMaterial("v", "p");
  ASSERT_TRUE(material);
  Quad(&a, kBlendAlpha, kWhite, material.get());
  Quad(&a, kBlendAlpha, kWhite, material.get());  // same everything, still its own batch
  Quad(&a, kBlendAlpha);
  renderer.Flush(false);
  ASSERT_EQ(device->batches.size(), 3u);
  EXPECT_EQ(device->batches[0].material, material->Device());
  EXPECT_EQ(device->batches[1].material, material->Device());
  EXPECT_EQ(device->batches[2].material, nullptr);
}

TEST_F(Batching, MaterialNeverAppliesToEarlierDrawsOfTheBatch) {
  std::unique_ptr<MMaterial> material = renderer.CreateMaterial("v", "p");
  Quad(&a, kBlendAlpha);
  Quad(&a, kBlendAlpha);
  // Adding a material flushes the pending plain quads as one batch of 4 triangles, so the material
  // covers only its own 2 triangles.
  Quad(&a, kBlendAlpha, kWhite, material.get());
  renderer.Flush(false);
  ASSERT_EQ(device->batches.size(), 2u);
  EXPECT_EQ(device->batches[0].material, nullptr);
  EXPECT_EQ(device->batches[0].triangles, 4);
  EXPECT_EQ(device->batches[1].material, material->Device());
  EXPECT_EQ(device->batches[1].triangles, 2);
}

TEST_F(Batching, MaterialParametersAreSetAfterThePreviousBatchWasDrawn) {
  std::unique_ptr<MMaterial> material = renderer.CreateMaterial("v", "p");
  MMaterialParam tint;
  tint.name = "tint";
  tint.kind = 3;
  tint.values[0] = 0.5f;
  tint.values[1] = 0.25f;
  tint.values[2] = 1.0f;
  MMaterialParam hidden;
  hidden.name = "hidden";
  hidden.skip = true;
  // Parameters form a list through next; an entry marked skip is passed over, so drawing with
  // hidden sends tint but nothing named hidden.
  hidden.next = &tint;
  Quad(&a, kBlendAlpha, kWhite, material.get(), &hidden);
  ASSERT_TRUE(device->batches.empty());
  // Recorded before the second material draw, to show that its parameter writes come after the
  // first batch was handed over.
  size_t paramsBefore = device->params.size();
  Quad(&a, kBlendAlpha, kWhite, material.get(), &tint);
  // The first material batch was handed over before the second draw's parameters were set.
  ASSERT_EQ(device->batches.size(), 1u);
  EXPECT_GT(device->params.size(), paramsBefore);

  bool sawTint = false, sawHidden = false, sawSize = false, sawViewport = false, sawTime = false;
  for (const MRecordingDevice::Param& p : device->params) {
    // The backend decides whether the name gains an underscore prefix, so both forms are accepted
    // here.
    if (p.name == "_tint" || p.name == "tint") {
      sawTint = true;
      EXPECT_EQ(p.count, 3);
      EXPECT_FLOAT_EQ(p.values[1], 0.25f);
    }
    sawHidden |= p.name.find("hidden") != std::string::npos;
    // Built-in parameters are set as well: the texture size from the 16x16 texture, the viewport
    // width 640 from the game size, and a time value.
    if (p.name == "_TextureSize") {
      sawSize = true;
      EXPECT_FLOAT_EQ(p.values[0], 16.0f);
    }
    sawViewport |= p.name == "_ViewportSize" && p.values[0] == 640.0f;
    sawTime |= p.name == "_Time";
  }
  EXPECT_TRUE(sawTint);
  EXPECT_FALSE(sawHidden);
  EXPECT_TRUE(sawSize);
  EXPECT_TRUE(sawViewport);
  EXPECT_TRUE(sawTime);
}

TEST_F(Batching, ParameterNamesFollowTheBackend) {
  char name[32];
  struct Case {
    int kind;
    const char* expected;
  } cases[] = {{kBackendDirect3D, "tint"}, {kBackendOpenGL, "_tint"}, {kBackendOpenGLES2, "_tint"},
               {kBackendDirect3D11, "_tint"}, {kBackendUnknown, "_tint"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(MMaterialParamName(c.kind, "tint", name, sizeof(name)));
    EXPECT_STREQ(name, c.expected);
  }
  EXPECT_FALSE(MMaterialParamName(kBackendOpenGL, "tint", name, 5));  // "_tint" needs 6 bytes
  // A null name fails instead of writing into the buffer.
  EXPECT_FALSE(MMaterialParamName(kBackendOpenGL, nullptr, name, sizeof(name)));
}

TEST_F(Batching, TintReachesAnOpenGLDeviceAsUnderscoreTint) {
  // The device name alone makes the backend kind OpenGL here, which switches parameter naming to
  // the underscore form.
  device->name = "opengl";
  ASSERT_EQ(renderer.BackendKind(), kBackendOpenGL);
  std::unique_ptr<MMaterial> material = renderer.CreateMaterial("v", "p");
  MMaterialParam tint;
  tint.name = "tint";
  tint.kind = 1;
  Quad(&a, kBlendAlpha, kWhite, material.get(), &tint);
  bool found = false;
  for (const MRecordingDevice::Param& p : device->params) found |= p.name == "_tint";
  EXPECT_TRUE(found);
}

TEST_F(Batching, DestroyingABatchedMaterialDrawsItsBatchFirst) {
  std::unique_ptr<MMaterial> material = renderer.CreateMaterial("v", "p");
  Quad(&a, kBlendAlpha, kWhite, material.get());
  // Taken before reset, because the material object and its Device() accessor are gone afterwards.
  MDeviceMaterial* device_material = material->Device();
  // Destroying a material while its draw is pending must hand that batch over first, still
  // pointing at the device material.
  material.reset();
  ASSERT_EQ(device->batches.size(), 1u);
  EXPECT_EQ(device->batches[0].material, device_material);
  Quad(&a, kBlendAlpha);  // no stale material left in the batch state
  renderer.Flush(false);
  EXPECT_EQ(device->batches.back().material, nullptr);
}

TEST_F(Batching, TransformMapsThroughTheViewportAndCamera) {
  // An output of 1280x960 for a 640x480 game with aspect handling off gives a uniform scale of 2
  // and no offset.
  viewport.SetOutputSize(1280, 960);
  device->outputW = 1280;
  device->outputH = 960;
  viewport.SetAspectMode(kAspectOff);
  viewport.UpdateViewport();
  renderer.ResetCamera();
  Quad(&a, kBlendAlpha);
  renderer.Flush(false);
  EXPECT_FLOAT_EQ(device->batches.back().first.x, 0.0f);
  // The first two entries act as a translation applied before the viewport scale: point (5,5)
  // becomes ((10+5)*2, (20+5)*2) = (30, 50).
  const float matrix[6] = {10, 20, 1, 0, 0, 1};
  int camera = 0;
  renderer.SetCamera(&camera, matrix, nullptr, nullptr);
  const float xy[8] = {5, 5, 6, 5, 6, 6, 5, 6};
  renderer.DrawQuad(&a, nullptr, nullptr, kUV, xy, kWhite, kBlendAlpha);
  renderer.Flush(false);
  EXPECT_FLOAT_EQ(device->batches.back().first.x, (10 + 5) * 2.0f);
  EXPECT_FLOAT_EQ(device->batches.back().first.y, (20 + 5) * 2.0f);

  // A render-target element draws in the target's own pixels.
  MRenderTargetGeometry geometry;
  geometry.width = 100;
  geometry.height = 50;
  geometry.x = 30;
  geometry.y = 10;
  int target = 0;
  // With a target the viewport scale no longer applies; the expected x is 5 + 50 - 30 = 25 and y
  // is 5 + 25 - 10 = 20, where 50 and 25 are half of the 100x50 geometry.
  renderer.SetCamera(nullptr, nullptr, &target, &geometry);
  renderer.DrawQuad(&a, nullptr, nullptr, kUV, xy, kWhite, kBlendAlpha);
  renderer.Flush(false);
  EXPECT_FLOAT_EQ(device->batches.back().first.x, 5 + 50 - 30);
  EXPECT_FLOAT_EQ(device->batches.back().first.y, 5 + 25 - 10);
  // Reset restores the viewport mapping even when only a target was remembered.
  renderer.ResetCamera();
  // Index 2 holds the x scale and index 0 the x translation, the same layout the camera matrix
  // uses above.
  EXPECT_FLOAT_EQ(renderer.Transform()[2], 2.0f);
  EXPECT_FLOAT_EQ(renderer.Transform()[0], 0.0f);
}

struct ClipCase {
  float x0, y0, x1, y1;
  MRect expected;
};

TEST_F(Batching, ClipIsClampedMappedAndNeverNegative) {
  viewport.SetOutputSize(1920, 1080);
  device->outputW = 1920;
  device->outputH = 1080;
  viewport.SetGameSize(1024, 768);
  viewport.SetAspectMode(kAspectFit);
  viewport.UpdateViewport();  // scale 1.40625, offset (240, 0)
  // Rectangles are clamped to the game screen, scaled by 1.40625, shifted by 240 and truncated:
  // (100,100)-(50,200) gives x = 240 + 140.625 -> 380, y = 140.625 -> 140, and the reversed width
  // becomes 0; (300,300)-(200,100) gives 240 + 421.875 -> 661 and 421.875 -> 421 with both sizes
  // 0.
  const ClipCase cases[] = {
      {0, 0, 1024, 768, {240, 0, 1440, 1080}},
      {-50, -10, 2000, 900, {240, 0, 1440, 1080}},   // clamped to the game screen
      {100, 100, 50, 200, {380, 140, 0, 140}},       // reversed: width 0, not negative
      {300, 300, 200, 100, {661, 421, 0, 0}},
  };
  for (const ClipCase& c : cases) {
    renderer.SetClip(c.x0, c.y0, c.x1, c.y1);
    ASSERT_FALSE(device->clips.empty());
    const MRecordingDevice::Clip& clip = device->clips.back();
    EXPECT_TRUE(clip.on);
    EXPECT_EQ(clip.rect.x, c.expected.x);
    EXPECT_EQ(clip.rect.y, c.expected.y);
    EXPECT_EQ(clip.rect.w, c.expected.w);
    EXPECT_EQ(clip.rect.h, c.expected.h);
  }
  // Resetting to the game restores the full letterboxed rectangle, while resetting to the output
  // turns clipping off altogether.
  renderer.ResetClipToGame();
  EXPECT_EQ(device->clips.back().rect.x, 240);
  EXPECT_EQ(device->clips.back().rect.w, 1440);
  renderer.ResetClipToOutput();
  EXPECT_FALSE(device->clips.back().on);
}

TEST_F(Batching, ClipFillTargetAndCameraFlushTheBatch) {
  MTexture target(kAccessTarget);
  ASSERT_TRUE(renderer.Upload(&target, nullptr, 32, 32));
  const float corners[8] = {0, 0, 10, 0, 10, 10, 0, 10};
  int camera = 0;
  const float matrix[6] = {0, 0, 1, 0, 0, 1};
  size_t expected = 0;
  // Each step leaves one quad pending and then changes one state; every step must hand over
  // exactly one new batch.
  for (int step = 0; step < 4; ++step) {
    Quad(&a, kBlendAlpha);
    switch (step) {
      case 0: renderer.SetClip(0, 0, 10, 10); break;
      case 1: renderer.FillRect(corners, kWhite); break;
      case 2: ASSERT_TRUE(renderer.BeginRenderTarget(&target)); break;
      case 3: renderer.SetCamera(&camera, matrix, nullptr, nullptr); break;
    }
    EXPECT_EQ(device->batches.size(), ++expected) << "step " << step;
  }
  // A texture uploaded without target access cannot become a render target.
  MTexture plain;
  ASSERT_TRUE(renderer.Upload(&plain, nullptr, 8, 8));
  EXPECT_FALSE(renderer.BeginRenderTarget(&plain));  // not a render target
}

TEST_F(Batching, UnsupportedFormatFailsTheTextureWithoutCriticalError) {
  MLogCapture log;
  MTexture texture;
  // Primed so the next upload fails as unsupported; that is reported as an ordinary error naming
  // the format, never as a critical one.
  device->failNext = kTextureUnsupported;
  uint8_t payload[64] = {0};
  EXPECT_FALSE(renderer.UploadImage(&texture, kFormatPVRTC4, payload, sizeof(payload), 8, 8));
  EXPECT_FALSE(texture.Loaded());
  EXPECT_TRUE(log.Has(kLogError, "Renderer", "PVRTC"));
  for (const MLogCapture::Line& line : log.lines) EXPECT_NE(line.level, kLogCritical) << line.text;

  log.lines.clear();
  // Running out of video memory, unlike an unsupported format, is logged as a critical error.
  device->failNext = kTextureOutOfMemory;
  EXPECT_FALSE(renderer.UploadImage(&texture, kFormatARGB8888, payload, sizeof(payload), 4, 4));
  EXPECT_TRUE(log.Has(kLogCritical, "Critical Error", "Not enough video memory!"));
}

TEST_F(Batching, TexturesOutliveNothingTheyDoNotOwn) {
  // A texture released while batched draws its batch first; re-created textures keep their access.
  Quad(&a, kBlendAlpha);
  a.Release();
  ASSERT_EQ(device->batches.size(), 1u);
  MTexture streaming(kAccessStreaming);
  uint32_t pixels[4] = {0};
  // Recreate on a streaming texture keeps its streaming access and takes the new 2x2 size.
  ASSERT_TRUE(renderer.Recreate(&streaming, pixels, 2, 2));
  EXPECT_EQ(streaming.Device()->access, kAccessStreaming);
  EXPECT_EQ(streaming.width, 2);
}

TEST(RenderDeviceChoice, HintThenVideoDriver) {
  // A hint picks the device outright; without one, dummy, offscreen or no video driver mean
  // software and any other driver means OpenGL, and an empty hint counts as none.
  EXPECT_EQ(MChooseRenderDevice("opengl", "dummy"), kDeviceOpenGL);
  EXPECT_EQ(MChooseRenderDevice("software", "x11"), kDeviceSoftware);
  EXPECT_EQ(MChooseRenderDevice(nullptr, "dummy"), kDeviceSoftware);
  EXPECT_EQ(MChooseRenderDevice(nullptr, "offscreen"), kDeviceSoftware);
  EXPECT_EQ(MChooseRenderDevice(nullptr, nullptr), kDeviceSoftware);
  EXPECT_EQ(MChooseRenderDevice(nullptr, "x11"), kDeviceOpenGL);
  EXPECT_EQ(MChooseRenderDevice("", "wayland"), kDeviceOpenGL);
}

TEST(RendererCreate, LogsTheBackendOrTheFailure) {
  MViewport viewport;
  MRenderer renderer;
  MLogCapture log;
  // A null device fails creation, logs the SDL error text and leaves the renderer with no device.
  EXPECT_FALSE(renderer.CreateWithDevice(&viewport, nullptr));
  EXPECT_TRUE(log.Has(kLogError, "SDL", "Renderer could not be created! SDL Error: "));
  EXPECT_FALSE(renderer.HasDevice());
  // Without a device every draw is harmless.
  MTexture t;
  const float xy[8] = {0};
  renderer.DrawQuad(&t, nullptr, nullptr, kUV, xy, kWhite, kBlendAlpha);
  renderer.SetClip(0, 0, 1, 1);
  EXPECT_FALSE(renderer.PresentFrame(nullptr, nullptr));
  // The same renderer can be created again afterwards, and the recording device is reported in the
  // log as the software backend.
  EXPECT_TRUE(renderer.CreateWithDevice(&viewport, std::unique_ptr<MRenderDevice>(new MRecordingDevice)));
  EXPECT_TRUE(log.Has(kLogDiagnostic, "Renderer", "successfully created and using: software backend"));
}

}  // namespace
