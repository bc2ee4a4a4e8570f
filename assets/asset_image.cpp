/*
 * Turns sprite-sheet parameters into the rectangle shown at a given time, and loads image assets
 * as textures. MFrameRectangle clamps the parameters with MClampFrames, picks a frame with
 * MFrameIndex and FrameCycle, and converts it to corners. Load either creates an empty render
 * target or decodes the file through MLoadTexture, and Width and Height report an atlas entry's
 * rectangle instead of a texture size.
 */
#include "assets/asset_image.h"

#include <cmath>
#include <cstdlib>

#include "assets/image_handler.h"
#include "core/log.h"
#include "render/renderer.h"
#include "render/texture.h"

// ---------------------------------------------------------------------------------------------------
// Sprite-sheet frames

namespace {

// Longest cycle a frame rate can ask for: keeps F x (T mod L) inside 64 bits and L inside 32.
constexpr int64_t kMaxCycle = int64_t(1) << 30;

// round(F x 100 / S), half away from zero; 0 when the rate gives no frame time at all (zero, negative,
// not a number, or so fast that a cycle rounds to nothing).
int64_t FrameCycle(int64_t frames, float framesPerSecond) {
  if (!(framesPerSecond > 0.0f) || !std::isfinite(framesPerSecond)) return 0;
  double cycle = static_cast<double>(frames) * 100.0 / framesPerSecond;
  // A rate so slow that the cycle reaches kMaxCycle, or overflows to infinity, is capped there
  // rather than cast.
  if (!(cycle < static_cast<double>(kMaxCycle))) return kMaxCycle;
  return static_cast<int64_t>(cycle + 0.5);
}

}  // namespace

MFrameParams MClampFrames(const MFrameParams& frames, int width, int height) {
  MFrameParams out = frames;
  int maxColumns = width > 1 ? width : 1;
  int maxRows = height > 1 ? height : 1;
  if (out.columns < 1) out.columns = 1;
  if (out.columns > maxColumns) out.columns = maxColumns;
  if (out.rows < 1) out.rows = 1;
  if (out.rows > maxRows) out.rows = maxRows;
  int64_t count = static_cast<int64_t>(out.columns) * out.rows;
  if (out.firstFrame < 0) out.firstFrame = 0;
  if (out.firstFrame > count - 1) out.firstFrame = static_cast<int>(count - 1);
  return out;
}

int MFrameIndex(int64_t time, const MFrameParams& frames) {
  int64_t count = static_cast<int64_t>(frames.columns) * frames.rows;
  if (count <= 1) return 0;
  int64_t delay = frames.delay;
  int64_t cycle = FrameCycle(count, frames.framesPerSecond);
  // Example: 4 frames at 2 per second (a cycle of 200) with a delay of 50 give a period of 250
  // hundredths.
  int64_t length = std::llabs(delay) + cycle;
  int64_t r = 0;
  // Without frame time (cycle 0) the sheet rests on its first frame; the delay alone would divide by 0.
  if (cycle > 0 && length >= 1) {
    // C++ remainders keep the dividend's sign, so with a length of 250 a time of -30 becomes 250 -
    // 30 = 220.
    if (time < 0) time = length + time % length;
    int64_t t = time % length;
    if (delay <= 0) {
      // Here length + delay is the cycle, so t past the cycle would reach count; with a delay of
      // -50, t = 230 gives 4 x 230 / 200 = 4, which is clamped to 3.
      r = count * t / (length + delay);  // the last frame is held during the final |D|
      if (r > count - 1) r = count - 1;
    } else if (t >= delay) {
      // Here length - delay is the cycle; with a delay of 50, t = 120 gives 4 x 70 / 200 = 1.
      r = count * (t - delay) / (length - delay);  // the first frame is held during the first D
    }
  }
  // Both terms are at most count - 1, so one modulo brings the first-frame offset back into range.
  return static_cast<int>((r + frames.firstFrame) % count);
}

MFrameCorners MFrameRectangle(int width, int height, int64_t time, const MFrameParams& frames) {
  MFrameParams sheet = MClampFrames(frames, width, height);
  double x0 = 0, y0 = 0, x1 = width, y1 = height;
  if (static_cast<int64_t>(sheet.columns) * sheet.rows > 1) {
    int index = MFrameIndex(time, sheet);
    // Frames run row by row: with 4 columns, index 5 is column 1 of row 1, so on a sheet 100
    // pixels wide x spans 25 to 50.
    int column = index % sheet.columns;
    int row = index / sheet.columns;
    x0 = static_cast<double>(column) * width / sheet.columns;
    x1 = static_cast<double>(column + 1) * width / sheet.columns;
    y0 = static_cast<double>(row) * height / sheet.rows;
    y1 = static_cast<double>(row + 1) * height / sheet.rows;
  }
  MFrameCorners corners;
  float fx0 = static_cast<float>(x0), fy0 = static_cast<float>(y0);
  float fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1);
  float xy[8] = {fx0, fy0, fx1, fy0, fx1, fy1, fx0, fy1};
  for (int i = 0; i < 8; ++i) corners.xy[i] = xy[i];
  return corners;
}

