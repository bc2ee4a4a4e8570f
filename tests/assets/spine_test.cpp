// Spine data: the atlas and skeleton readers (every version's form of the same features, and the files
// they refuse), posing (world transforms, IK with one and two bones), animation timelines and mixing,
// and the editor's setup-pose boxes of the corpus exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "assets/spine_data.h"
#include "assets/spine_skeleton.h"

namespace {

// Passes the text's data and length. The reader gets an explicit size rather than relying on a
// terminating NUL, which the embedded-NUL case below depends on.
bool ReadAtlas(const std::string& text, MSpineAtlas* atlas, std::string* error) {
  return MSpineReadAtlas(text.data(), text.size(), atlas, error);
}

bool ReadSkeleton(const std::string& json, const MSpineAtlas* atlas, MSpineSkeletonData* data, std::string* error) {
  return MSpineReadSkeleton(json.data(), json.size(), atlas, data, error);
}

// Older atlas form: a blank line before each page and one line per field (xy, size, orig, offset),
// "rotate: true|false", and "index: -1" for a region with no index.
const char* const kOldAtlas =
    "\npage.png\nsize: 64,32\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
    "body\n  rotate: false\n  xy: 0, 0\n  size: 16, 8\n  orig: 20, 10\n  offset: 2, 1\n  index: -1\n"
    "arm\n  rotate: true\n  xy: 16, 0\n  size: 8, 4\n  orig: 8, 4\n  offset: 0, 0\n  index: -1\n"
    "\nsecond.png\nsize: 16,16\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
    "dot\n  rotate: false\n  xy: 0, 0\n  size: 4, 4\n  orig: 4, 4\n  offset: 0, 0\n  index: 3\n";

// Newer form of the same three regions: tab-indented, "bounds" holding x, y, width, height,
// "offsets" holding offset x, offset y, original width, original height, and "rotate: 90". Because
// it describes the same regions, the test expects identical results for both texts.
const char* const kNewAtlas =
    "page.png\n\tsize: 64, 32\n\tfilter: Linear, Linear\n\tscale: 0.5\n"
    "body\n\tbounds: 0, 0, 16, 8\n\toffsets: 2, 1, 20, 10\n"
    "arm\n\tbounds: 16, 0, 8, 4\n\trotate: 90\n"
    "\nsecond.png\n\tsize: 16, 16\n\tpma: true\n"
    "dot\n\tbounds: 0, 0, 4, 4\n\tindex: 3\n";

// Both forms must give the same pages and regions. For body, u2 = (0 + 16) / 64 and v2 = (0 + 8) /
// 32.
TEST(SpineAtlas, OldAndNewFormsReadAlike) {
  for (const char* text : {kOldAtlas, kNewAtlas}) {
    SCOPED_TRACE(text);
    MSpineAtlas atlas;
    std::string error;
    ASSERT_TRUE(ReadAtlas(text, &atlas, &error)) << error;
    ASSERT_EQ(atlas.pages.size(), 2u);
    EXPECT_EQ(atlas.pages[0].name, "page.png");
    EXPECT_EQ(atlas.pages[0].width, 64);
    EXPECT_EQ(atlas.pages[1].height, 16);
    ASSERT_EQ(atlas.regions.size(), 3u);
    const MSpineAtlasRegion* body = atlas.Find("body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->page, 0);
    EXPECT_EQ(body->width, 16);
    EXPECT_EQ(body->originalWidth, 20);
    EXPECT_EQ(body->originalHeight, 10);
    EXPECT_FLOAT_EQ(body->offsetX, 2);
    EXPECT_FLOAT_EQ(body->u2, 16.0f / 64);
    EXPECT_FLOAT_EQ(body->v2, 8.0f / 32);
    // A rotated region covers height x width on its page.
    const MSpineAtlasRegion* arm = atlas.Find("arm");
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(arm->degrees, 90);
    EXPECT_FLOAT_EQ(arm->u2, (16.0f + 4) / 64);
    EXPECT_FLOAT_EQ(arm->v2, 8.0f / 32);
    float u, v;
    // Local (0, 0) maps to u = 16/64, the area's left edge, and v = 8/32, which equals v2, the
    // bottom edge.
    MSpineRegionUV(*arm, 0, 0, &u, &v);  // the image's top-left lies at the area's bottom-left
    EXPECT_FLOAT_EQ(u, 16.0f / 64);
    EXPECT_FLOAT_EQ(v, 8.0f / 32);
    const MSpineAtlasRegion* dot = atlas.Find("dot");
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->page, 1);
    EXPECT_EQ(dot->index, 3);
    EXPECT_EQ(atlas.Find("missing"), nullptr);
  }
}

// Every malformed text must fail with a message containing the expected words and keep no regions.
// For example, xy 3 plus width 2 ends at 5 on a page 4 wide; "bounds" with three numbers is
// incomplete; 99999999999 is too large for a position.
TEST(SpineAtlas, RefusesMalformedAtlases) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "no pages"},
      {"size: 4,4\n", "before any page"},
      {"p.png\nsize: 0,4\n", "bad page size"},
      {"p.png\nsize: 4,x\n", "bad page size"},
      {"p.png\nr\n  xy: 0,0\n  size: 2,2\n", "has no size"},
      {"p.png\nsize: 4,4\nr\n  xy: 3,0\n  size: 2,2\n", "outside its page"},
      {"p.png\nsize: 4,4\nr\n  xy: -1,0\n  size: 2,2\n", "outside its page"},
      {"p.png\nsize: 4,4\nr\n  rotate: 180\n", "rotation"},
      {"p.png\nsize: 4,4\nr\n  bounds: 0,0,2\n", "bad region bounds"},
      {"p.png\nsize: 4,4\nr\n  xy: 99999999999,0\n", "bad region position"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    MSpineAtlas atlas;
    std::string error;
    EXPECT_FALSE(ReadAtlas(c.text, &atlas, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_TRUE(atlas.regions.empty());
  }
  MSpineAtlas atlas;
  std::string error;
  // The length is given explicitly so the string keeps its embedded NUL: "p.png\n" is 6
  // characters, "size: 4,4\n" is 10, and "r\0\n" is 3, for 19 in all.
  const std::string withNul("p.png\nsize: 4,4\nr\0\n", 19);
  EXPECT_FALSE(ReadAtlas(withNul, &atlas, &error));
  EXPECT_NE(error.find("not a text file"), std::string::npos) << error;
}

// ---- one rig in the JSON of each version ----

// Bones root -> body -> arm; slots body (region), arm (region, additive), cape (weighted mesh on body
// and arm); an IK-free animation "wave" turning the arm 0 -> 90 degrees over 1 s (linear), stepping the
// body's x to 10 at 0.5 s, fading the arm slot's alpha to 0, swapping the body attachment at 0.75 s and
// moving the cape's first vertex by (4, 0) at 1 s.
const char* const kRig2 = R"({
  "bones": [ {"name": "root"}, {"name": "body", "parent": "root", "y": 10},
             {"name": "arm", "parent": "body", "x": 5, "y": 20, "length": 10} ],
  "slots": [ {"name": "body", "bone": "body", "attachment": "body"},
             {"name": "arm", "bone": "arm", "attachment": "arm", "additive": true},
             {"name": "cape", "bone": "body", "attachment": "cape"} ],
  "skins": { "default": {
    "body": { "body": {"width": 20, "height": 10}, "body2": {"name": "body", "width": 40, "height": 10} },
    "arm": { "arm": {"x": 4, "width": 8, "height": 4, "color": "ffffff80"} },
    "cape": { "cape": {"type": "skinnedmesh", "uvs": [0,0, 1,0, 0,1], "triangles": [0,1,2],
      "vertices": [1, 1, 0, 0, 1,  1, 2, 2, 0, 1,  2, 1, 0, 0, 0.5, 2, 0, 0, 0.5]} }
  } },
  "animations": { "wave": {
    "bones": {
      "arm": { "rotate": [ {"time": 0, "angle": 0}, {"time": 1, "angle": 90} ] },
      "body": { "translate": [ {"time": 0, "x": 0, "y": 0, "curve": "stepped"}, {"time": 0.5, "x": 10, "y": 0} ] }
    },
    "slots": {
      "arm": { "color": [ {"time": 0, "color": "ffffffff"}, {"time": 1, "color": "ffffff00"} ] },
      "body": { "attachment": [ {"time": 0.75, "name": "body2"} ] }
    },
    "ffd": { "default": { "cape": { "cape": [ {"time": 0}, {"time": 1, "vertices": [4, 0]} ] } } }
  } }
})";

