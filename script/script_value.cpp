#include "script/script_value.h"

#include "core/log.h"

const MValue kNullValue = MakeNull();

bool ArrayResize(MArray* a, int64_t count) {
  if (count < 0) count = 0;
  if (count > kArrayMaxSlots) {
    MLog(kLogError, "Script", "Array %s cannot hold %lld slots - maximum is %d", a->name ? a->name->Text() : "?",
         static_cast<long long>(count), kArrayMaxSlots);
    return false;
  }
  a->slots.resize(static_cast<size_t>(count), MakeNull());
  return true;
}

MValue* ArraySlot(MArray* a, int64_t i, bool create) {
  if (i < 1) return nullptr;
  if (i > static_cast<int64_t>(a->slots.size())) {
    if (!create || !ArrayResize(a, i)) return nullptr;
  }
  return &a->slots[static_cast<size_t>(i - 1)];
}

bool ArrayAppend(MArray* a, const MValue& v) {
  MValue* slot = ArraySlot(a, static_cast<int64_t>(a->slots.size()) + 1, true);
  if (!slot) return false;
  *slot = v;
  return true;
}

MValue* ArrayMember(MArray* a, MName* member, bool create) {
  for (auto& pair : a->members) {
    if (pair.first == member) return &pair.second;
  }
  if (!create) return nullptr;
  a->members.emplace_back(member, MakeNull());
  return &a->members.back().second;
}

MValue* MMemberList::Find(MName* name, bool create) {
  for (auto& pair : pairs) {
    if (pair.first == name) return &pair.second;
  }
  if (!create) return nullptr;
  pairs.emplace_back(name, MakeNull());
  return &pairs.back().second;
}
