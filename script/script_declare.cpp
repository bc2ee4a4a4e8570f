// The declaration pass: walks compiled statements and applies fun, task, action, do, on, when, init,
// always, class, with and def (inside with) to the context.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/log.h"
#include "script/script_compiler.h"
#include "script/script_system.h"
#include "script/script_tasks.h"

// Formats the message into a 1024-byte buffer, so longer text is cut off. When the system has a
// compile message sink, the message goes only there: the file is recorded as "?" when it has no
// source name, and the text has "(source:line)" appended. Otherwise it goes to the error log.
void MScriptCompiler::ErrorAt(const MCodeCell* s, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  const char* source = m_system->SourceName(s->header.source);
  if (std::vector<MCompileMessage>* sink = m_system->CompileMessageSink()) {
    char placed[1200];
    std::snprintf(placed, sizeof placed, "%s (%s:%d)", text, source, s->header.line);
    sink->push_back({source ? source : "?", s->header.line, placed});
    return;
  }
  MLog(kLogError, "Script", "%s (%s:%d)", text, source, s->header.line);
}

// Resumes right after m_declared, the last statement a previous pass declared, so statements
// appended to the top chain later are declared exactly once. Each pass starts from an empty
// top-level context: no task, class or object.
void MScriptCompiler::DeclarePass() {
  MCodeHeap& heap = m_system->Heap();
  MCodeAddr from = m_top.first;
  // With nothing declared yet, the pass starts at the first top-level statement.
  if (!m_declared.IsNone()) from = heap.Resolve(m_declared)->header.next;
  DeclContext ctx;
  for (MCodeCell* s = heap.Resolve(from); s; s = heap.Resolve(s->header.next)) {
    DeclareStatement(s, ctx);
    // Updated after every statement, so the next pass continues from the correct place.
    m_declared = heap.AddressOf(s);
  }
}

// Declares a nested chain (class, with or task body) under the caller's context. Unlike
// DeclarePass, it does not move m_declared.
void MScriptCompiler::DeclareChain(MCodeAddr first, const DeclContext& ctx) {
  MCodeHeap& heap = m_system->Heap();
  for (const MCodeCell* s = heap.Resolve(first); s; s = heap.Resolve(s->header.next)) DeclareStatement(s, ctx);
}

// The statement's block only when it is a root block. Null means "no body", and each caller
// decides whether that is an error.
static MRootBlock* RootOf(const MCodeCell* s) {
  const MValue& block = StatementBlock(s);
  return Tag(block) == kTagNodeRootBlock ? Ptr<MRootBlock>(block) : nullptr;
}

void MScriptCompiler::DeclareStatement(const MCodeCell* s, const DeclContext& ctx) {
  MScriptMachine& machine = m_system->Machine();
  switch (s->header.kind) {
    case kStmtFun:
      DeclareFun(s, ctx);
      break;
    case kStmtTask:
    case kStmtAction:
      DeclareTask(s, ctx);
      break;
    case kStmtDo:
      DeclareDo(s, ctx);
      break;
    case kStmtOn:
      DeclareOn(s, ctx);
      break;
    case kStmtAlways: {
      // Always handlers are rejected inside task bodies, so the handler pushed below always
      // carries a null task.
      if (ctx.task) {
        ErrorAt(s, "Command 'always' cannot be used inside task/action block!");
        break;
      }
      // The always signal is created on first use, and each always statement adds one more
      // handler.
      MSignal* signal = m_script->Signal(m_system->Words().always, true);
      signal->declared = true;
      signal->handlers.push_back({s, ctx.task});
      break;
    }
    case kStmtWhen: {
      if (s->header.paramCount == 0) {
        ErrorAt(s, "Invalid event declaration");
        break;
      }
      // Read resolves parameter nodes against this script, so the machine's script must be set
      // first.
      machine.script = m_script;
      MValue element = machine.Read(StatementParams(s)[0]);
      if (Tag(element) != kTagElement) {
        ErrorAt(s, "Invalid element!");
        break;
      }
      MScriptTimeEvent event;
      event.element = element;
      // The optional delay is given in seconds and stored as rounded hundredths: 1.5 gives 150,
      // and a missing second parameter gives 0.
      event.hundredths = s->header.paramCount > 1 ? RoundToInt(ToNumber(machine.Read(StatementParams(s)[1])) * 100.0) : 0;
      event.block = RootOf(s);
      m_script->timeEvents.push_back(event);
      break;
    }
    case kStmtInit: {
      MRootBlock* root = RootOf(s);
      // An init without a block is dropped without an error.
      if (!root) break;
      // Inside a class body the block becomes the class's single init rather than a script-level
      // one.
      if (ctx.cls) {
        if (ctx.cls->init) ErrorAt(s, "Duplicate command 'init' inside class block!");
        else ctx.cls->init = root;
        break;
      }
      // Elsewhere it is queued with the task and object of its context, so inits inside a task
      // body or a with block keep their object.
      m_script->inits.push_back({root, ctx.task, ctx.object});
      break;
    }
    case kStmtClass:
      DeclareClass(s, ctx);
      break;
    case kStmtWith:
      DeclareWith(s, ctx);
      break;
    case kStmtDef: {
      // Only inside `with`: the value becomes a member of the object.
      if (s->header.paramCount < 2 || ctx.object.IsNull()) break;
      machine.script = m_script;
      // The value is evaluated once, at declaration time, not each time the member is read.
      MValue v = machine.Read(StatementParams(s)[1]);
      const MValue& target = StatementParams(s)[0];
      MName* name = nullptr;
      // Only a plain reference names the member. Any other target is ignored without an error.
      if (Tag(target) == kTagNodeReference) name = Ptr<MVariable>(target)->name;
      if (!name) break;
      // Tasks keep their members in their own table. Any other object goes to the host as a write
      // (access 2).
      if (Tag(ctx.object) == kTagTask) {
        MemberSlot(Ptr<MTask>(ctx.object)->members, name, true)[0] = v;
      } else {
        m_system->Host().ObjectMember(m_script, ctx.object, name, 2, &v);
      }
      break;
    }
    default:
      break;
  }
}

