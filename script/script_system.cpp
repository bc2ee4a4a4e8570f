/*
 * Sets up and drives the script system: the constructor interns the language's words, installs the
 * text hooks, creates the global context as the first entry of the context list, then builds the
 * machine and scheduler and registers the built-ins. Contexts are made on request by Context and
 * found by FindContext. CompileScene compiles a context once and then links it, while Recompile
 * first detaches what the old code declared and then compiles again. StartScript runs a context's
 * init blocks with the machine's current script, task, object and init flag saved and restored
 * around them. MCheckScriptSourceAgainst compiles a text in a throw-away system and collects its
 * messages instead of logging them.
 */
#include "script/script_system.h"

#include <cstdint>
#include <cstring>

#include "core/log.h"
#include "core/value_text.h"
#include "script/builtins.h"
#include "script/script_check.h"
#include "script/script_compiler.h"

// Init interns the result for kinds 1 through 25 only, so slots 0 and 26 of MScriptWords::keywords
// stay null.
const char* ScriptKeywordName(int kind);

// Every word is interned, so later code compares names by pointer, as IsReserved does, and never
// by text.
void MScriptWords::Init() {
  for (int k = 1; k <= 25; ++k) keywords[k] = InternPermanent(ScriptKeywordName(k));
  opEq = InternPermanent("=");
  opEqEq = InternPermanent("==");
  opNe = InternPermanent("<>");
  opNe2 = InternPermanent("!=");
  opLt = InternPermanent("<");
  opLe = InternPermanent("<=");
  opGt = InternPermanent(">");
  opGe = InternPermanent(">=");
  kwAnd = InternPermanent("and");
  kwOr = InternPermanent("or");
  kwNot = InternPermanent("not");
  kwThis = InternPermanent("this");
  kwClick = InternPermanent("click");
  kwPress = InternPermanent("press");
  kwRelease = InternPermanent("release");
  kwDrag = InternPermanent("drag");
  kwLen = InternPermanent("len");
  kwCount = InternPermanent("count");
  kwName = InternPermanent("name");
  kwValue = InternPermanent("value");
  kwScene = InternPermanent("scene");
  kwMatrixSize = InternPermanent("matrix_size");
  kwOwner = InternPermanent("owner");
  kwClass = InternPermanent("class");
  kwState = InternPermanent("state");
  kwPaused = InternPermanent("paused");
  always = InternPermanent("ALWAYS");
  thisVar = InternPermanent("THIS");
  callStack = InternPermanent("Call_stack[]");
  allArray = InternPermanent("ALL[]");
  isSerializable = InternPermanent("Is_serializable");
  reportNonSerializable = InternPermanent("BuildReportNonSerializableVariables");
  handlerSuffix = InternPermanent(".handler");
  const char* words[] = {"if", "else", "not", "and", "or", "<=", ">", ">=", "<>", "!=", "==", "=", "<",
                         "on", "do", "Disabled", "Enabled", "Completed", "Ignored"};
  for (const char* w : words) reserved.push_back(InternPermanent(w));
}

// A linear scan by pointer: a name interned from the same text, such as "then" against "then",
// matches, and any name that was not interned never does.
bool MScriptWords::IsReserved(const MName* name) const {
  for (const MName* r : reserved) {
    if (r == name) return true;
  }
  return false;
}

namespace {

// Gives the scene and name that identify a script value. An object is identified by its class's
// scene and name, and a bound member also by the member's name. An object without a class, and any
// other tag, gives false.
bool NameScriptObject(const MValue& v, MObjectNames* out) {
  switch (v.Tag()) {
    case kTagFunction: {
      const MFunction* f = v.As<MFunction>();
      out->scene = f->script->SceneName();
      out->name = f->name;
      return true;
    }
    case kTagTask: {
      const MTask* t = v.As<MTask>();
      out->scene = t->script->SceneName();
      out->name = t->name;
      return true;
    }
    case kTagSignal: {
      const MSignal* s = v.As<MSignal>();
      out->scene = s->script->SceneName();
      out->name = s->name;
      return true;
    }
    case kTagClass: {
      const MClass* c = v.As<MClass>();
      out->scene = c->script->SceneName();
      out->name = c->name;
      return true;
    }
    case kTagObject: {
      const MObject* o = v.As<MObject>();
      if (!o->cls) return false;
      out->scene = o->cls->script->SceneName();
      out->name = o->cls->name;
      return true;
    }
    case kTagObjectMember: {
      const MBoundMember* b = v.As<MBoundMember>();
      if (!b->object || !b->object->cls) return false;
      out->scene = b->object->cls->script->SceneName();
      out->name = b->object->cls->name;
      out->member = b->function->memberName;
      return true;
    }
    default:
      return false;
  }
}

// A null script yields a null scene name.
const MName* SceneNameOf(const MScript* script) { return script ? script->SceneName() : nullptr; }

// The value of the variable that a reference node points to.
const MValue* ReferencedEntry(const MValue& reference) { return &reference.As<MVariable>()->value; }

const MValue* ReferencedSlot(const MValue& reference) {
  const MArraySlotNode* node = reference.As<MArraySlotNode>();
  // The slot is read from the array when the hook runs, so it reflects the array's current
  // contents at that index.
  const MValue& v = node->array->Get(node->index);
  return &v;
}

// Runs on every system construction, so each new system installs the same functions again.
void InstallTextHooks() {
  const uint32_t tags[] = {kTagFunction, kTagTask, kTagSignal, kTagClass, kTagObject, kTagObjectMember};
  for (uint32_t tag : tags) SetObjectNamesHook(tag, NameScriptObject);
  SetScriptSceneNameHook(SceneNameOf);
  SetReferencedValueHook(kTagNodeReference, ReferencedEntry);
  SetReferencedValueHook(kTagNodeArrayElement, ReferencedSlot);
}

}  // namespace

