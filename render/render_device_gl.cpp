// The OpenGL device: textures, targets, clipping, batches and frames on the window's own context.
#include "render/render_device_gl.h"

#include <cstring>

#include "core/log.h"

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
// These give the two compressed formats a name when the GL headers lack them; UpdateTexture passes
// them to CompressedTexImage2D.
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif
#ifndef GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG
#define GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG 0x8C02
#endif

// The framebuffer is deleted before the texture attached to it. A texture whose gl pointer was
// never set deletes nothing.
MGLTexture::~MGLTexture() {
  if (!gl) return;
  if (framebuffer) gl->DeleteFramebuffers(1, &framebuffer);
  if (id) gl->DeleteTextures(1, &id);
}

namespace {

// The default program, used for batches without a material: position times _MVP, with texture
// times vertex colour. Init and DrawBatch look up _MVP and _Texture by name.
const char* const kDefaultVertex =
    "#version 120\n"
    "attribute vec3 POSITION;\n"
    "attribute vec4 COLOR;\n"
    "attribute vec2 TEXCOORD0;\n"
    "uniform mat4 _MVP;\n"
    "varying vec4 v_color;\n"
    "varying vec2 v_uv;\n"
    "void main() {\n"
    "  gl_Position = _MVP * vec4(POSITION, 1.0);\n"
    "  v_color = COLOR;\n"
    "  v_uv = TEXCOORD0;\n"
    "}\n";

const char* const kDefaultFragment =
    "#version 120\n"
    "uniform sampler2D _Texture;\n"
    "varying vec4 v_color;\n"
    "varying vec2 v_uv;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(_Texture, v_uv) * v_color;\n"
    "}\n";

// The clip of one drawing surface.
struct GLClip {
  // When on is false no scissor is applied; rect keeps the last rectangle given.
  bool on = false;
  MRect rect = {0, 0, 0, 0};
};

// Owns one GL context. The program, bound texture, blend mode and target are cached so repeated
// draws skip redundant GL calls. Any code that changes that GL state must update the matching
// field.
class MRenderDeviceGL : public MRenderDevice {
 public:
  MRenderDeviceGL(SDL_Window* window, SDL_GLContext context) : m_window(window), m_context(context) {}

  // The context is made current so the deletes reach its objects. The context itself is deleted
  // last.
  ~MRenderDeviceGL() override {
    SDL_GL_MakeCurrent(m_window, m_context);
    if (m_defaultProgram) m_gl.DeleteProgram(m_defaultProgram);
    if (m_white) m_gl.DeleteTextures(1, &m_white);
    if (m_buffer) m_gl.DeleteBuffers(1, &m_buffer);
    SDL_GL_DeleteContext(m_context);
  }

  bool Init() {
    if (!m_gl.Load()) return false;
    const char* version = reinterpret_cast<const char*>(m_gl.GetString(GL_VERSION));
    // SDL_SetError returns -1, so this idiom returns false with SDL's error text set. Only the
    // first character of the version string is checked: "1.5" fails, "2.1" passes.
    if (!version || version[0] < '2') return SDL_SetError("OpenGL 2.1 or later is needed (have %s)", version ? version : "none") == 0;
    m_s3tc = SDL_GL_ExtensionSupported("GL_EXT_texture_compression_s3tc") == SDL_TRUE;
    m_pvrtc = SDL_GL_ExtensionSupported("GL_IMG_texture_compression_pvrtc") == SDL_TRUE;
    m_gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &m_maxTextureSize);
    m_defaultProgram = MGLBuildProgram(m_gl, kDefaultVertex, kDefaultFragment);
    if (!m_defaultProgram) return false;
    m_defaultMvp = m_gl.GetUniformLocation(m_defaultProgram, "_MVP");
    // The default program stays bound, with its sampler on unit 0, and is recorded so DrawBatch
    // skips UseProgram while no material is used.
    m_gl.UseProgram(m_defaultProgram);
    m_gl.Uniform1i(m_gl.GetUniformLocation(m_defaultProgram, "_Texture"), 0);
    m_currentProgram = m_defaultProgram;

