// Scene rendering: world values with the inherit bits and mirrored parents, the stable draw order, the
// camera (scale floor, camera element, parallax, rotated pointer), the draw start rule of one scene and of
// the draw queue, and pixels of overlapping sprites on the software device.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "assets/asset_image.h"
#include "common/allocation_counter.h"
#include "font_test_util.h"
#include "render/render_device.h"
#include "render/renderer.h"
#include "render/viewport.h"
#include "scene/element_ops.h"
#include "scene/scene_file.h"
#include "scene/scene_render.h"
#include "scene_test_util.h"

namespace {

constexpr int kScreenW = 64, kScreenH = 48;

// Reads one element "O name / D w h" into the scene and returns it.
MElement* Add(MScene* scene, const char* name, float w, float h, float x = 0, float y = 0, float z = 0) {
  std::string lines = std::string("O ") + name + "\nD " + std::to_string(w) + " " + std::to_string(h) + "\n.\n";
  MReadSceneLines(scene, lines.c_str(), lines.size());
  MElement* e = scene->elements[scene->elements.Count() - 1];
  e->channels[kChannelX] = x;
  e->channels[kChannelY] = y;
  e->channels[kChannelZ] = z;
  return e;
}

struct RenderWorld : TestWorld {
  MSceneRenderer renderer;
  RenderWorld() {
    world.Settings().screenWidth = kScreenW;
    world.Settings().screenHeight = kScreenH;
  }
  void Update(MScene* scene) { renderer.UpdateScene(scene, true); }
};

TEST(SceneRender, InheritBitsAndMirroredParents) {
  RenderWorld t;
  MScene* scene = t.EmptyScene();
  MElement* parent = Add(scene, "parent", 10, 10, 100, 100);
  parent->channels[kChannelAngle] = 90;
  MElement* keeps = Add(scene, "keeps", 10, 10, 20, 0);
  keeps->channels[kChannelAngle] = 15;
  MElement* turns = Add(scene, "turns", 10, 10, 20, 0);
  turns->channels[kChannelAngle] = 15;
  turns->visual->kind |= kVisualInheritAngle;
  MSetParent(keeps, parent);
  MSetParent(turns, parent);
  t.Update(scene);
  // Without bit 0x1 the child keeps its own angle; its position still turns around the parent.
  EXPECT_FLOAT_EQ(keeps->absAngle, 15);
  EXPECT_FLOAT_EQ(turns->absAngle, 105);
  EXPECT_NEAR(keeps->absX, 100, 1e-3);
  EXPECT_NEAR(keeps->absY, 80, 1e-3);

  // A parent mirrored on x negates its children's angles (before the inherited angle is added).
  parent->channels[kChannelAngle] = 0;
  parent->channels[kChannelScaleX] = -1;
  parent->dirty = 1;
  t.Update(scene);
  EXPECT_FLOAT_EQ(keeps->absAngle, -15);
  EXPECT_FLOAT_EQ(turns->absAngle, -15);
  EXPECT_NEAR(keeps->absX, 80, 1e-3);
  // Mirrored on both axes the product is positive again: angles keep their sign.
  parent->channels[kChannelScaleY] = -1;
  parent->dirty = 1;
  t.Update(scene);
  EXPECT_FLOAT_EQ(keeps->absAngle, 15);
}

TEST(SceneRender, OnlyChangedElementsAreRecomputed) {
  RenderWorld t;
  MScene* scene = t.EmptyScene();
  MElement* parent = Add(scene, "parent", 10, 10, 5, 5);
  MElement* child = Add(scene, "child", 10, 10, 1, 1);
  MElement* other = Add(scene, "other", 10, 10, 7, 7);
  MSetParent(child, parent);
  t.Update(scene);
  EXPECT_EQ(scene->view.changed.Count(), 3u);
  t.Update(scene);
  EXPECT_EQ(scene->view.changed.Count(), 0u);
  // A dirty parent brings its child along, in hierarchy order; a channel written without the dirty byte
  // waits for it.
  other->channels[kChannelX] = 50;
  parent->channels[kChannelX] = 10;
  parent->dirty = 1;
  t.Update(scene);
  ASSERT_EQ(scene->view.changed.Count(), 2u);
  EXPECT_EQ(scene->view.changed[0], parent);
  EXPECT_EQ(scene->view.changed[1], child);
  EXPECT_FLOAT_EQ(child->absX, 11);
  EXPECT_FLOAT_EQ(other->absX, 7);
  EXPECT_EQ(child->dirty, 0);
}

TEST(SceneRender, EqualDepthKeepsFileOrder) {
  RenderWorld t;
  MScene* scene = t.EmptyScene();
  const float depths[] = {5, 1, 5, 0, 5, 1};
  std::vector<MElement*> made;
  for (size_t i = 0; i < std::size(depths); ++i) made.push_back(Add(scene, ("e" + std::to_string(i)).c_str(), 1, 1, 0, 0, depths[i]));
  t.Update(scene);
  const int expected[] = {3, 1, 5, 0, 2, 4};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(scene->elements[i], made[expected[i]]) << i;
    EXPECT_EQ(scene->elements[i]->index, i);
  }
}

