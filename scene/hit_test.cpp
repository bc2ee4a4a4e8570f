/*
 * Decides whether points and elements touch an element's area, working on the absolute position,
 * scale and angle of the last update. MCompleteHotspots must run on a visual before any test uses
 * it: the centroids, the closing point and the per-triangle areas it writes are read by
 * InsidePolygon and by the area sampling of particle emitters. A point test goes from MHitTest
 * into HitTestDepth, which follows the crop chain, swaps in the hotspot element, then calls
 * TestOn. TestOn maps the point into local space and checks exclusion polygons, then hotspot
 * polygons, then the rectangle. MHitElements feeds B's corner points through that same point test
 * against A. MCollide instead builds world-space convex shapes for both elements and runs a
 * separating-axis test on every pair.
 */
#include "scene/hit_test.h"

#include <cmath>

#include "core/trig_tables.h"
#include "scene/scene.h"
#include "scene/scene_world.h"

namespace {

// Limits recursion through crop elements. A crop chain that loops back on itself (A cropped by B,
// B cropped by A) stops after 8 levels and reports a miss instead of recursing forever.
constexpr int kMaxCropDepth = 8;

// A convex shape in world coordinates: up to 100 points (a rectangle has 4).
struct Shape {
  // Number of entries of x and y in use; the two arrays give each polygon point's capacity.
  int count = 0;
  float x[MHotspotPolygon::kMaxPoints];
  float y[MHotspotPolygon::kMaxPoints];
};

// Local (unscaled, unrotated) size of the element: the absolute size divided by the absolute scale.
float LocalSize(float absSize, float absScale, float visualSize) {
  // Example: absSize 200 at absScale 2 gives 100. When the scale is zero the division is avoided
  // and the visual's own size is used instead.
  return absScale != 0.0f ? absSize / absScale : visualSize;
}

// Whether (px, py) lies on the inner side of every edge of a convex polygon (either winding; the
// inner side is the centroid's side; the boundary counts as inside).
bool InsidePolygon(const MHotspotPolygon& polygon, float px, float py) {
  // Fewer than 3 points cannot enclose anything, so such a polygon never contains the point.
  const int n = polygon.pointCount;
  if (n < 3 || !polygon.points) return false;
  for (int i = 0; i < n; ++i) {
    float ax = polygon.X(i), ay = polygon.Y(i);
    // For i = n - 1 this reads point n, the closing copy of point 0 that MCompleteHotspots writes,
    // so the loop also covers the last edge.
    float ex = polygon.X(i + 1) - ax, ey = polygon.Y(i + 1) - ay;
    float side = ex * (py - ay) - ey * (px - ax);
    float inner = ex * (polygon.centroidY - ay) - ey * (polygon.centroidX - ax);
    // The cross product of the edge with the point must not have the opposite sign to its cross
    // product with the centroid. Example: square (0,0),(10,0),(10,10),(0,10) with centroid (5,5)
    // and point (12,5). On the edge (10,0)→(10,10), side is -20 and inner is 50, so the point is
    // outside.
    if (side * inner < 0.0f) return false;
    // A NaN side passes the sign test above, because comparisons with NaN are false; this line
    // rejects it explicitly.
    if (!(side == side)) return false;
  }
  return true;
}

// World position of a local point of `e` (scaled, rotated, moved).
void ToWorld(const MElement* e, float lx, float ly, float* wx, float* wy) {
  // Scales, then rotates by absAngle, then translates. TestOn applies the exact inverse of this,
  // so a point produced here maps back to the same local point there.
  float c = CosDegrees(e->absAngle);
  float n = SinDegrees(e->absAngle);
  float sx = lx * e->absSx;
  float sy = ly * e->absSy;
  *wx = sx * c + sy * n + e->absX;
  *wy = sy * c - sx * n + e->absY;
}

// The four corners of the element's rectangle around its pivot, in local unscaled units.
void LocalCorners(const MElement* e, float cx[4], float cy[4]) {
  float w = LocalSize(e->absW, e->absSx, e->visual->width);
  float h = LocalSize(e->absH, e->absSy, e->visual->height);
  // The rectangle spans from -pivot·size to (1 - pivot)·size. Example: width 100 with pivotX 0.5
  // gives x from -50 to 50. The corners run top-left, top-right, bottom-right, bottom-left.
  float x0 = -e->pivotX * w, y0 = -e->pivotY * h;
  cx[0] = x0, cy[0] = y0;
  cx[1] = x0 + w, cy[1] = y0;
  cx[2] = x0 + w, cy[2] = y0 + h;
  cx[3] = x0, cy[3] = y0 + h;
}

// Maps the point into the element's local, unscaled frame by translating, rotating by -absAngle
// and dividing by the scale. Any exclusion polygon (id not 0) that contains the point vetoes the
// hit outright. Next, any hotspot polygon (id 0) containing it gives a hit. If hotspot polygons
// exist but none contains the point, the result is a miss. Only an element without hotspot
// polygons falls back to its rectangle.
bool TestOn(const MElement* e, float x, float y) {
  const MVisual* v = e->visual;
  float c = CosDegrees(-e->absAngle);
  float n = SinDegrees(-e->absAngle);
  float dx = x - e->absX;
  float dy = y - e->absY;
  float lx = dx * c + dy * n;
  float ly = dy * c - dx * n;
  // With a zero scale the coordinate collapses to 0 instead of dividing by zero.
  lx = e->absSx != 0.0f ? lx / e->absSx : 0.0f;
  ly = e->absSy != 0.0f ? ly / e->absSy : 0.0f;
  if (v->polygonCount && v->polygons) {
    bool hotspots = false;
    for (int i = 0; i < v->polygonCount; ++i) {
      const MHotspotPolygon& p = v->polygons[i];
      if (p.id != 0 && InsidePolygon(p, lx, ly)) return false;
    }
    for (int i = 0; i < v->polygonCount; ++i) {
      const MHotspotPolygon& p = v->polygons[i];
      if (p.id != 0) continue;
      hotspots = true;
      if (InsidePolygon(p, lx, ly)) return true;
    }
    // Having any hotspot polygon means the rectangle is never consulted.
    if (hotspots) return false;
  }
  float w = LocalSize(e->absW, e->absSx, v->width);
  float h = LocalSize(e->absH, e->absSy, v->height);
  // Shifts from pivot-relative to rectangle-relative coordinates.
  float px = e->pivotX * w + lx;
  float py = e->pivotY * h + ly;
  // The test is half-open: with w 100 and pivot 0.5, lx -50 gives px 0 and hits, but lx 50 gives
  // px 100 and misses.
  return px >= 0.0f && px < w && py >= 0.0f && py < h;
}

// A null element, or one without a visual, never hits. A crop element that is the element itself
// is ignored. Otherwise the crop must also contain the same (x, y) before the element is tested.
bool HitTestDepth(const MElement* e, float x, float y, int depth) {
  if (!e || !e->visual) return false;
  if (e->crop && e->crop != e) {
    if (depth >= kMaxCropDepth || !HitTestDepth(e->crop, x, y, depth + 1)) return false;
  }
  const MElement* target = e;
  if (e->hotspot && e->hotspot->visual) {
    target = e->hotspot;
    // The hotspot may belong to a scene with a different camera, so the point is moved into that
    // camera's coordinates.
    if (target->scene != e->scene) MConvertPoint(e->scene, target->scene, &x, &y);
  }
  return TestOn(target, x, y);
}

// The hotspot (id 0) polygons of `e` as world shapes; returns the count written, 0 when it has none.
int PolygonShapes(const MElement* e, Shape* shapes, int capacity) {
  const MVisual* v = e->visual;
  int count = 0;
  for (int i = 0; i < v->polygonCount && count < capacity && v->polygons; ++i) {
    const MHotspotPolygon& p = v->polygons[i];
    if (p.id != 0 || p.pointCount < 3 || !p.points) continue;
    Shape& s = shapes[count++];
    s.count = p.pointCount;
    for (int k = 0; k < p.pointCount; ++k) ToWorld(e, p.X(k), p.Y(k), &s.x[k], &s.y[k]);
  }
  return count;
}

void RectangleShape(const MElement* e, Shape* s) {
  float cx[4], cy[4];
  LocalCorners(e, cx, cy);
  s->count = 4;
  for (int k = 0; k < 4; ++k) ToWorld(e, cx[k], cy[k], &s->x[k], &s->y[k]);
}

// Gives the interval of the shape's points along an unnormalised axis. The scale of the axis does
// not matter, because only intervals on the same axis are compared. This needs s.count of at least
// 1.
void Project(const Shape& s, float ax, float ay, float* lo, float* hi) {
  *lo = *hi = s.x[0] * ax + s.y[0] * ay;
  for (int i = 1; i < s.count; ++i) {
    float d = s.x[i] * ax + s.y[i] * ay;
    if (d < *lo) *lo = d;
    if (d > *hi) *hi = d;
  }
}

// True when no edge normal of `a` separates the two shapes.
bool NoSeparatingAxis(const Shape& a, const Shape& b) {
  for (int i = 0; i < a.count; ++i) {
    int j = (i + 1) % a.count;
    float nx = -(a.y[j] - a.y[i]);
    float ny = a.x[j] - a.x[i];
    if (nx == 0.0f && ny == 0.0f) continue;
    float aLo, aHi, bLo, bHi;
    Project(a, nx, ny, &aLo, &aHi);
    Project(b, nx, ny, &bLo, &bHi);
    if (!(aHi >= bLo && bHi >= aLo)) return false;
  }
  return true;
}

// For convex shapes, testing the edge normals of both shapes is enough: if neither set yields a
// separating axis, the shapes overlap.
bool Overlap(const Shape& a, const Shape& b) { return NoSeparatingAxis(a, b) && NoSeparatingAxis(b, a); }

}  // namespace

