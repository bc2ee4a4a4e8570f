#include "assets/asset_shader.h"

#include "core/log.h"

bool MShaderAsset::Load() {
  MLog(kLogDiagnostic, "Shaders", "%s: shaders are not supported yet", m_path);
  return false;
}

void MShaderAsset::Unload() {
  // Nothing is held yet.
}