TEST(SceneRender, ShuffledLargeTableSortsStably) {
  // Reversed depths are the insertion sort's worst case: the sort must switch to merging and still keep
  // equal depths in file order.
  RenderWorld t;
  MScene* scene = t.EmptyScene();
  constexpr int kCount = 3000;
  for (int i = 0; i < kCount; ++i) Add(scene, ("e_" + std::to_string(i)).c_str(), 1, 1, 0, 0, static_cast<float>((kCount - i) / 3));
  std::vector<MElement*> fileOrder(scene->elements.begin(), scene->elements.end());
  t.Update(scene);
  for (size_t i = 1; i < scene->elements.Count(); ++i) {
    const MElement* a = scene->elements[i - 1];
    const MElement* b = scene->elements[i];
    ASSERT_LE(a->absZ, b->absZ) << i;
    if (a->absZ == b->absZ) {
      size_t fa = std::find(fileOrder.begin(), fileOrder.end(), a) - fileOrder.begin();
      size_t fb = std::find(fileOrder.begin(), fileOrder.end(), b) - fileOrder.begin();
      ASSERT_LT(fa, fb) << i;
    }
  }
}

TEST(SceneRender, CameraScaleFloorAndCameraElement) {
  RenderWorld t;
  MScene* scene = t.EmptyScene();
  scene->Var(kVarCameraScale) = MValue::Number(0);
  t.Update(scene);
  EXPECT_FLOAT_EQ(scene->cameraTransform.sx, 0.001f);
  EXPECT_FLOAT_EQ(scene->cameraTransform.sy, 0.001f);
  // Scale about the screen centre: translation = (0 - 32) * 0.001 + 32.
  EXPECT_NEAR(scene->cameraTransform.tx, 31.968f, 1e-4);
  scene->Var(kVarCameraScale) = MValue::Text(Intern("zero"));
  t.Update(scene);
  EXPECT_FLOAT_EQ(scene->cameraTransform.sx, 0.001f);

  // A camera element half the screen wide, 8 pixels right of the centre: everything is drawn twice as
  // large around it; `camera_x` then moves the view in scene pixels after scaling.
  scene->Var(kVarCameraScale) = MValue::Number(1);
  MElement* camera = Add(scene, "camera", kScreenW / 2, kScreenH / 2, kScreenW / 2 + 8, kScreenH / 2);
  scene->camera = camera;
  t.Update(scene);
  EXPECT_FLOAT_EQ(scene->cameraTransform.sx, 2);
  EXPECT_FLOAT_EQ(scene->view.offsetX, -8);
  // The camera element's position lands on the screen centre.
  const MSceneCamera& c = scene->cameraTransform;
  EXPECT_NEAR(c.tx + c.sx * c.c * camera->absX, kScreenW / 2, 1e-3);
  scene->Var(kVarCameraX) = MValue::Number(4);
  t.Update(scene);
  EXPECT_FLOAT_EQ(scene->view.offsetX, -12);
  EXPECT_NEAR(c.tx + c.sx * camera->absX, kScreenW / 2 - 8, 1e-3);
}

