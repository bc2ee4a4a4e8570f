// The saved game state in a running game: scene and element states written and read back through the
// engine's game-state section (round trips compared as a full description of the scenes), loading in a
// fresh engine, loading twice, the element-state records' edge cases, and the deferred save and load
// requests with the move to the saved scene.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/scoped_temp_folder.h"
#include "core/game_path.h"
#include "core/value_text.h"
#include "engine/engine.h"
#include "engine/engine_test_util.h"
#include "engine/game_state.h"
#include "engine/profiles.h"
#include "engine/scene_flow.h"
#include "scene/anim_effects.h"
#include "scene/element.h"
#include "scene/scene_state.h"
#include "script/script_machine.h"
#include "script/script_stream.h"

namespace {

MElement* Element(MEngine& engine, const char* scene, const char* name) {
  MScene* s = engine.FindScene(scene);
  return s ? s->FindElement(InternPermanent(name)) : nullptr;
}

void CallInScene(MEngine& engine, const char* scene, const char* function) {
  MScene* s = engine.FindScene(scene);
  ASSERT_TRUE(s && s->script);
  MFunction* f = s->script->Function(InternPermanent(function), false);
  ASSERT_NE(f, nullptr) << function;
  MScriptMachine& machine = engine.Scripts().Machine();
  MScript* saved = machine.script;
  machine.script = s->script;
  machine.CallValue(f, nullptr, 0, MValue());
  machine.script = saved;
}

std::string Text(const MValue& v) {
  char buffer[256] = {};
  AppendText(v, buffer, sizeof buffer);
  return std::string(buffer) + "/" + std::to_string(v.Tag());
}

std::string Members(const MMemberList& list) {
  std::string out;
  for (const MMemberPair* p = list.First(); p; p = p->next) out += std::string(" ") + p->name->Text() + "=" + Text(p->value);
  return out;
}

std::string Name(const MElement* e) { return e && e->name ? e->name->Text() : "-"; }

// Everything of an element that a saved state stands for, as text (a failing comparison shows what
// differs). A positive time is not saved: a looping animation starts over.
std::string Describe(const MElement* e) {
  std::string s = Name(e) + ":";
  const uint32_t kept = kElementVisible | kElementActive | kElementAnimNotReported | kElementScriptXY | kElementScriptZ |
                        kElementScriptAngle | kElementTinted | kElementParentAssigned | kElementScriptChanged;
  s += " flags=" + std::to_string(e->flags & kept);
  if (e->flags & kElementScriptXY) s += " xy=" + std::to_string(e->channels[kChannelX]) + "," + std::to_string(e->channels[kChannelY]);
  if (e->flags & kElementScriptZ) s += " z=" + std::to_string(e->channels[kChannelZ]);
  if (e->flags & kElementScriptAngle) s += " angle=" + std::to_string(e->channels[kChannelAngle]);
  if (e->time < -0.001f) s += " time=" + std::to_string(e->time);
  if (e->anim) s += " anim=" + std::to_string(e->anim->start) + "," + std::to_string(e->anim->end) + "," + std::to_string(e->anim->speed);
  if (e->fade) s += " fade=" + std::to_string(e->fade->progress) + "/" + std::to_string(e->fade->duration) + "," + std::to_string(e->fade->direction) + std::to_string(e->fade->notReported);
  if (e->blend) s += " blend=" + std::to_string(e->blend->progress) + "/" + std::to_string(e->blend->duration) + "," + std::to_string(e->blend->direction) + std::to_string(e->blend->notReported);
  s += " lists=" + std::to_string(e->effectLists);
  s += " alpha=" + std::to_string(e->scriptAlpha);
  if (e->flags & kElementTinted) s += " tint=" + std::to_string(e->tint[0]) + "," + std::to_string(e->tint[1]) + "," + std::to_string(e->tint[2]);
  s += " parent=" + Name(e->parent) + " hotspot=" + Name(e->hotspot) + " image=" + Name(e->imageElement) + " crop=" + Name(e->crop);
  if (e->offset) s += " offset=" + std::to_string(e->offset->x) + "," + std::to_string(e->offset->y) + "," + std::to_string(e->offset->z);
  if (e->size) s += " size=" + std::to_string(e->size->width) + "," + std::to_string(e->size->height);
  if (e->scale) s += " scale=" + std::to_string(e->scale->uniform) + "," + std::to_string(e->scale->x) + "," + std::to_string(e->scale->y);
  s += " chars=" + std::to_string(e->charsCount) + "," + std::to_string(e->charsSpeed);
  s += " vars:" + Members(e->variables);
  return s;
}

// The state of a scene: its elements, groups and sounds, its script variables and arrays, its task
// states, its update counter and the scene in its zoom slot.
std::string SceneState(MEngine& engine, MScene* scene) {
  std::string s = std::string("scene ") + scene->name->Text() + " updates=" + std::to_string(scene->view.updates) + "\n";
  // Elements in name order: the table follows the draw order, which differs between runs.
  std::vector<std::string> elements;
  for (const MElement* e : scene->elements)
    if (e) elements.push_back("  " + Describe(e) + "\n");
  std::sort(elements.begin(), elements.end());
  for (const std::string& line : elements) s += line;
  for (const MGroup* g : scene->groups) s += std::string("  group ") + g->name->Text() + Members(g->variables) + "\n";
  for (const MSceneSound* sound : scene->sounds) s += std::string("  sound ") + sound->name->Text() + Members(sound->variables) + "\n";
  if (scene->script) {
    for (const auto& entry : scene->script->Table(kRowVariable).entries) {
      if (IsSavedName(entry->name)) s += std::string("  var ") + entry->name->Text() + "=" + Text(entry->value) + "\n";
    }
    for (const auto& array : scene->script->Table(kRowVariable).arrays) {
      if (!IsSavedName(array->Name())) continue;
      s += std::string("  array ") + array->Name()->Text();
      for (uint32_t i = 1; i <= array->Count(); ++i) s += " " + Text(array->Get(i));
      s += "\n";
    }
  }
  MSceneSlot* zoom = engine.Flow().ZoomSlot(scene);
  s += std::string("  zoom=") + (zoom && zoom->open ? zoom->open->name->Text() : "-") + "\n";
  return s;
}

std::string GameState(MEngine& engine) {
  std::string s;
  for (MScene* scene : engine.World().Scenes())
    if (scene && MScenePlayed(scene)) s += SceneState(engine, scene);
  if (MScene* game = engine.World().InterfaceScene()) {
    for (const MElement* e : game->elements)
      if (e) s += "  global " + Describe(e) + "\n";
  }
  return s;
}

std::vector<uint8_t> Save(MEngine& engine) {
  MMemoryScriptStream out(&engine.Scripts());
  EXPECT_TRUE(engine.GameState().SyncGameState(out));
  return out.Bytes();
}

bool Load(MEngine& engine, const std::vector<uint8_t>& bytes) {
  MMemoryScriptStream in(&engine.Scripts(), bytes);
  const bool good = engine.GameState().SyncGameState(in);
  EXPECT_EQ(in.Position(), bytes.size()) << "the section is read to its end";
  return good;
}

// Frames until the flow is idle again (or `limit` frames).
void SettleFlow(EngineDriver& d, int limit = 1500) {
  for (int i = 0; i < limit && d.engine->Flow().State() != MSceneFlow::kIdle; ++i) d.Frame();
}

// A play scene with elements for every kind of saved change, a zoom zone, a second play scene and a
// global element in the interface scene.
void WriteGame(EngineTestGame& game) {
  game.Write("data/game.cfg", "BuildScreenW=640\nBuildScreenH=480\nBuildReportNonSerializableVariables=0\n");
  game.Write("data/scenes.cfg", "data/startup\ndata/startup/zz_box\ndata/other\n");
  game.Write("data/startup/_startup.scene",
             "O wheel\nA 2\nK 0 0\nK 200 360\n.\n"
             "O door\nA 5\nK 0 0\nK 500 90\n.\n"
             "O lamp\n.\nO box\n.\nO ghost\n.\nO sign\n.\nO shade\n.\nO knob\n.\nO flag\n.\n"
             "C pair\nc lamp\nc box\n");
  game.Write("data/startup/_sounds/_sounds.cfg", "click=0.5\n");
  game.Write("data/startup/_startup.script",
             "init {\n  hide $flag\n}\n"
             "fun change {\n"
             "  hide $lamp\n"
             "  move $box 123 45\n"
             "  set_z $box 7\n"
             "  rotate $box 30\n"
             "  fadeout_fx $ghost 2\n"
             "  blendout $sign 3\n"
             "  animate $door 0 -5\n"
             "  blend $shade 0.5 1 0.25 0.5\n"
             "  set_size $knob 64 32\n"
             "  show $flag\n"
             "  $sign.note = 42\n"
             "  $sign.target = $box\n"
             "  ~pair.seen = \"yes\"\n"
             "  *click.heard = 3\n"
             "  #counter = 7\n"
             "  #where = +other\n"
             "  #list[1] = $lamp\n"
             "  #list[2] = \"two\"\n"
             "}\n"
             "fun undo {\n"
             "  show $lamp\n"
             "  hide $box\n"
             "  move $box 1 2\n"
             "  #counter = 99\n"
             "  $sign.note = 1\n"
             "}\n");
  game.Write("data/startup/zz_box/_zz_box.scene", "O lid\n.\n");
  game.Write("data/other/_other.scene", "O rock\n.\n");
  game.Write("data/other/_other.script", "fun hide_rock {\n  hide $rock\n}\n");
}

TEST(GameState, RoundTripBringsEveryChangedThingBack) {
  EngineTestGame game;
  WriteGame(game);
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  MEngine& engine = *d.engine;
  MScene* startup = engine.FindScene("startup");
  MScene* zone = engine.FindScene("zz_box");
  ASSERT_TRUE(startup && zone);
  SettleFlow(d);
  // The zoom zone opens first: the reported effects below hold the slots while they run.
  engine.Flow().Open(zone);
  for (int i = 0; i < 80; ++i) d.Frame();
  ASSERT_EQ(engine.Flow().ZoomSlot(startup)->open, zone);
  CallInScene(engine, "startup", "change");
  for (int i = 0; i < 20; ++i) d.Frame();
  // The effects are under way: the fade and the blend have progressed, the door runs backwards.
  MElement* ghost = Element(engine, "startup", "ghost");
  MElement* door = Element(engine, "startup", "door");
  ASSERT_TRUE(ghost->fade && ghost->fade->progress > 0 && ghost->fade->progress < ghost->fade->duration);
  ASSERT_TRUE(door->anim && door->time < -1.0f);

  const std::string before = GameState(engine);
  const std::vector<uint8_t> bytes = Save(engine);

  // Elsewhere, with the scene changed again: the zoom scene closed, another scene played.
  engine.Flow().Close(-1);
  for (int i = 0; i < 5; ++i) d.Frame();
  CallInScene(engine, "startup", "undo");
  engine.Flow().Goto(engine.FindScene("other"), nullptr, 0);
  SettleFlow(d);
  ASSERT_EQ(engine.Flow().PlayScene(), engine.FindScene("other"));
  for (int i = 0; i < 30; ++i) d.Frame();
  ASSERT_NE(GameState(engine), before);

  ASSERT_TRUE(Load(engine, bytes));
  // Only the scenes of the save are compared (the other scene was played after it).
  std::string after;
  for (MScene* scene : engine.World().Scenes())
    if (scene && before.find(std::string("scene ") + scene->name->Text() + " ") != std::string::npos) after += SceneState(engine, scene);
  for (const MElement* e : engine.World().InterfaceScene()->elements)
    if (e) after += "  global " + Describe(e) + "\n";
  EXPECT_EQ(after, before);
  EXPECT_FALSE(Element(engine, "startup", "lamp")->Visible());
  EXPECT_EQ(zone->Var(kVarIsOpened).number, 1.0);
  // Loaded effects are back in their scene's lists.
  EXPECT_EQ(startup->fading.Count(), 1u);
  EXPECT_EQ(startup->blending.Count(), 1u);

  // The move to the saved scene: 0.5 s out, 0.5 s in.
  EXPECT_EQ(engine.Flow().State(), MSceneFlow::kFadingOut);
  EXPECT_EQ(engine.Flow().FadeLength(), MSceneFlow::kLoadFadeTicks);
  int ticks = 0;
  while (engine.Flow().State() == MSceneFlow::kFadingOut && ticks < 200) d.Frame(), ++ticks;
  EXPECT_EQ(engine.Flow().PlayScene(), startup);
  EXPECT_EQ(engine.Flow().FadeLength(), MSceneFlow::kLoadFadeTicks);
  SettleFlow(d);
  EXPECT_FALSE(Element(engine, "startup", "lamp")->Visible());
  EXPECT_EQ(engine.Flow().ZoomSlot(startup)->open, zone);
}

TEST(GameState, LoadingTwiceGivesTheSameState) {
  EngineTestGame game;
  WriteGame(game);
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  MEngine& engine = *d.engine;
  SettleFlow(d);
  CallInScene(engine, "startup", "change");
  for (int i = 0; i < 20; ++i) d.Frame();
  const std::vector<uint8_t> bytes = Save(engine);
  ASSERT_TRUE(Load(engine, bytes));
  const std::string once = GameState(engine);
  ASSERT_TRUE(Load(engine, bytes));
  EXPECT_EQ(GameState(engine), once);
  // A visibility saved as changed stays as saved, whatever the element shows before the load.
  MElement* lamp = Element(engine, "startup", "lamp");
  MElement* flag = Element(engine, "startup", "flag");
  EXPECT_FALSE(lamp->Visible());
  EXPECT_TRUE(flag->Visible());
  lamp->flags |= kElementVisible;
  flag->flags &= ~uint32_t(kElementVisible | kElementActive);
  ASSERT_TRUE(Load(engine, bytes));
  EXPECT_FALSE(lamp->Visible());
  EXPECT_TRUE(flag->Visible());
  EXPECT_TRUE(flag->Active());
  // Writing the loaded state again gives the same bytes.
  EXPECT_EQ(Save(engine), bytes);
}

TEST(GameState, HiddenElementStaysHiddenInAFreshEngine) {
  EngineTestGame game;
  WriteGame(game);
  std::vector<uint8_t> bytes;
  std::string before;
  {
    EngineDriver d;
    ASSERT_TRUE(d.PlayUntilPlaying());
    SettleFlow(d);
    CallInScene(*d.engine, "startup", "change");
    for (int i = 0; i < 10; ++i) d.Frame();
    bytes = Save(*d.engine);
    before = SceneState(*d.engine, d.engine->FindScene("startup"));
  }
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  MElement* lamp = Element(*d.engine, "startup", "lamp");
  MElement* flag = Element(*d.engine, "startup", "flag");
  ASSERT_TRUE(lamp->Visible());
  ASSERT_FALSE(flag->Visible());  // hidden by the scene's init: that is its baseline
  ASSERT_TRUE(Load(*d.engine, bytes));
  EXPECT_FALSE(lamp->Visible());
  EXPECT_TRUE(flag->Visible());
  EXPECT_EQ(SceneState(*d.engine, d.engine->FindScene("startup")), before);
  // References in script variables find the fresh engine's objects.
  MElement* sign = Element(*d.engine, "startup", "sign");
  EXPECT_EQ(sign->variables.Get(InternPermanent("target")).As<MElement>(), Element(*d.engine, "startup", "box"));
}

// Element-state records on their own: what an element writes, and reading into a scene that has
// changed since.
TEST(GameState, ElementRecordEdgeCases) {
  EngineTestGame game;
  WriteGame(game);
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  MEngine& engine = *d.engine;
  SettleFlow(d);
  MElement* lamp = Element(engine, "startup", "lamp");
  MElement* box = Element(engine, "startup", "box");
  MElement* wheel = Element(engine, "startup", "wheel");

  struct Case {
    const char* what;
    MElement* element;
    void (*change)(MElement*);
    uint32_t mask;  // 0: nothing written, and flag 0x800 cleared
  };
  const Case cases[] = {
      {"hidden: only the visibility bit", lamp, [](MElement* e) { e->flags &= ~uint32_t(kElementVisible); },
       kStateVisibleChanged},
      {"hidden and shown again: nothing", lamp, [](MElement* e) { e->flags |= kElementVisible; }, 0},
      {"inactive: only the active bit", box, [](MElement* e) { e->flags &= ~uint32_t(kElementActive); },
       kStateActiveChanged},
      {"moved: x and y", box,
       [](MElement* e) {
         e->flags |= kElementActive | kElementScriptXY;
         e->channels[kChannelX] = 5;
       },
       kStateXY},
      {"looping at a positive time: the animation only", wheel, [](MElement*) {}, kStateAnim | kStateAnimNotReported},
  };
  for (const Case& c : cases) {
    c.change(c.element);
    c.element->flags |= kElementScriptChanged;
    if (c.element == wheel) wheel->previousTime = wheel->time;
    MMemoryScriptStream out(&engine.Scripts());
    ASSERT_TRUE(MTransferElementState(c.element, out)) << c.what;
    if (c.mask == 0) {
      EXPECT_TRUE(out.Bytes().empty()) << c.what;
      EXPECT_FALSE(c.element->flags & kElementScriptChanged) << c.what;
      continue;
    }
    MMemoryScriptStream in(&engine.Scripts(), out.Bytes());
    MName* name = nullptr;
    int64_t mask = 0;
    in.SyncText(&name);
    in.SyncCompact(&mask);
    EXPECT_EQ(name, c.element->name) << c.what;
    EXPECT_EQ(uint32_t(mask), c.mask) << c.what;
  }

  // A looping animation at a positive time restarts from 0 after a load.
  for (int i = 0; i < 30; ++i) d.Frame();
  ASSERT_GT(wheel->time, 1.0f);
  wheel->flags |= kElementScriptChanged;
  MMemoryScriptStream out(&engine.Scripts());
  ASSERT_TRUE(MTransferElementState(wheel, out));
  MMemoryScriptStream in(&engine.Scripts(), out.Bytes());
  MName* name = nullptr;
  in.SyncText(&name);
  ASSERT_TRUE(MTransferElementState(wheel, in));
  EXPECT_EQ(wheel->time, 0.0f);
  ASSERT_NE(wheel->anim, nullptr);
  EXPECT_EQ(in.Position(), out.Bytes().size());

  // A moved element keeps the loaded position: its tracks no longer drive x and y.
  MElement* door = Element(engine, "startup", "door");
  door->flags |= kElementScriptXY | kElementScriptChanged;
  door->channels[kChannelX] = 300;
  door->channels[kChannelY] = 200;
  MMemoryScriptStream doorOut(&engine.Scripts());
  ASSERT_TRUE(MTransferElementState(door, doorOut));
  door->flags &= ~uint32_t(kElementScriptXY);
  door->channels[kChannelX] = 1;
  MMemoryScriptStream doorIn(&engine.Scripts(), doorOut.Bytes());
  doorIn.SyncText(&name);
  ASSERT_TRUE(MTransferElementState(door, doorIn));
  for (int i = 0; i < 20; ++i) d.Frame();
  EXPECT_TRUE(door->flags & kElementScriptXY);
  EXPECT_EQ(door->channels[kChannelX], 300.0f);
  EXPECT_EQ(door->channels[kChannelY], 200.0f);
}

// A scene state naming an element the scene no longer has: its record is read and dropped, and the
// records after it still load. A state of a scene the game no longer has is dropped whole.
TEST(GameState, UnknownElementsAndScenesAreReadAndDropped) {
  EngineTestGame game;
  WriteGame(game);
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  MEngine& engine = *d.engine;
  SettleFlow(d);
  MScene* startup = engine.FindScene("startup");
  CallInScene(engine, "startup", "change");
  for (int i = 0; i < 5; ++i) d.Frame();
  const std::string before = SceneState(engine, startup);
  MMemoryScriptStream out(&engine.Scripts());
  ASSERT_TRUE(MTransferSceneState(startup, out));

  // The ghost is renamed (as a newer version of the game would), so its record has no element.
  MElement* ghost = Element(engine, "startup", "ghost");
  ghost->name = InternPermanent("ghost_renamed");
  CallInScene(engine, "startup", "undo");
  const size_t fades = engine.World().FadeRecordCount();
  MMemoryScriptStream in(&engine.Scripts(), out.Bytes());
  ASSERT_TRUE(MTransferSceneState(startup, in));
  EXPECT_EQ(in.Position(), out.Bytes().size());
  EXPECT_FALSE(Element(engine, "startup", "lamp")->Visible());
  EXPECT_EQ(Element(engine, "startup", "box")->channels[kChannelX], 123.0f);
  EXPECT_EQ(Element(engine, "startup", "sign")->variables.Get(InternPermanent("note")).number, 42.0);
  // The scratch element's fade record went back to the pool.
  EXPECT_LE(engine.World().FadeRecordCount(), fades);
  ghost->name = InternPermanent("ghost");

  // A whole scene state skipped: everything read, nothing changed.
  MMemoryScriptStream skip(&engine.Scripts(), out.Bytes());
  CallInScene(engine, "startup", "undo");
  const std::string undone = SceneState(engine, startup);
  ASSERT_TRUE(MSkipSceneState(&engine.World(), InternPermanent("gone"), skip));
  EXPECT_EQ(skip.Position(), out.Bytes().size());
  EXPECT_EQ(SceneState(engine, startup), undone);
  (void)before;

  // Truncated data fails the read at once.
  for (size_t cut : {size_t(1), out.Bytes().size() / 2, out.Bytes().size() - 1}) {
    std::vector<uint8_t> part(out.Bytes().begin(), out.Bytes().begin() + long(cut));
    MMemoryScriptStream broken(&engine.Scripts(), part);
    EXPECT_FALSE(MTransferSceneState(startup, broken)) << cut;
  }
}

// `?reset_state` and inspection: the section is read whole, and nothing of the game changes.
TEST(GameState, ResetStateAndInspectionChangeNothing) {
  EngineTestGame game;
  WriteGame(game);
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  MEngine& engine = *d.engine;
  SettleFlow(d);
  CallInScene(engine, "startup", "change");
  for (int i = 0; i < 5; ++i) d.Frame();
  const std::vector<uint8_t> bytes = Save(engine);
  CallInScene(engine, "startup", "undo");
  engine.Flow().Goto(engine.FindScene("other"), nullptr, 0);
  SettleFlow(d);
  const std::string now = GameState(engine);

  MMemoryScriptStream inspect(&engine.Scripts(), bytes);
  inspect.resolveReferences = false;
  ASSERT_TRUE(engine.GameState().SyncGameState(inspect));
  EXPECT_EQ(inspect.Position(), bytes.size());
  EXPECT_EQ(GameState(engine), now);
  EXPECT_EQ(engine.Flow().State(), MSceneFlow::kIdle);

  engine.Scripts().Global()->Entry(kRowVariable, InternPermanent("?reset_state"), true)->value = MValue::Number(1);
  ASSERT_TRUE(Load(engine, bytes));
  EXPECT_EQ(GameState(engine), now);
  EXPECT_EQ(engine.Flow().State(), MSceneFlow::kIdle);
  EXPECT_EQ(engine.Flow().PlayScene(), engine.FindScene("other"));
}

// Deferred requests with the real profile files: a variables save goes at once; a full save waits while
// a transition runs and happens at its switch; a load at a switch enters the saved scene.
TEST(GameState, DeferredRequestsWaitForAQuietMoment) {
  EngineTestGame game;
  WriteGame(game);
  ScopedTempFolder user;
  MSetUserFolder(user.Path().c_str());
  struct Restore {
    ~Restore() { MSetUserFolder(""); }
  } restore;
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  MEngine& engine = *d.engine;
  SettleFlow(d);
  const std::string file = user / "Hero.profile";
  auto size = [&file]() -> long {
    struct stat st;
    return stat(file.c_str(), &st) == 0 ? long(st.st_size) : -1;
  };

  // Without a chosen profile nothing is written.
  engine.Profiles().Request(kProfileRequestVariables);
  d.Frame();
  EXPECT_EQ(engine.Profiles().PendingRequest(), kProfileRequestNone);
  EXPECT_EQ(size(), -1);
  engine.Scripts().Global()->Array(kRowVariable, InternPermanent("Profile_names[]"), true)->Set(2, MValue::Text(Intern("Hero")));
  engine.Values()[kEvProfileIndex] = MValue::Number(2);

  engine.Profiles().Request(kProfileRequestVariables);
  d.Frame();
  const long variablesOnly = size();
  ASSERT_GT(variablesOnly, 0);

  CallInScene(engine, "startup", "change");
  engine.Flow().Goto(engine.FindScene("other"), nullptr, 0);
  engine.Profiles().Request(kProfileRequestFull);
  for (int i = 0; i < 5; ++i) d.Frame();
  // The transition is running: the full save waits for it (it happens at the switch at the latest).
  EXPECT_EQ(size(), variablesOnly);
  EXPECT_EQ(engine.Profiles().PendingRequest(), kProfileRequestFull);
  SettleFlow(d);
  EXPECT_EQ(engine.Profiles().PendingRequest(), kProfileRequestNone);
  EXPECT_GT(size(), variablesOnly);

  // The save at the switch holds the scene the transition went to. A load at the next switch enters
  // that scene instead of the transition's target, with the fade in of a load.
  CallInScene(engine, "startup", "undo");
  ASSERT_TRUE(Element(engine, "startup", "lamp")->Visible());
  engine.Flow().RequestLoad(1);
  engine.Flow().Goto(engine.FindScene("startup"), nullptr, 0);
  for (int i = 0; i < 1500 && engine.Flow().State() != MSceneFlow::kFadingIn; ++i) d.Frame();
  EXPECT_EQ(d.Global("LoadResult").number, 0.0);
  EXPECT_EQ(engine.Flow().PlayScene(), engine.FindScene("other"));
  EXPECT_EQ(engine.Flow().FadeLength(), MSceneFlow::kLoadFadeTicks);
  EXPECT_FALSE(Element(engine, "startup", "lamp")->Visible());
  EXPECT_EQ(Element(engine, "startup", "box")->channels[kChannelX], 123.0f);
}

// The player quits and starts again: the profile's file brings the game back where it was.
TEST(GameState, AFreshEngineContinuesFromTheProfile) {
  EngineTestGame game;
  WriteGame(game);
  ScopedTempFolder user;
  MSetUserFolder(user.Path().c_str());
  struct Restore {
    ~Restore() { MSetUserFolder(""); }
  } restore;
  auto choose = [](MEngine& engine) {
    engine.Scripts().Global()->Array(kRowVariable, InternPermanent("Profile_names[]"), true)->Set(1, MValue::Text(Intern("Hero")));
    engine.Values()[kEvProfileIndex] = MValue::Number(1);
  };
  std::string before;
  {
    EngineDriver d;
    ASSERT_TRUE(d.PlayUntilPlaying());
    SettleFlow(d);
    choose(*d.engine);
    CallInScene(*d.engine, "startup", "change");
    d.engine->Flow().Goto(d.engine->FindScene("other"), nullptr, 0);
    SettleFlow(d);
    before = SceneState(*d.engine, d.engine->FindScene("startup"));
    ASSERT_TRUE(d.engine->Profiles().SaveProfileState(1, kProfileVariables | kProfileGameState));
  }
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  SettleFlow(d);
  choose(*d.engine);
  ASSERT_EQ(d.engine->Profiles().LoadProfileState(1, kProfileVariables | kProfileGameState), 0);
  EXPECT_EQ(SceneState(*d.engine, d.engine->FindScene("startup")), before);
  SettleFlow(d);
  EXPECT_EQ(d.engine->Flow().PlayScene(), d.engine->FindScene("other"));
  EXPECT_FALSE(Element(*d.engine, "startup", "lamp")->Visible());
}

}  // namespace
