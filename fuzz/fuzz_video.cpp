// Fuzzes the Ogg/Theora reading path: finding the Theora stream, its headers and sizes, decoding and
// converting frames with each kind of transparency, and rewinding. The first byte picks the name flags.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "assets/video_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kNames[] = {"fuzz.ogv", "fuzz_va.ogv", "fuzz_ga.ogv", "fuzz_loop_.ogv"};
  const char* name = kNames[data[0] & 3];
  MVideoDecoder decoder;
  decoder.SetSource(data + 1, size - 1);
  if (!decoder.Open(name, MVideoFlagsFromName(name))) return 0;
  std::unique_ptr<uint32_t[]> pixels(new uint32_t[size_t(decoder.FrameWidth()) * size_t(decoder.FrameHeight())]);
  double time = 0.0;
  int64_t granule = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (int frame = 0; frame < 64 && decoder.DecodeFrame(pixels.get(), &time, &granule); ++frame) {
    }
    decoder.Rewind();
    decoder.SkipFrame(&time);
  }
  return 0;
}
