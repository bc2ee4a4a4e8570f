// Platform built-ins: the fixed answers of this platform, the set that does nothing here, the debug
// hook, the clipboard and alerts.
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/value_text.h"
#include "script/builtins.h"
#include "script/script_machine.h"
#include "script/web_requests.h"

namespace {

// Called by the debug built-in with its arguments. While it is null, debug does nothing.
MDebugHookFn g_debugHook = nullptr;
// Clipboard callbacks. Null stands for no clipboard: copying logs a diagnostic and pasting gives
// empty text.
MClipboardWriteFn g_clipboardWrite = nullptr;
MClipboardReadFn g_clipboardRead = nullptr;
// While set, copy and paste do nothing and give empty text. The web built-ins read it through
// MBuiltinSandbox and refuse URLs that reach outside.
bool g_sandbox = false;
// Alerts waiting for an answer, in the order they were shown. MAnswerAlert and ReleaseLibraryState
// remove them.
std::vector<MAlert> g_alerts;
// Incremented before each use, so the first alert id is 1.
int g_nextAlertId = 0;

void PushText(MScriptMachine& m, const char* text) { m.Push(MakeText(InternPermanent(text))); }

void DeviceName(MScriptMachine& m, int, const MValue*) { PushText(m, "WIN"); }
void EmptyText(MScriptMachine& m, int, const MValue*) { m.Push(MakeText(EmptyName())); }
void BundleVersion(MScriptMachine& m, int, const MValue*) { PushText(m, "0"); }
void Orientation(MScriptMachine& m, int, const MValue*) { m.Push(MakeNumber(1)); }
// Pushes a null value, unlike Nothing, which pushes no result at all.
void NullResult(MScriptMachine& m, int, const MValue*) { m.Push(MValue()); }
void Nothing(MScriptMachine&, int, const MValue*) {}

// debug: a break point for a debugger attached to the engine; a player build only goes on.
void Debug(MScriptMachine& m, int argc, const MValue* args) {
  if (g_debugHook) g_debugHook(m, argc, args);
}

void CopyToClipboard(MScriptMachine&, int argc, const MValue* args) {
  if (g_sandbox) return;
  // Static buffer that every call reuses. It is cleared first so that a call without arguments
  // copies empty text.
  static char text[kValueTextCapacity];
  text[0] = 0;
  if (argc > 0) AppendText(args[0], text, sizeof text);
  // Stays the reported reason when no writer is set or the writer fails without filling it in.
  std::string error = "no clipboard";
  if (!g_clipboardWrite || !g_clipboardWrite(text, &error))
    MLog(kLogDiagnostic, "System", "clipboard not written: %s", error.c_str());
}

void PasteFromClipboard(MScriptMachine& m, int, const MValue*) {
  std::string text;
  if (g_sandbox || !g_clipboardRead || !g_clipboardRead(&text)) {
    m.Push(MakeText(EmptyName()));
    return;
  }
  size_t length = text.size();
  // The pasted text is cut to kValueTextCapacity - 1 bytes, the most any other value text holds.
  m.Push(MakeText(Intern(text.c_str(), length < kValueTextCapacity ? length : kValueTextCapacity - 1)));
}

// show_alert title message [button-text handler]...: queued for the platform to show.
void ShowAlert(MScriptMachine& m, int argc, const MValue* args) {
  // Both the title and the message must be text. Otherwise only an error is logged and nothing is
  // queued.
  if (argc < 2 || !args[0].IsText() || !args[1].IsText()) {
    MLog(kLogError, "Script", "Unable to construct alert info");
    return;
  }
  MAlert alert;
  alert.id = ++g_nextAlertId;
  // Tags the alert with the system's generation so that answers and releases only touch alerts of
  // the current run.
  alert.generation = m.System()->Generation();
  alert.title = args[0].As<MName>()->Text();
  alert.message = args[1].As<MName>()->Text();
  // Arguments after the message are read in pairs. With argc 5, only the pair at 2 and 3 is used,
  // and an unpaired fifth argument is ignored.
  for (int i = 2; i + 1 < argc; i += 2) {
    MAlertButton button;
    const MName* text = ToName(args[i]);
    // A label that is not a name becomes empty text.
    button.text = text ? text->Text() : "";
    button.handler = args[i + 1].Plain();
    alert.buttons.push_back(button);
  }
  g_alerts.push_back(std::move(alert));
}

}  // namespace

