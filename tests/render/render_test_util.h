// Shared pieces of the render tests: a recording device, log capture and an X display for GL tests.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "render/render_device.h"

/// A device that draws nothing and records what it was asked.
class MRecordingDevice : public MRenderDevice {
 public:
  struct Batch {
    MDeviceTexture* texture;
    MDeviceMaterial* material;
    int blend;
    int triangles;
    MVertex first;
  };
  struct Param {
    MDeviceMaterial* material;
    std::string name;
    int count;
    float values[4];
  };
  struct Clip {
    bool on;
    MRect rect;
  };

  std::string name = "software";
  int outputW = 640, outputH = 480;
  MTextureFailure failNext = kTextureOk;  // the failure of the next CreateTexture
  std::vector<Batch> batches;
  std::vector<Param> params;
  std::vector<Clip> clips;
  std::vector<MRect> fills;
  int clears = 0;
  int presents = 0;

  const char* Name() const override { return name.c_str(); }
  bool OutputSize(int* w, int* h) override {
    *w = outputW;
    *h = outputH;
    return true;
  }
  bool CanDraw() override { return true; }
  std::unique_ptr<MDeviceTexture> CreateTexture(MTextureFormat format, int access, int w, int h,
                                                MTextureFailure* failure) override {
    *failure = failNext;
    failNext = kTextureOk;
    if (*failure != kTextureOk) {
      SDL_SetError(*failure == kTextureOutOfMemory ? "Out of memory" : "unsupported format");
      return nullptr;
    }
    std::unique_ptr<MDeviceTexture> t(new MDeviceTexture);
    t->width = w;
    t->height = h;
    t->access = access;
    t->format = format;
    return t;
  }
  bool UpdateTexture(MDeviceTexture*, const void*, size_t, int) override { return true; }
  bool SetTarget(MDeviceTexture*) override { return true; }
  void SetClip(const MRect* rect) override { clips.push_back(Clip{rect != nullptr, rect ? *rect : MRect{0, 0, 0, 0}}); }
  void Clear(MColor) override { ++clears; }
  void FillRect(const MRect& rect, MColor) override { fills.push_back(rect); }
  void DrawBatch(MDeviceTexture* texture, MDeviceMaterial* material, int blend, const MVertex* vertices,
                 int triangles) override {
    batches.push_back(Batch{texture, material, blend, triangles, vertices[0]});
  }
  void Present() override { ++presents; }
  bool ReadPixels(const MRect&, uint8_t*, int) override { return false; }
  std::unique_ptr<MDeviceMaterial> CreateMaterial(const char*, const char*) override {
    return std::unique_ptr<MDeviceMaterial>(new MDeviceMaterial);
  }
  bool SetShaderSource(const char*, const char*) override { return true; }
  bool SetMaterialParam(MDeviceMaterial* material, const char* paramName, const float* values, int count) override {
    Param p{material, paramName, count, {0, 0, 0, 0}};
    for (int i = 0; i < count; ++i) p.values[i] = values[i];
    params.push_back(p);
    return true;
  }
};

/// Collects log messages while alive.
class MLogCapture {
 public:
  struct Line {
    int level;
    std::string category;
    std::string text;
  };
  MLogCapture() { MLogSetObserver(&MLogCapture::Observe, this); }
  ~MLogCapture() { MLogSetObserver(nullptr, nullptr); }
  std::vector<Line> lines;
  bool Has(int level, const char* category, const std::string& text) const {
    for (const Line& l : lines)
      if (l.level == level && l.category == category && l.text.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  static void Observe(int level, const char* category, const char* text, void* user) {
    static_cast<MLogCapture*>(user)->lines.push_back(Line{level, category, text});
  }
};

/// Makes an X display with GL available for this process: the one in DISPLAY, or an Xvfb started here
/// (stopped at exit). Sets SDL to the x11 video driver. False when neither works; the caller skips.
bool MStartGLDisplay();
/// Puts the video driver back to the one the tests run with (dummy).
void MStopGLDisplay();
