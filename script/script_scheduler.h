// MScriptScheduler: the per-update steps over the active script contexts (time events, pending `after`
// blocks, deferred calls, signals and the task hooks of the engine), the pools of their records, and the
// locked queue through which other threads hand in deferred calls.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "script/script.h"
#include "script/script_pool.h"

class MScriptSystem;
struct MScriptElementClock;

/// How often a `when` event at `time` hundredths runs for an element clock: once for every whole
/// position passed since the previous check (from the previous position, exclusive, to the current one,
/// inclusive; backwards when the element plays backwards). A looping element meets a time below its loop
/// length once per loop; a negative time, or an element that does not loop, is met once at that
/// position; positive times are not met while playing backwards. Non-numbers give 0.
int64_t MTimeEventRuns(const MScriptElementClock& clock, int64_t time);

class MScriptScheduler {
 public:
  explicit MScriptScheduler(MScriptSystem* system);
  MScriptScheduler(const MScriptScheduler&) = delete;
  MScriptScheduler& operator=(const MScriptScheduler&) = delete;

  /// One engine update over the active contexts (the global one first): hover end, queued calls,
  /// time events, `after` blocks, deferred calls, layer signals, signals, task input. Each step runs over
  /// every context before the next starts. Tick counters are advanced by the caller.
  void Update(MScript* const* contexts, int count);

  /// Step 3: the `when` events of the context whose times its elements passed in this update.
  void StepTimeEvents(MScript* script);
  /// Step 4: takes the due `after` blocks out and runs them in creation order; marks the scene as
  /// waiting for the others.
  void StepAfter(MScript* script);
  /// Step 5: takes the due deferred calls out and calls them in creation order.
  void StepDeferred(MScript* script);
  /// Steps 6 and 7: fires the due signals of the context (`ALWAYS` every time; `paused` holds a signal
  /// back). With `layerOnly`, only the signals open, opened, close and closed.
  void StepSignals(MScript* script, bool layerOnly);
  /// Step 2: moves the calls other threads queued into the global context's deferred list.
  void MoveQueuedCalls();

  /// Queues a deferred call from any thread; it becomes due `delayTicks` after the global context's tick
  /// when the next update moves it in.
  void QueueCall(const MDeferredCall& call, int64_t delayTicks);

  /// A pooled deferred-call record (null when memory runs out); give it back with FreeDeferred.
  MDeferredCall* NewDeferred() { return m_deferredPool.Take(); }
  void FreeDeferred(MDeferredCall* call) { m_deferredPool.Give(call); }
  /// A pooled `after` record with `localCount` null local slots (null when memory runs out).
  MPendingAfter* NewAfter(int localCount);
  void FreeAfter(MPendingAfter* after);

  /// Removes every deferred call of `callee` (a function, or a bound member function: that function on
  /// that object) from the context. Returns how many were removed.
  int AbortCalls(MScript* script, const MValue& callee);
  /// Drops every pending record of the context (deferred calls and `after` blocks).
  void ClearRecords(MScript* script);

  /// Remembers every task's state and blocker as its baseline (savegames keep only differences).
  void RememberBaseline(MScript* script);

  /// Records handed out now (for tests and benchmarks).
  size_t DeferredRecords() const { return m_deferredPool.Taken(); }
  size_t AfterRecords() const { return m_afterPool.Taken(); }

 private:
  void RunTimeEvent(const MScriptTimeEvent& event);

  MScriptSystem* m_system;
  MRecordPool<MDeferredCall> m_deferredPool;
  MRecordPool<MPendingAfter> m_afterPool;
  MValueSlab m_locals;
  std::vector<MName*> m_layerSignals;

  std::mutex m_queueLock;
  struct Queued {
    MDeferredCall call;
    int64_t delay = 0;
  };
  std::vector<Queued> m_queue;
  std::vector<Queued> m_taking;
};
