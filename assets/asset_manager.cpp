/*
 * Keeps each asset in a table for its kind, found by path hash and made from that kind's pool,
 * with its path copied into a chunked string pool. Every asset is also linked into one
 * creation-order list, which the batch, start-up and background passes walk. Acquire and Release
 * count references: the first reference loads the asset (an atlas entry passes it on to its
 * atlas), the last unloads it, and composite parts are held with their owner. Inside a deferred
 * batch, loads and unloads are only flagged, then run by EndDeferred or step by step by LoadStep.
 */
#include "assets/asset_manager.h"

#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "assets/asset_image.h"
#include "assets/number_parse.h"
#include "assets/text_buffer.h"
#include "assets/asset_particle_system.h"
#include "assets/asset_shader.h"
#include "assets/asset_sound.h"
#include "assets/asset_spine.h"
#include "assets/asset_video.h"
#include "core/containers.h"
#include "core/log.h"
#include "core/names.h"

// ---------------------------------------------------------------------------------------------------
// Tables, pools and the string pool

namespace {

// Every constructor sets this, so it names the most recently built manager; a destructor clears it
// only while it still names itself.
MAssetManager* g_current = nullptr;

// Atlas entries refer to their atlas; a longer chain than this can only be a loop in the data.
constexpr int kMaxReferenceDepth = 16;

// Each table carves the assets of its class from a pool of blocks of MAssetManager::kPoolBlock; the
// assets are destroyed together with the pool.
class AssetPoolBase {
 public:
  virtual ~AssetPoolBase() = default;
  virtual MAsset* New(const char* path) = 0;
};

template <class T>
class AssetPool : public AssetPoolBase {
 public:
  MAsset* New(const char* path) override { return m_pool.New(path); }

 private:
  MObjectPool<T, MAssetManager::kPoolBlock> m_pool;
};

// Table i holds kind i + 1; any kind outside 1 .. 6 gets no pool, and CreateAsset then makes no
// asset of that kind.
std::unique_ptr<AssetPoolBase> PoolFor(int kind) {
  switch (kind) {
    case kAssetImage: return std::make_unique<AssetPool<MImageAsset>>();
    case kAssetParticleSystem: return std::make_unique<AssetPool<MParticleSystemAsset>>();
    case kAssetSound: return std::make_unique<AssetPool<MSoundAsset>>();
    case kAssetVideo: return std::make_unique<AssetPool<MVideoAsset>>();
    case kAssetSpine: return std::make_unique<AssetPool<MSpineAsset>>();
    case kAssetShader: return std::make_unique<AssetPool<MShaderAsset>>();
    default: return nullptr;  // kind 7 has no class
  }
}

}  // namespace

// A bucket keeps the hashes of its paths side by side, so a lookup compares a run of integers instead
// of walking from asset to asset through memory.
namespace {
struct BucketEntry {
  uint32_t hash;
  MAsset* asset;
};
}  // namespace

struct MAssetManager::Table {
  std::vector<BucketEntry> buckets[kBuckets];
  std::unique_ptr<AssetPoolBase> pool;
};

struct MAssetManager::StringChunk {
  char bytes[kStringChunk];
};

MAssetManager::MAssetManager() {
  for (int i = 0; i < kTableCount; ++i) {
    m_tables[i] = std::make_unique<Table>();
    m_tables[i]->pool = PoolFor(i + 1);
  }
  g_current = this;
}

MAssetManager::~MAssetManager() {
  // Content is released first, through the list, because resetting a table destroys its assets and
  // the list would then lead into freed objects.
  for (MAsset* asset = m_first; asset; asset = asset->m_next) asset->ReleaseContent();
  for (auto& table : m_tables) table.reset();  // destroys every asset with its pool
  // The strings go last because every asset's path points into these chunks.
  m_strings.clear();
  if (g_current == this) g_current = nullptr;
}

MAssetManager* MAssetManager::Current() { return g_current; }

