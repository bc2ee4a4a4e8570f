// The script machine: calls, frames, the call stack and its limits, evaluation of compiled cells.
#include "script/script_machine.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/value_text.h"
#include "script/script_system.h"

// An all-zero MValue is null, so zeroed memory is a stack of nulls.
static_assert(kTagNull == 0, "null values are all zero bytes");

MScriptMachine::MScriptMachine(MScriptSystem* system)
    : m_system(system), m_stack(static_cast<MValue*>(std::calloc(kStackSlots, sizeof(MValue)))) {
  // calloc zeroes the block, which by the assertion above is kStackSlots null values.
  if (!m_stack) std::abort();  // 256 KB at start: nothing can run without it
  script = system->Global();
  // The Call_stack array and the THIS variable are created in the global context when missing,
  // because of the true argument.
  m_callStack = system->Global()->Array(kRowVariable, system->Words().callStack, true);
  m_this = system->Global()->Entry(kRowVariable, system->Words().thisVar, true);
}

void MScriptMachine::Error(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts messages beyond 1023 bytes. The running statement's source and line are added
  // when a statement is set.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (statement) {
    MLog(kLogError, "Script", "%s (%s:%d)", text, m_system->SourceName(statement->header.source),
         statement->header.line);
  } else {
    MLog(kLogError, "Script", "%s", text);
  }
}

void MScriptMachine::AppendText(const MValue& v, std::string* out) {
  // The buffer is static, so every machine and every call shares it. ::AppendText's returned
  // length decides how much is appended.
  static char buffer[kValueTextCapacity];
  buffer[0] = 0;
  size_t length = ::AppendText(v, buffer, sizeof buffer);
  out->append(buffer, length);
}

// ---- Calls ----

void MScriptMachine::Overflow() {
  MLog(kLogError, "Callstack", "Stack overflow");
  // Lists the recorded calls from the innermost, m_depth, down to slot 1. EnterBuiltin
  // pre-increments, so it writes slots from 1 up.
  for (int i = m_depth; i >= 1; --i) {
    const MFunction* f = m_calls[i];
    MLog(kLogError, "Callstack", "   called from %s:%s", f->script->SceneName()->Text(), f->name->Text());
  }
}

int MScriptMachine::Call(MFunction* f, const MValue* args, int argc, const MValue& callObject, int* resultStart) {
  *resultStart = m_top;
  // *resultStart is already set, so missing functions, undefined ones and script functions without
  // a body give 0 results without any log.
  if (!f || f->kind == kFunctionUndefined || (f->kind == kFunctionScript && !f->body)) return 0;
  // Example: at depth 64, or with the top above 16384 - 512 = 15872, the call is refused and
  // logged.
  if (m_depth >= kMaxCallDepth || kStackSlots - m_top < kMinFreeSlots) {
    Overflow();
    return 0;
  }
  if (f->kind == kFunctionBuiltin) {
    // Built-ins change no context but the function and object: the short path.
    MFunction* savedFunction = function;
    MValue savedObject = object;
    function = f;
    object = callObject;
    // Call_stack[] is brought up to date when script code next runs (SyncCallStack), not per built-in.
    EnterBuiltin(f);
    // A built-in leaves its results with Push from *resultStart. One without a callback gives none
    // but is still marked on m_calls.
    if (f->callback) f->callback(*this, argc, args);
    // The depth raised by EnterBuiltin is lowered directly, not through LeaveFrame, so
    // Call_stack[] is not resized here.
    --m_depth;
    function = savedFunction;
    object = savedObject;
    return m_top - *resultStart;
  }
  const int base = m_top;
  MRootBlock* root = f->body;
  const int n = root->localCount;
  MValue* frame = &m_stack[base];
  // Arguments beyond paramCount are dropped, and the remaining slots start null. Example:
  // paramCount 2, 5 locals, argc 3 gives slots 0-1 from args and slots 2-4 null.
  const int params = root->paramCount < argc ? root->paramCount : argc;
  for (int i = 0; i < params; ++i) frame[i] = args[i];
  for (int i = params; i < n; ++i) frame[i] = MValue();
  const int count = RunFrameOf(f, base, callObject);
  // RunFrameOf leaves the results from base, so the top ends just past them.
  m_top = base + count;
  return count;
}

