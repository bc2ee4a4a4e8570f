// Tasks, sub-tasks, clones and class instances: what `new` and the declaration pass make at run time,
// and the properties scripts read and write on a task.
#pragma once

#include "script/script.h"

class MScriptMachine;

/// The text of a task state ("Disabled" ... "Executed"), or null for another number.
MName* TaskStateName(int state);

/// The sub-task of `task` for `element` (an element value): found when it exists, else made, named with
/// the task's name, "$" and the element's name, sharing the task's declaration, appended to its
/// `sub_tasks` and given the body's declarations. A sub-task's own sub-tasks go to its parent. `runtime`
/// marks a task made by `new` (its `init` blocks run at once when the context has started). Null when the
/// element cannot be named. The context owns the task.
MTask* NewSubTask(MScriptMachine& machine, MTask* task, const MValue& element, bool runtime);

/// A copy of `task` named `name` in the same context, for `element` (null: the original's element), with
/// the body's declarations applied. Refused for sub-tasks ("Clonning of sub-tasks is not supported") and
/// for a name already taken by a declared task: null then. The context owns the task.
MTask* CloneTask(MScriptMachine& machine, MTask* task, MName* name, const MValue& element);

/// A new object of `cls` with every member function bound, without running `init` (restoring saved
/// objects). The class's context owns the object.
MObject* MakeObject(MClass* cls);

/// A new object of `cls` with every member function bound, after its `init` block ran with the object
/// current and `args` in its first local slots. The class's context owns the object.
MObject* NewInstance(MScriptMachine& machine, MClass* cls, const MValue* args, int argc);

/// Reads (access 0 or 1) or writes (access 2) the property or member `name` of a task. Writing a
/// read-only property logs "Accessing read-only property: %s" and returns false.
bool TaskMember(MScriptMachine& machine, MTask* task, MName* name, int access, MValue* value);
