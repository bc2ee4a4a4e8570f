// MScriptSystem: the engine-wide owner of everything the script language keeps for a loaded project —
// the source cache, the code heap, the node arena, the contexts, the built-in table and the machine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/code_heap.h"
#include "script/script.h"
#include "script/script_host.h"
#include "script/script_machine.h"
#include "script/script_scheduler.h"
#include "script/script_source.h"

/// Names the language compares against, interned once.
struct MScriptWords {
  MName* keywords[27] = {};
  MName* opEq = nullptr;
  MName* opEqEq = nullptr;
  MName* opNe = nullptr;
  MName* opNe2 = nullptr;
  MName* opLt = nullptr;
  MName* opLe = nullptr;
  MName* opGt = nullptr;
  MName* opGe = nullptr;
  MName* kwAnd = nullptr;
  MName* kwOr = nullptr;
  MName* kwNot = nullptr;
  MName* kwThis = nullptr;
  MName* kwClick = nullptr;
  MName* kwPress = nullptr;
  MName* kwRelease = nullptr;
  MName* kwDrag = nullptr;
  MName* kwLen = nullptr;
  MName* kwCount = nullptr;
  MName* kwName = nullptr;
  MName* kwValue = nullptr;
  MName* kwScene = nullptr;
  MName* kwMatrixSize = nullptr;
  MName* kwOwner = nullptr;
  MName* kwClass = nullptr;
  MName* kwState = nullptr;
  MName* kwPaused = nullptr;
  MName* always = nullptr;
  MName* thisVar = nullptr;
  MName* callStack = nullptr;
  MName* allArray = nullptr;
  MName* isSerializable = nullptr;
  MName* reportNonSerializable = nullptr;
  MName* handlerSuffix = nullptr;
  std::vector<MName*> reserved;
  void Init();
  bool IsReserved(const MName* name) const;
};

/// A compile message held back from the log (see MScriptSystem::SetCompileMessageSink).
struct MCompileMessage {
  std::string source;  // the source the message is about
  int line = 0;
  std::string text;    // the message with its place: "text (source:line)"
};

/// One row of a built-in table.
struct MBuiltinEntry {
  const char* name;
  MBuiltinFn function;
  int resultMode;
};

class MScriptSystem {
 public:
  /// Builds an empty system whose global context is the scene `globalScene` (normally "game"), and
  /// registers the language's own built-ins. `host` may be null (no scenes).
  explicit MScriptSystem(const char* globalScene = "game", MScriptHost* host = nullptr);
  ~MScriptSystem();
  MScriptSystem(const MScriptSystem&) = delete;
  MScriptSystem& operator=(const MScriptSystem&) = delete;

  /// Registers a built-in: finds or creates the function in the global context, marks it built-in with the
  /// result mode and callback. A null callback registers the name as doing nothing.
  MFunction* RegisterBuiltin(const char* name, MBuiltinFn callback, int resultMode);
  /// Registers every row of a table.
  void RegisterBuiltins(const MBuiltinEntry* rows, size_t count);

  /// The context of a scene, created (not compiled) on first request. The global scene's is the global one.
  MScript* Context(MName* scene, const std::string& folder);
  /// A compiled or created context by scene name, or null.
  MScript* FindContext(MName* scene) const;
  MScript* Global() const { return m_global; }

  /// Compiles a context once from its scene's script; with `withCommon`, "common_all" comes first and
  /// "common_all_post" last. Then the link pass runs. Nothing happens for a compiled context.
  void CompileScene(MScript* script, bool withCommon);
  /// Compiles the named source into `script`'s top level (used for the harness and tests). `report`
  /// logs a missing file. Returns false when the source does not exist.
  bool CompileSource(MScript* script, const std::string& name, bool report);
  /// Runs the link pass over a context.
  void LinkScript(MScript* script);
  /// Compiles a compiled context again from its sources (registered anew by the caller) while the game
  /// runs: every declaration made by its code is forgotten and made again from the new code, which the
  /// link pass then ties to every context. Variables keep their values, tasks their states; the new `init`
  /// blocks replace the old ones but do not run when the context has started already.
  void Recompile(MScript* script, bool withCommon);
  /// While set, the compiler's messages are added to `sink` instead of being logged (null: logged).
  void SetCompileMessageSink(std::vector<MCompileMessage>* sink) { m_compileSink = sink; }
  std::vector<MCompileMessage>* CompileMessageSink() const { return m_compileSink; }
  /// Runs the context's init blocks once (the link pass must have run).
  void StartScript(MScript* script);

  /// A number that no other script system of this process had: work finishing in the background (web
  /// transfers, alerts) checks it so that it never calls into a system that was replaced.
  uint64_t Generation() const { return m_generation; }

  MScriptHost& Host() { return *m_host; }
  MScriptSourceCache& Sources() { return m_sources; }
  MCodeHeap& Heap() { return m_heap; }
  MNodeArena& Arena() { return m_arena; }
  MScriptMachine& Machine() { return *m_machine; }
  MScriptScheduler& Scheduler() { return *m_scheduler; }
  const MScriptWords& Words() const { return m_words; }
  /// Root blocks are owned here.
  MRootBlock* NewRootBlock(MScript* script);
  /// The name of the source with this index (for messages).
  const char* SourceName(int index) const;

 private:
  uint64_t m_generation = 0;
  MScriptHost m_defaultHost;
  MScriptHost* m_host;
  MScriptWords m_words;
  MScriptSourceCache m_sources;
  MCodeHeap m_heap;
  MNodeArena m_arena;
  std::vector<std::unique_ptr<MScript>> m_scripts;
  std::vector<std::unique_ptr<MRootBlock>> m_rootBlocks;
  MScript* m_global = nullptr;
  std::unique_ptr<MScriptMachine> m_machine;
  std::unique_ptr<MScriptScheduler> m_scheduler;
  std::vector<MCompileMessage>* m_compileSink = nullptr;
};

/// Compiles `text` as the script of the scene `sceneName` (its includes found from `folder`; with
/// `withCommon` between "common_all" and "common_all_post") in a throw-away script system, without
/// running any of it. The compile messages about `sceneName`'s own source are added to `messages` (none
/// is logged). True when there are none: the text can replace the running code.
bool MCheckScriptSource(const std::string& sceneName, const std::string& folder, const std::string& text, bool withCommon,
                        std::vector<MCompileMessage>* messages);