// A null scene gives no enlargement. A scene flagged as both puzzle and hidden-object gets the
// puzzle value, because that check comes first.
float MHotspotIncrement(const MScene* scene) {
  if (!scene) return 0.0f;
  const MSceneSettings& s = scene->world->Settings();
  if (scene->kinds.puzzle) return s.hotspotIncrementPuzzles;
  if (scene->kinds.ho) return s.hotspotIncrementHos;
  return s.hotspotIncrement;
}

// Returns without effect when the visual has no polygon array.
void MCompleteHotspots(MVisual* visual, float increment) {
  if (!visual || !visual->polygons) return;
  const bool particles = (visual->kind & kVisualParticles) != 0;
  // A NaN increment is treated as no enlargement.
  if (!(increment == increment)) increment = 0.0f;
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool any = false;
  // Recounted from scratch below, so calling this again does not accumulate.
  visual->exclusionCount = 0;
  for (int i = 0; i < visual->polygonCount; ++i) {
    MHotspotPolygon& p = visual->polygons[i];
    const int n = p.pointCount;
    if (n < 1 || !p.points) continue;
    float cx = 0.0f, cy = 0.0f;
    // The centroid is the plain average of the vertices.
    for (int k = 0; k < n; ++k) cx += p.X(k), cy += p.Y(k);
    cx /= n;
    cy /= n;
    p.centroidX = cx;
    p.centroidY = cy;
    // Each vertex moves outward along its ray from the centroid by increment. Example: d 10 with
    // increment 2 gives f 1.2, so the vertex ends 12 away. Vertices lying on the centroid (d ≤
    // 0.001) have no direction and stay put.
    if (!particles && increment != 0.0f) {
      for (int k = 0; k < n; ++k) {
        float dx = p.X(k) - cx, dy = p.Y(k) - cy;
        float d = std::sqrt(dx * dx + dy * dy);
        if (d > 0.001f) {
          float f = (d + increment) / d;
          p.points[2 * k] = cx + dx * f;
          p.points[2 * k + 1] = cy + dy * f;
        }
      }
    }
    // Writes the closing point at index n after the push, so it matches the pushed first vertex.
    // InsidePolygon, the area loop and AreaPoint all read X(k + 1) through it. The points array
    // must hold n + 1 pairs.
    p.points[2 * n] = p.points[0];
    p.points[2 * n + 1] = p.points[1];
    p.area = 0.0f;
    // Splits the polygon into a fan of triangles (centroid, k, k + 1). areas[k] lets particle
    // spawning pick a triangle in proportion to its size.
    for (int k = 0; k < n; ++k) {
      float ax = p.X(k) - cx, ay = p.Y(k) - cy;
      float bx = p.X(k + 1) - cx, by = p.Y(k + 1) - cy;
      float a = std::fabs(ax * by - ay * bx) * 0.5f;
      p.areas[k] = a;
      p.area += a;
    }
    // Exclusion polygons still get centroid, push and areas, but they stay out of the hotspot
    // bounding box.
    if (p.id != 0) {
      ++visual->exclusionCount;
      continue;
    }
    for (int k = 0; k < n; ++k) {
      float x = p.X(k), y = p.Y(k);
      if (!any || x < minX) minX = x;
      if (!any || x > maxX) maxX = x;
      if (!any || y < minY) minY = y;
      if (!any || y > maxY) maxY = y;
      any = true;
    }
  }
  // With no hotspot polygons, hotspotX and hotspotY keep their previous values.
  if (any) {
    visual->hotspotX = MFixed16((minX + maxX) * 0.5, 16.0);
    visual->hotspotY = MFixed16((minY + maxY) * 0.5, 16.0);
  }
}