MValue MScriptMachine::CallValue(MFunction* f, const MValue* args, int argc, const MValue& callObject) {
  int start;
  int top = m_top;
  int count = Call(f, args, argc, callObject, &start);
  // The first result is copied out before the top is restored, since later pushes would overwrite
  // it.
  MValue result = count > 0 ? m_stack[start] : MValue();
  m_top = top;
  return result;
}

int MScriptMachine::CallValueOf(const MValue& callee, const MValue* args, int argc, int* resultStart) {
  *resultStart = m_top;
  switch (Tag(callee)) {
    case kTagFunction:
      // A plain function runs with a null current object. A bound member passes its object as an
      // object reference.
      return Call(Ptr<MFunction>(callee), args, argc, MValue(), resultStart);
    case kTagObjectMember: {
      MBoundMember* bound = Ptr<MBoundMember>(callee);
      return Call(bound->function, args, argc, MakeRef(kTagObject, bound->object), resultStart);
    }
    case kTagTask:
      // Tasks and signals leave nothing on the stack, so their count is 0.
      ExecuteTask(Ptr<MTask>(callee));
      return 0;
    case kTagSignal:
      FireSignal(Ptr<MSignal>(callee));
      return 0;
    default:
      return 0;
  }
}

void MScriptMachine::FireSignal(MSignal* signal) {
  if (!signal) return;
  MTask* savedTask = task;
  MValue savedElement = element;
  const MCodeCell* savedStatement = statement;
  for (size_t h = 0; h < signal->handlers.size(); ++h) {
    const MSignalHandler handler = signal->handlers[h];
    const MCodeCell* s = handler.statement;
    const int count = s->header.paramCount;
    // on !signal if condition...: the condition is the parameters after "if".
    if (count > 2) {
      const int base = m_top;
      if (base + count > kStackSlots) break;
      m_top = base + count;
      MValue* values = &m_stack[base];
      // statement is set first, so errors while reading the condition name the handler's line.
      statement = s;
      for (int i = 2; i < count; ++i) values[i - 2] = Read(StatementParams(s)[i]);
      bool pass = EvaluateCondition(values, count - 2);
      m_top = base;
      if (!pass) continue;
    }
    const MValue& block = StatementBlock(s);
    // A handler whose block is not a compiled root block is skipped without a message.
    if (Tag(block) != kTagNodeRootBlock) continue;
    // The handler's task is current while its block runs. task, element and statement are restored
    // only once, after all handlers.
    task = handler.task;
    RunRoot(Ptr<MRootBlock>(block), nullptr, 0);
  }
  task = savedTask;
  element = savedElement;
  statement = savedStatement;
}

void MScriptMachine::RunRoot(MRootBlock* root, const MValue* args, int argc, const MValue* locals) {
  if (!root) return;
  const int n = root->localCount;
  // A saved frame is copied by RunRootFrom, which also makes the headroom check, so none is made
  // here.
  if (locals) {
    RunRootFrom(root, root->first, locals, n);
    return;
  }
  const int base = m_top;
  // Same headroom rule as Call but counting the frame: n locals plus 512 free slots must fit above
  // the top.
  if (kStackSlots - base < n + kMinFreeSlots) {
    Overflow();
    return;
  }
  MValue* frame = &m_stack[base];
  // A slot takes an argument only when it is below both argc and paramCount; every other local
  // starts null.
  for (int i = 0; i < n; ++i) frame[i] = (i < argc && i < root->paramCount) ? args[i] : MValue();
  RunRootFrom(root, root->first, frame, n);
}

