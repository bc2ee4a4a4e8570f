// Interned names: one shared, immutable record per distinct byte string, compared by pointer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/containers.h"

/// One interned byte string. Records never move and are never freed during a run, so a handle stays
/// valid until the table is torn down. A name ending in "_" and decimal digits (item_12) is also
/// element 12 of the array named by its prefix and "[]" (item[]).
class MName {
 public:
  /// The NUL-terminated bytes.
  const char* Text() const { return m_text; }
  /// Number of bytes, without the terminator.
  size_t Length() const { return m_length; }
  /// The number after the last underscore (1..65535), or 0 when the name has no array base.
  unsigned ArrayIndex() const { return m_arrayIndex; }
  /// The interned name "prefix[]", or null.
  MName* ArrayBase() const { return m_arrayBase; }
  /// True once the name was interned with InternPermanent (directly or as an array base).
  bool IsPermanent() const { return m_useCount == kPermanentCount; }

  static constexpr int32_t kPermanentCount = 2147483647;

 private:
  friend class MNameTable;
  MName* m_next;
  const char* m_text;
  uint32_t m_length;  // 32 bits: texts of 64 KiB and more keep their true length
  uint16_t m_arrayIndex;
  MName* m_arrayBase;
  int32_t m_useCount;
  uint32_t m_hash;  // the full hash: chain walks compare it before touching the text
};

/// One entry of a fixed vocabulary: the text and the handle variable that receives its name.
struct MNameEntry {
  MName** handle;  // may be null: the name is only interned
  const char* text;
};

/// The names table: a chained hash table of 12289 buckets, name records pooled in blocks of 1000, and
/// a string pool of 4096 size classes (class c holds 16c..16c+15 bytes in blocks of (c+1)*16 bytes;
/// texts of 64 KiB and more get a block of their own). Main thread only; no lock.
class MNameTable {
 public:
  static constexpr uint32_t kBucketCount = 12289;
  static constexpr size_t kRecordBlock = 1000;
  static constexpr size_t kSizeClasses = 4096;
  /// Longest text that fits the size classes (class 4095, block 65536 bytes).
  static constexpr size_t kLargestPooledText = 65535;
  /// Longest prefix that array decomposition accepts.
  static constexpr size_t kMaxArrayPrefix = 253;
  /// Largest array index a name can carry.
  static constexpr unsigned kMaxArrayIndex = 65535;

  /// Builds an empty table and interns the empty name.
  MNameTable();
  /// Releases every record and string; handles become invalid.
  ~MNameTable();
  MNameTable(const MNameTable&) = delete;
  MNameTable& operator=(const MNameTable&) = delete;

  /// Returns the name for a NUL-terminated byte string, creating it on first use. Null gives null.
  /// The table owns the name. Returns null only when memory runs out.
  MName* Intern(const char* text);
  /// Intern of the first `length` bytes of `text` (which need not be terminated there).
  MName* Intern(const char* text, size_t length);

  /// The lookup half of Intern: the name or null. When `bucket` is given, the bucket index is stored.
  MName* Find(const char* text, uint32_t* bucket = nullptr) const;
  /// Find for the first `length` bytes of `text`.
  MName* Find(const char* text, size_t length, uint32_t* bucket = nullptr) const;

  /// Intern, then marks the name and its array base permanent.
  MName* InternPermanent(const char* text);

  /// Interns every entry of a vocabulary permanently and stores each name in its handle variable.
  /// Returns false when any entry could not be interned.
  bool Register(const MNameEntry* entries, size_t count);

  /// The empty name "", interned first: it stands for "no text".
  MName* Empty() const { return m_empty; }

  /// Names ever created, and names currently held.
  uint64_t CreatedCount() const { return m_created; }
  uint64_t HeldCount() const { return m_held; }

  /// Drops every name: strings go back to their class free lists and records to the record free list,
  /// then the empty name is interned again. Every handle taken before becomes invalid; only for a table
  /// that nobody else refers to (tools and tests).
  void Reset();

  /// The size class of a text of `length` bytes (0..4095).
  static size_t SizeClass(size_t length);
  /// Bytes of the block that holds a text of `length` bytes: (class + 1) * 16 inside the classes, the
  /// exact length plus terminator for texts beyond them.
  static size_t BlockSize(size_t length);

 private:
  struct FreeString {
    FreeString* next;
  };

  MName* NewRecord();
  char* NewString(size_t length);
  void FreeStringBlock(char* text, size_t length);
  void Decompose(MName* name);
  MName* FindHashed(const char* text, size_t length, uint32_t hash) const;

  MName* m_buckets[kBucketCount];
  FreeString* m_freeStrings[kSizeClasses];
  MPointerArray<MName> m_recordBlocks;
  size_t m_usedInLastBlock = kRecordBlock;
  MName* m_freeRecords = nullptr;
  MPointerArray<char> m_chunks;      // carved into blocks of the small size classes
  MPointerArray<char> m_bigBlocks;   // one allocation per block of the large classes and huge texts
  char* m_chunkCursor = nullptr;
  size_t m_chunkLeft = 0;
  MName* m_empty = nullptr;
  uint64_t m_created = 0;
  uint64_t m_held = 0;
};

/// The engine's string hash (SuperFastHash seeded with the length, 16-bit little-endian pairs, the byte
/// of a 1- or 3-byte tail read as a signed char, the standard final avalanche). Empty or null input
/// hashes to 0. Shared by every hash table of the engine, each with its own modulus.
uint32_t Hash(const void* data, size_t length);

/// The process-wide names table, built on first use and torn down at exit.
MNameTable& Names();

/// Shorthands on the process-wide table.
inline MName* Intern(const char* text) { return Names().Intern(text); }
inline MName* InternPermanent(const char* text) { return Names().InternPermanent(text); }
