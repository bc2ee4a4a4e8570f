// Helpers shared by the property tables (internal to scene/).
#pragma once

#include "core/array.h"
#include "core/log.h"
#include "scene/element.h"
#include "scene/properties.h"
#include "scene/scene.h"

/// Logs the read-only message for a write; the write is then done with (returns true).
inline bool MPropertyReadOnly(const MName* property) {
  MLog(kLogError, "Script", "Accessing read-only property: %s", property->Text());
  return true;
}

/// Reads or writes a name that is not built in: the object's own variable table.
inline bool MPropertyVariable(MMemberList& variables, MName* property, int mode, MValue* value) {
  if (mode == kPropertyWrite)
    variables.Set(property, value->Plain());
  else
    *value = variables.Get(property);
  return true;
}

inline MValue MElementRef(const MElement* e) { return e ? e->self : MValue(); }
inline MElement* MElementOf(const MValue& v) { return v.Tag() == kTagElement ? v.As<MElement>() : nullptr; }

/// The read-only properties every scene object has: scene, name, array, index. False for other ids.
inline bool MCommonPropertyRead(int id, const MScene* scene, MName* name, MArray* array, MValue* value) {
  switch (id) {
    case kPropScene: *value = scene ? scene->self : MValue(); return true;
    case kPropName: *value = MValue::Text(name); return true;
    case kPropArray: *value = array ? MValue::Ref(kTagArray, array) : MValue(); return true;
    case kPropIndex: *value = MValue::Number(name ? name->ArrayIndex() : 0); return true;
    default: return false;
  }
}
