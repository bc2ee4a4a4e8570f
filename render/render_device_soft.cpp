// The software device: SDL's software renderer, triangle batches through SDL_RenderGeometryRaw. Runs
// wherever SDL can give a window a surface, headless included. Materials are accepted and drawn with the
// default program (texture x vertex colour).
#include <SDL.h>

#include <cstring>

#include "core/log.h"
#include "render/render_device.h"

namespace {

class MSoftTexture : public MDeviceTexture {
 public:
  // The device texture owns its SDL texture and destroys it with itself.
  ~MSoftTexture() override {
    if (texture) SDL_DestroyTexture(texture);
  }
  SDL_Texture* texture = nullptr;
};

// Materials carry no state here; DrawBatch ignores them.
class MSoftMaterial : public MDeviceMaterial {};

// The clip of one drawing surface: SDL turns clipping off for an empty rectangle, so emptiness is kept
// here and such draws are skipped.
struct ClipState {
  bool empty = false;
};

// Any other value, unknown ones included, maps to ordinary alpha blending.
SDL_BlendMode ToSdlBlend(int blend) {
  switch (blend) {
    case kBlendAdd: return SDL_BLENDMODE_ADD;
    case kBlendModulate: return SDL_BLENDMODE_MOD;
    default: return SDL_BLENDMODE_BLEND;
  }
}

class MRenderDeviceSoft : public MRenderDevice {
 public:
  explicit MRenderDeviceSoft(SDL_Renderer* renderer) : m_renderer(renderer) {}
  // The device owns the renderer it was given.
  ~MRenderDeviceSoft() override { SDL_DestroyRenderer(m_renderer); }

  const char* Name() const override { return "software"; }

  bool OutputSize(int* w, int* h) override { return SDL_GetRendererOutputSize(m_renderer, w, h) == 0; }

  bool CanDraw() override { return true; }
  int MaxTextureSize() const override {
    // The software renderer reports 0 for "no limit"; keep render targets to a size memory can hold.
    SDL_RendererInfo info;
    // The fallback is 16384 when the query fails or either limit is unset. Otherwise the smaller
    // side is used, so 8192x4096 gives 4096.
    if (SDL_GetRendererInfo(m_renderer, &info) != 0 || info.max_texture_width <= 0 || info.max_texture_height <= 0)
      return 16384;
    return info.max_texture_width < info.max_texture_height ? info.max_texture_width : info.max_texture_height;
  }

  std::unique_ptr<MDeviceTexture> CreateTexture(MTextureFormat format, int access, int w, int h,
                                                MTextureFailure* failure) override {
    Uint32 sdlFormat;
    if (format == kFormatARGB8888) {
      sdlFormat = SDL_PIXELFORMAT_ARGB8888;
    } else if (format == kFormatBGR888) {
      sdlFormat = SDL_PIXELFORMAT_BGR888;
    } else {
      *failure = kTextureUnsupported;
      SDL_SetError("the software device has no compressed texture formats");
      return nullptr;
    }
    // Any access other than target or streaming becomes static.
    int sdlAccess = access == kAccessTarget ? SDL_TEXTUREACCESS_TARGET
                    : access == kAccessStreaming ? SDL_TEXTUREACCESS_STREAMING : SDL_TEXTUREACCESS_STATIC;
    SDL_Texture* texture = SDL_CreateTexture(m_renderer, sdlFormat, sdlAccess, w, h);
    if (!texture) {
      *failure = strcmp(SDL_GetError(), "Out of memory") == 0 ? kTextureOutOfMemory : kTextureUnsupported;
      return nullptr;
    }
    std::unique_ptr<MSoftTexture> result(new MSoftTexture);
    result->texture = texture;
    result->width = w;
    result->height = h;
    result->access = access;
    result->format = format;
    *failure = kTextureOk;
    return result;
  }

  bool UpdateTexture(MDeviceTexture* texture, const void* data, size_t size, int pitch) override {
    if (!texture || !data) return SDL_SetError("Invalid texture") == 0;
    // Rows hold 4 bytes per pixel. A 100x50 texture needs a pitch of at least 400 and at least
    // 400*50 = 20000 bytes.
    if (pitch < texture->width * 4 || size < static_cast<size_t>(pitch) * static_cast<size_t>(texture->height))
      return SDL_SetError("%zu bytes do not fill a %dx%d texture", size, texture->width, texture->height) == 0;
    return SDL_UpdateTexture(static_cast<MSoftTexture*>(texture)->texture, nullptr, data, pitch) == 0;
  }

  bool SetTarget(MDeviceTexture* texture) override {
    SDL_Texture* target = texture ? static_cast<MSoftTexture*>(texture)->texture : nullptr;
    if (SDL_SetRenderTarget(m_renderer, target) != 0) return false;
    // Records which ClipState applies to later draws.
    m_onTarget = target != nullptr;
    m_targetClip = ClipState();  // SDL starts a target unclipped and restores the output's clip
    return true;
  }

