// The engine's frame cycle: clock and ticks, loading and focus, pause, restart, and the faults mended in
// the clock and the loading bar.
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "engine/engine_test_util.h"

namespace {

// A game with two play scenes and a main module that counts its ticks.
void WriteSmallGame(EngineTestGame& game) {
  // The scenes list names room before hall. The main module's functions set three PARAM globals,
  // restart into hall, or quit.
  game.Write("data/game.cfg", "BuildScreenW=640\nBuildScreenH=480\nBuildReportNonSerializableVariables=0\n");
  game.Write("data/scenes.cfg", "data/room\ndata/hall\n");
  game.Scene("room");
  game.Scene("hall");
  game.Write("data/_interface/game.script",
             "fun set_params {\n  #PARAM0 = 5\n  #PARAM1 = \"text\"\n  #PARAM2 = 0.25\n}\n"
             "fun go_hall {\n  restart +hall\n}\n"
             "fun bye {\n  quit\n}\n");
}

// Start marks the clock's current reading, and each BeginFrame of the fixed-step clock adds
// exactly 0.01 s. Two frames therefore read 0.02.
TEST(EngineClock, FixedStepAdvancesTenMillisecondsPerFrame) {
  MFixedStepEngineClock clock;
  MEngineClockRecord record;
  record.Start(clock);
  clock.BeginFrame();
  EXPECT_DOUBLE_EQ(record.Read(clock), 0.01);
  clock.BeginFrame();
  EXPECT_DOUBLE_EQ(record.Read(clock), 0.02);
}

// Read returns the signed difference from the start. A clock moved back by half a second reads
// -0.5.
TEST(EngineClock, ReadingBehindTheStartIsNegativeNotHuge) {
  MManualEngineClock clock;
  MEngineClockRecord record;
  record.Start(clock);
  clock.Advance(-0.5);
  EXPECT_DOUBLE_EQ(record.Read(clock), -0.5);
}

// Each test starts from the small game, written again for every test.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteSmallGame(game); }
  EngineTestGame game;
};

// Initializing is 1 while the engine starts up and nil once it plays. engine_speed starts at 1.
TEST_F(EngineTest, FirstEngineGoesThroughSplashAndLoadingIntoPlay) {
  EngineDriver d;
  // No splash scene and no splash images: the image phase passes straight to loading.
  EXPECT_EQ(d.engine->Phase(), kPhaseSplashImage);
  EXPECT_EQ(d.Global("Initializing").number, 1.0);
  ASSERT_TRUE(d.PlayUntilPlaying());
  EXPECT_TRUE(d.engine->Ready());
  EXPECT_TRUE(d.Global("Initializing").IsNull());
  EXPECT_EQ(d.Global("engine_speed").number, 1.0);
}

// The 0.01 s frame first brings the count onto a whole tick. The 0.25 s frame owes 25 ticks of 10
// ms, but only 10 run, while game time still moves the full 0.25 s.
TEST_F(EngineTest, StallRunsTenTicksAndNeverCatchesUp) {
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  d.Frame(0.01);
  int64_t before = d.engine->TicksRun();
  double time = d.engine->GameTime();
  d.Frame(0.25);
  EXPECT_EQ(d.engine->TicksRun() - before, 10);
  EXPECT_NEAR(d.engine->GameTime() - time, 0.25, 1e-9);
  // The 15 ticks over the cap are gone: the next 10 ms run one tick.
  d.Frame(0.01);
  EXPECT_EQ(d.engine->TicksRun() - before, 11);
}

TEST_F(EngineTest, TicksFollowGameTimeTimesEngineSpeed) {
  struct Case {
    double speed;
    double seconds;
    int ticks;
  } cases[] = {
      {0.5, 0.1, 5}, {1.0, 0.1, 10}, {2.0, 0.04, 8}, {1.0, 0.005, 1},  // 0.5 ticks round away from zero
  };
  for (const Case& c : cases) {
    EngineDriver d;
    ASSERT_TRUE(d.PlayUntilPlaying());
    // EngineSpeed returns the engine's own value, so assigning to it changes the speed the next
    // frame uses.
    d.engine->EngineSpeed() = MValue::Number(c.speed);
    int64_t before = d.engine->TicksRun();
    // Start from a whole tick so that rounding does not depend on earlier frames.
    d.Frame(c.seconds);
    EXPECT_EQ(d.engine->TicksRun() - before, c.ticks) << "speed " << c.speed << " seconds " << c.seconds;
  }
}

