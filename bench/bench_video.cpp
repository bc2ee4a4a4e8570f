// Decoding a 1280x720 Theora video to ARGB frames with the engine's reader against a plain libtheora +
// libyuv loop over the same bytes, and the main thread's cost per frame to pick a decoded frame and upload
// it on the software device against a bare texture upload of the same pixels. The video is made with
// ffmpeg into /tmp on first use (skipped without ffmpeg).
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <libyuv/convert_argb.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "assets/video_decoder.h"
#include "assets/video_player.h"
#include "render/renderer.h"
#include "render/viewport.h"

namespace {

// kWidth and kHeight size every pixel buffer and the window, so they have to match the 1280x720
// size in the video command below, because each decoded frame is written whole into a buffer sized
// from them.
constexpr int kWidth = 1280, kHeight = 720, kFrames = 30;

// The bytes are loaded once per process through the function-local static. An empty vector means
// the file neither existed nor could be made, and each benchmark then skips. A file already in
// /tmp is reused as it is on later runs.
const std::vector<uint8_t>& Video() {
  static std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> out;
    const char* path = "/tmp/velloc_bench_720p.ogv";
    FILE* f = fopen(path, "rb");
    if (!f) {
      // ffmpeg's testsrc2 pattern at 30 fps, cut to 30 frames and encoded with libtheora. A
      // nonzero exit status leaves the vector empty.
      std::string command = std::string("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1280x720:r=30 ") +
                            "-frames:v 30 -c:v libtheora -q:v 6 " + path;
      if (std::system(command.c_str()) != 0) return out;
      f = fopen(path, "rb");
      if (!f) return out;
    }
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) out.insert(out.end(), chunk, chunk + n);
    fclose(f);
    return out;
  }();
  return bytes;
}

