// Text on the software device: laying out and drawing 10,000 glyphs per frame (100 texts of 100 glyphs
// with colour tags, wrapped in boxes) through MTextLayout and MRenderer, against SDL_RenderGeometryRaw
// fed the same glyph quads by hand; and the layout alone, in nanoseconds per glyph.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/atomic_file.h"
#include "core/system.h"
#include "render/renderer.h"
#include "render/viewport.h"
#include "scene/font.h"
#include "scene/text_layout.h"

namespace {

constexpr int kW = 1024, kH = 768;
constexpr int kTexts = 100;
// Ties the anchor's batch size to the engine renderer's triangle limit, so both sides submit
// batches of the same size.
constexpr int kBatchTriangles = MRenderer::kMaxTriangles;

// A sentence of exactly 100 glyphs (blanks included) with a colour tag around one word.
const char* kText =
    "The {cFFC080}brass key{/c} opens the old chest under the stairs; the map inside shows the "
    "way to the old mill by.";

// A 95-glyph ASCII font on one 760 x 16 page: glyphs 8 x 16, advance 9.
std::string FontFolder() {
  char base[] = "/tmp/velloc_bench_text_XXXXXX";
  if (!mkdtemp(base)) return "";
  std::string root = base;
  mkdir((root + "/data").c_str(), 0700);
  mkdir((root + "/data/_interface").c_str(), 0700);
  mkdir((root + "/data/_interface/fonts").c_str(), 0700);
  // One header line followed by one line for each character 32..126. Each glyph starts at x = (c -
  // 32) * 8, so 'A' (65) spans 264 to 272.
  std::string d = "FONT 1 1 95\r\n";
  for (int c = 32; c < 127; ++c) {
    char line[96];
    int x = (c - 32) * 8;
    std::snprintf(line, sizeof line, "%d %d 0 %d 16 9 18 0 0 1\r\n", c, x, x + 8);
    d += line;
  }
  MWriteFileAtomic(root + "/data/_interface/fonts/font_1.font", d.data(), d.size());
  // The image is 760 x 16 at four bytes per pixel after a 54-byte header: 54 + 48,640 = 48,694
  // bytes.
  const int w = 95 * 8, h = 16;
  std::string bmp(54 + w * h * 4, '\0');
  // Writes v lowest byte first, four bytes starting at offset at.
  auto put32 = [&bmp](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<uint32_t>(bmp.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  bmp[26] = 1;
  bmp[28] = 32;
  // Every pixel is white; every third one gets alpha 0x80 and the rest 0xFF.
  for (int i = 0; i < w * h; ++i) put32(54 + 4 * i, (i % 3 ? 0xFFu : 0x80u) << 24 | 0xFFFFFF);
  MWriteFileAtomic(root + "/data/_interface/fonts/_font_1_0.bmp", bmp.data(), bmp.size());
  return root;
}

struct Setup {
  std::unique_ptr<MViewport> viewport;
  std::unique_ptr<MRenderer> renderer;
  MFontTable fonts;
  std::unique_ptr<MTextLayout> layout;
  // The anchor: SDL's renderer on its own window with the glyph quads the engine drew, recorded once.
  SDL_Window* window = nullptr;
  SDL_Renderer* sdl = nullptr;
  SDL_Texture* page = nullptr;
  // Recorded once in Prepare from the engine's own layout, so the anchor draws exactly the glyph
  // quads the engine produced.
  std::vector<MVertex> quads;  // 6 vertices per glyph
  // Scratch buffer of kBatchTriangles * 3 vertices, refilled for each SDL call.
  std::vector<MVertex> batch;
};

// Built on first use; later calls report success only when the anchor renderer was created.
Setup* g_setup = nullptr;

class RecordingSink : public MGlyphSink {
 public:
  explicit RecordingSink(std::vector<MVertex>* out) : m_out(out) {}
  // Converts the glyph's pixel rectangle on its page into texture coordinates by dividing by the
  // page size, then stores the quad as two triangles.
  void Glyph(const MFontBitmapType& font, const MGlyph& g, float x, float y, float w, float h, MColor c) override {
    const float pw = static_cast<float>(font.PageWidth(g.page)), ph = static_cast<float>(font.PageHeight(g.page));
    const float s0 = g.left / pw, t0 = g.top / ph, s1 = g.right / pw, t1 = g.bottom / ph;
    const MVertex v[4] = {{x, y, 0, s0, t0, c.r, c.g, c.b, c.a},
                          {x + w, y, 0, s1, t0, c.r, c.g, c.b, c.a},
                          {x + w, y + h, 0, s1, t1, c.r, c.g, c.b, c.a},
                          {x, y + h, 0, s0, t1, c.r, c.g, c.b, c.a}};
    for (int k : {0, 1, 2, 0, 2, 3}) m_out->push_back(v[k]);
  }

 private:
  std::vector<MVertex>* m_out;
};

void DrawTexts(MTextLayout* layout, const MFontBitmapType* font, MGlyphSink* sink) {
  for (int i = 0; i < kTexts; ++i) {
    MTextBox box;
    box.x = static_cast<float>((i % 4) * 250 + 4);
    // Four columns 250 px apart; each group of four texts moves 30 px down, and text 99 lands at y
    // = 24 * 30 = 720.
    box.y = static_cast<float>((i / 4) * 30 % (kH - 40));
    box.boxWidth = 2000;  // one line each: 100 glyphs
    box.align = 11;
    box.pivotX = box.pivotY = 0;
    box.color = MColor{255, 255, 255, 255};
    MDrawTextBox(layout, font, kText, box, sink);
  }
}

bool Prepare() {
  // A repeated call reuses the earlier result, so a setup that failed keeps failing and every
  // benchmark skips.
  if (g_setup) return g_setup->sdl != nullptr;
  g_setup = new Setup;
  Setup& s = *g_setup;
  std::string folder = FontFolder();
  MSystem::Get().SetBaseFolder(folder.c_str());
  // Set before the engine's renderer is created, so both sides draw on SDL's software driver.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  s.viewport.reset(new MViewport);
  if (!s.viewport->CreateWindow(kW, kH, kW, kH, false)) return false;
  s.renderer.reset(new MRenderer);
  if (!s.renderer->Create(s.viewport.get())) return false;
  s.fonts.Load();
  s.layout.reset(new MTextLayout);
  MFontBitmapType* font = s.fonts.Get(1);
  if (!font || !font->Page(0)) return false;
  RecordingSink recorder(&s.quads);
  // The recording pass needs the font to be loaded, and it runs once here outside all timing.
  DrawTexts(s.layout.get(), font, &recorder);

  s.window = SDL_CreateWindow("anchor", 0, 0, kW, kH, SDL_WINDOW_SHOWN);
  int index = -1;
  for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::string(info.name) == "software") index = i;
  }
  s.sdl = s.window ? SDL_CreateRenderer(s.window, index, 0) : nullptr;
  if (!s.sdl) return false;
  const int pw = font->PageWidth(0), ph = font->PageHeight(0);
  s.page = SDL_CreateTexture(s.sdl, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, pw, ph);
  // The page holds a constant colour, since only the vertex traffic matters for the anchor.
  std::vector<uint32_t> pixels(static_cast<size_t>(pw) * ph, 0xC0FFFFFF);
  SDL_UpdateTexture(s.page, nullptr, pixels.data(), pw * 4);
  SDL_SetTextureBlendMode(s.page, SDL_BLENDMODE_BLEND);
  s.batch.resize(kBatchTriangles * 3);
  return true;
}

// PresentFrame callback: glyphs go straight to the engine renderer through its sink, and Flush
// sends what remains queued.
void EngineFrame(void*) {
  Setup& s = *g_setup;
  MRendererGlyphSink sink(s.renderer.get());
  DrawTexts(s.layout.get(), s.fonts.Get(1), &sink);
  s.renderer->Flush(false);
}

void TextDrawEngine(benchmark::State& state) {
  if (!Prepare()) {
    state.SkipWithError("no software renderer or font");
    return;
  }
  g_setup->renderer->PresentFrame(EngineFrame, nullptr);
  for (auto _ : state) g_setup->renderer->PresentFrame(EngineFrame, nullptr);
  // One glyph per six recorded vertices.
  state.counters["glyphs"] = static_cast<double>(g_setup->quads.size() / 6);
}

void AnchorFrame() {
  Setup& s = *g_setup;
  SDL_SetRenderDrawColor(s.sdl, 0, 0, 0, 255);
  SDL_RenderClear(s.sdl);
  int triangles = 0;
  auto flush = [&] {
    const MVertex* v = s.batch.data();
    // MVertex fields are passed by pointer and stride. Reading colours from &v->r requires r, g, b
    // and a to be four adjacent bytes in MVertex.
    SDL_RenderGeometryRaw(s.sdl, s.page, &v->x, sizeof(MVertex), reinterpret_cast<const SDL_Color*>(&v->r),
                          sizeof(MVertex), &v->u, sizeof(MVertex), triangles * 3, nullptr, 0, 0);
    triangles = 0;
  };
  for (size_t q = 0; q < s.quads.size(); q += 6) {
    // A batch is sent before the next glyph's two triangles would exceed the renderer's limit, so
    // no glyph is split across calls.
    if (triangles + 2 > kBatchTriangles) flush();
    for (int i = 0; i < 6; ++i) s.batch[triangles * 3 + i] = s.quads[q + i];
    triangles += 2;
  }
  // Sends the final partial batch.
  flush();
  SDL_RenderPresent(s.sdl);
}

void TextDrawAnchor(benchmark::State& state) {
  if (!Prepare()) {
    state.SkipWithError("no software renderer or font");
    return;
  }
  AnchorFrame();
  for (auto _ : state) AnchorFrame();
}

// Layout alone: the 100 texts measured in boxes narrow enough to wrap each into several lines.
void TextLayoutOnly(benchmark::State& state) {
  if (!Prepare()) {
    state.SkipWithError("no font");
    return;
  }
  MFontBitmapType* font = g_setup->fonts.Get(1);
  MTextLayoutParams p;
  // Assuming the font's 9-pixel advance, a 300 px width holds about 33 glyphs, so each 100-glyph
  // sentence wraps onto several lines.
  p.right = 300;
  float sink = 0;
  for (auto _ : state) {
    for (int i = 0; i < kTexts; ++i) sink += g_setup->layout->Measure(*font, kText, p).height;
  }
  benchmark::DoNotOptimize(sink);
  const double glyphs = static_cast<double>(state.iterations()) * kTexts * 100;
  // Time divided by glyphs * 1e-9 gives nanoseconds per glyph; 1 ms for 10,000 glyphs reports 100.
  state.counters["ns_per_glyph"] = benchmark::Counter(glyphs * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(TextDrawEngine)->Name("text_10k_soft:engine")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TextDrawAnchor)->Name("text_10k_soft:anchor")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TextLayoutOnly)->Name("text_layout_10k")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  // Requests linear filtering for textures created after this point.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_setup) {
    // The anchor's SDL objects are destroyed first, then the fonts, the renderer and the viewport.
    if (g_setup->page) SDL_DestroyTexture(g_setup->page);
    if (g_setup->sdl) SDL_DestroyRenderer(g_setup->sdl);
    if (g_setup->window) SDL_DestroyWindow(g_setup->window);
    g_setup->fonts.Clear();
    g_setup->renderer.reset();
    g_setup->viewport.reset();
    delete g_setup;
  }
  SDL_Quit();
  return 0;
}
