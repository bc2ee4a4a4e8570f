// Materials: vertex and pixel programs with named parameters, applied to textured draws.
#pragma once

#include <cstddef>
#include <memory>

class MDeviceMaterial;
class MRenderer;

/// One entry of a drawn element's material parameter list.
struct MMaterialParam {
  const char* name = nullptr;  // the parameter's name as scripts give it (interned, not owned)
  int kind = 1;                // 1-4: how many of the values are used
  float values[4] = {0, 0, 0, 0};
  bool skip = false;           // entries with the flag set are not handed to the material
  const MMaterialParam* next = nullptr;
};

/// Writes the name a parameter has on a backend into `out`: "_" + name everywhere except Direct3D 9
/// (kind 1), which keeps the bare name. Returns false (out empty) when it does not fit or name is null.
bool MMaterialParamName(int backendKind, const char* name, char* out, size_t outSize);

/// A material made by MRenderer::CreateMaterial; owned by its creator (the shader asset). Destroying it
/// first detaches it from the renderer's batch.
class MMaterial {
 public:
  MMaterial();
  ~MMaterial();
  MMaterial(const MMaterial&) = delete;
  MMaterial& operator=(const MMaterial&) = delete;

  /// The device material (owned by this object).
  MDeviceMaterial* Device() const { return m_material.get(); }

 private:
  friend class MRenderer;
  MRenderer* m_renderer = nullptr;
  std::unique_ptr<MDeviceMaterial> m_material;
  MMaterial* m_prev = nullptr;  // the renderer's list of live materials
  MMaterial* m_next = nullptr;
};
