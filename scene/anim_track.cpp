#include "scene/anim_track.h"

#include <cmath>
#include <cstring>
#include <new>

MAnimKeyStore::~MAnimKeyStore() {
  for (MAnimKey* block : m_blocks) delete[] block;
}

void MAnimKeyStore::Open(MAnimTrack* track) {
  m_open = track;
  track->count = 0;
  track->keys = m_blocks.Count() ? m_blocks[m_blocks.Count() - 1] + m_used : nullptr;
}

bool MAnimKeyStore::Append(MAnimTrack* track, float time, float value) {
  if (!track || track != m_open || track->count >= kMaxTrackKeys) return false;
  if (!m_blocks.Count() || m_used == kBlockKeys) {
    MAnimKey* block = new (std::nothrow) MAnimKey[kBlockKeys];
    if (!block || !m_blocks.Append(block)) {
      delete[] block;
      return false;
    }
    // The open track moves along so that its keys stay contiguous.
    if (track->count) std::memcpy(block, track->keys, sizeof(MAnimKey) * track->count);
    track->keys = block;
    m_used = track->count;
  }
  MAnimKey* key = m_blocks[m_blocks.Count() - 1] + m_used;
  key->time = time;
  key->value = value;
  ++m_used;
  ++track->count;
  ++m_keys;
  return true;
}

float MEvaluateTrack(const MAnimTrack& track, int channel, float t) {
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
  uint32_t lo = 0;
  uint32_t hi = n - 1;
  while (hi - lo > 1) {
    uint32_t mid = (lo + hi) / 2;
    if (k[mid].time <= t)
      lo = mid;
    else
      hi = mid;
  }
  const MAnimKey& a = k[lo];
  const MAnimKey& b = k[hi];
  if (lo == hi || b.time <= a.time) return t >= b.time ? b.value : a.value;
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
