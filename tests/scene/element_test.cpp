// Elements, groups and their properties: creation rules and limits, cloning, parenting, the property
// tables of elements, groups, sounds and items with their read-only rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "assets/asset_sound.h"
#include "scene/element_ops.h"
#include "scene/inventory_item.h"
#include "scene/properties.h"
#include "scene/scene_host.h"
#include "core/value_text.h"
#include "scene/scene_file.h"
#include "scene_test_util.h"
#include "script/script.h"

namespace {

MName* N(const char* text) { return Intern(text); }

// A flag value of 0 asks for a read, and the call fills v. v starts as a default MValue, so a
// property that sets nothing reads back as null, as unset_value does below.
MValue Read(MElement* e, const char* property) {
  MValue v;
  MElementProperty(e, N(property), 0, &v);
  return v;
}

// kPropertyWrite turns the same call into a write of v. v is a by-value parameter, so the caller's
// value is never altered by the call.
void Write(MElement* e, const char* property, MValue v) { MElementProperty(e, N(property), kPropertyWrite, &v); }

TEST(Element, CreationRulesAndMessages) {
  TestWorld t;
  LogCapture log;
  MScene* scene = t.EmptyScene();
  // A non-dynamic element needs a name: without one it is refused and a message is logged, not an
  // error raised.
  EXPECT_EQ(scene->CreateElement(nullptr, nullptr, false), nullptr);
  EXPECT_TRUE(log.Has("[Scene]: Cannot create element without name"));
  // A dynamic element must not bring its own name; the scene generates one, which starts with "=$"
  // as the next checks show.
  EXPECT_EQ(scene->CreateElement(nullptr, N("named"), true), nullptr);
  EXPECT_TRUE(log.Has("[Scene]: Dynamic elements cannot have predefinied name"));
  MElement* dynamic = scene->CreateElement(nullptr, nullptr, true);
  ASSERT_NE(dynamic, nullptr);
  EXPECT_EQ(dynamic->name->Text()[0], '=');
  EXPECT_EQ(dynamic->name->Text()[1], '$');
  // The "_2" suffix makes this element slot 2 of the ps_smoke[] array. The name also selects the
  // particle visual.
  MElement* named = scene->CreateElement(nullptr, N("ps_smoke_2"), false);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->visual->kind, kVisualParticles);
  // A fresh named element carries exactly the visible and active bits and no others.
  EXPECT_EQ(named->flags, uint32_t(kElementVisible | kElementActive));
  // Bound in the scene scope: an indexed name as slot 2 of ps_smoke[].
  MArray* array = scene->script->Array(kRowElement, N("ps_smoke[]"), false);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->Get(2).As<MElement>(), named);
  EXPECT_EQ(named->array, array);
  EXPECT_EQ(Read(named, "index").number, 2);
  // The kind bits look at the name after a prefab prefix.
  EXPECT_EQ(scene->CreateElement(nullptr, N("door$rtt_view"), false)->visual->kind, kVisualRenderTarget);
}

TEST(Element, SceneHoldsAtMost32767Elements) {
  TestWorld t;
  LogCapture log;
  MScene* scene = t.EmptyScene("full");
  // Placeholders fill the scene up to one below kMaxElements. The next element then takes the last
  // index, 32766, and the count reaches kMaxElements.
  for (int i = 0; i < MScene::kMaxElements - 1; ++i) ASSERT_TRUE(scene->AppendPlaceholder());
  MElement* last = scene->CreateElement(nullptr, N("last"), false);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->index, 32766);
  // Once the scene is full, both creation and cloning fail. Each refusal logs the same message
  // once, which gives the count of 2 below.
  EXPECT_EQ(scene->CreateElement(nullptr, N("one_more"), false), nullptr);
  EXPECT_EQ(scene->CloneElement(last, nullptr, true), nullptr);
  EXPECT_EQ(log.Count("[Scene]: Too much elements in scene full"), 2);
  EXPECT_EQ(scene->elements.Count(), size_t(MScene::kMaxElements));
}

