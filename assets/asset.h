// The base of every file-backed resource: an object named by its path that can be loaded and
// unloaded. The asset manager (reference counts, deferred batches) builds on this.
#pragma once

#include <cstdint>

/// Asset kinds (7 is not used).
enum MAssetKind : uint8_t {
  kAssetImage = 1,
  kAssetParticleSystem = 2,
  kAssetSound = 3,
  kAssetVideo = 4,
  kAssetSpine = 5,
  kAssetShader = 6,
  kAssetConfiguration = 8,
};

/// Asset flags.
enum MAssetFlag : uint8_t {
  kAssetOwnerLoaded = 0x08,     // never loaded or unloaded by the manager: its owner does it
  kAssetReferenced = 0x10,      // referenced during the current deferred batch
  kAssetQueued = 0x40,          // queued in the current batch
  kAssetQueuedUnload = 0x80,    // queued for unloading
};

/// Groups of the "LOAD \t%s \t%d bytes" / "UNLOAD \t%s \t%d bytes" lines, each with its own switch.
enum MAssetLogGroup : int {
  kAssetLogImage = 0,  // images, videos, Spine projects
  kAssetLogSound,
  kAssetLogConfiguration,
  kAssetLogParticles,
  kAssetLogManager,
  kAssetLogGroupCount,
};

/// Switches one group of LOAD / UNLOAD lines on or off (all start off).
void MSetAssetLogging(MAssetLogGroup group, bool on);
/// Whether a group's LOAD / UNLOAD lines are on.
bool MAssetLogging(MAssetLogGroup group);

class MAsset {
 public:
  /// Creates an empty asset of `kind` for `path`, which is not copied: it must outlive the asset
  /// (the asset manager keeps paths in its string pool).
  MAsset(MAssetKind kind, const char* path) : m_path(path), m_kind(kind) {}
  virtual ~MAsset() = default;
  MAsset(const MAsset&) = delete;
  MAsset& operator=(const MAsset&) = delete;

  /// Frees what the asset holds without logging (shutdown, and the start of a load). Base: nothing.
  virtual void ReleaseContent() {}
  /// Loads the content. A failed load leaves the asset empty (its kind logs why).
  virtual void Load() = 0;
  /// Drops the content; the asset can be loaded again.
  virtual void Unload() = 0;

  const char* Path() const { return m_path; }
  MAssetKind Kind() const { return m_kind; }
  uint8_t Flags() const { return m_flags; }
  void SetFlags(uint8_t flags) { m_flags = flags; }
  int16_t References() const { return m_references; }
  void SetReferences(int16_t references) { m_references = references; }

  /// The file's size from the archive layer's information, 0 when unknown (the byte count of the
  /// LOAD / UNLOAD lines).
  uint32_t FileSize() const;
  /// Writes "LOAD \t%s \t%d bytes" or "UNLOAD \t%s \t%d bytes" (category "Assets", level 2) when the
  /// group's switch is on.
  void LogTraffic(bool load, MAssetLogGroup group) const;

  MAsset* m_next = nullptr;  // the following asset in the manager's list

 private:
  const char* m_path;
  int16_t m_references = 0;
  MAssetKind m_kind;
  uint8_t m_flags = 0;
};