// Nil, text, a negative number and NaN each leave game time and the tick count exactly as they
// were over a 0.1 s frame.
TEST_F(EngineTest, EngineSpeedThatIsNoPositiveNumberStopsGameTime) {
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  const MValue stops[] = {MValue(), MValue::Text(InternPermanent("fast")), MValue::Number(-1), MValue::Number(NAN)};
  for (const MValue& speed : stops) {
    d.engine->EngineSpeed() = speed;
    double time = d.engine->GameTime();
    int64_t ticks = d.engine->TicksRun();
    d.Frame(0.1);
    EXPECT_EQ(d.engine->GameTime(), time);
    EXPECT_EQ(d.engine->TicksRun(), ticks);
  }
}

// A carry whose firstEngine is false skips the splash, so the engine starts in loading. The phase
// reached after one frame must not move while focus is lost.
TEST_F(EngineTest, FocusLostDuringLoadingStopsTheLoadingSteps) {
  MEngineCarry carry;
  carry.firstEngine = false;  // straight into loading
  EngineDriver d(&carry);
  ASSERT_EQ(d.engine->Phase(), kPhaseLoadingFirst);
  d.Frame();
  int phase = d.engine->Phase();
  EngineDriver::Post(kEventFocusLost);
  for (int i = 0; i < 20; ++i) d.Frame();
  EXPECT_EQ(d.engine->Phase(), phase);
  EXPECT_EQ(d.engine->PauseDepth(), 1);
  EngineDriver::Post(kEventFocusGained);
  // Loading needs no click to go on; the pause ends by itself.
  ASSERT_TRUE(d.PlayUntilPlaying());
  EXPECT_EQ(d.engine->PauseDepth(), 0);
  EXPECT_FALSE(d.engine->PausedByFocusLoss());
}

// Five focus losses still leave a pause depth of 1, so losing focus does not nest the pause.
TEST_F(EngineTest, ManyFocusLossesPauseOnceAndTheReturningClickIsSwallowed) {
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  for (int i = 0; i < 5; ++i) EngineDriver::Post(kEventFocusLost);
  for (int i = 0; i < 5; ++i) d.Frame();
  EXPECT_EQ(d.engine->PauseDepth(), 1);
  EngineDriver::Post(kEventFocusGained);
  d.Frame();
  d.Frame();
  // Back in the window, the game waits for a click; no ticks run meanwhile.
  int64_t ticks = d.engine->TicksRun();
  d.Frame(0.1);
  EXPECT_EQ(d.engine->PauseDepth(), 1);
  EXPECT_EQ(d.engine->TicksRun(), ticks);
  // From here the frame is stepped by hand: press, clock, events, then ResumeCheck. The input can
  // then be checked between the resume and the update.
  d.engine->Input().ButtonEdge(0, true);
  // The driver's clock is moved by hand because this frame is not run through d.Frame.
  d.clock.Advance(0.01);
  MSystem::Get().Events().Dispatch();
  d.engine->ResumeCheck();
  // The click that ends the pause is taken out of the input, so neither held nor pressed shows it.
  EXPECT_EQ(d.engine->PauseDepth(), 0);
  EXPECT_EQ(d.engine->Input().mouseHeld[0], 0);
  EXPECT_EQ(d.engine->Input().mousePressed[0], 0);
  d.engine->Update();
  d.engine->FocusStep();
  // Its release does not reach the game either; the next click does.
  d.engine->Input().ButtonEdge(0, false);
  EXPECT_EQ(d.engine->Input().mouseReleased[0], 0);
  d.engine->Input().ButtonEdge(0, true);
  EXPECT_EQ(d.engine->Input().mousePressed[0], 1);
}

