// Shader assets: ".cgc" files turned into materials, and the start-up loading of the project's shader
// set (the shared include and the shader list).
//
// A ".cgc" file holds one effect for every backend as a sequence of blocks: a line with a decimal line
// count N, then exactly N lines of program text. Block 0 is a Cg program with both entry points for
// Direct3D 9, blocks 1 and 2 the GLSL vertex and fragment shaders for desktop OpenGL, blocks 3 and 4 the
// GLSL ES ones.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "assets/asset.h"
#include "render/material.h"

class MAssetManager;
class MRenderer;

/// The folder of shader files, the shader list and the shared include (game paths).
constexpr const char* kShaderFolder = "tools/data/_shaders";
constexpr const char* kShaderListPath = "tools/data/_shaders/_shaders.json";
constexpr const char* kShaderIncludePath = "tools/data/_shaders/_common.chc";
/// The name under which the shared include is registered with the renderer.
constexpr const char* kShaderIncludeName = "_common.chc";

/// The first block of the section a backend kind (MBackendKind) reads: Direct3D 9 -> 0, OpenGL -> 1,
/// OpenGL ES and ES 2 -> 3; -1 for every other backend (it gets empty program texts).
int MShaderSectionOf(int backendKind);

/// The program texts of one section of a ".cgc" file.
struct MShaderTexts {
  std::string vertex;
  std::string pixel;
};

/// Cuts `text` (`length` bytes) into lines at "\n" (at most 4,096 lines; a "\r" before the "\n" stays
/// part of its line) and extracts section `section`: `section` blocks are skipped, the vertex text is
/// the next block, the pixel text the same block again for section 0, else the block after it; every
/// line of a text is followed by "\n". A section below 0 gives empty texts. False (why set) when a
/// count line is missing or negative, or a block runs past the end of the file.
bool MShaderExtractSection(const char* text, size_t length, int section, MShaderTexts* out, std::string* why);

class MShaderAsset : public MAsset {
 public:
  static constexpr size_t kFileNameMax = 259;

  explicit MShaderAsset(const char* path) : MAsset(kAssetShader, path) {}
  ~MShaderAsset() override;

  /// Builds the material from "<path>.cgc" with the process-wide renderer, the section chosen by its
  /// backend kind. False (asset left without material, the cause logged under "Shaders") on failure.
  bool Load() override;
  /// Releases the material.
  void Unload() override;
  void ReleaseContent() override;

  /// The material, or null when the shader did not build (elements then draw with the default program).
  MMaterial* Material() const { return m_material.get(); }

 private:
  bool Fail(const char* why);
  std::unique_ptr<MMaterial> m_material;
};

/// Loads the project's shader set with `manager` for `renderer`: registers the shared include when
/// it exists, then gets, acquires and loads every shader named in the list, one name a line (blanks
/// around a name are dropped; an empty line is skipped with a message). False when the include could
/// not be registered or a listed shader has no material on a device that builds programs; on the
/// software device, which draws every material with its default program, such a shader is logged and
/// the set still succeeds. A missing list loads nothing and succeeds.
bool MLoadShaders(MAssetManager* manager, MRenderer* renderer);
