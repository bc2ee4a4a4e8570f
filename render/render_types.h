// Plain records shared by the renderer and its devices.
#pragma once

#include <cstdint>

/// A colour as four bytes.
struct MColor {
  uint8_t r, g, b, a;
};

/// One vertex of the triangle batch: position (z always 0), texture coordinate, colour bytes.
struct MVertex {
  float x, y, z;
  float u, v;
  uint8_t r, g, b, a;
};
static_assert(sizeof(MVertex) == 24, "the devices read vertices with a 24-byte stride");

/// Blend modes of the batch.
enum MBlendMode : int {
  kBlendNone = -1,
  kBlendAlpha = 0,
  kBlendAdd = 1,
  kBlendModulate = 2,
};

/// SDL texture access kinds.
enum MTextureAccess : int {
  kAccessStatic = 0,
  kAccessStreaming = 1,
  kAccessTarget = 2,
};

/// Pixel layouts a texture can be created with.
enum MTextureFormat : int {
  kFormatARGB8888 = 0,  // 32-bit A<<24|R<<16|G<<8|B: bytes b, g, r, a
  kFormatBGR888 = 1,    // 32-bit pixels whose bytes are r, g, b, unused
  kFormatDXT5 = 2,      // S3TC DXT5: 4x4 blocks of 16 bytes
  kFormatPVRTC4 = 3,    // PVRTC 4 bits per pixel, RGBA
  kFormatKTXCompressed = 4,  // a KTX payload in a compressed GL format
};

/// Backend kinds, as materials and shaders see them.
enum MBackendKind : int {
  kBackendUnknown = 0,
  kBackendDirect3D = 1,
  kBackendDirect3D11 = 2,
  kBackendOpenGL = 3,
  kBackendOpenGLES = 4,
  kBackendOpenGLES2 = 5,
};

/// An integer rectangle in output pixels.
struct MRect {
  int x, y, w, h;
};
