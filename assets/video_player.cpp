#include "assets/video_player.h"

#include <chrono>
#include <cstring>

#include "core/log.h"
#include "render/renderer.h"

namespace {
constexpr const char* kCategory = "MVideoResource";
}

// ---------------------------------------------------------------------------------------------------------
// Opening

std::unique_ptr<MVideoPlayer> MVideoPlayer::Open(const char* path, const MVideoNameFlags& flags, float loopTime,
                                                 bool preload) {
  if (!path || !MVideoHasVideoExtension(path)) {
    MLog(kLogError, kCategory, "%s: not an Ogg video (.ogv or .ogg)", path ? path : "");
    return nullptr;
  }
  std::unique_ptr<MVideoPlayer> player(new MVideoPlayer);
  // A pak's files share the archive's stream, which the main thread reads too: only the plain data
  // folder is read from the decoding thread.
  if (preload || MResourceArchiveCount() > 0) {
    if (!MResourceReadWhole(path, &player->m_bytes, 0)) {
      MLog(kLogError, kCategory, "%s: cannot open the video", path);
      return nullptr;
    }
    player->m_decoder.SetSource(player->m_bytes.data.get(), player->m_bytes.size);
  } else {
    std::unique_ptr<MResourceFile> file;
    if (MResourceOpenFile(path, &file) != kResourceOk || !file) {
      MLog(kLogError, kCategory, "%s: cannot open the video", path);
      return nullptr;
    }
    player->m_decoder.SetSource(std::move(file));
  }
  if (!player->Start(path, flags, loopTime)) return nullptr;
  return player;
}

std::unique_ptr<MVideoPlayer> MVideoPlayer::OpenMemory(const char* name, const uint8_t* bytes, size_t size,
                                                       const MVideoNameFlags& flags, float loopTime) {
  std::unique_ptr<MVideoPlayer> player(new MVideoPlayer);
  player->m_bytes.data.reset(new uint8_t[size ? size : 1]);
  if (size) memcpy(player->m_bytes.data.get(), bytes, size);
  player->m_bytes.size = size;
  player->m_decoder.SetSource(player->m_bytes.data.get(), size);
  if (!player->Start(name, flags, loopTime)) return nullptr;
  return player;
}

bool MVideoPlayer::Start(const char* name, const MVideoNameFlags& flags, float loopTime) {
  m_name = name ? name : "";
  if (!m_decoder.Open(m_name.c_str(), flags)) return false;
  m_loop = flags.loop;
  m_hasAlpha = m_decoder.HasAlpha();
  m_frameWidth = m_decoder.FrameWidth();
  m_frameHeight = m_decoder.FrameHeight();
  m_pictureWidth = m_decoder.PictureWidth();
  m_frameDuration = m_decoder.FrameDuration();
  m_loopTimeSetting = loopTime > 0.0f ? double(loopTime) : 0.0;
  const size_t pixels = size_t(m_frameWidth) * size_t(m_frameHeight);
  for (Slot& slot : m_slots) slot.pixels.reset(new uint32_t[pixels]);
  m_free.Push(0);
  m_free.Push(1);
  m_texture.width = m_frameWidth;
  m_texture.height = m_frameHeight;
  m_texture.hasAlpha = m_hasAlpha ? 1 : 0;
  m_texture.plainPixels = 1;
  // A video that does not loop waits, finished, for its first restart.
  m_finished = !m_loop;
  m_ended = false;
  m_thread = std::thread([this] { Run(); });
  return true;
}

MVideoPlayer::~MVideoPlayer() {
  m_stop.store(true);
  if (m_thread.joinable()) m_thread.join();
}

// ---------------------------------------------------------------------------------------------------------
// The decoding thread

