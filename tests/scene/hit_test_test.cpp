// Point hits, element-against-element hits and collisions over rotated, scaled and parented elements,
// polygons with holes, exclusion-only polygons, hotspot enlargement, crops and hotspots in other scenes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "scene/element_ops.h"
#include "scene/hit_test.h"
#include "scene/scene_file.h"
#include "scene/scene_transform.h"
#include "scene_test_util.h"

namespace {


// Reads `lines` into the scene and places the last element read.
MElement* Make(MScene* scene, const std::string& lines, float x, float y, float angle = 0, float sx = 1, float sy = 1) {
  // The text is read straight into the scene, so the element placed is the one the read appended
  // last. Channels set here only reach the absolute values through MUpdateTransforms, which each
  // test calls before hit testing.
  MReadSceneLines(scene, lines.c_str(), lines.size());
  MElement* e = scene->elements[scene->elements.Count() - 1];
  e->channels[kChannelX] = x;
  e->channels[kChannelY] = y;
  e->channels[kChannelAngle] = angle;
  e->channels[kChannelScaleX] = sx;
  e->channels[kChannelScaleY] = sy;
  return e;
}

// With a negative id the element keeps only its w x h rectangle and half is unused. Otherwise one
// four-point polygon with corners at +-half is added, with id written after "Q 4"; the tests pass
// 0 for a shape and 1 for an exclusion, as the holed text below also does. For example half 2
// gives (-2,-2), (2,-2), (2,2), (-2,2).
std::string Square(const char* name, float w, float h, int half, int id = -1) {
  std::string text = std::string("O ") + name + "\nD " + std::to_string(w) + " " + std::to_string(h) + "\n";
  if (id < 0) return text + ".\n";
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "q 1\nQ 4 %d\nu %d\nv %d\nu %d\nv %d\nu %d\nv %d\nu %d\nv %d\n.\n", id, -half,
                -half, half, -half, half, half, -half, half);
  return text + buffer;
}

struct PointCase {
  const char* what;
  float x, y;
  bool hit;
};

// Each case's name is streamed into its failure message, so a failing row reports which point it
// was.
void Expect(const MElement* e, const PointCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(MHitTest(e, cases[i].x, cases[i].y), cases[i].hit) << cases[i].what;
  }
}

TEST(HitTest, RectanglesRotatedScaledAndParented) {
  TestWorld t;
  MScene* scene = t.EmptyScene();
  MElement* plain = Make(scene, Square("plain", 100, 50, 0), 200, 100);
  MElement* turned = Make(scene, Square("turned", 100, 20, 0), 0, 0, 90);
  MElement* scaled = Make(scene, Square("scaled", 100, 50, 0), 0, 300, 0, 2, 1);
  MElement* parent = Make(scene, Square("parent", 10, 10, 0), 100, 100, 90);
  MElement* child = Make(scene, Square("child", 10, 10, 0), 50, 0);
  // Parenting comes before MUpdateTransforms so the child's absolute place includes the parent's
  // 90-degree turn. That turn takes +x to -y, so the offset (50, 0) becomes (0, -50) from the
  // parent at (100, 100).
  MSetParent(child, parent);
  MUpdateTransforms(scene);
  // 100 x 50 at (200, 100) spans x 150..250 and y 75..125. (150, 75) on the left and top edges
  // hits, while (250, 100) on the right edge and (200, 126) below miss.
  const PointCase plainCases[] = {{"centre", 200, 100, true},  {"inner corner", 249, 124, true},
                                  {"left edge", 150, 75, true}, {"right edge", 250, 100, false},
                                  {"outside", 251, 100, false}, {"below", 200, 126, false}};
  Expect(plain, plainCases, std::size(plainCases));
  // Turned 90 degrees: the long side runs along y.
  const PointCase turnedCases[] = {{"along y", 0, -40, true}, {"along x", 40, 0, false}, {"centre", 0, 0, true}};
  Expect(turned, turnedCases, std::size(turnedCases));
  // Scale 2 doubles the drawn width (100 -> 200): the hit area follows the drawn rectangle.
  const PointCase scaledCases[] = {{"inside scaled", 90, 300, true},
                                   {"outside scaled", 110, 300, false},
                                   {"outside left", -101, 300, false}};
  Expect(scaled, scaledCases, std::size(scaledCases));
  // The child's offset (50, 0) turns with its parent: it sits at (100, 50).
  EXPECT_FLOAT_EQ(child->absX, 100.0f);
  EXPECT_NEAR(child->absY, 50.0f, 0.01f);
  const PointCase childCases[] = {{"turned place", 100, 50, true}, {"unturned place", 150, 100, false}};
  Expect(child, childCases, std::size(childCases));
}

