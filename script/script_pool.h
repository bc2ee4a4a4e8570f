// Pools for the records the scheduler keeps between updates (deferred calls, pending `after` blocks) and
// for their saved local slots, so that creating, running and dropping them allocates nothing once the
// pools are warm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/value.h"

/// Records of type T handed out from blocks of kBlock; T needs a `T* next` member. A given-back record
/// is reset to T() before it is handed out again. Main thread only.
template <class T, size_t kBlock = 256>
class MRecordPool {
 public:
  /// A fresh record (T()); null only when memory runs out.
  T* Take() {
    if (!m_free) {
      std::unique_ptr<T[]> block(new (std::nothrow) T[kBlock]);
      if (!block) return nullptr;
      for (size_t i = 0; i < kBlock; ++i) {
        block[i].next = m_free;
        m_free = &block[i];
      }
      m_blocks.push_back(std::move(block));
    }
    T* record = m_free;
    m_free = record->next;
    *record = T();
    ++m_taken;
    return record;
  }
  /// Gives a record back; it must have come from this pool.
  void Give(T* record) {
    record->next = m_free;
    m_free = record;
    --m_taken;
  }
  /// Records currently handed out.
  size_t Taken() const { return m_taken; }

 private:
  std::vector<std::unique_ptr<T[]>> m_blocks;
  T* m_free = nullptr;
  size_t m_taken = 0;
};

/// A first-in, first-out chain of pool records linked through `next` (creation order).
template <class T>
struct MRecordList {
  T* head = nullptr;
  T* tail = nullptr;
  size_t count = 0;

  size_t Count() const { return count; }
  bool Empty() const { return head == nullptr; }
  T* First() const { return head; }
  void Append(T* record) {
    record->next = nullptr;
    if (tail) tail->next = record;
    else head = record;
    tail = record;
    ++count;
  }
  /// Unlinks `record`, whose predecessor is `previous` (null for the head).
  void Unlink(T* record, T* previous) {
    if (previous) previous->next = record->next;
    else head = record->next;
    if (tail == record) tail = previous;
    record->next = nullptr;
    --count;
  }
};

/// Runs of value slots in size classes of 1, 2, 4 ... 256 slots, carved from 64 KiB blocks and kept on
/// one free list per class. Main thread only.
class MValueSlab {
 public:
  static constexpr int kMaxSlots = 256;

  /// `count` null slots (1..256), or null for other counts or when memory runs out.
  MValue* Take(int count);
  /// Gives back a run taken with the same count.
  void Give(MValue* run, int count);

 private:
  static constexpr int kClasses = 9;
  static int ClassOf(int count);
  // A free run keeps the next free run of its class in its first slot's pointer.
  MValue* m_free[kClasses] = {};
  std::vector<std::unique_ptr<MValue[]>> m_blocks;
};