    // One stream buffer fed by the batch.
    m_gl.GenBuffers(1, &m_buffer);
    // The stream buffer stays bound for the device's lifetime. The attribute pointers below
    // describe offsets into it, so DrawBatch only refills its storage.
    m_gl.BindBuffer(GL_ARRAY_BUFFER, m_buffer);
    m_gl.BufferData(GL_ARRAY_BUFFER, kBufferBytes, nullptr, GL_STREAM_DRAW);
    m_gl.EnableVertexAttribArray(kAttribPosition);
    m_gl.EnableVertexAttribArray(kAttribColor);
    m_gl.EnableVertexAttribArray(kAttribTexCoord);
    // Offsets 0, 12 and 20: three position floats, then two texture coordinate floats, then four
    // colour bytes normalized to 0..1. This matches the vertex order FillRect builds.
    m_gl.VertexAttribPointer(kAttribPosition, 3, GL_FLOAT, GL_FALSE, sizeof(MVertex), reinterpret_cast<void*>(0));
    m_gl.VertexAttribPointer(kAttribTexCoord, 2, GL_FLOAT, GL_FALSE, sizeof(MVertex), reinterpret_cast<void*>(12));
    m_gl.VertexAttribPointer(kAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(MVertex), reinterpret_cast<void*>(20));

    // A 1x1 white texture stands in for a null texture, so the same program reduces to vertex
    // colour alone.
    static const uint8_t kWhite[4] = {255, 255, 255, 255};
    m_gl.GenTextures(1, &m_white);
    m_gl.ActiveTexture(GL_TEXTURE0);
    m_gl.BindTexture(GL_TEXTURE_2D, m_white);
    SetSampling();
    m_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kWhite);
    m_boundTexture = m_white;

