// Key-frame storage: tracks of (time, value) keys per transform channel, held contiguously in one key
// store shared by the whole engine.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/containers.h"

/// The eleven transform channels of an element, in storage order.
enum MChannel : int {
  kChannelX,
  kChannelY,
  kChannelZ,
  kChannelScaleX,
  kChannelScaleY,
  kChannelAngle,
  kChannelAlpha,
  kChannelRed,
  kChannelGreen,
  kChannelBlue,
  kChannelEmission,
  kChannelCount
};

/// One key: time in seconds and value.
struct MAnimKey {
  float time;
  float value;
};

/// A track: its keys, contiguous in the key store, and their count.
struct MAnimTrack {
  MAnimKey* keys = nullptr;
  uint32_t count = 0;
};

/// Keys in blocks of 20,000, allocated as needed and kept until the store goes. Tracks are filled one
/// at a time: the open track's keys always stay contiguous (they move to a fresh block when the current
/// one fills up), and a track never holds more than 10,000 keys.
class MAnimKeyStore {
 public:
  static constexpr uint32_t kBlockKeys = 20000;
  static constexpr uint32_t kMaxTrackKeys = 10000;

  MAnimKeyStore() = default;
  ~MAnimKeyStore();
  MAnimKeyStore(const MAnimKeyStore&) = delete;
  MAnimKeyStore& operator=(const MAnimKeyStore&) = delete;

  /// Opens `track` for appending (its keys start empty at the store's cursor).
  void Open(MAnimTrack* track);
  /// Appends a key to the open track. False when `track` is not the open one, the track already holds
  /// 10,000 keys, or memory runs out.
  bool Append(MAnimTrack* track, float time, float value);
  /// Closes the open track (later appends to it are refused) and puts its keys in time order (keys of
  /// equal times keep their order).
  void Close();

  /// Keys handed out so far, and blocks allocated.
  size_t KeyCount() const { return m_keys; }
  size_t BlockCount() const { return m_blocks.Count(); }

 private:
  MPointerArray<MAnimKey> m_blocks;
  uint32_t m_used = kBlockKeys;  // keys used in the last block
  MAnimTrack* m_open = nullptr;
  size_t m_keys = 0;
};

/// Evaluates a track at `t` seconds for `channel` (stepping alpha, shortest way round for angles,
/// looping after the last key). No keys give 0.
float MEvaluateTrack(const MAnimTrack& track, int channel, float t);

/// MEvaluateTrack with a cursor: the index of the key pair found last time, tried first (and the pair
/// after it) before a bisection; updated to the pair used. Same result as MEvaluateTrack. Inline: the
/// animation step calls it for every track of every animated element.
inline float MEvaluateTrackFrom(const MAnimTrack& track, int channel, float t, uint16_t* cursor);

inline float MEvaluateTrackFrom(const MAnimTrack& track, int channel, float t, uint16_t* cursor) {
  const uint32_t n = track.count;
  if (n == 0 || !track.keys) return 0.0f;
  const MAnimKey* k = track.keys;
  // A non-number time (or one no loop can place) stays on the first key.
  if (n == 1 || !(t >= k[0].time) || !std::isfinite(t)) return k[0].value;
  const float last = k[n - 1].time;
  if (t > last) {
    if (!(last > 0.0f)) return k[n - 1].value;
    // The loop wrap (a division and a truncation: far cheaper than fmod on the hot path).
    t -= std::trunc(t / last) * last;
    if (!(t >= k[0].time)) return k[0].value;
  }
  // The pair a.time <= t < b.time: the cursor's pair or the next one (time moves a little per tick),
  // else bisection over the whole track.
  uint32_t lo = cursor ? *cursor : 0;
  if (lo + 1 < n && k[lo].time <= t && t < k[lo + 1].time) {
  } else if (lo + 2 < n && k[lo + 1].time <= t && t < k[lo + 2].time) {
    ++lo;
  } else {
    lo = 0;
    uint32_t hi = n - 1;
    while (hi - lo > 1) {
      uint32_t mid = (lo + hi) / 2;
      if (k[mid].time <= t)
        lo = mid;
      else
        hi = mid;
    }
  }
  if (cursor) *cursor = static_cast<uint16_t>(lo);
  const MAnimKey& a = k[lo];
  const MAnimKey& b = k[lo + 1];
  if (b.time <= a.time) return t >= b.time ? b.value : a.value;
  float va = a.value;
  float vb = b.value;
  if (channel == kChannelAlpha && b.time - a.time <= 0.1f && std::fabs(vb - va) >= 1.0f) {
    return t >= b.time ? vb : va;
  }
  if (channel == kChannelAngle && std::fabs(vb - va) > 180.0f) {
    float lift = (std::floor((std::fabs(vb - va) - 180.0f) / 360.0f) + 1.0f) * 360.0f;
    if (va < vb)
      va += lift;
    else
      vb += lift;
  }
  const float value = va + (vb - va) * ((t - a.time) / (b.time - a.time));
  // Infinite key values must not turn into a non-number.
  return std::isfinite(value) ? value : (t - a.time < b.time - t ? va : vb);
}

