// The per-update steps of the script scheduler and the records they run.
#include "script/script_scheduler.h"

#include <cmath>

#include "core/log.h"
#include "script/script_machine.h"
#include "script/script_system.h"
#include "script/web_requests.h"

namespace {

// A jump of an element's clock by many loops in one update runs a `when` block at most this often.
constexpr int64_t kMaxTimeEventRuns = 100;

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// How many whole i in [lo, hi] satisfy i = time (mod loop).
int64_t CountCongruent(int64_t lo, int64_t hi, int64_t time, int64_t loop) {
  if (hi < lo) return 0;
  return FloorDiv(hi - time, loop) - FloorDiv(lo - 1 - time, loop);
}

// Moves the records whose due tick has come from `list` to `taken`, keeping their order.
template <class T>
void TakeDue(MRecordList<T>& list, int64_t tick, MRecordList<T>* taken) {
  T* previous = nullptr;
  for (T* record = list.head; record;) {
    T* next = record->next;
    if (record->dueTick <= tick) {
      list.Unlink(record, previous);
      taken->Append(record);
    } else {
      previous = record;
    }
    record = next;
  }
}

}  // namespace

int64_t MTimeEventRuns(const MTimeEventWindow& window, int64_t time) {
  double p = window.previous;
  double c = window.current;
  if (!std::isfinite(p) || !std::isfinite(c) || std::fabs(p) > 1e15 || std::fabs(c) > 1e15) return 0;
  int64_t lo = 0;
  int64_t hi = 0;
  int64_t d = 1;
  if (window.fresh) {
    // Only the current position, when it is a whole hundredth.
    if (c != std::floor(c)) return 0;
    lo = hi = static_cast<int64_t>(c);
  } else {
    if (p > c) {
      // Backward play: positions are negated, so both directions visit [ceil(p), c).
      p = -p;
      c = -c;
      d = -1;
    }
    lo = static_cast<int64_t>(std::ceil(p));
    if (window.previousMet && static_cast<double>(lo) == p) ++lo;  // met when the clock stood there
    const bool whole = c == std::floor(c);
    hi = static_cast<int64_t>(std::floor(c)) - (whole ? 1 : 0);
    if (window.stopped && whole) hi = static_cast<int64_t>(c);  // a stopped clock meets its last position
  }
  if (hi < lo) return 0;
  const int64_t loop = window.loop;
  if (time < 0 || loop < 1) {
    // A negative time, or an element that does not loop: that one position.
    const int64_t target = time * d;
    return lo <= target && target <= hi ? 1 : 0;
  }
  if (d > 0) {
    // i = time + loop * trunc(i / loop): time 0 at every loop start (negative ones too), a time
    // within the loop once per loop from 0 on, a time past the loop never.
    if (time == 0) return CountCongruent(lo, hi, 0, loop);
    if (time >= loop) return 0;
    return CountCongruent(lo < 0 ? 0 : lo, hi, time, loop);
  }
  // Backwards: i = -(time + loop * trunc(i / loop)) has at most one solution, i = loop * k - time with
  // k = time / (2 loop) when time - 2 loop k < loop (k = 0: a time within the first loop).
  const int64_t k = time / (2 * loop);
  if (time - 2 * loop * k >= loop) return 0;
  const int64_t target = loop * k - time;
  return lo <= target && target <= hi ? 1 : 0;
}

MScriptScheduler::MScriptScheduler(MScriptSystem* system) : m_system(system) {
  for (const char* name : {"open", "opened", "close", "closed"}) m_layerSignals.push_back(InternPermanent(name));
}

// ---- Records ----

MPendingAfter* MScriptScheduler::NewAfter(int localCount) {
  MPendingAfter* after = m_afterPool.Take();
  if (!after) return nullptr;
  if (localCount > 0) {
    after->locals = m_locals.Take(localCount);
    if (!after->locals) {
      m_afterPool.Give(after);
      return nullptr;
    }
    after->localCount = localCount;
  }
  return after;
}

