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

/// The positions one check of a `when` event looks at, in hundredths of a second.
struct MTimeEventWindow {
  double previous = 0.0;     // where the event was last checked
  double current = 0.0;      // where the element is now
  int64_t loop = 0;          // the loop length; 0 or less: the element does not loop
  bool fresh = false;        // no previous position (first check, or the clock was set anew)
  bool previousMet = false;  // `previous` (whole) was met by the last check
  bool stopped = false;      // the clock no longer runs
};

/// How often a `when` event at `time` hundredths runs in one check. With p the previous and c the
/// current position (both negated, and d = -1, when the element plays backwards; else d = 1), every
/// whole i with ceil(p) <= i < c is visited (a previous position already met is left out; a stopped
/// clock visits c too); a fresh clock visits only c, when it is whole. The block runs for each i equal
/// to d times time' where time' = time + loop * trunc(i / loop) for a time of 0 or more on a looping
/// element, else time itself. So a looping element meets a time within its loop once per loop forwards
/// and in its first loop backwards; a negative time, or an element that does not loop, is met at that
/// one position. Non-numbers give 0.
int64_t MTimeEventRuns(const MTimeEventWindow& window, int64_t time);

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
  void RunTimeEvent(const MValue& element, MRootBlock* block);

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
