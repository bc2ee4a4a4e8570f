// Member lists and script arrays: the containers of values that scripts build at run time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/value.h"

/// One member of a member list. Pairs come from one shared pool allocated in blocks of 10000.
struct MMemberPair {
  MMemberPair* next = nullptr;
  MName* name = nullptr;
  MValue value;
};

/// Free-form members of an object (tasks, functions, arrays, scripts): a singly linked list of
/// (name, value) pairs searched by handle. A write to a new name appends a pair. Main thread only.
class MMemberList {
 public:
  static constexpr size_t kPoolBlock = 10000;

  MMemberList() = default;
  ~MMemberList() { Clear(); }
  MMemberList(const MMemberList&) = delete;
  MMemberList& operator=(const MMemberList&) = delete;

  /// The value of a member, or null when there is none.
  const MValue& Get(const MName* name) const;
  /// The member's value slot, or null when there is none.
  MValue* Find(const MName* name);
  /// Writes a member, appending a pair for a new name. Returns the slot, or null for a null name or when
  /// memory runs out.
  MValue* Set(MName* name, const MValue& value);
  /// Removes a member. Returns whether it was there.
  bool Remove(const MName* name);
  /// Returns every pair to the pool.
  void Clear();

  /// The first pair (in order of creation), for walking the list.
  const MMemberPair* First() const { return m_head; }
  bool Empty() const { return m_head == nullptr; }
  size_t Count() const;

  /// Pairs currently taken from the shared pool by all lists.
  static size_t PooledPairs();

 private:
  MMemberPair* m_head = nullptr;
  MMemberPair* m_tail = nullptr;
};

/// A script array (tag 74): 1-based value slots, named members, the array's name (ending in "[]"), its
/// owning script and row (0-9), and a row width for two-dimensional indexing. At most 65535 slots.
class MArray {
 public:
  static constexpr uint32_t kMaxCount = 65535;
  static constexpr int kDefaultMatrixSize = 10;

  /// An empty array. `name` should end in "[]"; an anonymous array passes null and gets its
  /// "=%c%.16llx[]" name from its own address.
  MArray(MName* name, MScript* owner, int row);
  ~MArray();
  MArray(const MArray&) = delete;
  MArray& operator=(const MArray&) = delete;

  MName* Name() const { return m_name; }
  MScript* Owner() const { return m_owner; }
  int Row() const { return m_row; }
  uint32_t Count() const { return m_count; }
  int MatrixSize() const { return m_matrixSize; }
  void SetMatrixSize(int size) { m_matrixSize = size; }

  /// Sets the number of slots: new slots are null, removed ones dropped. Counts above 65535 are cut to
  /// 65535 (returns false then, or when memory runs out).
  bool Resize(int64_t count) {
    ++m_writes;
    if (count >= 0 && count <= int64_t(m_count)) {
      m_count = uint32_t(count);
      return true;
    }
    return Grow(count);
  }

  /// The slot at a 1-based index (negative counts from the end, -1 the last); 0 and indices out of
  /// range give the shared null value.
  const MValue& Get(int64_t index) const;
  /// The slot at `index` as in Get, for writing. With `create`, a positive index past the end extends
  /// the array up to it (never past 65535). Null when there is no such slot.
  MValue* Slot(int64_t index, bool create) {
    ++m_writes;
    if (index > 0 && index <= int64_t(m_count)) return &m_slots[index - 1];
    if (create && index == int64_t(m_count) + 1 && m_count < m_capacity) {
      // One past the end with room left: the common way arrays grow.
      m_slots[m_count] = MValue();
      return &m_slots[m_count++];
    }
    return SlotSlow(index, create);
  }
  /// Writes the slot at `index`, extending the array as Slot does. Returns false when it cannot.
  bool Set(int64_t index, const MValue& value);
  /// Appends a slot. Returns false when the array is full or memory runs out.
  bool Append(const MValue& value);
  /// Removes every slot (members stay).
  void Clear();
  /// Counts the chances to change the slots: every Slot, Set, Append, Resize and Clear adds one (it may
  /// wrap). While it stays the same, so do the slots and their number.
  uint32_t Writes() const { return m_writes; }
  /// The flat 1-based index of [i, j]: j + i * matrix_size, in 64 bits.
  int64_t MatrixIndex(int64_t i, int64_t j) const { return j + i * int64_t(m_matrixSize); }

  MMemberList& Members() { return m_members; }
  const MMemberList& Members() const { return m_members; }

 private:
  bool Reserve(uint32_t capacity);
  bool Grow(int64_t count);
  MValue* SlotSlow(int64_t index, bool create);

  MName* m_name;
  MScript* m_owner;
  int m_row;
  int m_matrixSize = kDefaultMatrixSize;
  MValue* m_slots = nullptr;
  uint32_t m_count = 0;
  uint32_t m_capacity = 0;
  uint32_t m_writes = 0;
  MMemberList m_members;
};
