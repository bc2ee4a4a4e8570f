// MVideoAsset: a Theora video. Its player decodes on a thread of its own while the asset is loaded; the
// asset keeps the playback clock that the scene advances and the element's loop time.
#pragma once

#include <memory>

#include "assets/asset.h"
#include "assets/video_player.h"

/// Whether videos are read whole into memory before playing (the project's preload setting; on by
/// default). Process-wide, main thread.
void MVideoSetPreload(bool on);
bool MVideoPreload();

class MVideoAsset : public MAsset {
 public:
  explicit MVideoAsset(const char* path);
  ~MVideoAsset() override;

  /// Frees the player without logging.
  void ReleaseContent() override;
  /// Opens the video and starts its decoding thread. A looping video plays at once; one that does not
  /// loop waits for its first Start. False (asset empty, cause logged) on failure.
  bool Load() override;
  /// Stops and joins the decoding thread and frees the player.
  void Unload() override;

  /// The player while loaded, else null.
  MVideoPlayer* Player() const { return m_player.get(); }
  /// Loaded, marked playing, and not ended.
  bool IsPlaying() const;

  /// The loop time handed to the player at load (seconds; 0 or less: the stream's own length).
  void SetLoopTime(float seconds);
  float LoopTime() const { return m_loopTime; }

  /// Starts playing from the first frame (the clock back at 0).
  void Restart();
  /// Plays or pauses (the scene's per-update call); `advance` moves the clock by 0.01 s while playing.
  /// The first play of a video that does not loop starts it from the first frame.
  void Update(bool play, bool advance);
  /// The engine's pause: a paused video's clock stands still.
  void SetEnginePaused(bool paused) { m_enginePaused = paused; }
  bool EnginePaused() const { return m_enginePaused; }
  /// Picks the frame due at the clock and uploads it (see MVideoPlayer::CurrentFrame).
  bool CurrentFrame(bool upload);
  double Clock() const { return m_clock; }

 private:
  std::unique_ptr<MVideoPlayer> m_player;
  float m_loopTime = 0.0f;
  double m_clock = 0.0;
  int64_t m_ticks = 0;      // updates played since the last restart; the clock is ticks / 100
  bool m_playing = false;
  bool m_started = false;
  bool m_enginePaused = false;
};