// ---------------------------------------------------------------------------------------------------
// Image assets

bool MLoadTexture(MTexture* texture, const char* path, bool alphaCompanion) {
  MRenderer* renderer = MRenderer::Get();
  MImageRecord image;
  // The renderer is checked before the file is decoded, so nothing is read without one.
  if (!texture || !path || !renderer || !MImageLoadFile(path, &image, alphaCompanion)) return false;
  texture->width = image.width;
  texture->height = image.height;
  texture->hasAlpha = image.hasAlpha;
  texture->plainPixels = image.plainPixels;
  MTextureFormat format = kFormatARGB8888;
  switch (image.format) {
    case kImageFormatArgb8888: format = kFormatARGB8888; break;
    case kImageFormatDxt5: format = kFormatDXT5; break;
    case kImageFormatPvrtc4: format = kFormatPVRTC4; break;
    case kImageFormatKtx: format = kFormatBGR888; break;
    case kImageFormatKtxCompressed: format = kFormatKTXCompressed; break;
  }
  // The pixels come from MImageDecodeBuffer(), with the payload size that the decode reported.
  return renderer->UploadImage(texture, format, MImageDecodeBuffer(), image.payloadSize, image.width, image.height);
}

MImageAsset::~MImageAsset() { FreeTexture(); }

void MImageAsset::ReleaseContent() { FreeTexture(); }

void MImageAsset::FreeTexture() { m_texture.reset(); }

bool MImageAsset::Load() {
  // The load starts with no texture, so a reload never keeps the old one beside the new one.
  FreeTexture();
  if (MAssetLogging().image) MAssetLogTraffic(true, m_path);
  bool loaded = false;
  if (m_renderTarget) {
    m_texture = std::make_unique<MTexture>(kAccessTarget);
    // The target size is truncated to whole pixels, and a size below 1 in either direction fails
    // the load.
    int width = static_cast<int>(m_targetWidth), height = static_cast<int>(m_targetHeight);
    MRenderer* renderer = MRenderer::Get();
    loaded = renderer && width > 0 && height > 0 && renderer->Upload(m_texture.get(), nullptr, width, height);
    if (loaded) {
      m_texture->width = width;
      m_texture->height = height;
      m_texture->hasAlpha = 1;
      m_texture->plainPixels = 1;
    }
  } else if (MRenderer::Get()) {
    m_texture = std::make_unique<MTexture>(kAccessStatic);
    loaded = MLoadTexture(m_texture.get(), m_path, true);
  }
  // A half-made texture is dropped, so Texture() is null after any failure.
  if (!loaded) FreeTexture();
  return loaded;
}

void MImageAsset::Unload() {
  if (MAssetLogging().image) MAssetLogTraffic(false, m_path);
  FreeTexture();
}

int MImageAsset::Width() const {
  // An atlas entry reports its own rectangle, not the size of the atlas texture.
  if (m_atlas) return m_atlasWidth;
  return m_texture ? m_texture->width : 0;
}

int MImageAsset::Height() const {
  if (m_atlas) return m_atlasHeight;
  return m_texture ? m_texture->height : 0;
}

void MImageAsset::SetAtlas(MImageAsset* atlas, int x, int y, int width, int height) {
  // An atlas that leads back to this image would make acquire and release walk in a circle.
  for (MImageAsset* a = atlas; a; a = a->m_atlas) {
    // This is checked at every link of the chain that starts from the new atlas, so an indirect
    // loop through other images is refused as well.
    if (a == this) {
      MLog(kLogError, "Assets", "atlas entry %s cannot refer to itself", m_path);
      atlas = nullptr;
      break;
    }
  }
  m_atlas = atlas;
  // The rectangle is stored even when the atlas was refused; Width and Height then ignore it.
  m_atlasX = x;
  m_atlasY = y;
  m_atlasWidth = width;
  m_atlasHeight = height;
}

void MImageAsset::SetRenderTarget(bool on, float width, float height) {
  m_renderTarget = on;
  m_targetWidth = width;
  m_targetHeight = height;
}
