/*
 * The out-of-line parts of the pointer array: moves, growth, making room for inserts, and removal.
 * Storage starts in the 16 inline slots and switches to a calloc buffer once MakeRoom needs more;
 * only that heap buffer is ever freed. A moved-from array returns to the empty inline state. Slots
 * at and past the count are kept null by the zeroing in the constructor, calloc, Clear and
 * RemoveAt.
 */
#include "core/containers.h"

#include <cstdlib>

namespace {
constexpr size_t kGrowFactorLimit = 1048575;
constexpr size_t kGrowStep = 1048576;
}  // namespace

MPointerArrayBase::~MPointerArrayBase() {
  if (m_data != m_inline) std::free(m_data);
}

MPointerArrayBase::MPointerArrayBase(MPointerArrayBase&& other) noexcept {
  std::memset(m_inline, 0, sizeof(m_inline));
  TakeFrom(other);
}

MPointerArrayBase& MPointerArrayBase::operator=(MPointerArrayBase&& other) noexcept {
  if (this != &other) {
    if (m_data != m_inline) std::free(m_data);
    std::memset(m_inline, 0, sizeof(m_inline));
    TakeFrom(other);
  }
  return *this;
}

void MPointerArrayBase::TakeFrom(MPointerArrayBase& other) {
  // Inline contents have to be copied, since the source's m_data points into the source object
  // itself; a heap buffer is simply taken over.
  if (other.m_data == other.m_inline) {
    std::memcpy(m_inline, other.m_inline, sizeof(m_inline));
    m_data = m_inline;
  } else {
    m_data = other.m_data;
  }
  m_capacity = other.m_capacity;
  m_count = other.m_count;
  other.m_data = other.m_inline;
  other.m_capacity = kInlineSlots;
  other.m_count = 0;
  std::memset(other.m_inline, 0, sizeof(other.m_inline));
}

size_t MPointerArrayBase::NextCapacity(size_t capacity) {
  if (capacity == 0) return kInlineSlots;
  // From 16 the capacity goes 64, 256 and so on up to 1048576, which is past the limit, so the
  // next step is 2097152 and each later step adds 1048576.
  if (capacity <= kGrowFactorLimit) return capacity * 4;
  return capacity + kGrowStep;
}

bool MPointerArrayBase::MakeRoom(size_t index) {
  if (index > kMaxIndex) return false;
  if (index < m_capacity && m_count < m_capacity) {
    if (index < m_count) std::memmove(m_data + index + 1, m_data + index, (m_count - index) * sizeof(void*));
  } else {
    size_t capacity = m_capacity;
    while (!(index < capacity && m_count < capacity)) capacity = NextCapacity(capacity);
    // calloc zero-fills, so the slots between the old count and `index` start null.
    void** data = static_cast<void**>(std::calloc(capacity, sizeof(void*)));
    if (!data) return false;
    size_t before = index < m_count ? index : m_count;
    std::memcpy(data, m_data, before * sizeof(void*));
    if (index < m_count) std::memcpy(data + index + 1, m_data + index, (m_count - index) * sizeof(void*));
    if (m_data != m_inline) std::free(m_data);
    m_data = data;
    m_capacity = capacity;
  }
  // For example, with count 2 and index 5, the count becomes 6 and slots 2 to 4 stay null.
  m_count = (m_count > index ? m_count : index) + 1;
  return true;
}

void MPointerArrayBase::RemoveAt(size_t index) {
  if (index >= m_count) return;
  std::memmove(m_data + index, m_data + index + 1, (m_count - index - 1) * sizeof(void*));
  // The vacated last slot is nulled to keep every slot past the count null.
  m_data[--m_count] = nullptr;
}

void MPointerArrayBase::Clear() {
  std::memset(m_data, 0, m_count * sizeof(void*));
  m_count = 0;
}