void MScriptMachine::RunRootFrom(MRootBlock* root, MCodeAddr first, const MValue* locals, int localCount) {
  const int base = m_top;
  const int n = root->localCount;
  // Handler blocks nest at most as deep as calls: a signal that fires itself stops.
  if (m_rootDepth >= kMaxCallDepth || kStackSlots - base < n + kMinFreeSlots) {
    Overflow();
    return;
  }
  MValue* frame = &m_stack[base];
  // When the locals are already this frame, as in RunRoot's fresh frame, the copy is skipped.
  // Otherwise saved locals beyond localCount are dropped and missing ones start null.
  if (locals != frame) {
    for (int i = 0; i < n; ++i) frame[i] = i < localCount ? locals[i] : MValue();
  }
  MValue* savedFrame = m_frame;
  int savedFrameCount = m_frameCount;
  MRootBlock* savedRoot = m_root;
  int savedResultBase = m_resultBase;
  int savedResultCount = m_resultCount;
  MScript* savedScript = script;
  const MCodeCell* savedStatement = statement;
  uint8_t savedFlags = m_flags;
  m_top = base + n;
  m_frame = frame;
  m_frameCount = n;
  m_root = root;
  m_resultBase = m_top;
  m_resultCount = 0;
  // The outer run's break and return flags are cleared so they cannot stop this block. They come
  // back from savedFlags afterwards.
  m_flags &= ~(kFlagBreak | kFlagReturn);
  script = root->script;
  ++m_rootDepth;
  RunBlock(first);
  --m_rootDepth;
  m_top = base;
  m_frame = savedFrame;
  m_frameCount = savedFrameCount;
  m_root = savedRoot;
  m_resultBase = savedResultBase;
  m_resultCount = savedResultCount;
  // Every flag is restored except halt, which is kept from the inner run: a step limit reached
  // inside stops the outer runs too.
  m_flags = static_cast<uint8_t>((savedFlags & ~kFlagHalt) | (m_flags & kFlagHalt));
  script = savedScript;
  statement = savedStatement;
}

// ---- Evaluation ----

bool MScriptMachine::WriteEntry(MVariable* entry, const MValue& v) {
  // Only entries of the variable row can be written. Any other row is refused with a logged error.
  if (entry->row != kRowVariable) {
    Error("Changing of object variables is not supported!");
    return false;
  }
  entry->value = v.Plain();
  return true;
}

bool MScriptMachine::Evaluate(const MValue& cell, int access, MValue* value) {
  switch (Tag(cell)) {
    case kTagNodeReference: {
      MVariable* entry = Ptr<MVariable>(cell);
      // Access 1 acts as a read here, since a reference already names an existing entry.
      if (access == 2) return WriteEntry(entry, *value);
      *value = entry->value;
      return true;
    }
    case kTagNodeLocal:
    case kTagNodeLoopVariable: {
      int64_t slot = IntPayload(cell);
      // A slot at or beyond the current frame's count reads as null and fails, and a write there
      // is dropped.
      if (slot >= m_frameCount) {
        if (access != 2) *value = MValue();
        return false;
      }
      if (access == 2) m_frame[slot] = value->Plain();
      else *value = m_frame[slot];
      return true;
    }
    default:
      // A non-node cell is a literal: it reads as itself and cannot be written.
      if (!IsNode(cell)) {
        if (access == 2) return false;
        *value = cell;
        return true;
      }
      return EvaluateSlow(cell, access, value);
  }
}

MScript* MScriptMachine::ContextOf(const MValue& scene) {
  if (Tag(scene) == kTagScene) return m_system->Host().ContextOfScene(scene);
  if (Tag(scene) == kTagText) {
    MName* name = Ptr<MName>(scene);
    // A text is first matched against the system's known contexts. Only then is the host asked for
    // the scene's context.
    if (MScript* found = m_system->FindContext(name)) return found;
    bool listed = false;
    return m_system->Host().SceneContext(name, &listed);
  }
  return nullptr;
}