// Resume at depth 0 stays at 0. Two posts of event 13 give depth 2, and three posts of event 14
// bring it back to 0, not below.
TEST_F(EngineTest, PauseNestsAndNeverGoesBelowZero) {
  EngineDriver d;
  d.engine->Resume();
  EXPECT_EQ(d.engine->PauseDepth(), 0);
  EngineDriver::Post(13);
  EngineDriver::Post(13);
  MSystem::Get().Events().Dispatch();
  EXPECT_EQ(d.engine->PauseDepth(), 2);
  EngineDriver::Post(14);
  EngineDriver::Post(14);
  EngineDriver::Post(14);
  MSystem::Get().Events().Dispatch();
  EXPECT_EQ(d.engine->PauseDepth(), 0);
}

// The carry links the two engines. The first engine goes through the splash and ends with a
// restart request. The second one reads the carry, starts in loading, enters hall and empties
// restartScene.
TEST_F(EngineTest, RestartSkipsTheSplashAndEntersTheNamedScene) {
  MEngineCarry carry;
  {
    EngineDriver d(&carry);
    EXPECT_EQ(d.engine->Phase(), kPhaseSplashImage);
    ASSERT_TRUE(d.PlayUntilPlaying());
    d.Call("go_hall");
    EXPECT_TRUE(d.engine->Finished());
    EXPECT_TRUE(d.engine->RestartRequested());
    EXPECT_TRUE(d.engine->Waiting());
  }
  EXPECT_FALSE(carry.firstEngine);
  EXPECT_EQ(carry.restartScene, "hall");
  EngineDriver d(&carry);
  EXPECT_EQ(d.engine->Phase(), kPhaseLoadingFirst);
  ASSERT_TRUE(d.PlayUntilPlaying());
  ASSERT_NE(d.engine->CurrentScene(), nullptr);
  EXPECT_STREQ(d.engine->CurrentScene()->name->Text(), "hall");
  EXPECT_TRUE(carry.restartScene.empty());
}

// Quitting also clears firstEngine, but it asks for no restart.
TEST_F(EngineTest, QuitFinishesWithoutRestart) {
  MEngineCarry carry;
  EngineDriver d(&carry);
  ASSERT_TRUE(d.PlayUntilPlaying());
  d.Call("bye");
  EXPECT_TRUE(d.engine->Finished());
  EXPECT_FALSE(d.engine->RestartRequested());
  EXPECT_FALSE(carry.firstEngine);
}

// The globals are read straight after the new engine is built, before it plays. The number 5 and
// 0.25 are kept, the text becomes nil, and PARAM3, never set, is nil.
TEST_F(EngineTest, ParamNumbersSurviveARestartOtherValuesBecomeNil) {
  MEngineCarry carry;
  {
    EngineDriver d(&carry);
    ASSERT_TRUE(d.PlayUntilPlaying());
    d.Call("set_params");
    d.Call("go_hall");
  }
  // The application keeps only numbers between engines (and so does the engine on its way out).
  EngineDriver d(&carry);
  EXPECT_EQ(d.Global("PARAM0").number, 5.0);
  EXPECT_TRUE(d.Global("PARAM0").IsNumber());
  EXPECT_TRUE(d.Global("PARAM1").IsNull());
  EXPECT_EQ(d.Global("PARAM2").number, 0.25);
  EXPECT_TRUE(d.Global("PARAM3").IsNull());
}

// The carry keeps only the first 255 characters of both the 400-character restart scene name and
// the loading scene name.
TEST_F(EngineTest, EndNamesAreCutAt255Characters) {
  MEngineCarry carry;
  EngineDriver d(&carry);
  std::string longName(400, 'x');
  d.engine->RequestEnd(true, longName.c_str(), longName.c_str());
  EXPECT_EQ(carry.restartScene.size(), 255u);
  EXPECT_EQ(carry.restartLoadingScene.size(), 255u);
}

