// Sound and music on SDL_mixer: the audio device, the engine's ownership of mixing channels 1-31 and
// MSoundPlayer, the decoded sound (a chunk) or music stream of one sound asset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assets/resource_archive.h"

struct _Mix_Music;
struct Mix_Chunk;

/// Opens the audio device and the mixer (44,100 Hz, signed 16-bit, stereo, 2,048-sample buffer),
/// allocates 32 mixing channels, installs the channel-finished callback and clears the channel owners.
/// Without an audio device it logs "could not initialize! SDL_Error: %s" once and returns false: every
/// later load fails quietly and the game plays silently. MGame calls it once at start-up.
bool MSoundOpenAudio();
/// Halts everything and closes the mixer and the audio device (MGame, at exit).
void MSoundCloseAudio();
/// Whether the mixer is open.
bool MSoundAudioOpen();

/// Acts on the channels that finished since the last call: their owners lose the channel. The mixer's
/// callback only records which channel finished; the main thread calls this once per engine update.
void MSoundUpdate();

/// The millisecond clock behind the restart guard; tests install their own (null: SDL's tick count).
using MSoundClock = uint64_t (*)();
void MSoundSetClock(MSoundClock clock);

class MSoundPlayer;
/// The player that owns mixing channel 1-31, or null (also for other channel numbers).
MSoundPlayer* MSoundChannelOwner(int channel);

/// Volumes reach the mixer as volume x 128 truncated, the volume clamped to 0..1 first (a negative
/// value would only ask the mixer for the current volume).
int MSoundMixerVolume(float volume);

class MSoundPlayer {
 public:
  static constexpr int kChannels = 32;
  static constexpr uint64_t kRestartGuardMs = 100;

  MSoundPlayer() = default;
  /// Stops the sound and frees the chunk or music.
  ~MSoundPlayer();
  MSoundPlayer(const MSoundPlayer&) = delete;
  MSoundPlayer& operator=(const MSoundPlayer&) = delete;

  /// Decodes a whole sound file: a music stream (which keeps `file` and reads from it while it plays)
  /// or a chunk. Returns false when the mixer is not open or the file cannot be decoded.
  bool Open(MResourceBytes file, bool music, const char* path);

  /// Starts the sound: music replaces the music playing; a chunk takes a channel (the one it already
  /// plays on, a free one, or one whose sound does not loop) unless it was started within the last
  /// 100 ms. Does nothing when no channel is free.
  void Play(bool loop, float volume);
  /// Music: this player's music is the one playing; chunk: its channel is still playing.
  bool IsPlaying() const;
  /// Halts the sound and gives its channel up.
  void Stop();
  /// Sets the music or chunk volume (clamped to 0..1).
  void SetVolume(float volume);

  bool IsMusic() const { return m_music != nullptr; }
  bool HasSound() const { return m_music || m_chunk; }
  /// The channel the chunk was last started on, or -1.
  int Channel() const { return m_channel; }
  /// Milliseconds of the last start, 0 when stopped.
  uint64_t StartTime() const { return m_startTime; }
  bool Looping() const { return m_looping; }

 private:
  friend void MSoundUpdate();
  friend void MSoundCloseAudio();
  void PlayMusic(bool loop, float volume);
  void PlayChunk(bool loop, float volume);
  int ChooseChannel() const;
  void StopChunk();
  void Forget();

  MResourceBytes m_file;
  Mix_Chunk* m_chunk = nullptr;
  _Mix_Music* m_music = nullptr;
  int m_channel = -1;
  uint64_t m_startTime = 0;
  bool m_looping = false;
};