TEST(SceneRender, ParallaxFollowsThePreviousCamera) {
  RenderWorld t;
  MScene* scene = t.EmptyScene();
  MElement* far = Add(scene, "far", 4, 4, 10, 10);
  far->parallaxX = 128;  // factor 0.5
  far->parallaxY = -256;  // factor -1
  scene->Var(kVarCameraX) = MValue::Number(20);
  t.Update(scene);
  // The first update sees the camera before it: offset 0 -> (0 - 32) * 0.5.
  EXPECT_FLOAT_EQ(far->absX, 10 - 16);
  EXPECT_FLOAT_EQ(far->absY, 10 + 24);
  EXPECT_EQ(far->dirty, 1);  // parallax elements are recomputed every update
  t.Update(scene);
  EXPECT_FLOAT_EQ(far->absX, 10 + (-20 - 32) * 0.5f);
}

TEST(SceneRender, PointerUsesTheInverseCameraRotation) {
  RenderWorld t;
  MScene* scene = t.EmptyScene();
  MElement* camera = Add(scene, "camera", kScreenW, kScreenH, kScreenW / 2, kScreenH / 2);
  scene->camera = camera;
  struct Case {
    float angle, scale, worldX, worldY;
  } cases[] = {{0, 1, 10, 20}, {90, 1, 10, 20}, {-90, 2, 3, -7}, {30, 0.5f, 40, 5}};
  for (const Case& k : cases) {
    camera->channels[kChannelAngle] = k.angle;
    camera->dirty = 1;
    scene->Var(kVarCameraScale) = MValue::Number(k.scale);
    t.Update(scene);
    const MSceneCamera& c = scene->cameraTransform;
    const float screenX = c.tx + c.sx * c.c * k.worldX + c.sy * c.n * k.worldY;
    const float screenY = c.ty - c.sx * c.n * k.worldX + c.sy * c.c * k.worldY;
    MScenePointerPosition(scene, screenX, screenY);
    EXPECT_NEAR(scene->view.pointerX, k.worldX, 1e-3) << k.angle;
    EXPECT_NEAR(scene->view.pointerY, k.worldY, 1e-3) << k.angle;
    EXPECT_NEAR(scene->Var(kVarPointerX).number, k.worldX, 1e-3);
  }
  // At angle 0 this is (pointer - translation) / scale.
  camera->channels[kChannelAngle] = 0;
  camera->dirty = 1;
  scene->Var(kVarCameraScale) = MValue::Number(2);
  t.Update(scene);
  MScenePointerPosition(scene, 50, 30);
  EXPECT_NEAR(scene->view.pointerX, (50 - scene->cameraTransform.tx) / 2, 1e-4);
}

TEST(SceneRender, HoverPairsAndTextReveal) {
  RenderWorld t;
  MScene* scene = t.EmptyScene();
  MElement* button = Add(scene, "button", 10, 10, 20, 20);
  MElement* glow = Add(scene, "glow", 10, 10, 20, 20);
  MSetHoverPartner(button, glow, 2.0f);
  t.renderer.Input().underPointer = button;
  for (int i = 0; i < 5; ++i) t.Update(scene);
  // Five updates under the pointer: amount 0.5, scale (2 - 1) x 0.5 + 1, partner at half alpha.
  EXPECT_NEAR(button->absSx, 1.5f, 1e-4);
  EXPECT_NEAR(glow->effectiveAlpha, 512, 1);
  t.renderer.Input().underPointer = nullptr;
  MSetHoverPartner(button, nullptr, 0.0f);  // removed: released once faded out
  for (int i = 0; i < 5; ++i) t.Update(scene);
  EXPECT_TRUE(scene->hoverPairs.empty());
  EXPECT_FLOAT_EQ(button->absSx, 1.0f);

  // Text reveal: chars_speed per update until the text's length, then 0 (all shown) and off the list.
  static size_t length = 5;
  t.renderer.Hooks().textLength = [](const MElement*, void*) { return length; };
  button->charsSpeed = 2 * 1024;
  MSetCharsCount(button, 0.5f);
  t.Update(scene);
  EXPECT_FLOAT_EQ(button->charsCount, 2.5f);
  t.Update(scene);
  EXPECT_FLOAT_EQ(button->charsCount, 4.5f);
  t.Update(scene);
  EXPECT_FLOAT_EQ(button->charsCount, 0.0f);
  EXPECT_EQ(scene->revealing.Count(), 0u);
}