TEST(Element, CloneSharesVisualAndCopiesState) {
  TestWorld t;
  MScene* scene = t.EmptyScene();
  MElement* parent = scene->CreateElement(nullptr, N("parent"), false);
  MElement* source = scene->CreateElement(nullptr, N("source"), false);
  // The parent is set before cloning, so the clones below inherit it.
  MSetParent(source, parent);
  source->channels[kChannelAngle] = 30;
  source->font = 3;
  source->pivotX = 0.25f;
  // A text variable and a number variable: the plain clone keeps only the text one, while the
  // dynamic clone keeps both.
  source->variables.Set(N("text_key"), MValue::Text(N("hello")));
  source->variables.Set(N("score"), MValue::Number(7));
  MElement* plain = scene->CloneElement(source, N("copy"), false);
  MElement* dynamic = scene->CloneElement(source, nullptr, true);
  for (MElement* clone : {plain, dynamic}) {
    ASSERT_NE(clone, nullptr);
    // The visual is shared by pointer, not duplicated. Channels, font and pivot come out equal to
    // the source's.
    EXPECT_EQ(clone->visual, source->visual);
    EXPECT_EQ(clone->parent, parent);
    EXPECT_EQ(clone->channels[kChannelAngle], 30);
    EXPECT_EQ(clone->font, 3);
    EXPECT_EQ(clone->pivotX, 0.25f);
    EXPECT_EQ(ToName(clone->variables.Get(N("text_key"))), N("hello"));
  }
  // Only a dynamic clone takes the whole variable table.
  EXPECT_TRUE(plain->variables.Get(N("score")).IsNull());
  EXPECT_EQ(dynamic->variables.Get(N("score")).number, 7);
}

TEST(Element, ParentLoopIsCut) {
  TestWorld t;
  MScene* scene = t.EmptyScene();
  MElement* a = scene->CreateElement(nullptr, N("a"), false);
  MElement* b = scene->CreateElement(nullptr, N("b"), false);
  MElement* c = scene->CreateElement(nullptr, N("c"), false);
  MSetParent(b, a);
  MSetParent(c, b);
  // Clearing the bit on a lets the checks below see the parent write set it again.
  a->flags &= ~uint32_t(kElementParentAssigned);
  // a under its own descendant c: walking up from c comes back to a, so the link b -> a is cut.
  Write(a, "parent", c->self);
  EXPECT_EQ(a->parent, c);
  EXPECT_EQ(c->parent, b);
  // The cut leaves b without a parent but with its assigned bit set, as on a.
  EXPECT_EQ(b->parent, nullptr);
  EXPECT_TRUE(b->flags & kElementParentAssigned);
  EXPECT_TRUE(a->flags & kElementParentAssigned);
  // Writing a null value detaches the element.
  Write(a, "parent", MValue());
  EXPECT_EQ(a->parent, nullptr);
  // Self-parenting is the shortest loop.
  MSetParent(c, c);
  EXPECT_EQ(c->parent, nullptr);
}

TEST(ElementProperties, ReadOnlyWritesAreLoggedAndIgnored) {
  TestWorld t;
  LogCapture log;
  MScene* scene = t.EmptyScene();
  MElement* e = scene->CreateElement(nullptr, N("door"), false);
  e->channels[kChannelX] = 12;
  // Every name here refuses writes: each logs one line naming the property and changes nothing. x
  // keeps 12, and scene and name keep their values.
  const char* readOnly[] = {"scene", "name", "array", "index", "x", "y", "z", "angle", "w", "h", "is_active",
                            "is_visible", "is_hintable", "abs_x", "abs_w", "time", "video_playing", "get_image",
                            "has_hotspot", "asset_name"};
  for (const char* p : readOnly) {
    // The log is cleared per property so the whole text can be compared exactly.
    log.Clear();
    Write(e, p, MValue::Number(99));
    EXPECT_EQ(log.Text(), std::string("[Script]: Accessing read-only property: ") + p + "\n") << p;
  }
  EXPECT_EQ(Read(e, "x").number, 12);
  EXPECT_EQ(Read(e, "scene").As<MScene>(), scene);
  EXPECT_EQ(ToName(Read(e, "name")), N("door"));
}

