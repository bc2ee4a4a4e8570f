// MInventoryItem: the record of one inventory item as its properties expose it. The inventory itself
// (bars, picking, slots) builds on it.
#pragma once

#include "core/array.h"
#include "core/value.h"

class MScene;
struct MElement;

struct MInventoryItem {
  MName* name = nullptr;
  MValue self;
  int count = 0;
  int usedCount = 0;
  int totalCount = 0;
  MScene* itemScene = nullptr;
  MElement* element = nullptr;
  MValue clickTask;  // a task reference or null
  MElement* holder = nullptr;
  MElement* hoverPs = nullptr;
  MElement* hoverFrontPs = nullptr;
  int inventoryIndex = 1;  // 1-based number of the inventory bar
  MMemberList variables;
};