TEST(SceneRender, TakenObjectFollowsThePointer) {
  RenderWorld t;
  MScene* scene = t.EmptyScene();
  MElement* item = Add(scene, "item", 10, 10, 5, 5, 3);
  MElement* area = Add(scene, "area", 40, 20, 30, 30);
  scene->Var(kVarCameraScale) = MValue::Number(2);
  t.Update(scene);  // the camera the pointer goes through
  const MSceneCamera camera = scene->cameraTransform;
  MSceneRenderInput& in = t.renderer.Input();
  in.takenObject = item;
  in.takeMode = 3;
  in.pointerX = 40;
  in.pointerY = 30;
  in.grabOffsetX = 2;
  in.takenOffsetX = 1;
  item->variables.Set(Intern("Taken_offset_x"), MValue::Number(3));
  item->variables.Set(Intern("Taken_offset_y"), MValue::Text(Intern("not a number")));
  item->variables.Set(Intern("taken_scale"), MValue::Number(1.5));
  item->dirty = 1;
  t.Update(scene);
  EXPECT_NEAR(item->absX, (40 + 2 + 1 + 3 - camera.tx) / 2, 1e-4);
  EXPECT_NEAR(item->absY, (30 - camera.ty) / 2, 1e-4);
  EXPECT_FLOAT_EQ(item->absZ, 3 - 10000);
  EXPECT_FLOAT_EQ(item->absW, 15);
  EXPECT_EQ(scene->elements[0], item);  // lowered in front of everything
  // Held inside the box of its move area (10..50, 20..40), and followed again in the next update.
  item->variables.Set(Intern("move_area"), area->self);
  in.pointerX = 400;
  t.Update(scene);
  EXPECT_FLOAT_EQ(item->absX, 50);
  // Selected by a tap (mode 2) it stays in place, 1.2 times larger.
  in.takeMode = 2;
  t.Update(scene);
  EXPECT_FLOAT_EQ(item->absX, 5);
  EXPECT_FLOAT_EQ(item->absW, 12);
}

TEST(SceneRender, VideoPlaysOnlyWithEmissionAndAdvancesOnlyWhileRunning) {
  RenderWorld t;
  MScene* scene = t.EmptyScene();
  MElement* movie = Add(scene, "movie_intro", 10, 10);
  MImageAsset stand("intro.ogv");  // any asset: the hook decides what playing means
  movie->visual->video = &stand;
  static int plays, advances, calls;
  plays = advances = calls = 0;
  t.renderer.Hooks().updateVideo = [](MElement*, bool play, bool advance, void*) {
    ++calls;
    plays += play;
    advances += advance;
  };
  struct Case {
    float emission;
    bool visible, running;
    int play, advance;
  } cases[] = {{0.0f, true, true, 0, 0}, {0.49f, true, true, 0, 0}, {0.5f, true, true, 1, 1},
               {1.0f, true, false, 1, 0}, {1.0f, false, true, 0, 0}};
  for (const Case& k : cases) {
    plays = advances = calls = 0;
    movie->channels[kChannelEmission] = k.emission;
    movie->flags = k.visible ? (movie->flags | kElementVisible) : (movie->flags & ~uint32_t(kElementVisible));
    movie->dirty = 1;
    scene->running = k.running;
    t.Update(scene);
    EXPECT_EQ(calls, 1) << k.emission;
    EXPECT_EQ(plays, k.play) << k.emission << " " << k.visible;
    EXPECT_EQ(advances, k.advance) << k.emission << " " << k.running;
    EXPECT_EQ(scene->running, 0);
  }
}

// ---- drawing on the software device ----

class SceneDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    viewport = std::make_unique<MViewport>();
    ASSERT_TRUE(viewport->CreateWindow(kScreenW, kScreenH, kScreenW, kScreenH, false));
    renderer = std::make_unique<MRenderer>();
    ASSERT_TRUE(renderer->Create(viewport.get()));
    game.Write("data/red.tga", SolidTga(4, 4, 255, 0, 0));
    game.Write("data/blue.tga", SolidTga(4, 4, 0, 0, 255));
  }
  void TearDown() override {
    images.clear();
    renderer.reset();
    viewport.reset();
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  MImageAsset* Image(const char* path) {
    images.push_back(std::make_unique<MImageAsset>(path));
    EXPECT_TRUE(images.back()->Load()) << path;
    return images.back().get();
  }
  // Draws one frame with `draw` on opaque black, the way a presented frame starts, and reads it back.
  template <typename F>
  std::vector<uint8_t> Frame(F draw) {
    renderer->ResetCamera();
    renderer->ResetClipToOutput();
    renderer->Device()->Clear(MColor{0, 0, 0, 255});
    draw();
    renderer->Flush(false);
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    EXPECT_TRUE(renderer->ReadFrame(&rgba, &w, &h));
    EXPECT_EQ(w, kScreenW);
    rgba.resize(static_cast<size_t>(kScreenW) * kScreenH * 4);
    return rgba;
  }
  static const uint8_t* Pixel(const std::vector<uint8_t>& rgba, int x, int y) { return &rgba[(y * kScreenW + x) * 4]; }

  TestGame game;
  RenderWorld t;
  std::unique_ptr<MViewport> viewport;
  std::unique_ptr<MRenderer> renderer;
  std::vector<std::unique_ptr<MImageAsset>> images;
};

