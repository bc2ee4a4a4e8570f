// Image assets on the software render device (SDL's dummy video driver), with PNG files made by ImageMagick.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>

#include "asset_test_support.h"
#include "assets/asset_image.h"
#include "assets/asset_manager.h"
#include "core/system.h"
#include "render/renderer.h"
#include "render/viewport.h"

namespace {

// Each test builds a real window, renderer and manager on SDL's dummy video driver, then tears
// them down in reverse order.
class ImageAssetTest : public ::testing::Test {
 protected:
  // The last argument 0 keeps any SDL_VIDEODRIVER value already set in the environment.
  static void SetUpTestSuite() { setenv("SDL_VIDEODRIVER", "dummy", 0); }
  void SetUp() override {
    // Asset paths below resolve against the test data folder.
    ASSERT_TRUE(MSystem::Get().SetBaseFolder(VELLOC_TEST_DATA));
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    viewport = std::make_unique<MViewport>();
    ASSERT_TRUE(viewport->CreateWindow(64, 64, 64, 64, false));
    renderer = std::make_unique<MRenderer>();
    ASSERT_TRUE(renderer->Create(viewport.get()));
    manager = std::make_unique<MAssetManager>();
  }
  void TearDown() override {
    manager.reset();  // textures go before the renderer
    renderer.reset();
    viewport.reset();
    // Pairs with SDL_InitSubSystem in SetUp, so each test starts the video subsystem again.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  MImageAsset* Image(const char* name) {
    // Every name is looked up under "asset_manager/" in the image table; Get only makes the record
    // and loads nothing.
    return static_cast<MImageAsset*>(manager->Get(kAssetImage, (std::string("asset_manager/") + name).c_str()));
  }

  std::unique_ptr<MViewport> viewport;
  std::unique_ptr<MRenderer> renderer;
  std::unique_ptr<MAssetManager> manager;
};

TEST_F(ImageAssetTest, AcquireLoadsTheTextureAndReleaseFreesIt) {
  MImageAsset* sheet = Image("sheet.png");
  EXPECT_EQ(sheet->Texture(), nullptr);
  EXPECT_EQ(sheet->Width(), 0);
  manager->Acquire(sheet);
  ASSERT_NE(sheet->Texture(), nullptr);
  EXPECT_TRUE(sheet->Texture()->Loaded());
  EXPECT_EQ(sheet->Width(), 8);
  EXPECT_EQ(sheet->Height(), 4);
  // Two frames side by side at 10 fps: L = 20, and T = 15 shows the second frame.
  MFrameParams frames;
  // Frames are 8 / 2 = 4 pixels wide; at T = 15 the second frame spans x 4 to 8 and the full
  // height of 4.
  frames.columns = 2;
  frames.framesPerSecond = 10;
  MFrameCorners c = sheet->FrameRectangle(15, frames);
  EXPECT_FLOAT_EQ(c.xy[0], 4);
  EXPECT_FLOAT_EQ(c.xy[2], 8);
  EXPECT_FLOAT_EQ(c.xy[5], 4);
  manager->Release(sheet);
  EXPECT_EQ(sheet->Texture(), nullptr);
  EXPECT_EQ(sheet->Width(), 0);
}

TEST_F(ImageAssetTest, AFailedLoadLeavesTheAssetEmptyButCounted) {
  MImageAsset* missing = Image("missing.png");
  manager->Acquire(missing);
  // The reference is counted even though loading failed, so the Release below brings the count
  // back to zero.
  EXPECT_EQ(missing->References(), 1);
  EXPECT_EQ(missing->Texture(), nullptr);
  EXPECT_EQ(missing->Width(), 0);
  manager->Release(missing);
  EXPECT_EQ(missing->References(), 0);
}

TEST_F(ImageAssetTest, ABatchKeepsSharedTexturesAndSwapsTheRest) {
  MImageAsset* shared = Image("sheet.png");
  MImageAsset* old = Image("plain.png");
  manager->Acquire(shared);
  manager->Acquire(old);
  MTexture* kept = shared->Texture();
  ASSERT_NE(kept, nullptr);
  // Fetched before the batch opens, so only the Acquire inside the batch can load it.
  MImageAsset* fresh = static_cast<MImageAsset*>(manager->Get(kAssetImage, "asset_manager/sheet_a.png"));
  manager->BeginDeferred();
  manager->Release(shared);
  manager->Release(old);
  manager->Acquire(shared);
  manager->Acquire(fresh);
  EXPECT_NE(old->Texture(), nullptr);  // nothing happens before the batch ends
  EXPECT_EQ(fresh->Texture(), nullptr);
  manager->EndDeferred();
  // Released and re-acquired inside one batch, the shared image keeps its existing texture instead
  // of being reloaded.
  EXPECT_EQ(shared->Texture(), kept);
  EXPECT_EQ(old->Texture(), nullptr);
  ASSERT_NE(fresh->Texture(), nullptr);
  EXPECT_EQ(fresh->Width(), 8);
}

TEST_F(ImageAssetTest, RenderTargetsAndAtlasEntries) {
  MImageAsset* target = Image("target");
  // Fractional sizes are cut down: 16.7 x 8.2 gives a 16 x 8 target.
  target->SetRenderTarget(true, 16.7f, 8.2f);
  manager->Acquire(target);
  ASSERT_NE(target->Texture(), nullptr);
  EXPECT_EQ(target->Texture()->access, kAccessTarget);
  EXPECT_EQ(target->Width(), 16);
  EXPECT_EQ(target->Height(), 8);
  EXPECT_TRUE(renderer->BeginRenderTarget(target->Texture()));
  renderer->EndRenderTarget();

  MImageAsset* atlas = Image("sheet.png");
  MImageAsset* entry = Image("entry");
  // A 4 x 4 region at x = 4 of the 8 x 4 sheet; acquiring the entry loads the sheet, while the
  // entry has no texture of its own.
  entry->SetAtlas(atlas, 4, 0, 4, 4);
  manager->Acquire(entry);
  EXPECT_NE(atlas->Texture(), nullptr);
  EXPECT_EQ(entry->Texture(), nullptr);
  EXPECT_EQ(entry->Width(), 4);
  EXPECT_EQ(entry->AtlasX(), 4);
}

TEST_F(ImageAssetTest, BackgroundReleaseAndReload) {
  MImageAsset* sheet = Image("sheet.png");
  MImageAsset* kept = Image("plain.png");
  // Exempts this image from ReleaseInBackground.
  kept->SetKeepInBackground(true);
  manager->Acquire(sheet);
  manager->Acquire(kept);
  manager->ReleaseInBackground();
  EXPECT_EQ(sheet->Texture(), nullptr);
  EXPECT_NE(kept->Texture(), nullptr);
  manager->ReloadFromBackground();
  ASSERT_NE(sheet->Texture(), nullptr);
  EXPECT_EQ(sheet->Width(), 8);
  // The texture comes back, but the reference count is not changed by the round trip.
  EXPECT_EQ(sheet->References(), 1);
}

}  // namespace
