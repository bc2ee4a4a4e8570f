// MSoundAsset: a sound effect or a music stream of a scene's sound list, with its option flags.
#pragma once

#include <memory>

#include "assets/asset.h"
#include "assets/sound_player.h"

/// The per-sound settings that the scene layer, the built-ins and the sound control read and write.
struct MSoundSettings {
  bool isMusic = false;          // the name begins with "m_"
  bool isAmbient = false;        // "amb_"
  bool isVoice = false;          // "vo_"
  bool loop = false;             // option "L"
  bool randomSeek = false;       // option "R"
  bool interSceneEffect = false; // option "X": keeps playing across scene changes
  bool useSoundVolume = false;   // option "S"
  float volume = 1.0f;           // the volume used when the sound is played
  float fadeLevel = 0.0f;
  float fadeTarget = 1.0f;
  int fadeTicks = 0;
  float cfgVolume = 1.0f;        // the volume written in the option text
  float level = 0.0f;            // the level argument of `sound` and `voice`, only kept
};

class MSoundAsset : public MAsset {
 public:
  explicit MSoundAsset(const char* path) : MAsset(kAssetSound, path) {}

  void ReleaseContent() override;
  /// Reads the whole file and decodes it as music or as a chunk. Without audio, or for a file that
  /// cannot be decoded, the asset stays empty.
  bool Load() override;
  /// Halts the sound and frees the player.
  void Unload() override;

  /// Sets music, ambient and voice from the sound's name ("m_", "amb_", "vo_").
  void SetRolesFromName(const char* name);
  /// Reads an option text such as "0.5LRXS": an optional leading volume, then the letters L (loop),
  /// R (random seek), X (inter-scene effect) and S (use sound volume); other characters are ignored.
  /// A volume below 0 or above 1 is logged and kept.
  void ParseOptions(const char* text);

  /// Plays with the `loop` flag and `volume` (not the configured volume).
  void Play();
  bool IsPlaying() const { return m_player && m_player->IsPlaying(); }
  void Stop();
  /// Sets the mixer volume of the player (clamped to 0..1); `volume` itself is the caller's.
  void SetPlayerVolume(float volume);

  MSoundSettings& Settings() { return m_settings; }
  const MSoundSettings& Settings() const { return m_settings; }
  bool IsMusic() const { return m_settings.isMusic; }
  bool IsAmbient() const { return m_settings.isAmbient; }
  bool InterSceneEffect() const { return m_settings.interSceneEffect; }
  /// The player, or null while unloaded or when loading failed.
  MSoundPlayer* Player() const { return m_player.get(); }

 private:
  MSoundSettings m_settings;
  std::unique_ptr<MSoundPlayer> m_player;
};
