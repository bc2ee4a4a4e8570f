/*
 * Implements the renderer that every draw goes through. It creates a render device for a
 * viewport's window and keeps live textures and materials on linked lists, so it can detach them
 * before the device is destroyed. Quads and triangles are mapped into output pixels by a six-float
 * affine transform and collected in one vertex array, which goes to the device as a batch. The
 * batch is flushed when texture, blend mode or material changes, after any draw with a material,
 * when the array would overflow, and before clip, target, camera and transform changes, so queued
 * triangles keep the state they were drawn with. PresentFrame drives each frame: it resets camera
 * and clip, clears, calls the caller's draw function, flushes, saves a requested screenshot and
 * presents.
 */
#include "render/renderer.h"

#include <SDL.h>

#include <cmath>
#include <cstring>

#include "core/log.h"
#include "render/render_device.h"
#include "render/viewport.h"

namespace {

// The renderer built last; Get returns it, and the destructor clears it only while it still points
// at that object.
MRenderer* g_renderer = nullptr;

constexpr const char* kCategory = "Renderer";

// Gives the format name used in error messages; values outside the enum fall through to "unknown".
const char* FormatName(MTextureFormat format) {
  switch (format) {
    case kFormatARGB8888: return "ARGB8888";
    case kFormatBGR888: return "BGR888";
    case kFormatDXT5: return "DXT5";
    case kFormatPVRTC4: return "PVRTC";
    case kFormatKTXCompressed: return "KTX compressed";
  }
  return "unknown";
}

// Returns lo when v is below it and hi when above it, so SetClip keeps clip edges inside the game
// screen.
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// ---- textures and materials as objects ----

MTexture::MTexture(int access) : access(access) {}

MTexture::~MTexture() { Release(); }

// Unlinks from the renderer first, which flushes a batch or ends a target that still uses this
// texture, and only then frees the device texture.
void MTexture::Release() {
  if (m_renderer) m_renderer->ReleaseTexture(this);
  m_texture.reset();
}

MMaterial::MMaterial() = default;

MMaterial::~MMaterial() {
  if (m_renderer) m_renderer->ReleaseMaterial(this);
}

// Builds the device name of a material parameter: Direct3D uses the name as it is and other
// backends prefix "_". For example, "Tint" becomes "_Tint", which needs an outSize of at least 6
// (1 + 4 + terminator). Returns false, with out empty, on a null name or when the result does not
// fit.
bool MMaterialParamName(int backendKind, const char* name, char* out, size_t outSize) {
  if (!out || outSize == 0) return false;
  out[0] = '\0';
  if (!name) return false;
  const char* prefix = backendKind == kBackendDirect3D ? "" : "_";
  size_t prefixLength = strlen(prefix), nameLength = strlen(name);
  if (prefixLength + nameLength + 1 > outSize) return false;
  memcpy(out, prefix, prefixLength);
  memcpy(out + prefixLength, name, nameLength + 1);
  return true;
}

// ---- creation ----

MRenderer::MRenderer() : m_vertices(new MVertex[kMaxTriangles * 3]) { g_renderer = this; }

// Each Release call unlinks the head of the list, so the loops end. The device objects are reset
// here while m_device still exists, and the viewport is detached so it keeps no pointer to this
// object.
MRenderer::~MRenderer() {
  // Device objects must go before the device: detach every texture and material still alive.
  while (m_textures) {
    MTexture* texture = m_textures;
    ReleaseTexture(texture);
    texture->m_texture.reset();
  }
  while (m_materials) {
    MMaterial* material = m_materials;
    ReleaseMaterial(material);
    material->m_material.reset();
  }
  if (m_viewport) m_viewport->AttachRenderer(nullptr);
  m_device.reset();
  if (g_renderer == this) g_renderer = nullptr;
}

MRenderer* MRenderer::Get() { return g_renderer; }

bool MRenderer::Create(MViewport* viewport) {
  // Asks SDL for linear texture filtering before any device is made.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  SDL_SetHint("SDL_RENDER_OPENGL_SHADERS", "0");
  SDL_Window* window = viewport ? viewport->Window() : nullptr;
  std::unique_ptr<MRenderDevice> device;
  if (!window) {
    SDL_SetError("no window");
  } else if (MChosenRenderDevice() == kDeviceOpenGL && (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
    device = MCreateRenderDeviceGL(window);
    if (!device) {
      // A display without usable OpenGL still gets a picture.
      MLog(kLogDiagnostic, kCategory, "OpenGL device unavailable (%s); using the software device", SDL_GetError());
      device = MCreateRenderDeviceSoft(window);
    }
  } else {
    device = MCreateRenderDeviceSoft(window);
  }
  // A null device here (for example, no window) is logged and reported as failure by FinishCreate.
  return FinishCreate(viewport, std::move(device));
}

bool MRenderer::CreateWithDevice(MViewport* viewport, std::unique_ptr<MRenderDevice> device) {
  if (!device) SDL_SetError("no device");
  return FinishCreate(viewport, std::move(device));
}

// The device is stored before the viewport is attached and updated, so the viewport can already
// query the renderer. The transform then starts as the viewport mapping.
bool MRenderer::FinishCreate(MViewport* viewport, std::unique_ptr<MRenderDevice> device) {
  if (!device) {
    MLog(kLogError, "SDL", "Renderer could not be created! SDL Error: %s", SDL_GetError());
    return false;
  }
  m_device = std::move(device);
  m_viewport = viewport;
  MLog(kLogDiagnostic, kCategory, "successfully created and using: %s backend", m_device->Name());
  if (m_viewport) {
    m_viewport->AttachRenderer(this);
    m_viewport->UpdateViewport();
  }
  ApplyViewportTransform();
  return true;
}

const char* MRenderer::DriverName() const { return m_device ? m_device->Name() : ""; }

// The hint overrides the device's own name. Each match returns its position plus one, which lines
// up with MBackendKind: "direct3d" gives 1 and "opengles2" gives 5.
int MRenderer::BackendKind() const {
  if (!m_device) return kBackendUnknown;
  const char* name = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (!name || !name[0]) name = m_device->Name();
  static const char* const kNames[] = {"direct3d", "direct3d11", "opengl", "opengles", "opengles2"};
  for (int i = 0; i < 5; ++i)
    if (strcmp(name, kNames[i]) == 0) return i + 1;
  return kBackendUnknown;
}

// ---- textures ----

void MRenderer::LinkTexture(MTexture* texture) {
  texture->m_renderer = this;
  texture->m_prev = nullptr;
  texture->m_next = m_textures;
  if (m_textures) m_textures->m_prev = texture;
  m_textures = texture;
}

// Does nothing for a texture not linked to this renderer. Otherwise it flushes the open batch if
// that batch uses the texture and ends the render target if it is bound, so the device never keeps
// a reference to it. Then it unlinks the texture from the doubly linked list, moving the head when
// it is first.
void MRenderer::ReleaseTexture(MTexture* texture) {
  if (texture->m_renderer != this) return;
  if (m_batchTexture == texture) Flush(false);
  if (m_target == texture) EndRenderTarget();
  if (texture->m_prev) texture->m_prev->m_next = texture->m_next;
  else m_textures = texture->m_next;
  if (texture->m_next) texture->m_next->m_prev = texture->m_prev;
  texture->m_prev = texture->m_next = nullptr;
  texture->m_renderer = nullptr;
}

// Releases any old device texture first, then records the requested size even when creation fails.
// The critical flag only decides whether an out-of-memory failure is logged as critical.
bool MRenderer::CreateDeviceTexture(MTexture* texture, MTextureFormat format, int width, int height, bool critical) {
  texture->Release();
  texture->width = width;
  texture->height = height;
  if (!m_device) return false;
  if (width <= 0 || height <= 0) {
    MLog(kLogError, kCategory, "cannot create a %dx%d texture", width, height);
    return false;
  }
  MTextureFailure failure = kTextureOk;
  texture->m_texture = m_device->CreateTexture(format, texture->access, width, height, &failure);
  if (!texture->m_texture) {
    if (failure == kTextureOutOfMemory && critical)
      MLog(kLogCritical, "Critical Error", "Not enough video memory!");
    else
      MLog(kLogError, kCategory, "cannot create a %dx%d %s texture on the %s device: %s", width, height,
           FormatName(format), m_device->Name(), SDL_GetError());
    return false;
  }
  LinkTexture(texture);
  return true;
}

// Reuses the device texture when it already has this size and the ARGB format, and otherwise
// creates a new one. With null pixels it only allocates. The byte count is computed in size_t: 640
// x 480 gives 1,228,800 bytes with a pitch of 2,560.
bool MRenderer::Upload(MTexture* texture, const void* pixels, int width, int height) {
  if (!texture || !m_device) return false;
  MDeviceTexture* device = texture->Device();
  if (!device || device->width != width || device->height != height || device->format != kFormatARGB8888) {
    if (!CreateDeviceTexture(texture, kFormatARGB8888, width, height, false)) return false;
  } else if (m_batchTexture == texture) {
    // Draws the queued triangles with the old pixels before they are overwritten, keeping the
    // batch state for the next draw.
    Flush(true);  // triangles already batched show the old pixels
  }
  if (!pixels) return true;
  size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  if (!m_device->UpdateTexture(texture->Device(), pixels, size, width * 4)) {
    MLog(kLogError, kCategory, "texture upload failed: %s", SDL_GetError());
    return false;
  }
  return true;
}

bool MRenderer::Recreate(MTexture* texture, const void* pixels, int width, int height) {
  if (!texture || !m_device) return false;
  // Always makes a fresh device texture; the Upload that follows finds a matching one and only
  // copies pixels.
  if (!CreateDeviceTexture(texture, kFormatARGB8888, width, height, false)) return false;
  return Upload(texture, pixels, width, height);
}

bool MRenderer::UploadImage(MTexture* texture, MTextureFormat format, const void* data, size_t size, int width,
                            int height) {
  if (!texture || !m_device) return false;
  if (!CreateDeviceTexture(texture, format, width, height, true)) return false;
  // Plain 32-bit formats get a row pitch of width x 4; compressed payloads pass 0 and are filled
  // as one block of size bytes.
  int pitch = (format == kFormatARGB8888 || format == kFormatBGR888) ? width * 4 : 0;
  if (!data || !m_device->UpdateTexture(texture->Device(), data, size, pitch)) {
    MLog(kLogError, kCategory, "cannot fill a %dx%d %s texture: %s", width, height, FormatName(format),
         data ? SDL_GetError() : "no pixels");
    // A texture that could not be filled is freed rather than left holding undefined contents.
    texture->Release();
    return false;
  }
  return true;
}

// ---- materials ----

std::unique_ptr<MMaterial> MRenderer::CreateMaterial(const char* vertexText, const char* pixelText) {
  if (!m_device) {
    SDL_SetError("Invalid renderer");
    return nullptr;
  }
  if (!vertexText) {
    SDL_SetError("SDL_CreateMaterial() passed NULL vertex program");
    return nullptr;
  }
  if (!pixelText) {
    SDL_SetError("SDL_CreateMaterial() passed NULL pixel program");
    return nullptr;
  }
  // The device builds the programs; on failure it returns null and CreateMaterial passes that on.
  std::unique_ptr<MDeviceMaterial> device = m_device->CreateMaterial(vertexText, pixelText);
  if (!device) return nullptr;
  std::unique_ptr<MMaterial> material(new MMaterial);
  material->m_material = std::move(device);
  material->m_renderer = this;
  // New materials go to the head of the live list; the MMaterial destructor unlinks them through
  // ReleaseMaterial.
  material->m_next = m_materials;
  if (m_materials) m_materials->m_prev = material.get();
  m_materials = material.get();
  return material;
}

void MRenderer::ReleaseMaterial(MMaterial* material) {
  if (material->m_renderer != this) return;
  // The batch is drawn while the material still exists. The batch material is then cleared,
  // because Flush keeps it.
  if (m_batchMaterial == material) {
    Flush(false);
    m_batchMaterial = nullptr;
  }
  if (material->m_prev) material->m_prev->m_next = material->m_next;
  else m_materials = material->m_next;
  if (material->m_next) material->m_next->m_prev = material->m_prev;
  material->m_prev = material->m_next = nullptr;
  material->m_renderer = nullptr;
}

bool MRenderer::SetShaderSource(const char* name, const char* text) {
  if (!m_device) return SDL_SetError("SDL_SetShaderSource() passed NULL renderer") == 0;
  if (!name) return SDL_SetError("SDL_SetShaderSource() passed NULL name") == 0;
  if (!text) return SDL_SetError("SDL_SetShaderSource() passed NULL source") == 0;
  return m_device->SetShaderSource(name, text);
}

// Walks the parameter list and passes each one whose kind is 1 to 4 to the device; skipped or
// other kinds are ignored. It then sets the built-in texture size, viewport size and time, which
// are 0 when there is no texture or viewport.
void MRenderer::BindMaterial(MMaterial* material, const MMaterialParam* params, MTexture* texture) {
  if (!material || !material->Device() || !m_device) return;
  MDeviceMaterial* device = material->Device();
  int kind = BackendKind();
  char name[128];
  for (const MMaterialParam* p = params; p; p = p->next) {
    if (p->skip || p->kind < 1 || p->kind > 4) continue;
    if (MMaterialParamName(kind, p->name, name, sizeof(name))) m_device->SetMaterialParam(device, name, p->values, p->kind);
  }
  float size[2] = {texture ? static_cast<float>(texture->width) : 0.0f,
                   texture ? static_cast<float>(texture->height) : 0.0f};
  m_device->SetMaterialParam(device, "_TextureSize", size, 2);
  float viewport[2] = {m_viewport ? static_cast<float>(m_viewport->ViewportWidth()) : 0.0f,
                       m_viewport ? static_cast<float>(m_viewport->ViewportHeight()) : 0.0f};
  m_device->SetMaterialParam(device, "_ViewportSize", viewport, 2);
  m_device->SetMaterialParam(device, "_Time", &m_time, 1);
}

// ---- the batch ----

bool MRenderer::PrepareDraw(MTexture* texture, MMaterial* material, const MMaterialParam* params, int blend,
                            int triangles) {
  // Flushes early when the new triangles would not fit. For example, 4,095 queued triangles plus a
  // quad's 2 is more than 4,096.
  if (m_triangles + triangles > kMaxTriangles) Flush(true);
  // A material applies to its whole batch, so a batch never mixes draws with and without one: a change
  // of material starts a new batch, and so does every draw after a draw with a material (its parameters
  // may differ from one draw to the next).
  if (m_device && (texture != m_batchTexture || blend != m_batchBlend || material != m_batchMaterial ||
                   m_batchMaterial != nullptr))
    Flush(false);
  BindMaterial(material, params, texture);
  m_batchTexture = texture;
  m_batchMaterial = material;
  m_batchBlend = blend;
  // Without a device or viewport the draw is dropped, but the batch state is still recorded.
  return m_device && m_viewport;
}

namespace {

// Applies the affine transform: with t = {10, 0, 2, 0, 0, 2}, x = 5 becomes 2*5 + 0*y + 10 = 20.
inline void PutVertex(MVertex* v, const float* t, float x, float y, float u, float tv, MColor c) {
  v->x = t[2] * x + t[3] * y + t[0];
  v->y = t[4] * x + t[5] * y + t[1];
  v->z = 0;
  v->u = u;
  v->v = tv;
  v->r = c.r;
  v->g = c.g;
  v->b = c.b;
  v->a = c.a;
}

}  // namespace

void MRenderer::DrawQuad(MTexture* texture, MMaterial* material, const MMaterialParam* params, const float* uv,
                         const float* xy, MColor color, int blend) {
  if (!PrepareDraw(texture, material, params, blend, 2)) return;
  MVertex* v = &m_vertices[m_triangles * 3];
  // Splits corners 0..3 into triangles 0-1-2 and 0-2-3, which share the 0-2 diagonal.
  static const int kOrder[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) {
    int k = kOrder[i];
    PutVertex(&v[i], m_transform, xy[2 * k], xy[2 * k + 1], uv[2 * k], uv[2 * k + 1], color);
  }
  m_triangles += 2;
}

void MRenderer::DrawTriangle(MTexture* texture, MMaterial* material, const MMaterialParam* params, const float* uv,
                             const float* xy, MColor color, int blend) {
  if (!PrepareDraw(texture, material, params, blend, 1)) return;
  MVertex* v = &m_vertices[m_triangles * 3];
  for (int k = 0; k < 3; ++k) PutVertex(&v[k], m_transform, xy[2 * k], xy[2 * k + 1], uv[2 * k], uv[2 * k + 1], color);
  m_triangles += 1;
}

// Hands the queued triangles to the device and counts them. A batch whose blend is kBlendNone is
// never drawn, but its count is still reset.
void MRenderer::Flush(bool keep) {
  if (m_device && m_triangles > 0 && m_batchBlend != kBlendNone) {
    MMaterial* material = m_batchMaterial;
    m_device->DrawBatch(m_batchTexture ? m_batchTexture->Device() : nullptr, material ? material->Device() : nullptr,
                        m_batchBlend, m_vertices.get(), m_triangles);
    ++m_stats.batches;
    m_stats.triangles += static_cast<uint32_t>(m_triangles);
  }
  m_triangles = 0;
  if (!keep) {
    m_batchTexture = nullptr;
    m_batchBlend = kBlendNone;
  }
}

// Corners 0 and 2 (floats 0-1 and 4-5) are transformed and ordered, so a negative scale still
// gives a positive width and height.
void MRenderer::FillRect(const float* corners, MColor color) {
  Flush(false);
  if (!m_device) return;
  const float* t = m_transform;
  int x0 = static_cast<int>(t[2] * corners[0] + t[3] * corners[1] + t[0]);
  int y0 = static_cast<int>(t[4] * corners[0] + t[5] * corners[1] + t[1]);
  int x1 = static_cast<int>(t[2] * corners[4] + t[3] * corners[5] + t[0]);
  int y1 = static_cast<int>(t[4] * corners[4] + t[5] * corners[5] + t[1]);
  MRect rect = {x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, x0 < x1 ? x1 - x0 : x0 - x1, y0 < y1 ? y1 - y0 : y0 - y1};
  m_device->FillRect(rect, color);
}

// ---- clipping ----

void MRenderer::SetClip(float x0, float y0, float x1, float y1) {
  Flush(false);
  if (!m_device || !m_viewport) return;
  float gw = static_cast<float>(m_viewport->GameWidth()), gh = static_cast<float>(m_viewport->GameHeight());
  x0 = Clamp(x0, 0, gw);
  x1 = Clamp(x1, 0, gw);
  y0 = Clamp(y0, 0, gh);
  y1 = Clamp(y1, 0, gh);
  // Render targets are drawn in game pixels. For the output, edges are scaled and offset: x0 = 10
  // with scale 2 and offset 40 becomes 60.
  if (!m_target) {
    float sx = m_viewport->ScaleX(), sy = m_viewport->ScaleY();
    float ox = static_cast<float>(m_viewport->OffsetX()), oy = static_cast<float>(m_viewport->OffsetY());
    x0 = x0 * sx + ox;
    x1 = x1 * sx + ox;
    y0 = y0 * sy + oy;
    y1 = y1 * sy + oy;
  }
  int w = static_cast<int>(x1 - x0), h = static_cast<int>(y1 - y0);
  // A reversed rectangle clips everything away rather than turning clipping off.
  m_clip = {static_cast<int>(x0), static_cast<int>(y0), w < 0 ? 0 : w, h < 0 ? 0 : h};
  m_clipOn = true;
  m_device->SetClip(&m_clip);
}

void MRenderer::ResetClipToOutput() {
  Flush(false);
  m_clipOn = false;
  if (m_device) m_device->SetClip(nullptr);
}

void MRenderer::ResetClipToGame() {
  Flush(false);
  if (!m_device) return;
  // Bound targets clip to their full size, the output clips to the viewport rectangle, and with
  // neither, clipping is turned off.
  if (m_target)
    m_clip = {0, 0, m_target->width, m_target->height};
  else if (m_viewport)
    m_clip = {m_viewport->OffsetX(), m_viewport->OffsetY(), m_viewport->ViewportWidth(), m_viewport->ViewportHeight()};
  else
    return ResetClipToOutput();
  m_clipOn = true;
  m_device->SetClip(&m_clip);
}

// ---- camera and transform ----

void MRenderer::ApplyViewportTransform() {
  // Without a viewport the transform is the identity. The viewport's change count is stored so
  // that ResetCamera can detect a later move or resize.
  if (m_viewport) {
    m_transform[0] = static_cast<float>(m_viewport->OffsetX());
    m_transform[1] = static_cast<float>(m_viewport->OffsetY());
    m_transform[2] = m_viewport->ScaleX();
    m_transform[5] = m_viewport->ScaleY();
    m_viewportChange = m_viewport->ChangeCount();
  } else {
    m_transform[0] = m_transform[1] = 0;
    m_transform[2] = m_transform[5] = 1;
  }
  m_transform[3] = m_transform[4] = 0;
}

void MRenderer::ResetCamera() {
  // Returns early when there is no camera, no remembered target and the viewport is unchanged, so
  // repeated resets do not flush.
  bool viewportMoved = m_viewport && m_viewport->ChangeCount() != m_viewportChange;
  // A remembered render-target element alone also leaves a transform that is not the viewport mapping,
  // so it is forgotten as well.
  if (!m_camera && !m_cameraTarget && !viewportMoved) return;
  Flush(false);
  m_camera = nullptr;
  m_cameraTarget = nullptr;
  ApplyViewportTransform();
}

void MRenderer::SetCamera(const void* camera, const float* matrix, const void* target,
                          const MRenderTargetGeometry* geometry) {
  if (!camera && !target) return ResetCamera();
  if (camera == m_camera && target == m_cameraTarget) return;
  Flush(true);
  m_camera = camera;
  m_cameraTarget = target;
  if (target && geometry) {
    // A scale of 0 counts as 1. With width 200, scaleX 2 and x 30, the x offset is 200 / 2 * 0.5 -
    // 30 = 20.
    float sx = geometry->scaleX != 0 ? geometry->scaleX : 1.0f;
    float sy = geometry->scaleY != 0 ? geometry->scaleY : 1.0f;
    m_transform[0] = geometry->width / sx * 0.5f - geometry->x;
    m_transform[1] = geometry->height / sy * 0.5f - geometry->y;
    m_transform[2] = 1;
    m_transform[3] = m_transform[4] = 0;
    m_transform[5] = 1;
  } else if (camera && matrix && m_viewport) {
    float sx = m_viewport->ScaleX(), sy = m_viewport->ScaleY();
    m_transform[0] = matrix[0] * sx + static_cast<float>(m_viewport->OffsetX());
    m_transform[1] = matrix[1] * sy + static_cast<float>(m_viewport->OffsetY());
    m_transform[2] = matrix[2] * sx;
    m_transform[3] = matrix[3] * sx;
    m_transform[4] = matrix[4] * sy;
    m_transform[5] = matrix[5] * sy;
  }
}

void MRenderer::SetTransform(float tx, float ty, float a, float b, float c, float d) {
  Flush(true);
  m_transform[0] = tx;
  m_transform[1] = ty;
  m_transform[2] = a;
  m_transform[3] = b;
  m_transform[4] = c;
  m_transform[5] = d;
}

// ---- render targets ----

bool MRenderer::BeginRenderTarget(MTexture* texture) {
  Flush(false);
  // Only a created texture with target access can be bound. The batch has already been flushed, so
  // queued triangles go to the previous target.
  if (!m_device || !texture || texture->access != kAccessTarget || !texture->Device()) return false;
  if (!m_device->SetTarget(texture->Device())) return false;
  m_target = texture;
  m_device->Clear(MColor{0, 0, 0, 0});
  return true;
}

void MRenderer::EndRenderTarget() {
  Flush(false);
  if (!m_target) return;
  m_target = nullptr;
  if (m_device) m_device->SetTarget(nullptr);
}

// ---- frames ----

bool MRenderer::PresentFrame(void (*draw)(void* user), void* user) {
  // When the device cannot draw, the frame is skipped without calling draw.
  if (!m_device || !m_device->CanDraw()) return false;
  if (m_viewport) m_viewport->RefreshIfOutputChanged();
  // Any target left bound is ended first, so the reset, clear and draw all go to the output.
  if (m_target) EndRenderTarget();
  ResetCamera();
  ResetClipToOutput();
  m_device->Clear(MColor{0, 0, 0, 255});
  if (draw) draw(user);
  Flush(false);
  if (m_target) EndRenderTarget();
  // The frame is read before Present, while the back buffer still holds it, and the request is
  // then cleared so it is taken only once.
  if (m_screenshotPath[0]) {
    SaveFramePng(m_screenshotPath);
    m_screenshotPath[0] = '\0';
  }
  m_device->Present();
  return true;
}

void MRenderer::RequestScreenshot(const char* path) {
  if (!path) return;
  size_t length = strlen(path);
  // Paths of 260 bytes or more, counting the terminator, are rejected. An empty path clears a
  // pending request.
  if (length >= sizeof(m_screenshotPath)) {
    MLog(kLogError, kCategory, "screenshot path is too long: %s", path);
    return;
  }
  memcpy(m_screenshotPath, path, length + 1);
}

bool MRenderer::ReadFrame(std::vector<uint8_t>* rgba, int* width, int* height) {
  // Queued triangles are drawn first so that the pixels read include them.
  Flush(true);
  if (!m_device || !rgba) return false;
  int w = 0, h = 0;
  if (m_target) {
    w = m_target->width;
    h = m_target->height;
  } else if (!m_device->OutputSize(&w, &h)) {
    return false;
  }
  if (w <= 0 || h <= 0) return false;
  rgba->resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  if (!m_device->ReadPixels(MRect{0, 0, w, h}, rgba->data(), w * 4)) return false;
  if (width) *width = w;
  if (height) *height = h;
  return true;
}