void MVideoPlayer::Run() {
  uint32_t generation;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    generation = m_generation;
  }
  double passEnd = 0.0;  // end of the last frame decoded in this pass
  int passFrames = 0;
  while (!m_stop.load(std::memory_order_relaxed)) {
    int slot = -1;
    double rewindTo = -1.0;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_seekTo >= 0.0) {
        rewindTo = m_seekTo;
        m_seekTo = -1.0;
        generation = m_generation;
        m_loopCount = 0;
        m_finished = false;
        m_ended = false;
      } else if (!m_finished && m_free.count > 0) {
        slot = m_free.Pop();
        generation = m_generation;
      }
    }
    if (rewindTo >= 0.0) {
      m_decoder.Rewind();
      passEnd = 0.0;
      passFrames = 0;
      // Frames that end before the seek position are decoded but not converted. A newer request or
      // the stop flag ends the skip; the next turn takes the request up.
      double time = 0.0;
      while (passEnd + m_frameDuration <= rewindTo + 1e-9 && !m_stop.load(std::memory_order_relaxed)) {
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          if (generation != m_generation) break;
        }
        if (!m_decoder.SkipFrame(&time)) break;
        passEnd = time + m_frameDuration;
        ++passFrames;
      }
      continue;
    }
    if (slot < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }

    Slot& target = m_slots[slot];
    double time = 0.0;
    int64_t granule = 0;
    bool decoded = m_decoder.DecodeFrame(target.pixels.get(), &time, &granule);
    bool rewind = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (generation != m_generation) {
        m_free.Push(slot);  // decoded for a position given up since; the request comes next turn
        continue;
      }
      if (decoded) {
        target.time = time;
        target.loop = m_loopCount;
        target.granule = granule;
        m_ready.Push(slot);
        passEnd = time + m_frameDuration;
        ++passFrames;
        continue;
      }
      m_free.Push(slot);
      if (m_loopCount == 0 && m_streamLength <= 0.0) m_streamLength = passEnd;
      if (m_loop && passFrames > 0 && !m_decoder.Failed()) {
        ++m_loopCount;
        rewind = true;
      } else {
        m_finished = true;
      }
    }
    if (rewind) {
      m_decoder.Rewind();
      passEnd = 0.0;
      passFrames = 0;
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Main thread

void MVideoPlayer::ClearReady() {
  while (m_ready.count > 0) m_free.Push(m_ready.Pop());
}

void MVideoPlayer::Restart() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_seekTo = 0.0;
  ++m_generation;
  ClearReady();
  m_loopCount = 0;
  m_finished = false;
  m_ended = false;
  m_shownLoop = -1;
  m_shownTime = -1.0;
}

void MVideoPlayer::Seek(double seconds) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_seekTo = seconds > 0.0 ? seconds : 0.0;
  ++m_generation;
  ClearReady();
  m_loopCount = 0;
  m_finished = false;
  m_ended = false;
}

bool MVideoPlayer::Finished() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_finished;
}

bool MVideoPlayer::Ended() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_ended;
}

double MVideoPlayer::LoopTime() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_loopTimeSetting > 0.0 ? m_loopTimeSetting : m_streamLength;
}

void MVideoPlayer::SetLoopTime(double seconds) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_loopTimeSetting = seconds > 0.0 ? seconds : 0.0;
}

bool MVideoPlayer::CurrentFrame(double clock, bool upload) {
  int slot = -1;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const double loopTime = m_loopTimeSetting > 0.0 ? m_loopTimeSetting : m_streamLength;
    // Frame times come from divisions: a frame due at 0.7 must show at the clock's 0.7.
    auto due = [&](int index) { return m_slots[index].loop * loopTime + m_slots[index].time - 1e-6; };
    // Late frames are dropped while a later one is due too: the last one due stays.
    while (m_ready.count >= 2 && due(m_ready.items[1]) <= clock) m_free.Push(m_ready.Pop());
    if (m_ready.count > 0 && upload && due(m_ready.items[0]) <= clock) slot = m_ready.items[0];
    // Without drawing, the last frame of a finished video goes once its own time is over, so that the
    // video ends even where nobody looks at it.
    if (!upload && m_finished && m_ready.count == 1 && due(m_ready.items[0]) + m_frameDuration <= clock)
      m_free.Push(m_ready.Pop());
    if (m_ready.count == 0 && m_finished) m_ended = true;
  }
  if (slot < 0) return false;
  // The slot stays in the ready queue while its pixels are read: only this thread takes it out, and
  // the decoding thread writes only slots of the free queue.
  const Slot& shown = m_slots[slot];
  if (m_sink) {
    m_sink(shown.pixels.get(), m_frameWidth, m_frameHeight, shown.loop, shown.time, m_sinkUser);
  } else if (MRenderer* renderer = MRenderer::Get()) {
    if (renderer->HasDevice()) renderer->Upload(&m_texture, shown.pixels.get(), m_frameWidth, m_frameHeight);
  }
  m_frameAvailable = true;
  m_shownLoop = shown.loop;
  m_shownTime = shown.time;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_ready.count > 0 && m_ready.items[0] == slot) m_free.Push(m_ready.Pop());
  return true;
}
