#include "scene/anim_track.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

MAnimKeyStore::~MAnimKeyStore() {
  for (MAnimKey* block : m_blocks) delete[] block;
}

void MAnimKeyStore::Close() {
  // Evaluation bisects and walks the keys: they are kept in time order (equal times keep file order).
  if (m_open && m_open->count > 1) {
    std::stable_sort(m_open->keys, m_open->keys + m_open->count,
                     [](const MAnimKey& a, const MAnimKey& b) { return a.time < b.time; });
  }
  m_open = nullptr;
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

float MEvaluateTrack(const MAnimTrack& track, int channel, float t) { return MEvaluateTrackFrom(track, channel, t, nullptr); }