// Maps the point from the source camera to screen space (x·sx + tx), then through the inverse of
// the target camera. Example: a.sx 2, a.tx 10, b.sx 1, b.tx 0 and x 5 give 20. A zero target scale
// yields 0. The same scene, or a null scene, leaves the point unchanged.
void MConvertPoint(const MScene* from, const MScene* to, float* x, float* y) {
  if (!from || !to || from == to) return;
  const MSceneCamera& a = from->cameraTransform;
  const MSceneCamera& b = to->cameraTransform;
  *x = b.sx != 0.0f ? (*x * a.sx + a.tx - b.tx) / b.sx : 0.0f;
  *y = b.sy != 0.0f ? (*y * a.sy + a.ty - b.ty) / b.sy : 0.0f;
}

bool MHitTest(const MElement* element, float x, float y) { return HitTestDepth(element, x, y, 0); }

// A null A, or a B without a visual, never hits. B's hotspot element stands in for B when it has a
// visual.
bool MHitElements(const MElement* a, const MElement* b, int count) {
  if (!a || !b || !b->visual) return false;
  const MElement* source = b->hotspot && b->hotspot->visual ? b->hotspot : b;
  // Holds the vertices of every hotspot polygon together. Points beyond this capacity are dropped
  // by the total check below.
  float vx[4 * MHotspotPolygon::kMaxPoints];
  float vy[4 * MHotspotPolygon::kMaxPoints];
  int total = 0;
  const MVisual* v = source->visual;
  // Only hotspot polygons (id 0) give vertices; B's exclusion polygons play no part here.
  if (v->HasHotspotPolygon() && v->polygons) {
    for (int i = 0; i < v->polygonCount; ++i) {
      const MHotspotPolygon& p = v->polygons[i];
      if (p.id != 0 || !p.points) continue;
      for (int k = 0; k < p.pointCount && total < 4 * MHotspotPolygon::kMaxPoints; ++k) {
        ToWorld(source, p.X(k), p.Y(k), &vx[total], &vy[total]);
        ++total;
      }
    }
  } else {
    float cx[4], cy[4];
    LocalCorners(source, cx, cy);
    for (int k = 0; k < 4; ++k, ++total) ToWorld(source, cx[k], cy[k], &vx[total], &vy[total]);
  }
  int hits = 0;
  for (int i = 0; i < total; ++i) {
    float x = vx[i], y = vy[i];
    // Each vertex is moved into A's scene camera before the point test.
    if (source->scene != a->scene) MConvertPoint(source->scene, a->scene, &x, &y);
    bool hit = MHitTest(a, x, y);
    // Example: count 2 with five vertices stops at the second hit. With count 0 the first miss
    // ends the test.
    if (count >= 1) {
      if (hit && ++hits >= count) return true;
    } else if (!hit) {
      return false;
    }
  }
  // Reaching here with count ≥ 1 means too few vertices hit, so the result is false. With count <
  // 1 every vertex hit, which is true unless B produced no vertices.
  return count < 1 && total > 0;
}

