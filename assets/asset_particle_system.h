// MParticleSystemAsset: a ".particles" definition; a composite that holds its images. The file is a
// short line-oriented text: the first character of a line's first word selects an option, the words
// after it are its values. The asset reads it, writes it back (save_ps) and lets scripts change and read
// single options (set_ps_option, get_ps_option) in the units the file uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assets/asset.h"
#include "assets/asset_image.h"

/// Start min, start max, end min, end max of a value drawn per particle and interpolated over time.
struct MParticleRange {
  float startMin = 0.0f, startMax = 0.0f, endMin = 0.0f, endMax = 0.0f;
};

/// The values of a particle system in the units the emitter uses (times in hundredths of a second,
/// velocity per tick, wind per tick squared, colours 0-1).
struct MParticleValues {
  int minStartTime = 0;
  int maxStartTime = 0;
  int emitTime = 100;
  int lifeTime = 0;
  float emitRateMin = 10.0f, emitRateMax = 10.0f;
  float emitCountMin = 1.0f, emitCountMax = 1.0f;
  int totalParticles = 0;
  int shape = 0;
  float sizeXMax = 0.0f, sizeXMin = 0.0f;  // emitter size
  float sizeYMax = 0.0f, sizeYMin = 0.0f;
  MParticleRange direction, velocity, sizeX, sizeY, angle;
  float windX = 0.0f, windY = 0.0f;
  int particleLifeMin = 100, particleLifeMax = 100;
  float red[2] = {1.0f, 1.0f};  // from, to
  float green[2] = {1.0f, 1.0f};
  float blue[2] = {1.0f, 1.0f};
  float alpha[2] = {1.0f, 1.0f};
  float fadeIn = 0.25f, fadeOut = 0.25f;
  uint32_t flags = 0;  // bit (letter - 'A') per option letter

  bool Flag(char letter) const { return letter >= 'A' && letter <= 'Z' && (flags >> (letter - 'A') & 1u); }
  void SetFlag(char letter, bool on) {
    if (letter < 'A' || letter > 'Z') return;
    const uint32_t bit = 1u << (letter - 'A');
    flags = on ? flags | bit : flags & ~bit;
  }
};

/// The folder of particle files and of the images they name.
constexpr const char* kParticleFolder = "data/_interface/particles";

class MParticleSystemAsset : public MAsset {
 public:
  /// Values that scripts may set through set_ps_option are kept within these bounds.
  static constexpr float kMaxMagnitude = 1.0e7f;

  explicit MParticleSystemAsset(const char* path);

  /// Reads the file through the archive layer (a missing file leaves the values as they are), then
  /// acquires the new images when the asset is referenced. Always returns true.
  bool Load() override;
  /// Logs the UNLOAD line; the values stay.
  void Unload() override;
  /// The main image first, then the additional textures.
  MAssetPart* Parts(size_t* count) override;

  /// Reads the options of a whole ".particles" text (cut in place while reading and restored). The 26
  /// option flags are cleared first. Unknown letters log "Particle system %s -> invalid option %c".
  void ReadText(char* text);
  /// Reads one option line, as a file line or a script's set_ps_option does.
  void ReadLine(char* line);

  /// Formats the whole file as save_ps writes it (the result is itself valid input).
  std::string Format() const;
  /// Writes Format() to the asset's path inside the game's folders, through a temporary file renamed
  /// into place. Returns false (and logs) when the path is refused or the file cannot be written.
  bool Save() const;

  /// The value `index` of option `letter` in the units of the file (seconds, velocity x 100, colours
  /// 0-255, ...), as save_ps writes it; for 'O' the index is the flag letter and the result 1 or 0.
  /// False for an unknown letter or index.
  bool OptionValue(char letter, int index, double* out) const;

  MParticleValues& Values() { return m_values; }
  const MParticleValues& Values() const { return m_values; }

  /// Sets the main image (null: none). A held previous image is released by the caller's manager.
  void SetImage(MImageAsset* image, const MFrameParams& frames, int blendMode);
  MImageAsset* Image() const { return static_cast<MImageAsset*>(m_parts[0].asset); }
  const MFrameParams& Frames() const { return m_frames; }
  int BlendMode() const { return m_blendMode; }
  /// Appends an additional texture, not held yet.
  void AddTexture(MImageAsset* image);
  size_t TextureCount() const { return m_parts.size() - 1; }
  MImageAsset* Texture(size_t i) const { return static_cast<MImageAsset*>(m_parts[i + 1].asset); }

 private:
  void ReadImage(char* rest);
  void ReadTextures(char* list);
  void ReleaseTextures();
  void AcquireNewParts();

  std::vector<MAssetPart> m_parts;  // [0] the main image (possibly none)
  MFrameParams m_frames;
  int m_blendMode = 0;
  MParticleValues m_values;
};
