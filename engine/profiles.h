// MProfiles: the player's profiles and their savegame files. Up to five profiles are named in the
// profile list ("profiles.sav"); each has a base file ("NAME.profile") holding its "?" variables (and,
// without in-game saves, its game state) and up to 99 in-game saves ("NAME_3.profile"). There is no open
// file between operations: each reads or writes whole files through MSaveStream and engine/save_files.h.
//
// Profile file layout after the header: the offset of the variables section and a checkpoint; the
// game-state section (MGameStateSync), or the kept bytes of an earlier one; the variables section ended by
// a checkpoint; the offset of the game-state section (0 when there is none) and a checkpoint.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/value.h"

class MArray;
class MEngineValues;
class MGameStateSync;
class MSaveStream;
class MScript;
class MScriptSystem;

/// Where and how profiles are kept (from the project settings and the application).
struct MProfileSettings {
  std::string folder;                 // the user folder (forward slashes, no trailing slash)
  std::string listExt = "sav";        // BuildProfilesListExt
  std::string saveExt = "profile";    // BuildSavegameExt
  bool ingameSaves = false;           // BuildSupportIngameSaves
  bool backgroundSaves = false;       // BuildBackgroundSaves
};

/// Sections of a profile file chosen by a save or load.
enum MProfileSections : int {
  kProfileVariables = 1,
  kProfileGameState = 2,
  kProfileKeepGameState = 4,  // keep the game-state section stored in the file as it is
};

/// Save requests carried out by the game tick.
enum MProfileRequest : int { kProfileRequestNone = 0, kProfileRequestFull = 1, kProfileRequestVariables = 2 };

/// Where the sections of a profile file lie, as read from it.
struct MProfileFileLayout {
  int format = 0;
  int content = 0;
  uint32_t random = 0;
  size_t size = 0;
  size_t variablesOffset = 0;   // where the variables section begins
  size_t gameStateOffset = 0;   // where the game-state section begins (0: none)
  size_t gameStateEnd = 0;      // where it ends (the variables offset)
};

class MProfiles {
 public:
  static constexpr int kMaxProfiles = 5;
  static constexpr int kMaxSubSlots = 99;
  /// Where the game-state section of every profile file begins.
  static constexpr size_t kGameStateStart = 24;

  /// Profiles of the main module of `scripts` (its "Profile_names[]" array, its "?" variables).
  MProfiles(MScriptSystem* scripts, MProfileSettings settings);
  ~MProfiles();
  MProfiles(const MProfiles&) = delete;
  MProfiles& operator=(const MProfiles&) = delete;

  /// The engine's values holding Profile_index, Profile_sub_index and Profile_version (bound script
  /// variables; not owned); without them (null) the profiles keep their own.
  void BindValues(MEngineValues* values) { m_values = values; }
  /// Profile_index, Profile_sub_index and Profile_version.
  MValue& IndexValue();
  MValue& SubIndexValue();
  MValue& VersionValue();
  /// The game-state section's writer and reader (not owned; null: profile files carry no game state).
  void SetGameStateSync(MGameStateSync* sync) { m_sync = sync; }
  const MProfileSettings& Settings() const { return m_settings; }

  // ---- paths

  /// "<folder>/profiles.<listExt>".
  std::string ListPath() const;
  /// "<folder>/game.<listExt>".
  std::string PropertiesPath() const;
  /// The file of profile `slot` (1-5) and sub-slot `sub` (0: the base file, 1-99: an in-game save), from
  /// the slot's entry of Profile_names[]. False when the slot has no file: the entry is not a text of
  /// letters and digits only, or a number is out of range.
  bool ProfilePath(int slot, int sub, std::string* path) const;
  /// True for a profile name that has files: a non-empty text of ASCII letters and digits only.
  static bool IsFileName(const char* name);

  // ---- the operations of the built-ins

  /// Reads the profile list and checks every named profile; sets and returns LoadProfilesResult: 0 ok,
  /// -1 no list, -2 list unreadable or too old, -3 a profile was dropped.
  int LoadProfileList();
  /// Writes the profile list. Returns success.
  bool SaveProfileList();
  /// Removes the list and every "*.<saveExt>" file of the user folder (with their kept copies).
  void ResetProfiles();
  /// Removes the files of profile `slot` for sub-slots 0-99 and their kept copies.
  void DeleteProfile(int slot);
  /// Saves profile `slot` with the sections chosen: variables only keeps the game state already stored;
  /// with the game state, a full save (the base file, or the base file's variables and the in-game file
  /// of Profile_sub_index). Profile_version becomes 120. Returns success (a background write counts as
  /// success once queued).
  bool SaveProfileState(int slot, int sections);
  /// What `save_profile_state n` does: without background saves first a quick save (variables, the
  /// stored game state kept), else or when that fails a full save.
  bool SaveSlot(int slot);
  /// Resets the "?" variables, then loads the sections chosen of profile `slot`; sets and returns
  /// LoadResult: 0 ok, -1 file missing, -2 unreadable or refused.
  int LoadProfileState(int slot, int sections);
  /// Reads the "?" variables of profile `slot`'s base file without changing the game: each becomes the
  /// member of `into` named without its "?" (when `into` is given). Returns success.
  bool GetProfileInfo(int slot, MArray* into);
  /// Empties every variable and array of the main module named "?" and a lower-case letter.
  void ResetProfileVariables();

  // ---- requests carried out by the game tick

  void Request(int request) { if (request > m_request) m_request = request; }
  int PendingRequest() const { return m_request; }
  void ClearRequest() { m_request = kProfileRequestNone; }

  // ---- files (tools and tests)

  /// Builds the bytes of a profile file with the sections chosen; `kept` holds the scrambled game-state
  /// section to keep (kProfileKeepGameState). False when the stream failed.
  bool BuildProfileFile(int sections, const std::vector<uint8_t>* kept, std::vector<uint8_t>* bytes);
  /// Reads the header and offsets of a profile file; false (with `*why`) when they are not sound.
  static bool ReadLayout(MSaveStream& stream, MProfileFileLayout* layout, std::string* why);
  /// Reads the sections chosen of a profile file's bytes into the game (or, with `inspect`, only
  /// checks them: the variables into a scratch context, the game state without resolving references).
  bool ReadProfileFile(const std::vector<uint8_t>& bytes, int sections, bool inspect, int* format);
  /// Reads a profile list's bytes; with `apply` the names and the current profile are taken over. False
  /// when the list is not sound.
  bool ReadProfileList(const std::vector<uint8_t>& bytes, bool apply);
  /// Checks a profile file's bytes as a whole (header, offsets, every section and checkpoint).
  bool CheckProfileFile(const std::vector<uint8_t>& bytes);

  /// The current profile (Profile_index) and sub-slot (Profile_sub_index).
  int Index();
  int SubIndex();

 private:
  MScript* Main() const;
  MArray* Names() const;
  void SetResult(const char* variable, int value);
  bool WriteFile(const std::string& path, std::vector<uint8_t> bytes);
  bool CheckProfile(int slot);

  MScriptSystem* m_scripts;
  MProfileSettings m_settings;
  MGameStateSync* m_sync = nullptr;
  MEngineValues* m_values = nullptr;
  MValue m_ownIndex;
  MValue m_ownSubIndex;
  MValue m_ownVersion;
  int m_request = kProfileRequestNone;
};