void MScriptScheduler::FreeAfter(MPendingAfter* after) {
  if (after->locals) m_locals.Give(after->locals, after->localCount);
  after->locals = nullptr;
  after->localCount = 0;
  m_afterPool.Give(after);
}

int MScriptScheduler::AbortCalls(MScript* script, const MValue& callee) {
  MFunction* function = nullptr;
  MValue object;
  if (Tag(callee) == kTagFunction) {
    function = Ptr<MFunction>(callee);
  } else if (Tag(callee) == kTagObjectMember) {
    function = Ptr<MBoundMember>(callee)->function;
    object = MakeRef(kTagObject, Ptr<MBoundMember>(callee)->object);
  } else {
    return 0;
  }
  int removed = 0;
  MDeferredCall* previous = nullptr;
  for (MDeferredCall* call = script->deferred.head; call;) {
    MDeferredCall* next = call->next;
    const bool match = call->function == function && (object.IsNull() || call->object.pointer == object.pointer);
    if (match) {
      script->deferred.Unlink(call, previous);
      FreeDeferred(call);
      ++removed;
    } else {
      previous = call;
    }
    call = next;
  }
  return removed;
}

void MScriptScheduler::ClearRecords(MScript* script) {
  while (MDeferredCall* call = script->deferred.head) {
    script->deferred.Unlink(call, nullptr);
    FreeDeferred(call);
  }
  while (MPendingAfter* after = script->pendingAfter.head) {
    script->pendingAfter.Unlink(after, nullptr);
    FreeAfter(after);
  }
}

void MScriptScheduler::RememberBaseline(MScript* script) {
  for (const auto& task : script->Tasks()) {
    task->baselineState = task->state;
    task->baselineBlocker = task->blocker;
    task->hasBaseline = true;
  }
}

void MScriptScheduler::QueueCall(const MDeferredCall& call, int64_t delayTicks) {
  std::lock_guard<std::mutex> lock(m_queueLock);
  m_queue.push_back({call, delayTicks > 0 ? delayTicks : 0});
}

// ---- Steps ----

void MScriptScheduler::MoveQueuedCalls() {
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (m_queue.empty()) return;
    m_taking.swap(m_queue);
  }
  MScript* global = m_system->Global();
  for (const Queued& queued : m_taking) {
    MDeferredCall* call = NewDeferred();
    if (!call) break;
    *call = queued.call;
    call->dueTick = global->tick + queued.delay;
    global->deferred.Append(call);
  }
  m_taking.clear();
}

void MScriptScheduler::RunTimeEvent(const MValue& element, MRootBlock* block) {
  MScriptMachine& machine = m_system->Machine();
  MValue savedElement = machine.element;
  MTask* savedTask = machine.task;
  machine.element = element;
  machine.task = nullptr;
  machine.RunRoot(block, nullptr, 0);
  machine.element = savedElement;
  machine.task = savedTask;
}

void MScriptScheduler::StepTimeEvents(MScript* script) {
  MScriptHost& host = m_system->Host();
  // Index loop: a block may add events (it cannot: `when` is a declaration), but stay safe anyway.
  for (size_t i = 0; i < script->timeEvents.size(); ++i) {
    MScriptTimeEvent& event = script->timeEvents[i];
    if (!event.block) continue;
    MScriptElementClock clock;
    if (!host.ElementClock(event.element, &clock)) continue;
    if (!std::isfinite(clock.current) || std::fabs(clock.current) > 1e15) continue;
    MTimeEventWindow window;
    window.previous = event.checked;
    window.current = clock.current;
    window.loop = clock.loop;
    window.fresh = !event.started || event.restarts != clock.restarts;
    window.previousMet = event.checkedMet;
    window.stopped = !clock.playing;
    // The event's own record of where it checked: the next check starts there, so each position is met
    // once however many steps or contexts look at the element.
    const bool whole = clock.current == std::floor(clock.current);
    if (window.fresh)
      event.checkedMet = whole;
    else if (window.stopped && whole)
      event.checkedMet = true;
    else if (clock.current != event.checked)
      event.checkedMet = false;
    event.checked = clock.current;
    event.restarts = clock.restarts;
    event.started = true;
    int64_t runs = MTimeEventRuns(window, event.hundredths);
    if (runs > kMaxTimeEventRuns) runs = kMaxTimeEventRuns;
    // Copies: a block may run a compiler that grows the list.
    const MValue element = event.element;
    MRootBlock* block = event.block;
    for (int64_t r = 0; r < runs; ++r) RunTimeEvent(element, block);
  }
}