// The 3.x form of the rig: skins as an array of named entries, "blend" as a string, "mesh" for
// weighted vertices, "path" for the region name, "deform" in place of "ffd", and keys without
// "time" meaning time 0. It adds a skeleton box.
const char* const kRig3 = R"({
  "skeleton": {"spine": "3.8.55", "x": -10, "y": 5, "width": 20, "height": 10},
  "bones": [ {"name": "root"}, {"name": "body", "parent": "root", "y": 10},
             {"name": "arm", "parent": "body", "x": 5, "y": 20, "length": 10} ],
  "slots": [ {"name": "body", "bone": "body", "attachment": "body"},
             {"name": "arm", "bone": "arm", "attachment": "arm", "blend": "additive"},
             {"name": "cape", "bone": "body", "attachment": "cape"} ],
  "skins": [ { "name": "default", "attachments": {
    "body": { "body": {"width": 20, "height": 10}, "body2": {"path": "body", "width": 40, "height": 10} },
    "arm": { "arm": {"x": 4, "width": 8, "height": 4, "color": "ffffff80"} },
    "cape": { "cape": {"type": "mesh", "uvs": [0,0, 1,0, 0,1], "triangles": [0,1,2],
      "vertices": [1, 1, 0, 0, 1,  1, 2, 2, 0, 1,  2, 1, 0, 0, 0.5, 2, 0, 0, 0.5]} }
  } } ],
  "animations": { "wave": {
    "bones": {
      "arm": { "rotate": [ {}, {"time": 1, "angle": 90} ] },
      "body": { "translate": [ {"curve": "stepped"}, {"time": 0.5, "x": 10} ] }
    },
    "slots": {
      "arm": { "color": [ {"color": "ffffffff"}, {"time": 1, "color": "ffffff00"} ] },
      "body": { "attachment": [ {"time": 0.75, "name": "body2"} ] }
    },
    "deform": { "default": { "cape": { "cape": [ {}, {"time": 1, "vertices": [4, 0]} ] } } }
  } }
})";

