// MScriptMachine: the value stack, calls with their frames and limits, the block runner and evaluation
// of compiled expressions.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "script/script.h"

class MScriptSystem;

/// Stop flags of the runner.
enum MRunFlags : uint8_t { kFlagBreak = 1, kFlagReturn = 2, kFlagHalt = 4 };

class MScriptMachine {
 public:
  static constexpr int kStackSlots = 16384;
  static constexpr int kMaxCallDepth = 64;
  static constexpr int kMinFreeSlots = 512;
  /// Block runs open at once over all calls (each nested block the runner cannot run inline is one).
  static constexpr int kMaxBlockRuns = 1024;

  explicit MScriptMachine(MScriptSystem* system);

  /// Calls a function with `argc` values at `args` and `object` as the current object. The results are
  /// left on the value stack from *resultStart (the stack top before the call); returns their count and
  /// leaves the stack top after them. A refused call ("Stack overflow") gives no results.
  int Call(MFunction* function, const MValue* args, int argc, const MValue& object, int* resultStart);
  /// Calls and gives the first result (null when none); the stack is left as before.
  MValue CallValue(MFunction* function, const MValue* args, int argc, const MValue& object);
  /// Calls a bound member function, a function, a task or a signal value; anything else does nothing.
  int CallValueOf(const MValue& callee, const MValue* args, int argc, int* resultStart);

  /// Runs a root block (an init, a handler, a def block, a pending `after`) as a call without function:
  /// a fresh frame whose first slots take `args` (or `locals` when given: a saved frame).
  void RunRoot(MRootBlock* root, const MValue* args, int argc, const MValue* locals = nullptr);
  /// RunRoot starting at `first` instead of the root block's first statement (a pending `after` block).
  void RunRootFrom(MRootBlock* root, MCodeAddr first, const MValue* locals, int localCount);
  /// Executes a task: notes the input for the engine, sets it Executed, raises on_event_task_executed
  /// and runs its handler; a `task` still Executed afterwards is logged and Completed, an `action` goes
  /// back to Enabled. A task without handler does nothing.
  void ExecuteTask(MTask* task);
  /// Sets a task's state: a task without parent passes it to its sub-tasks; a sub-task Enabled enables
  /// its parent, another state reaches the parent when every sub-task has it or is Ignored. Then
  /// on_event_task_state is raised. Setting Executed only sets it.
  void SetTaskState(MTask* task, int state);
  /// Makes a signal due `seconds` from its scene's tick (negative counts as 0).
  void ScheduleSignal(MSignal* signal, double seconds);
  /// Calls the global function `name` with `values` (no current object); nothing when it has no body.
  void CallEvent(MName* name, const MValue* values, int count);
  /// Notes the language's own `add` built-in (its function and callback), which the runner may do
  /// itself on numbers.
  void NoteAddBuiltin(MFunction* add) {
    m_addFunction = add;
    m_addCallback = add ? add->callback : nullptr;
  }
  /// Notes the language's own `sub` and `mul`, which calls inside expressions may do themselves on
  /// numbers while they are still those built-ins.
  void NoteArithmeticBuiltins(MFunction* sub, MFunction* mul) {
    m_subFunction = sub;
    m_subCallback = sub ? sub->callback : nullptr;
    m_mulFunction = mul;
    m_mulCallback = mul ? mul->callback : nullptr;
  }
  /// Looks up on_event_task_state, on_event_task_executed and on_event_sound_played once.
  void CacheEventFunctions();
  /// Sets the global THIS to `object` when it is not null; returns the previous value of THIS.
  MValue BindThis(const MValue& bound) {
    MValue previous = m_this->value;
    if (!bound.IsNull()) m_this->value = bound.Plain();
    return previous;
  }
  /// Runs the handlers of a signal now, in declaration order, skipping those whose condition is false.
  void FireSignal(MSignal* signal);
  /// Appends the text form of a value (script objects included).
  void AppendText(const MValue& v, std::string* out);
  /// Runs one block from its first statement.
  void RunBlock(MCodeAddr first);

  /// Evaluates a compiled cell: access 0 reads into *value, 1 reads creating missing slots and entries,
  /// 2 writes *value into the place the cell denotes. Returns false when nothing could be read or written.
  bool Evaluate(const MValue& cell, int access, MValue* value);
  /// Reads a cell (access 0); null when it cannot be read.
  MValue Read(const MValue& cell) {
    MValue v = MakeNull();
    Evaluate(cell, 0, &v);
    return v;
  }
  /// Reads a condition over already evaluated values.
  bool EvaluateCondition(const MValue* values, int count);

  /// Pushes one value on the stack (built-ins give their result this way). Beyond the stack the value
  /// is dropped.
  void Push(const MValue& v) {
    if (m_top < kStackSlots) m_stack[m_top++] = v;
  }

