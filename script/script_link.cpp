// The link pass: resolves identifiers and reports what a context mentions but never declares.
#include <string>

#include "core/log.h"
#include "core/value_text.h"
#include "script/script_system.h"

namespace {

// True for names whose first byte is a lowercase ASCII letter or '_'. These are the variables that
// step 2 reports.
bool IsSavedName(const MName* name) {
  char c = name->Text()[0];
  return (c >= 'a' && c <= 'z') || c == '_';
}

// The function or class an identifier names: the context's own first, then the global one.
void Resolve(MScriptSystem* system, MIdentifier* id, MFunction** function, MClass** cls) {
  *function = nullptr;
  *cls = nullptr;
  // The identifier's own script is searched before the global one, and the first acceptable match
  // of each kind is kept. Undefined functions and undeclared classes are passed over, so a real
  // global declaration can still win. When the identifier's own script is the global one, it is
  // simply searched twice with the same outcome.
  MScript* contexts[2] = {id->script, system->Global()};
  for (MScript* context : contexts) {
    MFunction* f = context->Function(id->name, false);
    if (!*function && f && f->kind != kFunctionUndefined) *function = f;
    MClass* c = context->Class(id->name, false);
    if (!*cls && c && c->declared) *cls = c;
  }
}

}  // namespace

void MScriptSystem::LinkScript(MScript* script) {
  MScriptMachine& machine = *m_machine;
  const char* scene = script->SceneName()->Text();

  // 1. Identifiers.
  for (MIdentifier* id : script->Identifiers()) {
    MFunction* f;
    MClass* c;
    Resolve(this, id, &f, &c);
    // A name found as both kinds is logged with both values' text forms. It still resolves, to the
    // function.
    if (f && c) {
      std::string a, b;
      machine.AppendText(MakeRef(kTagFunction, f), &a);
      machine.AppendText(MakeRef(kTagClass, c), &b);
      MLog(kLogError, "Script", "Identifier '%s' in script '%s' is declared as both %s and %s", id->name->Text(), scene,
           a.c_str(), b.c_str());
    }
    if (f) id->resolved = MakeRef(kTagFunction, f);
    else if (c) id->resolved = MakeRef(kTagClass, c);
  }

  // 2. Variables of a scene that is not saved.
  MValue report = MakeNumber(1);
  // The report setting is 1 both before and after the lookup, so a missing config entry leaves
  // reporting on.
  if (!m_host->ConfigValue(m_words.reportNonSerializable, &report, false)) report = MakeNumber(1);
  MVariable* serializable = script->Entry(kRowVariable, m_words.isSerializable, false);
  // The scene counts as saved only when its isSerializable variable exists, holds a number, and
  // converts to a non-zero integer.
  const bool notSaved = !serializable || !serializable->value.IsNumber() || ToInteger(serializable->value) == 0;
  if (IsTrue(report) && notSaved) {
    for (const auto& entry : script->Table(kRowVariable).entries) {
      if (IsSavedName(entry->name) && !m_host->IsEngineVariable(script, entry->name)) {
        MLog(kLogError, "Script", "Global variable in non-serializable scene - #%s:%s", scene, entry->name->Text());
      }
    }
  }

  // 3. and 4. Functions, tasks, signals and classes that were mentioned but never declared.
  for (const auto& entry : script->Table(kRowFunction).entries) {
    // Entries of this row that hold anything but a function value are skipped.
    if (Tag(entry->value) != kTagFunction) continue;
    const MFunction* f = Ptr<MFunction>(entry->value);
    if (f->kind == kFunctionUndefined) {
      MLog(kLogError, "Script", "Function not defined: %s:%s", scene, entry->name->Text());
      // After logging, the entry is set to null, so the table no longer points at the undefined
      // function.
      entry->value = MValue();
    }
  }
  for (const auto& entry : script->Table(kRowTask).entries) {
    if (Tag(entry->value) == kTagTask && !Ptr<MTask>(entry->value)->declared) {
      MLog(kLogError, "Script", "Task not defined: %s:%s", scene, entry->name->Text());
      entry->value = MValue();
    }
  }
  for (const auto& entry : script->Table(kRowSignal).entries) {
    if (Tag(entry->value) == kTagSignal && !Ptr<MSignal>(entry->value)->declared) {
      MLog(kLogError, "Script", "Signal not defined: %s:%s", scene, entry->name->Text());
      entry->value = MValue();
    }
  }
  for (const auto& entry : script->Table(kRowClass).entries) {
    if (Tag(entry->value) == kTagClass && !Ptr<MClass>(entry->value)->declared) {
      MLog(kLogError, "Script", "Class not defined: %s:%s", scene, entry->name->Text());
      entry->value = MValue();
    }
  }

  // 5. Identifiers that name nothing.
  for (MIdentifier* id : script->Identifiers()) {
    // This reads only the resolutions made in step 1. Identifiers marked declared are never
    // reported, even when nothing resolved them.
    if (!id->declared && id->resolved.IsNull()) {
      MLog(kLogError, "Script", "Unresolved identifier %s:%s", scene, id->name->Text());
    }
  }

  // 6. Arrays of scene objects that stayed empty.
  const struct {
    int row;
    const char* message;
  } arrays[] = {{kRowElement, "Unknown element array in scene: %s:%s"},
                {kRowSound, "Unknown sound array in scene: %s:%s"},
                {kRowGroup, "Unknown group array in scene: %s:%s"}};
  for (const auto& kind : arrays) {
    for (const auto& array : script->Table(kind.row).arrays) {
      // Each array of these rows with no elements gets one message, formatted with the row's own
      // text as scene then array name.
      if (array->Count() == 0) MLog(kLogError, "Script", kind.message, scene, array->Name()->Text());
    }
  }
}