TEST(ElementProperties, WritableValuesAndFixedPoint) {
  TestWorld t;
  MScene* scene = t.EmptyScene();
  MScene* other = t.EmptyScene("other");
  MElement* e = scene->CreateElement(nullptr, N("door"), false);
  MElement* f = scene->CreateElement(nullptr, N("frame"), false);
  // alpha is fixed point with 1024 per unit: 40 × 1024 = 40960 saturates at 32767, and that reads
  // back as 32767 / 1024.
  Write(e, "alpha", MValue::Number(40));
  EXPECT_EQ(e->scriptAlpha, 32767);
  EXPECT_DOUBLE_EQ(Read(e, "alpha").number, 32767.0 / 1024.0);
  // 0.5 is stored as 512 and reads back exactly as 0.5.
  Write(e, "alpha", MValue::Number(0.5));
  EXPECT_DOUBLE_EQ(Read(e, "alpha").number, 0.5);
  // A NaN alpha is stored as 0.
  Write(e, "alpha", MValue::Number(std::nan("")));
  EXPECT_EQ(e->scriptAlpha, 0);
  // The capitalised name still reaches the parallax field. -0.5 is stored as -128, which is 256
  // per unit.
  Write(e, "Parallax_factor_x", MValue::Number(-0.5));
  EXPECT_EQ(e->parallaxX, -128);
  // The offset record exists only while some axis is non-zero. The first non-zero write allocates
  // it.
  Write(e, "offset_z", MValue::Number(5));
  ASSERT_NE(e->offset, nullptr);
  EXPECT_EQ(Read(e, "offset_z").number, 5);
  Write(e, "offset_z", MValue::Number(0));
  EXPECT_EQ(e->offset, nullptr);  // all zero releases the record
  // Without a scale record, scale_y reads the neutral value 1.
  EXPECT_EQ(Read(e, "scale_y").number, 1);
  Write(e, "scale_y", MValue::Number(2));
  EXPECT_EQ(Read(e, "scale_y").number, 2);
  Write(e, "scale_y", MValue::Number(1.0005));
  EXPECT_EQ(e->scale, nullptr);  // within 0.001 of 1
  // Writing one axis keeps the others: offset_x after offset_y and offset_z, scale_x after scale and
  // scale_y, and the other way round.
  Write(e, "offset_y", MValue::Number(-7));
  Write(e, "offset_z", MValue::Number(3));
  Write(e, "offset_x", MValue::Number(11));
  EXPECT_EQ(Read(e, "offset_x").number, 11);
  EXPECT_EQ(Read(e, "offset_y").number, -7);
  EXPECT_EQ(Read(e, "offset_z").number, 3);
  Write(e, "offset_y", MValue::Number(4));
  EXPECT_EQ(Read(e, "offset_x").number, 11);
  EXPECT_EQ(Read(e, "offset_z").number, 3);
  // scale, scale_x and scale_y hold three separate values. Writing one axis leaves scale at 2, as
  // the reads show.
  Write(e, "scale", MValue::Number(2));
  Write(e, "scale_y", MValue::Number(3));
  Write(e, "scale_x", MValue::Number(0.5));
  EXPECT_EQ(Read(e, "scale_x").number, 0.5);
  EXPECT_EQ(Read(e, "scale_y").number, 3);
  EXPECT_EQ(Read(e, "scale").number, 2);
  Write(e, "scale_y", MValue::Number(1.5));
  EXPECT_EQ(Read(e, "scale_x").number, 0.5);
  EXPECT_EQ(Read(e, "scale").number, 2);
  // With every offset back at 0 and every scale axis back at 1, both records are released.
  Write(e, "offset_x", MValue::Number(0));
  Write(e, "offset_y", MValue::Number(0));
  Write(e, "offset_z", MValue::Number(0));
  for (const char* axis : {"scale", "scale_x", "scale_y"}) Write(e, axis, MValue::Number(1));
  EXPECT_EQ(e->offset, nullptr);
  EXPECT_EQ(e->scale, nullptr);
  // xstretch is clamped: -300 becomes -128.
  Write(e, "xstretch", MValue::Number(-300));
  EXPECT_EQ(Read(e, "xstretch").number, -128);
  // camera_scene takes a scene object, and a null write clears it.
  Write(e, "camera_scene", other->self);
  EXPECT_EQ(Read(e, "camera_scene").As<MScene>(), other);
  Write(e, "camera_scene", MValue());
  EXPECT_TRUE(Read(e, "camera_scene").IsNull());
  // hotspot and crop_element both take element references and return the same element.
  Write(e, "hotspot", f->self);
  Write(e, "crop_element", f->self);
  EXPECT_EQ(Read(e, "hotspot").As<MElement>(), f);
  EXPECT_EQ(Read(e, "crop_element").As<MElement>(), f);
  // A non-zero chars_count puts one entry on the scene's revealing list, and 0 takes it off again.
  Write(e, "chars_count", MValue::Number(3));
  EXPECT_EQ(scene->revealing.Count(), 1u);
  Write(e, "chars_count", MValue::Number(0));
  EXPECT_EQ(scene->revealing.Count(), 0u);
  // anim_speed reads 1 with no anim record. Writing 2 allocates the record, and a negative speed
  // reads back as 0.
  EXPECT_EQ(Read(e, "anim_speed").number, 1);
  Write(e, "anim_speed", MValue::Number(2));
  ASSERT_NE(e->anim, nullptr);
  EXPECT_EQ(Read(e, "anim_speed").number, 2);
  Write(e, "anim_speed", MValue::Number(-1));
  EXPECT_EQ(Read(e, "anim_speed").number, 0);
  // Other names go to the variable table.
  Write(e, "my_value", MValue::Number(4));
  EXPECT_EQ(Read(e, "my_value").number, 4);
  EXPECT_TRUE(Read(e, "unset_value").IsNull());
}