void MScriptScheduler::StepAfter(MScript* script) {
  // Take the due records out first: blocks that run may append new ones.
  MRecordList<MPendingAfter> taken;
  TakeDue(script->pendingAfter, script->tick, &taken);
  if (!script->pendingAfter.Empty()) m_system->Host().NotifyPendingAfter(script);
  if (taken.Empty()) return;
  MScriptMachine& machine = m_system->Machine();
  MTask* savedTask = machine.task;
  MValue savedElement = machine.element;
  MValue savedObject = machine.object;
  for (MPendingAfter* after = taken.head; after;) {
    MPendingAfter* next = after->next;
    if (after->root) {
      machine.task = after->task;
      machine.element = after->element;
      machine.object = after->object;
      machine.RunRootFrom(after->root, after->block, after->locals, after->localCount);
    }
    FreeAfter(after);
    after = next;
  }
  machine.task = savedTask;
  machine.element = savedElement;
  machine.object = savedObject;
}

void MScriptScheduler::StepDeferred(MScript* script) {
  MRecordList<MDeferredCall> taken;
  TakeDue(script->deferred, script->tick, &taken);
  MScriptMachine& machine = m_system->Machine();
  for (MDeferredCall* call = taken.head; call;) {
    MDeferredCall* next = call->next;
    machine.CallValue(call->function, call->args, call->argc, call->object);
    FreeDeferred(call);
    call = next;
  }
}

void MScriptScheduler::StepSignals(MScript* script, bool layerOnly) {
  const MScriptWords& words = m_system->Words();
  MScriptMachine& machine = m_system->Machine();
  const auto& signals = script->Signals();
  // Index loop: handlers may mention new signals, which are appended.
  for (size_t i = 0; i < signals.size(); ++i) {
    MSignal* signal = signals[i].get();
    if (layerOnly) {
      bool layer = false;
      for (MName* name : m_layerSignals) layer = layer || signal->name == name;
      if (!layer) continue;
    }
    const bool always = signal->name == words.always;
    if (!always && (signal->dueTick <= 0 || signal->dueTick > script->tick)) continue;
    const MValue& paused = signal->members.Get(words.kwPaused);
    if (paused.IsNumber() && paused.number > 0.5) continue;
    if (!always) signal->dueTick = 0;
    machine.script = script;
    machine.FireSignal(signal);
  }
}

void MScriptScheduler::Update(MScript* const* contexts, int count) {
  MScriptHost& host = m_system->Host();
  MScriptMachine& machine = m_system->Machine();
  MScript* savedScript = machine.script;
  for (int i = 0; i < count; ++i) {
    machine.script = contexts[i];
    host.StepHoverEnd(contexts[i]);
  }
  MDeliverWebResults(*m_system);  // finished web transfers join the queue moved in next
  MoveQueuedCalls();
  for (int i = 0; i < count; ++i) {
    machine.script = contexts[i];
    StepTimeEvents(contexts[i]);
  }
  for (int i = 0; i < count; ++i) {
    machine.script = contexts[i];
    StepAfter(contexts[i]);
  }
  for (int i = 0; i < count; ++i) {
    machine.script = contexts[i];
    StepDeferred(contexts[i]);
  }
  if (MScript* layer = host.LayerContext()) StepSignals(layer, true);
  for (int i = 0; i < count; ++i) StepSignals(contexts[i], false);
  for (int i = 0; i < count; ++i) {
    machine.script = contexts[i];
    host.StepTaskInput(contexts[i]);
  }
  machine.script = savedScript;
}
