// The input object: the engine key table, events posted to the queue, hand-over edges, and the mapping of
// window points onto the game screen.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>

#include "app/input.h"
#include "core/event.h"
#include "core/system.h"
#include "render/viewport.h"

namespace {

SDL_Event Button(uint32_t type, uint8_t button, int x, int y) {
  SDL_Event event{};
  event.type = type;
  event.button.button = button;
  event.button.x = x;
  event.button.y = y;
  return event;
}

SDL_Event KeyEvent(uint32_t type, SDL_Scancode scancode) {
  SDL_Event event{};
  event.type = type;
  event.key.keysym.scancode = scancode;
  return event;
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override { MSystem::Get().Events().ClearPending(); }
  void TearDown() override { MSystem::Get().Events().ClearPending(); }
  static MEventQueue& Queue() { return MSystem::Get().Events(); }
};

TEST_F(InputTest, EdgesReachTheEngineOncePerPass) {
  MInput input(640, 480);
  MEngineInput engine;
  input.HandleEvent(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20), true);
  input.HandOver(&engine);
  EXPECT_EQ(engine.mouseHeld[0], 1);
  EXPECT_EQ(engine.mousePressed[0], 1);
  EXPECT_EQ(engine.mouseX, 10.0f);
  EXPECT_EQ(engine.mouseY, 20.0f);
  // The engine clears its one-frame flags; a pass without a change hands over no new edge.
  engine.ClearOneFrame();
  input.HandOver(&engine);
  EXPECT_EQ(engine.mousePressed[0], 0);
  EXPECT_EQ(engine.mouseHeld[0], 1);
  // A press and release within one pass make no edge; the middle button is not handed over.
  input.HandleEvent(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 0, 0), true);
  input.HandleEvent(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 0, 0), true);
  input.HandleEvent(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 0, 0), true);
  input.HandleEvent(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 3, 4), true);
  input.HandOver(&engine);
  EXPECT_EQ(engine.mouseReleased[0], 1);
  EXPECT_EQ(engine.mouseHeld[0], 0);
  EXPECT_TRUE(input.MiddleHeld());
  for (int slot = 1; slot < MEngineInput::kButtons; ++slot) EXPECT_EQ(engine.mousePressed[slot], 0) << slot;
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 7;
  motion.motion.y = 9;
  input.HandleEvent(motion, true);
  input.HandOver(&engine);
  EXPECT_EQ(engine.mouseX, 7.0f);
  EXPECT_EQ(engine.mouseY, 9.0f);
}

TEST_F(InputTest, ThePointerStartsAtTheScreenCentreUntilTheFirstMotion) {
  MInput input(1024, 768);
  EXPECT_EQ(input.MouseX(), 512.0f);
  EXPECT_EQ(input.MouseY(), 384.0f);
  EXPECT_FALSE(input.PositionKnown());
  input.MoveTo(1.0f, 2.0f);
  EXPECT_TRUE(input.PositionKnown());
  input.MoveTo(NAN, 5.0f);  // a broken point is not taken
  EXPECT_EQ(input.MouseX(), 1.0f);
}

TEST_F(InputTest, KeyTableCoversTheEngineCodes) {
  struct Case {
    SDL_Scancode scancode;
    int key;
  } cases[] = {
      {SDL_SCANCODE_LEFT, 1},       {SDL_SCANCODE_SPACE, 5},      {SDL_SCANCODE_KP_ENTER, 9},
      {SDL_SCANCODE_F1, 12},        {SDL_SCANCODE_F12, 23},       {SDL_SCANCODE_ESCAPE, 26},
      {SDL_SCANCODE_A, 27},         {SDL_SCANCODE_Z, 52},         {SDL_SCANCODE_0, 53},
      {SDL_SCANCODE_1, 54},         {SDL_SCANCODE_9, 62},         {SDL_SCANCODE_KP_0, 63},
      {SDL_SCANCODE_KP_9, 72},      {SDL_SCANCODE_KP_MEMMULTIPLY, 73}, {SDL_SCANCODE_KP_DECIMAL, 76},
      {SDL_SCANCODE_CLEAR, 78},     {SDL_SCANCODE_APPLICATION, 83}, {SDL_SCANCODE_SEMICOLON, 86},
      {SDL_SCANCODE_APOSTROPHE, 96}, {SDL_SCANCODE_PAGEDOWN, 103},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MEngineKeyOfScancode(c.scancode), c.key) << SDL_GetScancodeName(c.scancode);
    EXPECT_EQ(MScancodeOfEngineKey(c.key), int(c.scancode)) << c.key;
  }
  // Every code maps to a distinct scancode and back.
  for (int key = 1; key < kEngineKeyCount; ++key) EXPECT_EQ(MEngineKeyOfScancode(MScancodeOfEngineKey(key)), key) << key;
  EXPECT_EQ(MEngineKeyOfScancode(SDL_SCANCODE_F13), 0);
  EXPECT_EQ(MEngineKeyOfScancode(-5), 0);
  EXPECT_EQ(MEngineKeyOfScancode(100000), 0);
  EXPECT_EQ(MScancodeOfEngineKey(104), 0);
}