TEST(GroupProperties, CountSaturatesAndBuiltInsAreReadOnly) {
  TestWorld t;
  LogCapture log;
  MScene* scene = t.EmptyScene();
  MElement* e = scene->CreateElement(nullptr, N("coin"), false);
  e->time = 250;
  MGroup* group = scene->FindOrCreateGroup(N("pile_3"));
  // The same element is appended 70000 times. Duplicates count, so the count passes 65535 and
  // saturates there.
  for (int i = 0; i < 70000; ++i) group->members.Append(e);
  MValue v;
  MGroupProperty(group, N("count"), 0, &v);
  EXPECT_EQ(v.number, 65535);
  // The group's time is the member time divided by 100: 250 → 2.5.
  MGroupProperty(group, N("time"), 0, &v);
  EXPECT_DOUBLE_EQ(v.number, 2.5);
  // The "_3" suffix gives index 3, and it also places the group in slot 3 of pile[], as the last
  // check shows.
  MGroupProperty(group, N("index"), 0, &v);
  EXPECT_EQ(v.number, 3);
  v = MValue::Number(1);
  MGroupProperty(group, N("count"), kPropertyWrite, &v);
  EXPECT_TRUE(log.Has("[Script]: Accessing read-only property: count"));
  // Unknown names go to the group's own variable table, so the written 1 reads back.
  MGroupProperty(group, N("custom"), kPropertyWrite, &v);
  MValue back;
  MGroupProperty(group, N("custom"), 0, &back);
  EXPECT_EQ(back.number, 1);
  EXPECT_EQ(scene->script->Array(kRowGroup, N("pile[]"), false)->Get(3).As<MGroup>(), group);
}

TEST(GroupMembers, StarAddsTheWholeArray) {
  TestWorld t;
  MScene* scene = t.EmptyScene();
  // "coin*" brings in coin_1 to coin_3 in index order. coins_extra ends up fourth through its own
  // line, and "missing" names no element and adds nothing, which totals 4.
  const char* text = "O coin_1\n.\nO coin_2\n.\nO coin_3\n.\nO coins_extra\n.\nC pile\nc coin*\nc coins_extra\nc missing\n";
  MReadSceneLines(scene, text, std::strlen(text));
  MGroup* pile = scene->FindGroup(N("pile"));
  ASSERT_NE(pile, nullptr);
  ASSERT_EQ(pile->members.Count(), 4u);
  EXPECT_EQ(pile->members[0]->name, N("coin_1"));
  EXPECT_EQ(pile->members[2]->name, N("coin_3"));
  EXPECT_EQ(pile->members[3]->name, N("coins_extra"));
}