// A null host falls back to the member m_defaultHost. The static counter gives each system a
// generation number one higher than the last one made.
MScriptSystem::MScriptSystem(const char* globalScene, MScriptHost* host) : m_host(host ? host : &m_defaultHost) {
  static uint64_t generations = 0;
  m_generation = ++generations;
  m_words.Init();
  InstallTextHooks();
  // The global context is pushed first and kept in m_global; its folder is "data/" plus the scene,
  // for example "data/game".
  auto global = std::make_unique<MScript>(this, InternPermanent(globalScene), std::string("data/") + globalScene);
  m_global = global.get();
  m_scripts.push_back(std::move(global));
  m_machine = std::make_unique<MScriptMachine>(this);
  m_scheduler = std::make_unique<MScriptScheduler>(this);
  // The built-ins are registered before the machine is told about add, sub and mul, which are
  // looked up without being created.
  RegisterLanguageBuiltins(*this);
  m_machine->NoteAddBuiltin(m_global->Function(InternPermanent("add"), false));
  m_machine->NoteArithmeticBuiltins(m_global->Function(InternPermanent("sub"), false),
                                    m_global->Function(InternPermanent("mul"), false));
}

MScriptSystem::~MScriptSystem() { ReleaseLibraryState(*this); }

// Function(..., true) finds or creates the function, so registering a name again overwrites its
// kind, result mode and callback.
MFunction* MScriptSystem::RegisterBuiltin(const char* name, MBuiltinFn callback, int resultMode) {
  MFunction* f = m_global->Function(InternPermanent(name), true);
  f->kind = kFunctionBuiltin;
  f->resultMode = resultMode;
  f->callback = callback;
  return f;
}

void MScriptSystem::RegisterBuiltins(const MBuiltinEntry* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) RegisterBuiltin(rows[i].name, rows[i].function, rows[i].resultMode);
}

// Scene names are interned, so the comparison is by pointer.
MScript* MScriptSystem::FindContext(MName* scene) const {
  for (const auto& s : m_scripts) {
    if (s->SceneName() == scene) return s.get();
  }
  return nullptr;
}

// The folder is used only when the context is created; a context that already exists keeps its own
// folder.
MScript* MScriptSystem::Context(MName* scene, const std::string& folder) {
  if (MScript* found = FindContext(scene)) return found;
  m_scripts.push_back(std::make_unique<MScript>(this, scene, folder));
  return m_scripts.back().get();
}

// Each block is held by unique_ptr, so the returned pointer stays valid when m_rootBlocks grows.
MRootBlock* MScriptSystem::NewRootBlock(MScript* script) {
  m_rootBlocks.push_back(std::make_unique<MRootBlock>());
  m_rootBlocks.back()->script = script;
  return m_rootBlocks.back().get();
}

// An unknown index gives "?".
const char* MScriptSystem::SourceName(int index) const {
  const MScriptSource* source = m_sources.At(index);
  return source ? source->name.c_str() : "?";
}

// The common sources are compiled with report set and the scene's own source without it. The
// compiled flag is set only after linking, so a later call does nothing.
void MScriptSystem::CompileScene(MScript* script, bool withCommon) {
  if (script->compiled) return;
  MScriptCompiler compiler(this, script);
  if (withCommon) compiler.CompileFile("common_all", true);
  compiler.CompileFile(script->SceneName()->Text(), false);
  if (withCommon) compiler.CompileFile("common_all_post", true);
  compiler.DeclarePass();
  LinkScript(script);
  script->compiled = true;
}