const char* MAssetManager::InternPath(const char* path) {
  // A path longer than kPathMax is stored cut to kPathMax bytes, which matches the length that
  // Entry hashes and compares.
  size_t length = strnlen(path, kPathMax);
  // Every entry sits between two zero bytes on each side.
  size_t need = length + 4;
  // An entry that does not fit opens a new chunk, and the rest of the old chunk stays unused.
  if (m_stringUsed + need > kStringChunk) {
    std::unique_ptr<StringChunk> chunk(new (std::nothrow) StringChunk);
    if (!chunk) return nullptr;
    m_strings.push_back(std::move(chunk));
    m_stringUsed = 0;
  }
  char* entry = m_strings.back()->bytes + m_stringUsed;
  entry[0] = entry[1] = 0;
  memcpy(entry + 2, path, length);
  entry[2 + length] = entry[3 + length] = 0;
  m_stringUsed += need;
  return entry + 2;
}

MAsset* MAssetManager::Entry(uint8_t kind, const char* path) const {
  size_t length = strnlen(path, kPathMax);
  uint32_t hash = Hash(path, length);
  const Table& table = *m_tables[kind - 1];
  for (const BucketEntry& entry : table.buckets[hash % kBuckets]) {
    const char* candidate = entry.asset->m_path;
    if (entry.hash == hash && strncmp(candidate, path, length) == 0 && candidate[length] == 0) return entry.asset;
  }
  return nullptr;
}

MAsset* MAssetManager::Find(uint8_t kind, const char* path) const {
  if (kind < 1 || kind > kTableCount || !path) return nullptr;
  MAsset* asset = Entry(kind, path);
  return asset && asset->m_kind == kind ? asset : nullptr;
}

MAsset* MAssetManager::CreateAsset(uint8_t kind, const char* path) {
  Table& table = *m_tables[kind - 1];
  if (!table.pool) return nullptr;
  const char* interned = InternPath(path);
  if (!interned) {
    MLog(kLogError, "Assets", "no memory for the path of a new asset");
    return nullptr;
  }
  MAsset* asset = table.pool->New(interned);
  uint32_t hash = Hash(interned, strlen(interned));
  table.buckets[hash % kBuckets].push_back(BucketEntry{hash, asset});
  if (m_last)
    m_last->m_next = asset;
  else
    m_first = asset;
  m_last = asset;
  ++m_count;
  return asset;
}

MAsset* MAssetManager::Get(uint8_t kind, const char* path, bool acquireNow, bool loadNow) {
  if (kind < 1 || kind > kTableCount || !path || !path[0]) return nullptr;
  MAsset* asset = Entry(kind, path);
  if (!asset) asset = CreateAsset(kind, path);
  // An entry of this path under another kind is not replaced by a second one.
  if (!asset || asset->m_kind != kind) return nullptr;
  // A particle system is always loaded on its first reference, even inside a deferred batch.
  if (acquireNow) Acquire(asset, loadNow || kind == kAssetParticleSystem);
  return asset;
}

// ---------------------------------------------------------------------------------------------------
// References

void MAssetManager::LoadNow(MAsset* asset) {
  // Owner-loaded assets are skipped here. The result of Load is not checked, so a failed asset
  // stays empty and keeps its references.
  if (asset->m_flags & kAssetOwnerLoaded) return;
  if (MAssetLogging().manager) MAssetLogTraffic(true, asset->m_path);
  asset->Load();
}

void MAssetManager::UnloadNow(MAsset* asset) {
  if (asset->m_flags & kAssetOwnerLoaded) return;
  if (MAssetLogging().manager) MAssetLogTraffic(false, asset->m_path);
  asset->Unload();
}

bool MAssetManager::TakesPart(const MAssetPart& part) const {
  // Once start-up loading has ended (m_managed), a lazy part is skipped unless it is marked always
  // taken; a null part is never taken.
  return part.asset && !(m_managed && part.asset->IsLazy() && !part.alwaysTaken);
}

