/*
 * Keeps a video's player and the playback clock the scene drives. Load opens the player and starts
 * looping videos at once. Update either pauses, starts a first play through Restart, or advances
 * the tick count. CurrentFrame asks the player for the frame due at the clock.
 */
#include "assets/asset_video.h"

namespace {
// Read by each later Load; changing it does not touch a player already open.
bool gPreload = true;
}

void MVideoSetPreload(bool on) { gPreload = on; }
bool MVideoPreload() { return gPreload; }

MVideoAsset::MVideoAsset(const char* path) : MAsset(kAssetVideo, path) {}

MVideoAsset::~MVideoAsset() = default;

void MVideoAsset::ReleaseContent() {
  m_player.reset();
  m_playing = false;
  m_started = false;
}

bool MVideoAsset::Load() {
  if (MAssetLogging().image) MAssetLogTraffic(true, m_path);
  ReleaseContent();
  MVideoNameFlags flags = MVideoFlagsFromName(m_path);
  m_player = MVideoPlayer::Open(m_path, flags, m_loopTime, gPreload);
  if (!m_player) return false;
  m_clock = 0.0;
  m_ticks = 0;
  m_playing = flags.loop;
  m_started = flags.loop;
  return true;
}

void MVideoAsset::Unload() {
  if (MAssetLogging().image) MAssetLogTraffic(false, m_path);
  ReleaseContent();
}

void MVideoAsset::SetLoopTime(float seconds) {
  m_loopTime = seconds;
  if (m_player) m_player->SetLoopTime(seconds);
}

bool MVideoAsset::IsPlaying() const { return m_playing && m_player && !m_player->Ended(); }

void MVideoAsset::Restart() {
  if (!m_player) return;
  m_player->Restart();
  m_clock = 0.0;
  m_ticks = 0;
  m_playing = true;
  m_started = true;
}

void MVideoAsset::Update(bool play, bool advance) {
  if (!m_player) return;
  if (!play) {
    m_playing = false;
    return;
  }
  if (!m_started) {
    Restart();
    // The first play only restarts; the clock starts moving on the next update.
    return;
  }
  m_playing = true;
  // Counting whole updates keeps the clock exact: 0.01 added up drifts off the frame times.
  if (advance && !m_enginePaused) {
    // After 150 advancing updates the clock is exactly 1.5; a paused engine leaves the video
    // marked playing but stops the count.
    m_clock = double(++m_ticks) / 100.0;
    // Late frames go and the end is noticed even while the element is not drawn.
    m_player->CurrentFrame(m_clock, false);
  }
}

bool MVideoAsset::CurrentFrame(bool upload) {
  if (!m_player) return false;
  return m_player->CurrentFrame(m_clock, upload);
}
