// Counts heap allocations of this test binary's C++ code to show that drawing a frame allocates nothing.
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "common/allocation_counter.h"
#include "render/renderer.h"
#include "render/viewport.h"

namespace {

// Bundles everything DrawFrame needs, since PresentFrame passes it only a single void pointer.
struct Frame {
  MRenderer* renderer;
  MTexture* atlas;
  MTexture* target;
  MMaterial* material;
};

void DrawFrame(void* user) {
  Frame* f = static_cast<Frame*>(user);
  MRenderer* r = f->renderer;
  const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  // 3000 quads laid out 60 per row; blend i % 3 changes on every quad, so each quad becomes its
  // own batch, and the alpha byte wraps past 255.
  for (int i = 0; i < 3000; ++i) {
    float x = static_cast<float>(i % 60) * 5, y = static_cast<float>(i / 60) * 4;
    const float xy[8] = {x, y, x + 8, y, x + 8, y + 8, x, y + 8};
    r->DrawQuad(f->atlas, nullptr, nullptr, uv, xy, MColor{255, 255, 255, static_cast<uint8_t>(i)}, i % 3);
  }
  r->SetClip(10, 10, 100, 100);
  MMaterialParam param;
  param.name = "tint";
  const float xy[8] = {0, 0, 32, 0, 32, 32, 0, 32};
  r->DrawQuad(f->atlas, f->material, &param, uv, xy, MColor{255, 255, 255, 255}, kBlendAlpha);
  r->ResetClipToGame();
  const float corners[8] = {0, 0, 50, 0, 50, 50, 0, 50};
  r->FillRect(corners, MColor{0, 0, 0, 128});
  // The frame also goes through clip, material, fill, render-target and camera paths, so an
  // allocation in any of them would be counted.
  r->BeginRenderTarget(f->target);
  r->DrawQuad(f->atlas, nullptr, nullptr, uv, xy, MColor{255, 255, 255, 255}, kBlendAlpha);
  r->EndRenderTarget();
  int camera = 0;
  const float matrix[6] = {5, 5, 1, 0, 0, 1};
  r->SetCamera(&camera, matrix, nullptr, nullptr);
  r->DrawQuad(f->target, nullptr, nullptr, uv, xy, MColor{255, 255, 255, 255}, kBlendAdd);
  r->ResetCamera();
}

TEST(FrameAllocations, DrawingAFrameAllocatesNothing) {
  // A real window and renderer are needed, so video is started here and quit only after the inner
  // scope has destroyed them.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
  {
    MViewport viewport;
    ASSERT_TRUE(viewport.CreateWindow(320, 240, 320, 240, false));
    MRenderer renderer;
    ASSERT_TRUE(renderer.Create(&viewport));
    MTexture atlas, target(kAccessTarget);
    std::vector<uint32_t> pixels(64 * 64, 0x80FF8040u);
    ASSERT_TRUE(renderer.Upload(&atlas, pixels.data(), 64, 64));
    ASSERT_TRUE(renderer.Upload(&target, nullptr, 64, 64));
    std::unique_ptr<MMaterial> material = renderer.CreateMaterial("v", "p");
    Frame frame = {&renderer, &atlas, &target, material.get()};
    ASSERT_TRUE(renderer.PresentFrame(DrawFrame, &frame));  // warm-up
    // The warm-up frame may allocate buffers; only the second frame is counted, after the stats
    // are reset.
    renderer.ResetStats();
    long before = g_allocations.load();
    ASSERT_TRUE(renderer.PresentFrame(DrawFrame, &frame));
    EXPECT_EQ(g_allocations.load() - before, 0);
    EXPECT_GT(renderer.Stats().batches, 2000u);  // blend modes alternate every quad
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