// The 4.x form: rotate keys use "value", translation is split into a "translatex" timeline, slot
// colour becomes an "alpha" timeline, and deform keys sit under "attachments" with an inner
// "deform" key.
const char* const kRig4 = R"({
  "skeleton": {"spine": "4.1.17", "x": -10, "y": 5, "width": 20, "height": 10},
  "bones": [ {"name": "root"}, {"name": "body", "parent": "root", "y": 10},
             {"name": "arm", "parent": "body", "x": 5, "y": 20, "length": 10} ],
  "slots": [ {"name": "body", "bone": "body", "attachment": "body"},
             {"name": "arm", "bone": "arm", "attachment": "arm", "blend": "additive"},
             {"name": "cape", "bone": "body", "attachment": "cape"} ],
  "skins": [ { "name": "default", "attachments": {
    "body": { "body": {"width": 20, "height": 10}, "body2": {"path": "body", "width": 40, "height": 10} },
    "arm": { "arm": {"x": 4, "width": 8, "height": 4, "color": "ffffff80"} },
    "cape": { "cape": {"type": "mesh", "uvs": [0,0, 1,0, 0,1], "triangles": [0,1,2],
      "vertices": [1, 1, 0, 0, 1,  1, 2, 2, 0, 1,  2, 1, 0, 0, 0.5, 2, 0, 0, 0.5]} }
  } } ],
  "animations": { "wave": {
    "bones": {
      "arm": { "rotate": [ {}, {"time": 1, "value": 90} ] },
      "body": { "translatex": [ {"curve": "stepped"}, {"time": 0.5, "value": 10} ] }
    },
    "slots": {
      "arm": { "alpha": [ {"value": 1}, {"time": 1, "value": 0} ] },
      "body": { "attachment": [ {"time": 0.75, "name": "body2"} ] }
    },
    "attachments": { "default": { "cape": { "cape": { "deform": [ {}, {"time": 1, "vertices": [4, 0]} ] } } } }
  } }
})";

// The values PoseAt reads back: arm bone rotation, body bone x, arm slot alpha, width of the body
// slot's attachment, and world x of the cape's first vertex.
struct Pose {
  float armRotation, bodyX, armAlpha, bodyWidth, capeX;
};

// Builds a fresh skeleton for each call, so nothing carries over between times. It applies "wave"
// without looping and updates world transforms, then reads bones[2] (arm), bones[1] (body),
// slots[1] (arm), slots[0] (body) and slot 2's cape vertices.
Pose PoseAt(const MSpineSkeletonData& data, float time) {
  MSpineSkeleton s(&data);
  MSpineApplyAnimation(*data.FindAnimation("wave"), &s, time, false);
  s.UpdateWorldTransform();
  float xy[8];
  s.WorldVertices(2, xy);
  return {s.bones[2].rotation, s.bones[1].x, s.slots[1].color[3], s.slots[0].attachment->width, xy[0]};
}

// The weighted cape vertices are read as a bone count followed by (bone, x, y, weight) for each
// bone. The first vertex has one entry on bone 1 at (0, 0) with weight 1. At 0.25 s the linear
// keys give 90 x 0.25 = 22.5 degrees, alpha 0.75 and deform x 4 x 0.25 = 1. The stepped body x
// stays 0 until 0.5 s, and the attachment switches to body2 (width 40) from 0.75 s.
TEST(SpineSkeletonReader, EveryVersionReadsTheSameRig) {
  for (const char* json : {kRig2, kRig3, kRig4}) {
    MSpineSkeletonData data;
    std::string error;
    ASSERT_TRUE(ReadSkeleton(json, nullptr, &data, &error)) << error;
    SCOPED_TRACE(data.version);
    ASSERT_EQ(data.bones.size(), 3u);
    EXPECT_EQ(data.bones[2].parent, 1);
    EXPECT_EQ(data.slots[1].blend, kSpineBlendAdditive);
    const MSpineAttachment* cape = data.DefaultSkin()->Find(2, "cape");
    ASSERT_NE(cape, nullptr);
    EXPECT_TRUE(cape->weighted);
    EXPECT_EQ(cape->vertexCount, 3);
    EXPECT_EQ(cape->DeformLength(), 8);  // four weighted entries
    const MSpineAttachment* body2 = data.DefaultSkin()->Find(0, "body2");
    ASSERT_NE(body2, nullptr);
    EXPECT_EQ(body2->path, "body");
    EXPECT_FLOAT_EQ(data.FindAnimation("wave")->duration, 1.0f);

    const struct {
      float time;
      Pose pose;
    } table[] = {
        {0.0f, {0, 0, 1, 20, 0}},
        {0.25f, {22.5f, 0, 0.75f, 20, 1}},
        {0.5f, {45, 10, 0.5f, 20, 2}},
        {0.8f, {72, 10, 0.2f, 40, 3.2f}},
        {1.0f, {90, 10, 0, 40, 4}},
        {3.0f, {90, 10, 0, 40, 4}},  // held at the end
    };
    for (const auto& row : table) {
      SCOPED_TRACE(row.time);
      const Pose p = PoseAt(data, row.time);
      EXPECT_NEAR(p.armRotation, row.pose.armRotation, 1e-3);
      EXPECT_NEAR(p.bodyX, row.pose.bodyX, 1e-4);
      EXPECT_NEAR(p.armAlpha, row.pose.armAlpha, 1e-4);
      EXPECT_FLOAT_EQ(p.bodyWidth, row.pose.bodyWidth);
      // The cape's first vertex: bone body at (0 + body x, 10), entry (0, 0) plus the deform offset.
      EXPECT_NEAR(p.capeX, row.pose.capeX + row.pose.bodyX, 1e-3);
    }
  }
}

