// Particles on screen: two emitters (a fading trail with alpha blending, a rotated additive particle)
// drawn through the renderer's batches on the software device must match the picture their placements
// describe; the OpenGL device under Xvfb must match the software one within a tolerance.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "assets/asset_image.h"
#include "assets/asset_particle_system.h"
#include "common/xvfb.h"
#include "core/random.h"
#include "render/render_device.h"
#include "render/renderer.h"
#include "render/viewport.h"
#include "scene/particle_emitter.h"
#include "scene_test_util.h"

namespace {

constexpr int kW = 64, kH = 48;
constexpr int kTolerance = 3;

std::string WhiteTga() {
  std::string data(18, '\0');
  data[2] = 2;
  data[12] = 4;
  data[14] = 4;
  data[16] = 24;
  data[17] = 0x20;
  data += std::string(4 * 4 * 3, '\xff');
  return data;
}

struct Picture {
  std::vector<float> rgb = std::vector<float>(kW * kH * 3, 0.0f);  // 0-255
  std::vector<uint8_t> care = std::vector<uint8_t>(kW * kH, 1);     // 0 near a quad's edge
};

// The picture the placements describe: each particle a rotated rectangle of its colour, blended over
// what is below; pixels whose centre lies within a pixel of an edge are left out of the comparison.
void Paint(Picture* pic, const MParticlePlacement& q, bool additive) {
  const float c = std::cos(q.angle * 3.14159265f / 180.0f), s = std::sin(q.angle * 3.14159265f / 180.0f);
  for (int py = 0; py < kH; ++py)
    for (int px = 0; px < kW; ++px) {
      const float dx = px + 0.5f - q.x, dy = py + 0.5f - q.y;
      const float lx = dx * c - dy * s, ly = dx * s + dy * c;
      const float ex = std::fabs(lx) - q.halfWidth, ey = std::fabs(ly) - q.halfHeight;
      if (std::fabs(ex) < 1.0f && ey < 1.0f) pic->care[py * kW + px] = 0;
      if (std::fabs(ey) < 1.0f && ex < 1.0f) pic->care[py * kW + px] = 0;
      if (ex >= 0.0f || ey >= 0.0f) continue;
      float* d = &pic->rgb[(py * kW + px) * 3];
      const float src[3] = {q.red * 255.0f, q.green * 255.0f, q.blue * 255.0f};
      for (int i = 0; i < 3; ++i)
        d[i] = additive ? std::min(255.0f, d[i] + src[i] * q.alpha) : src[i] * q.alpha + d[i] * (1.0f - q.alpha);
    }
}

struct Drawn {
  std::vector<uint8_t> rgba;
  Picture model;
  std::string backend;
  uint32_t drawn = 0;
  uint32_t batches = 0;
};

// Draws the two emitters after 45 ticks with the device the current video driver gives; the glow is
// turned by `glowAngle` degrees.
bool Draw(Drawn* out, int glowAngle) {
  TestGame game;
  game.Write("data/_interface/particles/white.tga", WhiteTga());
  MViewport viewport;
  if (!viewport.CreateWindow(kW, kH, kW, kH, false)) return false;
  MRenderer renderer;
  if (!renderer.Create(&viewport)) return false;
  out->backend = renderer.DriverName();
  MImageAsset image("data/_interface/particles/white.tga");
  if (!image.Load()) return false;

  TestWorld t;
  MScene* scene = t.EmptyScene();
  MParticleWorld particles;
  Rng().Seed(7);
  // A trail: one particle every 10 ticks moving right at 1 px per tick, growing, red fading out.
  MParticleSystemAsset trail("data/_interface/particles/trail.particles");
  std::string text = "E 10\nC 1\nL 1\nV 100\nX 4 : 8\nY 6\nR 255 128\nG 64\nB 32\nA 255 0\nF 0 0\n";
  trail.ReadText(&text[0]);
  trail.SetImage(&image, MFrameParams(), 0);
  // One still, rotated, additive particle at half alpha.
  MParticleSystemAsset glow("data/_interface/particles/glow.particles");
  text = "E 1\nC 1\nL 1\nX 14\nY 8\nN " + std::to_string(glowAngle) + "\nR 0\nG 100\nB 255\nA 128\nF 0 0\n";
  glow.ReadText(&text[0]);
  glow.SetImage(&image, MFrameParams(), 1);
  MParticleEmitter* a = particles.Emit(&trail, nullptr, scene, nullptr, 6, 14, 1, 1, 1);
  MParticleEmitter* b = particles.Emit(&glow, nullptr, scene, nullptr, 40, 34, 1, 1, 1);
  if (!a || !b) return false;
  for (int i = 0; i < 45; ++i) particles.StepEffects();

  // One frame as the main loop starts it: opaque black, no clip, the viewport's mapping.
  renderer.ResetStats();
  renderer.ResetCamera();
  renderer.ResetClipToOutput();
  renderer.Device()->Clear(MColor{0, 0, 0, 255});
  particles.Draw(a, 1.0f);
  particles.Draw(b, 1.0f);
  renderer.Flush(false);
  out->drawn = particles.Stats().drawn;
  out->batches = renderer.Stats().batches;
  int w = 0, h = 0;
  bool ok = renderer.ReadFrame(&out->rgba, &w, &h) && w == kW && h == kH;
  // The model, from the same particles in the same order.
  for (MParticleEmitter* e : {a, b}) {
    MParticle* p = e->live;
    for (int i = 0; i < e->liveCount; ++i, p = p->next) {
      MParticlePlacement q;
      if (particles.Place(e, p, 1.0f, &q)) Paint(&out->model, q, e == b);
    }
  }
  return ok;
}

void ExpectMatchesModel(const Drawn& run) {
  int compared = 0, lit = 0, worst = 0, wx = 0, wy = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (!run.model.care[y * kW + x]) continue;
      ++compared;
      const float* m = &run.model.rgb[(y * kW + x) * 3];
      const uint8_t* p = &run.rgba[(y * kW + x) * 4];
      if (m[0] + m[1] + m[2] > 30) ++lit;
      for (int i = 0; i < 3; ++i) {
        const int d = std::abs(int(p[i]) - int(m[i] + 0.5f));
        if (d > worst) worst = d, wx = x, wy = y;
      }
    }
  EXPECT_LE(worst, kTolerance) << run.backend << ": largest difference at " << wx << "," << wy << ": "
                               << int(run.rgba[(wy * kW + wx) * 4]) << " " << int(run.rgba[(wy * kW + wx) * 4 + 1]) << " "
                               << int(run.rgba[(wy * kW + wx) * 4 + 2]) << " against " << run.model.rgb[(wy * kW + wx) * 3]
                               << " " << run.model.rgb[(wy * kW + wx) * 3 + 1] << " " << run.model.rgb[(wy * kW + wx) * 3 + 2];
  EXPECT_GT(compared, kW * kH / 2);
  EXPECT_GT(lit, 100);  // the particles are on screen, not only the background
}

