// MRenderer: every draw of the engine goes through this one object. Quads and triangles collect in one
// 4,096-triangle vertex buffer that is handed to the render device in large batches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/material.h"
#include "render/render_types.h"
#include "render/texture.h"

class MRenderDevice;
class MViewport;

/// The geometry of a render-target element that a camera draws into: its size, scale and position.
struct MRenderTargetGeometry {
  float width = 0, height = 0;
  float scaleX = 1, scaleY = 1;
  float x = 0, y = 0;
};

/// Counters for tests and tools.
struct MRenderStats {
  uint32_t batches = 0;    // triangle batches handed to the device
  uint32_t triangles = 0;  // triangles handed to the device
};

class MRenderer {
 public:
  static constexpr int kMaxTriangles = 4096;

  /// Registers the object as the process-wide renderer (the last one made).
  MRenderer();
  ~MRenderer();
  MRenderer(const MRenderer&) = delete;
  MRenderer& operator=(const MRenderer&) = delete;

  /// The process-wide renderer, or null.
  static MRenderer* Get();

  /// Creates the render device for the viewport's window (chosen by the "SDL_RENDER_DRIVER" hint; see
  /// render_device.h), attaches itself to the viewport and updates it. Logs "successfully created and
  /// using: %s backend" ("Renderer", 3) or "Renderer could not be created! SDL Error: %s" ("SDL", 1).
  bool Create(MViewport* viewport);
  /// Same with a device made by the caller (tests, tools). Takes ownership; null fails.
  bool CreateWithDevice(MViewport* viewport, std::unique_ptr<MRenderDevice> device);

  /// True once a device exists.
  bool HasDevice() const { return m_device != nullptr; }
  /// The device (owned), or null.
  MRenderDevice* Device() const { return m_device.get(); }
  /// The device's backend name ("opengl", "software"), or "" without one.
  const char* DriverName() const;
  /// The backend kind (MBackendKind): the "SDL_RENDER_DRIVER" hint when set, else the driver name.
  int BackendKind() const;
  /// The viewport drawn through (not owned), or null.
  MViewport* Viewport() const { return m_viewport; }

  // ---- textures ----

  /// Copies 32-bit ARGB pixels (rows of width x 4 bytes) into the texture, creating the device texture
  /// with the texture's access when it does not exist or has another size. False (logged) on failure.
  bool Upload(MTexture* texture, const void* pixels, int width, int height);
  /// Replaces the device texture by a new one of the given size and the same access, then uploads.
  bool Recreate(MTexture* texture, const void* pixels, int width, int height);
  /// Uploads a decoded image in its own format (plain or compressed payload of `size` bytes), replacing
  /// any device texture the object has. A format the device cannot create fails this texture with a
  /// message ("Renderer", 1); only a real allocation failure raises "Not enough video memory!"
  /// ("Critical Error", 0).
  bool UploadImage(MTexture* texture, MTextureFormat format, const void* data, size_t size, int width, int height);

  // ---- materials ----

  /// Builds a material from a vertex and a pixel program text. Owned by the caller; null with SDL's
  /// error text set when the device cannot build it.
  std::unique_ptr<MMaterial> CreateMaterial(const char* vertexText, const char* pixelText);
  /// Registers a named source text that program texts may include. False with SDL's error text set.
  bool SetShaderSource(const char* name, const char* text);
  /// The engine's running time in seconds, handed to materials as "_Time".
  void SetTime(float seconds) { m_time = seconds; }

  // ---- drawing ----

  /// Adds a quad to the batch: corners p0..p3 in order around the quad (xy: 8 floats), their texture
  /// coordinates (uv: 8 floats), one colour, a blend mode (MBlendMode), and a material (or null) with
  /// its parameter list. Flushes first when texture, blend mode or material change.
  void DrawQuad(MTexture* texture, MMaterial* material, const MMaterialParam* params, const float* uv,
                const float* xy, MColor color, int blend);
  /// Adds one triangle (uv, xy: 6 floats each) like DrawQuad.
  void DrawTriangle(MTexture* texture, MMaterial* material, const MMaterialParam* params, const float* uv,
                    const float* xy, MColor color, int blend);
  /// Fills the rectangle from corner 0 to corner 2 of the four corners (8 floats; rotation ignored).
  void FillRect(const float* corners, MColor color);
  /// Draws the open batch; with keep false also forgets its texture and blend mode.
  void Flush(bool keep);