// The atlas holds an 8 x 8 region "body", so skin cases that name it get past the region lookup
// and fail on the check they test. After every failure, data.bones must be empty, so no partly
// read skeleton is left behind.
TEST(SpineSkeletonReader, RefusesWhatItCannotReadWithAMessage) {
  MSpineAtlas atlas;
  std::string error;
  ASSERT_TRUE(ReadAtlas("p.png\nsize: 64,64\nbody\n  xy: 0,0\n  size: 8,8\n", &atlas, &error)) << error;
  const std::string bones = R"("bones": [{"name": "root"}, {"name": "b", "parent": "root"}])";
  const std::string slot = R"("slots": [{"name": "s", "bone": "b"}])";
  // Wraps one attachment as "a" in slot "s" of the default skin.
  auto skin = [&](const std::string& attachment) {
    return "{" + bones + "," + slot + R"(, "skins": {"default": {"s": {"a": )" + attachment + "}}}}";
  };
  // Wraps timelines as animation "x" on the same bones and slot.
  auto anim = [&](const std::string& timelines) {
    return "{" + bones + "," + slot + R"(, "animations": {"x": )" + timelines + "}}";
  };
  const struct {
    std::string json;
    const char* error;
  } cases[] = {
      {"{\"bones\": [", "invalid JSON"},
      {"[1, 2]", "not a skeleton"},
      {R"({"skeleton": {"spine": "5.0.1"}, "bones": [{"name": "root"}]})", "version 5.0.1 is not supported"},
      {R"({"skeleton": {"spine": "1.9"}, "bones": [{"name": "root"}]})", "is not supported"},
      {R"({"bones": []})", "no bones"},
      // A parent must come first, so no chain can loop back on itself.
      {R"({"bones": [{"name": "root"}, {"name": "a", "parent": "b"}, {"name": "b", "parent": "a"}]})", "not found before it"},
      {R"({"bones": [{"name": "root"}, {"name": "a", "parent": "a"}]})", "not found before it"},
      {R"({"bones": [{"name": "root"}, {"name": "root", "parent": "root"}]})", "appears twice"},
      {R"({"bones": [{"name": "root"}, {"name": "a"}]})", "only the first bone may be a root"},
      {R"({"bones": [{"name": "root", "transform": "sideways"}]})", "inherit mode 'sideways'"},
      {"{" + bones + R"(, "slots": [{"name": "s", "bone": "nope"}]})", "bone 'nope' not found"},
      {"{" + bones + R"(, "slots": [{"name": "s", "bone": "b", "blend": "overlay"}]})", "blend mode 'overlay'"},
      {"{" + bones + R"(, "slots": [{"name": "s", "bone": "b", "color": "12zz"}]})", "bad colour"},
      {"{" + bones + R"(, "ik": [{"name": "k", "bones": ["b"], "target": "gone"}]})", "target 'gone' not found"},
      {"{" + bones + R"(, "ik": [{"name": "k", "bones": ["root", "b", "b"], "target": "b"}]})", "one or two bones"},
      {"{" + bones + R"(, "ik": [{"name": "k", "bones": ["b", "root"], "target": "b"}]})", "not a child of the first"},
      {"{" + bones + R"(, "ik": [{"name": "k", "bones": ["b"], "target": "root", "stretch": true}]})", "stretch"},
      {"{" + bones + R"(, "transform": [{"name": "t", "bones": ["b"], "target": "root"}]})", "transform constraints"},
      {"{" + bones + R"(, "path": [{"name": "p"}]})", "path constraints"},
      {skin(R"({"type": "clipping", "end": "s", "vertexCount": 0, "vertices": []})"), "type 'clipping'"},
      {skin(R"({"path": "missing"})"), "region 'missing' not found in the atlas"},
      {skin(R"({"type": "mesh", "path": "body", "uvs": [0,0, 1,0, 0,1], "triangles": [0,1,3], "vertices": [0,0, 1,0, 0,1]})"),
       "triangle index out of range"},
      {skin(R"({"type": "mesh", "path": "body", "uvs": [0,0, 1,0, 0,1], "triangles": [0,1], "vertices": [0,0, 1,0, 0,1]})"),
       "bad triangles"},
      {skin(R"({"type": "mesh", "path": "body", "uvs": [0,0, 1,0], "triangles": [], "vertices": [0,0, 1]})"),
       "vertex count mismatch"},
      {skin(R"({"type": "mesh", "path": "body", "uvs": [0,0, 1,0], "triangles": [], "vertices": [1, 7, 0, 0, 1, 1, 1, 0, 0, 1]})"),
       "bone index out of range"},
      {skin(R"({"type": "mesh", "path": "body", "uvs": [0,0, 1,0], "triangles": [], "vertices": [9, 0, 0, 0, 1, 1, 1, 0, 0, 1]})"),
       "bad bone count"},
      {skin(R"({"type": "mesh", "path": "body", "uvs": [0,0, 1,0], "triangles": [], "vertices": [1, 0, 0, 0, 1, 2, 1, 0]})"),
       "bad bone count"},
      {skin(R"({"type": "linkedmesh", "path": "body", "parent": "nothing"})"), "parent mesh 'nothing' not found"},
      {skin(R"({"path": "body", "sequence": {"count": 2}})"), "sequences are not supported"},
      {anim(R"({"bones": {"nope": {"rotate": [{"time": 0}]}}})"), "bone 'nope'"},
      {anim(R"({"bones": {"b": {"wiggle": [{"time": 0}]}}})"), "timeline 'wiggle' is not supported"},
      {anim(R"({"bones": {"b": {"rotate": [{"time": 1}, {"time": 0.5}]}}})"), "key times go back"},
      {anim(R"({"slots": {"s": {"attachment": [{"time": 0, "name": "a"}], "dark": [{"time": 0}]}}})"), "timeline 'dark'"},
      {anim(R"({"ik": {"none": [{"time": 0}]}})"), "constraint not found"},
      {anim(R"({"drawOrder": [{"time": 0, "offsets": [{"slot": "s", "offset": 3}]}]})"), "offset out of range"},
      {anim(R"({"drawOrder": [{"time": 0, "offsets": [{"slot": "gone", "offset": 0}]}]})"), "bad slot"},
      {anim(R"({"events": [{"time": 0, "name": "boom"}]})"), "event 'boom' not found"},
      {anim(R"({"deform": {"default": {"s": {"a": []}}}})"), "skin not found"},
      {anim(R"({"transform": {"t": [{"time": 0}]}})"), "transform timelines are not supported"},
  };
  // The same atlas and error string are reused for every case; each failure must rewrite the error
  // text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    MSpineSkeletonData data;
    EXPECT_FALSE(ReadSkeleton(c.json, &atlas, &data, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_TRUE(data.bones.empty());
  }
}

// The mesh has 3 vertices, which is 6 floats, but offset 4 plus 3 key values would reach float 7.
TEST(SpineSkeletonReader, DeformKeysOutOfTheMeshAreRefused) {
  const std::string json = R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}],
    "skins": {"default": {"s": {"m": {"type": "mesh", "uvs": [0,0, 1,0, 0,1], "triangles": [0,1,2], "vertices": [0,0, 1,0, 0,1]}}}},
    "animations": {"a": {"deform": {"default": {"s": {"m": [{"time": 0, "offset": 4, "vertices": [1, 2, 3]}]}}}}}})";
  MSpineSkeletonData data;
  std::string error;
  EXPECT_FALSE(ReadSkeleton(json, nullptr, &data, &error));
  EXPECT_NE(error.find("deform vertices out of range"), std::string::npos) << error;
}

