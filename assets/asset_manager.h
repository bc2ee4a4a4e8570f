// MAssetManager: the process-wide registry of assets. Finds assets by path, counts references, loads an
// asset when its first reference appears and unloads it when the last one goes; during a deferred batch
// (a scene change) it only counts and marks, then performs every unload before every load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "assets/asset.h"

class MImageAsset;
struct MFrameParams;

/// The engine's cursor over the start-up batch (incremental loading): the next asset to look at and the
/// loading budget counters (items counted so far and the count when the current frame began), plus the
/// number of assets the batch holds, for the loading bar.
struct MAssetLoadProgress {
  MAsset* cursor = nullptr;
  int counted = 0;
  int frameStart = 0;
  int total = 0;
};

/// Bits of a holder's held mask (Hold / Drop): which of its assets it acquired.
enum MAssetHeldBits : uint8_t {
  kHeldOwner = 0x01,
  kHeldFirst = 0x02,
  kHeldSecond = 0x04,
  kHeld = 0x80,  // the holder holds its set
};

class MAssetManager {
 public:
  static constexpr int kTableCount = 8;
  static constexpr int kBuckets = 127;
  static constexpr int kPoolBlock = 100;
  static constexpr size_t kStringChunk = 65536;
  static constexpr size_t kPathMax = 65530;
  static constexpr int kAssetsPerFrame = 10;

  /// Creates the manager and makes it the current one.
  MAssetManager();
  /// Releases the content of every asset, destroys them and frees the string pool.
  ~MAssetManager();
  MAssetManager(const MAssetManager&) = delete;
  MAssetManager& operator=(const MAssetManager&) = delete;

  /// The current manager, or null while none exists.
  static MAssetManager* Current();

  /// The asset of `path` in the table of `kind`, or null (also when the entry is of another kind).
  MAsset* Find(uint8_t kind, const char* path) const;
  /// Find, or create an empty asset of the table's class for `path` (owned by the manager). With
  /// `acquireNow` the asset is acquired (particle systems always with load now). Returns null for a
  /// table without a class, an empty path, or an entry of another kind.
  MAsset* Get(uint8_t kind, const char* path, bool acquireNow = false, bool loadNow = false);

  /// Adds one reference; the first one loads the asset (or queues it while deferred, unless loadNow).
  void Acquire(MAsset* asset, bool loadNow = false);
  /// Drops one reference; the last one unloads the asset (or queues the unload while deferred). A
  /// release without a reference logs and does nothing.
  void Release(MAsset* asset);

  /// Acquires the owner and up to two more assets once per holder, recording in `*held` which ones it
  /// took (a lazy one is left alone once start-up loading is over, unless `take`). Null assets are
  /// skipped; a holder that already holds does nothing.
  void Hold(MAsset* owner, MAsset* first, MAsset* second, bool take, uint8_t* held);
  /// Releases what Hold took and clears `*held`.
  void Drop(MAsset* owner, MAsset* first, MAsset* second, uint8_t* held);

  /// Starts a deferred batch: acquires and releases only count and mark.
  void BeginDeferred();
  /// Ends the batch: unloads every queued asset left without references, then loads every queued one
  /// that has references. An asset released and acquired again within the batch keeps its content.
  void EndDeferred();
  bool Deferred() const { return m_deferred; }
  /// Whether start-up loading has completed (composite owners then skip lazy parts).
  bool Managed() const { return m_managed; }

  /// Ends the start-up deferral and puts the cursor on the first asset. Counters are left to the engine.
  void StartIncrementalLoading(MAssetLoadProgress* progress);
  /// Loads on from the cursor until more than kAssetsPerFrame assets were counted this frame. Returns
  /// true when the list is done (the manager is then managed).
  bool LoadStep(MAssetLoadProgress* progress);

  /// Unloads referenced images and configuration files while the game is in the background.
  void ReleaseInBackground();
  /// Loads them again when the game comes back.
  void ReloadFromBackground();

  /// Stops every sound (all), or every sound except music, ambient and inter-scene sounds.
  void StopAllSounds(bool all);

  /// Resolves an image reference "name [mode fps first delay width height]" (the text is cut in place
  /// while it is read and restored afterwards) inside `folder`; fills `frames` and `mode` when given.
  /// The asset is fetched, not acquired. Returns null for an empty text.
  MImageAsset* ImageReference(const char* folder, char* text, bool absoluteAllowed, bool lazy,
                              MFrameParams* frames, int* mode, const char* label);

  /// The first asset of the list of all assets, in creation order.
  MAsset* First() const { return m_first; }
  /// Number of assets created so far.
  size_t Count() const { return m_count; }

 private:
  struct Table;
  struct StringChunk;

  const char* InternPath(const char* path);
  MAsset* Entry(uint8_t kind, const char* path) const;
  MAsset* CreateAsset(uint8_t kind, const char* path);
  void LoadNow(MAsset* asset);
  void UnloadNow(MAsset* asset);
  void AcquireParts(MAsset* asset);
  void ReleaseParts(MAsset* asset);
  bool TakesPart(const MAssetPart& part) const;

  std::unique_ptr<Table> m_tables[kTableCount];
  std::vector<std::unique_ptr<StringChunk>> m_strings;
  size_t m_stringUsed = kStringChunk;
  MAsset* m_first = nullptr;
  MAsset* m_last = nullptr;
  size_t m_count = 0;
  bool m_managed = false;
  bool m_deferred = false;
};
