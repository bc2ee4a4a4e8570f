// The mouse as the main loop hands it to the engine: edges once per pass, the pointer on the game screen.
#include <SDL.h>
#include <gtest/gtest.h>

#include "app/game.h"

namespace {

SDL_Event Button(uint32_t type, uint8_t button, int x, int y) {
  SDL_Event event{};
  event.type = type;
  event.button.button = button;
  event.button.x = x;
  event.button.y = y;
  return event;
}

TEST(MouseHandOver, EdgesReachTheEngineOncePerPass) {
  MMouseHandOver mouse;
  MEngineInput input;
  mouse.Note(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20), nullptr);
  mouse.HandOver(&input);
  EXPECT_EQ(input.mouseHeld[0], 1);
  EXPECT_EQ(input.mousePressed[0], 1);
  EXPECT_EQ(input.mouseX, 10.0f);
  EXPECT_EQ(input.mouseY, 20.0f);
  // The engine clears its one-frame flags; a pass without a change hands over no new edge.
  input.ClearOneFrame();
  mouse.HandOver(&input);
  EXPECT_EQ(input.mousePressed[0], 0);
  EXPECT_EQ(input.mouseHeld[0], 1);
  // A press and release within one pass make no edge; the middle button is not handed over.
  mouse.Note(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 0, 0), nullptr);
  mouse.Note(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 0, 0), nullptr);
  mouse.Note(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 0, 0), nullptr);
  mouse.Note(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 3, 4), nullptr);
  mouse.HandOver(&input);
  EXPECT_EQ(input.mouseReleased[0], 1);
  EXPECT_EQ(input.mouseHeld[0], 0);
  for (int slot = 1; slot < MEngineInput::kButtons; ++slot) EXPECT_EQ(input.mousePressed[slot], 0) << slot;
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 7;
  motion.motion.y = 9;
  mouse.Note(motion, nullptr);
  mouse.HandOver(&input);
  EXPECT_EQ(input.mouseX, 7.0f);
  EXPECT_EQ(input.mouseY, 9.0f);
}

}  // namespace