// Skin "alt" holds a linked mesh: a distinct attachment that takes its triangles and vertices from
// the default skin's "m". Deform keys written for the parent move the linked mesh too: the second
// vertex (10, 0) plus (5, 5) gives (15, 5). Time 0.5 is after the only key, at 0, so that key
// holds.
TEST(SpineSkeletonReader, LinkedMeshesShareTheirParentsVerticesAndDeformKeys) {
  const std::string json = R"({"skeleton": {"spine": "3.8.55"}, "bones": [{"name": "root"}],
    "slots": [{"name": "s", "bone": "root", "attachment": "m"}],
    "skins": [{"name": "default", "attachments": {"s": {"m": {"type": "mesh", "uvs": [0,0, 1,0, 0,1],
                 "triangles": [0,1,2], "vertices": [0,0, 10,0, 0,10]}}}},
              {"name": "alt", "attachments": {"s": {"m": {"type": "linkedmesh", "parent": "m", "skin": "default"}}}}],
    "animations": {"flap": {"deform": {"default": {"s": {"m": [{"time": 0, "vertices": [0, 0, 5, 5]}]}}}}}})";
  MSpineSkeletonData data;
  std::string error;
  ASSERT_TRUE(ReadSkeleton(json, nullptr, &data, &error)) << error;
  MSpineSkeleton s(&data);
  ASSERT_TRUE(s.SetSkin("alt"));
  const MSpineAttachment* linked = s.slots[0].attachment;
  ASSERT_NE(linked, nullptr);
  EXPECT_NE(linked, data.DefaultSkin()->Find(0, "m"));
  EXPECT_EQ(linked->triangles.size(), 3u);
  MSpineApplyAnimation(data.animations[0], &s, 0.5f, false);
  s.UpdateWorldTransform();
  float xy[6];
  ASSERT_EQ(s.WorldVertices(0, xy), 3);
  EXPECT_FLOAT_EQ(xy[2], 15);  // the parent's keys move the linked mesh's second vertex
  EXPECT_FLOAT_EQ(xy[3], 5);
  EXPECT_FALSE(s.SetSkin("none"));
}

// ---- timelines ----

