// A script system that lives across several runs, with the log captured: for tests of built-ins whose
// results arrive later (web transfers, alerts) or that need the system kept.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "script/script_machine.h"
#include "script/script_scheduler.h"
#include "script/script_system.h"

class ScriptFixture {
 public:
  ScriptFixture() : system(std::make_unique<MScriptSystem>("game")) {
    // One file under test: its variables are not reported as unsaved.
    system->Global()->Entry(kRowVariable, system->Words().isSerializable, true)->value = MakeNumber(1);
    MLogSetObserver(Capture, &log);
  }
  ~ScriptFixture() {
    MLogSetObserver(nullptr, nullptr);
    MLogClearPending();
  }

  /// Compiles `text` into the global context and runs its init blocks.
  void Run(const std::string& text) {
    MScript* global = system->Global();
    const std::string name = "case" + std::to_string(++m_runs);
    system->Sources().Register(name, text);
    global->inits.clear();
    global->started = false;
    system->CompileSource(global, name, true);
    system->LinkScript(global);
    global->compiled = true;
    system->StartScript(global);
  }

  /// Runs the due deferred calls of the global context (the scheduler's deferred step).
  void RunDeferred() { system->Scheduler().StepDeferred(system->Global()); }

  static void Capture(int level, const char* category, const char* text, void* user) {
    auto* lines = static_cast<std::vector<std::string>*>(user);
    lines->push_back(category && *category ? "[" + std::string(category) + "]: " + text : std::string(text));
  }

  std::unique_ptr<MScriptSystem> system;
  std::vector<std::string> log;

 private:
  int m_runs = 0;
};
