// The block runner: walks a chain of compiled statements, evaluating parameters onto the value stack.
#include <cmath>

#include "core/log.h"
#include "script/script_machine.h"
#include "script/script_scheduler.h"
#include "script/script_system.h"

namespace {

// Compare for two numbers of ordinary size without leaving the runner; everything else goes to Compare.
__attribute__((always_inline)) inline bool CompareFast(const MValue& a, const MValue& b, MCompareOp op) {
  if (a.type == kTagNumber && b.type == kTagNumber && std::fabs(a.number) < 1e12 && std::fabs(b.number) < 1e12) {
    // Numbers two thousandths apart or more keep their order when rounded to thousandths.
    const double d = a.number - b.number;
    if (d >= 0.002 || d <= -0.002) {
      static constexpr uint8_t kApart[8] = {0, 0, 3, 1, 2, 1, 2, 0};  // bit 0: true when less, bit 1: greater
      return op < 8 && ((kApart[op] >> (d > 0)) & 1);
    }
    const double x = a.number * 1000.0, y = b.number * 1000.0;
    const int64_t ka = static_cast<int64_t>(x < 0 ? x - 0.5 : x + 0.5);
    const int64_t kb = static_cast<int64_t>(y < 0 ? y - 0.5 : y + 0.5);
    // Bit 0: true when less, bit 1: when equal, bit 2: when greater, per operator.
    static constexpr uint8_t kOutcomes[8] = {0, 2, 5, 1, 4, 3, 6, 0};
    const int order = (ka > kb) - (ka < kb) + 1;
    return op < 8 && ((kOutcomes[op] >> order) & 1);
  }
  return Compare(a, b, op);
}

// ToNumber, kept inline in the runner's loops.
__attribute__((always_inline)) inline double NumberOrZero(const MValue& v) {
  return Tag(v) == kTagNumber ? v.number : 0.0;
}

}  // namespace

// x[i] of a named array and a whole-number index from a local or a constant, without leaving the
// runner: access 0 reads into *value, 2 writes it. Returns false when EvaluateIndex must do it.
__attribute__((always_inline)) inline bool MScriptMachine::IndexFast(const MValue& cell, int access, MValue* value) {
  const auto* node = Ptr<MIndexNode>(cell);
  if (Tag(node->object) != kTagArray) return false;
  const MValue& indexCell = node->index[0];
  const MValue* index;
  if (Tag(indexCell) == kTagNodeLocal || Tag(indexCell) == kTagNodeLoopVariable) {
    if (IntPayload(indexCell) >= m_frameCount) return false;
    index = &m_frame[IntPayload(indexCell)];
  } else if (!IsNode(indexCell)) {
    index = &indexCell;
  } else {
    return false;
  }
  if (index->type != kTagNumber || !(index->number >= 0.5 && index->number < kArrayMaxSlots + 0.5)) return false;
  MArray* array = Ptr<MArray>(node->object);
  const int64_t i = static_cast<int64_t>(index->number + 0.5);
  if (access == 2) {
    if (MValue* slot = array->Slot(i, true)) *slot = value->Plain();
  } else {
    *value = array->Get(i);
  }
  return true;
}

__attribute__((always_inline)) inline void MScriptMachine::SyncCallStack() {
  // Built-ins do not touch the array; a script function entering makes it whole again. While nobody
  // else wrote to the array since the machine last did, its first m_syncValid slots are still right:
  // only the slot of this depth needs a look.
  if (m_depth > 0 && m_callStack->Writes() == m_syncWrites && m_syncValid >= m_depth - 1) {
    if (ArrayCount(m_callStack) > m_depth) m_callStack->Resize(m_depth);
    MValue* last = m_callStack->Slot(m_depth, true);
    if (last && last->pointer != m_calls[m_depth]) *last = MakeRef(kTagFunction, m_calls[m_depth]);
  } else {
    for (int i = 1; i <= m_depth; ++i) {
      MValue* slot = m_callStack->Slot(i, true);
      if (slot && slot->pointer != m_calls[i]) *slot = MakeRef(kTagFunction, m_calls[i]);
    }
    if (ArrayCount(m_callStack) != m_depth) m_callStack->Resize(m_depth);
  }
  m_syncValid = m_depth;
  m_syncWrites = m_callStack->Writes();
}

