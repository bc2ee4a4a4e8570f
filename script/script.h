// A scene's script context (MScript) and the run-time objects of the language: variables, functions,
// tasks, signals, classes and objects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "script/script_pool.h"
#include "script/script_value.h"

class MScript;
class MScriptMachine;
class MScriptSystem;
class MScriptHost;
union MCodeCell;
using MStatement = MCodeCell;

/// Rows of the name tables, one per prefix character of "#$~+^&@!*-"; kRowNone for no prefix.
enum MScriptRow : int {
  kRowVariable = 0,
  kRowElement = 1,
  kRowGroup = 2,
  kRowScene = 3,
  kRowItem = 4,
  kRowFunction = 5,
  kRowTask = 6,
  kRowSignal = 7,
  kRowSound = 8,
  kRowClass = 9,
  kRowNone = 10,
};
constexpr int kScriptRows = 10;

/// Address of a statement in the code heap. (0, 0), or any pair whose sum is not positive, is "none".
struct MCodeAddr {
  int16_t page = 0;
  int16_t cell = 0;
  bool IsNone() const { return page + cell <= 0; }
};

/// The body of a declaration: its first statement and its own table of locals (formal parameters first).
struct MRootBlock {
  MCodeAddr first;
  MScript* script = nullptr;
  int localCount = 0;
  int paramCount = 0;
  std::vector<MName*> localNames;
};
constexpr int kMaxLocals = 256;


/// A built-in's code: receives the argument count and values; pushes one result when it gives one.
using MBuiltinFn = void (*)(MScriptMachine& machine, int argc, const MValue* args);

enum MFunctionKind : int { kFunctionUndefined = 0, kFunctionScript = 1, kFunctionBuiltin = 2 };

struct MFunction {
  MName* name = nullptr;
  MScript* script = nullptr;
  int kind = kFunctionUndefined;
  int resultMode = 0;
  MRootBlock* body = nullptr;
  MBuiltinFn callback = nullptr;
  MValue owner = MakeNull();
  MName* memberName = nullptr;
  MMemberList members;
};

/// What a task and its sub-tasks share: how they were declared.
struct MTaskDecl {
  const MStatement* statement = nullptr;
  MValue usingObject = MakeNull();
  const MStatement* doStatement = nullptr;
  MName* clickType = nullptr;
  bool mandatory = false;
};

enum MTaskState : int { kTaskDisabled = 0, kTaskEnabled = 1, kTaskCompleted = 2, kTaskIgnored = 3, kTaskExecuted = 4 };

struct MTask {
  MName* name = nullptr;
  MScript* script = nullptr;
  MTask* parent = nullptr;
  MValue element = MakeNull();
  MFunction* handler = nullptr;
  MArray* subTasks = nullptr;
  int state = kTaskDisabled;
  int previousState = kTaskDisabled;
  MTask* blocker = nullptr;
  double blockedLowPriority = 0;
  MName* pointer = nullptr;
  bool hovered = false;
  bool hintable = false;
  MTaskDecl* decl = nullptr;
  bool declared = false;
  MMemberList members;
  /// The handler the declaration gave (saving notes a handler that scripts replaced).
  MFunction* declaredHandler = nullptr;
  /// State and blocker when RememberBaseline ran; a task made later has no baseline.
  int baselineState = kTaskDisabled;
  MTask* baselineBlocker = nullptr;
  bool hasBaseline = false;
  /// Made at run time: a sub-task added by `new`, or a clone.
  bool runtimeCreated = false;
  /// A further flag that clones copy and savegames keep; the runtime gives it no meaning.
  bool extraFlag = false;
  /// The task the hint system points to from this one (set by the engine).
  MTask* hintTarget = nullptr;
};

/// A handler of a signal: the `on` (or `always`) statement and the task current where it was declared.
struct MSignalHandler {
  const MStatement* statement = nullptr;
  MTask* task = nullptr;
};

struct MSignal {
  MName* name = nullptr;
  MScript* script = nullptr;
  int64_t dueTick = 0;
  std::vector<MSignalHandler> handlers;
  bool declared = false;
  MMemberList members;
};

struct MClass {
  MName* name = nullptr;
  MScript* script = nullptr;
  const MStatement* statement = nullptr;
  MRootBlock* init = nullptr;
  bool declared = false;
  std::vector<MFunction*> memberFunctions;
};

struct MObject;
/// A member function bound to an object (tag 77).
struct MBoundMember {
  MObject* object = nullptr;
  MFunction* function = nullptr;
};

struct MObject {
  MClass* cls = nullptr;
  std::vector<std::unique_ptr<MBoundMember>> bound;
  MMemberList members;
};

/// A name used where a function or class is expected (tag 270), resolved by the link pass.
struct MIdentifier {
  MName* name = nullptr;
  MScript* script = nullptr;
  MValue resolved = MakeNull();
  bool declared = false;
};

/// A call made later by call_fx.
struct MDeferredCall {
  static constexpr int kMaxArgs = 32;
  MDeferredCall* next = nullptr;
  int64_t dueTick = 0;
  MFunction* function = nullptr;
  MValue object = MakeNull();
  int argc = 0;
  MValue args[kMaxArgs];
};

