// MTexture: an image on the render device.
#pragma once

#include <cstdint>
#include <memory>

#include "render/render_types.h"

class MDeviceTexture;
class MRenderer;

/// A texture and its image record. The owner (image asset, font, video) creates and destroys it; the
/// device texture inside is made by MRenderer's upload calls and freed with the object (or when the
/// renderer goes away first).
class MTexture {
 public:
  /// A texture that will be created with the given access (MTextureAccess).
  explicit MTexture(int access = kAccessStatic);
  ~MTexture();
  MTexture(const MTexture&) = delete;
  MTexture& operator=(const MTexture&) = delete;

  int access;
  int width = 0;
  int height = 0;
  uint8_t hasAlpha = 0;     // set by the image decoders
  uint8_t plainPixels = 0;  // set when the pixels are plain 32-bit values, clear for compressed payloads

  /// True when the device texture exists.
  bool Loaded() const { return m_texture != nullptr; }
  /// The device texture (owned by this object), or null.
  MDeviceTexture* Device() const { return m_texture.get(); }
  /// Frees the device texture, keeping the record.
  void Release();

 private:
  friend class MRenderer;
  MRenderer* m_renderer = nullptr;  // set while m_texture exists
  std::unique_ptr<MDeviceTexture> m_texture;
  MTexture* m_prev = nullptr;  // the renderer's list of live textures
  MTexture* m_next = nullptr;
};
