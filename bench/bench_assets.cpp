// Asset manager costs: the bookkeeping of deferred batches, and loading small PNG images from a pak
// against decoding the same files with libpng alone.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "assets/asset_image.h"
#include "assets/asset_manager.h"
#include "assets/pak_writer.h"
#include "assets/resource_archive.h"
#include "core/system.h"
#include "render/renderer.h"
#include "render/viewport.h"

namespace {

constexpr int kBatchAssets = 10000;
constexpr int kPngAssets = 200;
constexpr int kPngSize = 32;

std::vector<std::string> BatchPaths() {
  std::vector<std::string> paths;
  for (int i = 0; i < kBatchAssets; ++i) paths.push_back("data/scene" + std::to_string(i / 100) + "/img" + std::to_string(i) + ".png");
  return paths;
}

// Two deferred batches per iteration: one acquires every asset (by path), one releases them all. No
// renderer exists, so the loads at the end of the first batch touch no file.
void AssetBatches(benchmark::State& state) {
  std::vector<std::string> paths = BatchPaths();
  MAssetManager manager;
  for (const std::string& path : paths) manager.Get(kAssetImage, path.c_str());
  for (auto _ : state) {
    manager.BeginDeferred();
    for (const std::string& path : paths) manager.Acquire(manager.Find(kAssetImage, path.c_str()));
    manager.EndDeferred();
    manager.BeginDeferred();
    for (const std::string& path : paths) manager.Release(manager.Find(kAssetImage, path.c_str()));
    manager.EndDeferred();
  }
  state.SetItemsProcessed(state.iterations() * kBatchAssets * 2);
}
BENCHMARK(AssetBatches)->Name("asset_batches_10000:engine")->Unit(benchmark::kMicrosecond);

// The same counting with a standard hash map of paths to counts.
void AssetBatchesAnchor(benchmark::State& state) {
  std::vector<std::string> paths = BatchPaths();
  std::unordered_map<std::string, int> counts;
  for (const std::string& path : paths) counts[path] = 0;
  for (auto _ : state) {
    for (const std::string& path : paths) ++counts.find(path)->second;
    for (const std::string& path : paths) --counts.find(path)->second;
    benchmark::DoNotOptimize(counts);
  }
  state.SetItemsProcessed(state.iterations() * kBatchAssets * 2);
}
BENCHMARK(AssetBatchesAnchor)->Name("asset_batches_10000:anchor")->Unit(benchmark::kMicrosecond);

// ---- 200 small PNG files: a folder of plain files and a pak holding the same files ----

struct PngSet {
  std::string folder;
  std::vector<std::string> names;  // "data/img/N.png"
  bool ok = false;
};

PngSet* g_pngs = nullptr;

const PngSet& Pngs() {
  if (g_pngs) return *g_pngs;
  g_pngs = new PngSet([] {
    PngSet s;
    char pattern[] = "/tmp/velloc_bench_assets_XXXXXX";
    if (!mkdtemp(pattern)) return s;
    s.folder = pattern;
    std::string images = s.folder + "/files/data/img";
    if (std::system(("mkdir -p '" + images + "'").c_str()) != 0) return s;
    std::vector<uint32_t> pixels(kPngSize * kPngSize);
    std::vector<MPakEntry> entries;
    for (int i = 0; i < kPngAssets; ++i) {
      for (int p = 0; p < kPngSize * kPngSize; ++p) pixels[p] = 0xff000000u | static_cast<uint32_t>((p * 2654435761u + i * 40503u) & 0xffffff);
      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      image.width = kPngSize;
      image.height = kPngSize;
      image.format = PNG_FORMAT_RGBA;
      std::string name = "data/img/" + std::to_string(i) + ".png";
      std::string file = s.folder + "/files/" + name;
      if (!png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr)) return s;
      s.names.push_back(name);
      entries.push_back(MPakEntry{name, "", file});
    }
    s.ok = MWritePak((s.folder + "/data.pak").c_str(), MPakKind::kZip, entries, "");
    return s;
  }());
  return *g_pngs;
}

// Loads the 200 images as assets from the pak (archive lookup, inflate, decode, upload to the software
// device) and releases them again.
void PngAssets(benchmark::State& state) {
  const PngSet& set = Pngs();
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  if (!set.ok || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("no fixtures or no video");
    return;
  }
  {
    // An empty base folder: only the pak can answer.
    std::string base = set.folder + "/base";
    std::system(("mkdir -p '" + base + "'").c_str());
    MSystem::Get().SetBaseFolder(base.c_str());
    MAddResourceArchive((set.folder + "/data.pak").c_str(), 0, "");
    MViewport viewport;
    MRenderer renderer;
    if (!viewport.CreateWindow(64, 64, 64, 64, false) || !renderer.Create(&viewport)) {
      state.SkipWithError("no renderer");
    } else {
      MAssetManager manager;
      std::vector<MAsset*> assets;
      for (const std::string& name : set.names) assets.push_back(manager.Get(kAssetImage, name.c_str()));
      for (auto _ : state) {
        for (MAsset* asset : assets) manager.Acquire(asset);
        if (!static_cast<MImageAsset*>(assets.back())->Texture()) state.SkipWithError("image not loaded");
        for (MAsset* asset : assets) manager.Release(asset);
      }
      state.SetItemsProcessed(state.iterations() * kPngAssets);
    }
    MRemoveAllResourceArchives();
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(PngAssets)->Name("png_assets_200:engine")->Unit(benchmark::kMillisecond);

// Reads each plain file and decodes it with libpng's simplified reader.
void PngAnchor(benchmark::State& state) {
  const PngSet& set = Pngs();
  if (!set.ok) {
    state.SkipWithError("no fixtures");
    return;
  }
  std::vector<uint8_t> bytes, pixels;
  for (auto _ : state) {
    for (const std::string& name : set.names) {
      FILE* f = std::fopen((set.folder + "/files/" + name).c_str(), "rb");
      if (!f) continue;
      std::fseek(f, 0, SEEK_END);
      bytes.resize(static_cast<size_t>(std::ftell(f)));
      std::fseek(f, 0, SEEK_SET);
      size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      if (!png_image_begin_read_from_memory(&image, bytes.data(), got)) continue;
      image.format = PNG_FORMAT_BGRA;
      pixels.resize(PNG_IMAGE_SIZE(image));
      png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
      benchmark::DoNotOptimize(pixels.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kPngAssets);
}
BENCHMARK(PngAnchor)->Name("png_assets_200:anchor")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_pngs && !g_pngs->folder.empty()) std::system(("rm -rf '" + g_pngs->folder + "'").c_str());
  return 0;
}
