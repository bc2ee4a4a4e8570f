// MInventoryItem: the record of one inventory item (an element of the `inventory` scene), its counts,
// its place in a bar and its drawing state. The inventory (engine/inventory.h) owns the records and the
// bars; the item properties of scripts read and write the fields below.
#pragma once

#include "core/array.h"
#include "core/value.h"

class MScene;
struct MElement;
struct MParticleEmitter;
struct MItemVersion;
struct MInventoryBar;

struct MInventoryItem {
  MName* name = nullptr;
  MValue self;  // the item value (tag kTagItem) scripts hold
  int count = 0;       // held
  int usedCount = 0;
  int totalCount = 0;  // Total_count; still obtainable = totalCount - usedCount
  MScene* itemScene = nullptr;
  MElement* element = nullptr;  // hidden while the item is not in a bar
  MValue clickTask;  // a task reference or null
  MElement* holder = nullptr;  // an item with a holder is never placed in a bar
  MElement* hoverPs = nullptr;
  MElement* hoverFrontPs = nullptr;
  int inventoryIndex = 1;  // 1-based number of the inventory bar
  MMemberList variables;

  // ---- Place in the bar ----
  MInventoryBar* bar = nullptr;  // the bar the item belongs to (set with inventoryIndex by the inventory)
  int slotTarget = -1;           // slot index in its bar, -1 when out of the bar
  float slotPosition = -1.0f;    // moves toward slotTarget
  float x = 0.0f, y = 0.0f;      // screen position of the slot centre (rounded)
  float width = 0.0f, height = 0.0f;     // drawn size (inventory_item_size)
  float targetX = 0.0f, targetY = 0.0f;  // where a flying object lands (rounded)
  float edgeVisibility = 0.0f;   // 0..1 at the bar's scrolled-out edges
  float slotAlpha = 1.0f;        // 1 while shown fully in its slot
  float hover = 0.0f;            // hover amount 0..1

  // ---- Flags and pending work ----
  bool highlight = false;        // the hover particles run
  bool plus = false;             // the close-up still has something to do
  bool pendingRemoval = false;   // leaving the bar waits for its close-up to close
  MInventoryItem* replacement = nullptr;  // takes the item's slot when its pending removal completes
  int tooltipTicks = 0;          // tooltip timer: ticks run ...
  int tooltipLength = 0;         // ... and its length (0: not running)
  int pendingPickups = 0;        // flights under way toward this item; the bar shows count - pendingPickups

  // ---- Drawing ----
  MParticleEmitter* hoverEmitter = nullptr;       // cloned from hoverPs
  MParticleEmitter* hoverFrontEmitter = nullptr;  // cloned from hoverFrontPs
  MItemVersion* versions = nullptr;  // the item's own version first, then one per child element
  int versionCount = 0;

  /// Held count minus the flights still under way, never below 0.
  int ShownCount() const { return count - pendingPickups > 0 ? count - pendingPickups : 0; }
  /// Whether the item sits in a bar.
  bool InBar() const { return slotTarget >= 0; }
};