void MSetDebugHook(MDebugHookFn fn) { g_debugHook = fn; }
void MSetClipboard(MClipboardWriteFn write, MClipboardReadFn read) {
  g_clipboardWrite = write;
  g_clipboardRead = read;
}
void MSetBuiltinSandbox(bool on) { g_sandbox = on; }
bool MBuiltinSandbox() { return g_sandbox; }

const std::vector<MAlert>& MPendingAlerts() { return g_alerts; }

// Finds the alert by id within the current generation and returns false when there is none. A
// button index out of range still removes the alert but calls a null handler.
bool MAnswerAlert(MScriptSystem& system, int id, int button) {
  for (size_t i = 0; i < g_alerts.size(); ++i) {
    if (g_alerts[i].id != id || g_alerts[i].generation != system.Generation()) continue;
    MValue handler;
    if (button >= 0 && static_cast<size_t>(button) < g_alerts[i].buttons.size()) handler = g_alerts[i].buttons[button].handler;
    // Removed before the handler runs, so a handler that shows or answers alerts works on an
    // up-to-date queue.
    g_alerts.erase(g_alerts.begin() + static_cast<std::ptrdiff_t>(i));
    MScriptMachine& machine = system.Machine();
    const int top = machine.Top();
    int start;
    machine.CallValueOf(handler, nullptr, 0, &start);
    // Drops whatever the handler left on the stack, so the machine's stack depth is unchanged.
    machine.SetTop(top);
    return true;
  }
  return false;
}

// Forgets the web requests and queued alerts of the system's current generation. The index only
// advances when nothing was erased at it.
void ReleaseLibraryState(MScriptSystem& system) {
  MForgetWebRequests(system.Generation());
  for (size_t i = 0; i < g_alerts.size();) {
    if (g_alerts[i].generation == system.Generation()) g_alerts.erase(g_alerts.begin() + static_cast<std::ptrdiff_t>(i));
    else ++i;
  }
}

const MBuiltinEntry kPlatformBuiltins[] = {
    // fixed answers of this platform
    {"get_device_name", DeviceName, 1},
    {"get_platform_store_name", DeviceName, 1},
    {"get_device_display_name", EmptyText, 0},
    {"get_bundle_version", BundleVersion, 1},
    {"get_portrait_orientation", Orientation, 1},
    {"get_landscape_orientation", Orientation, 1},
    {"get_memory_usage", NullResult, 1},
    // nothing to do on this platform
    {"print", Nothing, 0},
    {"toggle_console", Nothing, 0},
    {"toggle_hintables", Nothing, 0},
    {"show_actions", Nothing, 0},
    {"show_tasks", Nothing, 0},
    {"show_indicator", Nothing, 0},
    {"hide_indicator", Nothing, 0},
    {"show_loading_indicator", Nothing, 0},
    {"hide_loading_indicator", Nothing, 0},
    {"set_portrait_orientation", Nothing, 0},
    {"set_landscape_orientation", Nothing, 0},
    {"set_local_notification", Nothing, 0},
    {"abort_local_notification", Nothing, 0},
    {"display_memory_usage", Nothing, 0},
    {"update_sounds_cfg", Nothing, 0},
    {"text_to_speech", Nothing, 0},
    {"vibrate_device", Nothing, 0},
    {"python", Nothing, 0},
    {"turn_on_off_screen_grid_mode", Nothing, 0},
    {"debug", Debug, 0},
    {"copy_to_clipboard", CopyToClipboard, 0},
    {"paste_from_clipboard", PasteFromClipboard, 1},
    {"show_alert", ShowAlert, 0},
};
const size_t kPlatformBuiltinCount = sizeof kPlatformBuiltins / sizeof kPlatformBuiltins[0];
