// Built-ins over tasks, signals, classes and arrays: new, enable, disable, complete, ignore, signal, abort.
#include "script/builtins.h"
#include "script/script_tasks.h"

namespace {

// Sets `state` on the current task without arguments, else on each task argument and each task held
// in an array argument.
void SetStates(MScriptMachine& machine, int argc, const MValue* args, int state) {
  // With no arguments, the running task itself changes state.
  if (argc == 0) {
    machine.SetTaskState(machine.task, state);
    return;
  }
  for (int i = 0; i < argc; ++i) {
    if (Tag(args[i]) == kTagTask) {
      machine.SetTaskState(Ptr<MTask>(args[i]), state);
    } else if (Tag(args[i]) == kTagArray) {
      const MArray* array = Ptr<MArray>(args[i]);
      // Arrays are indexed from 1. Elements that are not tasks are skipped, and nested arrays are
      // not searched.
      for (int64_t j = 1; j <= static_cast<int64_t>(array->Count()); ++j) {
        const MValue& v = array->Get(j);
        if (Tag(v) == kTagTask) machine.SetTaskState(Ptr<MTask>(v), state);
      }
    }
  }
}

void Disable(MScriptMachine& m, int argc, const MValue* args) { SetStates(m, argc, args, kTaskDisabled); }
void Enable(MScriptMachine& m, int argc, const MValue* args) { SetStates(m, argc, args, kTaskEnabled); }
void Complete(MScriptMachine& m, int argc, const MValue* args) { SetStates(m, argc, args, kTaskCompleted); }
void Ignore(MScriptMachine& m, int argc, const MValue* args) { SetStates(m, argc, args, kTaskIgnored); }

void Signal(MScriptMachine& m, int argc, const MValue* args) {
  if (argc < 1 || Tag(args[0]) != kTagSignal) return;
  // The first argument must be a signal, otherwise the call does nothing. The optional second
  // number is passed to the scheduler and defaults to 0.
  m.ScheduleSignal(Ptr<MSignal>(args[0]), argc > 1 ? ToNumber(args[1]) : 0.0);
}

void Abort(MScriptMachine& m, int argc, const MValue* args) {
  if (argc < 1) return;
  if (Tag(args[0]) == kTagSignal) {
    // A signal argument only has its due tick cleared. Nothing goes through the scheduler.
    Ptr<MSignal>(args[0])->dueTick = 0;
    return;
  }
  // Any other value asks the scheduler to abort this script's calls matching it. There is no
  // effect outside a script.
  if (m.script) m.System()->Scheduler().AbortCalls(m.script, args[0]);
}

// new x args...: by the kind of x.
void New(MScriptMachine& m, int argc, const MValue* args) {
  MValue result;
  const MValue x = argc > 0 ? args[0] : MValue();
  // Chooses by the kind of the first argument: the empty-array node gives a new array, a class
  // gives an instance built from the remaining arguments, a task with a text gives a named clone,
  // and a task with an element gives a subtask. Anything else is offered to the host with all the
  // arguments.
  switch (Tag(x)) {
    case kTagNodeEmptyArray:
      if (m.script) result = MakeRef(kTagArray, m.script->NewAnonymousArray());
      break;
    case kTagClass:
      if (MObject* object = NewInstance(m, Ptr<MClass>(x), args + 1, argc - 1)) result = MakeRef(kTagObject, object);
      break;
    case kTagTask: {
      MTask* task = Ptr<MTask>(x);
      const MValue second = argc > 1 ? args[1] : MValue();
      MTask* made = nullptr;
      if (Tag(second) == kTagText) made = CloneTask(m, task, Ptr<MName>(second), argc > 2 ? args[2] : MValue());
      else if (Tag(second) == kTagElement) made = NewSubTask(m, task, second, true);
      if (made) result = MakeRef(kTagTask, made);
      break;
    }
    default:
      if (!m.System()->Host().NewEngineObject(m.script, argc, args, &result)) result = MValue();
      break;
  }
  // A result is always pushed: null when nothing could be made.
  m.Push(result);
}

}  // namespace

const MBuiltinEntry kTaskBuiltins[] = {
    {"new", New, 1},           {"disable", Disable, 0}, {"enable", Enable, 0}, {"complete", Complete, 0},
    {"ignore", Ignore, 0},     {"signal", Signal, 0},   {"abort", Abort, 0},
};
const size_t kTaskBuiltinCount = sizeof kTaskBuiltins / sizeof kTaskBuiltins[0];