TEST(HitTest, PolygonsWithHolesAndExclusionOnly) {
  TestWorld t;
  MScene* scene = t.EmptyScene();
  // Two polygons follow "q 2": the outer +-10 square, then a +-3 square with 1 after its point
  // count, which cuts the hole. The 100 x 100 rectangle plays no part, so (40, 40) misses.
  std::string holed =
      "O holed\nD 100 100\nq 2\nQ 4\nu -10\nv -10\nu 10\nv -10\nu 10\nv 10\nu -10\nv 10\n"
      "Q 4 1\nu -3\nv -3\nu 3\nv -3\nu 3\nv 3\nu -3\nv 3\n.\n";
  MElement* e = Make(scene, holed, 0, 0);
  MElement* ex = Make(scene, Square("exclusion_only", 40, 40, 5, 1), 100, 0);
  MElement* other = Make(scene, Square("other", 40, 40, 0), 110, 0);
  MUpdateTransforms(scene);
  const PointCase holedCases[] = {{"in the hole", 0, 0, false}, {"in the ring", 5, 5, true},
                                  {"outside the ring", 12, 0, false}, {"rectangle only", 40, 40, false}};
  Expect(e, holedCases, std::size(holedCases));
  // Only an exclusion polygon: the rectangle is the hit area, minus the exclusion.
  const PointCase exclusionCases[] = {{"excluded", 100, 0, false}, {"rectangle", 115, 15, true}, {"outside", 125, 0, false}};
  Expect(ex, exclusionCases, std::size(exclusionCases));
  // ex spans x 80..120 and other spans x 90..130, yet MCollide reports no collision in either
  // order.
  EXPECT_FALSE(MCollide(ex, other));
  EXPECT_FALSE(MCollide(other, ex));
  EXPECT_TRUE(e->visual->HasHotspotPolygon());
  EXPECT_FALSE(ex->visual->HasHotspotPolygon());
}

TEST(HitTest, HotspotEnlargement) {
  TestWorld t;
  // The increment is set before the scene and its elements are read.
  t.world.Settings().hotspotIncrement = 5;
  MScene* scene = t.EmptyScene();
  MElement* e = Make(scene, Square("wide", 100, 100, 10, 0), 0, 0);
  MUpdateTransforms(scene);
  // The corners move 5 outward along the diagonal: the square grows to about +-13.54.
  EXPECT_NEAR(e->visual->polygons[0].X(1), 13.5355f, 0.001f);
  const PointCase cases[] = {{"inside the grown area", 13, 0, true}, {"outside it", 14, 0, false}};
  Expect(e, cases, std::size(cases));
  // A particle element keeps its polygons as drawn.
  MElement* ps = Make(scene, Square("ps_sparks", 100, 100, 10, 0), 0, 0);
  EXPECT_FLOAT_EQ(ps->visual->polygons[0].X(1), 10.0f);
}

TEST(HitTest, CropAndHotspotElementInAnotherScene) {
  TestWorld t;
  MScene* a = t.EmptyScene("a");
  MScene* b = t.EmptyScene("b");
  MElement* wide = Make(a, Square("wide", 100, 20, 0), 50, 0);
  MElement* crop = Make(a, Square("crop", 50, 20, 0), 25, 0);
  // wide spans x 0..100 and its crop spans 0..50, so x 25 lies in both and x 75 only in wide.
  wide->crop = crop;
  MElement* spot = Make(b, Square("spot", 10, 10, 0), 100, 0);
  MElement* user = Make(a, Square("user", 1, 1, 0), 500, 500);
  // spot covers x 95..105 in b. Once user has a hotspot element, its own 1 x 1 rectangle at (500,
  // 500) no longer hits.
  user->hotspot = spot;
  a->cameraTransform.sx = 2.0f;
  // Both scenes are updated because the hotspot lives in b but is tested through a's camera.
  MUpdateTransforms(a);
  MUpdateTransforms(b);
  EXPECT_TRUE(MHitTest(wide, 25, 0));
  EXPECT_FALSE(MHitTest(wide, 75, 0));  // inside the element, outside its crop
  // (50, 0) in a's camera is (100, 0) in b's.
  EXPECT_TRUE(MHitTest(user, 50, 0));
  EXPECT_FALSE(MHitTest(user, 500, 500));
}

