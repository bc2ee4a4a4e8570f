// Member access (x.member) on every kind of value the language knows; engine objects go to the host.
#include <cstring>

#include "script/script_machine.h"
#include "script/script_system.h"
#include "script/script_tasks.h"

namespace {

// Reads or writes a member slot; a missing slot reads null.
bool AccessSlot(MValue* slot, int access, MValue* value) {
  // Access 2 writes: a missing slot fails and nothing is stored. The stored value goes through
  // Plain().
  if (access == 2) {
    if (!slot) return false;
    *slot = value->Plain();
    return true;
  }
  *value = slot ? *slot : MValue();
  return slot != nullptr;
}

}  // namespace

// Access 0 reads into *value and access 2 writes *value. A true result means the member was found
// or handled.
bool MScriptMachine::EvaluateMember(const MValue& cell, int access, MValue* value) {
  auto* node = Ptr<MMemberNode>(cell);
  // The common case first: a named member of a class instance held in a variable or a local, read or
  // written as the general way below does it.
  const MValue& holder = node->object;
  // The holder's stored value is looked at in place. A local whose index is past the frame is
  // skipped and left to the general path.
  const MValue* held = nullptr;
  if (Tag(holder) == kTagNodeReference) {
    held = &Ptr<MVariable>(holder)->value;
  } else if ((Tag(holder) == kTagNodeLocal || Tag(holder) == kTagNodeLoopVariable) &&
             IntPayload(holder) < m_frameCount) {
    held = &m_frame[IntPayload(holder)];
  }
  // The class keyword is left to the general path, which answers it as read-only.
  if (held && Tag(*held) == kTagObject && held->pointer && node->prefixedName &&
      node->prefixedName != m_system->Words().kwClass) {
    MObject* o = Ptr<MObject>(*held);
    MName* member = node->prefixedName;
    const MBoundMember* boundMember = nullptr;
    // Bound members are found by a linear search on their member name and take precedence over
    // plain slots.
    for (const auto& bound : o->bound) {
      if (bound->function->memberName == member) {
        boundMember = bound.get();
        break;
      }
    }
    if (!boundMember) return AccessSlot(MemberSlot(o->members, member, access > 0), access, value);
    // Writing a bound member's name falls through to the general path, where readOnly reports the
    // error.
    if (access != 2) {
      *value = MakeRef(kTagObjectMember, boundMember);
      return true;
    }
  }
  MValue target = Read(node->object);
  MName* name = node->prefixedName;
  if (!name) {
    // Without a prefixed name the name expression is evaluated; a result that is no name reads
    // null and fails.
    name = ToName(Read(node->name));
    if (!name) {
      if (access != 2) *value = MValue();
      return false;
    }
  }
  if (target.IsObject() && !target.pointer) {
    // An empty object reference (a data file that could not be read) has no members.
    if (access != 2) *value = MValue();
    return false;
  }
  const MScriptWords& w = m_system->Words();
  const bool write = access == 2;
  // Writes to a read-only property log an error and fail; reads store v and succeed.
  auto readOnly = [&](const MValue& v) {
    if (write) {
      Error("Accessing read-only property: %s", name->Text());
      return false;
    }
    *value = v;
    return true;
  };
  // A value with no owning script gives null for its scene.
  auto sceneOf = [&](MScript* s) { return s ? MakeText(s->SceneName()) : MValue(); };

  switch (Tag(target)) {
    case kTagText:
      if (name == w.kwLen) return readOnly(MakeNumber(static_cast<double>(Ptr<MName>(target)->Length())));
      break;
    case kTagArray: {
      MArray* a = Ptr<MArray>(target);
      if (name == w.kwCount) {
        // Assigning count resizes the array to the value taken as an integer.
        if (write) return ArrayResize(a, ToInteger(*value));
        *value = MakeNumber(a->Count());
        return true;
      }
      if (name == w.kwMatrixSize) {
        if (write) {
          a->SetMatrixSize(static_cast<int>(ToInteger(*value)));
          return true;
        }
        *value = MakeNumber(a->MatrixSize());
        return true;
      }
      if (name == w.kwName) return readOnly(MakeText(a->Name()));
      if (name == w.kwValue) return readOnly(target);
      if (name == w.kwScene) return readOnly(sceneOf(a->Owner()));
      // Names other than the built-in ones are per-array member slots.
      return AccessSlot(ArrayMember(a, name, access > 0), access, value);
    }
    case kTagFunction: {
      MFunction* f = Ptr<MFunction>(target);
      if (name == w.kwName) return readOnly(MakeText(f->name));
      if (name == w.kwScene) return readOnly(sceneOf(f->script));
      if (name == w.kwOwner) return readOnly(f->owner);
      return AccessSlot(MemberSlot(f->members, name, access > 0), access, value);
    }
    case kTagTask:
      return TaskMember(*this, Ptr<MTask>(target), name, access, value);
    case kTagSignal: {
      MSignal* s = Ptr<MSignal>(target);
      if (name == w.kwName) return readOnly(MakeText(s->name));
      if (name == w.kwScene) return readOnly(sceneOf(s->script));
      return AccessSlot(MemberSlot(s->members, name, access > 0), access, value);
    }
    case kTagClass: {
      MClass* c = Ptr<MClass>(target);
      if (name == w.kwName) return readOnly(MakeText(c->name));
      if (name == w.kwScene) return readOnly(sceneOf(c->script));
      // Other class names are not handled and end as a null read returning false.
      break;
    }
    case kTagObject: {
      MObject* o = Ptr<MObject>(target);
      // Reading class gives a reference to the object's class; a bound member name gives a
      // reference to the bound member.
      if (name == w.kwClass) return readOnly(MakeRef(kTagClass, o->cls));
      for (const auto& bound : o->bound) {
        if (bound->function->memberName == name) return readOnly(MakeRef(kTagObjectMember, bound.get()));
      }
      return AccessSlot(MemberSlot(o->members, name, access > 0), access, value);
    }
    case kTagObjectMember:
      // The deprecated names log an error, then fall through to the end.
      if (name == w.kwOwner || std::strcmp(name->Text(), "function") == 0) {
        Error("Accessing deprecated property: %s", name->Text());
      }
      break;
    default:
      break;
  }
  // A scene member is looked up as an entry of the context, by its row and the plain name cell;
  // writes go through WriteEntry.
  if (Tag(target) == kTagScene) {
    MScript* context = ContextOf(target);
    if (context && node->row != kRowNone) {
      MName* plain = ToName(node->name);
      MVariable* entry = plain ? context->Entry(node->row, plain, access > 0) : nullptr;
      if (entry) {
        if (write) return WriteEntry(entry, *value);
        *value = entry->value;
        return true;
      }
    }
  }
  // Object members not found above are asked of the host; if the host declines, a read leaves
  // null.
  if (target.IsObject() && m_system->Host().ObjectMember(script, target, name, access, value)) return true;
  if (!write) *value = MValue();
  return false;
}
