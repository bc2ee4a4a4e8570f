// Scene cameras: the transform from scene coordinates to game-screen pixels, its inverse for the
// pointer, and conversions between two scenes' cameras.
#include "scene/scene_camera.h"

#include <utility>

#include "core/trig_tables.h"
#include "scene/hit_test.h"
#include "scene/scene.h"
#include "scene/scene_render_util.h"
#include "scene/scene_world.h"

namespace {

// Orientations 0 and 2 count as sideways; -1, meaning missing, does not.
bool TurnsSideways(int orientation) { return orientation == 0 || orientation == 2; }

}  // namespace

void MComputeCamera(MScene* scene, const MCameraOrientation& orientation) {
  const MSceneSettings& settings = scene->world->Settings();
  const float screenW = static_cast<float>(settings.screenWidth);
  const float screenH = static_cast<float>(settings.screenHeight);
  float offsetX = 0.0f, offsetY = 0.0f, scaleX = 1.0f, scaleY = 1.0f, angle = 0.0f;

  if (const MElement* camera = scene->camera) {
    const MElement* root = scene->root;
    float w = root ? root->absW : screenW;
    float h = root ? root->absH : screenH;
    // When the interface orientation and the project default differ in sideways-ness, the root's
    // width and height swap, e.g. a default of -1 with an interface of 0.
    if (TurnsSideways(orientation.interfaceOrientation) != TurnsSideways(orientation.defaultOrientation)) std::swap(w, h);
    // The offset moves the camera element onto the root's centre, or onto the screen centre
    // without a root. The scale fits the camera's size to the root's: a root 2048 wide and a
    // camera 1024 wide give 2. Camera sizes below 0.001 are raised to avoid dividing by zero.
    offsetX -= camera->absX - (root ? root->absX : screenW * 0.5f);
    offsetY -= camera->absY - (root ? root->absY : screenH * 0.5f);
    scaleX = w / MAtLeast(camera->absW, 0.001f);
    scaleY = h / MAtLeast(camera->absH, 0.001f);
    angle = camera->absAngle;
  }

  // camera_scale multiplies each per-axis scale, and every factor is kept at 0.001 or more.
  const float s = MAtLeast(MNumberOr(scene->Var(kVarCameraScale), 0.001f), 0.001f);
  const float sx = MAtLeast(MNumberOr(scene->Var(kVarCameraScaleX), 0.001f), 0.001f) * s;
  const float sy = MAtLeast(MNumberOr(scene->Var(kVarCameraScaleY), 0.001f), 0.001f) * s;
  offsetX = sx * offsetX - MNumberOr(scene->Var(kVarCameraX), 0.0f);
  offsetY = sy * offsetY - MNumberOr(scene->Var(kVarCameraY), 0.0f);
  scaleX = sx * scaleX * MAtLeast(scene->zoomX, 0.001f);
  scaleY = sy * scaleY * MAtLeast(scene->zoomY, 0.001f);

  const float c = CosDegrees(angle);
  const float n = SinDegrees(angle);
  // The offset is taken relative to the screen centre, scaled, rotated and moved to the zoom
  // centre. Take no camera element, scales of 1, zero offsets and the zoom centre Init puts at the
  // screen centre: x is -screenW/2 and tx comes to 0, the identity.
  const float x = (offsetX - screenW * 0.5f) * scaleX;
  const float y = (offsetY - screenH * 0.5f) * scaleY;
  MSceneCamera& camera = scene->cameraTransform;
  camera.tx = x * c + y * n + scene->zoomCentreX + MNumberOr(scene->Var(kVarRootSceneX), 0.0f);
  camera.ty = y * c - x * n + scene->zoomCentreY + MNumberOr(scene->Var(kVarRootSceneY), 0.0f);
  camera.sx = scaleX;
  camera.sy = scaleY;
  camera.c = c;
  camera.n = n;

  MSceneView& view = scene->view;
  view.offsetX = offsetX;
  view.offsetY = offsetY;
  view.scaleX = scaleX;
  view.scaleY = scaleY;
  view.angle = angle;
}

void MScenePointerPosition(MScene* scene, float pointerX, float pointerY) {
  // The inverse of the camera matrix [sx·c, sy·n; −sx·n, sy·c], whose determinant is sx·sy: unlike a
  // division by the cosine alone it stays finite at ±90 degrees and undoes the rotation too.
  const MSceneCamera& camera = scene->cameraTransform;
  const float dx = pointerX - camera.tx;
  const float dy = pointerY - camera.ty;
  // Example: with tx 0, angle 0 and sx 2, a pointer x of 100 gives 50.
  const float x = MSafeDivide(camera.c * dx - camera.n * dy, camera.sx);
  const float y = MSafeDivide(camera.n * dx + camera.c * dy, camera.sy);
  scene->view.pointerX = x;
  scene->view.pointerY = y;
  scene->Var(kVarPointerX) = MValue::Number(x);
  scene->Var(kVarPointerY) = MValue::Number(y);
}

void MConvertRect(const MScene* from, const MScene* to, float* x, float* y, float* w, float* h) {
  // The same scene returns the rectangle unchanged. Sizes scale by the ratio of the two cameras,
  // e.g. going from sx 2 to sx 1 turns a width of 10 into 20.
  if (!from || !to || from == to) return;
  MConvertPoint(from, to, x, y);
  *w = MSafeDivide(from->cameraTransform.sx * *w, to->cameraTransform.sx);
  *h = MSafeDivide(from->cameraTransform.sy * *h, to->cameraTransform.sy);
}

void MCameraMatrix(const MScene* scene, float matrix[6]) {
  const MSceneCamera& camera = scene->cameraTransform;
  matrix[0] = camera.tx;
  matrix[1] = camera.ty;
  matrix[2] = camera.sx * camera.c;
  matrix[3] = camera.sy * camera.n;
  matrix[4] = -camera.sx * camera.n;
  matrix[5] = camera.sy * camera.c;
}