    // Blending stays enabled; SetBlend only changes the function. An alignment of 1 means GL adds
    // no row padding of its own, so the row lengths set in UpdateTexture and ReadPixels describe
    // rows exactly.
    m_gl.Enable(GL_BLEND);
    m_gl.BlendEquation(GL_FUNC_ADD);
    m_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    m_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    SDL_GL_SetSwapInterval(1);
    // Runs last: it binds the window framebuffer, viewport and projection, and uploads the matrix
    // because the default program is current.
    BindSurface();
    return true;
  }

  const char* Name() const override { return "opengl"; }

  // True only when both sides are positive; a minimised or zero-sized drawable gives false.
  bool OutputSize(int* w, int* h) override {
    SDL_GL_GetDrawableSize(m_window, w, h);
    return *w > 0 && *h > 0;
  }

  // MCreateRenderDeviceGL builds a device only from a non-null context, so this holds for every
  // device it returns.
  bool CanDraw() override { return m_context != nullptr; }
  int MaxTextureSize() const override { return m_maxTextureSize > 0 ? m_maxTextureSize : 8192; }

  std::unique_ptr<MDeviceTexture> CreateTexture(MTextureFormat format, int access, int w, int h,
                                                MTextureFailure* failure) override {
    // failure starts as unsupported, so every early return reports that. Only a GL error can
    // change it to out of memory, and kTextureOk is set only at the end.
    MakeCurrent();
    *failure = kTextureUnsupported;
    if (w > m_maxTextureSize || h > m_maxTextureSize) {
      SDL_SetError("the largest texture is %dx%d", m_maxTextureSize, m_maxTextureSize);
      return nullptr;
    }
    bool compressed = format == kFormatDXT5 || format == kFormatPVRTC4 || format == kFormatKTXCompressed;
    // KTX-compressed textures are always refused here; DXT5 and PVRTC4 need their extension.
    if ((format == kFormatDXT5 && !m_s3tc) || (format == kFormatPVRTC4 && !m_pvrtc) || format == kFormatKTXCompressed) {
      SDL_SetError("the OpenGL driver has no such compressed texture format");
      return nullptr;
    }
    if (compressed && access == kAccessTarget) {
      SDL_SetError("a compressed texture cannot be a render target");
      return nullptr;
    }
    std::unique_ptr<MGLTexture> texture(new MGLTexture);
    texture->gl = &m_gl;
    texture->width = w;
    texture->height = h;
    texture->access = access;
    texture->format = format;
    // Stale errors are drained so the GetError below reports only this texture's calls.
    while (m_gl.GetError() != GL_NO_ERROR) {
    }
    m_gl.GenTextures(1, &texture->id);
    BindTexture(texture->id);
    SetSampling();
    if (!compressed) {
      // Compressed textures get their storage with their payload.
      GLenum internal = format == kFormatBGR888 ? GL_RGB8 : GL_RGBA8;
      // BGR888 gets RGB8 storage with no alpha; every other plain format gets RGBA8. Null data
      // allocates without uploading.
      m_gl.TexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    GLenum error = m_gl.GetError();
    // Returning here destroys the texture object, which deletes the GL texture it generated.
    if (error != GL_NO_ERROR) {
      *failure = error == GL_OUT_OF_MEMORY ? kTextureOutOfMemory : kTextureUnsupported;
      SDL_SetError("glTexImage2D failed (0x%x)", error);
      return nullptr;
    }
    if (access == kAccessTarget) {
      // The framebuffer binding changes here, so BindSurface afterwards rebinds the current
      // surface (target or window) with its viewport and projection.
      m_gl.GenFramebuffers(1, &texture->framebuffer);
      m_gl.BindFramebuffer(GL_FRAMEBUFFER, texture->framebuffer);
      m_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->id, 0);
      GLenum status = m_gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
      BindSurface();
      if (status != GL_FRAMEBUFFER_COMPLETE) {
        SDL_SetError("framebuffer incomplete (0x%x)", status);
        return nullptr;
      }
    }
    *failure = kTextureOk;
    return texture;
  }

  bool UpdateTexture(MDeviceTexture* texture, const void* data, size_t size, int pitch) override {
    MakeCurrent();
    if (!texture || !data) return SDL_SetError("Invalid texture") == 0;
    MGLTexture* t = static_cast<MGLTexture*>(texture);
    BindTexture(t->id);
    while (m_gl.GetError() != GL_NO_ERROR) {
    }
    if (t->format == kFormatDXT5 || t->format == kFormatPVRTC4) {
      // DXT5 takes 16 bytes per 4x4 block: 10x6 gives 3*2 blocks, 96 bytes. PVRTC4 takes half a
      // byte per pixel with each side at least 8: 4x4 gives 8*8/2 = 32 bytes. Bytes past need are
      // ignored.
      size_t need = t->format == kFormatDXT5
                        ? static_cast<size_t>((t->width + 3) / 4) * static_cast<size_t>((t->height + 3) / 4) * 16
                        : static_cast<size_t>(t->width < 8 ? 8 : t->width) * static_cast<size_t>(t->height < 8 ? 8 : t->height) / 2;
      if (size < need) return SDL_SetError("%zu bytes do not fill a %dx%d texture", size, t->width, t->height) == 0;
      GLenum internal = t->format == kFormatDXT5 ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT : GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG;
      m_gl.CompressedTexImage2D(GL_TEXTURE_2D, 0, internal, t->width, t->height, 0, static_cast<GLsizei>(need), data);
    } else {
      // GL's row length counts pixels, so pitch must be a multiple of 4 covering one row. Width 64
      // with pitch 260 gives row length 65, skipping 4 bytes per row.
      if (pitch < t->width * 4 || pitch % 4 != 0 || size < static_cast<size_t>(pitch) * static_cast<size_t>(t->height))
        return SDL_SetError("%zu bytes do not fill a %dx%d texture", size, t->width, t->height) == 0;
      m_gl.PixelStorei(GL_UNPACK_ROW_LENGTH, pitch / 4);
      // BGR888 data goes to GL as RGBA bytes; every other plain format goes as BGRA.
      GLenum layout = t->format == kFormatBGR888 ? GL_RGBA : GL_BGRA;
      m_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t->width, t->height, layout, GL_UNSIGNED_BYTE, data);
      // The row length is reset so later uploads start from tight rows.
      m_gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    GLenum error = m_gl.GetError();
    if (error != GL_NO_ERROR) return SDL_SetError("texture upload failed (0x%x)", error) == 0;
    return true;
  }

  // Null returns to the window. Every call resets the target clip to off, even when rebinding the
  // same target, while the output's clip is kept.
  bool SetTarget(MDeviceTexture* texture) override {
    MakeCurrent();
    MGLTexture* t = static_cast<MGLTexture*>(texture);
    if (t && !t->framebuffer) return SDL_SetError("texture is not a render target") == 0;
    m_target = t;
    m_targetClip = GLClip();
    BindSurface();
    return true;
  }

  void SetClip(const MRect* rect) override {
    MakeCurrent();
    // Each surface has its own clip, so a clip set while drawing to a target leaves the window's
    // untouched.
    GLClip& clip = m_target ? m_targetClip : m_outputClip;
    clip.on = rect != nullptr;
    if (rect) clip.rect = *rect;
    ApplyClip();
  }

  void Clear(MColor color) override {
    MakeCurrent();
    if (!m_target) {
      // A resized window shows up here, at the start of a frame.
      int w, h;
      SDL_GL_GetDrawableSize(m_window, &w, &h);
      if (w != m_outputWidth || h != m_outputHeight) BindSurface();
    }
    // The scissor is turned off so the clear covers the whole surface, then ApplyClip restores it.
    m_gl.Disable(GL_SCISSOR_TEST);
    m_gl.ClearColor(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f);
    m_gl.Clear(GL_COLOR_BUFFER_BIT);
    ApplyClip();
  }

  // Two triangles through DrawBatch with the white texture and default program. Rect {10,20,30,40}
  // spans (10,20) to (40,60). The cached blend mode becomes alpha.
  void FillRect(const MRect& rect, MColor color) override {
    float x0 = static_cast<float>(rect.x), y0 = static_cast<float>(rect.y);
    float x1 = x0 + static_cast<float>(rect.w), y1 = y0 + static_cast<float>(rect.h);
    const float xy[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
    for (int i = 0; i < 6; ++i) m_fill[i] = MVertex{xy[i][0], xy[i][1], 0, 0, 0, color.r, color.g, color.b, color.a};
    DrawBatch(nullptr, nullptr, kBlendAlpha, m_fill, 2);
  }

  void DrawBatch(MDeviceTexture* texture, MDeviceMaterial* material, int blend, const MVertex* vertices,
                 int triangles) override {
    MakeCurrent();
    // Nothing is bound or uploaded for an empty batch.
    if (triangles <= 0) return;
    MGLMaterial* m = static_cast<MGLMaterial*>(material);
    GLuint program = m ? m->program : m_defaultProgram;
    if (program != m_currentProgram) {
      m_gl.UseProgram(program);
      m_currentProgram = program;
      m_mvpDirty = true;
    }
    if (m) {
      // Material uniforms are not cached, so the matrix and sampler unit go to the material
      // program on every batch.
      m_gl.UniformMatrix4fv(m->mvp, 1, GL_FALSE, m_projection);
      m_gl.Uniform1i(m->texture, 0);
      MGLApplyMaterialParams(*m);
      m_mvpDirty = true;  // the default program's matrix is set again when it comes back
    } else if (m_mvpDirty) {
      m_gl.UniformMatrix4fv(m_defaultMvp, 1, GL_FALSE, m_projection);
      m_mvpDirty = false;
    }
    BindTexture(texture ? static_cast<MGLTexture*>(texture)->id : m_white);
    SetBlend(blend);
    // Each batch hands the driver fresh storage: writing into storage that a queued draw still reads
    // (glBufferSubData) makes llvmpipe wait for that draw and halves the frame rate.
    m_gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(triangles) * 3 * sizeof(MVertex), vertices,
                    GL_STREAM_DRAW);
    // Three vertices per triangle, starting from the storage just uploaded.
    m_gl.DrawArrays(GL_TRIANGLES, 0, triangles * 3);
  }

  void Present() override {
    MakeCurrent();
    SDL_GL_SwapWindow(m_window);
  }

  bool ReadPixels(const MRect& rect, uint8_t* rgba, int pitch) override {
    MakeCurrent();
    // Refuses an empty rectangle or a pitch that is not a whole number of pixels covering a row.
    if (rect.w <= 0 || rect.h <= 0 || pitch < rect.w * 4 || pitch % 4 != 0) return false;
    int surfaceHeight = m_target ? m_target->height : m_outputHeight;
    // The output's rows run bottom-up in GL; a target's run top-down (it is drawn flipped).
    int y = m_target ? rect.y : surfaceHeight - (rect.y + rect.h);
    m_gl.PixelStorei(GL_PACK_ROW_LENGTH, pitch / 4);
    m_gl.ReadPixels(rect.x, y, rect.w, rect.h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    m_gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (!m_target) {
      // Output rows come back bottom-up, so they are swapped pairwise from both ends; with an odd
      // count the middle row stays.
      for (int top = 0, bottom = rect.h - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = rgba + static_cast<size_t>(top) * pitch;
        uint8_t* b = rgba + static_cast<size_t>(bottom) * pitch;
        for (int i = 0; i < rect.w * 4; ++i) {
          uint8_t t = a[i];
          a[i] = b[i];
          b[i] = t;
        }
      }
    }
    // Only a GL error makes this false once the arguments pass.
    return m_gl.GetError() == GL_NO_ERROR;
  }

  std::unique_ptr<MDeviceMaterial> CreateMaterial(const char* vertexText, const char* pixelText) override {
    MakeCurrent();
    std::string vertex, fragment;
    // Includes are expanded from the texts SetShaderSource registered, at build time, so a later
    // SetShaderSource leaves built materials as they were.
    if (!MGLExpandIncludes(m_sources, vertexText, &vertex) || !MGLExpandIncludes(m_sources, pixelText, &fragment))
      return nullptr;
    GLuint program = MGLBuildProgram(m_gl, vertex.c_str(), fragment.c_str());
    if (!program) return nullptr;
    std::unique_ptr<MGLMaterial> material(new MGLMaterial);
    material->gl = &m_gl;
    material->program = program;
    // A program lacking _MVP or _Texture gets location -1, which GL ignores in the uniform calls
    // of DrawBatch.
    material->mvp = m_gl.GetUniformLocation(program, "_MVP");
    material->texture = m_gl.GetUniformLocation(program, "_Texture");
    return material;
  }

  // Replaces the text of a known name or appends a new one. It makes no GL call and always returns
  // true.
  bool SetShaderSource(const char* name, const char* text) override {
    for (auto& source : m_sources) {
      if (source.first == name) {
        source.second = text;
        return true;
      }
    }
    m_sources.emplace_back(name, text);
    return true;
  }

  bool SetMaterialParam(MDeviceMaterial* material, const char* name, const float* values, int count) override {
    MakeCurrent();
    return MGLSetMaterialParam(static_cast<MGLMaterial*>(material), name, values, count);
  }

 private:
  // Initial storage for 4096 triangles. DrawBatch reallocates it to each batch's exact size.
  static constexpr GLsizeiptr kBufferBytes = 4096 * 3 * sizeof(MVertex);

  // Other contexts may exist in the process (tools, benchmarks); SDL returns at once when this one is
  // already current.
  void MakeCurrent() { SDL_GL_MakeCurrent(m_window, m_context); }

  // Applies to whichever texture is bound, so callers bind first.
  void SetSampling() {
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }

  // Calls that bind through m_gl directly must set m_boundTexture themselves, as Init does.
  void BindTexture(GLuint id) {
    if (id == m_boundTexture) return;
    m_gl.BindTexture(GL_TEXTURE_2D, id);
    m_boundTexture = id;
  }

  // The cache starts at kBlendNone, so the first batch with another mode sets the function. Add
  // sums source colour times its alpha; modulate multiplies destination colour by source colour.
  // Both keep destination alpha. Any other value gets ordinary alpha blending.
  void SetBlend(int blend) {
    if (blend == m_blend) return;
    m_blend = blend;
    switch (blend) {
      case kBlendAdd: m_gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE); break;
      case kBlendModulate: m_gl.BlendFuncSeparate(GL_ZERO, GL_SRC_COLOR, GL_ZERO, GL_ONE); break;
      default: m_gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA); break;
    }
  }

  // Binds the target's framebuffer (or the window's) with its viewport and projection. The output puts
  // y = 0 at the top; a target is drawn upside down so that its rows run top-down like uploaded pixels.
  void BindSurface() {
    int w, h;
    if (m_target) {
      w = m_target->width;
      h = m_target->height;
      m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_target->framebuffer);
    } else {
      SDL_GL_GetDrawableSize(m_window, &w, &h);
      m_outputWidth = w;
      m_outputHeight = h;
      m_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    m_surfaceHeight = h;
    m_gl.Viewport(0, 0, w, h);
    float flip = m_target ? -1.0f : 1.0f;
    // Column-major. For an 800x600 window, x maps to 2x/800 - 1 and y to 1 - 2y/600, so y = 0 is
    // the top. With a target, flip = -1 makes y = 0 land at -1, which is row 0 of the texture.
    float projection[16] = {2.0f / static_cast<float>(w), 0, 0, 0,
                            0, -2.0f * flip / static_cast<float>(h), 0, 0,
                            0, 0, -1, 0,
                            -1, flip, 0, 1};
    memcpy(m_projection, projection, sizeof(projection));
    m_mvpDirty = true;
    // Only the default program gets the matrix now; a material program gets it in DrawBatch.
    if (m_currentProgram == m_defaultProgram) {
      m_gl.UniformMatrix4fv(m_defaultMvp, 1, GL_FALSE, m_projection);
      m_mvpDirty = false;
    }
    ApplyClip();
  }

  void ApplyClip() {
    const GLClip& clip = m_target ? m_targetClip : m_outputClip;
    if (!clip.on) {
      m_gl.Disable(GL_SCISSOR_TEST);
      return;
    }
    const MRect& r = clip.rect;
    // Negative sizes become 0, so such a rectangle clips everything. For the window, with height
    // 600, a clip at y 100 and h 50 gives scissor y 450.
    int w = r.w < 0 ? 0 : r.w, h = r.h < 0 ? 0 : r.h;
    m_gl.Enable(GL_SCISSOR_TEST);
    m_gl.Scissor(r.x, m_target ? r.y : m_surfaceHeight - (r.y + h), w, h);
  }

  SDL_Window* m_window;
  SDL_GLContext m_context;
  MGLApi m_gl;
  bool m_s3tc = false;
  bool m_pvrtc = false;
  GLint m_maxTextureSize = 0;
  GLuint m_defaultProgram = 0;
  GLint m_defaultMvp = -1;
  GLuint m_currentProgram = 0;
  GLuint m_buffer = 0;
  GLuint m_white = 0;
  GLuint m_boundTexture = 0;
  int m_blend = kBlendNone;
  // Not owned; it points at a texture created by CreateTexture with a framebuffer.
  MGLTexture* m_target = nullptr;
  GLClip m_outputClip;
  GLClip m_targetClip;
  int m_outputWidth = 0;
  int m_outputHeight = 0;
  // Set by BindSurface for whichever surface is bound; ApplyClip uses it to flip the window's
  // clip.
  int m_surfaceHeight = 0;
  float m_projection[16] = {0};
  bool m_mvpDirty = true;
  // Scratch vertices for FillRect, kept so each fill allocates nothing.
  MVertex m_fill[6];
  // Pairs of name and include text, searched in order.
  std::vector<std::pair<std::string, std::string>> m_sources;
};

}  // namespace

std::unique_ptr<MRenderDevice> MCreateRenderDeviceGL(SDL_Window* window) {
  // The window must carry the OpenGL flag. SDL_GL_CreateContext makes the new context current. If
  // Init fails, the device's destructor deletes the context and whatever Init created.
  if (!window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
    SDL_SetError("the window was not made for OpenGL");
    return nullptr;
  }
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) return nullptr;
  std::unique_ptr<MRenderDeviceGL> device(new MRenderDeviceGL(window, context));
  if (!device->Init()) return nullptr;
  return device;
}
