// Name storage and lookup for archives: a chunked string pool and an open-addressing hash index built
// once when an archive is added, so that lookups never scan the entry list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/// Holds zero-terminated copies of names in chunks of 65,536 bytes; pointers stay valid for the
/// pool's life. A name longer than a chunk gets a chunk of its own.
class MStringPool {
 public:
  static constexpr size_t kChunkSize = 65536;

  /// Copies `length` bytes of `text` plus a zero terminator; returns the copy (owned by the pool), or
  /// null when no memory is left.
  const char* Add(const char* text, size_t length);
  /// Frees every chunk.
  void Clear();

 private:
  std::vector<std::unique_ptr<char[]>> m_chunks;
  size_t m_used = kChunkSize;
};

/// Maps names to ids. Names are not copied: they must outlive the index (keep them in an MStringPool).
/// With `ignoreCase` names that differ only in ASCII letter case are the same name.
class MNameIndex {
 public:
  explicit MNameIndex(bool ignoreCase) : m_ignoreCase(ignoreCase) {}

  /// Adds `name` with `id` unless the same name is already present (the first one stays) or no memory is
  /// left to grow. Returns whether it was added.
  bool Insert(const char* name, size_t length, uint32_t id);
  /// The id of `name`, or -1 when absent.
  int64_t Find(const char* name, size_t length) const;
  /// Empties the index.
  void Clear();
  /// Number of names held.
  size_t Count() const { return m_count; }

 private:
  struct Slot {
    const char* name = nullptr;
    uint32_t length = 0;
    uint32_t id = 0;
    uint64_t hash = 0;
  };
  uint64_t Hash(const char* name, size_t length) const;
  bool Same(const Slot& slot, const char* name, size_t length, uint64_t hash) const;
  bool Grow();

  bool m_ignoreCase;
  std::unique_ptr<Slot[]> m_slots;
  size_t m_capacity = 0;
  size_t m_count = 0;
};

/// ASCII lower case of one byte; other bytes are unchanged.
inline char MAsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
