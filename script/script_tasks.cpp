// Task states and their propagation, executing tasks, signals on a schedule, event functions, and the
// objects `new` makes: sub-tasks, task clones and class instances.
#include "script/script_tasks.h"

#include <string>

#include "core/log.h"
#include "script/script_compiler.h"
#include "script/script_machine.h"
#include "script/script_scheduler.h"
#include "script/script_system.h"

namespace {

// The names of task properties, task states and event functions. The states are in the order
// TaskStateName uses for state numbers 0 to 4.
struct TaskWords {
  MName* states[5];
  MName* element;
  MName* parentTask;
  MName* subTasks;
  MName* isCompleted;
  MName* oldState;
  MName* blocker;
  MName* blockedLowPriority;
  MName* isMandatory;
  MName* pointer;
  MName* usingObject;
  MName* isHintable;
  MName* isHovered;
  MName* handler;
  MName* targetHintTask;
  MName* isEmptyTask;
  MName* onTaskState;
  MName* onTaskExecuted;
  MName* onSoundPlayed;
  TaskWords() {
    const char* names[] = {"Disabled", "Enabled", "Completed", "Ignored", "Executed"};
    for (int i = 0; i < 5; ++i) states[i] = InternPermanent(names[i]);
    element = InternPermanent("element");
    parentTask = InternPermanent("parent_task");
    subTasks = InternPermanent("sub_tasks");
    isCompleted = InternPermanent("is_completed");
    oldState = InternPermanent("old_state");
    blocker = InternPermanent("blocker");
    blockedLowPriority = InternPermanent("Blocked_low_priority");
    isMandatory = InternPermanent("is_mandatory");
    pointer = InternPermanent("pointer");
    usingObject = InternPermanent("using_object");
    isHintable = InternPermanent("is_hintable");
    isHovered = InternPermanent("is_hovered");
    handler = InternPermanent("handler");
    targetHintTask = InternPermanent("target_hint_task");
    isEmptyTask = InternPermanent("Is_empty_task");
    onTaskState = InternPermanent("on_event_task_state");
    onTaskExecuted = InternPermanent("on_event_task_executed");
    onSoundPlayed = InternPermanent("on_event_sound_played");
  }
};

// Built once, on first use, as a function-local static.
const TaskWords& Words() {
  static const TaskWords words;
  return words;
}

// A null task gives a null value, so parent_task and target_hint_task read as null when unset.
MValue TaskRef(MTask* task) { return task ? MakeRef(kTagTask, task) : MValue(); }

// A task without a declaration is never mandatory.
bool IsMandatory(const MTask* task) { return task->decl && task->decl->mandatory; }

// A state change of one task without propagation: the previous state is kept unless it was Executed.
void Assign(MTask* task, int state) {
  // previousState never records Executed. Enabled → Executed → Completed leaves previousState at
  // Enabled, so old_state after a handler shows the state from before execution.
  if (task->state != kTaskExecuted) task->previousState = task->state;
  task->state = state;
}

// The current contexts of the machine, saved around work that runs declarations or blocks.
struct SavedContexts {
  MScriptMachine& machine;
  MScript* script;
  MTask* task;
  MValue element;
  MValue object;
  const MCodeCell* statement;
  explicit SavedContexts(MScriptMachine& m)
      : machine(m), script(m.script), task(m.task), element(m.element), object(m.object), statement(m.statement) {}
  ~SavedContexts() {
    machine.script = script;
    machine.task = task;
    machine.element = element;
    machine.object = object;
    machine.statement = statement;
  }
};

// Applies the body's declarations to a task made at run time and runs the `init` blocks they added when
// the context has already started.
void DeclareBody(MScriptMachine& machine, MTask* task) {
  MScript* script = task->script;
  SavedContexts saved(machine);
  MScriptCompiler compiler(machine.System(), script);
  // The count tells how many inits the declaration appended to the end of script->inits.
  const int inits = compiler.DeclareTaskBody(task);
  // Before the context starts, the new inits stay in the list for StartScript to run.
  if (!script->started || inits <= 0) return;
  // For example, 7 inits after declaring 2 gives first = 5.
  const size_t first = script->inits.size() - static_cast<size_t>(inits);
  const bool outerInit = machine.inInit;
  machine.inInit = true;
  // Inits added while these run were run where they were added.
  const size_t end = script->inits.size();
  for (size_t i = first; i < end; ++i) {
    // Copied for the same reason as in StartScript: running it can grow the vector.
    const MInitBlock init = script->inits[i];
    machine.task = init.task;
    machine.object = init.object;
    machine.RunRoot(init.block, nullptr, 0);
  }
  machine.inInit = outerInit;
}

}  // namespace

