// What both scene file readers share: element declarations, tracks and keys, hotspot polygons, copies,
// parenting by file index and groups. Internal to scene/.
#pragma once

#include <cstddef>
#include <string>

#include "scene/element.h"

class MScene;
class MSceneWorld;
class MGroup;

/// The element being read, with what its completion needs.
struct MElementReadState {
  MElement* element = nullptr;
  std::string baseName;  // the declared name before "_01", for naming copies
  int copies = 0;
  // track
  MAnimTrack* track = nullptr;
  int channel = -1;
  float factor = 1.0f;
  bool firstKey = false;
  bool keyLimitLogged = false;
  // pixel snapping of resting x and y positions
  float snap[2] = {0.0f, 0.0f};
  // smallest and largest key time (seconds, starting from 0)
  float minTime = 0.0f;
  float maxTime = 0.0f;
  // polygons
  int polygonsStarted = 0;
  int polygon = -1;  // index of the polygon receiving points, or -1
  bool polygonsDone = false;
  bool polygonDropped = false;  // the current polygon had too few points: its points are skipped quietly
};

class MSceneFileBuilder {
 public:
  explicit MSceneFileBuilder(MScene* scene);

  MScene* Scene() const { return m_scene; }

  /// Processes an element declaration (name, "name#lang", "name*N", "+prefab", "name:+prefab").
  /// Creates the element (parented to `parent` when given) or appends a placeholder; fills `state`.
  /// Returns the element or null.
  MElement* Declare(const char* text, MElement* parent, MElementReadState* state);
  /// Completes the element: closes the track, applies pixel snapping, start and loop times and the
  /// hotspot polygons; with `makeCopies` the copies 2..N are created.
  void Finish(MElementReadState* state, bool makeCopies);

  /// Opens the track of `channel` with the declared key count (fewer than 2 opens nothing; more than
  /// 10,000 logs "Too many animation keys!" and opens it). `factor` multiplies key values.
  void OpenTrack(MElementReadState* state, int channel, long long count, float factor);
  void CloseTrack(MElementReadState* state);
  /// Appends a key (time in seconds, value already scaled) to the open track, and keeps the element's
  /// smallest and largest key time whether or not a track is open.
  void AddKey(MElementReadState* state, float time, float value);

  /// The polygon table of the element: `count` polygons at most (cut to 100).
  void BeginPolygons(MElementReadState* state, long long count);
  /// Starts the next polygon with `points` points (cut to 100; fewer than 3 drops it).
  void BeginPolygon(MElementReadState* state, long long points, int id);
  /// Sets x, then y (stored negated) of the current polygon's next point.
  void PointX(MElementReadState* state, float x);
  void PointY(MElementReadState* state, float y);
  /// Completes the polygons read so far (drops unfinished ones). Done once per element.
  void CompletePolygons(MElementReadState* state);

  /// Line 'D': size and pivot (the camera's near-zero sizes become the screen's).
  void SetSize(MElement* e, float w, float h, float px, float py, bool hasPivotX, bool hasPivotY);
  /// Line 'F': inheritance switches.
  void SetInheritance(MElement* e, const char* bits);
  /// Line 'G' / "T": font, alignment, colour, outline. `count` values given.
  void SetText(MElement* e, const double* values, int count);
  /// Line 'T' / "S": waving settings; `swapPins` exchanges the last two pin bits ("S").
  void SetWaving(MElement* e, const double* values, int count, bool swapPins);
  /// Line 'W' / "Hh": hotspot centre in pixels.
  void SetHotspotCentre(MElement* e, double x, double y);
  /// Line 'I': an image reference relative to the scene folder.
  void SetImageSpec(MElement* e, const char* spec);
  /// Line 'i': image mode.
  void SetImageMode(MElement* e, double mode);
  /// Line 't': the text key.
  void SetTextKey(MElement* e, const char* key);
  /// The element's shader ("tools/data/_shaders/<name>", loaded now); skipped without an asset manager
  /// or a renderer (the tools).
  void SetShader(MElement* e, const char* name);
  /// One shader parameter of the element: 1-4 values (more are ignored, none sets nothing).
  void SetShaderParam(MElement* e, const char* name, const double* values, int count);

  /// Line 'p': parenting by 1-based file indices (copies follow their originals).
  void ParentByIndex(long long child, long long parent);
  /// Line 'C': the current group, found or created.
  MGroup* Group(const char* name);

 private:
  MScene* m_scene;
  MSceneWorld* m_world;
  size_t m_firstIndex;
};

/// Gives `e` the image of an image reference ("file [mode fps first delay width height]") relative
/// to its scene's folder; a file with folders is kept inside the game's folders (refused otherwise).
/// Does nothing without an asset manager.
void MApplyImageSpec(MElement* e, const char* spec);

/// Rounds half away from zero into the int range; NaN gives 0.
int MClampedInt(double value, int lo, int hi);
