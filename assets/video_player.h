// MVideoPlayer: one loaded video. A decoding thread decodes frames ahead into two frame slots; the main
// thread picks the frame that is due at the element's playback clock and copies it into a streaming
// texture. The slots move between a free queue and a ready queue under the player's mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "assets/resource_archive.h"
#include "assets/video_decoder.h"
#include "render/texture.h"

/// Receives the frame the main thread picked instead of the texture upload (tests, tools).
using MVideoFrameSink = void (*)(const uint32_t* pixels, int width, int height, int loop, double time, void* user);

class MVideoPlayer {
 public:
  /// Opens `path` (a game path) and starts the decoding thread. `preload` reads the whole file into
  /// memory first (files inside pak archives are always read whole, since the thread must not share an
  /// archive's stream with the main thread). `loopTime` below or at 0 means the stream's own length.
  /// Null with the cause logged.
  static std::unique_ptr<MVideoPlayer> Open(const char* path, const MVideoNameFlags& flags, float loopTime,
                                            bool preload);
  /// Opens a video held in memory (copied). Same rules as Open.
  static std::unique_ptr<MVideoPlayer> OpenMemory(const char* name, const uint8_t* bytes, size_t size,
                                                  const MVideoNameFlags& flags, float loopTime);
  /// Stops the decoding thread (waiting while it is inside the decoder) and frees everything.
  ~MVideoPlayer();
  MVideoPlayer(const MVideoPlayer&) = delete;
  MVideoPlayer& operator=(const MVideoPlayer&) = delete;

  /// Main thread: drops late frames and, when the head of the ready queue is due at `clock` (seconds)
  /// and `upload` is set, copies it into the texture (or hands it to the sink). True when a new frame
  /// was taken. Marks the player ended once a finished video has nothing left to show.
  bool CurrentFrame(double clock, bool upload);
  /// Requests a restart from the first frame (the thread rewinds). Frames decoded before are dropped.
  void Restart();
  /// Requests that decoding go on from the first frame at or after `seconds` (within the first pass).
  void Seek(double seconds);

  bool Finished() const;
  bool Ended() const;
  /// Whether a frame was ever taken (the texture holds one).
  bool FrameAvailable() const { return m_frameAvailable; }
  /// The loop count and presentation time of the frame taken last (-1 before any).
  int ShownLoop() const { return m_shownLoop; }
  double ShownTime() const { return m_shownTime; }
  /// The loop time in use (the setting, or the stream's length once it is known; 0 before).
  double LoopTime() const;
  /// Changes the loop time (0 or less: the stream's own length).
  void SetLoopTime(double seconds);

  int FrameWidth() const { return m_frameWidth; }
  int FrameHeight() const { return m_frameHeight; }
  int PictureWidth() const { return m_pictureWidth; }
  double FrameDuration() const { return m_frameDuration; }
  bool HasAlpha() const { return m_hasAlpha; }
  bool Loops() const { return m_loop; }
  MTexture* Texture() { return &m_texture; }
  void SetFrameSink(MVideoFrameSink sink, void* user) {
    m_sink = sink;
    m_sinkUser = user;
  }

 private:
  static constexpr int kSlots = 2;
  struct Slot {
    std::unique_ptr<uint32_t[]> pixels;
    double time = -1.0;
    int loop = 0;
    int64_t granule = 0;
  };
  // A queue of at most two slot indices.
  struct Queue {
    int items[kSlots] = {0, 0};
    int count = 0;
    void Push(int slot) { items[count++] = slot; }
    int Pop() {
      int head = items[0];
      for (int i = 1; i < count; ++i) items[i - 1] = items[i];
      --count;
      return head;
    }
  };

  MVideoPlayer() : m_texture(kAccessStreaming) {}
  bool Start(const char* name, const MVideoNameFlags& flags, float loopTime);
  void Run();
  void ClearReady();

  MVideoDecoder m_decoder;     // the decoding thread's alone once it runs
  MResourceBytes m_bytes;      // the preloaded file
  std::string m_name;
  bool m_loop = false;
  bool m_hasAlpha = false;
  int m_frameWidth = 0, m_frameHeight = 0, m_pictureWidth = 0;
  double m_frameDuration = 0.0;
  double m_loopTimeSetting = 0.0;

  mutable std::mutex m_mutex;  // guards everything below up to the thread
  Slot m_slots[kSlots];
  Queue m_free, m_ready;
  int m_loopCount = 0;
  double m_streamLength = 0.0;  // end of the last frame, known after the first pass
  bool m_finished = false;
  bool m_ended = false;
  double m_seekTo = -1.0;       // a pending rewind: 0 restart, above 0 seek, -1 none
  uint32_t m_generation = 0;    // counts rewind requests; frames of an older one are dropped

  std::atomic<bool> m_stop{false};
  std::thread m_thread;

  // Main thread only.
  MTexture m_texture;
  bool m_frameAvailable = false;
  int m_shownLoop = -1;
  double m_shownTime = -1.0;
  MVideoFrameSink m_sink = nullptr;
  void* m_sinkUser = nullptr;
};