// Out-of-range states give null.
MName* TaskStateName(int state) { return state >= 0 && state <= 4 ? Words().states[state] : nullptr; }

// ---- States ----

void MScriptMachine::SetTaskState(MTask* t, int state) {
  // States outside Disabled..Executed are ignored.
  if (!t || state < kTaskDisabled || state > kTaskExecuted) return;
  Assign(t, state);
  // Executed propagates nothing and calls no event.
  if (state == kTaskExecuted) return;
  // One level each way and never back: a parent passes its state down, a sub-task's state reaches the
  // parent without the parent passing it on to the siblings.
  if (!t->parent) {
    // A top-level task's state goes to every task entry of its sub-task array through Assign, so
    // the sub-tasks get no propagation and no events of their own.
    if (t->subTasks) {
      for (int64_t i = 1; i <= static_cast<int64_t>(t->subTasks->Count()); ++i) {
        const MValue& v = t->subTasks->Get(i);
        if (Tag(v) == kTagTask) Assign(Ptr<MTask>(v), state);
      }
    }
  } else {
    MTask* parent = t->parent;
    bool all = true;
    // Enabled skips the scan, so any sub-task that becomes Enabled enables its parent. For any
    // other state, the parent changes only when every sub-task has that state or Ignored. With
    // sub-tasks Completed, Ignored and Enabled, completing one more still leaves one Enabled, so
    // the parent does not change.
    if (state != kTaskEnabled && parent->subTasks) {
      for (int64_t i = 1; i <= static_cast<int64_t>(parent->subTasks->Count()) && all; ++i) {
        const MValue& v = parent->subTasks->Get(i);
        if (Tag(v) != kTagTask) continue;
        const int s = Ptr<MTask>(v)->state;
        all = s == state || s == kTaskIgnored;
      }
    }
    // Assign rather than SetTaskState, so the parent passes nothing to the siblings and raises no
    // event.
    if (all && parent->state != state) Assign(parent, state);
  }
  // The event is called for the task that changed, never for tasks reached by propagation.
  if (eventTaskState) {
    MValue arg = TaskRef(t);
    CallValue(eventTaskState, &arg, 1, MValue());
  }
}

void MScriptMachine::ExecuteTask(MTask* t) {
  // A task without a handler is not executed at all.
  if (!t || !t->handler) return;
  m_system->Host().NoteTaskExecuted(t);
  // Executed is set first so that the handler runs while its task is in that state.
  SetTaskState(t, kTaskExecuted);
  MValue arg = TaskRef(t);
  if (eventTaskExecuted) CallValue(eventTaskExecuted, &arg, 1, MValue());
  MTask* savedTask = task;
  // The handler runs with machine.task set to the executed task, which is then restored.
  task = t;
  CallValue(t->handler, nullptr, 0, MValue());
  task = savedTask;
  // A state that the handler set is kept. Otherwise a mandatory task falls to Completed with an
  // error and any other task to Enabled. In both cases previousState keeps the state from before
  // execution.
  if (t->state != kTaskExecuted) return;
  if (IsMandatory(t)) {
    MLog(kLogError, "Script", "State of task %s in script %s is invalid!", t->name->Text(),
         t->script->SceneName()->Text());
    SetTaskState(t, kTaskCompleted);
  } else {
    SetTaskState(t, kTaskEnabled);
  }
}

void MScriptMachine::ScheduleSignal(MSignal* signal, double seconds) {
  if (!signal) return;
  // 100 ticks per second: 1.5 s gives 150 ticks; negative delays count as 0.
  int64_t ticks = RoundToInt(seconds * 100.0);
  if (ticks < 0) ticks = 0;
  // Due tick 0 means "not scheduled": a signal scheduled at tick 0 without delay is due at tick 1.
  const int64_t due = signal->script->tick + ticks;
  signal->dueTick = due > 0 ? due : 1;
}

