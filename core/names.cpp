#include "core/names.h"

#include <cstdlib>
#include <cstring>

#include "core/log.h"

namespace {

// Blocks of the classes up to this size are carved from shared chunks; larger ones are allocated alone.
constexpr size_t kChunkedBlockLimit = 4096;
constexpr size_t kChunkSize = 65536;

inline uint32_t Read16(const unsigned char* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Hash

uint32_t Hash(const void* data, size_t length) {
  if (!data || length == 0) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t hash = uint32_t(length);
  size_t rest = length & 3;
  for (size_t n = length >> 2; n > 0; --n) {
    hash += Read16(p);
    uint32_t tmp = (Read16(p + 2) << 11) ^ hash;
    hash = (hash << 16) ^ tmp;
    p += 4;
    hash += hash >> 11;
  }
  // The tail byte is read as a signed char; the cast to uint32_t keeps the sign extension defined.
  switch (rest) {
    case 3:
      hash += Read16(p);
      hash ^= hash << 16;
      hash ^= uint32_t(int32_t(static_cast<signed char>(p[2]))) << 18;
      hash += hash >> 11;
      break;
    case 2:
      hash += Read16(p);
      hash ^= hash << 11;
      hash += hash >> 17;
      break;
    case 1:
      hash += uint32_t(int32_t(static_cast<signed char>(p[0])));
      hash ^= hash << 10;
      hash += hash >> 1;
      break;
    default:
      break;
  }
  hash ^= hash << 3;
  hash += hash >> 5;
  hash ^= hash << 4;
  hash += hash >> 17;
  hash ^= hash << 25;
  hash += hash >> 6;
  return hash;
}

// ---------------------------------------------------------------------------------------------------------
// Table lifetime

MNameTable::MNameTable() {
  std::memset(m_buckets, 0, sizeof(m_buckets));
  std::memset(m_freeStrings, 0, sizeof(m_freeStrings));
  m_empty = InternPermanent("");
}

MNameTable::~MNameTable() {
  for (char* chunk : m_chunks) std::free(chunk);
  for (char* block : m_bigBlocks) std::free(block);
  for (MName* block : m_recordBlocks) std::free(block);
}

void MNameTable::Reset() {
  for (uint32_t b = 0; b < kBucketCount; ++b) {
    MName* name = m_buckets[b];
    while (name) {
      MName* next = name->m_next;
      FreeStringBlock(const_cast<char*>(name->m_text), name->m_length);
      name->m_next = m_freeRecords;
      m_freeRecords = name;
      name = next;
    }
    m_buckets[b] = nullptr;
  }
  m_held = 0;
  m_empty = InternPermanent("");
}

size_t MNameTable::SizeClass(size_t length) {
  size_t c = length / 16;
  return c < kSizeClasses ? c : kSizeClasses - 1;
}

size_t MNameTable::BlockSize(size_t length) {
  if (length > kLargestPooledText) return length + 1;
  return (SizeClass(length) + 1) * 16;
}

// ---------------------------------------------------------------------------------------------------------
// Pools

MName* MNameTable::NewRecord() {
  if (MName* record = m_freeRecords) {
    m_freeRecords = record->m_next;
    return record;
  }
  if (m_usedInLastBlock == kRecordBlock) {
    MName* block = static_cast<MName*>(std::malloc(kRecordBlock * sizeof(MName)));
    if (!block || !m_recordBlocks.Append(block)) {
      std::free(block);
      return nullptr;
    }
    m_usedInLastBlock = 0;
  }
  return m_recordBlocks[m_recordBlocks.Count() - 1] + m_usedInLastBlock++;
}

char* MNameTable::NewString(size_t length) {
  size_t block = BlockSize(length);
  if (length > kLargestPooledText) {
    // A huge text gets an exact block of its own: no class could hold it, and its length never wraps.
    char* text = static_cast<char*>(std::malloc(block));
    if (!text || !m_bigBlocks.Append(text)) {
      std::free(text);
      return nullptr;
    }
    return text;
  }
  size_t c = SizeClass(length);
  if (FreeString* free = m_freeStrings[c]) {
    m_freeStrings[c] = free->next;
    return reinterpret_cast<char*>(free);
  }
  if (block > kChunkedBlockLimit) {
    char* text = static_cast<char*>(std::malloc(block));
    if (!text || !m_bigBlocks.Append(text)) {
      std::free(text);
      return nullptr;
    }
    return text;
  }
  if (m_chunkLeft < block) {
    // The tail of the old chunk is a whole number of 16-byte units: keep it as a free block.
    if (m_chunkLeft >= 16) FreeStringBlock(m_chunkCursor, m_chunkLeft - 1);
    char* chunk = static_cast<char*>(std::malloc(kChunkSize));
    if (!chunk || !m_chunks.Append(chunk)) {
      std::free(chunk);
      m_chunkCursor = nullptr;
      m_chunkLeft = 0;
      return nullptr;
    }
    m_chunkCursor = chunk;
    m_chunkLeft = kChunkSize;
  }
  char* text = m_chunkCursor;
  m_chunkCursor += block;
  m_chunkLeft -= block;
  return text;
}

void MNameTable::FreeStringBlock(char* text, size_t length) {
  if (length > kLargestPooledText) {
    // Huge texts are not pooled; they are released at teardown with the other big blocks.
    return;
  }
  FreeString* free = reinterpret_cast<FreeString*>(text);
  size_t c = SizeClass(length);
  free->next = m_freeStrings[c];
  m_freeStrings[c] = free;
}

// ---------------------------------------------------------------------------------------------------------
// Lookup and interning

MName* MNameTable::Find(const char* text, uint32_t* bucket) const {
  if (!text) return nullptr;
  return Find(text, std::strlen(text), bucket);
}

MName* MNameTable::Find(const char* text, size_t length, uint32_t* bucket) const {
  if (!text) return nullptr;
  uint32_t hash = Hash(text, length);
  if (bucket) *bucket = hash % kBucketCount;
  return FindHashed(text, length, hash);
}

MName* MNameTable::FindHashed(const char* text, size_t length, uint32_t hash) const {
  for (MName* name = m_buckets[hash % kBucketCount]; name; name = name->m_next) {
    if (name->m_hash == hash && name->m_length == length && std::memcmp(name->m_text, text, length) == 0) {
      return name;
    }
  }
  return nullptr;
}

MName* MNameTable::Intern(const char* text) {
  if (!text) return nullptr;
  return Intern(text, std::strlen(text));
}

MName* MNameTable::Intern(const char* text, size_t length) {
  if (!text) return nullptr;
  uint32_t hash = Hash(text, length);
  uint32_t bucket = hash % kBucketCount;
  if (MName* found = FindHashed(text, length, hash)) return found;
  if (length > UINT32_MAX - 1) {
    MLog(kLogError, "Engine", "Text too long to intern (%zu bytes)", length);
    return nullptr;
  }
  MName* name = NewRecord();
  if (!name) return nullptr;
  char* storage = NewString(length);
  if (!storage) {
    name->m_next = m_freeRecords;
    m_freeRecords = name;
    return nullptr;
  }
  std::memcpy(storage, text, length);
  storage[length] = '\0';
  ++m_created;
  ++m_held;
  name->m_text = storage;
  name->m_length = uint32_t(length);
  name->m_useCount = 0;
  name->m_hash = hash;
  Decompose(name);
  // Decomposition may have interned the array base into the same bucket: push after it.
  name->m_next = m_buckets[bucket];
  m_buckets[bucket] = name;
  return name;
}

// prefix_N -> base "prefix[]", index N. The scan runs from the last byte back while it is past the
// first byte; digits accumulate, an underscore ends the scan, anything else means no base.
void MNameTable::Decompose(MName* name) {
  name->m_arrayIndex = 0;
  name->m_arrayBase = nullptr;
  const char* text = name->m_text;
  size_t position = name->m_length;
  uint64_t value = 0;
  uint64_t place = 1;
  bool tooBig = false;
  while (position > 1) {
    --position;
    char c = text[position];
    if (c == '_') {
      if (value == 0 || tooBig || position > kMaxArrayPrefix) return;
      char buffer[kMaxArrayPrefix + 3];
      std::memcpy(buffer, text, position);
      buffer[position] = '[';
      buffer[position + 1] = ']';
      MName* base = Intern(buffer, position + 2);
      if (!base) return;
      name->m_arrayBase = base;
      name->m_arrayIndex = uint16_t(value);
      return;
    }
    if (c < '0' || c > '9') return;
    // Leading zeros add nothing; a non-zero digit past the largest index refuses the name as an element
    // instead of letting the 16-bit index wrap.
    if (c != '0') {
      if (place > kMaxArrayIndex) {
        tooBig = true;
      } else {
        value += uint64_t(c - '0') * place;
        if (value > kMaxArrayIndex) tooBig = true;
      }
    }
    if (place <= kMaxArrayIndex) place *= 10;
  }
}

MName* MNameTable::InternPermanent(const char* text) {
  MName* name = Intern(text);
  if (!name) return nullptr;
  name->m_useCount = MName::kPermanentCount;
  if (name->m_arrayBase) name->m_arrayBase->m_useCount = MName::kPermanentCount;
  return name;
}

bool MNameTable::Register(const MNameEntry* entries, size_t count) {
  bool ok = true;
  for (size_t i = 0; i < count; ++i) {
    MName* name = InternPermanent(entries[i].text);
    if (!name) ok = false;
    if (entries[i].handle) *entries[i].handle = name;
  }
  return ok;
}

MNameTable& Names() {
  static MNameTable table;
  return table;
}