void MScriptMachine::RunBody(const MCodeCell* s) {
  const MValue& block = StatementBlock(s);
  if (Tag(block) == kTagNodeCodeBlock) RunBlock(CodeBlockAddr(block));
}

__attribute__((always_inline)) inline void MScriptMachine::RunStatement(const MCodeCell* s, int base) {
  const MStatementHeader& h = s->header;
  MValue* values = &m_stack[base];
  switch (h.kind) {
    case kStmtCall:
      RunCallStatement(s, values, base);
      break;
    case kStmtSet: {
      if (h.targetCount > 0) {
        const MValue* targets = StatementTargets(s);
        for (int i = 0; i < h.targetCount; ++i) {
          MValue v = i < h.paramCount ? values[i] : MValue();
          Evaluate(targets[i], 2, &v);
        }
      } else if (h.paramCount > 0) {
        MValue v = h.paramCount > 1 ? values[1] : MValue();
        Evaluate(StatementParams(s)[0], 2, &v);
      }
      break;
    }
    case kStmtIf:
      if (h.spare ? CompareFast(values[0], values[2], static_cast<MCompareOp>(h.spare))
                  : EvaluateCondition(values, h.paramCount)) {
        RunBody(s);
      } else {
        const MCodeCell* next = m_system->Heap().Resolve(h.next);
        if (next && next->header.kind == kStmtElse) RunBody(next);
      }
      break;
    case kStmtFor:
      RunFor(s, values);
      break;
    case kStmtForEach:
      RunForEach(s, values);
      break;
    case kStmtBreak:
      m_flags |= kFlagBreak;
      break;
    case kStmtReturn:
      for (int i = 0; i < h.paramCount; ++i) m_stack[m_resultBase + i] = values[i];
      m_resultCount = h.paramCount;
      m_flags |= kFlagReturn;
      break;
    case kStmtCallFx:
      RunCallFx(s, values, h.paramCount);
      break;
    case kStmtAfter:
      RunAfter(s, values);
      break;
    default:
      // else runs only through its if; declarations and single calls have done their work.
      break;
  }
}

// add(a,b), sub(a,b) or mul(a,b) of two locals or constants inside an expression, while those names are
// still the language's own built-ins and the call would not overflow: computed here, as EvaluateCall
// would. Returns false, having done nothing, otherwise.
__attribute__((always_inline)) inline bool MScriptMachine::ArithmeticFast(const MValue& cell, MValue* out) {
  const auto* node = Ptr<MCallNode>(cell);
  if (node->argc != 2 || node->prefixRow >= 0 || Tag(node->function) != kTagNodeIdentifier) return false;
  const MValue& callee = Ptr<MIdentifier>(node->function)->resolved;
  if (Tag(callee) != kTagFunction || m_depth >= kMaxCallDepth || kStackSlots - m_top < kMinFreeSlots + 2) return false;
  double x[2];
  for (int i = 0; i < 2; ++i) {
    const MValue& arg = node->args[i];
    if (Tag(arg) == kTagNodeLocal || Tag(arg) == kTagNodeLoopVariable) {
      x[i] = IntPayload(arg) < m_frameCount ? NumberOrZero(m_frame[IntPayload(arg)]) : 0.0;
    } else if (!IsNode(arg)) {
      x[i] = NumberOrZero(arg);
    } else {
      return false;
    }
  }
  const MFunction* f = Ptr<MFunction>(callee);
  if (f->kind != kFunctionBuiltin || !f->callback) return false;
  if (f == m_addFunction && f->callback == m_addCallback) {
    SetNumber(out, x[0] + x[1]);
  } else if (f == m_subFunction && f->callback == m_subCallback) {
    SetNumber(out, x[0] - x[1]);
  } else if (f == m_mulFunction && f->callback == m_mulCallback) {
    SetNumber(out, x[0] * x[1]);
  } else {
    return false;
  }
  return true;
}