  void SetClip(const MRect* rect) override {
    ClipState& clip = m_onTarget ? m_targetClip : m_outputClip;
    // A null rect clears emptiness and turns clipping off. A zero or negative size is recorded as
    // empty and also turns SDL clipping off, because ClippedAway then skips the draws instead.
    clip.empty = rect && (rect->w <= 0 || rect->h <= 0);
    if (rect && !clip.empty) {
      SDL_Rect r = {rect->x, rect->y, rect->w, rect->h};
      SDL_RenderSetClipRect(m_renderer, &r);
    } else {
      SDL_RenderSetClipRect(m_renderer, nullptr);
    }
  }

  // Clearing is not skipped for an empty clip.
  void Clear(MColor color) override {
    SDL_SetRenderDrawColor(m_renderer, color.r, color.g, color.b, color.a);
    SDL_RenderClear(m_renderer);
  }

  void FillRect(const MRect& rect, MColor color) override {
    if (ClippedAway()) return;
    // The draw blend mode is set on every call because DrawBatch may have left another mode on the
    // renderer.
    SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(m_renderer, color.r, color.g, color.b, color.a);
    SDL_Rect r = {rect.x, rect.y, rect.w, rect.h};
    SDL_RenderFillRect(m_renderer, &r);
  }

  void DrawBatch(MDeviceTexture* texture, MDeviceMaterial* material, int blend, const MVertex* vertices,
                 int triangles) override {
    if (ClippedAway()) return;
    SDL_Texture* sdlTexture = texture ? static_cast<MSoftTexture*>(texture)->texture : nullptr;
    SDL_BlendMode mode = ToSdlBlend(blend);
    if (sdlTexture) {
      // Vertex colours carry all tinting.
      SDL_SetTextureBlendMode(sdlTexture, mode);
      // Colour and alpha modulation are reset in case the texture kept earlier values.
      SDL_SetTextureColorMod(sdlTexture, 255, 255, 255);
      SDL_SetTextureAlphaMod(sdlTexture, 255);
    } else {
      SDL_SetRenderDrawBlendMode(m_renderer, mode);
    }
    const MVertex* v = vertices;
    // Positions, colours and texture coordinates are read in place from the interleaved vertices
    // with a stride of sizeof(MVertex). The colour cast relies on r, g, b, a being four
    // consecutive bytes laid out like SDL_Color. With no indices, each 3 vertices form one
    // triangle.
    SDL_RenderGeometryRaw(m_renderer, sdlTexture, &v->x, sizeof(MVertex), reinterpret_cast<const SDL_Color*>(&v->r),
                          sizeof(MVertex), &v->u, sizeof(MVertex), triangles * 3, nullptr, 0, 0);
  }

  void Present() override { SDL_RenderPresent(m_renderer); }

  bool ReadPixels(const MRect& rect, uint8_t* rgba, int pitch) override {
    SDL_Rect r = {rect.x, rect.y, rect.w, rect.h};
    // RGBA32 means bytes in R, G, B, A order whatever the byte order of the machine.
    return SDL_RenderReadPixels(m_renderer, &r, SDL_PIXELFORMAT_RGBA32, rgba, pitch) == 0;
  }

  std::unique_ptr<MDeviceMaterial> CreateMaterial(const char*, const char*) override {
    // The notice is logged at most once per device.
    if (!m_materialNoticeLogged) {
      MLog(kLogDiagnostic, "Renderer", "the software device does not support materials; they draw as plain textures");
      m_materialNoticeLogged = true;
    }
    return std::unique_ptr<MDeviceMaterial>(new MSoftMaterial);
  }

  // Shader sources are accepted and ignored.
  bool SetShaderSource(const char*, const char*) override { return true; }

  bool SetMaterialParam(MDeviceMaterial* material, const char*, const float*, int) override {
    // Only a null material fails; values are not stored.
    return material ? true : SDL_SetError("Invalid material") == 0;
  }

 private:
  bool ClippedAway() const { return m_onTarget ? m_targetClip.empty : m_outputClip.empty; }

  SDL_Renderer* m_renderer;
  bool m_onTarget = false;
  ClipState m_outputClip;
  // The target's clip is kept apart from the output's, so returning to the output restores its own
  // emptiness.
  ClipState m_targetClip;
  bool m_materialNoticeLogged = false;
};

}  // namespace

std::unique_ptr<MRenderDevice> MCreateRenderDeviceSoft(SDL_Window* window) {
  int index = -1;
  // Every driver is checked, and the last one named "software" is used.
  for (int i = 0, n = SDL_GetNumRenderDrivers(); i < n; ++i) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && strcmp(info.name, "software") == 0) index = i;
  }
  if (index < 0) {
    SDL_SetError("SDL has no software renderer");
    return nullptr;
  }
  // TARGETTEXTURE is requested because SetTarget draws into textures.
  SDL_Renderer* renderer = SDL_CreateRenderer(window, index, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
  if (!renderer) return nullptr;
  return std::unique_ptr<MRenderDevice>(new MRenderDeviceSoft(renderer));
}
