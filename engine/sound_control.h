// MSoundControl: what scripts play through `music`, `ambient`, `sound` and `voice`. One current music
// with a fade-driven state machine, one current ambient sound, one current voice, the playing list whose
// levels are faded every tick and the delayed list. Every volume that reaches the mixer passes one rule
// (SoundLevel): the configured volume x the requested volume x the category volumes (engine variable,
// player option, game tuning) x the transition fade x the zoom and item slots' opening.
//
// The engine fills the mix inputs (MSoundMix) before each step and each built-in; tests fill them by
// hand and install their own MSoundBackend. Per-tick work allocates nothing: both lists are fixed arrays.
// Invariants: no sound reaches the mixer above 1 or below 0; every negative, non-number or infinite
// volume, fade or delay counts as 0; a released scene leaves no sound in either list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/value.h"

class MScene;
class MSoundAsset;
struct MSceneSound;

/// The volume categories.
enum MSoundCategory : int { kSoundMusic = 0, kSoundAmbient = 1, kSoundEffect = 2, kSoundVoice = 3, kSoundCategories = 4 };

/// What the control does to a sound; the default plays through the sound asset and the asset manager.
class MSoundBackend {
 public:
  virtual ~MSoundBackend() = default;
  virtual void Acquire(MSoundAsset* asset);
  virtual void Release(MSoundAsset* asset);
  /// Starts with the asset's loop flag and its `volume` setting.
  virtual void Start(MSoundAsset* asset);
  virtual void Stop(MSoundAsset* asset);
  virtual bool IsPlaying(const MSoundAsset* asset) const;
  /// The level that reaches the mixer (0..1).
  virtual void SetMixerVolume(MSoundAsset* asset, float volume);
};

/// The inputs of the volume rule, refreshed by the engine before the step and the built-ins.
struct MSoundMix {
  float global[kSoundCategories] = {1, 1, 1, 1};  // Global_*_volume (non-numbers count as 0)
  float option[kSoundCategories] = {0.7f, 0.7f, 0.7f, 0.7f};  // the player's options
  float tuning[kSoundCategories] = {1, 1, 1, 1};  // global_*_volume of the tuning block
  float backgroundVolume = 0.5f;                  // background_volume of the tuning block
  float transitionFade = 1.0f;                    // the scene transition's fade value
  bool ambientKept = false;                       // a running transition keeps the current ambient
  const MScene* gameScene = nullptr;              // the `game` scene (never dimmed by the slots)
  const MScene* zoomScene = nullptr;              // the play scene's open zoom scene
  float zoomFraction = 0.0f;
  const MScene* itemScene = nullptr;              // the scene open in the play scene's item slot
  float itemFraction = 0.0f;
  float playMusicVolume = 1.0f;                   // the play scene's music_volume
};

/// A number argument or 0: negative, non-number, NaN and infinite values all count as 0.
double MSoundNumber(const MValue& value, double fallback);
/// Seconds as ticks (x 100, rounded half away from zero), clamped to 0 .. 10,000,000.
int MSoundTicks(const MValue& seconds);

class MSoundControl {
 public:
  static constexpr int kMaxPlaying = 256;
  static constexpr int kMaxDelayed = 1024;
  enum MusicState : int { kMusicIdle = 0, kMusicPlaying = 1, kMusicFadingOut = 2 };

  struct Delayed {
    int ticks = 0;
    MSceneSound* sound = nullptr;
    float volume = 0.0f;
  };

  /// `backend` null: the default backend (owned). Otherwise not owned.
  explicit MSoundControl(MSoundBackend* backend = nullptr);
  ~MSoundControl();
  MSoundControl(const MSoundControl&) = delete;
  MSoundControl& operator=(const MSoundControl&) = delete;

  MSoundMix& Mix() { return m_mix; }

  /// The volume rule for a sound that is not music: the level sent to the mixer for `requested`.
  float SoundLevel(const MSceneSound* sound, float requested) const;
  /// Sets the sound's requested volume and sends its level to the mixer.
  void SetVolume(MSceneSound* sound, float requested);

  // ---- what the built-ins do
  void Music(MSceneSound* sound, const MValue& fadeSeconds);
  void Ambient(MSceneSound* sound);
  /// `target` a sound or an array of sounds.
  void Sound(const MValue& target, const MValue& volume, const MValue& delay, const MValue& fade, const MValue& level);
  void Voice(const MValue& target, const MValue& volume, const MValue& delay, const MValue& level);

  // ---- the engine
  /// The per-tick step: the fader, the delayed list, the music.
  void Step();
  /// The first work of a scene switch: every playing sound stops except the inter-scene ones and, while
  /// the music stays, the current ambient sound.
  void StopForSwitch(bool musicChanges);
  /// Stops the playing sounds of `scene` (it closed or was released).
  void StopSceneSounds(const MScene* scene);
  /// Drops the delayed sounds of `scene`.
  void DropDelayedSounds(const MScene* scene);
  /// Halts everything and forgets every sound (the engine goes).
  void StopAll();

  // ---- state (tests, the bench)
  MSceneSound* CurrentMusic() const { return m_music; }
  MSceneSound* NextMusic() const { return m_nextMusic; }
  int MusicState() const { return m_musicState; }
  float MusicFade() const { return m_musicFade; }
  int MusicFadeLength() const { return m_musicFadeLength; }
  float MusicVolumeApplied() const { return m_musicVolume; }
  MSceneSound* CurrentAmbient() const { return m_ambient; }
  MSceneSound* CurrentVoice() const { return m_voice; }
  int PlayingCount() const { return m_playingCount; }
  MSceneSound* PlayingAt(int i) const { return m_playing[i]; }
  int DelayedCount() const { return m_delayedCount; }
  const Delayed& DelayedAt(int i) const { return m_delayed[i]; }
  bool IsInPlayingList(const MSceneSound* sound) const;

 private:
  void PlayOne(MSceneSound* sound, float volume, int delay, int fade, float level, bool isVoice);
  void AddPlaying(MSceneSound* sound);
  void RemovePlayingAt(int i);
  void RemovePlaying(const MSceneSound* sound);
  void StartSound(MSceneSound* sound);
  void ApplyMusic();
  void EnsureAcquired(MSceneSound* sound);

  MSoundBackend m_defaultBackend;
  MSoundBackend* m_backend;
  MSoundMix m_mix;
  MSceneSound* m_music = nullptr;
  MSceneSound* m_nextMusic = nullptr;
  int m_musicState = kMusicIdle;
  int m_musicFadeLength = 0;
  float m_musicFade = 0.0f;
  float m_musicVolume = 0.0f;
  MSceneSound* m_ambient = nullptr;
  MSceneSound* m_voice = nullptr;
  MSceneSound* m_playing[kMaxPlaying] = {};
  int m_playingCount = 0;
  Delayed m_delayed[kMaxDelayed];
  int m_delayedCount = 0;
};

/// Installs `music`, `ambient`, `sound` and `voice`, acting on the running engine's sound control.
void MInstallSoundBuiltins();