// Reads a parameter cell: the common reads inline, everything else through Evaluate (null when nothing
// could be read).
__attribute__((always_inline)) inline void MScriptMachine::ReadParam(const MValue& cell, MValue* out) {
  if (Tag(cell) == kTagNodeLocal || Tag(cell) == kTagNodeLoopVariable) {
    *out = IntPayload(cell) < m_frameCount ? m_frame[IntPayload(cell)] : MValue();
    return;
  }
  switch (Tag(cell)) {
    case kTagNodeReference:
      *out = Ptr<MVariable>(cell)->value;
      break;
    case kTagNodeIdentifier:
      *out = Ptr<MIdentifier>(cell)->resolved;
      break;
    case kTagNodeIndex:
      if (!IndexFast(cell, 0, out) && !EvaluateIndex(cell, 0, out)) *out = MValue();
      break;
    case kTagNodeCall:
      if (!ArithmeticFast(cell, out) && !EvaluateCall(cell, 0, out)) *out = MValue();
      break;
    case kTagNodeMember:
      if (!EvaluateMember(cell, 0, out)) *out = MValue();
      break;
    default:
      if (!IsNode(cell)) *out = cell;
      else if (!Evaluate(cell, 0, out)) *out = MValue();
      break;
  }
}

// Writes `v` to a place cell: variables and locals inline, everything else through Evaluate.
__attribute__((always_inline)) inline void MScriptMachine::WritePlace(const MValue& cell, MValue v) {
  if (Tag(cell) == kTagNodeReference && Ptr<MVariable>(cell)->row == kRowVariable) {
    Ptr<MVariable>(cell)->value = v.Plain();
  } else if ((Tag(cell) == kTagNodeLocal || Tag(cell) == kTagNodeLoopVariable) && IntPayload(cell) < m_frameCount) {
    m_frame[IntPayload(cell)] = v.Plain();
  } else if (Tag(cell) == kTagNodeIndex) {
    if (!IndexFast(cell, 2, &v)) EvaluateIndex(cell, 2, &v);
  } else if (Tag(cell) == kTagNodeMember) {
    EvaluateMember(cell, 2, &v);
  } else {
    Evaluate(cell, 2, &v);
  }
}

// The short forms. Returns false when the statement must run the general way after all.
__attribute__((always_inline)) inline bool MScriptMachine::RunForm(const MCodeCell* s) {
  const MStatementHeader& h = s->header;
  const MValue* params = StatementParams(s);
  switch (h.form) {
    case kFormSetOne: {
      MValue v;
      ReadParam(params[0], &v);
      WritePlace(params[1], v);
      return true;
    }
    case kFormIfCompare: {
      MValue a, b;
      ReadParam(params[0], &a);
      ReadParam(params[2], &b);
      if (CompareFast(a, b, static_cast<MCompareOp>(h.spare))) {
        RunBody(s);
      } else {
        const MCodeCell* next = m_system->Heap().Resolve(h.next);
        if (next && next->header.kind == kStmtElse) RunBody(next);
      }
      return true;
    }
    case kFormReturnOne: {
      MValue v;
      ReadParam(params[0], &v);
      CopyValue(&m_stack[m_resultBase], v);
      m_resultCount = 1;
      m_flags |= kFlagReturn;
      return true;
    }
    case kFormCallScript: {
      const MValue& callee = Ptr<MIdentifier>(params[0])->resolved;
      if (Tag(callee) != kTagFunction) return false;
      MFunction* f = Ptr<MFunction>(callee);
      if (f->kind != kFunctionScript || !f->body || f->resultMode != 0) return false;
      return RunScriptCall(s, f, h.targetCount > 0 ? StatementTargets(s) : nullptr);
    }
    case kFormAddPlace:
    case kFormCallPlace: {
      const MValue& callee = Ptr<MIdentifier>(params[0])->resolved;
      if (Tag(callee) != kTagFunction) return false;
      MFunction* f = Ptr<MFunction>(callee);
      if (f->kind == kFunctionScript) {
        if (!f->body || f->resultMode != 0) return false;
        return RunScriptCall(s, f, nullptr);
      }
      if (h.form == kFormAddPlace && f == m_addFunction && f->callback == m_addCallback && f->resultMode == 2) {
        // A number added to a number variable: in place.
        if (Tag(params[1]) == kTagNodeReference && params[2].type == kTagNumber) {
          MVariable* variable = Ptr<MVariable>(params[1]);
          if (variable->value.type == kTagNumber && variable->row == kRowVariable) {
            variable->value.number += params[2].number;
            return true;
          }
        }
        MValue a, b;
        ReadParam(params[1], &a);
        ReadParam(params[2], &b);
        if (a.type == kTagNumber && b.type == kTagNumber) {
          WritePlace(params[1], MakeNumber(a.number + b.number));
          return true;
        }
      }
      const int count = h.paramCount;
      const int base = m_top;
      if (f->kind != kFunctionBuiltin || !f->callback || (f->resultMode != 1 && f->resultMode != 2) ||
          m_depth >= kMaxCallDepth || kStackSlots - base < kMinFreeSlots + count) {
        return false;
      }
      // A built-in of result mode 1 takes the cells after the place, mode 2 the place too.
      const int firstArg = f->resultMode == 1 ? 2 : 1;
      MValue* args = &m_stack[base];
      const int argc = count - firstArg;
      m_top = base + argc;
      for (int i = 0; i < argc; ++i) ReadParam(params[firstArg + i], &args[i]);
      const int start = m_top;
      MFunction* savedFunction = function;
      const MValue savedObject = object;
      function = f;
      object = MValue();
      EnterBuiltin(f);
      f->callback(*this, argc, args);
      --m_depth;
      function = savedFunction;
      object = savedObject;
      statement = s;
      const MValue v = m_top > start ? m_stack[start] : MValue();
      m_top = base;
      WritePlace(params[1], v);
      return true;
    }
    default:
      return false;
  }
}