/// A block of `after` waiting for its tick, with the locals and contexts it was created with.
struct MPendingAfter {
  MPendingAfter* next = nullptr;
  int64_t dueTick = 0;
  MCodeAddr block;
  MRootBlock* root = nullptr;
  /// The saved local slots (from the scheduler's slab), localCount of them.
  MValue* locals = nullptr;
  int localCount = 0;
  MTask* task = nullptr;
  MValue element = MakeNull();
  MValue object = MakeNull();
};

/// An `init` block and the task or object current while it runs.
struct MInitBlock {
  MRootBlock* block = nullptr;
  MTask* task = nullptr;
  MValue object = MakeNull();
};

/// An element time event (`when`): the element, its time in hundredths of a second and the block.
/// Each event keeps the position it last checked its element at, so that events of several contexts on
/// one element each meet every position once.
struct MScriptTimeEvent {
  MValue element;
  int64_t hundredths = 0;
  MRootBlock* block = nullptr;
  double checked = 0.0;     // the element's position at the last check
  uint32_t restarts = 0;    // the element clock's restart count at the last check
  bool started = false;     // checked at least once
  bool checkedMet = false;  // the position `checked` (whole) was met already
};

/// One name table: its entries by name handle and its arrays.
struct MScriptTable {
  std::vector<std::unique_ptr<MVariable>> entries;
  std::unordered_map<const MName*, MVariable*> byName;
  std::vector<std::unique_ptr<MArray>> arrays;
  std::unordered_map<const MName*, MArray*> arraysByName;
  /// The scene's objects of the row in the order they were added (AddObject), with their names.
  std::vector<std::pair<MName*, MValue>> objects;
  /// The arrays named by a prefix and "ALL[]" (as door_ALL[]), each with the prefix's length.
  std::vector<std::pair<MArray*, size_t>> prefixArrays;
};

/// A scene's compiled script context.
class MScript {
 public:
  MScript(MScriptSystem* system, MName* sceneName, std::string folder);

  MScriptSystem* System() const { return m_system; }
  MName* SceneName() const { return m_sceneName; }
  const std::string& Folder() const { return m_folder; }
  /// Sets the folder that includes search first.
  void SetFolder(std::string folder) { m_folder = std::move(folder); }
  /// True for the global (game) context.
  bool IsGlobal() const;

  /// The entry `name` of `row`; created on first mention when `create` (functions, tasks, signals and
  /// classes get their object and a reference value). Null when missing.
  MVariable* Entry(int row, MName* name, bool create);
  /// The array `name` (ending in "[]") of `row`, created empty when `create`. An array of elements,
  /// groups or sounds named by a prefix and "ALL[]" (as door_ALL[]) is created holding the objects added so
  /// far whose names start with that prefix.
  MArray* Array(int row, MName* name, bool create);
  /// Enters a scene object (element, group or sound) of `row` into "ALL[]" and into the prefix arrays its
  /// name starts with, now and when such an array is first mentioned later.
  void AddObject(int row, MName* name, const MValue& value);

  MFunction* Function(MName* name, bool create);
  MTask* Task(MName* name, bool create);
  MSignal* Signal(MName* name, bool create);
  MClass* Class(MName* name, bool create);
  /// A new object of a class, owned by this context.
  MObject* NewObject(MClass* cls);
  /// A new identifier record, owned by this context.
  MIdentifier* NewIdentifier(MName* name);

  /// Every class of the context becomes undeclared, without members or init (a recompile declares them
  /// again).
  void ForgetClassDeclarations();

  /// A new anonymous array of row 0 (from `new []`), owned by this context.
  MArray* NewAnonymousArray();

  MScriptTable& Table(int row) { return m_tables[row]; }
  /// Every function, task and signal of the context in order of creation.
  const std::vector<std::unique_ptr<MFunction>>& Functions() const { return m_functions; }
  const std::vector<std::unique_ptr<MTask>>& Tasks() const { return m_tasks; }
  const std::vector<std::unique_ptr<MSignal>>& Signals() const { return m_signals; }
  const std::vector<MIdentifier*>& Identifiers() const { return m_identifierList; }

  bool compiled = false;
  bool started = false;
  /// First statement of the compiled top level.
  MCodeAddr top;
  /// Scene tick counter, advanced by the scheduler.
  int64_t tick = 0;
  std::vector<MInitBlock> inits;
  std::vector<MScriptTimeEvent> timeEvents;
  /// Calls of call_fx and blocks of `after` waiting for their tick, in creation order (scheduler records).
  MRecordList<MDeferredCall> deferred;
  MRecordList<MPendingAfter> pendingAfter;
  /// The engine's scene object for this context (opaque here).
  void* scene = nullptr;

 private:
  MScriptSystem* m_system;
  MName* m_sceneName;
  std::string m_folder;
  MScriptTable m_tables[kScriptRows];
  std::vector<std::unique_ptr<MFunction>> m_functions;
  std::vector<std::unique_ptr<MTask>> m_tasks;
  std::vector<std::unique_ptr<MSignal>> m_signals;
  std::vector<std::unique_ptr<MClass>> m_classes;
  std::vector<std::unique_ptr<MObject>> m_objects;
  std::vector<std::unique_ptr<MArray>> m_anonymousArrays;
  std::vector<std::unique_ptr<MIdentifier>> m_identifiers;
  std::vector<MIdentifier*> m_identifierList;
};