TEST_F(SceneDraw, OverlappingSpritesSmallerDepthInFront) {
  MScene* scene = t.EmptyScene();
  MElement* red = Add(scene, "red", 20, 20, 20, 20, 5);
  MElement* blue = Add(scene, "blue", 20, 20, 30, 30, 1);
  red->visual->image = Image("data/red.tga");
  blue->visual->image = Image("data/blue.tga");
  t.Update(scene);
  auto rgba = Frame([&] {
    t.renderer.QueueScene(scene, 1, 0, true);
    t.renderer.DrawQueued();
  });
  const struct {
    int x, y;
    uint8_t r, g, b;
  } expect[] = {{15, 15, 255, 0, 0}, {25, 25, 0, 0, 255}, {35, 35, 0, 0, 255}, {2, 2, 0, 0, 0}, {29, 12, 255, 0, 0}};
  for (const auto& k : expect) {
    const uint8_t* p = Pixel(rgba, k.x, k.y);
    EXPECT_EQ(p[0], k.r) << k.x << "," << k.y;
    EXPECT_EQ(p[1], k.g) << k.x << "," << k.y;
    EXPECT_EQ(p[2], k.b) << k.x << "," << k.y;
  }
  // Half alpha over the black background; the tint multiplies the colour.
  blue->scriptAlpha = 512;
  blue->dirty = 1;
  red->flags |= kElementTinted;
  red->tint[0] = 128;
  red->dirty = 1;
  t.Update(scene);
  rgba = Frame([&] {
    t.renderer.QueueScene(scene, 1, 0, true);
    t.renderer.DrawQueued();
  });
  EXPECT_NEAR(Pixel(rgba, 35, 35)[2], 128, 2);
  EXPECT_NEAR(Pixel(rgba, 15, 15)[0], 128, 2);
}

TEST_F(SceneDraw, ClippingHidesWhatLiesBehindOnlyAtFullAlpha) {
  MScene* scene = t.EmptyScene();
  MElement* clipping = Add(scene, "clipping", kScreenW, kScreenH, kScreenW / 2, kScreenH / 2, 10);
  clipping->visual->image = Image("data/blue.tga");
  MElement* behind = Add(scene, "behind", 8, 8, 10, 10, 20);
  behind->visual->image = Image("data/red.tga");
  MElement* front = Add(scene, "front", 8, 8, 40, 10, 0);
  front->visual->image = Image("data/red.tga");
  t.Update(scene);
  struct Case {
    float alpha;
    int drawStart;
    uint32_t drawn;
  } cases[] = {{1.0f, 1, 2}, {0.5f, -1, 3}};
  for (const Case& k : cases) {
    t.renderer.ResetStats();
    Frame([&] {
      t.renderer.QueueScene(scene, k.alpha, 0, false);
      EXPECT_EQ(scene->view.drawStart, k.drawStart);
      t.renderer.DrawScene(scene);
    });
    EXPECT_EQ(t.renderer.Stats().elementsDrawn, k.drawn) << k.alpha;
  }
  // Not named `clipping` but showing the `black` image of `images` it still starts the draw; with image
  // mode 1 or turned by a degree it does not.
  MImageAsset* black = clipping->visual->image;
  t.renderer.Input().blackImage = black;
  clipping->name = Intern("cover");
  EXPECT_EQ(t.renderer.FindDrawStart(scene), 1);
  clipping->imageMode = 1;
  EXPECT_EQ(t.renderer.FindDrawStart(scene), -1);
  clipping->imageMode = 0;
  clipping->channels[kChannelAngle] = 1;
  clipping->dirty = 1;
  t.Update(scene);
  EXPECT_EQ(t.renderer.FindDrawStart(scene), -1);
}