// A call statement of a script function whose cells are all arguments (result mode 0) and whose one
// target, if any, is a plain place: the arguments are read straight into the callee's frame, then the
// call runs as Call runs it. Returns false, having read nothing, when the general way must run it.
__attribute__((noinline)) bool MScriptMachine::RunScriptCall(const MCodeCell* s, MFunction* f, const MValue* place) {
  const MStatementHeader& h = s->header;
  const int count = h.paramCount;
  const int base = m_top;
  if (m_depth >= kMaxCallDepth || kStackSlots - base < kMinFreeSlots + count) return false;
  MRootBlock* root = f->body;
  const int argc = count - 1;
  const int n = root->localCount;
  MValue* frame = &m_stack[base];
  const MValue* params = StatementParams(s) + 1;
  // Every argument is read (reads may call), those past the parameters are dropped.
  m_top = base + argc;
  for (int i = 0; i < argc; ++i) ReadParam(params[i], &frame[i]);
  for (int i = root->paramCount < argc ? root->paramCount : argc; i < n; ++i) frame[i] = MValue();

  // The result is kept in registers: a copy of a value written in parts moments before would wait.
  uint32_t resultType = kTagNull;
  uint64_t resultBits = 0;
  const MCodeCell* first = m_system->Heap().Resolve(root->first);
  const MValue* got = nullptr;
  if (first && first->header.form == kFormReturnOne && !m_flags) {
    const MValue& cell = StatementParams(first)[0];
    if ((Tag(cell) == kTagNodeLocal || Tag(cell) == kTagNodeLoopVariable) && IntPayload(cell) < n) {
      got = &frame[IntPayload(cell)];
    } else if (!IsNode(cell)) {
      got = &cell;
    }
  }
  if (got) {
    // A body of one `return` of a parameter or a constant can see none of the contexts a frame sets up:
    // of the call only its mark on Call_stack[] (entered and left, the array as synced at this depth)
    // and its step remain.
    m_calls[m_depth + 1] = f;
    if (m_syncValid > m_depth) m_syncValid = m_depth;
    SyncCallStack();
    if (!StepLimitReached()) {
      resultType = got->type;
      resultBits = got->bits;
    }
  } else {
    const int results = RunFrame(f, base, MValue(), first);
    if (results > 0) {
      resultType = m_stack[base].type;
      resultBits = m_stack[base].bits;
    }
  }
  statement = s;
  m_top = base;
  if (place) {
    MValue result;
    result.type = resultType;
    result.bits = resultBits;
    WritePlace(*place, result);
  }
  return true;
}

