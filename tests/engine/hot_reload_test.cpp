// Hot reload: a scene script changed on disk while the game runs replaces the running code and keeps
// the scene's variables; a script that does not compile is refused and the old code goes on.
#include <gtest/gtest.h>
#include <utime.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "engine/engine.h"
#include "engine/engine_test_util.h"
#include "engine/hot_reload.h"
#include "engine/scene_flow.h"

namespace {

const char* const kOldRoom =
    "fun say {\n"
    "  add #calls 1\n"
    "  error \"[Room] old line\" #calls\n"
    "}\n"
    "init {\n"
    "  #calls = 0\n"
    "  #kept = 7\n"
    "}\n";

class HotReloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game.Write("data/game.cfg", "BuildScreenW=640\nBuildScreenH=480\nBuildReportNonSerializableVariables=0\n");
    game.Write("data/scenes.cfg", "data/startup\ndata/room\n");
    game.Scene("startup");
    game.Scene("room", kOldRoom);
    game.Write("data/_interface/game.script", "fun shout {\n  error \"[Game] main old\"\n}\n");
  }

  // Calls a function of a scene's context (the main module for "game").
  static void CallIn(EngineDriver& d, const char* scene, const char* function) {
    MScript* script = std::string(scene) == "game" ? d.engine->Scripts().Global() : d.engine->FindScene(scene)->script;
    ASSERT_NE(script, nullptr);
    MFunction* f = script->Function(InternPermanent(function), false);
    ASSERT_NE(f, nullptr) << function;
    d.engine->Scripts().Machine().CallValue(f, nullptr, 0, MValue());
  }
  static MValue Variable(EngineDriver& d, const char* scene, const char* name) {
    MVariable* v = d.engine->FindScene(scene)->script->Entry(kRowVariable, InternPermanent(name), false);
    return v ? v->value : MValue();
  }

  EngineTestGame game;
};

TEST_F(HotReloadTest, ChangedHandlerRunsItsNewLineAndVariablesStay) {
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  {
    LogCapture log;
    CallIn(d, "room", "say");
    EXPECT_TRUE(log.Has("[Room]: old line 1")) << log.Text();
  }
  // Nothing changed: nothing is compiled again.
  MHotReloadReport same = MHotReloadScripts(*d.engine);
  EXPECT_EQ(same.reloaded, 0);
  EXPECT_EQ(same.refused, 0);
  EXPECT_GE(same.checked, 2);

  // The maker edits the handler and adds a function; the main module changes too.
  game.Write("data/room/room.script",
             "fun say {\n  add #calls 1\n  error \"[Room] new line\" #calls #kept\n}\n"
             "fun fresh {\n  error \"[Room] fresh\"\n}\n"
             "init {\n  #calls = 100\n}\n");
  game.Write("data/_interface/game.script", "fun shout {\n  error \"[Game] main new\"\n}\n");
  LogCapture log;
  MHotReloadReport report = MHotReloadScripts(*d.engine);
  EXPECT_EQ(report.reloaded, 2) << log.Text();
  EXPECT_EQ(report.refused, 0);
  EXPECT_TRUE(report.messages.empty());
  CallIn(d, "room", "say");
  CallIn(d, "room", "fresh");
  CallIn(d, "game", "shout");
  // The counter went on from 1 (the new init did not run over the game's state); #kept is still there.
  EXPECT_TRUE(log.Has("[Room]: new line 2 7")) << log.Text();
  EXPECT_TRUE(log.Has("[Room]: fresh")) << log.Text();
  EXPECT_TRUE(log.Has("[Game]: main new")) << log.Text();
  EXPECT_FALSE(log.Has("[Room]: old line 2"));
  EXPECT_EQ(Variable(d, "room", "calls").number, 2.0);
  // The game goes on running frames with the new code.
  for (int i = 0; i < 20; ++i) d.Frame();
  EXPECT_EQ(d.engine->Phase(), kPhasePlaying);
}

TEST_F(HotReloadTest, AScriptThatDoesNotCompileLeavesTheOldCodeRunning) {
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  // A stray brace and a function declared twice.
  game.Write("data/room/room.script",
             "fun say {\n  error \"[Room] broken line\"\n}\n"
             "fun say {\n}\n"
             "}\n");
  LogCapture log;
  MHotReloadReport report = MHotReloadScripts(*d.engine);
  EXPECT_EQ(report.reloaded, 0);
  EXPECT_EQ(report.refused, 1);
  ASSERT_FALSE(report.messages.empty());
  bool placed = false;
  for (const std::string& message : report.messages) placed = placed || message.find("(room:") != std::string::npos;
  EXPECT_TRUE(placed) << report.messages[0];
  // The messages are in the log, with the refusal.
  EXPECT_NE(log.Text().find("[Script]: Hot reload: data/room/"), std::string::npos) << log.Text();
  EXPECT_NE(log.Text().find("Duplicate function"), std::string::npos) << log.Text();
  CallIn(d, "room", "say");
  EXPECT_TRUE(log.Has("[Room]: old line 1")) << log.Text();
  EXPECT_FALSE(log.Has("[Room]: broken line"));

  // Mended, it loads.
  game.Write("data/room/room.script", "fun say {\n  error \"[Room] mended\"\n}\n");
  EXPECT_EQ(MHotReloadScripts(*d.engine).reloaded, 1);
  CallIn(d, "room", "say");
  EXPECT_TRUE(log.Has("[Room]: mended"));
}

