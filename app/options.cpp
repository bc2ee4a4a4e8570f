/*
 * Keeps the player's options in the shared MGameValues. MSetDefaultOptions seeds them;
 * MLoadOptions reads the key=value file through MReadOptionsText and then lays the command-line
 * overrides over the result with MApplyOptionOverrides. MSaveOptions writes MFormatOptions' text
 * back through MWriteFileAtomic. Script built-ins, registered by MInstallOptionBuiltins, change
 * the same values on the MGame instance, and the overrides win there too. Patch archives numbered
 * data_NNNN are mounted from the user folder. A window that does not fit the desktop can force
 * full screen; the desktop size comes from SDL unless a hook replaces it.
 */
#include "app/options.h"

#include <SDL.h>
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/game.h"
#include "assets/number_parse.h"
#include "assets/resource_archive.h"
#include "core/atomic_file.h"
#include "core/log.h"
#include "core/names.h"
#include "engine/engine.h"
#include "engine/localization.h"
#include "render/viewport.h"
#include "script/builtins.h"

namespace {

// Log category for every message written from this file.
const char* const kCategory = "Game";

// Null until MSetDesktopSizeHook installs a function; while null, MDesktopSize asks SDL.
MDesktopSizeFn gDesktopHook = nullptr;

double Clamp(double x, double lo, double hi) { return x < lo ? lo : x > hi ? hi : x; }

// A forced language is a short code of letters, digits, "_" and "-".
bool IsLanguageCode(const char* text, size_t length) {
  // Codes of 1 to kForcedLanguageMax characters pass; an empty code is refused here and handled
  // separately by the callers.
  if (length == 0 || length > kForcedLanguageMax) return false;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Non-numbers, NaN and infinities all read as 0, so formatting and rounding never see them.
double NumberOrZero(const MValue& v) { return v.IsNumber() && std::isfinite(v.number) ? v.number : 0.0; }

}  // namespace

void MSetDefaultOptions(MGameValues* values) {
  MGameValues& v = *values;
  v[kGvOptionFullscreenMode] = MValue::Number(1);
  v[kGvForcedFullscreenMode] = MValue::Number(0);
  v[kGvOptionAspectRatio] = MValue::Number(0);
  v[kGvOptionHardwareCursor] = MValue::Number(0);
  v[kGvOptionMusicVolume] = MValue::Number(0.7);
  v[kGvOptionAmbientVolume] = MValue::Number(0.7);
  v[kGvOptionSoundVolume] = MValue::Number(0.7);
  v[kGvOptionVoiceVolume] = MValue::Number(0.7);
  // An empty value means no forced language, and MFormatOptions then writes no forced_language
  // line.
  v[kGvOptionForcedLanguage] = MValue();
}

void MReadOptionsText(const char* text, MGameValues* values, bool* touch) {
  if (!text) return;
  MGameValues& v = *values;
  const char* line = text;
  while (*line) {
    // Each line runs to the next CR or LF. Lines without '=' are skipped, and the skip at the
    // bottom eats every run of line-end bytes, so CR LF, lone LF and blank lines all work.
    const char* end = line + std::strcspn(line, "\r\n");
    const char* eq = static_cast<const char*>(std::memchr(line, '=', size_t(end - line)));
    if (eq) {
      // Key and value are taken as they stand with no trimming, so "music = 0.5" has the key
      // "music " and is ignored.
      const std::string key(line, size_t(eq - line));
      const std::string value(eq + 1, size_t(end - eq - 1));
      const char* number = value.c_str();
      // The parsed number is clamped after parsing, so a fullscreen value that parses to 5 is
      // stored as 2.
      auto integer = [&](int id, int hi) { v[id] = MValue::Number(Clamp(MParseInteger(number), 0, hi)); };
      auto volume = [&](int id) { v[id] = MValue::Number(Clamp(MParseDouble(number), 0.0, 1.0)); };
      if (key == "fullscreen") {
        integer(kGvOptionFullscreenMode, 2);
      } else if (key == "aspectratio") {
        integer(kGvOptionAspectRatio, 2);
      } else if (key == "hardware_cursor") {
        integer(kGvOptionHardwareCursor, 1);
      } else if (key == "music") {
        volume(kGvOptionMusicVolume);
      } else if (key == "ambient") {
        volume(kGvOptionAmbientVolume);
      } else if (key == "sfx") {
        volume(kGvOptionSoundVolume);
      } else if (key == "voice") {
        volume(kGvOptionVoiceVolume);
      } else if (key == "touch") {
        // A touch value never switches touch off; the caller's flag keeps whatever was true
        // before.
        if (MParseDouble(number) > 0.5) *touch = true;
      } else if (key == "forced_language") {
        if (value.empty())
          v[kGvOptionForcedLanguage] = MValue();
        else if (IsLanguageCode(value.data(), value.size()))
          v[kGvOptionForcedLanguage] = MValue::Text(Intern(value.c_str()));
        else
          MLog(kLogError, kCategory, "options: forced_language '%.40s' is no language code; ignored", value.c_str());
      }
    }
    // The loop ends at the text's terminating zero, so a zero byte inside the text ends reading
    // there.
    line = end;
    while (*line == '\r' || *line == '\n') ++line;
  }
}

void MApplyOptionOverrides(MGameValues* values, MOptionOverrides* overrides, bool touch, double forceAspectRatio) {
  MGameValues& v = *values;
  // Override 0 becomes option value 1 on the last line here, because the hardware-cursor option
  // stores 1 − override.
  if (touch) overrides->hardwareCursor = 0;
  // NaN or a negative value means no forced aspect ratio. The value is written into *overrides
  // itself, so later readers of that struct see it as an override.
  if (std::isfinite(forceAspectRatio) && forceAspectRatio >= 0.0) overrides->aspectRatio = MRoundToInt(forceAspectRatio);
  // Only overrides of 0 or more replace what the file gave; the default −1 leaves the file's
  // value.
  if (overrides->fullScreen >= 0) v[kGvOptionFullscreenMode] = MValue::Number(overrides->fullScreen);
  if (overrides->aspectRatio >= 0) v[kGvOptionAspectRatio] = MValue::Number(overrides->aspectRatio);
  if (overrides->hardwareCursor >= 0) v[kGvOptionHardwareCursor] = MValue::Number(1 - overrides->hardwareCursor);
}

std::string MFormatOptions(const MGameValues& v) {
  char text[512];
  // Keys come in a fixed order and volumes are rounded to three decimals, so 0.7 is written as
  // 0.700.
  int n = snprintf(text, sizeof text,
                   "fullscreen=%d\r\naspectratio=%d\r\nhardware_cursor=%d\r\nmusic=%.3f\r\nambient=%.3f\r\nsfx=%.3f\r\nvoice=%.3f\r\n",
                   MRoundToInt(NumberOrZero(v[kGvOptionFullscreenMode])), MRoundToInt(NumberOrZero(v[kGvOptionAspectRatio])),
                   MRoundToInt(NumberOrZero(v[kGvOptionHardwareCursor])), NumberOrZero(v[kGvOptionMusicVolume]),
                   NumberOrZero(v[kGvOptionAmbientVolume]), NumberOrZero(v[kGvOptionSoundVolume]),
                   NumberOrZero(v[kGvOptionVoiceVolume]));
  // A negative result from snprintf leaves the text empty rather than reading the buffer.
  std::string out(text, n > 0 ? size_t(n) : 0);
  // A language a script set is written only when it reads back as one.
  if (const MName* language = ToName(v[kGvOptionForcedLanguage])) {
    if (IsLanguageCode(language->Text(), language->Length())) out += "forced_language=" + std::string(language->Text()) + "\r\n";
  }
  return out;
}

bool MLoadOptions(const std::string& path, MGameValues* values, MOptionOverrides* overrides, bool* touch,
                  double forceAspectRatio) {
  bool read = false;
  if (FILE* file = fopen(path.c_str(), "rbe")) {
    // The buffer holds one byte more than the cap, so getting more than kOptionsFileMax bytes
    // proves the file too large without a separate size query. For example, a 65537-byte file
    // fills the buffer and is refused.
    std::string text(kOptionsFileMax + 1, '\0');
    const size_t got = fread(&text[0], 1, text.size(), file);
    fclose(file);
    if (got > kOptionsFileMax) {
      MLog(kLogError, kCategory, "options: %s is larger than %zu bytes; the defaults stay", path.c_str(), kOptionsFileMax);
    } else {
      // The buffer starts zero-filled and is cut back to the bytes read, so c_str() ends exactly
      // at the file's end.
      text.resize(got);
      MReadOptionsText(text.c_str(), values, touch);
      read = true;
    }
  }
  // Overrides are applied even when no file was read, so command-line choices hold on a first run.
  MApplyOptionOverrides(values, overrides, *touch, forceAspectRatio);
  const MGameValues& v = *values;
  MLog(kLogDiagnostic, kCategory, "fullscreen=%d, aspectratio=%d, hardware_cursor=%d, music=%.3f, ambient=%.3f, sfx=%.3f, voice=%.3f",
       MRoundToInt(NumberOrZero(v[kGvOptionFullscreenMode])), MRoundToInt(NumberOrZero(v[kGvOptionAspectRatio])),
       MRoundToInt(NumberOrZero(v[kGvOptionHardwareCursor])), NumberOrZero(v[kGvOptionMusicVolume]),
       NumberOrZero(v[kGvOptionAmbientVolume]), NumberOrZero(v[kGvOptionSoundVolume]), NumberOrZero(v[kGvOptionVoiceVolume]));
  return read;
}

bool MSaveOptions(const std::string& path, const MGameValues& values) {
  const std::string text = MFormatOptions(values);
  if (MWriteFileAtomic(path, text.data(), text.size())) return true;
  MLog(kLogError, kCategory, "options: cannot write %s: %s", path.c_str(), std::strerror(errno));
  return false;
}

int MMountPatchArchives(const std::string& userFolder, double minVersion, std::vector<std::string>* mounted) {
  if (userFolder.empty()) return 0;
  // minVersion 12 starts at data_0012, and values below 1 or non-finite ones start at 1. A
  // minVersion above 999 clamps to 1000, so the loop below runs zero times.
  int first = std::isfinite(minVersion) ? MRoundToInt(Clamp(minVersion, 1.0, 1000.0)) : 1;
  int count = 0;
  for (int n = first; n <= 999; ++n) {
    char name[32];
    // "%.4d" pads to four digits, so 7 gives "data_0007".
    snprintf(name, sizeof name, "data_%.4d", n);
    bool known = false;
    for (const std::string& m : *mounted) known = known || m == name;
    if (known) continue;  // mounted by an earlier engine: mounting it again would only stack copies
    const std::string path = userFolder + "/" + name + ".pak";
    // Opening the file first lets missing numbers be skipped before MAddResourceArchive is tried.
    // An archive that fails to mount is not added to `mounted`, so a later call tries it again.
    FILE* probe = fopen(path.c_str(), "rbe");
    if (!probe) continue;
    fclose(probe);
    if (MAddResourceArchive(path.c_str(), kResourceQuiet, MPakPassword().c_str()) != kResourceOk) continue;
    // The name is recorded without ".pak", which is the form the check above compares against.
    mounted->push_back(name);
    ++count;
  }
  return count;
}

bool MFullScreenWanted(int fullScreenOverride, const MValue& fullScreenOption) {
  // A negative override defers to the option; NumberOrZero makes a missing or non-numeric option
  // mean windowed.
  if (fullScreenOverride >= 1) return true;
  if (fullScreenOverride == 0) return false;
  return NumberOrZero(fullScreenOption) > 0.0;
}

MValue MOptionFromScript(int optionOverride, const MValue& n, bool invert) {
  if (optionOverride >= 0) return MValue::Number(invert ? 1 - optionOverride : optionOverride);
  return MValue::Number(MRoundToInt(NumberOrZero(n)));
}

MValue MVolumeFromScript(const MValue& x) { return MValue::Number(Clamp(NumberOrZero(x), 0.0, 1.0)); }

void MSetDesktopSizeHook(MDesktopSizeFn fn) { gDesktopHook = fn; }

bool MDesktopSize(int* width, int* height) {
  if (gDesktopHook) return gDesktopHook(width, height);
  SDL_DisplayMode mode{};
  // SDL reports success with 0; only display 0 is consulted.
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
  *width = mode.w;
  *height = mode.h;
  return true;
}

bool MRecheckDisplay(int width, int height, int fullScreenOverride, MGameValues* values) {
  MGameValues& v = *values;
  // Forced full screen is reset first, so an earlier forcing does not stick once the window fits.
  v[kGvForcedFullscreenMode] = MValue::Number(0);
  int dw = 0, dh = 0;
  // A desktop size that cannot be read, or a zero one, counts as not fitting.
  const bool fits = MDesktopSize(&dw, &dh) && dw > 0 && dh > 0 && MDesktopFits(dw, dh, width, height);
  // Override 0 (windowed) does not prevent forcing: MFullScreenWanted is false then, so a window
  // that does not fit still switches to full screen.
  if (fits || MFullScreenWanted(fullScreenOverride, v[kGvOptionFullscreenMode])) return false;
  v[kGvOptionFullscreenMode] = MValue::Number(1);
  v[kGvForcedFullscreenMode] = MValue::Number(1);
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// Built-ins

namespace {

// Missing arguments read as one static default MValue, so a built-in called with too few arguments
// never indexes past args.
const MValue& Arg(int argc, const MValue* args, int i) {
  static const MValue none;
  return i < argc ? args[i] : none;
}

// Null when no game instance exists; the built-ins then do nothing.
MGameValues* Values() {
  MGame* game = MGame::Instance();
  return game ? &game->EngineCarry().values : nullptr;
}

void SetFullscreenMode(MScriptMachine&, int argc, const MValue* args) {
  MGame* game = MGame::Instance();
  if (!game) return;
  game->EngineCarry().values[kGvOptionFullscreenMode] =
      MOptionFromScript(game->OptionOverrides().fullScreen, Arg(argc, args, 0), false);
  // The display is re-applied at once, so the script sees the new mode without calling
  // check_fullscreen_mode.
  game->ApplyDisplayOptions();
}

void SetAspectRatio(MScriptMachine&, int argc, const MValue* args) {
  MGame* game = MGame::Instance();
  if (!game) return;
  MValue value = MOptionFromScript(game->OptionOverrides().aspectRatio, Arg(argc, args, 0), false);
  // Clamped to 0..2, the same range the options file allows.
  value.number = Clamp(value.number, 0, 2);
  game->EngineCarry().values[kGvOptionAspectRatio] = value;
  game->ApplyDisplayOptions();
}

void SetHardwareCursor(MScriptMachine&, int argc, const MValue* args) {
  MGame* game = MGame::Instance();
  if (!game) return;
  // `invert` is true because the option stores the opposite of the override; an override of 1
  // stores 0.
  MValue value = MOptionFromScript(game->OptionOverrides().hardwareCursor, Arg(argc, args, 0), true);
  value.number = Clamp(value.number, 0, 1);
  game->EngineCarry().values[kGvOptionHardwareCursor] = value;
}

template <int kId>
void SetVolume(MScriptMachine&, int argc, const MValue* args) {
  // One instance is made per volume id, so a single function body serves all four volume
  // built-ins.
  if (MGameValues* v = Values()) (*v)[kId] = MVolumeFromScript(Arg(argc, args, 0));
}

void SetForcedLanguage(MScriptMachine&, int argc, const MValue* args) {
  MGameValues* v = Values();
  const MName* text = ToName(Arg(argc, args, 0));
  if (!v || !text) return;
  const char* code = text->Text();
  // An empty name (clearing the choice) and "en" are accepted without asking the engine. Any other
  // code must be supported by the engine's localization and also be a valid code, so it can be
  // written to the file.
  bool ok = text->Length() == 0 || std::strcmp(code, "en") == 0;
  if (!ok) {
    MEngine* engine = MEngine::Get();
    ok = engine && engine->Localization().IsSupported(code) && IsLanguageCode(code, text->Length());
  }
  if (ok) (*v)[kGvOptionForcedLanguage] = text->Length() ? Arg(argc, args, 0).Plain() : MValue();
}

void CheckFullscreenMode(MScriptMachine&, int, const MValue*) {
  if (MGame* game = MGame::Instance()) game->ApplyDisplayOptions();
}

void LoadOptionsBuiltin(MScriptMachine&, int, const MValue*) {
  if (MGame* game = MGame::Instance()) game->LoadOptions();
}

void SaveOptionsBuiltin(MScriptMachine&, int, const MValue*) {
  if (MGame* game = MGame::Instance()) game->SaveOptions();
}

}  // namespace

// Each name is bound to its handler through MSetForwardedBuiltin; the handlers look up the MGame
// instance when they run, not at install time.
void MInstallOptionBuiltins() {
  MSetForwardedBuiltin("set_option_fullscreen_mode", SetFullscreenMode);
  MSetForwardedBuiltin("set_option_aspect_ratio", SetAspectRatio);
  MSetForwardedBuiltin("set_option_hardware_cursor", SetHardwareCursor);
  MSetForwardedBuiltin("set_option_music_volume", SetVolume<kGvOptionMusicVolume>);
  MSetForwardedBuiltin("set_option_ambient_volume", SetVolume<kGvOptionAmbientVolume>);
  MSetForwardedBuiltin("set_option_sound_volume", SetVolume<kGvOptionSoundVolume>);
  MSetForwardedBuiltin("set_option_voice_volume", SetVolume<kGvOptionVoiceVolume>);
  MSetForwardedBuiltin("set_option_forced_language", SetForcedLanguage);
  MSetForwardedBuiltin("check_fullscreen_mode", CheckFullscreenMode);
  MSetForwardedBuiltin("load_options", LoadOptionsBuiltin);
  MSetForwardedBuiltin("save_options", SaveOptionsBuiltin);
}
