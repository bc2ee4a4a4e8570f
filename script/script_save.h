// Saving and restoring a script context through an MScriptStream: its variables, array member lists,
// tasks that differ from their baseline, signals, function member lists and deferred calls. The same
// functions write and read; what a read cannot trust is dropped with a log message.
#pragma once

#include "script/script_stream.h"

/// Which variables list 1 carries: a scene state keeps the plain names, a profile the "?" names.
enum MSavedVariables : int { kSaveSceneVariables = 0, kSaveProfileVariables = 1 };

/// Writes or reads the whole context: variables (of `group`), array member lists, tasks, signals,
/// function member lists and deferred calls, in that order. Reading replaces the context's deferred
/// calls. Returns false when the stream failed (a read then stops where the data ran out or broke).
bool SyncScriptContext(MScriptStream& stream, MScript* script, MSavedVariables group);

/// Writes or reads the variables list alone (a profile's variables section). Returns false when the
/// stream failed.
bool SyncScriptVariables(MScriptStream& stream, MScript* script, MSavedVariables group);