// The clock restarts when focus returns; the last reading used to keep its old value, so the next
// interval came out negative and play stood still until the new clock caught up with the old reading.
TEST_F(EngineTest, ClockRestartNeverRunsGameTimeBackwards) {
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  // One hundred frames of 0.05 s take the clock reading to about five seconds, so a stale reading
  // would lie far ahead of the restarted clock.
  for (int i = 0; i < 100; ++i) d.Frame(0.05);  // a reading of several seconds
  EngineDriver::Post(kEventFocusLost);
  d.Frame();
  EngineDriver::Post(kEventFocusGained);
  d.Frame();
  d.engine->Input().ButtonEdge(0, true);
  d.Frame();
  EXPECT_EQ(d.engine->PauseDepth(), 0);
  double time = d.engine->GameTime();
  int64_t ticks = d.engine->TicksRun();
  d.Frame(0.03);
  // After the focus pause and the click, a 0.03 s frame moves game time within about a tick of
  // 0.03 and runs at least two ticks.
  EXPECT_NEAR(d.engine->GameTime() - time, 0.03, 0.0105);
  EXPECT_GE(d.engine->TicksRun() - ticks, 2);
}

// The negative frame changes nothing and leaves no debt. The following 0.02 s frame runs exactly 2
// ticks.
TEST_F(EngineTest, NegativeIntervalCountsAsZero) {
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  d.Frame(0.5);
  double time = d.engine->GameTime();
  int64_t ticks = d.engine->TicksRun();
  d.Frame(-0.3);  // a counter that went back
  EXPECT_EQ(d.engine->GameTime(), time);
  EXPECT_EQ(d.engine->TicksRun(), ticks);
  d.Frame(0.02);
  EXPECT_EQ(d.engine->TicksRun() - ticks, 2);
}

// Progress is counted over total, capped at 1. With nothing to load it is 1, 1 of 4 gives 0.25,
// and 9 of 4 stays at 1.
TEST_F(EngineTest, LoadingProgressWithNothingToLoadIsComplete) {
  EngineDriver d;
  d.engine->LoadBudget() = MAssetLoadProgress();
  EXPECT_EQ(d.engine->LoadingProgress(), 1.0);
  d.engine->LoadBudget().total = 4;
  d.engine->LoadBudget().counted = 1;
  EXPECT_EQ(d.engine->LoadingProgress(), 0.25);
  d.engine->LoadBudget().counted = 9;
  EXPECT_EQ(d.engine->LoadingProgress(), 1.0);
}

// An event posted before the scripts are ready stays queued through Dispatch. Once the game plays,
// the queue is empty.
TEST_F(EngineTest, EventsWaitInTheQueueUntilScriptsAreReady) {
  EngineDriver d;
  EngineDriver::Post(kEventWheel);
  MSystem::Get().Events().Dispatch();
  EXPECT_EQ(MSystem::Get().Events().PendingCount(), 1u);
  ASSERT_TRUE(d.PlayUntilPlaying());
  EXPECT_EQ(MSystem::Get().Events().PendingCount(), 0u);
}

}  // namespace

namespace {

// Calls the function `name` of the scene `scene`'s script.
void CallInScene(MEngine& engine, const char* scene, const char* name) {
  // These are fatal assertions inside a void helper. A failure returns from the helper only, and
  // the calling test goes on to its own checks.
  MScene* s = engine.FindScene(scene);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->script, nullptr);
  MFunction* f = s->script->Function(InternPermanent(name), false);
  ASSERT_NE(f, nullptr) << name;
  engine.Scripts().Machine().CallValue(f, nullptr, 0, MValue());
}

// Returns nil when the scene, its script or the variable is missing, so tests can check IsNull.
MValue SceneVariable(MEngine& engine, const char* scene, const char* name) {
  MScene* s = engine.FindScene(scene);
  MVariable* v = s && s->script ? s->script->Entry(kRowVariable, InternPermanent(name), false) : nullptr;
  return v ? v->value : MValue();
}

