// Shared helpers of the inventory files (inventory.cpp, inventory_bar.cpp, inventory_draw.cpp).
#pragma once

#include "core/names.h"
#include "core/value.h"

class MScene;

namespace inventory_detail {

struct InventoryWords {
  MName* itemVersion;
  MName* takenItemVersion;
  MName* countText;
  MName* itemCountX;
  MName* activeTexture;
  MName* inactiveTexture;
  MName* tooltipKey;
  MName* tooltipText;
  MName* psHover;
  MName* psHoverFront;
  MName* hudItemActive;
  MName* hudItemInactive;
  MName* pickupBack;
  MName* pickupFront;
  MName* inventoryItems;
  MName* inventoryLeft;
  MName* inventoryRight;
  MName* onSlideIn;
  MName* onSlideOut;
  MName* onShow;
  MName* onHide;
  MName* onScroll;
  MName* item;
  MName* inventoryItemsVisible;
  MName* customPlusIndication;
  MName* showHint;
  MName* onHint;
};

const InventoryWords& Words();

/// The number a value holds, else `fallback`.
inline double NumberOr(const MValue& v, double fallback) { return v.IsNumber() ? v.number : fallback; }

/// Whether a scene variable is a number of at least `limit`.
bool SceneVarAtLeast(const MScene* scene, int var, double limit);
/// Whether a scene variable is a number above `limit`.
bool SceneVarAbove(const MScene* scene, int var, double limit);

}  // namespace inventory_detail
