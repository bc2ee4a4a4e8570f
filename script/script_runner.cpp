// The block runner: walks a chain of compiled statements, evaluating parameters onto the value stack.
#include <cmath>

#include "core/log.h"
#include "script/script_machine.h"
#include "script/script_scheduler.h"
#include "script/script_system.h"

namespace {

// Compare for two numbers of ordinary size without leaving the runner; everything else goes to Compare.
inline bool CompareFast(const MValue& a, const MValue& b, MCompareOp op) {
  if (a.type == kTagNumber && b.type == kTagNumber && std::fabs(a.number) < 1e12 && std::fabs(b.number) < 1e12) {
    const double x = a.number * 1000.0, y = b.number * 1000.0;
    const int64_t ka = static_cast<int64_t>(x < 0 ? x - 0.5 : x + 0.5);
    const int64_t kb = static_cast<int64_t>(y < 0 ? y - 0.5 : y + 0.5);
    switch (op) {
      case kCompareEqual: return ka == kb;
      case kCompareNotEqual: return ka != kb;
      case kCompareLess: return ka < kb;
      case kCompareGreater: return ka > kb;
      case kCompareLessEqual: return ka <= kb;
      case kCompareGreaterEqual: return ka >= kb;
      default: return false;
    }
  }
  return Compare(a, b, op);
}

}  // namespace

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

// Reads a parameter cell: the common reads inline, everything else through Evaluate (null when nothing
// could be read).
__attribute__((always_inline)) inline void MScriptMachine::ReadParam(const MValue& cell, MValue* out) {
  switch (Tag(cell)) {
    case kTagNodeReference:
      *out = Ptr<MVariable>(cell)->value;
      break;
    case kTagNodeLocal:
    case kTagNodeLoopVariable:
      *out = IntPayload(cell) < m_frameCount ? m_frame[IntPayload(cell)] : MValue();
      break;
    case kTagNodeIdentifier:
      *out = Ptr<MIdentifier>(cell)->resolved;
      break;
    case kTagNodeIndex:
      if (!EvaluateIndex(cell, 0, out)) *out = MValue();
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
    EvaluateIndex(cell, 2, &v);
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
      m_stack[m_resultBase] = v;
      m_resultCount = 1;
      m_flags |= kFlagReturn;
      return true;
    }
    case kFormAddPlace:
    case kFormCallPlace: {
      const MValue& callee = Ptr<MIdentifier>(params[0])->resolved;
      if (Tag(callee) != kTagFunction) return false;
      MFunction* f = Ptr<MFunction>(callee);
      if (h.form == kFormAddPlace && f == m_addFunction && f->callback == m_addCallback && f->resultMode == 2) {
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
      m_calls[++m_depth] = f;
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

void MScriptMachine::RunBlock(MCodeAddr first) {
  const MCodeHeap& heap = m_system->Heap();
  const MCodeCell* s = heap.Resolve(first);
  // The bodies of `if a op b` run in this loop, not in a nested one: where each such body goes on.
  constexpr int kInlineBodies = 16;
  const MCodeCell* resume[kInlineBodies];
  int inlined = 0;
  for (;;) {
    if (!s) {
      if (inlined == 0) return;
      s = resume[--inlined];
      continue;
    }
    if (m_flags) return;
    if (m_stepsLeft >= 0 && m_stepsLeft-- == 0) {
      m_flags |= kFlagHalt;
      return;
    }
    statement = s;
    const MStatementHeader& h = s->header;
    if (h.form == kFormIfCompare && inlined < kInlineBodies) {
      MValue a, b;
      ReadParam(StatementParams(s)[0], &a);
      ReadParam(StatementParams(s)[2], &b);
      // The else after the if runs next either way (it does nothing by itself).
      const MValue* block = nullptr;
      if (CompareFast(a, b, static_cast<MCompareOp>(h.spare))) {
        block = &StatementBlock(s);
      } else if (const MCodeCell* next = heap.Resolve(h.next)) {
        if (next->header.kind == kStmtElse) block = &StatementBlock(next);
      }
      if (block && Tag(*block) == kTagNodeCodeBlock) {
        resume[inlined++] = heap.Resolve(h.next);
        s = heap.Resolve(CodeBlockAddr(*block));
      } else {
        s = heap.Resolve(h.next);
      }
      continue;
    }
    if (!(h.form != kFormNone && RunForm(s)) && !RunGeneral(s)) return;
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
    m_calls[++m_depth] = f;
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
  for (int64_t i = from; step > 0 ? i <= to : i >= to; i += step) {
    m_frame[slot] = MakeNumber(static_cast<double>(i));
    RunBlock(first);
    if (m_flags) {
      if (m_flags & kFlagBreak) m_flags &= ~kFlagBreak;
      break;
    }
    if (m_stepsLeft >= 0 && m_stepsLeft-- == 0) {
      m_flags |= kFlagHalt;
      break;
    }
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
