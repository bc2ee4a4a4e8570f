// The built-in tables. Each builtins_<area>.cpp ends in one table of {name, function, result mode} rows;
// the hooks below let higher layers supply what script/ cannot do itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "script/script_system.h"

extern const MBuiltinEntry kMathBuiltins[];
extern const size_t kMathBuiltinCount;
extern const MBuiltinEntry kTextBuiltins[];
extern const size_t kTextBuiltinCount;
extern const MBuiltinEntry kLogBuiltins[];
extern const size_t kLogBuiltinCount;
extern const MBuiltinEntry kArrayBuiltins[];
extern const size_t kArrayBuiltinCount;
extern const MBuiltinEntry kFileBuiltins[];
extern const size_t kFileBuiltinCount;
extern const MBuiltinEntry kWebBuiltins[];
extern const size_t kWebBuiltinCount;
extern const MBuiltinEntry kPlatformBuiltins[];
extern const size_t kPlatformBuiltinCount;
extern const MBuiltinEntry kTaskBuiltins[];
extern const size_t kTaskBuiltinCount;

/// Registers every table above, the forwarded built-ins, then the built-ins of the known extensions.
void RegisterLanguageBuiltins(MScriptSystem& system);

/// The text forms of the non-null arguments in order, with `separator` between two of them ("" joins them
/// directly), written NUL-terminated into `buffer` and cut to fit. Returns the length.
size_t JoinArgumentTexts(int argc, const MValue* args, const char* separator, char* buffer, size_t capacity);

/// Registers the built-ins whose work belongs to higher layers (elements, animation, sound, inventory,
/// scene flow, hints, profiles, options, game properties, text images, rendering, localization, the
/// platform's keyboard and sensors), each calling the function installed with MSetForwardedBuiltin.
void RegisterForwardedBuiltins(MScriptSystem& system);
/// Installs the function behind a forwarded built-in (null removes it). Process-wide; works before and
/// after registration. Returns false when `name` is not a forwarded built-in.
bool MSetForwardedBuiltin(const char* name, MBuiltinFn fn);

/// Whether a character code can be typed (the input layer's character table).
using MCharacterSupportedFn = bool (*)(uint32_t code);
/// Installs the character table test of is_character_supported. Without one, codes from 32 up except
/// 127 count as typeable.
void MSetCharacterSupportedHook(MCharacterSupportedFn fn);

/// Switches the built-ins' effects outside the process off (fuzzing, untrusted text): no web transfers,
/// no opening of URLs, no file writes or deletes, no clipboard. Reading files stays allowed.
void MSetBuiltinSandbox(bool on);
/// Whether the sandbox is on.
bool MBuiltinSandbox();

/// Called by the `debug` built-in (a debugger's break point may sit here). Never stops the game.
using MDebugHookFn = void (*)(MScriptMachine& machine, int argc, const MValue* args);
/// Installs the debug hook (null: `debug` does nothing).
void MSetDebugHook(MDebugHookFn fn);

/// The system clipboard, reached through the layer that owns the window, so that the script library
/// itself needs no media library. Writing returns false with a reason in `error`; reading returns false
/// when the clipboard holds no text.
using MClipboardWriteFn = bool (*)(const char* text, std::string* error);
using MClipboardReadFn = bool (*)(std::string* out);
/// Installs the clipboard (null: copying logs that nothing was written, pasting gives an empty text).
void MSetClipboard(MClipboardWriteFn write, MClipboardReadFn read);

/// One button of an alert: its text and what runs when the player picks it.
struct MAlertButton {
  std::string text;
  MValue handler;
};

/// An alert queued by show_alert for the platform to show.
struct MAlert {
  int id = 0;
  uint64_t generation = 0;
  std::string title;
  std::string message;
  std::vector<MAlertButton> buttons;
};

/// The alerts waiting for an answer, oldest first (main thread).
const std::vector<MAlert>& MPendingAlerts();
/// The player's answer to alert `id`: runs the handler of button `button` (0-based) once on `system`'s
/// machine (a function or bound member function is called, a signal fired) and removes the alert. False
/// when no such alert of this system waits.
bool MAnswerAlert(MScriptSystem& system, int id, int button);

/// Drops what the library keeps for a script system that is going away: its web transfers are cancelled
/// and its alerts removed. Called by MScriptSystem's destructor.
void ReleaseLibraryState(MScriptSystem& system);
