#include "assets/name_index.h"

#include <cstring>

const char* MStringPool::Add(const char* text, size_t length) {
  size_t need = length + 1;
  if (need > kChunkSize) {
    // Oversized names get a chunk of their own, kept before the current one so it stays current.
    std::unique_ptr<char[]> big(new char[need]);
    memcpy(big.get(), text, length);
    big[length] = '\0';
    const char* result = big.get();
    m_chunks.insert(m_chunks.empty() ? m_chunks.end() : m_chunks.end() - 1, std::move(big));
    return result;
  }
  if (m_used + need > kChunkSize) {
    m_chunks.emplace_back(new char[kChunkSize]);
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
  if (m_ignoreCase) {
    for (size_t i = 0; i < length; ++i) h = (h ^ kFold.lower[static_cast<uint8_t>(name[i])]) * 1099511628211ull;
  } else {
    for (size_t i = 0; i < length; ++i) h = (h ^ static_cast<uint8_t>(name[i])) * 1099511628211ull;
  }
  return h;
}

bool MNameIndex::Same(const Slot& slot, const char* name, size_t length, uint64_t hash) const {
  if (slot.hash != hash || slot.length != length) return false;
  if (memcmp(slot.name, name, length) == 0) return true;  // the usual case, also when folding
  if (!m_ignoreCase) return false;
  for (size_t i = 0; i < length; ++i) {
    if (kFold.lower[static_cast<uint8_t>(slot.name[i])] != kFold.lower[static_cast<uint8_t>(name[i])]) return false;
  }
  return true;
}

void MNameIndex::Grow() {
  std::vector<Slot> old;
  old.swap(m_slots);
  m_slots.resize(old.empty() ? 64 : old.size() * 2);
  size_t mask = m_slots.size() - 1;
  for (const Slot& s : old) {
    if (!s.name) continue;
    size_t i = s.hash & mask;
    while (m_slots[i].name) i = (i + 1) & mask;
    m_slots[i] = s;
  }
}

bool MNameIndex::Insert(const char* name, size_t length, uint32_t id) {
  if (length > UINT32_MAX) return false;
  if ((m_count + 1) * 4 > m_slots.size() * 3) Grow();
  uint64_t hash = Hash(name, length);
  size_t mask = m_slots.size() - 1;
  size_t i = hash & mask;
  while (m_slots[i].name) {
    if (Same(m_slots[i], name, length, hash)) return false;
    i = (i + 1) & mask;
  }
  m_slots[i] = Slot{name, static_cast<uint32_t>(length), id, hash};
  ++m_count;
  return true;
}

int64_t MNameIndex::Find(const char* name, size_t length) const {
  if (m_slots.empty()) return -1;
  uint64_t hash = Hash(name, length);
  size_t mask = m_slots.size() - 1;
  for (size_t i = hash & mask; m_slots[i].name; i = (i + 1) & mask) {
    if (Same(m_slots[i], name, length, hash)) return m_slots[i].id;
  }
  return -1;
}

void MNameIndex::Clear() {
  m_slots.clear();
  m_count = 0;
}
