// Helpers of the video tests: fixture bytes, ffmpeg's reference frames, a thread-safe log capture, Ogg
// page checksums for patched headers, and waiting for the decoding thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assets/video_player.h"
#include "core/log.h"

inline std::string VideoFixture(const std::string& name) { return std::string(VELLOC_TEST_DATA) + "/video/" + name; }

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) out.insert(out.end(), chunk, chunk + n);
  std::fclose(f);
  return out;
}

/// Collects "[category] text" of every message, from any thread.
class VideoLogCapture {
 public:
  VideoLogCapture() { MLogSetObserver(&VideoLogCapture::Observe, this); }
  ~VideoLogCapture() { MLogSetObserver(nullptr, nullptr); }
  bool Contains(const std::string& part) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& line : m_lines) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::string All() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string all;
    for (const std::string& line : m_lines) all += line + "\n";
    return all;
  }

 private:
  static void Observe(int, const char* category, const char* text, void* user) {
    auto* self = static_cast<VideoLogCapture*>(user);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_lines.push_back(std::string("[") + category + "] " + text);
  }
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

/// Rewrites the checksum of the Ogg page starting at `page` (after a test patched its bytes).
inline void FixOggPageChecksum(std::vector<uint8_t>& bytes, size_t page) {
  size_t segments = bytes[page + 26];
  size_t length = 27 + segments;
  for (size_t i = 0; i < segments; ++i) length += bytes[page + 27 + i];
  for (int i = 0; i < 4; ++i) bytes[page + 22 + i] = 0;
  uint32_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc ^= uint32_t(bytes[page + i]) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
  }
  for (int i = 0; i < 4; ++i) bytes[page + 22 + i] = uint8_t(crc >> (8 * i));
}

/// The frames a player handed over, in order: loop, time, and a copy of the pixels of the last one.
struct FrameTrace {
  struct Entry {
    int loop;
    double time;
  };
  std::vector<Entry> taken;
  std::vector<uint32_t> lastPixels;

  static void Sink(const uint32_t* pixels, int width, int height, int loop, double time, void* user) {
    auto* self = static_cast<FrameTrace*>(user);
    self->taken.push_back({loop, time});
    self->lastPixels.assign(pixels, pixels + size_t(width) * size_t(height));
  }
};

/// Lets the decoding thread catch up with `clock`: asks for the current frame until nothing new came for
/// a while (the thread decodes two frames ahead, so a jump needs a few rounds).
inline void Settle(MVideoPlayer* player, double clock) {
  int quiet = 0;
  for (int round = 0; round < 2000 && quiet < 12; ++round) {
    quiet = player->CurrentFrame(clock, true) ? 0 : quiet + 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
