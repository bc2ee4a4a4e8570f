// MImageAsset: an image file uploaded as a texture, an entry of an atlas image, or a render target;
// and the frame arithmetic of sprite sheets.
#pragma once

#include <cstdint>
#include <memory>

#include "assets/asset.h"

#include "render/texture.h"

/// Sprite-sheet parameters of an image use: columns K and rows R (frames F = K x R), frames per second
/// S, first frame B and the first-frame delay D in hundredths of a second (negative: the last frame is
/// held instead).
struct MFrameParams {
  int columns = 1;
  int rows = 1;
  float framesPerSecond = 0.0f;
  int firstFrame = 0;
  int delay = 0;
};

/// Four corners (x0, y0), (x1, y0), (x1, y1), (x0, y1) as eight floats.
struct MFrameCorners {
  float xy[8];
};

/// The rectangle of the frame shown at time `time` (hundredths of a second) of a `width` x `height`
/// sheet. Never divides by zero: a cycle without frame time shows the first frame; columns, rows and
/// the first frame are clamped to the sheet. Whole image when the sheet has at most one frame.
MFrameCorners MFrameRectangle(int width, int height, int64_t time, const MFrameParams& frames);

/// The frame index (0 .. F - 1) shown at `time`; the arithmetic behind MFrameRectangle. `frames` must
/// already be clamped (see MClampFrames).
int MFrameIndex(int64_t time, const MFrameParams& frames);

/// Clamps columns and rows to 1 .. the sheet's width and height (at least 1) and the first frame to
/// 0 .. F - 1.
MFrameParams MClampFrames(const MFrameParams& frames, int width, int height);

/// Reads an image file through the archives, decodes it (with the "_a.png" alpha companion when asked)
/// and uploads it into `texture` with the current renderer. False when there is no renderer, the file
/// cannot be read or decoded, or the upload fails; the texture record keeps the decoded size.
bool MLoadTexture(MTexture* texture, const char* path, bool alphaCompanion);

class MImageAsset : public MAsset {
 public:
  explicit MImageAsset(const char* path) : MAsset(kAssetImage, path) {}
  ~MImageAsset() override;

  void ReleaseContent() override;
  /// Loads the file (with its "_a.png" alpha companion) into a new texture, or creates the render
  /// target. On failure the texture is freed and the asset stays empty.
  bool Load() override;
  /// Frees the texture.
  void Unload() override;
  MAsset* Referent() const override { return m_atlas; }
  bool IsLazy() const override { return m_lazy; }

  /// The texture (owned), or null while unloaded or when loading failed.
  MTexture* Texture() const { return m_texture.get(); }
  /// The atlas entry's size when it refers to an atlas, else the texture's size, else 0.
  int Width() const;
  int Height() const;

  /// Makes the asset an entry of `atlas` at the given rectangle (null: a plain image again). An atlas
  /// that leads back to this image is refused (logged; the image becomes a plain one).
  void SetAtlas(MImageAsset* atlas, int x, int y, int width, int height);
  MImageAsset* Atlas() const { return m_atlas; }
  int AtlasX() const { return m_atlasX; }
  int AtlasY() const { return m_atlasY; }

  /// Makes the asset a render target of the given size (loading creates an empty target texture).
  void SetRenderTarget(bool on, float width, float height);
  bool IsRenderTarget() const { return m_renderTarget; }

  /// True the first time it is asked: a missing image file is reported once, however many elements
  /// name it.
  bool FirstMissingReport() {
    const bool first = !m_missingReported;
    m_missingReported = true;
    return first;
  }

  void SetLazy(bool on) { m_lazy = on; }
  /// Kept loaded while the game is in the background.
  void SetKeepInBackground(bool on) { m_keepInBackground = on; }
  bool KeepInBackground() const { return m_keepInBackground; }

  /// The corners of the frame shown at `time` for these frame parameters, in the image's pixels.
  MFrameCorners FrameRectangle(int64_t time, const MFrameParams& frames) const {
    return MFrameRectangle(Width(), Height(), time, frames);
  }

 private:
  void FreeTexture();

  std::unique_ptr<MTexture> m_texture;
  MImageAsset* m_atlas = nullptr;
  int m_atlasX = 0;
  int m_atlasY = 0;
  int m_atlasWidth = 0;
  int m_atlasHeight = 0;
  float m_targetWidth = 0.0f;
  float m_targetHeight = 0.0f;
  bool m_renderTarget = false;
  bool m_missingReported = false;
  bool m_keepInBackground = false;
  bool m_lazy = false;
};