void MAssetManager::AcquireParts(MAsset* asset) {
  size_t count = 0;
  MAssetPart* parts = asset->Parts(&count);
  for (size_t i = 0; i < count; ++i) {
    // The held flag makes a part count once per owner, and a part that is the owner itself is
    // skipped.
    if (parts[i].held || !TakesPart(parts[i]) || parts[i].asset == asset) continue;
    parts[i].held = true;
    Acquire(parts[i].asset, false);
  }
}

void MAssetManager::ReleaseParts(MAsset* asset) {
  size_t count = 0;
  MAssetPart* parts = asset->Parts(&count);
  for (size_t i = 0; i < count; ++i) {
    // Only parts that were taken are released, so lazy parts skipped at acquire time are left
    // alone.
    if (!parts[i].held) continue;
    parts[i].held = false;
    Release(parts[i].asset);
  }
}

void MAssetManager::Acquire(MAsset* asset, bool loadNow) {
  // Follows atlas links in a loop rather than by recursion, for at most kMaxReferenceDepth steps.
  for (int depth = 0; asset && depth < kMaxReferenceDepth; ++depth) {
    if (asset->m_references == INT32_MAX) {
      MLog(kLogError, "Assets", "too many references to %s", asset->m_path);
      return;
    }
    AcquireParts(asset);
    // Only the change from 0 to 1 goes further. Example: entry E of atlas A takes E and A to 1,
    // which loads A; a second entry F takes A to 2 and loads nothing.
    if (++asset->m_references > 1) return;
    if (MAsset* referent = asset->Referent()) {
      // An atlas entry stands for its atlas: the atlas is what gets loaded.
      asset->m_flags |= kAssetReferenced;
      asset = referent;
      continue;
    }
    // Inside a batch the asset is only flagged, and EndDeferred or LoadStep loads it later.
    if (loadNow || !m_deferred)
      LoadNow(asset);
    else
      asset->m_flags |= kAssetQueued | kAssetReferenced;
    return;
  }
  if (asset) MLog(kLogError, "Assets", "atlas references of %s form a loop", asset->m_path);
}

void MAssetManager::Release(MAsset* asset) {
  for (int depth = 0; asset && depth < kMaxReferenceDepth; ++depth) {
    if (asset->m_references <= 0) {
      MLog(kLogError, "Assets", "release of %s without a reference", asset->m_path);
      return;
    }
    if (--asset->m_references > 0) return;
    // The parts go with the last reference, not with every holder's release.
    ReleaseParts(asset);
    asset->m_flags &= static_cast<uint8_t>(~kAssetReferenced);
    if (MAsset* referent = asset->Referent()) {
      asset = referent;
      continue;
    }
    // An asset that is already queued keeps its flags: if it was queued for loading and then
    // released in the same batch, it ends with no load and no unload.
    if (!m_deferred)
      UnloadNow(asset);
    else if (!(asset->m_flags & kAssetQueued))
      asset->m_flags |= kAssetQueued | kAssetUnloadQueued;
    return;
  }
  if (asset) MLog(kLogError, "Assets", "atlas references of %s form a loop", asset->m_path);
}

void MAssetManager::Hold(MAsset* owner, MAsset* first, MAsset* second, bool take, uint8_t* held) {
  // A second Hold before Drop does nothing, so an owner's assets are never counted twice.
  if (!held || (*held & kHeld)) return;
  uint8_t mask = kHeld;
  MAsset* assets[3] = {owner, first, second};
  for (int i = 0; i < 3; ++i) {
    MAssetPart part{assets[i], false, take};
    if (!TakesPart(part)) continue;
    Acquire(assets[i], false);
    // Bit i records that assets[i] was acquired, and Drop releases exactly those, so a part
    // skipped as lazy is never released.
    mask |= static_cast<uint8_t>(1u << i);
  }
  *held = mask;
}

