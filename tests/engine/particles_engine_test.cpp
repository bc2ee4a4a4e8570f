// Particles inside a running engine: "ps_" elements get emitters at scene preparation and emit while the
// scene runs; the script built-ins emit, set_ps_option, get_ps_option and save_ps; screen effects end
// with a scene switch; the project's particle cap.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/engine_test_util.h"
#include "scene/particle_emitter.h"

namespace {

void WriteParticleGame(EngineTestGame& game, const char* cfgExtra) {
  game.Write("data/game.cfg", std::string("BuildScreenW=640\nBuildScreenH=480\nBuildReportNonSerializableVariables=0\n") +
                                  cfgExtra);
  game.Write("data/scenes.cfg", "data/startup\ndata/hall\n");
  game.Write("data/startup/_startup.scene", "O ps_glitter_2\nD 20 20\n.\nO thing\nD 10 10\n.\n");
  game.Write("data/startup/_startup.script",
             "init {\n"
             "  set_ps_option $ps_glitter_2 \"E\" 25 30\n"
             "  set_ps_option $ps_glitter_2 \"O\" \"B\"\n"
             "  #rate = get_ps_option($ps_glitter_2,\"E\",1)\n"
             "  #velocity = get_ps_option($ps_glitter_2,\"V\",2)\n"
             "  #absolute = get_ps_option($ps_glitter_2,\"O\",\"B\")\n"
             "  #nothing = get_ps_option($ps_glitter_2,\"M\")\n"
             "  save_ps $ps_glitter_2\n"
             "  signal !sparkle 0.05\n"
             "}\n"
             "on !sparkle {\n"
             "  emit $ps_glitter_2 $thing 5 6\n"
             "}\n");
  game.Write("data/hall/_hall.scene", "O thing\n.\n");
  game.Write("data/_interface/_scripts/common_all.script", "fun go_hall {\n  goto +hall\n}\n");
  game.Write("data/_interface/_scripts/common_all_post.script", "\n");
  game.Write("data/_interface/particles/glitter.particles", "E 10\nC 3\nL 0.5\nV 100 : 300\n");
}

double SceneNumber(EngineDriver& d, const char* name) {
  MScene* play = d.engine->PlayScene();
  MVariable* v = play && play->script ? play->script->Entry(kRowVariable, InternPermanent(name), false) : nullptr;
  return v && v->value.IsNumber() ? v->value.number : -12345.0;
}

TEST(ParticlesInTheEngine, ElementsEmitAndScriptsTuneAndSave) {
  EngineTestGame game;
  WriteParticleGame(game, "");
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  for (int i = 0; i < 20; ++i) d.Frame(0.01);
  MScene* room = d.engine->PlayScene();
  ASSERT_NE(room, nullptr);
  ASSERT_STREQ(room->name->Text(), "startup");
  EXPECT_EQ(SceneNumber(d, "rate"), 30.0);
  // The file is read when the scene's media are acquired, after its init block: the script read the
  // defaults, then the tuned values were saved and read back.
  EXPECT_EQ(SceneNumber(d, "velocity"), 0.0);
  EXPECT_EQ(SceneNumber(d, "absolute"), 1.0);
  EXPECT_EQ(SceneNumber(d, "nothing"), -12345.0);  // null: unknown letter
  // The element's emitter runs with the scene.
  MElement* ps = room->elements[0];
  ASSERT_STREQ(ps->name->Text(), "ps_glitter_2");
  ASSERT_NE(ps->emitter, nullptr);
  {
    MParticleEmitter* pe = static_cast<MParticleEmitter*>(ps->emitter);
    EXPECT_GT(pe->liveCount, 0);
    EXPECT_TRUE(pe->looping);
  }
  // The emitted effect belongs to the room, at the thing's position plus the offsets.
  MParticleEmitter* effect = d.engine->Particles().FirstEffect();
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->scene, room);
  EXPECT_EQ(effect->positionX, room->elements[1]->absX + 5);
  EXPECT_EQ(effect->positionY, room->elements[1]->absY + 6);
  EXPECT_GT(effect->liveCount, 0);
  // save_ps wrote the tuned values back.
  std::ifstream saved(game.Path() + "/data/_interface/particles/glitter.particles");
  std::stringstream text;
  text << saved.rdbuf();
  EXPECT_NE(text.str().find("E 25.00 30.00"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("\r\nO B\r\n"), std::string::npos);
  // A scene switch returns the screen effects.
  d.Call("go_hall");
  for (int i = 0; i < 200 && d.engine->PlayScene() != d.engine->FindScene("hall"); ++i) d.Frame(0.01);
  EXPECT_EQ(d.engine->Particles().EffectCount(), 0);
}

TEST(ParticlesInTheEngine, TheProjectSetsTheParticleCap) {
  EngineTestGame game;
  WriteParticleGame(game, "BuildMaxParticles=7\n");
  LogCapture log;
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  for (int i = 0; i < 50; ++i) d.Frame(0.01);
  EXPECT_EQ(d.engine->Particles().Cap(), 7);
  EXPECT_LE(d.engine->Particles().LiveCount(), 7);
  EXPECT_EQ(log.Count("[Engine]: Particle limit of 7 live particles reached; further particles are not spawned"), 1);
}

}  // namespace
