// Shared containers: the growable pointer array and the object pool. Every subsystem uses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

/// An array of untyped pointers with 16 slots stored inside the object, so short lists never touch the
/// heap. Growth: 0 -> 16, then x4 while the capacity is at most 1,048,575, then +1,048,576 per step.
/// Not copyable; movable.
class MPointerArrayBase {
 public:
  static constexpr size_t kInlineSlots = 16;
  /// Largest index MakeRoom accepts; beyond it MakeRoom fails instead of asking for absurd memory.
  static constexpr size_t kMaxIndex = (size_t(1) << 31) - 1;

  MPointerArrayBase() { std::memset(m_inline, 0, sizeof(m_inline)); }
  ~MPointerArrayBase();
  MPointerArrayBase(const MPointerArrayBase&) = delete;
  MPointerArrayBase& operator=(const MPointerArrayBase&) = delete;
  MPointerArrayBase(MPointerArrayBase&& other) noexcept;
  MPointerArrayBase& operator=(MPointerArrayBase&& other) noexcept;

  /// The capacity that follows `capacity` under the growth rule.
  static size_t NextCapacity(size_t capacity);

  /// Makes slot `index` free for the caller to store into: when both `index` and the count are below the
  /// capacity, the entries from `index` to the end move up by one; otherwise the capacity grows until
  /// both fit, entries are copied with slot `index` left free and the rest is zero-filled. The count
  /// becomes max(count, index) + 1. Returns false (nothing changed) when `index` exceeds kMaxIndex or
  /// memory runs out.
  bool MakeRoom(size_t index);

  /// Stores `pointer` at the end. Returns false when memory runs out.
  bool AppendPointer(void* pointer) {
    if (!MakeRoom(m_count)) return false;
    m_data[m_count - 1] = pointer;
    return true;
  }

  /// Removes the entry at `index`, moving the later ones down. Out-of-range indices are ignored.
  void RemoveAt(size_t index);

  /// Sets every used slot to null and the count to 0; the capacity is kept.
  void Clear();

  size_t Count() const { return m_count; }
  size_t Capacity() const { return m_capacity; }
  bool Empty() const { return m_count == 0; }

 protected:
  void** m_data = m_inline;
  size_t m_capacity = kInlineSlots;
  size_t m_count = 0;
  void* m_inline[kInlineSlots];

 private:
  void TakeFrom(MPointerArrayBase& other);
};

/// The typed face of MPointerArrayBase: an array of T*. Does not own what the pointers point to.
template <typename T>
class MPointerArray : public MPointerArrayBase {
 public:
  /// Stores `pointer` at the end. Returns false when memory runs out.
  bool Append(T* pointer) { return AppendPointer(pointer); }

  /// Inserts `pointer` at `index` (make room, then store). Returns false as MakeRoom does.
  bool Insert(size_t index, T* pointer) {
    if (!MakeRoom(index)) return false;
    m_data[index] = pointer;
    return true;
  }

  /// The entry at `index`; the caller keeps `index` below Count().
  T* operator[](size_t index) const { return static_cast<T*>(m_data[index]); }
  /// The entry at `index`, or null when it is out of range.
  T* At(size_t index) const { return index < m_count ? static_cast<T*>(m_data[index]) : nullptr; }
  /// Replaces the entry at `index` (below Count()).
  void Set(size_t index, T* pointer) { m_data[index] = pointer; }

  T* const* begin() const { return reinterpret_cast<T* const*>(m_data); }
  T* const* end() const { return reinterpret_cast<T* const*>(m_data) + m_count; }
};

/// Objects of one kind carved from blocks of `kBlockSize`. Freed objects are kept on a free list and
/// handed out again; Clear and the destructor destroy every live object and then release all blocks
/// together. Pointers stay valid until the object is freed or the pool cleared. Main thread only.
template <typename T, size_t kBlockSize>
class MObjectPool {
 public:
  MObjectPool() = default;
  ~MObjectPool() { Clear(); }
  MObjectPool(const MObjectPool&) = delete;
  MObjectPool& operator=(const MObjectPool&) = delete;

  /// Constructs an object from `args`. Returns null only when memory runs out.
  template <typename... Args>
  T* New(Args&&... args) {
    Slot* slot = m_free;
    if (slot) {
      m_free = slot->next;
    } else {
      if (!m_blocks.Count() || m_usedInLast == kBlockSize) {
        Block* block = new (std::nothrow) Block;
        if (!block || !m_blocks.Append(block)) {
          delete block;
          return nullptr;
        }
        m_usedInLast = 0;
      }
      slot = &m_blocks[m_blocks.Count() - 1]->slots[m_usedInLast++];
    }
    slot->live = true;
    ++m_live;
    return new (slot->storage) T(std::forward<Args>(args)...);
  }

  /// Destroys an object of this pool and keeps its storage for reuse. Null is ignored.
  void Delete(T* object) {
    if (!object) return;
    Slot* slot = reinterpret_cast<Slot*>(reinterpret_cast<unsigned char*>(object) - offsetof(Slot, storage));
    object->~T();
    slot->live = false;
    slot->next = m_free;
    m_free = slot;
    --m_live;
  }

  /// Destroys every live object and releases every block.
  void Clear() {
    for (size_t b = 0; b < m_blocks.Count(); ++b) {
      Block* block = m_blocks[b];
      size_t used = b + 1 == m_blocks.Count() ? m_usedInLast : kBlockSize;
      for (size_t i = 0; i < used; ++i) {
        if (block->slots[i].live) reinterpret_cast<T*>(block->slots[i].storage)->~T();
      }
      delete block;
    }
    m_blocks.Clear();
    m_free = nullptr;
    m_usedInLast = 0;
    m_live = 0;
  }

  /// Number of live objects.
  size_t LiveCount() const { return m_live; }
  /// Number of blocks allocated.
  size_t BlockCount() const { return m_blocks.Count(); }

 private:
  // No initialisers: a new block is left untouched (its pages are mapped only as slots are handed out).
  // New sets `live` of every slot it hands out, and only slots below m_usedInLast are ever read.
  struct Slot {
    alignas(T) unsigned char storage[sizeof(T)];
    Slot* next;
    bool live;
  };
  struct Block {
    Slot slots[kBlockSize];
  };

  MPointerArray<Block> m_blocks;
  Slot* m_free = nullptr;
  size_t m_usedInLast = 0;
  size_t m_live = 0;
};
