// Per-frame work allocates nothing: the demo game's first scene, played in this process by an engine on
// the software device, runs 1,000 frames after its warm-up without one heap allocation.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "assets/asset_manager.h"
#include "assets/configuration_asset.h"
#include "assets/resource_archive.h"
#include "common/allocation_counter.h"
#include "core/system.h"
#include "engine/engine.h"
#include "engine/engine_clock.h"
#include "engine/engine_variables.h"
#include "render/renderer.h"
#include "render/viewport.h"
#include "scene/scene.h"

namespace {

const std::string kDemo = VELLOC_DEMO_GAME;

constexpr int kWarmUpFrames = 400;   // loading, entering the first scene and its fade-in, with margin
constexpr int kMeasuredFrames = 1000;

// What the main loop does for one frame: the engine's three steps, then the frame drawn by its pass.
void PlayFrame(MEngine& engine, MRenderer& renderer) {
  MSystem::Get().Events().Dispatch();
  engine.ResumeCheck();
  engine.Update();
  engine.FocusStep();
  renderer.PresentFrame([](void* user) { MEngine::Get()->DrawPass(static_cast<MRenderer*>(user)); }, &renderer);
}

TEST(DemoAllocations, FirstSceneFramesAllocateNothing) {
  ASSERT_EQ(access((kDemo + "/data.pak").c_str(), R_OK), 0) << "the demo game is packed by velloc_demo_pak";
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
  MSystem& system = MSystem::Get();
  ASSERT_TRUE(system.SetBaseFolder(kDemo.c_str()));
  ASSERT_EQ(MAddResourceArchive("data.pak", 0, ""), 0);
  {
    MConfigurationAsset settings("data/game.cfg");
    ASSERT_TRUE(settings.Load());
    MAssetManager assets;
    MViewport viewport;
    ASSERT_TRUE(viewport.CreateWindow(1024, 768, 1024, 768, false));
    MRenderer renderer;
    ASSERT_TRUE(renderer.Create(&viewport));
    MFixedStepEngineClock clock;
    MEngineCarry carry;
    carry.firstEngine = false;         // no splash screens
    carry.values[kGvParam0] = MValue::Number(1);  // PARAM0: the demo stays in its first scene
    MEngineEnvironment environment;
    environment.settings = &settings;
    environment.assets = &assets;
    environment.renderer = &renderer;
    environment.viewport = &viewport;
    environment.clock = &clock;
    environment.carry = &carry;
    auto engine = std::make_unique<MEngine>(environment);
    engine->Start();
    for (int i = 0; i < kWarmUpFrames; ++i) PlayFrame(*engine, renderer);
    ASSERT_EQ(engine->Phase(), kPhasePlaying) << "the demo is still loading after the warm-up";
    ASSERT_NE(engine->CurrentScene(), nullptr);
    ASSERT_STREQ(engine->CurrentScene()->name->Text(), "startup");

    const long before = g_allocations.load();
    for (int i = 0; i < kMeasuredFrames; ++i) PlayFrame(*engine, renderer);
    const long allocations = g_allocations.load() - before;
    EXPECT_EQ(allocations, 0) << "heap allocations in " << kMeasuredFrames << " frames of the first scene";
    engine.reset();
  }
  MRemoveAllResourceArchives();
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

}  // namespace
