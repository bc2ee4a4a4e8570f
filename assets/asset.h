// MAsset: the base of every file-backed resource (images, particle systems, sounds, videos, Spine
// projects, shaders, configuration files). The asset manager owns assets and counts their references;
// an asset's content comes and goes with load and unload while the object itself lives on.
#pragma once

#include <cstddef>
#include <cstdint>

/// The class of an asset; also the number of the manager's table that holds it (7 is not used).
enum MAssetKind : uint8_t {
  kAssetImage = 1,
  kAssetParticleSystem = 2,
  kAssetSound = 3,
  kAssetVideo = 4,
  kAssetSpine = 5,
  kAssetShader = 6,
  kAssetUnused = 7,
  kAssetConfiguration = 8,
};

/// Asset flag bits.
enum MAssetFlag : uint8_t {
  kAssetOwnerLoaded = 0x08,    // never loaded or unloaded by the manager: its owner does that
  kAssetReferenced = 0x10,     // referenced during the current deferred batch
  kAssetQueued = 0x40,         // queued in the current batch
  kAssetUnloadQueued = 0x80,   // queued for unloading
};

/// The switches of the "LOAD \t%s \t%d bytes" / "UNLOAD \t%s \t%d bytes" lines (category "Assets",
/// level 2), one per group. Process-wide: configuration files are loaded before the manager exists.
struct MAssetLogSwitches {
  bool image = false;          // image, video and Spine assets
  bool sound = false;
  bool configuration = false;
  bool particle = false;
  bool manager = false;        // the loads and unloads that the manager itself performs
};

/// The process-wide logging switches (the application sets them from its debug switches).
MAssetLogSwitches& MAssetLogging();

/// Logs "LOAD \t%s \t%d bytes" (load true) or "UNLOAD \t%s \t%d bytes" for `path` with the file size
/// reported by the archive layer (0 when the file cannot be found). Category "Assets", level 2.
void MAssetLogTraffic(bool load, const char* path);

class MAsset;

/// One sub-asset of a composite (or one asset of a holder): the asset, whether it is currently held by
/// its owner, and whether it is always taken with its owner even when it is lazy.
struct MAssetPart {
  MAsset* asset = nullptr;
  bool held = false;
  bool alwaysTaken = false;
};

/// The abstract asset. Operations in slot order: destroy, release content, load, unload.
class MAsset {
 public:
  MAsset(uint8_t kind, const char* path) : m_path(path), m_kind(kind) {}
  virtual ~MAsset() = default;

  /// Frees what the asset holds without logging (shutdown, and load starting clean). The base holds
  /// nothing.
  virtual void ReleaseContent() {}
  /// Loads the content. Returns false (content left empty, the cause logged by the kind) on failure.
  virtual bool Load() = 0;
  /// Unloads the content; the asset can be loaded again.
  virtual void Unload() = 0;

  /// A composite returns its parts (main asset first) and their count; others return none.
  virtual MAssetPart* Parts(size_t* count) {
    *count = 0;
    return nullptr;
  }
  /// An asset that stands for a part of another (an atlas entry) returns that asset, else none.
  virtual MAsset* Referent() const { return nullptr; }
  /// A lazy asset is left alone by composite owners once start-up loading is over.
  virtual bool IsLazy() const { return false; }

  const char* Path() const { return m_path; }
  uint8_t Kind() const { return m_kind; }
  uint8_t Flags() const { return m_flags; }
  int32_t References() const { return m_references; }
  MAsset* Next() const { return m_next; }

  /// Marks (or unmarks) the asset as loaded and unloaded by its owner only (flag 0x08).
  void SetOwnerLoaded(bool on) {
    m_flags = on ? static_cast<uint8_t>(m_flags | kAssetOwnerLoaded)
                 : static_cast<uint8_t>(m_flags & ~kAssetOwnerLoaded);
  }

 protected:
  const char* m_path;

 private:
  friend class MAssetManager;
  friend struct MAssetTestAccess;
  MAsset* m_next = nullptr;         // the manager's list of all assets, in creation order
  int32_t m_references = 0;
  uint8_t m_kind;
  uint8_t m_flags = 0;
};