// make clones the plain element $thing. A clone of the clone gives nil, cloning the group ~parts
// under $holder returns the holder, and new 5 gives nil. Only two elements are added: the clone of
// thing and the clone of knob.
TEST_F(EngineTest, NewClonesElementsAndGroupsIntoTheirScene) {
  game.Write("data/room/_room.scene", "O thing\n.\nO holder\n.\nO knob\n.\nC parts\nc knob\n");
  game.Write("data/room/_room.script",
             "fun make {\n  #clone = new $thing\n  #again = new #clone\n  #holder = new ~parts $holder\n"
             "  #nothing = new 5\n}\n");
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  MScene* room = d.engine->FindScene("room");
  ASSERT_NE(room, nullptr);
  size_t before = room->elements.Count();
  CallInScene(*d.engine, "room", "make");
  MValue clone = SceneVariable(*d.engine, "room", "clone");
  ASSERT_EQ(clone.Tag(), kTagElement);
  EXPECT_EQ(clone.As<MElement>()->scene, room);
  EXPECT_EQ(clone.As<MElement>()->name->Text()[0], '=');  // a dynamic element
  // A dynamic element is no source; the group's member is cloned under the holder.
  EXPECT_TRUE(SceneVariable(*d.engine, "room", "again").IsNull());
  MValue holder = SceneVariable(*d.engine, "room", "holder");
  ASSERT_EQ(holder.Tag(), kTagElement);
  EXPECT_STREQ(holder.As<MElement>()->name->Text(), "holder");
  EXPECT_EQ(room->elements.Count(), before + 2);
  EXPECT_TRUE(SceneVariable(*d.engine, "room", "nothing").IsNull());
}

// Posting event 15 makes the next frame call goto_main_menu once. A later frame does not call it
// again, and the request flag has been cleared.
TEST_F(EngineTest, MainMenuRequestCallsGotoMainMenuOnTheNextTick) {
  game.Write("data/_interface/game.script", "fun goto_main_menu {\n  #menus = add(#menus,1)\n}\ninit {\n  #menus = 0\n}\n");
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  EngineDriver::Post(15);
  d.Frame(0.01);
  EXPECT_EQ(d.Global("menus").number, 1.0);
  d.Frame(0.05);
  EXPECT_EQ(d.Global("menus").number, 1.0);
  EXPECT_FALSE(d.engine->MainMenuRequested());
}

// on_event_char adds each code it receives. A total of 97 + -26 = 71 shows that 'a' and the
// negative key code arrive while 0x4E00 does not. All three events leave the queue either way.
TEST_F(EngineTest, TypedCharactersReachScriptsOnlyWhenTheFontsHaveThem) {
  game.Write("data/_interface/game.script", "fun on_event_char %c {\n  #typed = add(#typed,%c)\n}\ninit {\n  #typed = 0\n}\n");
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  const int codes[] = {97, 0x4E00, -26};  // 'a', a character no font here has, a key (Escape)
  for (int code : codes) MSystem::Get().Events().Post(kEventKey).code = code;
  MSystem::Get().Events().Dispatch();
  EXPECT_EQ(MSystem::Get().Events().PendingCount(), 0u);
  EXPECT_EQ(d.Global("typed").number, 97.0 - 26.0);
}

// Two splash images that fail to load cost a single frame: the engine goes straight from the image
// phase to loading.
TEST_F(EngineTest, SplashImagesThatDoNotLoadAreSkipped) {
  MEngineCarry carry;
  carry.splashImages = {"missing", "gone"};
  EngineDriver d(&carry);
  ASSERT_EQ(d.engine->Phase(), kPhaseSplashImage);
  d.Frame();
  EXPECT_EQ(d.engine->Phase(), kPhaseLoadingFirst);
}

}  // namespace

#include "render/render_test_util.h"
#include "render/renderer.h"
#include "render/viewport.h"