TEST(SoundProperties, SettingsWithAndWithoutAsset) {
  TestWorld t;
  LogCapture log;
  MScene* scene = t.EmptyScene();
  MSceneSound sound;
  sound.name = N("door_2");
  sound.scene = scene;
  MValue v;
  // Without an asset, volume reads 0. The write that follows has nowhere to go and is dropped.
  MSoundProperty(&sound, N("volume"), 0, &v);
  EXPECT_EQ(v.number, 0);
  v = MValue::Number(0.3);
  MSoundProperty(&sound, N("volume"), kPropertyWrite, &v);  // nothing to write into
  // The index comes from the "_2" suffix of the sound's name.
  MSoundProperty(&sound, N("index"), 0, &v);
  EXPECT_EQ(v.number, 2);
  MSoundAsset* asset = static_cast<MSoundAsset*>(t.assets.Get(kAssetSound, "data/test/_sounds/door_2.ogg"));
  ASSERT_NE(asset, nullptr);
  // Once an asset is attached, writes go into the asset's settings.
  sound.asset = asset;
  v = MValue::Number(0.3);
  MSoundProperty(&sound, N("volume"), kPropertyWrite, &v);
  EXPECT_FLOAT_EQ(asset->Settings().volume, 0.3f);
  v = MValue::Number(2);
  // Any non-zero loop value sets loop, and 0 clears it.
  MSoundProperty(&sound, N("loop"), kPropertyWrite, &v);
  EXPECT_TRUE(asset->Settings().loop);
  v = MValue::Number(0);
  MSoundProperty(&sound, N("loop"), kPropertyWrite, &v);
  EXPECT_FALSE(asset->Settings().loop);
  MSoundProperty(&sound, N("is_music"), kPropertyWrite, &v);
  EXPECT_TRUE(log.Has("[Script]: Accessing read-only property: is_music"));
}

TEST(ItemProperties, InventoryIndexIsClampedToTheBars) {
  LogCapture log;
  MInventoryItem item;
  item.name = N("key");
  MValue v = MValue::Number(7);
  // The last argument is the bar count, 3. inventory_index is clamped to 1..3, so 7 becomes 3 and
  // -2 becomes 1.
  MItemProperty(&item, N("inventory_index"), kPropertyWrite, &v, 3);
  EXPECT_EQ(item.inventoryIndex, 3);
  v = MValue::Number(-2);
  MItemProperty(&item, N("inventory_index"), kPropertyWrite, &v, 3);
  EXPECT_EQ(item.inventoryIndex, 1);
  v = MValue::Number(2.5);
  MItemProperty(&item, N("count"), kPropertyWrite, &v, 3);
  EXPECT_EQ(item.count, 3);  // half away from zero
  MItemProperty(&item, N("name"), kPropertyWrite, &v, 3);
  EXPECT_TRUE(log.Has("[Script]: Accessing read-only property: name"));
  v = MValue::Number(1);
  MItemProperty(&item, N("item_click_task"), kPropertyWrite, &v, 3);  // not a task: ignored
  EXPECT_TRUE(item.clickTask.IsNull());
}

}  // namespace

namespace {

TEST(SceneHost, TextFormsPropertiesAndGroupsForTheLanguage) {
  MSceneScriptHost host;
  MScriptSystem scripts("game", &host);
  MSceneWorld world(&scripts);
  host.SetWorld(&world);
  MScene* hall = world.CreateScene("data/hall", nullptr, "hall", false);
  MElement* door = hall->CreateElement(nullptr, N("door"), false);
  MGroup* set = hall->FindOrCreateGroup(N("set"));
  set->members.Append(door);
  char buffer[128];
  MTextBuilder text(buffer, sizeof buffer);
  // The text forms are "$scene:element" for an element, "+scene" for a scene and "~scene:group"
  // for a group.
  AppendText(door->self, text);
  AppendText(MValue::Text(N(" ")), text);
  AppendText(hall->self, text);
  AppendText(MValue::Text(N(" ")), text);
  AppendText(set->self, text);
  EXPECT_STREQ(buffer, "$hall:door +hall ~hall:set");
  bool listed = false;
  // The scene is reported as listed but has no context until loaded is set.
  EXPECT_EQ(host.SceneContext(N("hall"), &listed), nullptr);  // not loaded yet
  EXPECT_TRUE(listed);
  hall->loaded = 1;
  EXPECT_EQ(host.SceneContext(N("hall"), &listed), hall->script);
  MValue v = MValue::Number(0.25);
  // ObjectMember routes to the element property table. 0.25 × 1024 = 256 in scriptAlpha.
  EXPECT_TRUE(host.ObjectMember(hall->script, door->self, N("alpha"), kPropertyWrite, &v));
  EXPECT_EQ(door->scriptAlpha, 256);
  int visited = 0;
  // The callback runs once per group member and gets the user pointer, so one member counts to 1.
  EXPECT_TRUE(host.ForEachGroupElement(set->self, [](const MValue&, void* user) { ++*static_cast<int*>(user); }, &visited));
  EXPECT_EQ(visited, 1);
  MScriptHostElement described;
  // DescribeElement fills the element's name from its self value.
  EXPECT_TRUE(host.DescribeElement(door->self, &described));
  EXPECT_EQ(described.name, N("door"));
}

}  // namespace
