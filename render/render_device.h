// The render device: what MRenderer needs of a drawing backend. One abstract class, one implementation
// per backend (render_device_gl.cpp on the window's own OpenGL context, render_device_soft.cpp on SDL's
// software renderer). Internal to render/ and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "render/render_types.h"

struct SDL_Window;

/// A texture as the device holds it. Destroyed through its device.
class MDeviceTexture {
 public:
  virtual ~MDeviceTexture() = default;
  int width = 0;
  int height = 0;
  int access = kAccessStatic;
  MTextureFormat format = kFormatARGB8888;
};

/// A compiled material (vertex and pixel program) with its parameter values. Destroyed through its device.
class MDeviceMaterial {
 public:
  virtual ~MDeviceMaterial() = default;
};

/// Why a texture could not be created.
enum MTextureFailure : int {
  kTextureOk = 0,
  kTextureUnsupported = 1,   // the device has no such format, access or size
  kTextureOutOfMemory = 2,   // the device ran out of memory
};

/// Devices MRenderer can run on.
enum MRenderDeviceKind : int {
  kDeviceSoftware = 0,
  kDeviceOpenGL = 1,
};

/// Picks the device: the "SDL_RENDER_DRIVER" hint "opengl" or "software" decides; otherwise headless
/// video drivers (dummy, offscreen, none) get the software device and real displays the OpenGL one.
MRenderDeviceKind MChooseRenderDevice(const char* driverHint, const char* videoDriver);

/// The device for the current hint and video driver.
MRenderDeviceKind MChosenRenderDevice();

class MRenderDevice {
 public:
  virtual ~MRenderDevice() = default;

  /// The backend name ("opengl", "software").
  virtual const char* Name() const = 0;
  /// Output size of the window in pixels; false when it cannot be read.
  virtual bool OutputSize(int* w, int* h) = 0;
  /// False only when drawing is impossible (a lost context).
  virtual bool CanDraw() = 0;
  /// The largest texture (and render target) side the device takes, in pixels.
  virtual int MaxTextureSize() const { return 8192; }

  /// Creates a texture. On failure returns null, sets *failure and leaves SDL's error text set.
  virtual std::unique_ptr<MDeviceTexture> CreateTexture(MTextureFormat format, int access, int w, int h,
                                                        MTextureFailure* failure) = 0;
  /// Replaces the texture's whole content: `size` bytes, rows of `pitch` bytes for plain formats.
  virtual bool UpdateTexture(MDeviceTexture* texture, const void* data, size_t size, int pitch) = 0;

  /// Draws into `texture` (a render target) or, with null, into the output. Binding a target turns
  /// clipping off for it; going back to the output restores the output's clip.
  virtual bool SetTarget(MDeviceTexture* texture) = 0;
  /// Sets the clip rectangle of the current target (null: no clipping). An empty rectangle clips all.
  virtual void SetClip(const MRect* rect) = 0;
  /// Clears the whole current target, ignoring the clip.
  virtual void Clear(MColor color) = 0;
  /// Fills a rectangle with the colour, alpha-blended.
  virtual void FillRect(const MRect& rect, MColor color) = 0;
  /// Draws `triangles` triangles with the texture (null: white), the blend mode and the material (null:
  /// texture x vertex colour).
  virtual void DrawBatch(MDeviceTexture* texture, MDeviceMaterial* material, int blend, const MVertex* vertices,
                         int triangles) = 0;
  /// Shows the frame.
  virtual void Present() = 0;
  /// Reads a rectangle of the current target as RGBA rows from the top, `pitch` bytes apart.
  virtual bool ReadPixels(const MRect& rect, uint8_t* rgba, int pitch) = 0;

  /// Builds a material from a vertex and a pixel program text; null with SDL's error text set on failure.
  virtual std::unique_ptr<MDeviceMaterial> CreateMaterial(const char* vertexText, const char* pixelText) = 0;
  /// Registers a source text that program texts may include by name. False with SDL's error on failure.
  virtual bool SetShaderSource(const char* name, const char* text) = 0;
  /// Sets a material parameter (its name as the program spells it) to `count` (1-4) floats.
  virtual bool SetMaterialParam(MDeviceMaterial* material, const char* name, const float* values, int count) = 0;
};

/// Creates the OpenGL device on the window's own context; null (SDL error set) when it cannot.
std::unique_ptr<MRenderDevice> MCreateRenderDeviceGL(SDL_Window* window);
/// Creates the software device on SDL's software renderer; null (SDL error set) when it cannot.
std::unique_ptr<MRenderDevice> MCreateRenderDeviceSoft(SDL_Window* window);