// One bone keyed at 0.5 s (10 degrees) and 1.5 s (30 degrees) with the given curve on the first key.
MSpineSkeletonData CurveRig(const std::string& curve, const char* version = "3.8.55") {
  // Each key carries both "angle" (pre-4.x) and "value" (4.x), so one text works for every
  // version. The curve text is inserted into the first key. The setup rotation of 5 is added to
  // every keyed value.
  const std::string json = std::string(R"({"skeleton": {"spine": ")") + version + R"("}, "bones": [{"name": "root"}, {"name": "b", "parent": "root", "rotation": 5}],
    "animations": {"turn": {"bones": {"b": {"rotate": [{"time": 0.5, "angle": 10, "value": 10)" + curve +
                           R"(}, {"time": 1.5, "angle": 30, "value": 30}]}}}}})";
  MSpineSkeletonData data;
  std::string error;
  EXPECT_TRUE(ReadSkeleton(json, nullptr, &data, &error)) << error;
  return data;
}

// Reads the local rotation only, so no world transform update is needed.
float RotationAt(const MSpineSkeletonData& data, float time, bool loop) {
  MSpineSkeleton s(&data);
  MSpineApplyAnimation(data.animations[0], &s, time, loop);
  return s.bones[1].rotation;
}

// Linear at 1.0 s is halfway from 10 to 30, which is 20, plus the setup 5: 25. Stepped holds the
// first key's 15 until the second key at 1.5 s. The three Bezier forms must agree at 1.0 s.
TEST(SpineTimeline, CurvesBeforeBetweenAndAfterKeys) {
  const MSpineSkeletonData linear = CurveRig("");
  const MSpineSkeletonData stepped = CurveRig(R"(, "curve": "stepped")");
  // An ease-in Bezier: (0.5, 0) and (1, 1) control points.
  const MSpineSkeletonData bezier3 = CurveRig(R"(, "curve": 0.5, "c2": 0, "c3": 1, "c4": 1)");
  const MSpineSkeletonData bezier2 = CurveRig(R"(, "curve": [0.5, 0, 1, 1])", "3.4.02");
  // The same curve in 4.x's own units: times 0.5 + 0.5 x 1, values 10 + 0 x 20 and 10 + 1 x 20.
  const MSpineSkeletonData bezier4 = CurveRig(R"(, "curve": [1.0, 10, 1.5, 30])", "4.2.22");
  const struct {
    const MSpineSkeletonData* data;
    float time;
    float rotation;  // setup 5 plus the keyed value
  } table[] = {
      {&linear, 0.0f, 5},      // before the first key: the setup value
      {&linear, 0.5f, 15},     {&linear, 1.0f, 25},    {&linear, 1.5f, 35},  {&linear, 9.0f, 35},
      {&stepped, 0.49f, 5},    {&stepped, 1.0f, 15},   {&stepped, 1.49f, 15}, {&stepped, 1.5f, 35},
      // x(s) = 1.5 s (1 - s)^2 + 3 s^2 (1 - s) + s^3 is 0.5 at s = 0.3473, where y(s) = 3 s^2 - 2 s^3 = 0.27807
      {&bezier3, 1.0f, 15 + 20 * 0.27807f}, {&bezier2, 1.0f, 15 + 20 * 0.27807f}, {&bezier4, 1.0f, 15 + 20 * 0.27807f},
      {&bezier3, 0.5f, 15},    {&bezier3, 1.5f, 35},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.time);
    EXPECT_NEAR(RotationAt(*row.data, row.time, false), row.rotation, 0.05);
  }
  // Looping wraps the time by the duration (1.5 s): 2.5 s poses as 1.0 s; without looping the end holds.
  EXPECT_NEAR(RotationAt(linear, 2.5f, true), 25, 1e-3);
  EXPECT_NEAR(RotationAt(linear, 2.5f, false), 35, 1e-3);
  EXPECT_NEAR(RotationAt(linear, 3.0f, true), 5, 1e-3);  // wrapped to 0: before the first key again
}

// The curve is solved for the Bezier parameter whose x matches the given time, and its y is
// returned. Inputs past 1 clamp to 1, and a default-constructed curve is linear.
TEST(SpineTimeline, CurveValueSolvesTheBezierForItsTime) {
  MSpineCurve c;
  c.type = kSpineCurveBezier;
  c.cx1 = 0.5f, c.cy1 = 0, c.cx2 = 1, c.cy2 = 1;
  // At s = 0.5: x = 3 * 0.25 * 0.5 * 0.5 + 3 * 0.5 * 0.25 + 0.125 = 0.6875, y = 0.5.
  EXPECT_NEAR(MSpineCurveValue(c, 0.6875f), 0.5f, 1e-4);
  EXPECT_FLOAT_EQ(MSpineCurveValue(c, 0), 0);
  EXPECT_FLOAT_EQ(MSpineCurveValue(c, 1), 1);
  EXPECT_FLOAT_EQ(MSpineCurveValue(c, 7), 1);  // clamped
  MSpineCurve linear;
  EXPECT_FLOAT_EQ(MSpineCurveValue(linear, 0.25f), 0.25f);
}

// The keys go from 170 to -170. Before 4.x the difference of -340 wraps to +20, so halfway is 180
// (or -180, hence fabs). In 4.0 the raw values are blended, so halfway is (170 - 170) / 2 = 0.
TEST(SpineTimeline, RotationsTakeTheShortWayBefore4) {
  const std::string body = R"("bones": [{"name": "root"}, {"name": "b", "parent": "root"}],
    "animations": {"turn": {"bones": {"b": {"rotate": [{"time": 0, "angle": 170, "value": 170}, {"time": 1, "angle": -170, "value": -170}]}}}}})";
  MSpineSkeletonData old, now;
  std::string error;
  ASSERT_TRUE(ReadSkeleton(R"({"skeleton": {"spine": "3.8.55"},)" + body, nullptr, &old, &error)) << error;
  ASSERT_TRUE(ReadSkeleton(R"({"skeleton": {"spine": "4.0.31"},)" + body, nullptr, &now, &error)) << error;
  EXPECT_NEAR(std::fabs(RotationAt(old, 0.5f, false)), 180, 1e-3);
  EXPECT_NEAR(RotationAt(now, 0.5f, false), 0, 1e-3);
}

// Slot a (index 0) is moved 2 places, giving order b, c, a, which is {1, 2, 0}. The key at 1 s has
// no offsets and restores the setup order. The event's int field of 3 is read into the skeleton's
// event list.
TEST(SpineTimeline, DrawOrderAndEvents) {
  const std::string json = R"({"bones": [{"name": "root"}],
    "slots": [{"name": "a", "bone": "root"}, {"name": "b", "bone": "root"}, {"name": "c", "bone": "root"}],
    "events": {"step": {"int": 3, "string": "left"}},
    "animations": {"x": {"drawOrder": [{"time": 0.5, "offsets": [{"slot": "a", "offset": 2}]}, {"time": 1}],
                         "events": [{"time": 0.2, "name": "step"}]}}})";
  MSpineSkeletonData data;
  std::string error;
  ASSERT_TRUE(ReadSkeleton(json, nullptr, &data, &error)) << error;
  ASSERT_EQ(data.events.size(), 1u);
  EXPECT_EQ(data.events[0].intValue, 3);
  MSpineSkeleton s(&data);
  MSpineApplyAnimation(data.animations[0], &s, 0.7f, false);
  EXPECT_EQ(s.drawOrder, (std::vector<int>{1, 2, 0}));
  MSpineApplyAnimation(data.animations[0], &s, 1.0f, false);
  EXPECT_EQ(s.drawOrder, (std::vector<int>{0, 1, 2}));
}

// Bone b has setup rotation 0 and bone c has setup x 7, so "up" poses b at 90 and c at 7 + 10 =
// 17.
TEST(SpineAnimationState, MixesFromTheOldAnimationToTheNew) {
  const std::string json = R"({"bones": [{"name": "root"}, {"name": "b", "parent": "root"}, {"name": "c", "parent": "root", "x": 7}],
    "animations": {
      "up": {"bones": {"b": {"rotate": [{"time": 0, "angle": 90}]}, "c": {"translate": [{"time": 0, "x": 10}]}}},
      "down": {"bones": {"b": {"rotate": [{"time": 0, "angle": -90}]}}}}})";
  MSpineSkeletonData data;
  std::string error;
  ASSERT_TRUE(ReadSkeleton(json, nullptr, &data, &error)) << error;
  MSpineSkeleton s(&data);
  MSpineAnimationState state(&data);
  // The first animation plays without mixing, even when a mix duration is given.
  state.SetAnimation(data.FindAnimation("up"), true, 0, 0.4f);
  state.Apply(&s);
  EXPECT_EQ(state.Previous(), nullptr);
  EXPECT_NEAR(s.bones[1].rotation, 90, 1e-4);
  EXPECT_NEAR(s.bones[2].x, 17, 1e-4);
  // A 0.4 s mix advanced 0.1 s at a time moves a quarter of the way each step. b goes 90, 45, 0,
  // -45, -90, and c goes 17, 14.5, 12, 9.5, 7, because "down" does not key c, so c returns to
  // setup. Once the mix is done, Previous is cleared.
  state.SetAnimation(data.FindAnimation("down"), true, 0, 0.4f);
  const struct {
    float advance, rotation, x;
  } table[] = {{0.0f, 90, 17}, {0.1f, 45, 14.5f}, {0.1f, 0, 12}, {0.1f, -45, 9.5f}, {0.1f, -90, 7}, {0.1f, -90, 7}};
  for (const auto& row : table) {
    state.Update(row.advance);
    state.Apply(&s);
    EXPECT_NEAR(s.bones[1].rotation, row.rotation, 1e-3) << state.MixTime();
    EXPECT_NEAR(s.bones[2].x, row.x, 1e-3);  // a bone only the old animation keys goes back to setup
  }
  EXPECT_EQ(state.Previous(), nullptr);
  // Without a mix duration the switch is immediate; clearing keeps the pose.
  state.SetAnimation(data.FindAnimation("up"), false, 0, 0);
  state.Apply(&s);
  EXPECT_NEAR(s.bones[1].rotation, 90, 1e-4);
  state.Clear();
  state.Update(1);
  state.Apply(&s);
  EXPECT_NEAR(s.bones[1].rotation, 90, 1e-4);
}