  /// Clips to the game-screen rectangle (x0, y0)-(x1, y1), clamped to the game screen; sizes below 0
  /// become 0 (nothing drawn).
  void SetClip(float x0, float y0, float x1, float y1);
  /// Clips to the whole output (no clipping).
  void ResetClipToOutput();
  /// Clips to the game area: the bound target's full size, else the viewport rectangle.
  void ResetClipToGame();

  /// Applies the camera of `camera` (its 2D matrix: x offset, y offset, first row, second row) or, with
  /// a render-target element, the target's own pixels. Identical arguments do nothing; both null resets.
  void SetCamera(const void* camera, const float* matrix, const void* target, const MRenderTargetGeometry* geometry);
  /// Back to the viewport mapping (scale and offset of the viewport).
  void ResetCamera();
  /// Sets the transform: (x, y) is drawn at (a·x + b·y + tx, c·x + d·y + ty). Flushes, keeping state.
  void SetTransform(float tx, float ty, float a, float b, float c, float d);
  /// The current transform as tx, ty, a, b, c, d.
  const float* Transform() const { return m_transform; }

  /// Binds a render-target texture and clears it to transparent black. False (nothing cleared) when the
  /// texture is not a render target or the device refuses it.
  bool BeginRenderTarget(MTexture* texture);
  /// Back to drawing into the output.
  void EndRenderTarget();
  /// The bound render target, or null.
  MTexture* RenderTarget() const { return m_target; }

  /// Draws one frame: refreshes the viewport when the output size changed, clears the clip, clears to
  /// opaque black, calls `draw(user)` (may be null), flushes, writes a requested screenshot and presents.
  /// Returns false when the device cannot draw (the frame is skipped).
  bool PresentFrame(void (*draw)(void* user), void* user);

  // ---- reading frames ----

  /// Reads the current target (the output when none is bound) into RGBA rows from the top. The vector is
  /// resized (this allocates; not for per-frame use). False when nothing can be read.
  bool ReadFrame(std::vector<uint8_t>* rgba, int* width, int* height);
  /// Writes the current target as an RGBA PNG file. False (logged under "Renderer") on failure.
  bool SaveFramePng(const char* path);
  /// Asks the next PresentFrame to save its frame, before presenting it, as a PNG at `path`.
  void RequestScreenshot(const char* path);

  /// Batches and triangles handed to the device since the last reset.
  const MRenderStats& Stats() const { return m_stats; }
  void ResetStats() { m_stats = MRenderStats(); }

 private:
  friend class MTexture;
  friend class MMaterial;

  bool FinishCreate(MViewport* viewport, std::unique_ptr<MRenderDevice> device);
  bool PrepareDraw(MTexture* texture, MMaterial* material, const MMaterialParam* params, int blend, int triangles);
  void BindMaterial(MMaterial* material, const MMaterialParam* params, MTexture* texture);
  void ApplyViewportTransform();
  bool CreateDeviceTexture(MTexture* texture, MTextureFormat format, int width, int height, bool critical);
  void LinkTexture(MTexture* texture);
  void ReleaseTexture(MTexture* texture);
  void ReleaseMaterial(MMaterial* material);

  std::unique_ptr<MRenderDevice> m_device;
  MViewport* m_viewport = nullptr;
  MTexture* m_target = nullptr;
  const void* m_camera = nullptr;
  const void* m_cameraTarget = nullptr;
  uint32_t m_viewportChange = 0;
  float m_transform[6] = {0, 0, 1, 0, 0, 1};
  MRect m_clip = {0, 0, 0, 0};
  bool m_clipOn = false;

  MTexture* m_batchTexture = nullptr;
  MMaterial* m_batchMaterial = nullptr;  // material of the last draw; flushing keeps it
  int m_batchBlend = kBlendNone;
  int m_triangles = 0;
  std::unique_ptr<MVertex[]> m_vertices;

  float m_time = 0;
  MTexture* m_textures = nullptr;    // live device textures
  MMaterial* m_materials = nullptr;  // live materials
  char m_screenshotPath[260] = {0};
  MRenderStats m_stats;
};
