// The per-scene drawing state kept between updates and frames (camera before rotation, draw alpha,
// blackness, draw start, update counter, scratch lists), the camera computation, the pointer position in
// a scene and coordinate conversion between scene cameras.
#pragma once

#include <cstdint>
#include <vector>

#include "core/containers.h"

class MScene;
struct MElement;

/// What the scene renderer keeps per scene. Lives inside MScene (`view`); the lists keep their capacity
/// so that updates after the first allocate nothing.
struct MSceneView {
  // Camera of the last update before rotation: offset and scale (parallax and conversions read them).
  float offsetX = 0.0f, offsetY = 0.0f;
  float scaleX = 1.0f, scaleY = 1.0f;
  float angle = 0.0f;
  // Per frame: set by queueing, reset by every update.
  float drawAlpha = 1.0f;
  float blackness = 0.0f;
  int drawStart = -1;  // -1: from the last element
  // Updates counted while the scene was running (the waving strips' clock).
  uint32_t updates = 0;
  // The pointer in scene coordinates, as last computed.
  float pointerX = 0.0f, pointerY = 0.0f;
  // Scratch: the elements recomputed in this update, and the merge buffer of the draw-order sort.
  MPointerArray<MElement> changed;
  std::vector<void*> sortScratch;
};

/// Orientation inputs of the camera: the interface scene's `ORIENTATION` and the project's
/// `BuildDefaultOrientation` (-1 when missing).
struct MCameraOrientation {
  int interfaceOrientation = -1;
  int defaultOrientation = -1;
};

/// Computes the scene's camera from its `camera` and `root` elements, the scene variables `camera_x`,
/// `camera_y`, `camera_scale`, `camera_scale_x`, `camera_scale_y`, `ROOT_SCENE_X`, `ROOT_SCENE_Y` and the
/// zoom factors; stores the transform in `scene->cameraTransform` and the values before rotation in
/// `scene->view`. Scales never fall below 0.001 per factor.
void MComputeCamera(MScene* scene, const MCameraOrientation& orientation);

/// The pointer (game-screen pixels) in the coordinates of `scene`, through the inverse of its camera
/// (rotation included). Stores the result in `scene->view` and the scene variables `Pointer_x`,
/// `Pointer_y`. A zero camera scale gives 0 on that axis.
void MScenePointerPosition(MScene* scene, float pointerX, float pointerY);

/// Converts a rectangle from the camera of scene `from` to the camera of scene `to` (position through
/// both translations, size through both scales). Nothing changes when either scene is null.
void MConvertRect(const MScene* from, const MScene* to, float* x, float* y, float* w, float* h);

/// Writes the 2D matrix of the scene camera as the renderer takes it: x offset, y offset, first row,
/// second row (six floats).
void MCameraMatrix(const MScene* scene, float matrix[6]);
