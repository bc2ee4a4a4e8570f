// The OpenGL device: the window's own GL context (2.1 or later, compatibility), a stream vertex buffer
// fed by the batch, framebuffer objects as render targets, scissor clipping and GLSL materials. Entry
// points are loaded with SDL_GL_GetProcAddress. Internal to render/.
#pragma once

#include <SDL.h>
#include <SDL_opengl.h>

#include <string>
#include <utility>
#include <vector>

#include "render/render_device.h"

// Every GL entry point the device calls: type, member name, GL name.
#define MGL_FUNCTIONS(X)                                                          \
  X(decltype(&glGetString), GetString, "glGetString")                             \
  X(decltype(&glGetIntegerv), GetIntegerv, "glGetIntegerv")                       \
  X(decltype(&glGetError), GetError, "glGetError")                                \
  X(decltype(&glEnable), Enable, "glEnable")                                      \
  X(decltype(&glDisable), Disable, "glDisable")                                   \
  X(decltype(&glViewport), Viewport, "glViewport")                                \
  X(decltype(&glScissor), Scissor, "glScissor")                                   \
  X(decltype(&glClearColor), ClearColor, "glClearColor")                          \
  X(decltype(&glClear), Clear, "glClear")                                         \
  X(decltype(&glGenTextures), GenTextures, "glGenTextures")                       \
  X(decltype(&glDeleteTextures), DeleteTextures, "glDeleteTextures")              \
  X(decltype(&glBindTexture), BindTexture, "glBindTexture")                       \
  X(decltype(&glTexImage2D), TexImage2D, "glTexImage2D")                          \
  X(decltype(&glTexSubImage2D), TexSubImage2D, "glTexSubImage2D")                 \
  X(decltype(&glTexParameteri), TexParameteri, "glTexParameteri")                 \
  X(decltype(&glPixelStorei), PixelStorei, "glPixelStorei")                       \
  X(decltype(&glReadPixels), ReadPixels, "glReadPixels")                          \
  X(decltype(&glFinish), Finish, "glFinish")                                      \
  X(decltype(&glDrawArrays), DrawArrays, "glDrawArrays")                          \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture, "glActiveTexture")                     \
  X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, CompressedTexImage2D, "glCompressedTexImage2D") \
  X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate, "glBlendFuncSeparate")         \
  X(PFNGLBLENDEQUATIONPROC, BlendEquation, "glBlendEquation")                     \
  X(PFNGLGENBUFFERSPROC, GenBuffers, "glGenBuffers")                              \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers, "glDeleteBuffers")                     \
  X(PFNGLBINDBUFFERPROC, BindBuffer, "glBindBuffer")                              \
  X(PFNGLBUFFERDATAPROC, BufferData, "glBufferData")                              \
  X(PFNGLBUFFERSUBDATAPROC, BufferSubData, "glBufferSubData")                     \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray, "glEnableVertexAttribArray") \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer, "glVertexAttribPointer")   \
  X(PFNGLCREATESHADERPROC, CreateShader, "glCreateShader")                        \
  X(PFNGLSHADERSOURCEPROC, ShaderSource, "glShaderSource")                        \
  X(PFNGLCOMPILESHADERPROC, CompileShader, "glCompileShader")                     \
  X(PFNGLGETSHADERIVPROC, GetShaderiv, "glGetShaderiv")                           \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog, "glGetShaderInfoLog")            \
  X(PFNGLDELETESHADERPROC, DeleteShader, "glDeleteShader")                        \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram, "glCreateProgram")                     \
  X(PFNGLATTACHSHADERPROC, AttachShader, "glAttachShader")                        \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation, "glBindAttribLocation")      \
  X(PFNGLLINKPROGRAMPROC, LinkProgram, "glLinkProgram")                           \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv, "glGetProgramiv")                        \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog, "glGetProgramInfoLog")         \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram, "glDeleteProgram")                     \
  X(PFNGLUSEPROGRAMPROC, UseProgram, "glUseProgram")                              \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation, "glGetUniformLocation")      \
  X(PFNGLUNIFORM1IPROC, Uniform1i, "glUniform1i")                                 \
  X(PFNGLUNIFORM1FVPROC, Uniform1fv, "glUniform1fv")                              \
  X(PFNGLUNIFORM2FVPROC, Uniform2fv, "glUniform2fv")                              \
  X(PFNGLUNIFORM3FVPROC, Uniform3fv, "glUniform3fv")                              \
  X(PFNGLUNIFORM4FVPROC, Uniform4fv, "glUniform4fv")                              \
  X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv, "glUniformMatrix4fv")            \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers, "glGenFramebuffers")               \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers, "glDeleteFramebuffers")      \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer, "glBindFramebuffer")               \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D, "glFramebufferTexture2D") \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus, "glCheckFramebufferStatus")

/// The GL entry points of one context.
struct MGLApi {
#define MGL_MEMBER(type, member, name) type member = nullptr;
  MGL_FUNCTIONS(MGL_MEMBER)
#undef MGL_MEMBER
  /// Loads every entry point of the current context; false (SDL error naming the missing one) when any
  /// is absent.
  bool Load();
};

/// Attribute slots of every program.
enum : GLuint { kAttribPosition = 0, kAttribColor = 1, kAttribTexCoord = 2 };

class MGLTexture : public MDeviceTexture {
 public:
  ~MGLTexture() override;
  const MGLApi* gl = nullptr;
  GLuint id = 0;
  GLuint framebuffer = 0;  // render targets only
};

class MGLMaterial : public MDeviceMaterial {
 public:
  static constexpr int kMaxParams = 24;
  struct Param {
    char name[64];
    GLint location;
    int count;
    float values[4];
  };
  ~MGLMaterial() override;
  const MGLApi* gl = nullptr;
  GLuint program = 0;
  GLint mvp = -1;
  GLint texture = -1;
  Param params[kMaxParams];
  int paramCount = 0;
};

/// Compiles and links a program from vertex and fragment texts with the attribute slots bound. Returns
/// 0 with SDL's error text set to the compiler's listing on failure.
GLuint MGLBuildProgram(const MGLApi& gl, const char* vertexText, const char* fragmentText);

/// Replaces `#include "name"` lines by the registered source texts (nested up to 8 deep). False with
/// SDL's error set when a name is not registered.
bool MGLExpandIncludes(const std::vector<std::pair<std::string, std::string>>& sources, const char* text,
                       std::string* out);

/// Sets a material parameter's value, looking its uniform up the first time the name is seen.
bool MGLSetMaterialParam(MGLMaterial* material, const char* name, const float* values, int count);

/// Hands the material's parameter values to its bound program.
void MGLApplyMaterialParams(const MGLMaterial& material);