// Each iteration opens a fresh decoder over the same bytes and decodes the whole stream, so the
// time covers header parsing as well as every frame. `frames` adds up over all iterations, which
// makes the items rate frames per second.
void DecodeEngine(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = Video();
  if (bytes.empty()) return state.SkipWithError("no ffmpeg to make the video");
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
  int frames = 0;
  for (auto _ : state) {
    MVideoDecoder decoder;
    decoder.SetSource(bytes.data(), bytes.size());
    if (!decoder.Open("bench.ogv", MVideoNameFlags())) return state.SkipWithError("cannot open");
    double time;
    int64_t granule;
    while (decoder.DecodeFrame(pixels.data(), &time, &granule)) ++frames;
    // Keeps the compiler from dropping the pixel writes, which nothing else reads.
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(frames);
}

// The reference: the usual libogg / libtheora loop with libyuv's conversion, nothing checked.
void DecodeAnchor(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = Video();
  if (bytes.empty()) return state.SkipWithError("no ffmpeg to make the video");
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
  int frames = 0;
  for (auto _ : state) {
    ogg_sync_state sync;
    ogg_stream_state stream;
    ogg_sync_init(&sync);
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    size_t position = 0;
    // Feeds the sync layer at most 4096 bytes per call, like a file read loop. It returns false
    // once every byte has been handed over, which ends the outer loop after the last pages are
    // drained.
    auto read = [&] {
      size_t count = std::min<size_t>(4096, bytes.size() - position);
      if (!count) return false;
      char* buffer = ogg_sync_buffer(&sync, long(count));
      memcpy(buffer, bytes.data() + position, count);
      ogg_sync_wrote(&sync, long(count));
      position += count;
      return true;
    };
    ogg_page page;
    ogg_packet packet;
    bool streamReady = false;
    int headers = 0;
    th_dec_ctx* decoder = nullptr;
    while (read()) {
      while (ogg_sync_pageout(&sync, &page) > 0) {
        // Every page goes into the stream made from the first page's serial number;
        // ogg_stream_pagein refuses pages with another serial.
        if (!streamReady) {
          ogg_stream_init(&stream, ogg_page_serialno(&page));
          streamReady = true;
        }
        ogg_stream_pagein(&stream, &page);
        while (ogg_stream_packetout(&stream, &packet) > 0) {
          // A Theora stream starts with exactly three header packets; the decoder can be allocated
          // only after the third.
          if (headers < 3) {
            th_decode_headerin(&info, &comment, &setup, &packet);
            if (++headers == 3) decoder = th_decode_alloc(&info, setup);
            continue;
          }
          ogg_int64_t granule;
          // Any nonzero result, including a duplicate-frame report, skips the conversion, so such
          // packets are not counted as frames.
          if (th_decode_packetin(decoder, &packet, &granule) != 0) continue;
          th_ycbcr_buffer planes;
          th_decode_ycbcr_out(decoder, planes);
          // ARGB rows are kWidth * 4 = 5120 bytes apart in the output buffer.
          libyuv::I420ToARGB(planes[0].data, planes[0].stride, planes[1].data, planes[1].stride, planes[2].data,
                             planes[2].stride, reinterpret_cast<uint8_t*>(pixels.data()), kWidth * 4, kWidth,
                             kHeight);
          ++frames;
        }
      }
    }
    benchmark::DoNotOptimize(pixels.data());
    // Teardown runs inside every iteration, so the anchor pays for cleanup just as the engine pays
    // for its decoder's destructor.
    if (decoder) th_decode_free(decoder);
    th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
    if (streamReady) ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
  }
  state.SetItemsProcessed(frames);
}

// One window and renderer, built on the first Make and shared by both frame benchmarks. The hint
// selects SDL's software renderer and has to be set before anything is created.
struct SoftRenderer {
  std::unique_ptr<MViewport> viewport;
  std::unique_ptr<MRenderer> renderer;
  bool Make() {
    if (renderer) return true;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    viewport.reset(new MViewport);
    if (!viewport->CreateWindow(kWidth, kHeight, kWidth, kHeight, false)) return false;
    renderer.reset(new MRenderer);
    return renderer->Create(viewport.get());
  }
};
SoftRenderer g_soft;

// Each iteration moves the clock on by one 30 fps frame and sleeps 12 ms while timing is paused,
// so only the CurrentFrame call is measured. frames_taken counts the calls that returned a frame.
void FrameEngine(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = Video();
  if (bytes.empty()) return state.SkipWithError("no ffmpeg to make the video");
  if (!g_soft.Make()) return state.SkipWithError("no software renderer");
  auto player = MVideoPlayer::OpenMemory("bench_loop_.ogv", bytes.data(), bytes.size(),
                                         MVideoFlagsFromName("bench_loop_.ogv"), 0.0f);
  if (!player) return state.SkipWithError("cannot open");
  double clock = 0.0;
  int taken = 0;
  for (auto _ : state) {
    // The decoding thread gets the time it needs outside the measurement.
    state.PauseTiming();
    clock += 1.0 / 30.0;
    std::this_thread::sleep_for(std::chrono::milliseconds(12));
    state.ResumeTiming();
    taken += player->CurrentFrame(clock, true) ? 1 : 0;
  }
  state.counters["frames_taken"] = taken;
}

// The same paused sleep as FrameEngine, measuring only a full 1280x720 upload of one
// constant-filled buffer into a single streaming texture reused across iterations.
void FrameAnchor(benchmark::State& state) {
  if (!g_soft.Make()) return state.SkipWithError("no software renderer");
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0xFF336699u);
  MTexture texture(kAccessStreaming);
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(12));
    state.ResumeTiming();
    g_soft.renderer->Upload(&texture, pixels.data(), kWidth, kHeight);
  }
}

}  // namespace

// The decode benchmarks are timed by wall clock, so work done on threads other than the benchmark
// thread counts too. The frame benchmarks run a fixed 200 iterations.
BENCHMARK(DecodeEngine)->Name("video_decode_720p:engine")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodeAnchor)->Name("video_decode_720p:anchor")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FrameEngine)->Name("video_frame_720p:engine")->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(FrameAnchor)->Name("video_frame_720p:anchor")->Unit(benchmark::kMicrosecond)->Iterations(200);

int main(int argc, char** argv) {
  // Video has to be initialised before any benchmark, because Make creates a window; if it cannot
  // be, nothing runs.
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The renderer goes before its viewport, and both go before SDL_Quit, since the global would
  // otherwise outlive SDL.
  g_soft.renderer.reset();
  g_soft.viewport.reset();
  SDL_Quit();
  return 0;
}
