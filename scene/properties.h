// Property access of elements, groups, scene sounds and inventory items, as scripts read and write
// them: built-in names have their own meaning (read-only ones log "Accessing read-only property: %s",
// category "Script", when written); every other name goes to the object's variable table.
#pragma once

#include "core/value.h"

struct MElement;
class MGroup;
struct MSceneSound;
struct MInventoryItem;

/// The access mode that writes; every other mode reads.
constexpr int kPropertyWrite = 2;

/// Reads `property` of `element` into `*value` or, with mode 2, writes `*value` into it. Returns false
/// only for a null object or name.
bool MElementProperty(MElement* element, MName* property, int mode, MValue* value);
/// The same for a group.
bool MGroupProperty(MGroup* group, MName* property, int mode, MValue* value);
/// The same for a scene sound (settings read 0 and ignore writes while the sound has no asset).
bool MSoundProperty(MSceneSound* sound, MName* property, int mode, MValue* value);
/// The same for an inventory item; `barCount` bounds `inventory_index` (1 .. bars).
bool MItemProperty(MInventoryItem* item, MName* property, int mode, MValue* value, int barCount);

/// Starts, restarts or stops the key-frame animation of an element (times in hundredths; positive times
/// count as 0). Without `force`, equal start and end stop it unless it loops or shows a sprite sheet.
void MAnimateElement(MElement* element, float from, float to, float speed, bool notReported, void* task, bool force);
