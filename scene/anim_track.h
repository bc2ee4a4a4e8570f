// Key-frame storage: tracks of (time, value) keys per transform channel, held contiguously in one key
// store shared by the whole engine.
#pragma once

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
  /// Closes the open track (later appends to it are refused).
  void Close() { m_open = nullptr; }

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
