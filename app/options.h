// The player's options (full screen, aspect ratio, hardware cursor, four volumes, touch interface, forced
// language): the options file in the user folder, the overrides, the script built-ins that change them,
// the patch archives of the user folder and the rules that choose between windowed and full screen.
//
// The option values live in the application's shared values (MGameValues), so that scripts read and
// write them through the bound Option_* variables. The file is written whole under a temporary name and
// renamed into place; every key and value it holds is checked when it is read.
#pragma once

#include <string>
#include <vector>

#include "core/game_path.h"
#include "core/value.h"
#include "engine/engine_variables.h"

/// Overrides of options (−1: none).
struct MOptionOverrides {
  int fullScreen = -1;
  int aspectRatio = -1;
  int hardwareCursor = -1;
};

/// Longest forced-language text kept (language codes are short: "en", "pt_br").
constexpr size_t kForcedLanguageMax = 31;
/// Largest options file read; a larger one is not an options file and leaves the defaults.
constexpr size_t kOptionsFileMax = 65536;

/// Sets the option defaults: full screen 1, aspect ratio 0, hardware cursor 0, volumes 0.7, forced
/// full screen 0, no forced language.
void MSetDefaultOptions(MGameValues* values);

/// Reads the lines of an options file into `values` ("key=value", keys compared exactly; integer keys
/// clamped to their range, volumes to 0..1, malformed numbers read as 0; unknown keys, lines without "="
/// and forced languages that are no language code are skipped, the last with a log line). `touch` is
/// switched on by a touch value above 0.5 and never off.
void MReadOptionsText(const char* text, MGameValues* values, bool* touch);

/// The overrides step of loading: touch on makes the hardware-cursor override 0; a BuildForceAspectRatio
/// of 0 or more (`forceAspectRatio`, NaN for none) becomes the aspect-ratio override; then every override
/// of 0 or more replaces its option (the hardware cursor becomes 1 − override).
void MApplyOptionOverrides(MGameValues* values, MOptionOverrides* overrides, bool touch, double forceAspectRatio);

/// The options file's text: the seven values in order, CR LF line ends, the forced language when set.
std::string MFormatOptions(const MGameValues& values);

/// Loads the options file at `path` (a missing or unreadable one leaves the values as they are), then
/// applies the overrides and logs the result (level 3, "Game"). Returns whether the file was read.
bool MLoadOptions(const std::string& path, MGameValues* values, MOptionOverrides* overrides, bool* touch,
                  double forceAspectRatio);
/// Writes the options file whole through a temporary file; a failure is logged (level 1, "Game") and
/// leaves the previous file untouched.
bool MSaveOptions(const std::string& path, const MGameValues& values);

/// Mounts "<userFolder>/data_NNNN.pak" for NNNN from max(1, minVersion) to 999 where the file can be
/// opened, skipping names already in `mounted`, and appends "data_NNNN" for each to `mounted`. A
/// non-number or non-finite `minVersion` counts as 1. Returns how many were mounted now.
int MMountPatchArchives(const std::string& userFolder, double minVersion, std::vector<std::string>* mounted);

/// Full screen wanted: the override when it is 1 or more, windowed when it is 0, otherwise the option
/// above 0.
bool MFullScreenWanted(int fullScreenOverride, const MValue& fullScreenOption);

/// What a set_option_* built-in stores for the integer options: the override when it is 0 or more,
/// else `n` rounded half away from zero (0 when not a finite number). `invert` stores 1 − override
/// (the hardware cursor).
MValue MOptionFromScript(int optionOverride, const MValue& n, bool invert);
/// What set_option_*_volume stores: the number clamped to 0..1 (0 when not a finite number).
MValue MVolumeFromScript(const MValue& x);

/// The desktop size used by the display rules: the hook's answer when one is installed (tests fake
/// desktops with it), else the desktop mode of display 0. False when it cannot be read.
using MDesktopSizeFn = bool (*)(int* width, int* height);
void MSetDesktopSizeHook(MDesktopSizeFn fn);
bool MDesktopSize(int* width, int* height);

/// Re-check display: forced full screen becomes 0; when a window of `width` x `height` does not fit the
/// desktop and full screen is not wanted, the full-screen option and forced full screen become 1.
/// Returns whether full screen was forced.
bool MRecheckDisplay(int width, int height, int fullScreenOverride, MGameValues* values);

/// Installs the options built-ins (set_option_*, check_fullscreen_mode, load_options, save_options),
/// acting on the application object.
void MInstallOptionBuiltins();