TEST_F(SceneDraw, QueueSkipsScenesHiddenUnderAFullScreenScene) {
  MScene* play = t.EmptyScene("play");
  MScene* hud = t.EmptyScene("hud");
  MScene* overlay = t.EmptyScene("overlay");
  Add(play, "bg", 8, 8, 10, 10)->visual->image = Image("data/red.tga");
  Add(hud, "clipping", kScreenW, kScreenH, kScreenW / 2, kScreenH / 2)->visual->image = Image("data/blue.tga");
  Add(overlay, "top", 8, 8, 10, 10)->visual->image = Image("data/red.tga");
  for (MScene* s : {play, hud, overlay}) t.Update(s);
  auto rgba = Frame([&] {
    t.renderer.ResetStats();
    t.renderer.QueueScene(play, 1, 0, true);
    t.renderer.QueueScene(hud, 1, 0, true);
    t.renderer.QueueScene(overlay, 1, 0, true);
    EXPECT_FALSE(t.renderer.HasFullScreenDrawStart(play));
    EXPECT_TRUE(t.renderer.HasFullScreenDrawStart(hud));
    t.renderer.DrawQueued();
  });
  EXPECT_EQ(t.renderer.Stats().elementsDrawn, 2u);  // the hud's cover and the overlay, not the play scene
  EXPECT_EQ(Pixel(rgba, 40, 40)[2], 255);
  EXPECT_EQ(t.renderer.QueuedCount(), 0);
  // A splash draw: one element by itself.
  t.renderer.ResetStats();
  t.renderer.DrawElement(overlay, overlay->elements[0]);
  EXPECT_EQ(t.renderer.Stats().elementsDrawn, 1u);
  // Queued at half alpha the hud no longer covers anything.
  t.renderer.ResetStats();
  t.renderer.QueueScene(play, 1, 0, true);
  t.renderer.QueueScene(hud, 0.5f, 0, true);
  t.renderer.DrawQueued();
  EXPECT_EQ(t.renderer.Stats().elementsDrawn, 2u);
}

TEST_F(SceneDraw, RenderTargetGroupDrawsIntoItsTexture) {
  MScene* scene = t.EmptyScene();
  MElement* target = Add(scene, "rtt_view", 16, 16, 32, 24);
  MImageAsset targetImage("rtt_view");
  targetImage.SetRenderTarget(true, 16, 16);
  ASSERT_TRUE(targetImage.Load());
  target->visual->image = &targetImage;
  MGroup* group = scene->FindOrCreateGroup(Intern("rtt_view"));
  group->renderTarget = 1;
  target->targetGroup = group;
  // The member sits at the target's position: it fills the target's centre, and nothing is drawn of it
  // in the scene itself (its picture appears through the target).
  MElement* member = Add(scene, "member", 8, 8, 32, 24);
  member->visual->image = Image("data/red.tga");
  member->renderTarget = target;
  group->members.Append(member);
  t.Update(scene);
  auto rgba = Frame([&] {
    t.renderer.ResetStats();
    t.renderer.QueueScene(scene, 1, 0, true);
    t.renderer.DrawQueued();
  });
  EXPECT_EQ(t.renderer.Stats().targetsRendered, 1u);
  EXPECT_EQ(Pixel(rgba, 32, 24)[0], 255);  // member's red in the middle of the target
  EXPECT_EQ(Pixel(rgba, 26, 18)[0], 0);    // target's transparent border
  targetImage.Unload();
}