TEST_F(InputTest, KeysTextAndWheelArePostedAsEngineEvents) {
  MInput input(640, 480);
  // The key and the character are both posted.
  input.HandleEvent(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_A), true);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  strcpy(text.text.text, "a");
  input.HandleEvent(text, true);
  ASSERT_EQ(Queue().PendingCount(), 2u);
  EXPECT_EQ(Queue().PendingAt(0)->type, uint32_t(kEventKey));
  EXPECT_EQ(Queue().PendingAt(0)->code, -27);
  EXPECT_EQ(Queue().PendingAt(1)->code, 97);
  EXPECT_TRUE(input.KeyHeld(27));
  input.HandleEvent(KeyEvent(SDL_KEYUP, SDL_SCANCODE_A), true);
  EXPECT_FALSE(input.KeyHeld(27));
  EXPECT_EQ(Queue().PendingCount(), 2u);  // a release posts nothing
  Queue().ClearPending();

  // A character outside the basic plane posts its first UTF-16 unit.
  strcpy(text.text.text, "\xF0\x9F\x98\x80");
  input.HandleEvent(text, true);
  ASSERT_EQ(Queue().PendingCount(), 1u);
  EXPECT_EQ(Queue().PendingAt(0)->code, 0xD83D);
  Queue().ClearPending();

  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = 1;
  input.HandleEvent(wheel, true);
  wheel.wheel.y = -1;
  input.HandleEvent(wheel, true);
  wheel.wheel.y = 1;
  wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  input.HandleEvent(wheel, true);
  ASSERT_EQ(Queue().PendingCount(), 3u);
  EXPECT_EQ(Queue().PendingAt(0)->type, uint32_t(kEventWheel));
  EXPECT_EQ(Queue().PendingAt(0)->wheelDelta, 32);
  EXPECT_EQ(Queue().PendingAt(1)->wheelDelta, -32);
  EXPECT_EQ(Queue().PendingAt(2)->wheelDelta, -32);
  Queue().ClearPending();
  input.Wheel(1000000, true);  // a huge turn stays within the event's field
  EXPECT_EQ(Queue().PendingAt(0)->wheelDelta, 32000);
  Queue().ClearPending();

  // Without a ready engine text and wheel post nothing; key presses wait in the queue.
  input.HandleEvent(text, false);
  input.HandleEvent(wheel, false);
  input.HandleEvent(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE), false);
  input.HandleEvent(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_F13), false);  // not in the table
  ASSERT_EQ(Queue().PendingCount(), 1u);
  EXPECT_EQ(Queue().PendingAt(0)->code, -26);
}

TEST_F(InputTest, KeyEdgesAreHandedOver) {
  MInput input(640, 480);
  MEngineInput engine;
  input.Key(SDL_SCANCODE_ESCAPE, true);
  input.HandOver(&engine);
  EXPECT_EQ(engine.keyPressed[26], 1);
  EXPECT_EQ(engine.keyHeld[26], 1);
  engine.ClearOneFrame();
  input.Key(SDL_SCANCODE_ESCAPE, true);  // auto-repeat: no new edge
  input.HandOver(&engine);
  EXPECT_EQ(engine.keyPressed[26], 0);
  input.Key(SDL_SCANCODE_ESCAPE, false);
  input.HandOver(&engine);
  EXPECT_EQ(engine.keyReleased[26], 1);
  EXPECT_EQ(engine.keyHeld[26], 0);
}

