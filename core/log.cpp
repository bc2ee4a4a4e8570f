#include "core/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/log_recent.h"
#include "core/system.h"

namespace {

struct PendingMessage {
  int level;
  std::string category;
  std::string text;
};

// The log's shared state. Built on first use so that logging works during static start-up.
struct LogState {
  std::mutex mutex;
  // The first `used` records are pending; the ones after them keep their strings' storage for the next
  // messages, so that a steady trickle of messages allocates nothing once the list has grown.
  std::vector<PendingMessage> pending;
  size_t used = 0;
  bool delivering = false;
  std::thread::id deliveringThread;
  std::atomic<MLogCriticalHandler> critical{nullptr};
  std::atomic<void*> criticalUser{nullptr};
  std::atomic<MLogObserver> observer{nullptr};
  std::atomic<void*> observerUser{nullptr};
  // The last lines logged, for on-screen tools: a fixed ring, written in place.
  MLogRecentLine recent[kLogRecentLines];
  int recentNext = 0;
  int recentCount = 0;
};

LogState& State() {
  static LogState* state = new LogState;  // lives until the process ends, like the log itself
  return *state;
}

constexpr size_t kMaxMessage = 65535;

}  // namespace

void MLog(int level, const char* category, const char* format, ...) {
  va_list args;
  va_start(args, format);
  MLogV(level, category, format, args);
  va_end(args);
}

void MLogV(int level, const char* category, const char* format, va_list args) {
  if (!format) return;
  if (!category) category = "";
  // Each call formats into a buffer of its own: the log is called from several threads.
  char small[1024];
  std::string large;
  const char* text = small;
  va_list copy;
  va_copy(copy, args);
  int needed = vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  if (needed < 0) {
    small[0] = '\0';
  } else if (static_cast<size_t>(needed) >= sizeof(small)) {
    size_t length = static_cast<size_t>(needed) > kMaxMessage ? kMaxMessage : static_cast<size_t>(needed);
    large.resize(length + 1);
    vsnprintf(&large[0], length + 1, format, args);
    large.resize(length);
    text = large.c_str();
  }

  if (category[0])
    MSystem::Get().LogLine("[%s]: %s", category, text);
  else
    MSystem::Get().LogLine("%s", text);

  LogState& state = State();
  if (MLogObserver observer = state.observer.load()) observer(level, category, text, state.observerUser.load());

  state.mutex.lock();
  MLogRecentLine& line = state.recent[state.recentNext];
  line.level = level;
  // Long lines are cut to the ring's width.
  const int written = category[0] ? snprintf(line.text, sizeof line.text, "[%s]: %s", category, text)
                                  : snprintf(line.text, sizeof line.text, "%s", text);
  if (written < 0) line.text[0] = '\0';
  state.recentNext = (state.recentNext + 1) % kLogRecentLines;
  if (state.recentCount < kLogRecentLines) ++state.recentCount;
  // Messages logged on the delivering thread come from the delivery callback itself; queueing them
  // would feed the scripts their own messages forever.
  if (!state.delivering || state.deliveringThread != std::this_thread::get_id()) {
    if (state.used < state.pending.size()) {
      PendingMessage& m = state.pending[state.used];
      m.level = level;
      m.category.assign(category);
      m.text.assign(text);
    } else {
      state.pending.push_back(PendingMessage{level, category, text});
    }
    ++state.used;
  }
  state.mutex.unlock();

  if (level == kLogCritical) {
    if (MLogCriticalHandler handler = state.critical.load()) handler(category, text, state.criticalUser.load());
  }
}

void MLogSetCriticalHandler(MLogCriticalHandler handler, void* user) {
  LogState& state = State();
  state.criticalUser.store(user);
  state.critical.store(handler);
}

void MLogSetObserver(MLogObserver observer, void* user) {
  LogState& state = State();
  state.observerUser.store(user);
  state.observer.store(observer);
}

void MLogDeliverPending(MLogDeliverFn deliver, void* user) {
  if (!deliver) return;
  LogState& state = State();
  std::vector<PendingMessage> batch;
  state.mutex.lock();
  batch.swap(state.pending);
  const size_t count = state.used;
  state.used = 0;
  state.delivering = true;
  state.deliveringThread = std::this_thread::get_id();
  state.mutex.unlock();

  for (size_t i = 0; i < count && i < batch.size(); ++i) {
    const PendingMessage& m = batch[i];
    deliver(m.level, m.category.c_str(), m.text.c_str(), user);
  }

  state.mutex.lock();
  state.delivering = false;
  // Reuse the batch's storage for the next round when nothing arrived meanwhile.
  if (state.used == 0) state.pending.swap(batch);
  state.mutex.unlock();
}

size_t MLogPendingCount() {
  LogState& state = State();
  state.mutex.lock();
  size_t count = state.used;
  state.mutex.unlock();
  return count;
}

void MLogClearPending() {
  LogState& state = State();
  state.mutex.lock();
  state.used = 0;
  state.mutex.unlock();
}

int MLogCopyRecent(MLogRecentLine* out, int max) {
  if (!out || max <= 0) return 0;
  LogState& state = State();
  state.mutex.lock();
  const int count = state.recentCount < max ? state.recentCount : max;
  for (int i = 0; i < count; ++i) {
    int slot = (state.recentNext - count + i + 2 * kLogRecentLines) % kLogRecentLines;
    out[i] = state.recent[slot];
  }
  state.mutex.unlock();
  return count;
}

void MLogClearRecent() {
  LogState& state = State();
  state.mutex.lock();
  state.recentCount = 0;
  state.recentNext = 0;
  state.mutex.unlock();
}