// The function is looked up without being created; a missing or undefined function is skipped
// silently.
void MScriptMachine::CallEvent(MName* name, const MValue* values, int count) {
  MFunction* f = m_system->Global()->Function(name, false);
  if (!f || f->kind == kFunctionUndefined) return;
  CallValue(f, values, count, MValue());
}

// The lookups happen only when this runs, so a function defined later is not seen until this runs
// again.
void MScriptMachine::CacheEventFunctions() {
  MScript* global = m_system->Global();
  auto find = [&](MName* name) {
    MFunction* f = global->Function(name, false);
    return f && f->kind != kFunctionUndefined ? f : nullptr;
  };
  eventTaskState = find(Words().onTaskState);
  eventTaskExecuted = find(Words().onTaskExecuted);
  eventSoundPlayed = find(Words().onSoundPlayed);
}

// ---- Making tasks and objects ----

MTask* NewSubTask(MScriptMachine& machine, MTask* task, const MValue& element, bool runtime) {
  if (!task) return nullptr;
  // Sub-tasks hang only off top-level tasks: a sub-task given here stands for its parent.
  MTask* root = task->parent ? task->parent : task;
  MScriptHostElement described;
  if (!machine.System()->Host().DescribeElement(element, &described) || !described.name) return nullptr;
  MScript* script = root->script;
  // For example, task "open_door" with an element described as "door1" gives "open_door$door1". An
  // element the host cannot describe, or one without a name, gives null.
  std::string name = std::string(root->name->Text()) + "$" + described.name->Text();
  MTask* sub = script->Task(InternPermanent(name.c_str()), true);
  // An existing sub-task of this root is returned as it is, without being appended again. A name
  // that is already declared, or that belongs to another parent, gives null.
  if (!sub || sub->declared || sub->parent) return sub && sub->parent == root ? sub : nullptr;
  sub->declared = true;
  sub->parent = root;
  sub->element = element;
  sub->decl = root->decl;
  sub->pointer = root->pointer;
  sub->hintable = root->hintable;
  sub->runtimeCreated = runtime;
  if (!root->subTasks) {
    std::string arrayName = std::string(root->name->Text()) + "[]";
    // The sub-task array is named after the root with "[]" and is created on the first sub-task.
    root->subTasks = script->Array(kRowTask, InternPermanent(arrayName.c_str()), true);
  }
  ArrayAppend(root->subTasks, MakeRef(kTagTask, sub));
  // Only a run-time sub-task may run its new inits at once. A declaration-time one leaves them for
  // StartScript.
  if (runtime) DeclareBody(machine, sub);
  else MScriptCompiler(machine.System(), script).DeclareTaskBody(sub);
  return sub;
}

MTask* CloneTask(MScriptMachine& machine, MTask* task, MName* name, const MValue& element) {
  if (!task || !name) return nullptr;
  // Only top-level tasks can be cloned, and the new name must not be declared yet.
  if (task->parent) {
    machine.Error("Clonning of sub-tasks is not supported");
    return nullptr;
  }
  MTask* clone = task->script->Task(name, true);
  if (!clone || clone->declared) {
    machine.Error("Task %s already exists in script %s", name->Text(), task->script->SceneName()->Text());
    return nullptr;
  }
  clone->declared = true;
  clone->decl = task->decl;
  // A null element keeps the source's element.
  clone->element = element.IsNull() ? task->element : element;
  clone->pointer = task->pointer;
  clone->hintable = task->hintable;
  clone->state = task->state;
  clone->previousState = task->previousState;
  clone->extraFlag = task->extraFlag;
  // Marked as made at run time, so Recompile leaves the clone's declaration alone.
  clone->runtimeCreated = true;
  DeclareBody(machine, clone);
  return clone;
}

// The object gets one bound member for each member function of the class, each pointing back at it
// and owned by it. No init runs here.
MObject* MakeObject(MClass* cls) {
  if (!cls || !cls->script) return nullptr;
  MObject* object = cls->script->NewObject(cls);
  for (MFunction* f : cls->memberFunctions) {
    auto bound = std::make_unique<MBoundMember>();
    bound->object = object;
    bound->function = f;
    object->bound.push_back(std::move(bound));
  }
  return object;
}

