/*
 * Adapts an MInventory to the MHintInventory interface by forwarding each query to it, converting
 * between size_t and int indexes and copying a bar's scroll target and scroll tasks into a plain
 * MHintBar. The adapter keeps only the pointer, so the inventory must outlive it.
 */
#include "engine/inventory_hints.h"

#include "engine/inventory.h"
#include "scene/inventory_item.h"

namespace {

class MInventoryHints : public MHintInventory {
 public:
  explicit MInventoryHints(const MInventory* inventory) : m_inventory(inventory) {}

  size_t ItemCount() const override { return static_cast<size_t>(m_inventory->ItemCount()); }
  MInventoryItem* ItemAt(size_t index) const override { return m_inventory->Item(static_cast<int>(index)); }
  int PickingAnimations(const MInventoryItem* item) const override { return item ? item->pendingPickups : 0; }
  int BarCount() const override { return m_inventory->BarCount(); }
  MHintBar Bar(int index) const override {
    // A bar index the inventory does not resolve yields a default-constructed MHintBar.
    MHintBar out;
    if (const MInventoryBar* bar = m_inventory->Bar(index)) {
      out.scroll = bar->scrollTarget;
      out.scrollLeft = bar->scrollLeftTask;
      out.scrollRight = bar->scrollRightTask;
    }
    return out;
  }
  bool SlotOf(const MInventoryItem* item, int* bar, int* slot) const override {
    if (!item || !item->InBar() || !item->bar) return false;
    // The bar index is found by comparing each inventory bar pointer with the item's bar; the
    // outputs are written only when one matches.
    for (int b = 0; b < m_inventory->BarCount(); ++b) {
      if (m_inventory->Bar(b) != item->bar) continue;
      *bar = b;
      *slot = item->slotTarget;
      return true;
    }
    return false;
  }

 private:
  const MInventory* m_inventory;
};

}  // namespace

std::unique_ptr<MHintInventory> MMakeInventoryHints(const MInventory* inventory) {
  return std::unique_ptr<MHintInventory>(new MInventoryHints(inventory));
}