// ---- posing ----

TEST(SpinePose, WorldTransformsFollowParents) {
  // Bone a turns 90 degrees and doubles its x scale, so its x axis points up at length 2. b's
  // local x of 10 lands at world (100, 50 + 20), and its x axis has a = 0 and c = 2. With
  // onlyTranslation, t takes its parent's position but not its rotation or scale, so a = 1 and c =
  // 0.
  const std::string json = R"({"bones": [{"name": "root", "x": 100, "y": 50},
    {"name": "a", "parent": "root", "rotation": 90, "scaleX": 2},
    {"name": "b", "parent": "a", "x": 10},
    {"name": "t", "parent": "a", "x": 10, "transform": "onlyTranslation"}]})";
  MSpineSkeletonData data;
  std::string error;
  ASSERT_TRUE(ReadSkeleton(json, nullptr, &data, &error)) << error;
  MSpineSkeleton s(&data);
  s.UpdateWorldTransform();
  // a turns a quarter and doubles x: b's x of 10 lands 20 above a.
  EXPECT_NEAR(s.bones[2].worldX, 100, 1e-3);
  EXPECT_NEAR(s.bones[2].worldY, 70, 1e-3);
  EXPECT_NEAR(s.bones[2].a, 0, 1e-5);
  EXPECT_NEAR(s.bones[2].c, 2, 1e-5);
  EXPECT_NEAR(s.bones[3].a, 1, 1e-5);  // only translation inherited
  EXPECT_NEAR(s.bones[3].c, 0, 1e-5);
  // A flipped skeleton (y down) mirrors world y about its origin.
  s.scaleY = -1;
  s.UpdateWorldTransform();
  EXPECT_NEAR(s.bones[2].worldY, -70, 1e-3);
}

// The target is at distance about 141 from the origin, within the chain's reach of 200. Bend 1
// puts the elbow at (100, 0) and bend -1 puts it at (0, 100); in both cases the lower bone's tip
// reaches (100, 100). The one-bone constraint starts with mix 0, so only the two-bone constraint
// acts at first.
TEST(SpinePose, IkWithOneAndTwoBones) {
  // A chain at the origin: upper (length 100), lower (length 100) at x 100, and a target bone.
  const std::string json = R"({"bones": [{"name": "root"}, {"name": "upper", "parent": "root", "length": 100},
    {"name": "lower", "parent": "upper", "x": 100, "length": 100}, {"name": "target", "parent": "root", "x": 100, "y": 100}],
    "ik": [{"name": "two", "bones": ["upper", "lower"], "target": "target"},
           {"name": "one", "bones": ["upper"], "target": "target", "mix": 0}]})";
  MSpineSkeletonData data;
  std::string error;
  ASSERT_TRUE(ReadSkeleton(json, nullptr, &data, &error)) << error;
  MSpineSkeleton s(&data);
  // A bone's tip is its world origin plus its x axis (a, c) times the length of 100.
  auto tipOf = [&](int bone, float* x, float* y) {
    const MSpineBone& b = s.bones[size_t(bone)];
    *x = b.a * 100 + b.worldX;
    *y = b.c * 100 + b.worldY;
  };
  const struct {
    int bend;
    float jointX, jointY;
  } table[] = {{1, 100, 0}, {-1, 0, 100}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.bend);
    s.SetToSetupPose();
    s.ikBend[0] = row.bend;
    s.UpdateWorldTransform();
    EXPECT_NEAR(s.bones[2].worldX, row.jointX, 1e-2);
    EXPECT_NEAR(s.bones[2].worldY, row.jointY, 1e-2);
    float x, y;
    tipOf(2, &x, &y);
    EXPECT_NEAR(x, 100, 1e-2);
    EXPECT_NEAR(y, 100, 1e-2);
  }
  // Out of reach: the chain straightens toward the target.
  s.SetToSetupPose();
  s.bones[3].x = 300, s.bones[3].y = 300;
  s.UpdateWorldTransform();
  EXPECT_NEAR(s.bones[1].rotation, 45, 1e-2);
  EXPECT_NEAR(s.bones[2].rotation, 0, 1e-2);
  // One bone, half mixed: the upper bone turns half way to the target (45 -> 22.5 degrees).
  s.SetToSetupPose();
  s.ikMix[0] = 0;
  s.ikMix[1] = 0.5f;
  s.UpdateWorldTransform();
  EXPECT_NEAR(s.bones[1].rotation, 22.5f, 1e-3);
  s.ikMix[1] = 1;
  s.UpdateWorldTransform();
  EXPECT_NEAR(s.bones[1].rotation, 45, 1e-3);
}