void MAssetManager::Drop(MAsset* owner, MAsset* first, MAsset* second, uint8_t* held) {
  if (!held || !(*held & kHeld)) return;
  MAsset* assets[3] = {owner, first, second};
  for (int i = 0; i < 3; ++i)
    if (assets[i] && (*held & (1u << i))) Release(assets[i]);
  *held = 0;
}

// ---------------------------------------------------------------------------------------------------
// Deferred batches, start-up loading and the background

void MAssetManager::BeginDeferred() { m_deferred = true; }

void MAssetManager::EndDeferred() {
  m_deferred = false;
  // Unloads run in a full pass before any load.
  for (MAsset* a = m_first; a; a = a->m_next) {
    uint8_t f = a->m_flags;
    if ((f & kAssetQueued) && a->m_references == 0 && (f & kAssetUnloadQueued) && !(f & kAssetOwnerLoaded))
      UnloadNow(a);
  }
  for (MAsset* a = m_first; a; a = a->m_next) {
    uint8_t f = a->m_flags;
    // An asset flagged for unloading and then acquired again in the same batch is left as it is:
    // it was never unloaded, so it needs no load.
    if ((f & kAssetQueued) && a->m_references > 0 && !(f & (kAssetUnloadQueued | kAssetOwnerLoaded)))
      LoadNow(a);
  }
  for (MAsset* a = m_first; a; a = a->m_next)
    a->m_flags &= static_cast<uint8_t>(~(kAssetReferenced | kAssetQueued | kAssetUnloadQueued));
}

void MAssetManager::StartIncrementalLoading(MAssetLoadProgress* progress) {
  m_deferred = false;
  progress->cursor = m_first;
  // The total counts the assets referenced during the batch, and LoadStep counts the same flag as
  // it goes, so counted can be measured against total.
  progress->total = 0;
  for (MAsset* a = m_first; a; a = a->m_next)
    if (a->m_flags & kAssetReferenced) ++progress->total;
}

bool MAssetManager::LoadStep(MAssetLoadProgress* progress) {
  progress->frameStart = progress->counted;
  while (MAsset* a = progress->cursor) {
    progress->cursor = a->m_next;
    uint8_t f = a->m_flags;
    if (f & kAssetQueued) {
      a->m_flags &= static_cast<uint8_t>(~(kAssetQueued | kAssetUnloadQueued));
      // Same rule as the end of a batch: a pending unload of a still-loaded asset is not a new load.
      if (a->m_references > 0 && !(f & kAssetUnloadQueued))
        LoadNow(a);
      else if (a->m_references == 0 && (f & kAssetUnloadQueued))
        UnloadNow(a);
    }
    if (f & kAssetReferenced) {
      a->m_flags &= static_cast<uint8_t>(~kAssetReferenced);
      ++progress->counted;
    }
    // The step stops once more than kAssetsPerFrame referenced assets have been counted in this
    // call; the cursor already points at the next asset.
    if (progress->counted - progress->frameStart > kAssetsPerFrame) return false;
  }
  // This is reached only at the end of the list; from here on, TakesPart skips lazy parts.
  m_managed = true;
  return true;
}

void MAssetManager::ReleaseInBackground() {
  for (MAsset* a = m_first; a; a = a->m_next) {
    // Only referenced images and configuration files are unloaded, and their references stay as
    // they are, so ReloadFromBackground knows what to load back.
    if (a->m_references <= 0 || (a->m_flags & kAssetOwnerLoaded)) continue;
    if (a->m_kind == kAssetImage && static_cast<MImageAsset*>(a)->KeepInBackground()) continue;
    if (a->m_kind == kAssetImage || a->m_kind == kAssetConfiguration) UnloadNow(a);
  }
}