// The function a member function of an object is entered as: "$door.on_click" in the function table.
MFunction* MScriptCompiler::MemberFunction(const MValue& objectValue, MName* name) {
  // The object's text form is reduced to its prefix character plus the part after the colon. For
  // example, "$scene:door" with member on_click gives "$door.on_click". The function is created if
  // absent, and its owner and member name are overwritten on every call.
  std::string text;
  m_system->Machine().AppendText(objectValue, &text);
  // The text form carries "scene:" after the prefix; the table name does not.
  size_t colon = text.find(':');
  if (colon != std::string::npos && !text.empty()) text = text.substr(0, 1) + text.substr(colon + 1);
  text += ".";
  text += name->Text();
  MFunction* f = m_script->Function(InternPermanent(text.c_str()), true);
  f->owner = objectValue;
  f->memberName = name;
  return f;
}

// The duplicate check relies on kind: a function that is still undefined may be claimed. The
// reference is then stored as a member of the object. Tasks, functions, signals and arrays hold it
// in their own member tables, and anything else goes to the host. Whether the host accepts it is
// not checked.
void MScriptCompiler::DeclareFunFor(const MCodeCell* s, const MValue& objectValue, MName* name) {
  MFunction* f = MemberFunction(objectValue, name);
  if (f->kind != kFunctionUndefined) {
    ErrorAt(s, "Duplicate function in script %s -> %s", m_script->SceneName()->Text(), f->name->Text());
    return;
  }
  f->kind = kFunctionScript;
  f->body = RootOf(s);
  MValue ref = MakeRef(kTagFunction, f);
  switch (Tag(objectValue)) {
    case kTagTask:
      MemberSlot(Ptr<MTask>(objectValue)->members, name, true)[0] = ref;
      break;
    case kTagFunction:
      MemberSlot(Ptr<MFunction>(objectValue)->members, name, true)[0] = ref;
      break;
    case kTagSignal:
      MemberSlot(Ptr<MSignal>(objectValue)->members, name, true)[0] = ref;
      break;
    case kTagArray:
      ArrayMember(Ptr<MArray>(objectValue), name, true)[0] = ref;
      break;
    default:
      m_system->Host().ObjectMember(m_script, objectValue, name, 2, &ref);
      break;
  }
}

