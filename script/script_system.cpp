#include "script/script_system.h"

#include <cstring>

#include "core/log.h"
#include "script/builtins.h"
#include "script/script_compiler.h"

const char* ScriptKeywordName(int kind);

void MScriptNames::Init() {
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

bool MScriptNames::IsReserved(const MName* name) const {
  for (const MName* r : reserved) {
    if (r == name) return true;
  }
  return false;
}

MScriptSystem::MScriptSystem(const char* globalScene, MScriptHost* host) : m_host(host ? host : &m_defaultHost) {
  m_names.Init();
  auto global = std::make_unique<MScript>(this, InternPermanent(globalScene), std::string("data/") + globalScene);
  m_global = global.get();
  m_scripts.push_back(std::move(global));
  m_machine = std::make_unique<MScriptMachine>(this);
  RegisterLanguageBuiltins(*this);
}

MScriptSystem::~MScriptSystem() = default;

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

MScript* MScriptSystem::FindContext(MName* scene) const {
  for (const auto& s : m_scripts) {
    if (s->SceneName() == scene) return s.get();
  }
  return nullptr;
}

MScript* MScriptSystem::Context(MName* scene, const std::string& folder) {
  if (MScript* found = FindContext(scene)) return found;
  m_scripts.push_back(std::make_unique<MScript>(this, scene, folder));
  return m_scripts.back().get();
}

MRootBlock* MScriptSystem::NewRootBlock(MScript* script) {
  m_rootBlocks.push_back(std::make_unique<MRootBlock>());
  m_rootBlocks.back()->script = script;
  return m_rootBlocks.back().get();
}

const char* MScriptSystem::SourceName(int index) const {
  // Sources are few and messages rare: a walk is fine.
  (void)index;
  return "?";
}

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

bool MScriptSystem::CompileSource(MScript* script, const std::string& name, bool report) {
  MScriptCompiler compiler(this, script);
  bool ok = compiler.CompileFile(name, report);
  compiler.DeclarePass();
  return ok;
}

void MScriptSystem::StartScript(MScript* script) {
  if (script->started) return;
  script->started = true;
  MScriptMachine& machine = *m_machine;
  MScript* outerScript = machine.script;
  MTask* outerTask = machine.task;
  MValue outerObject = machine.object;
  bool outerInit = machine.inInit;
  machine.inInit = true;
  for (const MInitBlock& init : script->inits) {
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
