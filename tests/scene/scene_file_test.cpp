// Scene file readers: the line codes and their limits, and the JSON form with its Bezier flattening.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scene/scene_file.h"
#include "scene_test_util.h"

namespace {

MName* N(const char* text) { return Intern(text); }

// Lines discards any result. Json returns whether MReadSceneJson accepted the text, which
// NestingIsBoundedAndBadTextRefused checks.
void Lines(MScene* scene, const std::string& text) { MReadSceneLines(scene, text.c_str(), text.size()); }
bool Json(MScene* scene, const std::string& text) { return MReadSceneJson(scene, text.c_str(), text.size()); }

TEST(SceneLines, CopiesPlaceholdersAndParentingByIndex) {
  TestWorld t;
  MScene* scene = t.EmptyScene();
  // Counting from 1: key_01..key_03 are 1 to 3, none*0 leaves a null slot at 4, lock_01 and
  // lock_02 are 5 and 6, and frame is 7. The blank first line is skipped and the tab before O is
  // tolerated. After 'p 1 7', the other p lines name the placeholder, a self-parent, index zero
  // and a missing index 9.
  Lines(scene, "  \n\tO key*3\n.\nO none*0\n.\nO lock*2\n.\nO frame\n.\np 1 7\np 4 1\np 5 5\np 0 1\np 2 9\n");
  const char* names[] = {"key_01", "key_02", "key_03", nullptr, "lock_01", "lock_02", "frame"};
  ASSERT_EQ(scene->elements.Count(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    MElement* e = scene->elements[i];
    if (!names[i]) {
      EXPECT_EQ(e, nullptr);
      continue;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name, N(names[i]));
  }
  MElement* frame = scene->elements[6];
  // 'p 1 7' parents key_01 and, through the copy count, key_02 and key_03 (frame has no copies).
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(scene->elements[i]->parent, frame);
  // elements[4] is lock_01, index 5, so 'p 5 5' left it unparented.
  EXPECT_EQ(scene->elements[4]->parent, nullptr);
  EXPECT_EQ(scene->elements[0]->visual->copyCount, 3);
  EXPECT_EQ(scene->elements[1]->visual, scene->elements[0]->visual);
}

TEST(SceneLines, CopiesFollowTheirOriginalsWhenParented) {
  TestWorld t;
  MScene* scene = t.EmptyScene();
  // 1 door_01, 2 door_02, 3 door_03, 4 knob_01, 5 knob_02, 6 bell.
  Lines(scene, "O door*3\n.\nO knob*2\n.\nO bell\n.\np 4 1\np 6 2\n");
  MElement* door1 = scene->FindElement(N("door_01"));
  MElement* door2 = scene->FindElement(N("door_02"));
  MElement* knob1 = scene->FindElement(N("knob_01"));
  MElement* knob2 = scene->FindElement(N("knob_02"));
  MElement* bell = scene->FindElement(N("bell"));
  ASSERT_TRUE(door1 && door2 && knob1 && knob2 && bell);
  EXPECT_EQ(knob1->parent, door1);
  EXPECT_EQ(knob2->parent, door2);  // copy 1 of the child under copy 1 of the parent
  // 'p 6 2' uses plain index 2, which is door_02 itself, not a copy pairing.
  EXPECT_EQ(bell->parent, door2);
}

TEST(SceneLines, TracksKeysAndTheirLimits) {
  TestWorld t;
  LogCapture log;
  MScene* scene = t.EmptyScene();
  // Under 'V 1', R (scale X) 150 reads as 1.5 and r (red) 255 as 1.0. 'X 1', with a single key,
  // opens no track, so x stays 0.
  std::string text = "V 1\nO a\nX 1\nK 0 5\nK 10 6\nR 2\nK 0 150\nK 100 50\nB 2\nK 150\nK 200 0\nr 2\nK 0 255\nK 1 0\n.\n";
  text += "O many\nY 20000\n";
  // Y declares 20000 keys and Z only 3, yet each gets 10050 key lines. Both end at 10000 keys with
  // one warning each, so key lines past a declared count are still taken up to the cap.
  for (int i = 0; i < 10050; ++i) text += "K " + std::to_string(i) + " " + std::to_string(i % 7) + "\n";
  text += ".\nO few\nZ 3\n";
  for (int i = 0; i < 10050; ++i) text += "K " + std::to_string(i) + " 1\n";
  text += ".\n";
  Lines(scene, text);
  MElement* a = scene->FindElement(N("a"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->visual->Track(kChannelX), nullptr);
  EXPECT_FLOAT_EQ(a->channels[kChannelX], 0.0f);
  ASSERT_NE(a->visual->Track(kChannelScaleX), nullptr);
  EXPECT_FLOAT_EQ(a->channels[kChannelScaleX], 1.5f);  // version 1: percent
  EXPECT_FLOAT_EQ(a->visual->tracks[kChannelAlpha].keys[0].value, 1.5f);
  EXPECT_FLOAT_EQ(a->visual->tracks[kChannelAlpha].keys[0].time, 0.0f);
  EXPECT_FLOAT_EQ(a->visual->tracks[kChannelRed].keys[0].value, 1.0f);
  EXPECT_FLOAT_EQ(a->visual->loopTime, 2.0f);
  MElement* many = scene->FindElement(N("many"));
  MElement* few = scene->FindElement(N("few"));
  EXPECT_EQ(many->visual->tracks[kChannelY].count, 10000u);
  EXPECT_EQ(few->visual->tracks[kChannelZ].count, 10000u);
  EXPECT_EQ(log.Count("[Scene]: Too many animation keys!"), 2);
  // Keys of a track stay contiguous even across key blocks.
  const MAnimTrack& y = many->visual->tracks[kChannelY];
  // Value k % 7 ties each key to its source line, so a gap or reorder between key blocks fails
  // here.
  for (uint32_t k = 0; k < y.count; ++k) ASSERT_FLOAT_EQ(y.keys[k].value, float(k % 7));
}

TEST(SceneLines, TextSettingsAlignmentMapping) {
  struct Case {
    const char* line;
    int align;
  } cases[] = {{"G 0 0", 11}, {"G 0 1", 22}, {"G 0 2", 31}, {"G 0 5", 11}, {"G 0 10", 10},
               {"G 0 33", 33}, {"G 3", 11},  {"G 0 -1", 11}, {"G 0 999", 255}};
  // Codes 0, 1 and 2 map to 11, 22 and 31. The values 5 and -1, and a missing value, give 11. The
  // values 10 and 33 pass through, and 999 clamps to 255. A fresh world per case keeps elements[0]
  // the label.
  for (const Case& c : cases) {
    TestWorld t;
    MScene* scene = t.EmptyScene();
    Lines(scene, std::string("O label\n") + c.line + "\n.\n");
    EXPECT_EQ(scene->elements[0]->align, c.align) << c.line;
  }
  TestWorld t;
  MScene* scene = t.EmptyScene();
  // Font 300 clamps to 255, and the colours -4, 256 and 9 become 0, 255 and 9; the outline flag
  // stays clear.
  Lines(scene, "O label\nG 300 1 -4 256 9\n.\n");
  MElement* e = scene->elements[0];
  EXPECT_EQ(e->font, 255);
  EXPECT_EQ(e->textColor[0], 0);
  EXPECT_EQ(e->textColor[1], 255);
  EXPECT_EQ(e->textColor[2], 9);
  EXPECT_FALSE(e->flags & kElementOutline);
}

TEST(SceneLines, FlagsWavingHotspotCentreAndTextKey) {
  TestWorld t;
  MScene* scene = t.EmptyScene();
  std::string huge(400, '9');
  // The 300 on the T line ends as 255 horizontal strips. The W line's y of minus 400 nines
  // saturates at -32767, and 'i 7' leaves imageMode at 0.
  Lines(scene, "O a\nF 000010101\nF 0000000\nT 300 2 0.5 4 3 0.25 1 0 1 1\nW 1.03125 -" + huge +
                   "\nt greeting_key\ni 7\n.\n");
  MElement* e = scene->elements[0];
  // The shorter 'F' cleared bits 1 and 2 and left bit 4.
  EXPECT_EQ(e->visual->kind & 0x7, kVisualInheritScaleY);
  EXPECT_EQ(e->visual->hStrips, 255);
  EXPECT_EQ(e->visual->vStrips, 4);
  EXPECT_EQ(e->visual->kind & 0x78, kVisualPinFirstH | kVisualPinFirstV | kVisualPinLastV);
  EXPECT_EQ(e->visual->hotspotX, 17);  // 1.03125 x 16 = 16.5 rounds away from zero
  EXPECT_EQ(e->visual->hotspotY, -32767);
  EXPECT_EQ(ToName(e->variables.Get(N("text_key"))), N("greeting_key"));
  EXPECT_EQ(e->imageMode, 0);
}

TEST(SceneLines, PolygonLimits) {
  TestWorld t;
  LogCapture log;
  MScene* scene = t.EmptyScene();
  // c allows one polygon with 'q 1', so its fourth point and second Q are each reported. d asks
  // for 500 polygons but gets 100 slots, and its polygon, holding 3 of 4 points, is not kept. e's
  // extra point is reported as too many points.
  Lines(scene,
        "O a\nQ 3\nu 1\nv 1\n.\n"                                               // 'Q' without 'q'
        "O b\nq 1\nQ 2\nu 1\nv 1\n.\n"                                           // two points: dropped
        "O c\nq 1\nQ 3\nu 0\nv 0\nu 4\nv 0\nu 0\nv 4\nu 9\nv 9\nQ 3\n.\n"        // extra point and polygon
        "O d\nq 500\nQ 4\nu 0\nv 0\nu 1\nv 0\nu 1\nv 1\n.\n"                   // unfinished polygon
        "O e\nq 2\nQ 3\nu 0\nv 0\nu 1\nv 0\nu 0\nv 1\nu 5\nv 5\n.\n");          // a point too many
  EXPECT_TRUE(log.Has("[Scene]: Hotspot polygon of element a has no polygon table"));
  EXPECT_EQ(scene->FindElement(N("a"))->visual->polygonCount, 0);
  EXPECT_EQ(scene->FindElement(N("b"))->visual->polygonCount, 0);
  // The points of the dropped polygon go with it, quietly (a game's hot spot is not an error to report).
  EXPECT_FALSE(log.Has("[Scene]: Hotspot point of element b outside any polygon")) << log.Text();
  MVisual* c = scene->FindElement(N("c"))->visual;
  EXPECT_EQ(c->polygonCount, 1);
  // The third point's v 4 reads back as Y -4, so the stored Y is the negation of v.
  EXPECT_FLOAT_EQ(c->polygons[0].Y(2), -4.0f);
  EXPECT_TRUE(log.Has("[Scene]: Hotspot point of element c outside any polygon"));
  EXPECT_TRUE(log.Has("[Scene]: Too many hotspot polygons in element c"));
  MVisual* e = scene->FindElement(N("e"))->visual;
  EXPECT_TRUE(log.Has("[Scene]: Too many hotspot points in element e"));
  EXPECT_EQ(e->polygonCount, 1);
  MVisual* d = scene->FindElement(N("d"))->visual;
  EXPECT_EQ(d->polygonsAllocated, 100);
  EXPECT_EQ(d->polygonCount, 0);
}

TEST(SceneLines, ArgumentsAreCutAt255AndUnknownCodesIgnored) {
  TestWorld t;
  MScene* scene = t.EmptyScene();
  std::string name(300, 'n');
  // The unknown '?' and '%' lines inside the element are skipped. After '.', the lone 'x', a key
  // outside any element and 'p 1' without a second index add nothing.
  Lines(scene, "O " + name + "\n? what\n%\n.\nx\nK 1 2\np 1\n");
  ASSERT_EQ(scene->elements.Count(), 1u);
  EXPECT_EQ(scene->elements[0]->name->Length(), 255u);
}

TEST(SceneLines, LanguageTagsAndInstances) {
  TestWorld t;
  t.world.Settings().language = "de";
  // Created by hand so that requests can resolve to it; request 0, from +sub_panel, points here.
  MScene* panel = t.world.CreateScene("data/_prefabs/prefab_panel", nullptr, "prefab_panel", false);
  MScene* scene = t.EmptyScene();
  // With language de, hello#en becomes a null slot and hallo#de keeps only hallo. +nothing names
  // no scene, so its element has no request and just three requests exist.
  Lines(scene, "O hello#en\n.\nO hallo#de\n.\nO +sub_panel\n.\nO box:+template_panel\n.\nO +prefab_panel\n.\nO +nothing\n.\n");
  ASSERT_EQ(scene->elements.Count(), 6u);
  EXPECT_EQ(scene->elements[0], nullptr);
  EXPECT_EQ(scene->elements[1]->name, N("hallo"));
  ASSERT_EQ(scene->requests.Count(), 3u);
  EXPECT_EQ(scene->requests[0]->prefab, panel);
  EXPECT_EQ(scene->elements[2]->name, N("+sub_panel"));
  EXPECT_EQ(scene->requests[1]->element->name, N("box"));
  EXPECT_TRUE(scene->requests[1]->named);
  EXPECT_EQ(scene->requests[2]->element->name, N("+prefab_panel"));
  EXPECT_EQ(scene->elements[5]->request, nullptr);  // no such scene
}

TEST(SceneJson, ChannelsBezierAndLimits) {
  TestWorld t;
  LogCapture log;
  MScene* scene = t.EmptyScene();
  std::string keys;
  // Builds 10005 keys of the form [time, value, 0, 0, 0, 0], with values alternating 0 and 1,
  // which is five past the 10000-key cap.
  for (int i = 0; i < 10005; ++i) keys += (i ? "," : "") + std::string("[") + std::to_string(i) + "," + std::to_string(i % 2) + ",0,0,0,0]";
  ASSERT_TRUE(Json(scene,
                   R"({"elements": {
    "a": {"X": 10.5, "Sx": [[0, 50, 0, 0, 0, 0], [10, 150, 0, 0, 0, 0]], "An": [[0, 0, 0, 0, 0, 0], [1, 100, 0, 0, 0, 0], [2, 200, 0, 0, 0, 0]],
          "E": 3, "Em": [[0, 0, 0, 0, 0, 0], [1, 100, 0, 0, 0, 0], [2, 200, 0, 0, 0, 0]],
          "Y": [[0, 0, 0, 0, 5, 10], [10, 10, -5, 10, 0, 0]], "I": ["a.png", 1, 0, 0, 0, 0.0001, -1], "Hs": [[[0,0,1,0]], []]},
    "b": {"Z": [)" + keys + R"(]}
  }})"));
  MElement* a = scene->FindElement(N("a"));
  ASSERT_NE(a, nullptr);
  // X 10.5 rests at 11. The Sx keys 50 and 150, at times 0 and 10, become 0.5 and 1.5, with time
  // 10 reading back as 1.0.
  EXPECT_FLOAT_EQ(a->channels[kChannelX], 11.0f);
  // A straight line flattens to its two ends.
  const MAnimTrack* sx = a->visual->Track(kChannelScaleX);
  ASSERT_NE(sx, nullptr);
  ASSERT_EQ(sx->count, 2u);
  EXPECT_FLOAT_EQ(sx->keys[1].time, 1.0f);
  EXPECT_FLOAT_EQ(sx->keys[1].value, 1.5f);
  EXPECT_FLOAT_EQ(a->channels[kChannelScaleX], 0.5f);
  // On a straight line a step of 90 or more keeps its key on the angle channel only.
  const MAnimTrack* angle = a->visual->Track(kChannelAngle);
  ASSERT_NE(angle, nullptr);
  // An and Em carry the same values 0, 100 and 200 at times 0, 1 and 2. Angle keeps all three
  // keys, while emission keeps 2.
  EXPECT_EQ(angle->count, 3u);
  EXPECT_EQ(a->visual->Track(kChannelEmission)->count, 2u);
  // A curved segment keeps its samples (ten steps per second).
  const MAnimTrack* y = a->visual->Track(kChannelY);
  ASSERT_NE(y, nullptr);
  EXPECT_GT(y->count, 2u);
  EXPECT_LE(y->count, 11u);
  EXPECT_FLOAT_EQ(y->keys[y->count - 1].value, 10.0f);
  // Frame columns and rows stay within 1 .. 255; the degenerate polygon was dropped.
  EXPECT_EQ(a->visual->frames.columns, 255);
  EXPECT_EQ(a->visual->frames.rows, 1);
  EXPECT_EQ(a->visual->polygonCount, 0);
  EXPECT_EQ(scene->FindElement(N("b"))->visual->Track(kChannelZ)->count, 10000u);
  EXPECT_TRUE(log.Has("[Scene]: Too many animation keys!"));
}

TEST(SceneJson, NestingIsBoundedAndBadTextRefused) {
  TestWorld t;
  LogCapture log;
  MScene* scene = t.EmptyScene();
  std::string nested = "{}";
  // Each pass wraps the previous object as child eN of a new element, so with top the chain is 41
  // elements deep. The log check shows reading stopped at the limit, yet the call still returns
  // true.
  for (int i = 0; i < 40; ++i) nested = "{\"C\": {\"e" + std::to_string(i) + "\": " + nested + "}}";
  ASSERT_TRUE(Json(scene, "{\"elements\": {\"top\": " + nested + "}}"));
  EXPECT_EQ(scene->elements.Count(), size_t(kSceneJsonMaxDepth));
  EXPECT_TRUE(log.Has("[Scene]: Child elements nested too deeply in scene test"));
  MElement* deepest = scene->elements[scene->elements.Count() - 1];
  int depth = 0;
  // Walking parents from the last element gives one less than the element count, so the kept
  // elements form one chain.
  for (MElement* e = deepest; e->parent; e = e->parent) ++depth;
  EXPECT_EQ(depth, kSceneJsonMaxDepth - 1);
  // A top-level array, text cut off after a key, and 100000 open brackets are each refused.
  EXPECT_FALSE(Json(scene, "[1, 2]"));
  EXPECT_FALSE(Json(scene, "{\"elements\": "));
  std::string deepArray(100000, '[');
  EXPECT_FALSE(Json(scene, deepArray));
}

}  // namespace
