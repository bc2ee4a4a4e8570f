/*
 * Keeps one scene's script context: a name table per row mapping name handles to variables and
 * arrays, plus owned lists of functions, tasks, signals, classes, objects, identifiers and
 * anonymous arrays. Entry and Array look a name up and, when asked, create it, and the typed
 * getters go through Entry. Everything created is held by unique_ptr, so the raw pointers handed
 * out do not move when these vectors grow. Scene objects arrive through AddObject, which records
 * them so that prefix arrays first mentioned later can be filled from that record.
 */
#include "script/script.h"

#include <cstring>

#include "script/script_system.h"

MScript::MScript(MScriptSystem* system, MName* sceneName, std::string folder)
    : m_system(system), m_sceneName(sceneName), m_folder(std::move(folder)) {}

bool MScript::IsGlobal() const { return m_system->Global() == this; }

// Only declaration data is reset; the class records stay in m_classes and their entries still
// refer to them, so references taken earlier keep resolving to the same record.
void MScript::ForgetClassDeclarations() {
  for (const auto& cls : m_classes) {
    cls->declared = false;
    cls->statement = nullptr;
    cls->init = nullptr;
    cls->memberFunctions.clear();
  }
}

// An out-of-range row or a null name gives null even with create. A hit never allocates; a
// creation puts the variable into both the owning list and the map by name handle.
MVariable* MScript::Entry(int row, MName* name, bool create) {
  if (row < 0 || row >= kScriptRows || !name) return nullptr;
  MScriptTable& table = m_tables[row];
  auto it = table.byName.find(name);
  if (it != table.byName.end()) return it->second;
  if (!create) return nullptr;
  auto entry = std::make_unique<MVariable>();
  entry->name = name;
  entry->owner = this;
  entry->row = row;
  MVariable* raw = entry.get();
  table.entries.push_back(std::move(entry));
  table.byName.emplace(name, raw);
  // Functions, tasks, signals and classes exist from their first mention.
  switch (row) {
    case kRowFunction: {
      auto f = std::make_unique<MFunction>();
      f->name = name;
      f->script = this;
      raw->value = MakeRef(kTagFunction, f.get());
      m_functions.push_back(std::move(f));
      break;
    }
    case kRowTask: {
      auto t = std::make_unique<MTask>();
      t->name = name;
      t->script = this;
      raw->value = MakeRef(kTagTask, t.get());
      m_tasks.push_back(std::move(t));
      break;
    }
    case kRowSignal: {
      auto s = std::make_unique<MSignal>();
      s->name = name;
      s->script = this;
      raw->value = MakeRef(kTagSignal, s.get());
      m_signals.push_back(std::move(s));
      break;
    }
    case kRowClass: {
      auto c = std::make_unique<MClass>();
      c->name = name;
      c->script = this;
      raw->value = MakeRef(kTagClass, c.get());
      m_classes.push_back(std::move(c));
      break;
    }
    default:
      break;
  }
  return raw;
}

MArray* MScript::Array(int row, MName* name, bool create) {
  if (row < 0 || row >= kScriptRows || !name) return nullptr;
  MScriptTable& table = m_tables[row];
  auto it = table.arraysByName.find(name);
  if (it != table.arraysByName.end()) return it->second;
  if (!create) return nullptr;
  auto array = std::make_unique<MArray>(name, this, row);
  MArray* raw = array.get();
  table.arrays.push_back(std::move(array));
  table.arraysByName.emplace(name, raw);
  // name_ALL[]: the scene's objects whose names start with "name_".
  constexpr size_t kAllLength = 5;  // "ALL[]"
  const size_t length = name->Length();
  if ((row == kRowElement || row == kRowGroup || row == kRowSound) && length > kAllLength &&
      std::memcmp(name->Text() + length - kAllLength, "ALL[]", kAllLength) == 0) {
    // Example: "door_ALL[]" has length 10, so the prefix is 5 and every object already added whose
    // name starts with "door_" is appended now; AddObject appends later ones. The length must
    // exceed 5, so a bare "ALL[]" never becomes a prefix array.
    const size_t prefix = length - kAllLength;
    table.prefixArrays.emplace_back(raw, prefix);
    for (const auto& object : table.objects) {
      if (object.first->Length() >= prefix && std::memcmp(object.first->Text(), name->Text(), prefix) == 0) {
        raw->Append(object.second);
      }
    }
  }
  return raw;
}

// Each object goes into the row's array named by the system's allArray word (created on first use)
// and into every prefix array registered so far; the objects list lets prefix arrays mentioned
// afterwards catch up in Array.
void MScript::AddObject(int row, MName* name, const MValue& value) {
  if (row < 0 || row >= kScriptRows || !name) return;
  MScriptTable& table = m_tables[row];
  if (MArray* all = Array(row, m_system->Words().allArray, true)) all->Append(value);
  table.objects.emplace_back(name, value);
  for (const auto& array : table.prefixArrays) {
    if (name->Length() >= array.second && std::memcmp(name->Text(), array.first->Name()->Text(), array.second) == 0) {
      array.first->Append(value);
    }
  }
}

MFunction* MScript::Function(MName* name, bool create) {
  MVariable* e = Entry(kRowFunction, name, create);
  // Null when the entry is missing and create is false, or when its value holds a tag other than
  // the function tag.
  return e && Tag(e->value) == kTagFunction ? Ptr<MFunction>(e->value) : nullptr;
}

MTask* MScript::Task(MName* name, bool create) {
  MVariable* e = Entry(kRowTask, name, create);
  return e && Tag(e->value) == kTagTask ? Ptr<MTask>(e->value) : nullptr;
}

MSignal* MScript::Signal(MName* name, bool create) {
  MVariable* e = Entry(kRowSignal, name, create);
  return e && Tag(e->value) == kTagSignal ? Ptr<MSignal>(e->value) : nullptr;
}

MClass* MScript::Class(MName* name, bool create) {
  MVariable* e = Entry(kRowClass, name, create);
  return e && Tag(e->value) == kTagClass ? Ptr<MClass>(e->value) : nullptr;
}

MObject* MScript::NewObject(MClass* cls) {
  auto object = std::make_unique<MObject>();
  object->cls = cls;
  m_objects.push_back(std::move(object));
  return m_objects.back().get();
}

MIdentifier* MScript::NewIdentifier(MName* name) {
  auto id = std::make_unique<MIdentifier>();
  id->name = name;
  id->script = this;
  m_identifiers.push_back(std::move(id));
  // Kept twice: m_identifiers owns the record, and m_identifierList gives Identifiers() a plain
  // pointer list in creation order.
  m_identifierList.push_back(m_identifiers.back().get());
  return m_identifiers.back().get();
}

MArray* MScript::NewAnonymousArray() {
  // Without a name it is never entered into a table, so only the returned pointer reaches it.
  m_anonymousArrays.push_back(std::make_unique<MArray>(nullptr, this, kRowVariable));
  return m_anonymousArrays.back().get();
}