  /// Logs a run-time error with the line of the statement being run.
  void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));

  /// The context a scene value or scene name refers to, or null.
  MScript* ContextOf(const MValue& scene);

  /// Number of steps left before the runner stops (negative: no limit). For fuzzing and tools.
  void SetStepLimit(int64_t steps) {
    m_stepsLeft = steps;
    m_flags = static_cast<uint8_t>(m_flags & ~kFlagHalt);
  }

  MScriptSystem* System() const { return m_system; }
  int Depth() const { return m_depth; }
  int Top() const { return m_top; }
  void SetTop(int top) { m_top = top; }
  MValue* Stack() { return m_stack.get(); }

  // Current contexts (saved and restored by every call).
  MScript* script = nullptr;
  MTask* task = nullptr;
  MValue element = MakeNull();
  MFunction* function = nullptr;
  MValue object = MakeNull();
  /// The statement being run (for messages).
  const MCodeCell* statement = nullptr;
  /// True while init blocks run.
  bool inInit = false;
  /// Event functions looked up by CacheEventFunctions (null when the game has none).
  MFunction* eventTaskState = nullptr;
  MFunction* eventTaskExecuted = nullptr;
  MFunction* eventSoundPlayed = nullptr;

 private:
  friend class MScriptRunner;
  bool EvaluateSlow(const MValue& cell, int access, MValue* value);
  bool EvaluateIndex(const MValue& cell, int access, MValue* value);
  bool EvaluateMember(const MValue& cell, int access, MValue* value);
  bool EvaluateScoped(const MValue& cell, int access, MValue* value);
  bool EvaluateCall(const MValue& cell, int access, MValue* value);
  bool WriteEntry(MVariable* entry, const MValue& v);
  void RunStatement(const MCodeCell* s, int base);
  void ReadParam(const MValue& cell, MValue* out);
  void ReadArgument(const MValue& cell, MValue* out);
  bool ArithmeticFast(const MValue& cell, MValue* out);
  bool Arithmetic(MFunction* f, const MValue* args, int argc, MValue* value) const;
  bool IndexFast(const MValue& cell, int access, MValue* value);
  void WritePlace(const MValue& cell, MValue v);
  bool RunForm(const MCodeCell* s);
  bool CompareRead(const MCodeCell* s);
  bool RunGeneral(const MCodeCell* s);
  bool RunScriptCall(const MCodeCell* s, MFunction* f, const MValue* place);
  void RunCallStatement(const MCodeCell* s, const MValue* params, int base);
  void RunFor(const MCodeCell* s, const MValue* params);
  void RunForEach(const MCodeCell* s, const MValue* params);
  void RunCallFx(const MCodeCell* s, const MValue* params, int count);
  void RunAfter(const MCodeCell* s, const MValue* params);
  void RunBody(const MCodeCell* s);
  void Overflow();
  /// Makes Call_stack[] hold the functions of m_calls up to the current depth.
  void SyncCallStack();
  /// A built-in's mark on m_calls (Call_stack[] is synced when script code next runs).
  void EnterBuiltin(MFunction* f) {
    m_calls[++m_depth] = f;
    if (m_syncValid >= m_depth) m_syncValid = m_depth - 1;
  }
  /// A script frame's end: Call_stack[] loses its last slot, as the machine still knows the array.
  void LeaveFrame() {
    --m_depth;
    if (ArrayCount(m_callStack) != m_depth) {
      const bool synced = m_callStack->Writes() == m_syncWrites;
      m_callStack->Resize(m_depth);
      if (synced) m_syncWrites = m_callStack->Writes();
    }
    if (m_syncValid > m_depth) m_syncValid = m_depth;
  }
  /// Counts one step against the limit; true (and the halt flag set) when none was left.
  bool StepLimitReached() {
    if (m_stepsLeft < 0 || m_stepsLeft-- != 0) return false;
    m_flags |= kFlagHalt;
    return true;
  }
  /// Runs script function `f` over the frame filled at `base` (its local count of slots), from its
  /// body's first statement `first`: the results are left from `base`; returns their count.
  int RunFrame(MFunction* f, int base, MValue callObject, const MCodeCell* first);
  /// RunFrame from the body's first statement (for callers outside the runner).
  int RunFrameOf(MFunction* f, int base, MValue callObject);
  /// RunBlock from the resolved first statement.
  void RunCells(const MCodeCell* first);

  MScriptSystem* m_system;
  struct FreeStack {
    void operator()(MValue* p) const { std::free(p); }
  };
  /// Zeroed memory (all null values) whose pages the system gives only when first touched: a machine
  /// that runs little costs little at start.
  std::unique_ptr<MValue[], FreeStack> m_stack;
  int m_top = 0;
  MValue* m_frame = nullptr;
  int m_frameCount = 0;
  MRootBlock* m_root = nullptr;
  uint8_t m_flags = 0;
  int m_resultBase = 0;
  int m_resultCount = 0;
  int m_depth = 0;
  int m_rootDepth = 0;
  int m_blockRuns = 0;
  /// Call_stack[]: always right while script code runs; built-ins only touch m_calls.
  MArray* m_callStack = nullptr;
  /// The global THIS: the current object while a member function or an `init` of a class runs.
  MVariable* m_this = nullptr;
  MFunction* m_calls[kMaxCallDepth + 1] = {};
  /// Call_stack[] as the machine last left it: its write count then, and how many of its first slots
  /// hold m_calls[1...] (fewer once a built-in took the place of a synced call).
  uint32_t m_syncWrites = 0;
  int m_syncValid = -1;
  int64_t m_stepsLeft = -1;
  MFunction* m_addFunction = nullptr;
  MBuiltinFn m_addCallback = nullptr;
  MFunction* m_subFunction = nullptr;
  MBuiltinFn m_subCallback = nullptr;
  MFunction* m_mulFunction = nullptr;
  MBuiltinFn m_mulCallback = nullptr;
};