TEST(ParticlePicture, SoftwareDeviceMatchesThePlacements) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  Drawn run;
  const bool ok = Draw(&run, 0);
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "");
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  ASSERT_TRUE(ok);
  EXPECT_EQ(run.backend, "software");
  EXPECT_EQ(run.drawn, 6u);    // five trail particles (ages 45, 35, 25, 15, 5) and the glow
  EXPECT_EQ(run.batches, 2u);  // one batch per blend mode
  ExpectMatchesModel(run);
}

TEST(ParticlePicture, OpenGLDeviceMatchesTheSoftwareDevice) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the system's GL driver is not built for the address sanitizer";
#endif
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  Drawn soft;
  const bool softOk = Draw(&soft, 0);
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "");
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  ASSERT_TRUE(softOk);

  const char* display = getenv("DISPLAY");
  std::string server = display && display[0] ? display : MStartXvfb();
  if (server.empty()) GTEST_SKIP() << "no X display";
  const char* driver = getenv("SDL_VIDEODRIVER");
  const std::string savedDriver = driver ? driver : "";
  setenv("DISPLAY", server.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  Drawn gl;
  bool glOk = false;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
    glOk = Draw(&gl, 0);
    // Rotated quads as well (checked against the placements only: the software device's triangle
    // blitter draws nothing for them).
    Drawn turned;
    if (glOk && Draw(&turned, 30)) ExpectMatchesModel(turned);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  setenv("SDL_VIDEODRIVER", savedDriver.c_str(), 1);
  if (!glOk || gl.backend != "opengl") GTEST_SKIP() << "no OpenGL context on " << server;
  ExpectMatchesModel(gl);
  int worst = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (!soft.model.care[y * kW + x]) continue;
      for (int i = 0; i < 3; ++i)
        worst = std::max(worst, std::abs(int(gl.rgba[(y * kW + x) * 4 + i]) - int(soft.rgba[(y * kW + x) * 4 + i])));
    }
  EXPECT_LE(worst, kTolerance);
}

}  // namespace