// The attachment is 40 x 20 over an original of 20 x 10, so every pixel counts double. The box
// starts at -20 + 2 x 2 = -16 and -10 + 1 x 2 = -8, and covers the kept 16 x 8 area doubled: 32 x
// 16.
TEST(SpinePose, RegionCornersUseTheAtlasWhitespace) {
  MSpineAtlas atlas;
  std::string error;
  ASSERT_TRUE(ReadAtlas(kOldAtlas, &atlas, &error)) << error;
  // "body" was 20 x 10 with 2 px cut at the left and 1 at the bottom, 16 x 8 kept.
  const std::string json = R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root", "attachment": "body"}],
    "skins": {"default": {"s": {"body": {"width": 40, "height": 20}}}}})";
  MSpineSkeletonData data;
  ASSERT_TRUE(ReadSkeleton(json, &atlas, &data, &error)) << error;
  MSpineSkeleton s(&data);
  s.UpdateWorldTransform();
  float x, y, w, h;
  ASSERT_TRUE(s.Bounds(&x, &y, &w, &h));
  EXPECT_FLOAT_EQ(x, -20 + 4);
  EXPECT_FLOAT_EQ(y, -10 + 2);
  EXPECT_FLOAT_EQ(w, 32);
  EXPECT_FLOAT_EQ(h, 16);
  const MSpineAttachment* a = s.slots[0].attachment;
  // The corners begin at the bottom-left, so uvs4 holds u and v2 first, and the top-right corner,
  // at indices 4 and 5, holds u2 and v.
  EXPECT_FLOAT_EQ(a->uvs4[0], 0);          // bottom-left: u, v2
  EXPECT_FLOAT_EQ(a->uvs4[1], 8.0f / 32);
  EXPECT_FLOAT_EQ(a->uvs4[4], 16.0f / 64);  // top-right: u2, v
  EXPECT_FLOAT_EQ(a->uvs4[5], 0);
}

// ---- the corpus: the editor's setup-pose box ----

std::string ReadFile(const std::string& path) {
  // Returns an empty string when the file cannot be opened.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Searches the folders below recursively and skips "." and "..". stat follows symbolic links. A
// file whose name is exactly the suffix, such as ".json", is left out because the name must be
// longer than the suffix.
void FindFiles(const std::string& folder, const std::string& suffix, std::vector<std::string>* out) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      FindFiles(path, suffix, out);
    else if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      out->push_back(path);
  }
  closedir(dir);
}

// The corpus folder comes from the VELLOC_CORPUS environment variable when it is set and not
// empty, and otherwise from the compiled default. The test is skipped when no exports are found.
TEST(SpineCorpus, SetupPoseBoxesMatchTheEditor) {
  const char* env = std::getenv("VELLOC_CORPUS");
  const std::string folder = std::string(env && *env ? env : VELLOC_CORPUS) + "/spine";
  std::vector<std::string> files;
  FindFiles(folder, ".json", &files);
  if (files.empty()) GTEST_SKIP() << "no Spine corpus at " << folder;
  int compared = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    // The atlas beside the export (its page sizes and whitespace place the regions).
    std::vector<std::string> atlases;
    // Takes the alphabetically first .atlas file in the export's folder or below, because
    // FindFiles also searches subfolders.
    FindFiles(file.substr(0, file.rfind('/')), ".atlas", &atlases);
    MSpineAtlas atlas;
    std::string error;
    ASSERT_FALSE(atlases.empty());
    std::sort(atlases.begin(), atlases.end());
    const std::string atlasText = ReadFile(atlases[0]);
    ASSERT_TRUE(ReadAtlas(atlasText, &atlas, &error)) << error;
    const std::string json = ReadFile(file);
    MSpineSkeletonData data;
    // A refused export must name a feature that is "not supported" and is then only logged; any
    // other failure fails the test.
    if (!ReadSkeleton(json, &atlas, &data, &error)) {
      // Refused files name the feature; the ones with transform constraints or clipping are expected.
      EXPECT_TRUE(error.find("not supported") != std::string::npos) << error;
      std::printf("[ refused  ] %s: %s\n", file.c_str(), error.c_str());
      continue;
    }
    // Exports without a setup-pose box in their skeleton data have nothing to compare.
    if (!data.hasBounds) continue;
    MSpineSkeleton s(&data);
    s.UpdateWorldTransform();
    float x, y, w, h;
    ASSERT_TRUE(s.Bounds(&x, &y, &w, &h));
    // The computed box must lie within one unit of the box the editor stored.
    EXPECT_NEAR(x, data.x, 1.0);
    EXPECT_NEAR(y, data.y, 1.0);
    EXPECT_NEAR(w, data.width, 1.0);
    EXPECT_NEAR(h, data.height, 1.0);
    // Every animation poses without leaving the data: apply each at a few times.
    for (const MSpineAnimation& anim : data.animations)
      for (float t : {0.0f, 0.3f, anim.duration})
        MSpineApplyAnimation(anim, &s, t, true), s.UpdateWorldTransform();
    ++compared;
  }
  std::printf("[ compared ] %d setup-pose boxes\n", compared);
  // At least one export must have been compared, so a corpus whose files are all refused or have
  // no box does not pass unnoticed.
  EXPECT_GT(compared, 0);
}

}  // namespace