TEST_F(HotReloadTest, DeclarationsOnTheScenesElementsCheckAsInTheGame) {
  // Member functions and time events of an element need the element: the check sees the game's.
  const char* const script = "fun $thing.poke {\n  error \"[Room] %s\"\n}\nwhen $thing 1 {\n}\n";
  char text[256];
  snprintf(text, sizeof text, script, "poke old");
  game.Write("data/room/room.script", text);
  game.Write("data/_interface/_scripts/common_all.script", "\n");
  game.Write("data/_interface/_scripts/common_all_post.script", "\n");
  LogCapture log;
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  EXPECT_EQ(log.Text().find("[Script]"), std::string::npos) << log.Text();
  CallIn(d, "room", "$thing.poke");
  EXPECT_TRUE(log.Has("[Room]: poke old")) << log.Text();
  snprintf(text, sizeof text, script, "poke new");
  game.Write("data/room/room.script", text);
  MHotReloadReport report = MHotReloadScripts(*d.engine);
  EXPECT_EQ(report.refused, 0) << (report.messages.empty() ? "" : report.messages[0]);
  EXPECT_EQ(report.reloaded, 1);
  CallIn(d, "room", "$thing.poke");
  EXPECT_TRUE(log.Has("[Room]: poke new")) << log.Text();
  EXPECT_EQ(d.engine->FindScene("room")->script->timeEvents.size(), 1u);
}

TEST_F(HotReloadTest, AChangedSceneFileRestartsInThePlaySceneKeepingTheScriptsState) {
  MEngineCarry carry;
  const int64_t started = static_cast<int64_t>(time(nullptr));
  {
    EngineDriver d(&carry);
    ASSERT_TRUE(d.PlayUntilPlaying());
    d.engine->Flow().Goto(d.engine->FindScene("room"), nullptr, 0.0);
    for (int i = 0; i < 300 && d.engine->PlayScene() != d.engine->FindScene("room"); ++i) d.Frame();
    ASSERT_EQ(d.engine->PlayScene(), d.engine->FindScene("room"));
    CallIn(d, "room", "say");
    CallIn(d, "room", "say");
    // Nothing changed since the start: no restart.
    EXPECT_FALSE(MHotReloadScripts(*d.engine, started).restarting);
    EXPECT_FALSE(d.engine->Finished());

    // The room gets a second element; its file is newer than the engine.
    game.Write("data/room/_room.scene", "O thing\n.\nO lamp\n.\n");
    const std::string file = game.Path() + "/data/room/_room.scene";
    struct utimbuf later = {static_cast<time_t>(started + 5), static_cast<time_t>(started + 5)};
    ASSERT_EQ(utime(file.c_str(), &later), 0);
    MHotReloadReport report = MHotReloadScripts(*d.engine, started);
    EXPECT_TRUE(report.restarting);
    ASSERT_EQ(report.sceneFiles.size(), 1u);
    EXPECT_EQ(report.sceneFiles[0], "data/room/_room.scene");
    EXPECT_TRUE(d.engine->Finished());
    EXPECT_TRUE(d.engine->RestartRequested());
  }
  // The next engine: straight into the room (no splash), its new element there, its counter kept.
  EngineDriver next(&carry);
  ASSERT_TRUE(next.PlayUntilPlaying());
  ASSERT_EQ(next.engine->PlayScene(), next.engine->FindScene("room"));
  EXPECT_NE(next.engine->FindScene("room")->FindElement(InternPermanent("lamp")), nullptr);
  EXPECT_EQ(Variable(next, "room", "calls").number, 2.0);
  EXPECT_EQ(Variable(next, "room", "kept").number, 7.0);
  EXPECT_TRUE(carry.carriedValues.empty());
}

TEST_F(HotReloadTest, ASceneFileChangeWaitsWhileAScriptIsRefused) {
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  game.Write("data/room/room.script", "fun say {\n}\n}\n");
  MHotReloadReport report = MHotReloadScripts(*d.engine, 0);  // every scene file counts as changed
  EXPECT_EQ(report.refused, 1);
  EXPECT_FALSE(report.sceneFiles.empty());
  EXPECT_FALSE(report.restarting);
  EXPECT_FALSE(d.engine->Finished());
}

}  // namespace