__attribute__((always_inline)) inline int MScriptMachine::RunFrame(MFunction* f, int base, MValue callObject,
                                                                   const MCodeCell* first) {
  MTask* savedTask = task;
  const MValue savedElement = element;
  MFunction* savedFunction = function;
  const MValue savedObject = object;
  MScript* savedScript = script;
  const MCodeCell* savedStatement = statement;
  if (Tag(f->owner) == kTagTask) task = Ptr<MTask>(f->owner);
  else if (Tag(f->owner) == kTagElement) element = f->owner;
  object = callObject;
  function = f;
  m_calls[++m_depth] = f;
  SyncCallStack();

  MRootBlock* root = f->body;
  MValue* savedFrame = m_frame;
  const int savedFrameCount = m_frameCount;
  MRootBlock* savedRoot = m_root;
  const int savedResultBase = m_resultBase;
  const int savedResultCount = m_resultCount;
  const int n = root->localCount;
  m_top = base + n;
  m_frame = &m_stack[base];
  m_frameCount = n;
  m_root = root;
  m_resultBase = base;
  m_resultCount = 0;
  m_flags &= ~(kFlagBreak | kFlagReturn);
  script = f->script;
  const MValue savedThis = BindThis(callObject);
  if (first && first->header.form == kFormReturnOne && !m_flags) {
    // A body of one `return a` (a getter) runs here, as the block runner would run it.
    if (!StepLimitReached()) {
      statement = first;
      MValue v;
      ReadParam(StatementParams(first)[0], &v);
      CopyValue(&m_stack[base], v);
      m_resultCount = 1;
      m_flags |= kFlagReturn;
    }
  } else {
    RunCells(first);
  }
  m_this->value = savedThis;
  const int count = m_resultCount;
  m_flags &= ~(kFlagBreak | kFlagReturn);
  m_frame = savedFrame;
  m_frameCount = savedFrameCount;
  m_root = savedRoot;
  m_resultBase = savedResultBase;
  m_resultCount = savedResultCount;

  LeaveFrame();
  task = savedTask;
  element = savedElement;
  function = savedFunction;
  object = savedObject;
  script = savedScript;
  statement = savedStatement;
  return count;
}

int MScriptMachine::RunFrameOf(MFunction* f, int base, MValue callObject) {
  return RunFrame(f, base, callObject, m_system->Heap().Resolve(f->body->first));
}

// The general way of running a statement: every parameter onto the value stack, then the statement.
// Out of line, so that the loop of RunBlock keeps few registers. Returns false after a stack overflow.
__attribute__((noinline)) bool MScriptMachine::RunGeneral(const MCodeCell* s) {
  const MStatementHeader& h = s->header;
  const int base = m_top;
  const int count = h.paramCount;
  if (base + count + h.targetCount >= kStackSlots) {
    Overflow();
    return false;
  }
  m_top = base + count;
  MValue* values = &m_stack[base];
  const MValue* params = StatementParams(s);
  for (int i = 0; i < count; ++i) ReadParam(params[i], &values[i]);
  RunStatement(s, base);
  m_top = base;
  return true;
}

// The comparison of an `if a op b` whose sides must be read first.
__attribute__((noinline)) bool MScriptMachine::CompareRead(const MCodeCell* s) {
  const MValue* params = StatementParams(s);
  MValue a, b;
  ReadParam(params[0], &a);
  ReadParam(params[2], &b);
  return CompareFast(a, b, static_cast<MCompareOp>(s->header.spare));
}

void MScriptMachine::RunBlock(MCodeAddr first) { RunCells(m_system->Heap().Resolve(first)); }

