/*
 * Hands out runs of value slots in power-of-two classes, each class with its own free list. The
 * list is threaded through the pointer field of each free run's first slot. Take carves a new
 * 4096-slot block into runs when its class list is empty; Give pushes a run back onto its list.
 */
#include "script/script_pool.h"

#include <new>

namespace {
constexpr int kBlockSlots = 4096;  // 64 KiB of values
}

int MValueSlab::ClassOf(int count) {
  int c = 0;
  while ((1 << c) < count) ++c;
  return c;
}

MValue* MValueSlab::Take(int count) {
  if (count < 1 || count > kMaxSlots) return nullptr;
  const int c = ClassOf(count);
  if (!m_free[c]) {
    std::unique_ptr<MValue[]> block(new (std::nothrow) MValue[kBlockSlots]);
    if (!block) return nullptr;
    const int size = 1 << c;
    // For class 3 this yields 512 runs of 8 slots; the last one carved sits at the head of the
    // list.
    for (int at = 0; at + size <= kBlockSlots; at += size) {
      block[at].pointer = m_free[c];
      m_free[c] = &block[at];
    }
    m_blocks.push_back(std::move(block));
  }
  MValue* values = m_free[c];
  m_free[c] = static_cast<MValue*>(const_cast<void*>(values->pointer));
  // The whole class-sized run is cleared, including the link left in the first slot.
  for (int i = 0; i < (1 << c); ++i) values[i] = MValue();
  return values;
}

void MValueSlab::Give(MValue* run, int count) {
  if (!run || count < 1 || count > kMaxSlots) return;
  // The count must match the one given to Take, or the run lands on another class's list.
  const int c = ClassOf(count);
  run->pointer = m_free[c];
  m_free[c] = run;
}