bool MCollide(const MElement* a, const MElement* b) {
  if (!a || !b) return false;
  if (a->hotspot && a->hotspot->visual) a = a->hotspot;
  if (b->hotspot && b->hotspot->visual) b = b->hotspot;
  // An element with any exclusion polygon never collides, whatever its other shapes.
  if (!a->visual || !b->visual || a->visual->exclusionCount || b->visual->exclusionCount) return false;
  // Up to 100 polygons a side are too big for the stack: the tables are kept per thread.
  static thread_local Shape shapesA[MVisual::kMaxPolygons];
  // The contents are overwritten on each call and do not carry over between calls.
  static thread_local Shape shapesB[MVisual::kMaxPolygons];
  int countA = PolygonShapes(a, shapesA, MVisual::kMaxPolygons);
  // Without hotspot polygons the rectangle becomes the single shape, so both counts are at least 1
  // below.
  if (!countA) RectangleShape(a, &shapesA[countA++]);
  int countB = PolygonShapes(b, shapesB, MVisual::kMaxPolygons);
  if (!countB) RectangleShape(b, &shapesB[countB++]);
  // Every pair of A's and B's shapes is tried; the first overlapping pair gives true.
  for (int i = 0; i < countA; ++i) {
    for (int j = 0; j < countB; ++j) {
      if (Overlap(shapesA[i], shapesB[j])) return true;
    }
  }
  return false;
}
