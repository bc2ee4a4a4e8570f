// Saving and restoring a script context: six lists, each entry introduced by its name and each list but
// the last ended by an absent text. One function per saved object serves both directions.
#include "script/script_save.h"

#include <string>

#include "core/log.h"
#include "script/script_scheduler.h"
#include "script/script_system.h"
#include "script/script_tasks.h"

namespace {

// Task record flags beside the state in the low four bits.
constexpr uint8_t kRecordStateMask = 0x0F;
// Each flag is a bit above the state's four, so a record for state 2 whose blocker and handler
// both changed carries 0x40 | 0x20 | 0x02 = 0x62.
constexpr uint8_t kRecordRuntime = 0x10;
constexpr uint8_t kRecordHandler = 0x20;
constexpr uint8_t kRecordBlocker = 0x40;
constexpr uint8_t kRecordExtra = 0x80;
// More deferred calls than this in one context means the count is broken.
constexpr int64_t kMaxDeferredCalls = 1 << 20;

// Reads the name that introduces the next entry of a list; false at the list's end or when the stream
// failed.
bool NextName(MScriptStream& s, MName** name) {
  *name = nullptr;
  // The name is cleared first, so a read that yields no text ends the loop instead of reusing the
  // previous entry's name.
  s.SyncText(name);
  return !s.Failed() && *name;
}

// Writes the absent text that ends a list.
void EndList(MScriptStream& s) {
  // A null text is the marker that each reader's NextName loop stops on.
  MName* end = nullptr;
  s.SyncText(&end);
}

// Callers still consume the dropped entry's data into scratch storage or a placeholder, so a
// report never shifts where the next entry is read; a null name prints as "?".
void Dropped(const MScript* script, const char* what, const MName* name, const char* why) {
  // A state read past into a stand-in context (a check of the file, or a scene whose state is not
  // applied) drops everything on purpose.
  if (!script->compiled) return;
  MLog(kLogError, "Script", "Saved %s %s in script %s dropped: %s", what, name ? name->Text() : "?",
       script->SceneName()->Text(), why);
}

// Unsaved names belong to neither group, and a saved name counts as profile only by its leading
// '?', so "?score" goes with profiles and "score" with scenes.
bool InGroup(const MName* name, MSavedVariables group) {
  if (!IsSavedName(name)) return false;
  const bool profile = name->Text()[0] == '?';
  return group == kSaveProfileVariables ? profile : !profile;
}

// A name shorter than two characters is never an array; "items[]" has length 7 and is checked at
// positions 5 and 6.
bool EndsWithBrackets(const MName* name) {
  const size_t n = name->Length();
  return n >= 2 && name->Text()[n - 2] == '[' && name->Text()[n - 1] == ']';
}

// ---- 1. Variables ----

void SyncVariables(MScriptStream& s, MScript* script, MSavedVariables group) {
  if (s.Writing()) {
    MScriptTable& table = script->Table(kRowVariable);
    for (const auto& entry : table.entries) {
      // Transient values are left out, so after a read such a variable keeps whatever it held
      // before.
      if (!InGroup(entry->name, group) || entry->value.IsTransient()) continue;
      MName* name = entry->name;
      MValue v = entry->value;
      s.SyncText(&name);
      s.SyncValue(&v);
    }
    // Arrays share the list with plain variables, and the reader tells them apart only by the "[]"
    // suffix, so a name's shape decides how its data is read back.
    for (const auto& array : table.arrays) {
      if (!InGroup(array->Name(), group)) continue;
      MName* name = array->Name();
      s.SyncText(&name);
      s.SyncArrayContents(array.get());
    }
    EndList(s);
    return;
  }
  MName* name = nullptr;
  while (NextName(s, &name)) {
    const bool keep = InGroup(name, group);
    if (EndsWithBrackets(name)) {
      if (keep) {
        // Array contents are always consumed, into the real array or into a scratch one, so the
        // following name lines up either way.
        s.SyncArrayContents(script->Array(kRowVariable, name, true));
      } else {
        MArray scratch(nullptr, script, kRowVariable);
        s.SyncArrayContents(&scratch);
        Dropped(script, "array", name, "not a saved name of this list");
      }
      continue;
    }
    MValue v;
    s.SyncValue(&v);
    // After a failed value read, later bytes can no longer be matched to names, so the list stops
    // here.
    if (s.Failed()) break;
    // The value is assigned only after a successful read, so a broken entry never overwrites the
    // current value.
    if (keep) script->Entry(kRowVariable, name, true)->value = v;
    else Dropped(script, "variable", name, "not a saved name of this list");
  }
}

// ---- 2. Array member lists ----

void SyncArrayMembers(MScriptStream& s, MScript* script) {
  if (s.Writing()) {
    // Arrays of every row are written, not only variables; the row byte lets the reader reach the
    // same row, and arrays with empty member lists are skipped.
    for (int row = 0; row < kScriptRows; ++row) {
      for (const auto& array : script->Table(row).arrays) {
        if (!IsSavedName(array->Name()) || array->Members().Empty()) continue;
        MName* name = array->Name();
        uint8_t rowByte = static_cast<uint8_t>(row);
        s.SyncText(&name);
        s.SyncByte(&rowByte);
        s.SyncMemberList(&array->Members());
      }
    }
    EndList(s);
    return;
  }
  MName* name = nullptr;
  while (NextName(s, &name)) {
    uint8_t row = 0;
    s.SyncByte(&row);
    // The row is checked before its member list is read; an out-of-range row or unsaved name still
    // has its list read into scratch.
    if (s.Failed()) break;
    if (row < kScriptRows && IsSavedName(name)) {
      s.SyncMemberList(&script->Array(row, name, true)->Members());
    } else {
      MMemberList scratch;
      s.SyncMemberList(&scratch);
      Dropped(script, "array member list", name, row < kScriptRows ? "not a saved name" : "invalid row");
    }
  }
}

// ---- 3. Tasks ----

// The name a sub-task is saved under: its element's name.
MName* ElementName(MScript* script, const MTask* task) {
  // A sub-task whose element cannot be described gets a null name and is left out of its parent's
  // record.
  MScriptHostElement described;
  return script->System()->Host().DescribeElement(task->element, &described) ? described.name : nullptr;
}

// A task is written when it has no baseline, was made by scripts, or its state or blocker moved
// from the baseline that RememberBaseline records.
bool TaskDiffers(const MTask* task) {
  if (!task->hasBaseline || task->runtimeCreated || task->state != task->baselineState ||
      task->blocker != task->baselineBlocker) {
    return true;
  }
  // A parent whose sub-tasks changed is written with them, or their state would be lost.
  if (task->subTasks) {
    // Sub-task lists are indexed from 1 to Count; only entries tagged as tasks whose parent is
    // this task are considered.
    for (int64_t i = 1; i <= static_cast<int64_t>(task->subTasks->Count()); ++i) {
      const MValue& v = task->subTasks->Get(i);
      if (Tag(v) == kTagTask && Ptr<MTask>(v)->parent == task && TaskDiffers(Ptr<MTask>(v))) return true;
    }
  }
  return false;
}

void WriteTaskRecord(MScriptStream& s, MScript* script, MTask* task) {
  uint8_t flags = static_cast<uint8_t>(task->state & kRecordStateMask);
  // The blocker is written only when it differs from the baseline blocker (or from null without a
  // baseline), and the handler only when it differs from the declared one; the flags tell the
  // reader which references follow.
  const bool blocker = task->blocker != (task->hasBaseline ? task->baselineBlocker : nullptr);
  const bool handler = task->handler != task->declaredHandler;
  if (blocker) flags |= kRecordBlocker;
  if (handler) flags |= kRecordHandler;
  if (task->runtimeCreated) flags |= kRecordRuntime;
  if (task->extraFlag) flags |= kRecordExtra;
  // Record order is flags, the optional blocker, the optional handler, members, then named
  // sub-task records closed by an absent text; ReadTaskRecord reads in the same order.
  s.SyncByte(&flags);
  if (blocker) s.SyncTaskRef(&task->blocker);
  if (handler) s.SyncFunctionRef(&task->handler);
  s.SyncMemberList(&task->members);
  if (task->subTasks) {
    for (int64_t i = 1; i <= static_cast<int64_t>(task->subTasks->Count()); ++i) {
      const MValue& v = task->subTasks->Get(i);
      if (Tag(v) != kTagTask || Ptr<MTask>(v)->parent != task) continue;
      MName* name = ElementName(script, Ptr<MTask>(v));
      if (!name) continue;
      s.SyncText(&name);
      // Each sub-task record nests its own sub-list and end marker; sub-tasks are written whether
      // or not they differ.
      WriteTaskRecord(s, script, Ptr<MTask>(v));
    }
  }
  EndList(s);
}

// Reads a task record into `task`; a null task reads into a placeholder and drops it. A sub-task
// (`parent` set) that is missing is made again when the record says scripts made it and its element
// still exists.
void ReadTaskRecord(MScriptStream& s, MScript* script, MTask* task, MTask* parent, MName* elementName) {
  uint8_t flags = 0;
  s.SyncByte(&flags);
  MTask* blocker = nullptr;
  MFunction* handler = nullptr;
  if (flags & kRecordBlocker) s.SyncTaskRef(&blocker);
  if (flags & kRecordHandler) s.SyncFunctionRef(&handler);
  // Nothing is changed on the task when the header read failed.
  if (s.Failed()) return;
  const int state = flags & kRecordStateMask;
  // A state above kTaskExecuted is read through into a placeholder, so its members and sub-records
  // are still consumed.
  if (state > kTaskExecuted) {
    Dropped(script, "task", task ? task->name : elementName, "invalid state");
    task = nullptr;
  }
  // Only a sub-task flagged as made by scripts, with a valid state and a saved element name that
  // still holds an element value, is made again.
  if (!task && parent && state <= kTaskExecuted && (flags & kRecordRuntime)) {
    MVariable* element = elementName ? script->Entry(kRowElement, elementName, false) : nullptr;
    if (element && Tag(element->value) == kTagElement) {
      task = NewSubTask(script->System()->Machine(), parent, element->value, true);
    }
  }
  if (!task && parent && state <= kTaskExecuted) Dropped(script, "sub-task", elementName, "its element is gone");
  MMemberList scratch;
  s.SyncMemberList(task ? &task->members : &scratch);
  // Fields are set only after the members were read without failure; blocker and handler keep
  // their current values when their flags are clear.
  if (task && !s.Failed()) {
    task->state = state;
    if (flags & kRecordBlocker) task->blocker = blocker;
    if (flags & kRecordHandler) task->handler = handler;
    task->runtimeCreated = (flags & kRecordRuntime) != 0;
    task->extraFlag = (flags & kRecordExtra) != 0;
  }
  MName* name = nullptr;
  while (NextName(s, &name)) {
    MTask* sub = nullptr;
    if (task) {
      // Sub-tasks are found as parent name, "$", element name; for "door" and "knob" that is
      // "door$knob". A task found under it but with another parent counts as missing.
      std::string subName = std::string(task->name->Text()) + "$" + name->Text();
      sub = script->Task(Intern(subName.c_str(), subName.size()), false);
      if (sub && sub->parent != task) sub = nullptr;
    }
    // When this task is null, its sub-records are read with no parent, so none is made again and
    // they are consumed without a message unless their state is invalid.
    ReadTaskRecord(s, script, sub, task, name);
  }
}

void SyncTasks(MScriptStream& s, MScript* script) {
  if (s.Writing()) {
    for (const auto& task : script->Tasks()) {
      // Only top-level saved tasks that differ are listed; sub-tasks travel inside their parent's
      // record.
      if (task->parent || !IsSavedName(task->name) || !TaskDiffers(task.get())) continue;
      MName* name = task->name;
      s.SyncText(&name);
      WriteTaskRecord(s, script, task.get());
    }
    EndList(s);
    return;
  }
  MName* name = nullptr;
  while (NextName(s, &name)) {
    // A saved name that belongs to a sub-task is not restored at top level.
    MTask* task = IsSavedName(name) ? script->Task(name, true) : nullptr;
    if (task && task->parent) task = nullptr;
    if (!task) Dropped(script, "task", name, "not a task that is saved");
    ReadTaskRecord(s, script, task, nullptr, name);
  }
}

// ---- 4. Signals ----

void SyncSignals(MScriptStream& s, MScript* script) {
  if (s.Writing()) {
    for (const auto& signal : script->Signals()) {
      // Signals with no pending due tick and no members are skipped; a non-positive due tick is
      // written as 0.
      if (!IsSavedName(signal->name) || (signal->dueTick <= 0 && signal->members.Empty())) continue;
      MName* name = signal->name;
      int64_t due = signal->dueTick > 0 ? signal->dueTick : 0;
      s.SyncText(&name);
      s.SyncCompact(&due);
      s.SyncMemberList(&signal->members);
    }
    EndList(s);
    return;
  }
  MName* name = nullptr;
  while (NextName(s, &name)) {
    int64_t due = 0;
    s.SyncCompact(&due);
    MSignal* signal = IsSavedName(name) ? script->Signal(name, true) : nullptr;
    MMemberList scratch;
    s.SyncMemberList(signal ? &signal->members : &scratch);
    if (s.Failed()) break;
    if (!signal) {
      Dropped(script, "signal", name, "not a saved name");
    } else if (due < 0) {
      Dropped(script, "signal due tick of", name, "negative");
    } else {
      signal->dueTick = due;
    }
  }
}

// ---- 5. Function member lists ----

void SyncFunctionMembers(MScriptStream& s, MScript* script) {
  if (s.Writing()) {
    for (const auto& function : script->Functions()) {
      if (!IsSavedName(function->name) || function->members.Empty()) continue;
      MName* name = function->name;
      s.SyncText(&name);
      s.SyncMemberList(&function->members);
    }
    EndList(s);
    return;
  }
  MName* name = nullptr;
  while (NextName(s, &name)) {
    // Functions are only looked up here; an unknown name has its member list read into scratch.
    MFunction* function = IsSavedName(name) ? script->Function(name, false) : nullptr;
    MMemberList scratch;
    s.SyncMemberList(function ? &function->members : &scratch);
    if (!function && !s.Failed()) Dropped(script, "function member list of", name, "no such function");
  }
}

// ---- 6. Deferred calls ----

// The bound member a deferred member call runs: that function on the record's object.
MValue BoundMemberOf(const MDeferredCall* call) {
  // Only object calls have a bound member; the first bound entry with the same function is
  // written, otherwise a null reference.
  if (Tag(call->object) != kTagObject) return MValue();
  for (const auto& b : Ptr<MObject>(call->object)->bound) {
    if (b->function == call->function) return MakeRef(kTagObjectMember, b.get());
  }
  return MValue();
}

// Returns false when the record was found bad and reported.
bool SyncDeferredCall(MScriptStream& s, MScript* script, MDeferredCall* call) {
  s.SyncCompact(&call->dueTick);
  s.SyncFunctionRef(&call->function);
  MValue bound = s.Writing() ? BoundMemberOf(call) : MValue();
  s.SyncObjectMemberRef(&bound);
  // A bound-member reference read back supplies both function and object; without one, they keep
  // what they held.
  if (s.Reading() && Tag(bound) == kTagObjectMember) {
    call->function = Ptr<MBoundMember>(bound)->function;
    call->object = MakeRef(kTagObject, Ptr<MBoundMember>(bound)->object);
  }
  int64_t argc = call->argc;
  s.SyncCompact(&argc);
  if (s.Failed()) return false;
  // A count above kMaxArgs but within MArray::kMaxCount has its values skipped so the next record
  // lines up; anything beyond that fails the stream.
  if (s.Reading() && (argc < 0 || argc > MDeferredCall::kMaxArgs)) {
    // Values can still be skipped when the count is plausible; otherwise nothing after it can be trusted.
    Dropped(script, "deferred call of", call->function ? call->function->name : nullptr, "invalid argument count");
    if (argc < 0 || argc > static_cast<int64_t>(MArray::kMaxCount)) {
      s.Fail();
      return false;
    }
    for (int64_t i = 0; i < argc && !s.Failed(); ++i) {
      MValue skipped;
      s.SyncValue(&skipped);
    }
    return false;
  }
  call->argc = static_cast<int>(argc);
  for (int i = 0; i < call->argc; ++i) s.SyncValue(&call->args[i]);
  return true;
}

void SyncDeferredCalls(MScriptStream& s, MScript* script) {
  MScriptScheduler& scheduler = script->System()->Scheduler();
  // The count comes first because this list has no end marker; on read, it is overwritten with the
  // number of saved records.
  int64_t count = static_cast<int64_t>(script->deferred.Count());
  s.SyncCompact(&count);
  if (s.Writing()) {
    for (MDeferredCall* call = script->deferred.head; call; call = call->next) SyncDeferredCall(s, script, call);
    return;
  }
  if (s.Failed()) return;
  // A negative count or one above 1048576 fails the stream, since no end marker is left to
  // resynchronize on.
  if (count < 0 || count > kMaxDeferredCalls) {
    MLog(kLogError, "Script", "Saved deferred calls in script %s dropped: invalid count %lld",
         script->SceneName()->Text(), static_cast<long long>(count));
    s.Fail();
    return;
  }
  // The saved calls replace the ones the context has now.
  while (MDeferredCall* call = script->deferred.head) {
    script->deferred.Unlink(call, nullptr);
    scheduler.FreeDeferred(call);
  }
  for (int64_t i = 0; i < count && !s.Failed(); ++i) {
    MDeferredCall* call = scheduler.NewDeferred();
    if (!call) {
      s.Fail();
      return;
    }
    const bool good = SyncDeferredCall(s, script, call);
    // Bad records were reported inside SyncDeferredCall, so only a good record whose function is
    // gone is reported here; either way the record goes back to the scheduler.
    if (s.Failed() || !good || !call->function) {
      if (good && !s.Failed()) Dropped(script, "deferred call", nullptr, "its function is gone");
      scheduler.FreeDeferred(call);
      continue;
    }
    // Appending keeps the saved order of the calls.
    script->deferred.Append(call);
  }
}

}  // namespace

bool SyncScriptVariables(MScriptStream& stream, MScript* script, MSavedVariables group) {
  // A null script returns false and leaves the stream untouched.
  if (!script) return false;
  SyncVariables(stream, script, group);
  return !stream.Failed();
}

bool SyncScriptContext(MScriptStream& stream, MScript* script, MSavedVariables group) {
  if (!script) return false;
  // Lists carry no tags, only their position, so writing and reading must run these six in this
  // order.
  SyncVariables(stream, script, group);
  SyncArrayMembers(stream, script);
  SyncTasks(stream, script);
  SyncSignals(stream, script);
  SyncFunctionMembers(stream, script);
  SyncDeferredCalls(stream, script);
  // The message is logged only when reading; a failed write only returns false.
  if (stream.Failed() && stream.Reading()) {
    MLog(kLogError, "Script", "Saved state of script %s is broken; the rest of it was not read",
         script->SceneName()->Text());
  }
  return !stream.Failed();
}