TEST(HitTest, ElementAgainstElementCounts) {
  TestWorld t;
  MScene* scene = t.EmptyScene();
  MElement* big = Make(scene, Square("big", 100, 100, 0), 0, 0);
  MElement* half = Make(scene, Square("half", 10, 10, 0), 45, 0);
  MElement* inside = Make(scene, Square("inside", 10, 10, 0), 0, 0);
  MUpdateTransforms(scene);
  // n is how many of b's corners must lie inside big. half spans x 40..50, and big's right edge at
  // x 50 counts as outside, so only half's two left corners are in: 1 and 2 hit, 3 fails. 0 fails
  // for half but holds for inside, whose four corners are all in, and so does -1.
  struct Case {
    const MElement* b;
    int n;
    bool hit;
  } cases[] = {{half, 1, true}, {half, 2, true}, {half, 3, false}, {half, 0, false},
               {inside, 0, true}, {inside, 4, true}, {inside, -1, true}};
  for (const Case& c : cases) EXPECT_EQ(MHitElements(big, c.b, c.n), c.hit) << c.b->name->Text() << " " << c.n;
}

TEST(Collision, SeparatingAxisOverRotatedShapes) {
  TestWorld t;
  MScene* scene = t.EmptyScene();
  MElement* a = Make(scene, Square("a", 10, 10, 0), 0, 0);
  MElement* near = Make(scene, Square("near", 10, 10, 0), 8, 8, 45);
  MElement* apart = Make(scene, Square("apart", 10, 10, 0), 11, 11, 45);
  MElement* poly = Make(scene, Square("poly", 100, 100, 2, 0), 20, 0);
  MElement* touching = Make(scene, Square("touching", 10, 10, 0), 16, 0);
  MUpdateTransforms(scene);
  // near is a diamond at (8, 8) with half-diagonal 5 x sqrt 2 = 7.07. a's corner (5, 5) has |dx| +
  // |dy| = 6 from its centre, so they overlap. For apart at (11, 11) the sum is 12, which leaves a
  // gap.
  EXPECT_TRUE(MCollide(a, near));
  // The bounding boxes overlap but the diamond's edge separates them.
  EXPECT_FALSE(MCollide(a, apart));
  EXPECT_FALSE(MCollide(apart, a));
  // A polygon shape replaces the 100x100 rectangle: only +-2 around (20, 0).
  EXPECT_FALSE(MCollide(a, poly));
  // touching spans x 11..21, which reaches poly's 18..22.
  EXPECT_TRUE(MCollide(poly, touching));
}

TEST(HitTest, HugeAndNegativeAnglesWrap) {
  TestWorld t;
  MScene* scene = t.EmptyScene();
  // -270 and 90 + 360000 both come to 90 degrees, so e and f hit like the turned rectangle: (0,
  // -40) is in and (40, 0) is out.
  MElement* e = Make(scene, Square("long", 100, 20, 0), 0, 0, -270.0f);
  MElement* f = Make(scene, Square("far", 100, 20, 0), 0, 0, 90.0f + 360.0f * 1000.0f);
  MElement* g = Make(scene, Square("nan", 100, 20, 0), std::nanf(""), 0, std::nanf(""));
  MUpdateTransforms(scene);
  EXPECT_TRUE(MHitTest(e, 0, -40));
  EXPECT_FALSE(MHitTest(e, 40, 0));
  EXPECT_TRUE(MHitTest(f, 0, -40));
  // With a NaN x and angle, g is not hit even at the origin and does not collide with e.
  EXPECT_FALSE(MHitTest(g, 0, 0));
  EXPECT_FALSE(MCollide(g, e));
}

}  // namespace
