// What the hint search reads of the engine's inventory: its items, their bars and slots, and the flights
// still heading for them.
#pragma once

#include <memory>

#include "engine/hints.h"

class MInventory;

/// The hint system's view of `inventory` (which outlives the view).
std::unique_ptr<MHintInventory> MMakeInventoryHints(const MInventory* inventory);