bool MScriptMachine::EvaluateSlow(const MValue& cell, int access, MValue* value) {
  switch (Tag(cell)) {
    case kTagNodeIdentifier:
      if (access == 2) {
        Error("Changing of identifiers is not supported!");
        return false;
      }
      *value = Ptr<MIdentifier>(cell)->resolved;
      return true;
    case kTagNodeArrayElement: {
      auto* node = Ptr<MArraySlotNode>(cell);
      // With access above 0, ArraySlot may create the slot, so both creating reads and writes can
      // add it.
      MValue* slot = ArraySlot(node->array, node->index, access > 0);
      if (access == 2) {
        if (!slot) return false;
        *slot = value->Plain();
        return true;
      }
      *value = slot ? *slot : MValue();
      return slot != nullptr;
    }
    case kTagNodeIndex:
    case kTagNodeIndex2:
      return EvaluateIndex(cell, access, value);
    case kTagNodeMember:
      return EvaluateMember(cell, access, value);
    case kTagNodeSceneName:
      return EvaluateScoped(cell, access, value);
    case kTagNodeConfig: {
      MName* key = ToName(Ptr<MConfigNode>(cell)->key);
      // A config write goes to the host. A read starts from null, so a missing key leaves null and
      // returns the host's false.
      if (access == 2) return m_system->Host().ConfigValue(key, value, true);
      *value = MValue();
      return m_system->Host().ConfigValue(key, value, false);
    }
    case kTagNodeCall:
      if (access == 2) return false;
      return EvaluateCall(cell, access, value);
    case kTagNodeEmptyArray:
      // An empty-array literal evaluates to itself and cannot be written.
      if (access == 2) return false;
      *value = cell;
      return true;
    default:
      if (access != 2) *value = MValue();
      return false;
  }
}

bool MScriptMachine::EvaluateIndex(const MValue& cell, int access, MValue* value) {
  auto* node = Ptr<MIndexNode>(cell);
  // The common case: a named array and a positive whole-number index.
  if (Tag(cell) == kTagNodeIndex && Tag(node->object) == kTagArray) {
    const MValue& indexCell = node->index[0];
    MValue index;
    if (Tag(indexCell) == kTagNodeLocal || Tag(indexCell) == kTagNodeLoopVariable) {
      if (IntPayload(indexCell) < m_frameCount) index = m_frame[IntPayload(indexCell)];
    } else if (!IsNode(indexCell)) {
      index = indexCell;
    } else {
      index = Read(indexCell);
    }
    // The index is rounded by adding 0.5 and truncating: 2.4 gives 2, 2.6 gives 3. Values below
    // 0.5, or from kArrayMaxSlots + 0.5 up, take the general path below.
    if (index.type == kTagNumber && index.number >= 0.5 && index.number < kArrayMaxSlots + 0.5) {
      MArray* array = Ptr<MArray>(node->object);
      MValue* slot = array->Slot(static_cast<int64_t>(index.number + 0.5), access > 0);
      if (access == 2) {
        if (!slot) return false;
        *slot = value->Plain();
        return true;
      }
      *value = slot ? *slot : MValue();
      return slot != nullptr;
    }
  }
  MValue target;
  // The target is read with creation whenever this access may create or write, so a missing place
  // can come into being before its slot.
  Evaluate(node->object, access > 0 ? 1 : 0, &target);
  MValue first = Read(node->index[0]);
  const bool two = Tag(cell) == kTagNodeIndex2;
  if (Tag(target) == kTagArray) {
    MArray* array = Ptr<MArray>(target);
    MValue* slot = nullptr;
    // A text index on a one-index array selects a named member. Anything else becomes a whole
    // number, and two indexes are combined by MatrixIndex.
    if (!two && Tag(first) == kTagText) {
      slot = ArrayMember(array, Ptr<MName>(first), access > 0);
    } else {
      int64_t index = ToInteger(first);
      if (two) {
        index = array->MatrixIndex(index, ToInteger(Read(node->index[1])));
      }
      // Index 0 never names a slot: a read gives null and false, and a write fails.
      if (index != 0) slot = ArraySlot(array, index, access > 0);
    }
    if (access == 2) {
      if (!slot) return false;
      *slot = value->Plain();
      return true;
    }
    *value = slot ? *slot : MValue();
    return slot != nullptr;
  }
  if (Tag(target) == kTagText) {
    if (access == 2) return false;
    const MName* text = Ptr<MName>(target);
    const int64_t length = static_cast<int64_t>(text->Length());
    int64_t from = ToInteger(first);
    // Negative positions count from the end: for "abc", -1 becomes 3 and -3 becomes 1.
    if (from < 0) from += length + 1;
    if (!two) {
      *value = MakeNumber((from >= 1 && from <= length) ? static_cast<unsigned char>(text->Text()[from - 1]) : 0);
      return true;
    }
    int64_t to = ToInteger(Read(node->index[1]));
    if (to < 0) to += length + 1;
    // Two indexes give a clamped substring: "abcde"[2,-2] has to = -2 + 6 = 4, so it gives "bcd".
    // When from passes to, the result is the empty text.
    if (from < 1) from = 1;
    if (to > length) to = length;
    if (from > to) {
      *value = MakeText(EmptyName());
      return true;
    }
    *value = MakeText(Intern(text->Text() + from - 1, static_cast<size_t>(to - from + 1)));
    return true;
  }
  if (access != 2) *value = MValue();
  return false;
}

