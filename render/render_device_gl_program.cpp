// GL entry points, GLSL programs, includes and material parameters of the OpenGL device.
#include <cstring>

#include "render/render_device_gl.h"

// Each X expansion loads one entry point and returns at the first one missing, so the later
// members stay null. SDL_SetError always returns -1, so "== 0" turns it into false.
bool MGLApi::Load() {
#define MGL_LOAD(type, member, name)                                       \
  member = reinterpret_cast<type>(SDL_GL_GetProcAddress(name));            \
  if (!member) return SDL_SetError("OpenGL function %s is missing", name) == 0;
  MGL_FUNCTIONS(MGL_LOAD)
#undef MGL_LOAD
  return true;
}

// The GL call happens only when both the API table and a program name were set, so a material that
// never got a program is destroyed without touching GL.
MGLMaterial::~MGLMaterial() {
  if (gl && program) gl->DeleteProgram(program);
}

namespace {

// Returns the shader name, or 0 with SDL's error holding the stage and the compiler listing. A
// shader that fails to compile is deleted before returning.
GLuint CompileShader(const MGLApi& gl, GLenum kind, const char* text) {
  GLuint shader = gl.CreateShader(kind);
  if (!shader) {
    SDL_SetError("glCreateShader failed");
    return 0;
  }
  gl.ShaderSource(shader, 1, &text, nullptr);
  gl.CompileShader(shader);
  GLint ok = GL_FALSE;
  gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    char listing[2048];
    GLsizei length = 0;
    gl.GetShaderInfoLog(shader, sizeof(listing), &length, listing);
    // The terminator goes at index length when that lies inside the buffer, for example
    // listing[37] for a 37-character log; otherwise it goes at 0 and the listing is empty.
    listing[length > 0 && length < GLsizei(sizeof(listing)) ? length : 0] = '\0';
    SDL_SetError("%s shader: %s", kind == GL_VERTEX_SHADER ? "vertex" : "fragment", listing);
    gl.DeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

GLuint MGLBuildProgram(const MGLApi& gl, const char* vertexText, const char* fragmentText) {
  GLuint vertex = CompileShader(gl, GL_VERTEX_SHADER, vertexText);
  if (!vertex) return 0;
  GLuint fragment = CompileShader(gl, GL_FRAGMENT_SHADER, fragmentText);
  // A failed fragment stage deletes the already compiled vertex shader, so neither shader survives
  // the failure.
  if (!fragment) {
    gl.DeleteShader(vertex);
    return 0;
  }
  GLuint program = gl.CreateProgram();
  gl.AttachShader(program, vertex);
  gl.AttachShader(program, fragment);
  // Attribute bindings take effect only at link time, so they must come before LinkProgram.
  // POSITION, COLOR and TEXCOORD0 land in slots 0, 1 and 2, which the vertex attribute setup
  // relies on.
  gl.BindAttribLocation(program, kAttribPosition, "POSITION");
  gl.BindAttribLocation(program, kAttribColor, "COLOR");
  gl.BindAttribLocation(program, kAttribTexCoord, "TEXCOORD0");
  gl.LinkProgram(program);
  gl.DeleteShader(vertex);  // freed with the program
  gl.DeleteShader(fragment);
  GLint ok = GL_FALSE;
  gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    char listing[2048];
    GLsizei length = 0;
    gl.GetProgramInfoLog(program, sizeof(listing), &length, listing);
    // The listing is clamped the same way as a compile listing.
    listing[length > 0 && length < GLsizei(sizeof(listing)) ? length : 0] = '\0';
    SDL_SetError("link: %s", listing);
    gl.DeleteProgram(program);
    return 0;
  }
  return program;
}

namespace {

// `#include "name"` or `#include <name>`: the name, or false for any other line.
bool IncludeName(const char* line, const char* end, std::string* name) {
  while (line < end && (*line == ' ' || *line == '\t')) ++line;
  // "#include" is 8 characters, so a shorter remainder after the leading blanks cannot be a
  // directive.
  if (end - line < 8 || strncmp(line, "#include", 8) != 0) return false;
  line += 8;
  while (line < end && (*line == ' ' || *line == '\t')) ++line;
  if (line >= end || (*line != '"' && *line != '<')) return false;
  // The close character matches the opener. A line with no closing character is not a directive
  // and gets copied unchanged.
  char close = *line == '"' ? '"' : '>';
  const char* start = ++line;
  while (line < end && *line != close) ++line;
  if (line >= end) return false;
  name->assign(start, line);
  return true;
}

bool Expand(const std::vector<std::pair<std::string, std::string>>& sources, const char* text, std::string* out,
            int depth) {
  // The top-level text is depth 0, so includes nest at most 8 deep. The limit also stops a text
  // that includes itself from recursing forever.
  if (depth > 8) return SDL_SetError("includes nested too deeply") == 0;
  std::string name;
  for (const char* line = text; *line;) {
    const char* end = strchr(line, '\n');
    // A last line without a newline ends at the terminator, so end and next both point there and
    // the loop stops after it.
    const char* next = end ? end + 1 : line + strlen(line);
    if (!end) end = next;
    if (IncludeName(line, end, &name)) {
      const std::string* found = nullptr;
      for (const auto& source : sources)
        if (source.first == name) found = &source.second;
      if (!found) return SDL_SetError("include %s is not registered", name.c_str()) == 0;
      if (!Expand(sources, found->c_str(), out, depth + 1)) return false;
      // This newline stands in for the directive's own newline, so the next line starts fresh even
      // when the included text lacks a final one.
      out->push_back('\n');
    } else {
      out->append(line, next);
    }
    line = next;
  }
  return true;
}

}  // namespace

bool MGLExpandIncludes(const std::vector<std::pair<std::string, std::string>>& sources, const char* text,
                       std::string* out) {
  // On failure, out keeps whatever was expanded before the error.
  out->clear();
  return Expand(sources, text, out, 0);
}

bool MGLSetMaterialParam(MGLMaterial* material, const char* name, const float* values, int count) {
  if (!material) return SDL_SetError("Invalid material") == 0;
  // Only 1 to 4 floats are accepted, matching the Uniform1fv to Uniform4fv calls made when
  // applying.
  if (!name || !values || count < 1 || count > 4) return SDL_SetError("Invalid material parameter") == 0;
  MGLMaterial::Param* param = nullptr;
  for (int i = 0; i < material->paramCount && !param; ++i)
    if (strcmp(material->params[i].name, name) == 0) param = &material->params[i];
  if (!param) {
    // A name must fit the 64-byte field with its terminator, so 63 characters at most. Once all 24
    // slots hold names, only existing names can be set.
    if (material->paramCount == MGLMaterial::kMaxParams || strlen(name) >= sizeof(param->name))
      return SDL_SetError("no room for material parameter %s", name) == 0;
    param = &material->params[material->paramCount++];
    strcpy(param->name, name);
    // A name the program does not use gets -1 and is skipped when drawing.
    param->location = material->gl->GetUniformLocation(material->program, name);
  }
  param->count = count;
  // Only the first count floats are written; the rest of values keeps its earlier contents.
  memcpy(param->values, values, sizeof(float) * static_cast<size_t>(count));
  return true;
}

// glUniform calls act on the program currently in use, so the material's program must be bound
// with UseProgram first.
void MGLApplyMaterialParams(const MGLMaterial& material) {
  const MGLApi& gl = *material.gl;
  for (int i = 0; i < material.paramCount; ++i) {
    const MGLMaterial::Param& p = material.params[i];
    if (p.location < 0) continue;
    switch (p.count) {
      case 1: gl.Uniform1fv(p.location, 1, p.values); break;
      case 2: gl.Uniform2fv(p.location, 1, p.values); break;
      case 3: gl.Uniform3fv(p.location, 1, p.values); break;
      // The default case receives only count 4, since MGLSetMaterialParam rejects every other
      // value outside 1 to 3.
      default: gl.Uniform4fv(p.location, 1, p.values); break;
    }
  }
}