namespace {

// A recording device that also keeps the colours of filled rectangles.
class FillDevice : public MRecordingDevice {
 public:
  // The base call keeps the usual fill records, and the colour is stored beside them for the
  // checks on the fill's colour.
  void FillRect(const MRect& rect, MColor color) override {
    MRecordingDevice::FillRect(rect, color);
    colors.push_back(color);
  }
  std::vector<MColor> colors;
};

// The carry skips the splash and restarts into room. A settled scene draws no fill. Halfway
// through go_white's fade there is one white fill at about half alpha, and a restart draws one
// opaque black fill at once, without a frame.
TEST_F(EngineTest, DrawPassFadesInTheGotoGreyAndBlacksOutARestart) {
  game.Write("data/_interface/game.script", "fun go_white {\n  goto +hall 1\n}\nfun go_hall {\n  restart +hall\n}\n");
  MViewport viewport;
  viewport.SetGameSize(640, 480);
  MRenderer renderer;
  auto* device = new FillDevice;
  ASSERT_TRUE(renderer.CreateWithDevice(&viewport, std::unique_ptr<MRenderDevice>(device)));
  MEngineCarry carry;
  carry.firstEngine = false;
  carry.restartScene = "room";
  EngineDriver d(&carry);
  ASSERT_TRUE(d.PlayUntilPlaying());
  for (int i = 0; i < 100; ++i) d.Frame();  // the fade-in of room is over
  auto draw = [&]() {
    device->colors.clear();
    // The callback captures nothing, so the renderer arrives through the user pointer and the
    // engine through MEngine::Get.
    renderer.PresentFrame([](void* user) { MEngine::Get()->DrawPass(static_cast<MRenderer*>(user)); }, &renderer);
  };
  draw();
  EXPECT_TRUE(device->colors.empty());
  d.Call("go_white");
  for (int i = 0; i < 25; ++i) d.Frame();  // halfway through the 0.5 s fade-out
  draw();
  ASSERT_EQ(device->colors.size(), 1u);
  EXPECT_EQ(device->colors[0].r, 255);
  EXPECT_EQ(device->colors[0].g, 255);
  EXPECT_NEAR(device->colors[0].a, 128, 8);
  d.Call("go_hall");
  draw();
  ASSERT_EQ(device->colors.size(), 1u);
  EXPECT_EQ(device->colors[0].r, 0);
  EXPECT_EQ(device->colors[0].a, 255);
}

}  // namespace

namespace {

// Mistakes in a game's data are reported when they happen, each once and with its name, and the game
// goes on.
TEST(EngineDataMistakes, AreReportedOnceWithTheirNames) {
  // Each data file carries a mistake. The width is not a number, a listed scene has no file, two
  // elements share one missing image, a sound has no file, and the scripts name a missing element
  // and a missing scene. here.png exists, so it must draw no message.
  EngineTestGame game;
  game.Write("data/game.cfg", "BuildScreenW=wide\nBuildReportNonSerializableVariables=0\n");
  game.Write("data/scenes.cfg", "data/startup\ndata/nosuch\n");
  game.Write("data/startup/_startup.scene", "O a\nI lost.png\n.\nO b\nI lost.png\n.\nO here\nI here.png\n.\n");
  game.Write("data/startup/here.png", "not decoded here");
  game.Write("data/startup/_sounds/_sounds.cfg", "bell=1\n");
  game.Write("data/startup/_startup.script", "fun look {\n  #seen = $ghost\n}\n");
  game.Write("data/_interface/game.script", "fun go {\n  goto +nowhere\n}\nfun show_nothing {\n  open #nothing\n}\n");
  // The capture is made before the driver so that messages logged while loading are counted.
  LogCapture log;
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  const char* const once[] = {
      "[Engine]: data/game.cfg: BuildScreenW is not a number (\"wide\"); the default is used",
      "[Engine]: Scene 'nosuch' listed in data/scenes.cfg has no scene file data/nosuch/_nosuch.scene (or it is empty)",
      "[Scene]: Image 'data/startup/lost.png' of element $startup:a does not exist",
      "[Scene]: Sound 'data/startup/_sounds/bell.ogg' of scene startup does not exist",
      "[Script]: Element $startup:ghost does not exist",
      "[Script]: Scene +nowhere named in script game does not exist",
  };
  for (const char* line : once) EXPECT_EQ(log.Count(line), 1) << line << "\n" << log.Text();
  EXPECT_EQ(log.Text().find("here.png"), std::string::npos) << log.Text();
  // The missing image shared by a and b is reported for a only, so no message names element b.
  EXPECT_EQ(log.Text().find("$startup:b does not exist"), std::string::npos) << log.Text();
  // Both calls log that nil is not a scene, and play stays in startup.
  d.Call("go");
  d.Call("show_nothing");
  EXPECT_TRUE(log.Has("[Engine]: goto: nil (no such scene) is not a scene")) << log.Text();
  EXPECT_TRUE(log.Has("[Engine]: open: nil (no such scene) is not a scene")) << log.Text();
  ASSERT_NE(d.engine->PlayScene(), nullptr);
  EXPECT_STREQ(d.engine->PlayScene()->name->Text(), "startup");
}

}  // namespace