// params[0] is the head naming the function, and every later parameter must be a local variable.
// The head may be a bare identifier, an existing function-row reference, or an object.member node.
void MScriptCompiler::DeclareFun(const MCodeCell* s, const DeclContext& ctx) {
  const int count = s->header.paramCount;
  const MValue* params = StatementParams(s);
  MRootBlock* root = RootOf(s);
  // The identifier is marked declared before the parameters are validated, so it stays marked even
  // when the declaration is rejected below.
  if (count > 0 && Tag(params[0]) == kTagNodeIdentifier) Ptr<MIdentifier>(params[0])->declared = true;
  for (int i = 1; i < count; ++i) {
    if (Tag(params[i]) != kTagNodeLocal) {
      ErrorAt(s, "Formal function parameters must be local variables");
      return;
    }
  }
  if (count == 0) {
    ErrorAt(s, "Invalid function declaration");
    return;
  }
  // A bodyless function gets an empty root block, so calling it does nothing instead of finding no
  // body.
  if (!root) {
    // A declaration without body: the function exists but has none.
    root = m_system->NewRootBlock(m_script);
  }
  const MValue& head = params[0];
  MScriptMachine& machine = m_system->Machine();
  machine.script = m_script;
  if (Tag(head) == kTagNodeIdentifier) {
    MIdentifier* id = Ptr<MIdentifier>(head);
    id->declared = true;
    // Inside a class body the function is entered as "-Class.name": in class Door, fun open
    // becomes "-Door.open". It is owned by the class and listed among the class's member
    // functions. Inside a with or task body it becomes a member of that object.
    if (ctx.inObject) {
      if (ctx.cls) {
        MFunction* f = m_script->Function(
            InternPermanent((std::string("-") + ctx.cls->name->Text() + "." + id->name->Text()).c_str()), true);
        if (f->kind != kFunctionUndefined) {
          ErrorAt(s, "Duplicate function in script %s -> %s", m_script->SceneName()->Text(), f->name->Text());
          return;
        }
        f->kind = kFunctionScript;
        f->body = root;
        f->memberName = id->name;
        f->owner = MakeRef(kTagClass, ctx.cls);
        ctx.cls->memberFunctions.push_back(f);
        return;
      }
      DeclareFunFor(s, ctx.object, id->name);
      return;
    }
    // At top level the function is entered in the script the identifier belongs to.
    MFunction* f = id->script->Function(id->name, true);
    if (f->kind != kFunctionUndefined) {
      ErrorAt(s, "Duplicate function in script %s -> %s", id->script->SceneName()->Text(), f->name->Text());
      return;
    }
    f->kind = kFunctionScript;
    f->body = root;
    return;
  }
  // A function-row reference must already hold a function value. Its body is filled in here.
  if (Tag(head) == kTagNodeReference && Ptr<MVariable>(head)->row == kRowFunction) {
    MVariable* entry = Ptr<MVariable>(head);
    MFunction* f = Tag(entry->value) == kTagFunction ? Ptr<MFunction>(entry->value) : nullptr;
    if (!f) {
      ErrorAt(s, "Invalid function declaration");
      return;
    }
    if (f->kind != kFunctionUndefined) {
      ErrorAt(s, "Duplicate function in script %s -> %s", entry->owner->SceneName()->Text(), f->name->Text());
      return;
    }
    f->kind = kFunctionScript;
    f->body = root;
    return;
  }
  if (Tag(head) == kTagNodeMember) {
    auto* node = Ptr<MMemberNode>(head);
    MName* name = ToName(node->name);
    // The object part is evaluated now, so it must already have a value at declaration time.
    MValue objectValue = machine.Read(node->object);
    if (!name || objectValue.IsNull()) {
      ErrorAt(s, "Invalid function declaration");
      return;
    }
    // A scene object gets a plain function in that scene's context. When the scene has no context,
    // the declaration is dropped without an error.
    if (Tag(objectValue) == kTagScene) {
      MScript* context = machine.ContextOf(objectValue);
      MFunction* f = context ? context->Function(name, true) : nullptr;
      if (!f || f->kind != kFunctionUndefined) {
        if (f) ErrorAt(s, "Duplicate function in script %s -> %s", context->SceneName()->Text(), f->name->Text());
        return;
      }
      f->kind = kFunctionScript;
      f->body = root;
      return;
    }
    // On an array, each non-null item (indices 1 to Count) gets its own member function with the
    // same body.
    if (Tag(objectValue) == kTagArray) {
      MArray* a = Ptr<MArray>(objectValue);
      for (int64_t i = 1; i <= static_cast<int64_t>(a->Count()); ++i) {
        const MValue& member = a->Get(i);
        if (!member.IsNull()) DeclareFunFor(s, member, name);
      }
      return;
    }
    DeclareFunFor(s, objectValue, name);
    return;
  }
  ErrorAt(s, "Invalid function declaration");
}