void MAssetManager::ReloadFromBackground() {
  for (MAsset* a = m_first; a; a = a->m_next) {
    if (a->m_references <= 0) continue;
    if (a->m_kind == kAssetImage) {
      MImageAsset* image = static_cast<MImageAsset*>(a);
      // An atlas entry is not loaded itself: its atlas holds a reference from it and is handled on
      // its own turn.
      if (!image->KeepInBackground() && !image->Atlas()) LoadNow(a);
    } else if (a->m_kind == kAssetConfiguration) {
      LoadNow(a);
    }
  }
}

void MAssetManager::StopAllSounds(bool all) {
  for (MAsset* a = m_first; a; a = a->m_next) {
    if (a->m_kind != kAssetSound) continue;
    MSoundAsset* sound = static_cast<MSoundAsset*>(a);
    if (all || !(sound->IsMusic() || sound->IsAmbient() || sound->InterSceneEffect())) sound->Stop();
  }
}

// ---------------------------------------------------------------------------------------------------
// Image references

namespace {

// Columns or rows from a frame size given as a fraction of the image: round(1 / f), 1 when f <= 0.
int FrameCount(float fraction) {
  if (!(fraction > 0.0f)) return 1;
  // Example: 0.25 gives 4, 0.3 gives round(3.33) = 3, and a fraction above 2 would round to 0, so
  // it is raised to 1.
  int count = MRoundToInt(1.0 / fraction);
  return count < 1 ? 1 : count;
}

}  // namespace

MImageAsset* MAssetManager::ImageReference(const char* folder, char* text, bool absoluteAllowed, bool lazy,
                                           MFrameParams* frames, int* mode, const char* label) {
  if (frames) *frames = MFrameParams();
  if (mode) *mode = 0;
  if (!text) return nullptr;
  MWordReader words;
  words.Start(text);
  if (!words.Next()) return nullptr;
  const char* name = words.Word();
  const char* slash = strrchr(name, '/');
  // The path is built from file data: its size is checked before anything grows.
  const size_t folderLength = folder ? strnlen(folder, kPathMax + 1) : 0;
  if (strnlen(name, kPathMax + 1) + folderLength + 1 > kPathMax) {
    MLog(kLogError, "Assets", "[%s] image path is too long", label ? label : "");
    return nullptr;
  }
  std::string path;
  if (slash && absoluteAllowed) {
    path = name;
  } else {
    // When absolute names are not allowed, a name that contains a folder is logged and only its
    // last part is used, under the given folder.
    if (slash) {
      MLog(kLogTraffic, "Assets", "[%s] image filename cannot be absolute: %s", label ? label : "", name);
      name = slash + 1;
    }
    if (folder && folder[0]) path = std::string(folder) + "/";
    path += name;
  }
  auto* image = static_cast<MImageAsset*>(Get(kAssetImage, path.c_str()));
  // Words 2 to 7 are the mode, frames per second, first frame, delay in seconds, column fraction
  // and row fraction; "a.png 1 10 0 0.5 0.25 0.5" gives mode 1, 10 per second, delay 50, 4 columns
  // and 2 rows.
  for (int index = 2; index <= 7 && words.Next(); ++index) {
    const char* word = words.Word();
    switch (index) {
      case 2: {
        int m = MParseInteger(word);
        if (mode) *mode = m == 1 || m == 2 ? m : 0;
        break;
      }
      case 3: if (frames) frames->framesPerSecond = MParseFloat(word); break;
      case 4: if (frames) frames->firstFrame = MParseInteger(word); break;
      case 5: {
        int delay = MRoundToInt(static_cast<double>(MParseFloat(word)) * 100.0);
        // Seconds become hundredths (0.5 gives 50), clamped to plus or minus 32767.
        if (frames) frames->delay = delay > 32767 ? 32767 : delay < -32767 ? -32767 : delay;
        break;
      }
      case 6: if (frames) frames->columns = FrameCount(MParseFloat(word)); break;
      case 7: if (frames) frames->rows = FrameCount(MParseFloat(word)); break;
    }
  }
  // This is set on every reference, so the latest reference decides whether the image is lazy.
  if (image) image->SetLazy(lazy);
  return image;
}