bool MScriptMachine::EvaluateScoped(const MValue& cell, int access, MValue* value) {
  auto* node = Ptr<MScopedNode>(cell);
  MScript* context = ContextOf(Read(node->scene));
  // node->create makes even a plain read add a missing entry. A scene with no context gives no
  // entry.
  MVariable* entry = context ? context->Entry(node->row, node->name, node->create || access > 0) : nullptr;
  if (!entry) {
    if (access != 2) *value = MValue();
    return false;
  }
  if (access == 2) return WriteEntry(entry, *value);
  *value = entry->value;
  return true;
}

// Reads one argument of a call inside an expression exactly as Read does: the plain cells here, the rest
// through Evaluate.
inline void MScriptMachine::ReadArgument(const MValue& cell, MValue* out) {
  switch (Tag(cell)) {
    case kTagNodeLocal:
    case kTagNodeLoopVariable:
      *out = IntPayload(cell) < m_frameCount ? m_frame[IntPayload(cell)] : MValue();
      return;
    case kTagNodeReference:
      *out = Ptr<MVariable>(cell)->value;
      return;
    case kTagNodeIdentifier:
      *out = Ptr<MIdentifier>(cell)->resolved;
      return;
    case kTagNodeMember:
      *out = MValue();
      // Member reads go straight to EvaluateMember without passing through Evaluate's switch.
      EvaluateMember(cell, 0, out);
      return;
    default:
      *out = MValue();
      if (IsNode(cell)) Evaluate(cell, 0, out);
      else *out = cell;
      return;
  }
}

// add, sub and mul of the language over their arguments, as their built-ins compute them (a missing
// first argument counts as 0, anything not a number too). False for any other function.
inline bool MScriptMachine::Arithmetic(MFunction* f, const MValue* args, int argc, MValue* value) const {
  if (!f->callback) return false;
  double r = argc > 0 ? ToNumber(args[0]) : 0.0;
  // Both the function and its callback must still match the noted ones, or the built-in is called
  // normally. Example: sub(10, 3, 2) gives 5, and with no arguments the result is 0.
  if (f == m_addFunction && f->callback == m_addCallback) {
    for (int i = 1; i < argc; ++i) r += ToNumber(args[i]);
  } else if (f == m_subFunction && f->callback == m_subCallback) {
    for (int i = 1; i < argc; ++i) r -= ToNumber(args[i]);
  } else if (f == m_mulFunction && f->callback == m_mulCallback) {
    for (int i = 1; i < argc; ++i) r *= ToNumber(args[i]);
  } else {
    return false;
  }
  SetNumber(value, r);
  return true;
}

