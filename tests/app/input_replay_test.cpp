// Input files: reading with bounds (each bad line named by its number), feeding at passes, recording.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input.h"
#include "app/input_replay.h"
#include "common/scoped_temp_folder.h"
#include "core/system.h"

namespace {

// Parse passes the fixed name "demo.input" to MParseInputScript, so every error message that the
// cases below check starts with that name, a colon and the line number.
bool Parse(const std::string& text, std::vector<MInputAction>* out, std::string* error) {
  return MParseInputScript(text.data(), text.size(), "demo.input", out, error);
}

TEST(InputReplay, GoodFilesReadEveryEventKind) {
  std::vector<MInputAction> actions;
  std::string error;
  // The script mixes a comment line, a blank line, a CRLF ending, leading spaces and trailing "#"
  // comments, yet only its nine event lines become actions, as the size check confirms.
  ASSERT_TRUE(Parse("# a comment\n"
                    "\n"
                    "5 move 100.5 -20   # pointer into the bar\n"
                    "5 down left\r\n"
                    "6 up right\n"
                    "  7 key Escape\n"
                    "8 keydown Left Shift\n"
                    "9 keyup Keypad 1\n"
                    "10 text Grüße # kept\n"
                    "11 wheel -3\n"
                    "11 move 0 0",
                    &actions, &error))
      << error;
  ASSERT_EQ(actions.size(), 9u);
  EXPECT_EQ(actions[0].tick, 5);
  EXPECT_EQ(actions[0].kind, kInputMove);
  EXPECT_FLOAT_EQ(actions[0].x, 100.5f);
  EXPECT_FLOAT_EQ(actions[0].y, -20.0f);
  EXPECT_EQ(actions[1].kind, kInputDown);
  // Button names become numbers: "left" gives 1 and "right" gives 3.
  EXPECT_EQ(actions[1].value, 1);
  EXPECT_EQ(actions[2].kind, kInputUp);
  EXPECT_EQ(actions[2].value, 3);
  EXPECT_EQ(actions[3].kind, kInputKey);
  EXPECT_EQ(actions[3].value, int(SDL_SCANCODE_ESCAPE));
  // Key names of two words, such as "Left Shift" and "Keypad 1", each resolve to one scancode.
  EXPECT_EQ(actions[4].value, int(SDL_SCANCODE_LSHIFT));
  EXPECT_EQ(actions[5].kind, kInputKeyUp);
  EXPECT_EQ(actions[5].value, int(SDL_SCANCODE_KP_1));
  // A text event keeps the rest of its line, so the "#" here stays part of the text, unlike the
  // trailing comment on the first move line.
  EXPECT_EQ(actions[6].text, "Grüße # kept");
  EXPECT_EQ(actions[7].value, -3);
  EXPECT_EQ(actions[8].tick, 11);
}

TEST(InputReplay, BadLinesAreNamedByNumber) {
  struct Case {
    std::string text;
    const char* where;
  } cases[] = {
      {"1 move 1 2\nfive move 1 2\n", "demo.input:2:"},
      {"-1 move 1 2\n", "demo.input:1:"},
      {"100000001 move 1 2\n", "demo.input:1:"},
      {"99999999999999999999999 move 1 2\n", "demo.input:1:"},
      {"1 move 1\n", "demo.input:1:"},
      {"1 move 1 2 3\n", "demo.input:1:"},
      {"1 move nan 2\n", "demo.input:1:"},
      {"1 move 1e300 2\n", "demo.input:1:"},
      {"1 move 2000000 2\n", "demo.input:1:"},
      {"\n\n1 down thumb\n", "demo.input:3:"},
      {"1 up\n", "demo.input:1:"},
      {"1 key NoSuchKey\n", "demo.input:1:"},
      {"1 key F13\n", "demo.input:1:"},
      {"1 keydown\n", "demo.input:1:"},
      {"1 text\n", "demo.input:1:"},
      {"1 text " + std::string(256, 'x') + "\n", "demo.input:1:"},
      {"1 text a\tb\n", "demo.input:1:"},
      {"1 wheel 0\n", "demo.input:1:"},
      {"1 wheel 1001\n", "demo.input:1:"},
      {"1 wheel 1.5\n", "demo.input:1:"},
      {"1\n", "demo.input:1:"},
      {"1 jump\n", "demo.input:1:"},
      {"5 move 1 2\n4 move 1 2\n", "demo.input:2:"},
      {"1 move 1 2\n# " + std::string(2000, 'c') + "\n", "demo.input:2:"},
      {std::string("1 move 1 2\n1 text a\0b\n", 22), "demo.input:2:"},
  };
  for (const Case& c : cases) {
    std::vector<MInputAction> actions;
    std::string error;
    EXPECT_FALSE(Parse(c.text, &actions, &error)) << c.text.substr(0, 60);
    // rfind from position 0 can only match at the start, so this checks that the error begins with
    // the file and line prefix.
    EXPECT_EQ(error.rfind(c.where, 0), 0u) << error;
    EXPECT_TRUE(actions.empty());
  }
}

// Tick 2 carries both the move and the press, while the key "A" at tick 3 is released by the
// replay itself at pass 4, although no line asks for it; slot 27 is where the key table puts A.
TEST(InputReplay, EventsAreFedAtTheirPassAndKeysReleasedAtTheNext) {
  std::vector<MInputAction> actions;
  std::string error;
  ASSERT_TRUE(Parse("2 move 10 20\n2 down left\n3 key A\n5 up left\n", &actions, &error)) << error;
  MInputReplay replay(std::move(actions));
  MInput input(640, 480);
  MEngineInput engine;
  // The event queue is shared through MSystem, so it is emptied before the passes and again at the
  // end.
  MSystem::Get().Events().ClearPending();
  replay.Feed(1, &input, true);
  EXPECT_FALSE(input.LeftHeld());
  replay.Feed(2, &input, true);
  EXPECT_TRUE(input.LeftHeld());
  EXPECT_EQ(input.MouseX(), 10.0f);
  replay.Feed(3, &input, true);
  input.HandOver(&engine);
  EXPECT_EQ(engine.keyPressed[27], 1);
  // The key press at pass 3 posts exactly one event to the shared queue.
  EXPECT_EQ(MSystem::Get().Events().PendingCount(), 1u);
  engine.ClearOneFrame();
  replay.Feed(4, &input, true);
  input.HandOver(&engine);
  EXPECT_EQ(engine.keyReleased[27], 1);
  // The release at tick 5 is still ahead, so the replay is not done yet.
  EXPECT_FALSE(replay.Done());
  replay.Feed(5, &input, true);
  EXPECT_FALSE(input.LeftHeld());
  EXPECT_TRUE(replay.Done());
  MSystem::Get().Events().ClearPending();
}

TEST(InputReplay, ARecordedFileReadsBackAsTheSameInput) {
  ScopedTempFolder temp;
  std::string path = temp / "played.input";
  {
    // The recorder and the input live in an inner block, so both are destroyed before
    // MLoadInputScript reads the file.
    MInputRecorder recorder;
    ASSERT_TRUE(recorder.Open(path));
    MInput input(640, 480);
    input.SetRecorder(&recorder);
    // SetTick stamps the lines that follow, giving tick 3 to the move and press and tick 4 to
    // everything after.
    recorder.SetTick(3);
    input.MoveTo(12.25f, 30.0f);
    input.MoveTo(12.25f, 30.0f);  // no move, no line
    input.Button(1, true);
    recorder.SetTick(4);
    input.Button(1, false);
    input.Key(SDL_SCANCODE_RETURN, true);
    input.Key(SDL_SCANCODE_RETURN, false);
    input.Text("hi\x01", false);  // control characters cannot be replayed: not written
    input.Text("ok", false);
    input.Wheel(-2, false);
    MSystem::Get().Events().ClearPending();
  }
  std::vector<MInputAction> actions;
  std::string error;
  ASSERT_TRUE(MLoadInputScript(path, &actions, &error)) << error;
  // The repeated move and the text with a control character write nothing, which leaves seven
  // actions: move, down, up, key down, key up, text and wheel.
  ASSERT_EQ(actions.size(), 7u);
  EXPECT_EQ(actions[0].kind, kInputMove);
  EXPECT_EQ(actions[0].tick, 3);
  EXPECT_FLOAT_EQ(actions[0].x, 12.25f);
  EXPECT_EQ(actions[1].kind, kInputDown);
  EXPECT_EQ(actions[2].kind, kInputUp);
  EXPECT_EQ(actions[2].tick, 4);
  EXPECT_EQ(actions[3].kind, kInputKeyDown);
  EXPECT_EQ(actions[3].value, int(SDL_SCANCODE_RETURN));
  EXPECT_EQ(actions[4].kind, kInputKeyUp);
  EXPECT_EQ(actions[5].text, "ok");
  EXPECT_EQ(actions[6].value, -2);

  // Loading a file that does not exist fails, and the error names the path.
  EXPECT_FALSE(MLoadInputScript(temp / "missing.input", &actions, &error));
  EXPECT_NE(error.find("missing.input"), std::string::npos);
}

}  // namespace