// Window points on the game screen for a game of 1024 x 768: the four aspect modes, windows whose real
// size differs from the one asked for, high-density outputs, the letterbox offsets.
TEST_F(InputTest, WindowPointsLandOnTheGameScreen) {
  struct Case {
    const char* what;
    int aspect, windowW, windowH, outputW, outputH;
    int wx, wy;
    float gx, gy;
  } cases[] = {
      {"same size", kAspectOff, 1024, 768, 1024, 768, 100, 200, 100, 200},
      {"off: stretched full screen", kAspectOff, 1920, 1080, 1920, 1080, 960, 540, 512, 384},
      {"fit: bars left and right", kAspectFit, 1920, 1080, 1920, 1080, 240, 0, 0, 0},
      {"fit: bottom right corner", kAspectFit, 1920, 1080, 1920, 1080, 1680, 1080, 1024, 768},
      {"fit: a point in the left bar", kAspectFit, 1920, 1080, 1920, 1080, 100, 540, -99.5556f, 384},
      {"fit: narrow, bars top and bottom", kAspectFit, 1280, 1024, 1280, 1024, 640, 32, 512, 0},
      {"fill: cropped top and bottom", kAspectFill, 1920, 1080, 1920, 1080, 960, 0, 512, 96},
      {"fit to height: cropped sides", kAspectFitHeight, 1280, 1024, 1280, 1024, 0, 512, 31.5f, 384},
      {"window manager resized it", kAspectFit, 800, 600, 800, 600, 400, 300, 512, 384},
      {"high density: twice the pixels", kAspectFit, 960, 540, 1920, 1080, 480, 270, 512, 384},
      {"high density with bars", kAspectFit, 960, 540, 1920, 1080, 120, 0, 0, 0},
  };
  for (const Case& c : cases) {
    MViewportLayout layout = MComputeViewport(1024, 768, c.outputW, c.outputH, c.aspect);
    MPointerMapping m;
    m.windowWidth = c.windowW;
    m.windowHeight = c.windowH;
    m.outputWidth = c.outputW;
    m.outputHeight = c.outputH;
    m.offsetX = layout.offsetX;
    m.offsetY = layout.offsetY;
    m.scaleX = layout.scaleX;
    m.scaleY = layout.scaleY;
    float gx = 0, gy = 0;
    MWindowToGame(m, c.wx, c.wy, &gx, &gy);
    EXPECT_NEAR(gx, c.gx, 0.01f) << c.what;
    EXPECT_NEAR(gy, c.gy, 0.01f) << c.what;
    // And back, within one window point.
    int wx = 0, wy = 0;
    MGameToWindow(m, gx, gy, &wx, &wy);
    EXPECT_NEAR(wx, c.wx, 1) << c.what;
    EXPECT_NEAR(wy, c.wy, 1) << c.what;
  }
  // Nothing divides by zero; an intermediate target of game size takes output pixels as they are.
  MPointerMapping broken;
  broken.scaleX = 0.0f;
  broken.scaleY = NAN;
  float gx = 0, gy = 0;
  MWindowToGame(broken, 5, 6, &gx, &gy);
  EXPECT_EQ(gx, 5.0f);
  EXPECT_EQ(gy, 6.0f);
  MPointerMapping target;
  target.windowWidth = 512;
  target.windowHeight = 384;
  target.outputWidth = 1024;
  target.outputHeight = 768;
  target.offsetX = 50;
  target.scaleX = 3.0f;
  target.intermediateTarget = true;
  MWindowToGame(target, 10, 10, &gx, &gy);
  EXPECT_EQ(gx, 20.0f);
  EXPECT_EQ(gy, 20.0f);
}

// The live mapping reads the window's real size, not the size the game asked for.
TEST_F(InputTest, TheLiveMappingUsesTheWindowsRealSize) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  {
    MViewport viewport;
    ASSERT_TRUE(viewport.CreateWindow(640, 480, 640, 480, false));
    viewport.SetAspectMode(kAspectFit);
    viewport.UpdateViewport();
    SDL_SetWindowSize(viewport.Window(), 1280, 960);  // what a window manager may do
    int w = 0, h = 0;
    SDL_GetWindowSize(viewport.Window(), &w, &h);
    if (w != 1280) GTEST_SKIP() << "the video driver keeps its window size";
    MPointerMapping m = MCurrentPointerMapping(&viewport, nullptr);
    EXPECT_EQ(m.windowWidth, 1280);
    MInput input(640, 480);
    input.Attach(&viewport, nullptr);
    viewport.RefreshIfOutputChanged();
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 640;
    motion.motion.y = 480;
    input.HandleEvent(motion, true);
    EXPECT_NEAR(input.MouseX(), 320.0f, 0.01f);
    EXPECT_NEAR(input.MouseY(), 240.0f, 0.01f);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