void MScriptSystem::Recompile(MScript* script, bool withCommon) {
  if (!script) return;
  // Forget what the old code declared, wherever it declared it: its functions (member functions and
  // task handlers too) become undefined, its tasks, signals and classes undeclared. The objects stay, so
  // every reference to them (other contexts, tasks' states, saved handlers) stays valid.
  for (const auto& owner : m_scripts) {
    // Functions of every context are checked, because code in this script may have defined
    // functions owned by another context.
    for (const auto& f : owner->Functions()) {
      // Only script-defined bodies from this script are detached; built-ins and bodies from other
      // scripts stay as they are.
      if (f->kind == kFunctionScript && f->body && f->body->script == script) {
        f->kind = kFunctionUndefined;
        f->body = nullptr;
      }
    }
  }
  for (const auto& task : script->Tasks()) {
    // A task made by `new` while the game ran keeps the code it was made with.
    if (task->runtimeCreated) continue;
    task->declared = false;
    task->handler = nullptr;
    // The sub-tasks a declaration over an array made are made again: the same objects, found by name,
    // with their states.
    if (task->subTasks) task->subTasks->Resize(0);
    // Clearing the parent together with declared lets NewSubTask adopt the same task again instead
    // of returning null for it.
    task->parent = nullptr;
  }
  for (const auto& signal : script->Signals()) {
    signal->declared = false;
    signal->handlers.clear();
  }
  script->ForgetClassDeclarations();
  script->timeEvents.clear();
  // Compiling appends the new inits after the old ones, and the erase keeps only the new ones. For
  // example, with 3 old and 2 new inits the size becomes 5, and erasing the first 3 leaves 2. None
  // of them runs here.
  const size_t oldInits = script->inits.size();
  script->compiled = false;
  CompileScene(script, withCommon);
  script->inits.erase(script->inits.begin(), script->inits.begin() + static_cast<std::ptrdiff_t>(oldInits));
  // Other contexts keep their links: they point at the same function, task and signal objects, which
  // now hold the new code.
}

// The same check with no running context, so no game objects are copied in.
bool MCheckScriptSource(const std::string& sceneName, const std::string& folder, const std::string& text, bool withCommon,
                        std::vector<MCompileMessage>* messages) {
  return MCheckScriptSourceAgainst(sceneName, folder, text, withCommon, nullptr, messages);
}

bool MCheckScriptSourceAgainst(const std::string& sceneName, const std::string& folder, const std::string& text,
                               bool withCommon, MScript* running, std::vector<MCompileMessage>* messages) {
  // The scratch system has global scene "game" and the default host, and it is destroyed when the
  // function returns.
  MScriptSystem scratch("game");
  std::vector<MCompileMessage> all;
  // The sink collects the messages, so nothing is logged.
  scratch.SetCompileMessageSink(&all);
  MScript* script = scratch.Context(InternPermanent(sceneName.c_str()), folder);
  // The game's objects as the running context knows them. The throw-away system has the plain host, so
  // declarations on them (member functions, `when` events) reach none of the game's objects.
  if (running) {
    // Entries are copied by value into the scratch context for these rows, so code that names game
    // objects compiles as it would in the running context.
    for (int row : {kRowElement, kRowGroup, kRowScene, kRowItem, kRowSound}) {
      for (const auto& entry : running->Table(row).entries) {
        if (MVariable* copy = script->Entry(row, entry->name, true)) copy->value = entry->value;
      }
      for (const auto& array : running->Table(row).arrays) {
        MArray* copy = script->Array(row, array->Name(), true);
        // An array is filled only when its scratch copy is empty. Arrays are walked from index 1
        // up to Count().
        if (!copy || copy->Count() != 0) continue;
        for (int64_t i = 1; i <= static_cast<int64_t>(array->Count()); ++i) ArrayAppend(copy, array->Get(i));
      }
    }
  }
  // The text is registered under sceneName, the name that is compiled next.
  scratch.Sources().Register(sceneName, text);
  MScriptCompiler compiler(&scratch, script);
  // Nothing is reported here, and there is no link pass and no StartScript: the code is compiled
  // and declared only.
  if (withCommon) compiler.CompileFile("common_all", false);
  compiler.CompileFile(sceneName, false);
  if (withCommon) compiler.CompileFile("common_all_post", false);
  compiler.DeclarePass();
  bool clean = true;
  for (MCompileMessage& message : all) {
    // Messages about the common sources are dropped. Each kept message is moved out before the
    // scratch system goes away.
    if (message.source != sceneName) continue;
    clean = false;
    if (messages) messages->push_back(std::move(message));
  }
  return clean;
}

// Unlike CompileScene, this neither links nor sets compiled.
bool MScriptSystem::CompileSource(MScript* script, const std::string& name, bool report) {
  MScriptCompiler compiler(this, script);
  bool ok = compiler.CompileFile(name, report);
  compiler.DeclarePass();
  return ok;
}

void MScriptSystem::StartScript(MScript* script) {
  // started is set before the inits run, so an init that reaches StartScript for the same context
  // does nothing.
  if (script->started) return;
  script->started = true;
  MScriptMachine& machine = *m_machine;
  MScript* outerScript = machine.script;
  MTask* outerTask = machine.task;
  MValue outerObject = machine.object;
  bool outerInit = machine.inInit;
  machine.inInit = true;
  // An init may add inits (a `new` sub-task whose body has its own): those run where they are added, and
  // the list may grow under this walk, so it goes by index over the blocks present at the start.
  const size_t count = script->inits.size();
  for (size_t i = 0; i < count; ++i) {
    // The init is copied because running it can add inits, which may reallocate the vector.
    const MInitBlock init = script->inits[i];
    machine.script = script;
    machine.task = init.task;
    machine.object = init.object;
    machine.RunRoot(init.block, nullptr, 0);
  }
  machine.inInit = outerInit;
  machine.script = outerScript;
  machine.task = outerTask;
  machine.object = outerObject;
}