void MScriptCompiler::DeclareTask(const MCodeCell* s, const DeclContext& ctx) {
  if (ctx.inObject) {
    ErrorAt(s, "Nested declarations are not supported");
    return;
  }
  const int count = s->header.paramCount;
  const MValue* params = StatementParams(s);
  // Parameters are the task reference, then optionally the pointer name, the element and the using
  // object.
  if (count == 0 || Tag(params[0]) != kTagNodeReference || Ptr<MVariable>(params[0])->row != kRowTask) {
    ErrorAt(s, "Invalid task declaration");
    return;
  }
  MVariable* entry = Ptr<MVariable>(params[0]);
  MTask* task = Tag(entry->value) == kTagTask ? Ptr<MTask>(entry->value) : nullptr;
  if (!task) {
    ErrorAt(s, "Invalid task declaration");
    return;
  }
  // The declared flag on the task makes a second task or action of the same name an error.
  if (task->declared) {
    ErrorAt(s, "Duplicate task in script %s -> %s", m_script->SceneName()->Text(), task->name->Text());
    return;
  }
  task->declared = true;
  MScriptMachine& machine = m_system->Machine();
  machine.script = m_script;
  MValue pointer = count > 1 ? machine.Read(params[1]) : MValue();
  // The pointer is only checked when an element is also given, and a bad pointer is reported
  // without stopping the declaration.
  if (count > 2 && !pointer.IsNull() && !pointer.IsText()) {
    ErrorAt(s, "Invalid task pointer in script %s, task %s", m_script->SceneName()->Text(), task->name->Text());
  }
  auto* decl = m_system->Arena().New<MTaskDecl>();
  decl->statement = s;
  // A task statement is mandatory, and an action is not.
  decl->mandatory = s->header.kind == kStmtTask;
  // Mandatory steps are what hints lead to; an action becomes one by weighing itself in on_hint.
  task->hintable = decl->mandatory;
  // Click is the default click type until a do ... on statement in the body changes it.
  decl->clickType = m_system->Words().kwClick;
  decl->usingObject = count > 3 ? machine.Read(params[3]) : MValue();
  task->decl = decl;
  task->pointer = ToName(pointer);
  MValue element = count > 2 ? machine.Read(params[2]) : MValue();
  // A non-array element, including none, binds directly to the task, and the body is declared once
  // for it.
  if (Tag(element) != kTagArray) {
    task->element = element;
    DeclareTaskBody(task);
    return;
  }
  // Over an array of elements: one sub-task per element, each given the body's declarations.
  MArray* elements = Ptr<MArray>(element);
  for (int64_t i = 1; i <= static_cast<int64_t>(elements->Count()); ++i) {
    const MValue& e = elements->Get(i);
    // Array items that are not elements are skipped.
    if (Tag(e) == kTagElement) NewSubTask(m_system->Machine(), task, e, false);
  }
}

// Declares the task's body with the task as context object, so fun, def, do and on inside it
// attach to this task. Returns how many script-level inits the body added, or 0 when the task has
// no declaration or no body.
int MScriptCompiler::DeclareTaskBody(MTask* task) {
  if (!task || !task->decl || !task->decl->statement) return 0;
  MRootBlock* root = RootOf(task->decl->statement);
  if (!root) return 0;
  const size_t inits = m_script->inits.size();
  DeclContext inner;
  inner.inObject = true;
  inner.task = task;
  inner.object = MakeRef(kTagTask, task);
  DeclareChain(root->first, inner);
  static MName* const onHint = InternPermanent("on_hint");
  const MValue& weigh = task->members.Get(onHint);
  // An on_hint member function makes any task hintable, including an action.
  if (Tag(weigh) == kTagFunction) task->hintable = true;
  return static_cast<int>(m_script->inits.size() - inits);
}

void MScriptCompiler::DeclareDo(const MCodeCell* s, const DeclContext& ctx) {
  // Do is only valid in a task context: a task body, or a with block over a task.
  if (!ctx.task) {
    ErrorAt(s, "Command 'do' cannot be used outside task/action block!");
    return;
  }
  MTask* task = ctx.task;
  // A task takes one handler only, so the handler name below never needs its own duplicate check.
  if (task->handler) {
    ErrorAt(s, "Duplicate command 'do' inside task/action block!");
    return;
  }
  const MScriptWords& w = m_system->Words();
  const int count = s->header.paramCount;
  const MValue* params = StatementParams(s);
  MName* clickType = w.kwClick;
  // The forms accepted are "do" or "do on <type>", where the type is one of click, press, release
  // or drag.
  if (count > 0) {
    if (ToName(params[0]) != w.keywords[kStmtOn]) {
      ErrorAt(s, "Invalid parameter - expected 'on'");
      return;
    }
    if (count < 2) {
      ErrorAt(s, "Expected click type after 'on' (click, press, release)");
      return;
    }
    clickType = ToName(params[1]);
    if (clickType != w.kwClick && clickType != w.kwPress && clickType != w.kwRelease && clickType != w.kwDrag) {
      ErrorAt(s, "Invalid click type (click, press, release, drag)");
      return;
    }
  }
  // The handler is entered as "@<task>.handler". A block-less do gets an empty body.
  std::string handlerName = std::string("@") + task->name->Text() + ".handler";
  MFunction* f = m_script->Function(InternPermanent(handlerName.c_str()), true);
  f->kind = kFunctionScript;
  f->body = RootOf(s);
  if (!f->body) f->body = m_system->NewRootBlock(m_script);
  f->owner = MakeRef(kTagTask, task);
  task->handler = f;
  task->declaredHandler = f;
  if (task->decl) {
    task->decl->doStatement = s;
    task->decl->clickType = clickType;
  }
}