void MScriptMachine::RunCells(const MCodeCell* s) {
  // Nested blocks and calls recurse through here: a bound keeps deep nesting from exhausting the stack.
  if (m_blockRuns >= kMaxBlockRuns) {
    Error("Blocks nested too deeply (at most %d) - block not run", kMaxBlockRuns);
    return;
  }
  struct Open {
    int& runs;
    explicit Open(int& r) : runs(r) { ++runs; }
    ~Open() { --runs; }
  } open(m_blockRuns);
  const MCodeHeap& heap = m_system->Heap();
  // The bodies of `if a op b` and of counted `for` loops run in this loop, not in a nested one. Each
  // entered body leaves a record: where the chain goes on after it and, for a loop, its counter.
  constexpr int kInlineBodies = 16;
  struct Inlined {
    const MCodeCell* resume;
    /// The loop's first statement (null for the body of an if, or a loop with an empty body).
    const MCodeCell* body;
    int64_t i, to, step;
    int32_t slot;
    bool loop;
  };
  Inlined inline_[kInlineBodies];
  int inlined = 0;
  for (;;) {
    if (m_flags) {
      // A break ends the innermost loop run here; anything else (or a break outside) ends the block.
      if (!(m_flags & kFlagBreak)) return;
      while (inlined > 0 && !inline_[inlined - 1].loop) --inlined;
      if (inlined == 0) return;
      m_flags &= ~kFlagBreak;
      if (m_flags) return;
      s = inline_[--inlined].resume;
      continue;
    }
    if (!s) {
      if (inlined == 0) return;
      Inlined& top = inline_[inlined - 1];
      if (!top.loop) {
        s = top.resume;
        --inlined;
        continue;
      }
      // One pass of a loop is over: the step limit, then the next pass or the statement after it.
      if (StepLimitReached()) return;
      // A counter that would pass the 64-bit range has passed the bound too.
      if (!__builtin_add_overflow(top.i, top.step, &top.i) && (top.step > 0 ? top.i <= top.to : top.i >= top.to)) {
        SetNumber(&m_frame[top.slot], static_cast<double>(top.i));
        s = top.body;
      } else {
        s = top.resume;
        --inlined;
      }
      continue;
    }
    if (StepLimitReached()) return;
    statement = s;
    const MStatementHeader& h = s->header;
    if (h.form == kFormIfCompare && inlined < kInlineBodies) {
      // A local against a constant or another local is compared where they are; anything else is read
      // first.
      const MValue& left = StatementParams(s)[0];
      const MValue& right = StatementParams(s)[2];
      const MValue* rightValue = &right;
      if ((Tag(right) == kTagNodeLocal || Tag(right) == kTagNodeLoopVariable) && IntPayload(right) < m_frameCount) {
        rightValue = &m_frame[IntPayload(right)];
      }
      bool holds;
      if (!IsNode(*rightValue) && (Tag(left) == kTagNodeLocal || Tag(left) == kTagNodeLoopVariable) &&
          IntPayload(left) < m_frameCount) {
        holds = CompareFast(m_frame[IntPayload(left)], *rightValue, static_cast<MCompareOp>(h.spare));
      } else {
        holds = CompareRead(s);
      }
      // The else after the if runs next either way (it does nothing by itself).
      const MCodeCell* next = heap.Resolve(h.next);
      const MValue* block = nullptr;
      if (holds) {
        block = &StatementBlock(s);
      } else if (next && next->header.kind == kStmtElse) {
        block = &StatementBlock(next);
      }
      if (block && Tag(*block) == kTagNodeCodeBlock) {
        const MCodeCell* body = heap.Resolve(CodeBlockAddr(*block));
        if (body && body->header.form == kFormSetOne && body->header.next.IsNone() && !m_flags) {
          // A body of one `a = b`: run here, then go on after the if.
          if (StepLimitReached()) return;
          statement = body;
          const MValue* cells = StatementParams(body);
          if ((Tag(cells[0]) == kTagNodeLocal || Tag(cells[0]) == kTagNodeLoopVariable) &&
              IntPayload(cells[0]) < m_frameCount && Tag(cells[1]) == kTagNodeReference &&
              Ptr<MVariable>(cells[1])->row == kRowVariable) {
            Ptr<MVariable>(cells[1])->value = m_frame[IntPayload(cells[0])].Plain();
          } else {
            MValue v;
            ReadParam(cells[0], &v);
            WritePlace(cells[1], v);
          }
          s = next;
          continue;
        }
        Inlined& in = inline_[inlined++];
        in.resume = next;
        in.loop = false;
        s = body;
      } else {
        s = next;
      }
      continue;
    }
    if (h.form == kFormFor && inlined < kInlineBodies && IntPayload(StatementParams(s)[0]) < m_frameCount) {
      // for %i from to [step]: the bounds are read once, in order, as the general way does.
      const MValue* params = StatementParams(s);
      MValue from, to, step = MakeNumber(1);
      ReadParam(params[1], &from);
      ReadParam(params[2], &to);
      if (h.paramCount > 3) ReadParam(params[3], &step);
      Inlined& in = inline_[inlined];
      in.i = from.IsNumber() ? RoundToInt(from.number) : 1;
      in.to = to.IsNumber() ? RoundToInt(to.number) : 0;
      in.step = step.IsNumber() ? RoundToInt(step.number) : 1;
      in.resume = heap.Resolve(h.next);
      if (in.step == 0 || (in.step > 0 ? in.i > in.to : in.i < in.to)) {
        s = in.resume;
        continue;
      }
      const MValue& block = StatementBlock(s);
      in.body = Tag(block) == kTagNodeCodeBlock ? heap.Resolve(CodeBlockAddr(block)) : nullptr;
      in.slot = static_cast<int32_t>(IntPayload(params[0]));
      in.loop = true;
      ++inlined;
      SetNumber(&m_frame[in.slot], static_cast<double>(in.i));
      s = in.body;
      continue;
    }
    if (!(h.form != kFormNone && RunForm(s))) {
      // A bare else does nothing by itself (its if ran its block): only its step is counted.
      const bool bareElse = h.kind == kStmtElse && h.paramCount == 0 && h.targetCount == 0 && m_top < kStackSlots;
      if (!bareElse && !RunGeneral(s)) return;
    }
    s = heap.Resolve(h.next);
  }
}