MObject* NewInstance(MScriptMachine& machine, MClass* cls, const MValue* args, int argc) {
  MObject* object = MakeObject(cls);
  if (!object) return nullptr;
  // Without an init, the bare object is returned.
  if (cls->init) {
    SavedContexts saved(machine);
    // The init sees no task. BindThis returns the previous this, which is bound again afterwards.
    machine.task = nullptr;
    machine.object = MakeRef(kTagObject, object);
    const MValue savedThis = machine.BindThis(machine.object);
    // `init` has no formal parameters: the arguments fill its first locals.
    machine.RunRootFrom(cls->init, cls->init->first, args, argc);
    machine.BindThis(savedThis);
  }
  return object;
}

// ---- Properties ----

bool TaskMember(MScriptMachine& machine, MTask* t, MName* name, int access, MValue* value) {
  const TaskWords& w = Words();
  const MScriptWords& sw = machine.System()->Words();
  // Access 2 writes and any other value reads; MemberSlot also receives whether access is above 0.
  const bool write = access == 2;
  // Writing a read-only property reports an error and returns false.
  auto readOnly = [&](const MValue& v) {
    if (write) {
      machine.Error("Accessing read-only property: %s", name->Text());
      return false;
    }
    *value = v;
    return true;
  };
  auto text = [](MName* n) { return n ? MakeText(n) : MValue(); };
  // The fixed properties are matched first, so a user member with one of these names is never
  // reached.
  if (name == sw.kwName) return readOnly(MakeText(t->name));
  if (name == sw.kwScene) return readOnly(MakeText(t->script->SceneName()));
  if (name == sw.kwState) return readOnly(text(TaskStateName(t->state)));
  if (name == w.oldState) return readOnly(text(TaskStateName(t->previousState)));
  if (name == w.element) return readOnly(t->element);
  if (name == w.parentTask) return readOnly(TaskRef(t->parent));
  if (name == w.subTasks) return readOnly(t->subTasks ? MakeRef(kTagArray, t->subTasks) : MValue());
  // True only for a mandatory task in the Completed state.
  if (name == w.isCompleted) return readOnly(MakeNumber(IsMandatory(t) && t->state == kTaskCompleted ? 1 : 0));
  if (name == w.isMandatory) return readOnly(MakeNumber(IsMandatory(t) ? 1 : 0));
  if (name == w.isHintable) return readOnly(MakeNumber(t->hintable ? 1 : 0));
  if (name == w.isHovered) return readOnly(MakeNumber(t->hovered ? 1 : 0));
  if (name == w.targetHintTask) return readOnly(TaskRef(t->hintTarget));
  if (name == w.isEmptyTask) {
    // Empty means no handler, a handler without a body, or a body whose first cell is none.
    const bool empty = !t->handler || !t->handler->body || t->handler->body->first.IsNone();
    return readOnly(MakeNumber(empty ? 1 : 0));
  }
  if (name == w.blocker) {
    if (!write) return (*value = TaskRef(t->blocker), true);
    // Writing anything but a task clears the blocker.
    t->blocker = Tag(*value) == kTagTask ? Ptr<MTask>(*value) : nullptr;
    return true;
  }
  if (name == w.blockedLowPriority) {
    if (!write) return (*value = MakeNumber(t->blockedLowPriority), true);
    t->blockedLowPriority = ToNumber(*value);
    return true;
  }
  if (name == w.pointer) {
    if (!write) return (*value = text(t->pointer), true);
    t->pointer = ToName(*value);
    return true;
  }
  if (name == w.usingObject) {
    if (!write) return (*value = t->decl ? t->decl->usingObject : MValue(), true);
    // Writing using_object on a task without a declaration first creates one in the arena, with
    // click as its click type.
    if (!t->decl) {
      t->decl = machine.System()->Arena().New<MTaskDecl>();
      t->decl->clickType = sw.kwClick;
    }
    t->decl->usingObject = value->Plain();
    return true;
  }
  if (name == w.handler) {
    if (!write) return (*value = t->handler ? MakeRef(kTagFunction, t->handler) : MValue(), true);
    // Writing anything but a function clears the handler.
    t->handler = Tag(*value) == kTagFunction ? Ptr<MFunction>(*value) : nullptr;
    return true;
  }
  // Any other name is a user member: a write fails when MemberSlot gives no slot. A missing member
  // reads as null and returns false.
  MValue* slot = MemberSlot(t->members, name, access > 0);
  if (write) {
    if (!slot) return false;
    *slot = value->Plain();
    return true;
  }
  *value = slot ? *slot : MValue();
  return slot != nullptr;
}
