/*
 * Turns ".cgc" files into materials and loads the project's shader set. MShaderSectionOf maps a
 * backend kind to the first block to read, and MShaderExtractSection walks the counted blocks to
 * that section. MShaderAsset::Load runs the steps in order: it builds the name, checks the
 * renderer, reads the file, extracts the section and calls CreateMaterial, sending each failure
 * through Fail so the asset ends with no material. MLoadShaders registers the shared include, then
 * loads each listed shader through the asset manager.
 */
#include "assets/asset_shader.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "assets/asset_manager.h"
#include "assets/text_buffer.h"
#include "core/log.h"
#include "render/material.h"
#include "render/render_types.h"
#include "render/renderer.h"

namespace {

constexpr size_t kMaxLines = 4096;

// A view into the caller's buffer, not a copy; length leaves out the "\n".
struct Line {
  const char* start;
  size_t length;
};

// Reads a block's line count: optional blanks and sign, then digits; what follows the digits is
// ignored. False for a line without digits or a negative count.
bool ParseCount(const Line& line, long* count) {
  size_t i = 0;
  while (i < line.length && (line.start[i] == ' ' || line.start[i] == '\t')) ++i;
  bool negative = false;
  if (i < line.length && (line.start[i] == '+' || line.start[i] == '-')) negative = line.start[i++] == '-';
  if (i >= line.length || line.start[i] < '0' || line.start[i] > '9') return false;
  // Past 4,096, digits are still read but not added, so a huge count ends below 41,000 instead of
  // overflowing, and then fails the room check.
  long n = 0;
  for (; i < line.length && line.start[i] >= '0' && line.start[i] <= '9'; ++i)
    if (n <= static_cast<long>(kMaxLines)) n = n * 10 + (line.start[i] - '0');  // no file has more lines than that
  // "-0" reads as 0; "-3" fails.
  if (negative && n != 0) return false;
  *count = n;
  return true;
}

// The last part of a path after '/'.
const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

// Sections 1 and 3 hold two blocks each and section 0 holds one, so OpenGL ES starts after block
// 2.
int MShaderSectionOf(int backendKind) {
  switch (backendKind) {
    case kBackendDirect3D: return 0;
    case kBackendOpenGL: return 1;
    case kBackendOpenGLES:
    case kBackendOpenGLES2: return 3;
    default: return -1;
  }
}

bool MShaderExtractSection(const char* text, size_t length, int section, MShaderTexts* out, std::string* why) {
  out->vertex.clear();
  out->pixel.clear();
  if (section < 0) return true;

  // The lines: split at "\n"; bytes after the last "\n" form a last line of their own.
  std::vector<Line> lines;
  size_t start = 0;
  for (size_t i = 0; i < length && lines.size() < kMaxLines; ++i) {
    if (text[i] != '\n') continue;
    lines.push_back(Line{text + start, i - start});
    start = i + 1;
  }
  if (start < length && lines.size() < kMaxLines) lines.push_back(Line{text + start, length - start});
  const int count = static_cast<int>(lines.size());

  // Walk the blocks up to the ones the section needs.
  const int wanted = section == 0 ? 1 : 2;
  int at = 0;
  // Earlier blocks are still parsed to find where the wanted ones start: for section 1 the walk
  // covers blocks 0, 1 and 2.
  for (int block = 0; block < section + wanted; ++block) {
    if (at >= count) {
      *why = "block " + std::to_string(block) + " is missing (the file has " + std::to_string(count) + " lines)";
      return false;
    }
    long n = 0;
    if (!ParseCount(lines[at], &n)) {
      *why = "line " + std::to_string(at + 1) + " should hold the line count of block " + std::to_string(block);
      return false;
    }
    // The room left is the lines after the count line: "2\nA\n" has count 2 and room 1, so it
    // fails.
    if (n > count - at - 1) {
      *why = "block " + std::to_string(block) + " at line " + std::to_string(at + 1) + " announces " +
             std::to_string(n) + " lines but the file ends before";
      return false;
    }
    // For "1\nX\n1\nV\n1\nP\n" and section 1, block 0 is skipped (at becomes 2), block 1 gives
    // vertex "V\n" and block 2 gives pixel "P\n".
    if (block >= section) {
      std::string& target = block == section ? out->vertex : out->pixel;
      for (long k = 1; k <= n; ++k) {
        target.append(lines[at + k].start, lines[at + k].length);
        target += '\n';
      }
    }
    at += static_cast<int>(n) + 1;
  }
  // The single Direct3D block carries both entry points.
  if (section == 0) out->pixel = out->vertex;
  return true;
}

MShaderAsset::~MShaderAsset() = default;

void MShaderAsset::ReleaseContent() { m_material.reset(); }

void MShaderAsset::Unload() { m_material.reset(); }

bool MShaderAsset::Fail(const char* why) {
  m_material.reset();
  MLog(kLogError, "Shaders", "%s.cg: %s", BaseName(m_path), why);
  return false;
}

bool MShaderAsset::Load() {
  m_material.reset();
  char fileName[kFileNameMax + 1];
  // snprintf returns the full length it wanted, so a result at or above the buffer size means the
  // name would be cut.
  if (std::snprintf(fileName, sizeof fileName, "%s.cgc", m_path) >= static_cast<int>(sizeof fileName)) {
    MLog(kLogDiagnostic, "Shaders", "Unable to open shader binary file %s.cgc", m_path);
    return Fail("the file name is longer than 259 characters");
  }
  // Checked before reading, since the section to extract depends on the backend kind.
  MRenderer* renderer = MRenderer::Get();
  if (!renderer || !renderer->HasDevice()) {
    MLog(kLogDiagnostic, "Shaders", "Renderer is null for asset %s", m_path);
    return Fail("no renderer");
  }
  MTextBuffer file;
  if (!file.LoadBinary(fileName)) {
    MLog(kLogDiagnostic, "Shaders", "Unable to open shader binary file %s", fileName);
    return Fail("the file cannot be read");
  }
  MShaderTexts texts;
  std::string why;
  if (!MShaderExtractSection(file.Data(), file.Length(), MShaderSectionOf(renderer->BackendKind()), &texts, &why)) {
    MLog(kLogDiagnostic, "Shaders", "Unable to create material based on shader %s", fileName);
    return Fail(why.c_str());
  }
  m_material = renderer->CreateMaterial(texts.vertex.c_str(), texts.pixel.c_str());
  if (!m_material) {
    // SDL's error text carries the reason, a compiler listing included.
    const std::string error = SDL_GetError();
    MLog(kLogDiagnostic, "Shaders", "Unable to create material based on shader %s", fileName);
    return Fail(error.c_str());
  }
  return true;
}

bool MLoadShaders(MAssetManager* manager, MRenderer* renderer) {
  if (!manager) return false;
  bool ok = true;

  MTextBuffer include;
  // A missing include file is skipped silently; only a failed registration fails the set.
  if (renderer && include.LoadText(kShaderIncludePath) && !renderer->SetShaderSource(kShaderIncludeName, include.Data())) {
    MLog(kLogError, "Shaders", "%s: %s", kShaderIncludePath, SDL_GetError());
    ok = false;
  }

  MTextBuffer list;
  if (!list.LoadText(kShaderListPath)) return ok;
  // Devices that cannot run programs draw every material with their default program; a shader that
  // does not build there is no reason to stop the game.
  const bool lenient = renderer && std::strcmp(renderer->DriverName(), "software") == 0;
  MLineReader lines;
  lines.Start(list.Data());
  while (lines.Next()) {
    const char* name = lines.Line();
    while (*name == ' ' || *name == '\t') ++name;
    size_t n = std::strlen(name);
    while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\t')) --n;
    if (n == 0) {
      MLog(kLogError, "Shaders", "%s: line %d is empty and names no shader; skipped", kShaderListPath,
           lines.LineNumber());
      continue;
    }
    const std::string path = std::string(kShaderFolder) + "/" + std::string(name, n);
    MAsset* asset = manager->Get(kAssetShader, path.c_str(), true, true);
    // An asset of another kind under this path counts as a shader without material.
    const MShaderAsset* shader = asset && asset->Kind() == kAssetShader ? static_cast<MShaderAsset*>(asset) : nullptr;
    if (shader && shader->Material()) continue;
    if (lenient) {
      MLog(kLogError, "Shaders", "%s: no material on the %s device; it draws with the default program", path.c_str(),
           renderer->DriverName());
    } else {
      // The loop goes on, so every listed shader is still tried.
      ok = false;
    }
  }
  return ok;
}
