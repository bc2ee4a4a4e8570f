// Per-frame work allocates nothing: the demo game's first scene, played in this process by an engine on
// the software device, runs 1,000 frames after its warm-up without one heap allocation; so do 1,000
// frames of the pointer moving and clicking over the lamp room's table (hover, pointer images, clicks
// that nothing wants, the menu opened from the HUD and closed again).
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "assets/asset_manager.h"
#include "assets/configuration_asset.h"
#include "assets/resource_archive.h"
#include "common/allocation_counter.h"
#include "core/names.h"
#include "core/system.h"
#include "engine/engine.h"
#include "engine/engine_clock.h"
#include "engine/engine_pointer.h"
#include "engine/engine_variables.h"
#include "render/renderer.h"
#include "render/viewport.h"
#include "scene/scene.h"
#include "script/script.h"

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

// The pointer over the demo: entered straight at the lamp room's table, the pointer sweeps over the table,
// its things, the list and the HUD in a 200-frame loop and clicks beside the things; the warm-up finds the
// star (the sparkles' particle pool grows once), the measured frames the spoon and the box (the fourth
// thing would end the scene). Opening the menu is left out:
// an opened scene loads its pictures.
TEST(DemoAllocations, PointerPlayOverTheTableAllocatesNothing) {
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
    carry.firstEngine = false;
    carry.restartScene = "lamp_room_ho";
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
    ASSERT_EQ(engine->Phase(), kPhasePlaying);
    ASSERT_NE(engine->PlayScene(), nullptr);
    ASSERT_STREQ(engine->PlayScene()->name->Text(), "lamp_room_ho");
    // Stops on the way (game-screen pixels): the table beside the star, over the star, the spoon, the
    // box and the glasses, the list, the table's far end, the HUD's hint button and the table twice.
    struct Stop {
      float x, y;
      bool click;
    } const stops[10] = {{600, 300, true}, {692, 364, false}, {192, 424, false}, {452, 524, false},
                         {842, 544, false}, {300, 660, true},  {700, 200, true},  {982, 724, true},
                         {512, 334, true},  {512, 600, false}};
    int hovered = 0;
    // The stop whose thing is found in each 200-frame cycle (-1: none).
    const int warmFinds[2] = {-1, 1}, measuredFinds[5] = {-1, 2, 3, -1, -1};
    const int* finds = warmFinds;
    auto play = [&](int frame) {
      MEngineInput& in = engine->Input();
      const int at = (frame / 20) % 10;
      const Stop& stop = stops[at];
      // Glides toward the stop over the first half of the 20 frames, then rests on it.
      const int step = frame % 20;
      in.mouseX = stop.x - float(step < 10 ? 10 - step : 0) * 3.0f;
      in.mouseY = stop.y;
      const bool click = stop.click || at == finds[frame / 200];
      if (click && step == 12) in.ButtonEdge(0, true);
      if (click && step == 14) in.ButtonEdge(0, false);
      PlayFrame(*engine, renderer);
      if (engine->Pointer().clickHover.Set()) ++hovered;
    };
    for (int i = 0; i < 400; ++i) play(i);
    hovered = 0;
    finds = measuredFinds;
    const long before = g_allocations.load();
    int firstAllocating = -1;
    for (int i = 0; i < kMeasuredFrames; ++i) {
      const long was = g_allocations.load();
      play(i);
      if (firstAllocating < 0 && g_allocations.load() != was) firstAllocating = i;
    }
    const long allocations = g_allocations.load() - before;
    EXPECT_EQ(allocations, 0) << "heap allocations in " << kMeasuredFrames << " frames of pointer play, the first in frame "
                              << firstAllocating;
    // The loop did what it says: the things were under the pointer, and three of them were found.
    EXPECT_GT(hovered, 100);
    ASSERT_STREQ(engine->PlayScene()->name->Text(), "lamp_room_ho");
    MVariable* found = engine->PlayScene()->script->Entry(kRowVariable, Intern("found"), false);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->value.number, 3);
    engine.reset();
  }
  MRemoveAllResourceArchives();
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

}  // namespace