void MScriptMachine::RunCallStatement(const MCodeCell* s, const MValue* values, int base) {
  const MStatementHeader& h = s->header;
  if (h.paramCount == 0) return;
  const MValue& callee = values[0];
  int resultMode = 0;
  MFunction* f = nullptr;
  if (Tag(callee) == kTagFunction) f = Ptr<MFunction>(callee);
  else if (Tag(callee) == kTagObjectMember) f = Ptr<MBoundMember>(callee)->function;
  if (f) resultMode = f->resultMode;
  int firstArg = 1;
  if (resultMode == 1 && h.targetCount == 0) firstArg = 2;
  const int argc = h.paramCount > firstArg ? h.paramCount - firstArg : 0;
  int start;
  int count;
  if (f && f->kind == kFunctionBuiltin && Tag(callee) == kTagFunction && m_depth < kMaxCallDepth &&
      kStackSlots - m_top >= kMinFreeSlots) {
    // The common case: a built-in with its result written back.
    start = m_top;
    MFunction* savedFunction = function;
    MValue savedObject = object;
    function = f;
    object = MValue();
    EnterBuiltin(f);
    if (f->callback) f->callback(*this, argc, values + firstArg);
    --m_depth;
    function = savedFunction;
    object = savedObject;
    count = m_top - start;
  } else if (f && Tag(callee) == kTagFunction) {
    count = Call(f, values + firstArg, argc, MValue(), &start);
  } else {
    count = CallValueOf(callee, values + firstArg, argc, &start);
  }
  statement = s;
  if (h.targetCount > 0) {
    const MValue* targets = StatementTargets(s);
    for (int i = 0; i < h.targetCount; ++i) {
      MValue v = i < count ? m_stack[start + i] : MValue();
      Evaluate(targets[i], 2, &v);
    }
  } else if ((resultMode == 1 || resultMode == 2) && h.paramCount > 1) {
    MValue v = count > 0 ? m_stack[start] : MValue();
    const MValue& place = StatementParams(s)[1];
    if (Tag(place) == kTagNodeReference && Ptr<MVariable>(place)->row == kRowVariable) {
      Ptr<MVariable>(place)->value = v.Plain();
    } else {
      Evaluate(place, 2, &v);
    }
  }
  (void)base;
}

void MScriptMachine::RunFor(const MCodeCell* s, const MValue* values) {
  const MStatementHeader& h = s->header;
  const int64_t slot = IntPayload(StatementParams(s)[0]);
  if (slot >= m_frameCount) return;
  const int64_t from = h.paramCount > 1 && values[1].IsNumber() ? RoundToInt(values[1].number) : 1;
  const int64_t to = h.paramCount > 2 && values[2].IsNumber() ? RoundToInt(values[2].number) : 0;
  const int64_t step = h.paramCount > 3 && values[3].IsNumber() ? RoundToInt(values[3].number) : 1;
  if (step == 0) return;
  const MValue& block = StatementBlock(s);
  const MCodeAddr first = Tag(block) == kTagNodeCodeBlock ? CodeBlockAddr(block) : MCodeAddr();
  for (int64_t i = from; step > 0 ? i <= to : i >= to;) {
    SetNumber(&m_frame[slot], static_cast<double>(i));
    RunBlock(first);
    if (m_flags) {
      if (m_flags & kFlagBreak) m_flags &= ~kFlagBreak;
      break;
    }
    if (StepLimitReached()) break;
    // A counter that would pass the 64-bit range has passed the bound too.
    if (__builtin_add_overflow(i, step, &i)) break;
  }
}

