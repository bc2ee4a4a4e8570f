// The engine log: one function through which every subsystem reports. Callable from any thread.
#pragma once

#include <cstdarg>
#include <cstddef>

/// Log levels: 0 critical (raises the application's critical error), 1 errors in game data and scripts,
/// 2 resource traffic (LOAD / UNLOAD lines), 3 diagnostics of codecs and subsystems.
enum MLogLevel : int {
  kLogCritical = 0,
  kLogError = 1,
  kLogTraffic = 2,
  kLogDiagnostic = 3,
};

/// Formats one message and logs it: the line "[category]: text" (or the bare text when the category is
/// empty) goes to the platform log line, the record joins the pending list for the scripts, and a level-0
/// message is handed to the critical-error handler. Each call formats into its own buffer (65,535 bytes
/// at most), so any thread may log.
void MLog(int level, const char* category, const char* format, ...) __attribute__((format(printf, 3, 4)));

/// The va_list form of MLog.
void MLogV(int level, const char* category, const char* format, va_list args);

/// Called with every level-0 message (category, text); the application sets it to raise its critical error.
using MLogCriticalHandler = void (*)(const char* category, const char* text, void* user);
/// Installs the critical-error handler (null removes it).
void MLogSetCriticalHandler(MLogCriticalHandler handler, void* user);

/// Called with every message as it is logged, on the logging thread, after formatting. Tests and the
/// game maker's tools use it to capture or print messages. Null removes it.
using MLogObserver = void (*)(int level, const char* category, const char* text, void* user);
/// Installs the one observer (null removes it).
void MLogSetObserver(MLogObserver observer, void* user);

/// Receives pending messages when they are delivered (to the script function on_console_message).
using MLogDeliverFn = void (*)(int level, const char* category, const char* text, void* user);

/// Hands every pending message to `deliver`, in the order logged, then empties the list. The list is
/// swapped out under the lock and the callback runs after the lock is released, so messages logged
/// meanwhile by other threads are kept for the next delivery; messages logged by the callback itself on
/// this thread only reach the log line. With a null `deliver` (no engine running) the list is kept.
void MLogDeliverPending(MLogDeliverFn deliver, void* user);

/// Number of messages waiting for delivery.
size_t MLogPendingCount();

/// Drops every pending message without delivering it.
void MLogClearPending();
