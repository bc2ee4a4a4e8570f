/*
 * Stores names in an append-only chunked pool and maps them to ids with a linear-probing hash
 * table whose capacity is a power of two. The index keeps the pool's pointers in its slots, so the
 * pool must outlive the index. Insert grows the table before probing so it is at most three
 * quarters full, which leaves Find an empty slot to stop at.
 */
#include "assets/name_index.h"

#include <cstring>
#include <new>

const char* MStringPool::Add(const char* text, size_t length) {
  // need counts the terminator: a 65,535-byte name needs 65,536 bytes and still fits a fresh
  // chunk, while a 65,536-byte name takes the oversized branch.
  size_t need = length + 1;
  if (need > kChunkSize) {
    // Oversized names get a chunk of their own, kept before the current one so it stays current.
    std::unique_ptr<char[]> big(new (std::nothrow) char[need]);
    if (!big) return nullptr;
    memcpy(big.get(), text, length);
    big[length] = '\0';
    const char* result = big.get();
    m_chunks.insert(m_chunks.empty() ? m_chunks.end() : m_chunks.end() - 1, std::move(big));
    return result;
  }
  // m_used starts at kChunkSize, and Clear resets it there, so the first Add after construction or
  // Clear allocates a chunk instead of writing through back() of an empty vector.
  if (m_used + need > kChunkSize) {
    std::unique_ptr<char[]> chunk(new (std::nothrow) char[kChunkSize]);
    if (!chunk) return nullptr;
    m_chunks.push_back(std::move(chunk));
    m_used = 0;
  }
  char* out = m_chunks.back().get() + m_used;
  memcpy(out, text, length);
  out[length] = '\0';
  m_used += need;
  return out;
}

void MStringPool::Clear() {
  m_chunks.clear();
  m_used = kChunkSize;
}

namespace {

// ASCII lower case of every byte value, so folding costs one load instead of two compares.
struct FoldTable {
  uint8_t lower[256];
  FoldTable() {
    for (int i = 0; i < 256; ++i) lower[i] = static_cast<uint8_t>(MAsciiLower(static_cast<char>(i)));
  }
};
const FoldTable kFold;

}  // namespace

uint64_t MNameIndex::Hash(const char* name, size_t length) const {
  // FNV-1a over the (folded) bytes.
  uint64_t h = 1469598103934665603ull;
  // Folding before hashing gives names that differ only in ASCII case the same hash, which Same
  // relies on when it rejects on a hash mismatch.
  if (m_ignoreCase) {
    for (size_t i = 0; i < length; ++i) h = (h ^ kFold.lower[static_cast<uint8_t>(name[i])]) * 1099511628211ull;
  } else {
    for (size_t i = 0; i < length; ++i) h = (h ^ static_cast<uint8_t>(name[i])) * 1099511628211ull;
  }
  return h;
}

bool MNameIndex::Same(const Slot& slot, const char* name, size_t length, uint64_t hash) const {
  // Hash and length are checked first so most non-matching slots are rejected without touching the
  // text.
  if (slot.hash != hash || slot.length != length) return false;
  if (memcmp(slot.name, name, length) == 0) return true;  // the usual case, also when folding
  if (!m_ignoreCase) return false;
  for (size_t i = 0; i < length; ++i) {
    if (kFold.lower[static_cast<uint8_t>(slot.name[i])] != kFold.lower[static_cast<uint8_t>(name[i])]) return false;
  }
  return true;
}

bool MNameIndex::Grow() {
  // Capacity stays a power of two (64, 128, ...), so hash & mask picks a slot, and old slots are
  // placed again from their stored hash without rehashing text.
  size_t size = m_capacity == 0 ? 64 : m_capacity * 2;
  std::unique_ptr<Slot[]> slots(new (std::nothrow) Slot[size]);
  // On failure the old table stays as it was.
  if (!slots) return false;
  size_t mask = size - 1;
  for (size_t k = 0; k < m_capacity; ++k) {
    const Slot& s = m_slots[k];
    if (!s.name) continue;
    size_t i = s.hash & mask;
    while (slots[i].name) i = (i + 1) & mask;
    slots[i] = s;
  }
  m_slots = std::move(slots);
  m_capacity = size;
  return true;
}

bool MNameIndex::Insert(const char* name, size_t length, uint32_t id) {
  // Slot stores the length as uint32_t.
  if (length > UINT32_MAX) return false;
  // With capacity 64 and 48 names, 49 * 4 = 196 > 192, so the 49th insert first grows to 128; an
  // empty table grows to 64 on its first insert.
  if ((m_count + 1) * 4 > m_capacity * 3 && !Grow()) return false;
  uint64_t hash = Hash(name, length);
  size_t mask = m_capacity - 1;
  size_t i = hash & mask;
  while (m_slots[i].name) {
    // A duplicate leaves the earlier id in place.
    if (Same(m_slots[i], name, length, hash)) return false;
    i = (i + 1) & mask;
  }
  m_slots[i] = Slot{name, static_cast<uint32_t>(length), id, hash};
  ++m_count;
  return true;
}

int64_t MNameIndex::Find(const char* name, size_t length) const {
  // An index never inserted into has no slots to probe.
  if (m_capacity == 0) return -1;
  uint64_t hash = Hash(name, length);
  size_t mask = m_capacity - 1;
  for (size_t i = hash & mask; m_slots[i].name; i = (i + 1) & mask) {
    if (Same(m_slots[i], name, length, hash)) return m_slots[i].id;
  }
  return -1;
}

void MNameIndex::Clear() {
  m_slots.reset();
  m_capacity = 0;
  m_count = 0;
}