void MScriptCompiler::DeclareOn(const MCodeCell* s, const DeclContext& ctx) {
  const int count = s->header.paramCount;
  const MValue* params = StatementParams(s);
  // The first parameter must be a signal reference. An optional second parameter must be the if
  // keyword.
  if (count == 0 || Tag(params[0]) != kTagNodeReference || Ptr<MVariable>(params[0])->row != kRowSignal) {
    ErrorAt(s, "Invalid signal declaration");
    return;
  }
  if (count > 1 && ToName(params[1]) != m_system->Words().keywords[kStmtIf]) {
    ErrorAt(s, "Missing 'if' after signal name");
    return;
  }
  MVariable* entry = Ptr<MVariable>(params[0]);
  // A signal-row entry that does not hold a signal is ignored without an error.
  if (Tag(entry->value) != kTagSignal) return;
  MSignal* signal = Ptr<MSignal>(entry->value);
  signal->declared = true;
  // Each on statement adds a handler and keeps the task context, so a handler inside a task body
  // belongs to that task.
  signal->handlers.push_back({s, ctx.task});
}

void MScriptCompiler::DeclareClass(const MCodeCell* s, const DeclContext& ctx) {
  if (ctx.inObject) {
    ErrorAt(s, "Nested declarations are not supported");
    return;
  }
  const int count = s->header.paramCount;
  const MValue* params = StatementParams(s);
  // The only accepted form is exactly one identifier naming the class.
  if (count != 1) {
    ErrorAt(s, "Invalid class declaration");
    return;
  }
  if (Tag(params[0]) != kTagNodeIdentifier) {
    ErrorAt(s, "Invalid class name");
    return;
  }
  MIdentifier* id = Ptr<MIdentifier>(params[0]);
  id->declared = true;
  // The class is created on first mention. Its declared flag rejects a second class block of the
  // same name.
  MClass* cls = m_script->Class(id->name, true);
  if (cls->declared) {
    ErrorAt(s, "Duplicate class in script %s -> %s)", m_script->SceneName()->Text(), cls->name->Text());
    return;
  }
  cls->declared = true;
  cls->statement = s;
  DeclContext inner;
  inner.inObject = true;
  inner.cls = cls;
  inner.object = MakeRef(kTagClass, cls);
  // The body is declared with the class as context, so fun and init inside it attach to the class.
  if (MRootBlock* root = RootOf(s)) DeclareChain(root->first, inner);
}

void MScriptCompiler::DeclareWith(const MCodeCell* s, const DeclContext& ctx) {
  if (ctx.inObject) {
    ErrorAt(s, "Nested declarations are not supported");
    return;
  }
  if (s->header.paramCount == 0) {
    ErrorAt(s, "Invalid object declaration");
    return;
  }
  MScriptMachine& machine = m_system->Machine();
  machine.script = m_script;
  std::vector<MValue> objects;
  // Every parameter is evaluated. Arrays are flattened over indices 1 to Count, and null values
  // are dropped: with $a, $b[] where $b holds two items gives three objects.
  for (int i = 0; i < s->header.paramCount; ++i) {
    MValue v = machine.Read(StatementParams(s)[i]);
    if (Tag(v) == kTagArray) {
      MArray* a = Ptr<MArray>(v);
      for (int64_t j = 1; j <= static_cast<int64_t>(a->Count()); ++j) {
        if (!a->Get(j).IsNull()) objects.push_back(a->Get(j));
      }
    } else if (!v.IsNull()) {
      objects.push_back(v);
    }
  }
  if (objects.empty()) {
    ErrorAt(s, "Invalid object declaration");
    return;
  }
  MRootBlock* root = RootOf(s);
  // The body is declared once per object, so each fun in it is declared for every object. Task
  // objects also become the task context, which allows do and on inside.
  for (const MValue& object : objects) {
    DeclContext inner;
    inner.inObject = true;
    inner.object = object;
    if (Tag(object) == kTagTask) inner.task = Ptr<MTask>(object);
    if (root) DeclareChain(root->first, inner);
  }
}