namespace {
struct ForEachVisit {
  MScriptMachine* machine;
  MValue* frameSlot;
  MCodeAddr first;
};
}  // namespace

void MScriptMachine::RunForEach(const MCodeCell* s, const MValue* values) {
  const MStatementHeader& h = s->header;
  const int64_t slot = IntPayload(StatementParams(s)[0]);
  if (slot >= m_frameCount) return;
  const MValue collection = h.paramCount > 1 ? values[1] : MValue();
  const MValue& block = StatementBlock(s);
  const MCodeAddr first = Tag(block) == kTagNodeCodeBlock ? CodeBlockAddr(block) : MCodeAddr();
  if (Tag(collection) == kTagArray) {
    MArray* array = Ptr<MArray>(collection);
    for (int64_t i = 1; i <= static_cast<int64_t>(array->Count()); ++i) {
      const MValue& v = array->Get(i);
      if (v.IsNull()) continue;
      m_frame[slot] = v;
      RunBlock(first);
      if (m_flags) break;
    }
  } else if (Tag(collection) == kTagGroup) {
    ForEachVisit visit{this, &m_frame[slot], first};
    m_system->Host().ForEachGroupElement(
        collection,
        [](const MValue& element, void* user) {
          auto* v = static_cast<ForEachVisit*>(user);
          if (v->machine->m_flags) return;
          *v->frameSlot = element;
          v->machine->RunBlock(v->first);
        },
        &visit);
  } else {
    m_frame[slot] = collection;
    RunBlock(first);
  }
  if (m_flags & kFlagBreak) m_flags &= ~kFlagBreak;
}

void MScriptMachine::RunCallFx(const MCodeCell* s, const MValue* values, int count) {
  (void)s;
  const int64_t ticks = count > 0 ? RoundToInt(ToNumber(values[0]) * 100.0) : 0;
  const MValue callee = count > 1 ? values[1] : MValue();
  MFunction* f = nullptr;
  MValue callObject;
  if (Tag(callee) == kTagFunction) {
    f = Ptr<MFunction>(callee);
  } else if (Tag(callee) == kTagObjectMember) {
    f = Ptr<MBoundMember>(callee)->function;
    callObject = MakeRef(kTagObject, Ptr<MBoundMember>(callee)->object);
  } else {
    return;
  }
  int argc = count > 2 ? count - 2 : 0;
  if (argc > MDeferredCall::kMaxArgs) argc = MDeferredCall::kMaxArgs;
  if (ticks <= 0) {
    CallValue(f, values + 2, argc, callObject);
    return;
  }
  MDeferredCall* call = m_system->Scheduler().NewDeferred();
  if (!call) return;
  call->dueTick = script->tick + ticks;
  call->function = f;
  call->object = callObject;
  call->argc = argc;
  for (int i = 0; i < argc; ++i) call->args[i] = values[2 + i].Plain();
  script->deferred.Append(call);
}

void MScriptMachine::RunAfter(const MCodeCell* s, const MValue* values) {
  const int64_t ticks = s->header.paramCount > 0 ? RoundToInt(ToNumber(values[0]) * 100.0) : 0;
  if (ticks <= 0) {
    RunBody(s);
    return;
  }
  const MValue& block = StatementBlock(s);
  if (Tag(block) != kTagNodeCodeBlock) return;
  MPendingAfter* pending = m_system->Scheduler().NewAfter(m_frameCount);
  if (!pending) return;
  pending->dueTick = script->tick + ticks;
  pending->block = CodeBlockAddr(block);
  pending->root = m_root;
  for (int i = 0; i < m_frameCount; ++i) pending->locals[i] = m_frame[i];
  pending->task = task;
  pending->element = element;
  pending->object = object;
  script->pendingAfter.Append(pending);
  m_system->Host().NotifyPendingAfter(script);
}