TEST_F(SceneDraw, ImageFormsAndCrop) {
  MScene* scene = t.EmptyScene();
  MElement* e = Add(scene, "panel", 30, 30, 32, 24);
  e->visual->image = Image("data/red.tga");
  t.Update(scene);
  struct Case {
    const char* what;
    int xstretch, hStrips, vStrips;
    uint32_t triangles;
  } cases[] = {{"quad", 0, 0, 0, 2},        {"nine-patch", 1, 0, 0, 18}, {"three columns", -2, 0, 0, 6},
               {"4 strips", 0, 4, 0, 8},    {"3 strips down", 0, 0, 3, 6}, {"one strip is a quad", 0, 1, 0, 2}};
  for (const Case& k : cases) {
    e->xstretch = static_cast<int8_t>(k.xstretch);
    e->visual->hStrips = static_cast<uint8_t>(k.hStrips);
    e->visual->vStrips = static_cast<uint8_t>(k.vStrips);
    renderer->ResetStats();
    auto rgba = Frame([&] { t.renderer.DrawScene(scene); });
    EXPECT_EQ(renderer->Stats().triangles, k.triangles) << k.what;
    EXPECT_EQ(renderer->Stats().batches, 1u) << k.what;
    EXPECT_EQ(Pixel(rgba, 32, 24)[0], 255) << k.what;
  }
  // crop_offset_x on the element itself clips to its own rectangle moved left: the bar shows its left
  // part only (17..47 shifted by -15 leaves 17..32).
  e->xstretch = 0;
  e->visual->hStrips = e->visual->vStrips = 0;
  e->variables.Set(Intern("crop_offset_x"), MValue::Number(-15));
  auto rgba = Frame([&] { t.renderer.DrawScene(scene); });
  EXPECT_EQ(Pixel(rgba, 25, 24)[0], 255);
  EXPECT_EQ(Pixel(rgba, 40, 24)[0], 0);
}

TEST_F(SceneDraw, FramesAllocateNothing) {
  MScene* scene = t.EmptyScene();
  std::vector<MElement*> sprites;
  for (int i = 0; i < 40; ++i) {
    MElement* e = Add(scene, ("s_" + std::to_string(i)).c_str(), 6, 6, 0, 0, static_cast<float>(i % 5));
    e->visual->image = Image(i % 2 ? "data/red.tga" : "data/blue.tga");
    if (i % 7 == 0) e->visual->hStrips = 3;
    if (i % 11 == 0) e->xstretch = 1;
    if (i > 0) MSetParent(e, sprites[0]);
    sprites.push_back(e);
  }
  MSetHoverPartner(sprites[3], sprites[4], 1.5f);
  sprites[5]->parallaxX = 64;
  sprites[6]->variables.Set(Intern("crop_offset_x"), MValue::Number(-2));
  auto frame = [&](int n) {
    for (size_t i = 0; i < sprites.size(); ++i) {
      sprites[i]->channels[kChannelX] = static_cast<float>((i * 13 + n) % kScreenW);
      sprites[i]->channels[kChannelZ] = static_cast<float>((i * 7 + n) % 9);  // depths reshuffle every frame
      sprites[i]->dirty = 1;
    }
    t.renderer.Input().underPointer = sprites[n % 40];
    scene->running = 1;
    t.renderer.UpdateScene(scene, true);
    t.renderer.QueueScene(scene, 1, 0.25f, true);
    t.renderer.DrawQueued();
    renderer->Flush(false);
  };
  for (int n = 0; n < 3; ++n) frame(n);  // lists reach their size
  const long before = g_allocations.load();
  for (int n = 3; n < 20; ++n) frame(n);
  EXPECT_EQ(g_allocations.load() - before, 0);
}

// Laying out and drawing text allocates nothing: whatever the text, the layout works in its own buffers.
class CountingSink : public MGlyphSink {
 public:
  void Glyph(const MFontBitmapType&, const MGlyph&, float, float, float, float, MColor) override { ++glyphs; }
  long glyphs = 0;
};

TEST(TextDrawing, AllocatesNothingPerFrame) {
  auto font = MonoFont();
  auto layout = std::make_unique<MTextLayout>();
  CountingSink sink;
  MTextBox box;
  box.boxWidth = 200;
  box.align = 22;
  box.outlineColor = {0, 0, 0, 255};
  const std::string text = "{cFF8000}Schlüssel{/c} and a long line of words that wraps\nあいうえおかきくけこ " +
                           std::string(5000, 'x');
  MDrawTextBox(layout.get(), font.get(), text.c_str(), box, &sink);
  const long before = g_allocations.load();
  for (int frame = 0; frame < 20; ++frame) MDrawTextBox(layout.get(), font.get(), text.c_str(), box, &sink);
  EXPECT_EQ(g_allocations.load() - before, 0);
  EXPECT_GT(sink.glyphs, 20 * 4000);
}

}  // namespace
