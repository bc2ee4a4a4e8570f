// Prefabs: whole-scene prefabs with their renaming and offset, named and unnamed instances, shared
// visuals, self-instantiating prefabs, long instance names, and `new` of a group into an element.
#include <gtest/gtest.h>

#include <string>

#include "scene/prefab.h"
#include "scene_test_util.h"
#include "script/script.h"

namespace {

// Tests compare names and variable keys by pointer, so each check interns its text here to get the
// same MName the loader produced.
MName* N(const char* text) { return Intern(text); }

// A game with the prefabs the tests use; `scenes` adds scene list lines and `files` more files.
struct PrefabGame {
  TestGame game;
  LogCapture log;
  TestWorld t;

  // In the 'p a b' lines, the a-th object is parented under the b-th, counting from 1. So
  // prefab_play puts hud under root, and prefab_knob leaves handle unparented. extraList must end
  // in a newline, as each caller's does.
  explicit PrefabGame(const std::string& extraList = "") {
    game.Write("data/_prefabs/prefab_play/_prefab_play.scene", "O root\n.\nO _template_root\n.\nO hud\n.\np 3 1\n");
    // Both keys of prefab_ho's _template_root hold X at 100 and Y at 50.
    // TemplateRootMovesTheCamera reads these back as the root scene offset.
    game.Write("data/_prefabs/prefab_ho/_prefab_ho.scene",
               "O root\n.\nO _template_root\nX 2\nK 0 100\nK 10 100\nY 2\nK 0 50\nK 10 50\n.\nO list\n.\np 3 1\n");
    game.Write("data/_prefabs/prefab_panel/_prefab_panel.scene", "O root\n.\nO bg\nR 3\nK 0 1\nK 5 2\nK 10 1\n.\np 2 1\n");
    game.Write("data/_prefabs/prefab_knob/_prefab_knob.scene",
               "O root\n.\nO knob\n.\nO handle\n.\nO bolt_2\n.\np 2 1\np 4 1\nC parts\nc knob\nc handle\n");
    game.Write("data/scenes.cfg", "data/_prefabs/prefab_play\ndata/_prefabs/prefab_ho\ndata/_prefabs/prefab_panel\n"
                                  "data/_prefabs/prefab_knob\n" + extraList);
  }
  // Rereads the scene list on every call and loads the scene only when the name resolved, so an
  // unknown name returns nullptr.
  MScene* Load(const char* name) {
    t.world.ReadSceneList("data/scenes.cfg");
    MScene* scene = t.world.FindScene(N(name));
    if (scene) scene->Load();
    return scene;
  }
};

// The room has its own root and prefab_play brings another. The prefab copy keeps the name root,
// while the room's own first element becomes root$1, whose suffix matches prefabCounter. Both
// names stay reachable through the script's element rows.
TEST(Prefab, PlaySceneRootIsRenamed) {
  PrefabGame g("data/room\n");
  g.game.Write("data/room/_room.scene", "O root\n.\nO table\n.\n");
  MScene* room = g.Load("room");
  ASSERT_NE(room, nullptr);
  MElement* own = room->elements[0];
  EXPECT_EQ(own->name, N("root$1"));
  MElement* prefabRoot = room->FindElement(N("root"));
  ASSERT_NE(prefabRoot, nullptr);
  EXPECT_NE(prefabRoot, own);
  EXPECT_EQ(room->script->Entry(kRowElement, N("root$1"), false)->value.As<MElement>(), own);
  EXPECT_EQ(room->script->Entry(kRowElement, N("root"), false)->value.As<MElement>(), prefabRoot);
  EXPECT_EQ(room->FindElement(N("hud"))->parent, prefabRoot);
  EXPECT_EQ(room->prefabCounter, 1);
}

TEST(Prefab, NamedAndUnnamedInstances) {
  PrefabGame g("data/room\n");
  // door:+template_knob is a named instance, so its copies get the door$ prefix and door gains
  // $-prefixed variables for them. +sub_panel is unnamed and copies prefab_panel with the original
  // names.
  g.game.Write("data/room/_room.scene", "O door:+template_knob\n.\nO +sub_panel\n.\n");
  MScene* room = g.Load("room");
  MElement* door = room->FindElement(N("door"));
  ASSERT_NE(door, nullptr);
  MElement* knob = room->FindElement(N("door$knob"));
  MElement* handle = room->FindElement(N("door$handle"));
  ASSERT_TRUE(knob && handle);
  EXPECT_EQ(door->variables.Get(N("$knob")).As<MElement>(), knob);
  EXPECT_EQ(door->variables.Get(N("$handle")).As<MElement>(), handle);
  EXPECT_EQ(knob->parent, door);
  EXPECT_EQ(handle->parent, door);  // unparented copies go under the instance element
  EXPECT_EQ(knob->variables.Get(N("template_root")).As<MElement>(), door);
  // The copy of handle is still made after this message; the parent check above shows it under
  // door.
  EXPECT_TRUE(g.log.Has("[Prefab]: Element $handle in prefab scene +prefab_knob is not parented to root element"));
  // The indexed copy joins the instance's array variable $bolt[].
  MElement* bolt = room->FindElement(N("door$bolt_2"));
  ASSERT_NE(bolt, nullptr);
  const MValue& bolts = door->variables.Get(N("$bolt[]"));
  ASSERT_EQ(bolts.Tag(), kTagArray);
  EXPECT_EQ(bolts.As<MArray>()->Get(2).As<MElement>(), bolt);
  MGroup* parts = room->FindGroup(N("door$parts"));
  ASSERT_NE(parts, nullptr);
  EXPECT_EQ(door->variables.Get(N("~parts")).As<MGroup>(), parts);
  ASSERT_EQ(parts->members.Count(), 2u);
  EXPECT_EQ(parts->members[0], knob);
  // The unnamed instance copies prefab_panel under the scene's root (prefab_play's), unprefixed.
  MElement* bg = room->FindElement(N("bg"));
  ASSERT_NE(bg, nullptr);
  EXPECT_EQ(bg->parent, room->FindElement(N("root")));
  // Copies share the prefab's visual, tracks included.
  MScene* panel = g.t.world.FindScene(N("prefab_panel"));
  MElement* source = panel->FindElement(N("bg"));
  EXPECT_EQ(bg->visual, source->visual);
  // This write goes through the prefab's own element, so seeing it on the copy proves that the
  // visual object is shared rather than duplicated.
  source->visual->tracks[kChannelScaleX].keys[0].value = 7.0f;
  EXPECT_EQ(bg->visual->Track(kChannelScaleX)->keys[0].value, 7.0f);
}

TEST(Prefab, TemplateRootMovesTheCamera) {
  // Folder paths give scene names: castle/ho becomes castle_ho, while m3_game keeps its own name,
  // as the checks below show.
  PrefabGame g("data/castle\ndata/castle/ho\ndata/_prefabs/prefab_m3\ndata/castle/m3_game\n");
  g.game.Write("data/castle/_castle.scene", "O root\n.\n");
  g.game.Write("data/castle/ho/_ho.scene", "O ruby\n.\n");
  g.game.Write("data/_prefabs/prefab_m3/_prefab_m3.scene", "O board\n.\n");
  g.game.Write("data/castle/m3_game/_m3_game.scene", "O gem\n.\n");
  MScene* ho = g.Load("castle_ho");
  ASSERT_NE(ho, nullptr);
  EXPECT_TRUE(ho->kinds.ho);
  // The offset equals the resting X and Y of prefab_ho's _template_root, 100 and 50, as written by
  // the constructor.
  EXPECT_DOUBLE_EQ(ToNumber(ho->Var(kVarRootSceneX)), 100.0);
  EXPECT_DOUBLE_EQ(ToNumber(ho->Var(kVarRootSceneY)), 50.0);
  MScene* m3 = g.t.world.FindScene(N("castle_m3_game"));
  EXPECT_EQ(m3, nullptr);  // m3_game is a plain name: it keeps it
  m3 = g.t.world.FindScene(N("m3_game"));
  ASSERT_NE(m3, nullptr);
  m3->Load();
  EXPECT_TRUE(g.log.Has("[Scene]: Missing element '_template_root' in prefab scene prefab_m3"));
}

TEST(Prefab, SelfInstantiationStopsWithAMessage) {
  PrefabGame g("data/_prefabs/prefab_loop\ndata/_prefabs/prefab_a\ndata/_prefabs/prefab_b\ndata/room\n");
  // prefab_loop names itself, while prefab_a and prefab_b name each other in a two-step cycle.
  g.game.Write("data/_prefabs/prefab_loop/_prefab_loop.scene", "O root\n.\nO +prefab_loop\n.\nO other\n.\n");
  g.game.Write("data/_prefabs/prefab_a/_prefab_a.scene", "O root\n.\nO +prefab_b\n.\nO a_part\n.\n");
  g.game.Write("data/_prefabs/prefab_b/_prefab_b.scene", "O root\n.\nO +prefab_a\n.\nO b_part\n.\n");
  g.game.Write("data/room/_room.scene", "O +prefab_loop\n.\nO +prefab_a\n.\n");
  MScene* room = g.Load("room");
  ASSERT_NE(room, nullptr);
  EXPECT_TRUE(g.log.Has("[Prefab]: Prefab scene +prefab_loop instantiates itself"));
  EXPECT_TRUE(g.log.Has("[Prefab]: Prefab scene +prefab_a instantiates itself"));
  // A loose ceiling of 60 elements shows that both cycles were cut off rather than expanded
  // without end. The a_part and b_part checks show each prefab's own content still arrived.
  EXPECT_LT(room->elements.Count(), 60u);
  EXPECT_NE(room->FindElement(N("a_part")), nullptr);
  EXPECT_NE(room->FindElement(N("b_part")), nullptr);
}

TEST(Prefab, InstanceNamesHaveNoLengthLimit) {
  PrefabGame g("data/_prefabs/prefab_long\ndata/room\n");
  // The composed name is 200 + 1 + 250 = 451 characters, well past the 255-character cut on scene
  // line arguments. Instance naming must therefore build names without that cap.
  std::string part(250, 'p');
  std::string owner(200, 'o');
  g.game.Write("data/_prefabs/prefab_long/_prefab_long.scene", "O root\n.\nO " + part + "\n.\np 2 1\n");
  g.game.Write("data/room/_room.scene", "O " + owner + ":+prefab_long\n.\n");
  MScene* room = g.Load("room");
  MElement* copy = room->FindElement(N((owner + "$" + part).c_str()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name->Length(), 451u);
}

TEST(Prefab, GlitterGoesToEveryHoElement) {
  PrefabGame g("data/_prefabs/prefab_ho_glitter\ndata/room\n");
  g.game.Write("data/_prefabs/prefab_ho_glitter/_prefab_ho_glitter.scene", "O root\n.\nO sparkle\n.\np 2 1\n");
  // Group ho takes its members by the pattern ho*, matching ho_1 and ho_2. Each member receives
  // its own sparkle copy, so exactly two appear.
  g.game.Write("data/room/_room.scene", "O ho_1\n.\nO ho_2\n.\nC ho\nc ho*\n");
  MScene* room = g.Load("room");
  int sparkles = 0;
  for (MElement* e : room->elements) {
    if (e && e->name == N("sparkle")) {
      ++sparkles;
      EXPECT_TRUE(e->parent == room->FindElement(N("ho_1")) || e->parent == room->FindElement(N("ho_2")));
    }
  }
  EXPECT_EQ(sparkles, 2);
}

TEST(Prefab, NewClonesAGroupIntoAnElement) {
  PrefabGame g("data/room\n");
  g.game.Write("data/room/_room.scene", "O holder\n.\n");
  MScene* room = g.Load("room");
  MScene* knob = g.t.world.FindScene(N("prefab_knob"));
  knob->Load();
  MGroup* parts = knob->FindGroup(N("parts"));
  MElement* holder = room->FindElement(N("holder"));
  ASSERT_TRUE(parts && holder);
  size_t before = room->elements.Count();
  // parts holds knob and handle, so two clones are made. They are appended to room->elements, the
  // first at index before.
  EXPECT_EQ(MCloneGroupIntoElement(parts, holder), 2);
  ASSERT_EQ(room->elements.Count(), before + 2);
  MElement* clone = room->elements[before];
  EXPECT_EQ(clone->name->Text()[0], '=');
  EXPECT_EQ(clone->parent, holder);
  EXPECT_EQ(clone->visual, knob->FindElement(N("knob"))->visual);
  EXPECT_EQ(holder->variables.Get(N("$knob")).As<MElement>(), clone);
  const MValue& all = holder->variables.Get(N("~parts"));
  ASSERT_EQ(all.Tag(), kTagArray);
  EXPECT_EQ(all.As<MArray>()->Count(), 2u);
  // A second `new` refills the group's array.
  EXPECT_EQ(MCloneGroupIntoElement(parts, holder), 2);
  EXPECT_EQ(all.As<MArray>()->Count(), 2u);
}

}  // namespace
