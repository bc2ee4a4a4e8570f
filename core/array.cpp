/*
 * Member lists are kept here as singly linked lists of pairs drawn from one process-wide pool, and
 * script arrays as 1-based slot buffers grown with realloc. Member lookups compare name pointers,
 * so two names match only when they are the same handle. Array slots are moved bytewise by
 * realloc, which the static_assert ties to MValue being trivially copyable. The header's inline
 * Slot and Resize handle the common cases and call this file's Grow and SlotSlow otherwise; all of
 * them bump the write counter.
 */
#include "core/array.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "core/containers.h"

static_assert(std::is_trivially_copyable<MValue>::value, "slots are moved with memcpy and realloc");

namespace {

// The pool is never destroyed: member lists inside other long-lived statics may be torn down after it.
MObjectPool<MMemberPair, MMemberList::kPoolBlock>& PairPool() {
  // Created on the first call, so lists made during static initialisation still find a pool.
  static auto* pool = new MObjectPool<MMemberPair, MMemberList::kPoolBlock>;
  return *pool;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Member lists

const MValue& MMemberList::Get(const MName* name) const {
  // A linear walk in creation order, matching by pointer identity.
  for (const MMemberPair* pair = m_head; pair; pair = pair->next) {
    if (pair->name == name) return pair->value;
  }
  // Returns the shared null value instead of a null pointer, so readers need no check.
  return kNullValue;
}

MValue* MMemberList::Find(const MName* name) {
  for (MMemberPair* pair = m_head; pair; pair = pair->next) {
    if (pair->name == name) return &pair->value;
  }
  return nullptr;
}

MValue* MMemberList::Set(MName* name, const MValue& value) {
  if (!name) return nullptr;
  // An existing name is overwritten in place and keeps its position in creation order.
  if (MValue* slot = Find(name)) {
    *slot = value;
    return slot;
  }
  MMemberPair* pair = PairPool().New();
  if (!pair) return nullptr;
  pair->name = name;
  pair->value = value;
  if (m_tail) {
    m_tail->next = pair;
  } else {
    m_head = pair;
  }
  m_tail = pair;
  return &pair->value;
}

bool MMemberList::Remove(const MName* name) {
  MMemberPair* previous = nullptr;
  for (MMemberPair* pair = m_head; pair; previous = pair, pair = pair->next) {
    if (pair->name != name) continue;
    if (previous) {
      previous->next = pair->next;
    } else {
      m_head = pair->next;
    }
    // Removing the last pair moves the tail back; if the list is now empty, previous is null, so
    // head and tail both end up null.
    if (m_tail == pair) m_tail = previous;
    PairPool().Delete(pair);
    return true;
  }
  return false;
}

void MMemberList::Clear() {
  MMemberPair* pair = m_head;
  while (pair) {
    // The next pointer is read first because Delete destroys the pair.
    MMemberPair* next = pair->next;
    PairPool().Delete(pair);
    pair = next;
  }
  m_head = m_tail = nullptr;
}

size_t MMemberList::Count() const {
  size_t n = 0;
  for (const MMemberPair* pair = m_head; pair; pair = pair->next) ++n;
  return n;
}

size_t MMemberList::PooledPairs() { return PairPool().LiveCount(); }

// ---------------------------------------------------------------------------------------------------------
// Script arrays

MArray::MArray(MName* name, MScript* owner, int row)
    : m_name(name ? name : AnonymousArrayName(this, row)), m_owner(owner), m_row(row) {}

MArray::~MArray() { std::free(m_slots); }

bool MArray::Reserve(uint32_t capacity) {
  if (capacity <= m_capacity) return true;
  // For example, capacity 0 grows to 8, and 16 grows to 32. A request for 100 from 16 gives 100.
  // The result never exceeds 65535.
  uint32_t grown = m_capacity < 8 ? 8 : m_capacity * 2;
  if (grown < capacity) grown = capacity;
  if (grown > kMaxCount) grown = kMaxCount;
  MValue* slots = static_cast<MValue*>(std::realloc(m_slots, size_t(grown) * sizeof(MValue)));
  // A failed realloc leaves the old buffer and capacity untouched.
  if (!slots) return false;
  m_slots = slots;
  m_capacity = grown;
  return true;
}

bool MArray::Grow(int64_t count) {
  bool ok = true;
  // Negative counts become 0. Counts above 65535 are cut and still applied, but the result is
  // false.
  if (count < 0) count = 0;
  if (count > kMaxCount) {
    count = kMaxCount;
    ok = false;
  }
  uint32_t n = uint32_t(count);
  if (n > m_count) {
    if (!Reserve(n)) return false;
    // realloc leaves new memory unset, so every slot the array exposes is nulled first.
    for (uint32_t i = m_count; i < n; ++i) m_slots[i] = MValue();
  }
  m_count = n;
  return ok;
}

const MValue& MArray::Get(int64_t index) const {
  // With 5 slots, -1 gives slot 5 and -5 gives slot 1; -6 becomes 0 and yields the null value.
  if (index < 0) index += int64_t(m_count) + 1;
  if (index <= 0 || index > int64_t(m_count)) return kNullValue;
  return m_slots[index - 1];
}

MValue* MArray::SlotSlow(int64_t index, bool create) {
  if (index < 0) index += int64_t(m_count) + 1;
  if (index <= 0) return nullptr;
  if (index > int64_t(m_count)) {
    // For example, with 3 slots, index 7 with create resizes to 7, so slots 4 to 7 become null and
    // slot 7 is returned.
    if (!create || index > kMaxCount || !Resize(index)) return nullptr;
  }
  return &m_slots[index - 1];
}

bool MArray::Set(int64_t index, const MValue& value) {
  MValue* slot = Slot(index, true);
  if (!slot) return false;
  *slot = value.Plain();
  return true;
}

// A full array fails here before Set runs, so the write counter is left unchanged.
bool MArray::Append(const MValue& value) { return m_count < kMaxCount && Set(int64_t(m_count) + 1, value); }

void MArray::Clear() {
  ++m_writes;
  // The buffer and capacity stay; stale slots are nulled again by Slot or Grow before they are
  // reused.
  m_count = 0;
}
