/*
 * Hands out the cells that hold compiled statements, page by fixed-size page, and maps a cell
 * pointer back to its (page, cell) address. It also bump-allocates the arena blocks that hold
 * expression nodes. Runs of cells only come from the newest page. A request that does not fit in
 * the rest of that page opens a new one and leaves the old page's tail unused. Nothing is ever
 * freed.
 */
#include "script/code_heap.h"

MCodeCell* MCodeHeap::Allocate(int count, MCodeAddr* addr) {
  // A run must fit in one page. Requests of zero cells, or of more than kPageCells cells, are
  // refused.
  if (count <= 0 || count > kPageCells) return nullptr;
  // m_used starts at kPageCells, so the first call always opens a page. With m_used at 1000, a
  // request for 30 cells opens a new page and gets its cells 0 to 29.
  if (m_pages.empty() || m_used + count > kPageCells) {
    if (static_cast<int>(m_pages.size()) >= kMaxPages) return nullptr;
    m_pages.push_back(std::make_unique<MCodeCell[]>(kPageCells));
    // (0, 0) means "none", so the first page starts at cell 1.
    m_used = m_pages.size() == 1 ? 1 : 0;
  }
  addr->page = static_cast<int16_t>(m_pages.size() - 1);
  addr->cell = static_cast<int16_t>(m_used);
  MCodeCell* cell = m_pages.back().get() + m_used;
  // Cells are nulled so that parameters never written read as null.
  for (int i = 0; i < count; ++i) cell[i].value = MakeNull();
  m_used += count;
  cells += count;
  return cell;
}

MCodeAddr MCodeHeap::AddressOf(const MCodeCell* cell) const {
  MCodeAddr addr;
  // Searches from the newest page. A pointer outside every page returns a default-constructed
  // address.
  for (size_t p = m_pages.size(); p-- > 0;) {
    const MCodeCell* base = m_pages[p].get();
    if (cell >= base && cell < base + kPageCells) {
      addr.page = static_cast<int16_t>(p);
      addr.cell = static_cast<int16_t>(cell - base);
      return addr;
    }
  }
  return addr;
}

void* MNodeArena::Allocate(size_t size, size_t align) {
  // Rounding up with the mask assumes align is a power of two.
  size_t offset = (m_used + align - 1) & ~(align - 1);
  if (m_blocks.empty() || offset + size > kBlockSize) {
    // A request larger than a block gets a block of its own size. Its used count then exceeds
    // kBlockSize, so the next request opens a fresh block.
    size_t blockSize = size > kBlockSize ? size : kBlockSize;
    m_blocks.push_back(std::unique_ptr<char[]>(new char[blockSize + 16]));
    offset = 0;
    m_used = 0;
    char* base = m_blocks.back().get();
    size_t misalign = reinterpret_cast<uintptr_t>(base) & 15;
    // The 16 spare bytes let the first allocation start on a 16-byte boundary: a base 8 bytes off
    // gives offset 8.
    offset = misalign ? 16 - misalign : 0;
  }
  char* p = m_blocks.back().get() + offset;
  m_used = offset + size;
  return p;
}