bool MScriptMachine::EvaluateCall(const MValue& cell, int access, MValue* value) {
  auto* node = Ptr<MCallNode>(cell);
  *value = MValue();
  // For a prefixed lookup, scenes and items are looked up in the global context and other rows in
  // the current script. The entry is never created.
  if (node->prefixRow >= 0) {
    // $("door"): the object of that row named by the text.
    MName* name = ToName(Read(node->args[0]));
    if (!name) return false;
    MScript* context = (node->prefixRow == kRowScene || node->prefixRow == kRowItem) ? m_system->Global() : script;
    MVariable* entry = context->Entry(node->prefixRow, name, false);
    if (entry) *value = entry->value;
    return entry != nullptr;
  }
  MValue callee;
  // An identifier callee uses the resolution from the link pass directly, without evaluating.
  if (Tag(node->function) == kTagNodeIdentifier) callee = Ptr<MIdentifier>(node->function)->resolved;
  else callee = Read(node->function);
  const int base = m_top;
  const int argc = node->argc;
  // The arguments take argc slots above the top, with the usual 512 free slots left beyond them.
  if (base + argc + kMinFreeSlots > kStackSlots) {
    Overflow();
    return false;
  }
  m_top = base + argc;
  MValue* args = &m_stack[base];
  // Arguments are read left to right into those slots before anything is called.
  for (int i = 0; i < argc; ++i) ReadArgument(node->args[i], &args[i]);
  if (Tag(callee) == kTagFunction) {
    MFunction* f = Ptr<MFunction>(callee);
    // Built-ins run inline only when depth and headroom allow, mirroring Call. Otherwise they go
    // through CallValueOf, where Call logs the overflow.
    if (f->kind == kFunctionBuiltin && m_depth < kMaxCallDepth && kStackSlots - m_top >= kMinFreeSlots) {
      // A built-in, as Call runs it; the language's own arithmetic without leaving here.
      if (!Arithmetic(f, args, argc, value)) {
        const int start = m_top;
        MFunction* savedFunction = function;
        const MValue savedObject = object;
        function = f;
        object = MValue();
        EnterBuiltin(f);
        if (f->callback) f->callback(*this, argc, args);
        --m_depth;
        function = savedFunction;
        object = savedObject;
        // Only the first value the built-in pushed is kept. The top drops back to base either way.
        if (m_top > start) *value = m_stack[start];
      }
      m_top = base;
      return true;
    }
  }
  int start;
  int count = CallValueOf(callee, args, argc, &start);
  if (count > 0) *value = m_stack[start];
  m_top = base;
  // The call counts as a successful read even when it gave no result and the value stays null.
  return true;
}

// ---- Conditions ----

bool MScriptMachine::EvaluateCondition(const MValue* values, int count) {
  const MScriptWords& words = m_system->Words();
  MName* logic = nullptr;
  bool result = false;
  bool decided = false;
  bool decidedResult = false;
  int i = 0;
  // Terms are read left to right. A term is "not X", or "A op B" when the next value is a text
  // other than and/or, or else a single value tested for truth.
  while (i < count) {
    const MName* word = ToName(values[i]);
    if (word == words.kwNot) {
      // "not X" is true when Key of X is 0. A trailing "not" with nothing after it is true.
      result = i + 1 < count ? Key(values[i + 1]) == 0 : true;
      i += 2;
    } else if (i + 1 < count && ToName(values[i + 1]) && ToName(values[i + 1]) != words.kwAnd &&
               ToName(values[i + 1]) != words.kwOr) {
      const MValue& right = i + 2 < count ? values[i + 2] : kNullValue;
      // A missing right side is compared as null. Once the condition is decided, later comparisons
      // are not computed.
      if (!decided) result = Compare(values[i], right, ToName(values[i + 1]));
      i += 3;
    } else {
      result = IsTrue(values[i]);
      i += 1;
    }
    if (i >= count) break;
    MName* op = ToName(values[i]);
    // Any word other than and/or after a term ends the condition, and the remaining values are
    // ignored.
    if (op != words.kwAnd && op != words.kwOr) break;
    if (logic && op != logic) {
      Error("Mixing different logic operators is not supported!");
      return false;
    }
    logic = op;
    ++i;
    // The first term that decides the condition fixes the result; the rest is still read, so that a
    // condition mixing both operators is refused whatever its values.
    if (!decided && ((logic == words.kwAnd && !result) || (logic == words.kwOr && result))) {
      decided = true;
      decidedResult = result;
    }
  }
  return decided ? decidedResult : result;
}
