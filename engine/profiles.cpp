// The profile list and the profile files.
#include "engine/profiles.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <random>

#include "core/array.h"
#include "core/log.h"
#include "core/names.h"
#include "core/system.h"
#include "engine/engine_variables.h"
#include "engine/game_state_sync.h"
#include "engine/save_files.h"
#include "script/save_stream.h"
#include "script/script.h"
#include "script/script_save.h"
#include "script/script_system.h"
#include "script/script_value.h"

namespace {

const char* const kCategory = "Savegame";

MName* g_loadResult;
MName* g_loadProfilesResult;
MName* g_profileNames;
MName* g_scratchScene;

// Interns the four names once: a non-null g_loadResult means the work is done, so every later
// MProfiles construction returns at once.
void InternWords() {
  if (g_loadResult) return;
  g_loadResult = InternPermanent("LoadResult");
  g_loadProfilesResult = InternPermanent("LoadProfilesResult");
  g_profileNames = InternPermanent("Profile_names[]");
  g_scratchScene = InternPermanent("__saved_profile__");
}

// Keeps the low 28 bits of a word from std::random_device; the result goes into each new file
// header written by this file.
uint32_t NewRandomWord() {
  static std::random_device device;
  return static_cast<uint32_t>(device()) & 0x0FFFFFFFu;
}

// Maps a script value to a slot number: a non-number or a value outside ±1000000 gives 0, which
// ProfilePath and the list code treat as no slot.
int SlotOf(const MValue& v) {
  if (!v.IsNumber()) return 0;
  const int64_t n = ToInteger(v);
  return n < -1000000 || n > 1000000 ? 0 : static_cast<int>(n);
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Adapter for the check callback of MReadSaveFile: `user` must be the MProfiles passed alongside
// it, and the whole file is verified through CheckProfileFile.
bool CheckFile(const std::vector<uint8_t>& bytes, void* user) {
  return static_cast<MProfiles*>(user)->CheckProfileFile(bytes);
}

struct ListCheck {
  MProfiles* profiles;
};

}  // namespace

MProfiles::MProfiles(MScriptSystem* scripts, MProfileSettings settings)
    : m_scripts(scripts), m_settings(std::move(settings)) {
  InternWords();
  // The own values start at 0, so Index() and SubIndex() read 0 (no profile, base file) until
  // BindValues supplies the engine's values.
  m_ownIndex = MakeNumber(0);
  m_ownSubIndex = MakeNumber(0);
  m_ownVersion = MakeNumber(0);
}

MProfiles::~MProfiles() = default;

// With bound engine values the script-visible variables are read and written; otherwise the
// private copies are used, so callers never need to check which one is active.
MValue& MProfiles::IndexValue() { return m_values ? (*m_values)[kEvProfileIndex] : m_ownIndex; }
MValue& MProfiles::SubIndexValue() { return m_values ? (*m_values)[kEvProfileSubIndex] : m_ownSubIndex; }
MValue& MProfiles::VersionValue() { return m_values ? (*m_values)[kEvProfileVersion] : m_ownVersion; }

MScript* MProfiles::Main() const { return m_scripts ? m_scripts->Global() : nullptr; }

MArray* MProfiles::Names() const {
  MScript* main = Main();
  return main ? main->Array(kRowVariable, g_profileNames, true) : nullptr;
}

int MProfiles::Index() { return SlotOf(IndexValue()); }
int MProfiles::SubIndex() { return SlotOf(SubIndexValue()); }

void MProfiles::SetResult(const char* variable, int value) {
  MScript* main = Main();
  if (!main) return;
  // Any variable name other than "LoadResult" is written to LoadProfilesResult.
  MName* name = std::strcmp(variable, "LoadResult") == 0 ? g_loadResult : g_loadProfilesResult;
  main->Entry(kRowVariable, name, true)->value = MakeNumber(value);
}

// ---------------------------------------------------------------------------------------------------------
// Paths

std::string MProfiles::ListPath() const { return m_settings.folder + "/profiles." + m_settings.listExt; }
std::string MProfiles::PropertiesPath() const { return m_settings.folder + "/game." + m_settings.listExt; }

bool MProfiles::IsFileName(const char* name) {
  if (!name || !*name) return false;
  for (const char* p = name; *p; ++p) {
    const char c = *p;
    // Only ASCII letters and digits pass; an underscore is refused, so no name can take the NAME_3
    // shape of another profile's in-game file, and "." or "/" can never leave the folder.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

bool MProfiles::ProfilePath(int slot, int sub, std::string* path) const {
  // Slot 1-5 and sub 0-99 are enforced here, so every caller can loop over wider ranges and rely
  // on a false result.
  if (slot < 1 || slot > kMaxProfiles || sub < 0 || sub > kMaxSubSlots || m_settings.folder.empty()) return false;
  MArray* names = Names();
  if (!names) return false;
  MName* name = ToName(names->Get(slot));
  if (!name || !IsFileName(name->Text())) return false;
  *path = m_settings.folder + "/" + name->Text();
  // With folder "u", name "Ana" and saveExt "profile": sub 0 gives "u/Ana.profile" and sub 3 gives
  // "u/Ana_3.profile".
  if (sub > 0) *path += "_" + std::to_string(sub);
  *path += "." + m_settings.saveExt;
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// Profile files

bool MProfiles::BuildProfileFile(int sections, const std::vector<uint8_t>* kept, std::vector<uint8_t>* bytes) {
  MSaveStream out(m_scripts);
  out.WriteHeader(NewRandomWord());
  // The game-state section is built apart first: the variables offset before it must be known.
  MSaveStream section(m_scripts, kGameStateStart);
  bool hasState = false;
  if ((sections & kProfileGameState) && m_sync) {
    if (!m_sync->SyncGameState(section)) {
      MLog(kLogError, kCategory, "The game state could not be saved");
      return false;
    }
    // A section always ends at a checkpoint, so it can be kept as it is by a later save.
    if (!section.ChecksumFresh()) section.Checkpoint();
    hasState = true;
  } else if ((sections & kProfileKeepGameState) && kept && !kept->empty()) {
    hasState = true;
  }
  // The game-state size comes from the freshly built section or from the kept bytes. For example,
  // a 300-byte section puts the variables offset at 24 + 300 = 324. Without game state the
  // variables start right at 24.
  const size_t stateSize = !hasState ? 0 : (sections & kProfileGameState) && m_sync ? section.Bytes().size() : kept->size();
  int32_t variablesOffset = static_cast<int32_t>(kGameStateStart + stateSize);
  out.SyncInt32(&variablesOffset);
  out.Checkpoint();
  if (hasState) {
    if ((sections & kProfileGameState) && m_sync) out.Append(section);
    else out.AppendScrambled(kept->data(), kept->size());
  }
  if (sections & kProfileVariables) {
    SyncScriptVariables(out, Main(), kSaveProfileVariables);
  } else {
    // Without variables, only a null name is written as the end mark, giving the smallest
    // variables section that ReadLayout accepts.
    MName* end = nullptr;
    out.SyncText(&end);
  }
  out.Checkpoint();
  // The trailing offset is 24 when a game-state section was written, else 0; ReadLayout checks
  // this pair against the leading variables offset.
  int32_t stateOffset = hasState ? static_cast<int32_t>(kGameStateStart) : 0;
  out.SyncInt32(&stateOffset);
  out.Checkpoint();
  if (out.Failed()) return false;
  *bytes = out.TakeBytes();
  return true;
}

bool MProfiles::ReadLayout(MSaveStream& s, MProfileFileLayout* layout, std::string* why) {
  if (!s.ReadHeader(why)) return false;
  *layout = MProfileFileLayout();
  layout->format = s.FormatVersion();
  layout->content = s.ContentVersion();
  layout->random = s.HeaderRandom();
  layout->size = s.FileSize();
  int32_t variables = 0;
  s.SyncInt32(&variables);
  if (!s.Checkpoint()) {
    if (why) *why = "the variables offset does not match its checksum";
    return false;
  }
  // The smallest variables section is its end mark and checkpoint; the game-state offset and its
  // checkpoint close the file.
  const size_t size = layout->size;
  // For a file of size 100, the variables offset must lie between 24 and 87. The last 8 bytes are
  // the trailing offset and its checkpoint, and at least 5 bytes are needed before them for the
  // smallest variables section.
  if (variables < int32_t(kGameStateStart) || size < 8 + 5 || size_t(variables) > size - 8 - 5) {
    if (why) *why = "the variables offset lies outside the file";
    s.Fail();
    return false;
  }
  int32_t state = 0;
  // The trailing offset always sits 8 bytes before the end of the file, whatever the sections
  // hold.
  s.Seek(size - 8);
  s.SyncInt32(&state);
  if (!s.Checkpoint()) {
    if (why) *why = "the game-state offset does not match its checksum";
    return false;
  }
  // The only sound pairs are: state 24 with any valid variables offset, or state 0 with variables
  // at exactly 24, meaning no bytes lie between the header block and the variables.
  if ((state != 0 && state != int32_t(kGameStateStart)) || (state == 0 && variables != int32_t(kGameStateStart))) {
    if (why) *why = "the game-state offset is not sound";
    s.Fail();
    return false;
  }
  layout->variablesOffset = size_t(variables);
  layout->gameStateOffset = size_t(state);
  // The game-state section runs up to the variables offset; with no section the end stays 0.
  layout->gameStateEnd = state ? size_t(variables) : 0;
  return true;
}

bool MProfiles::ReadProfileFile(const std::vector<uint8_t>& bytes, int sections, bool inspect, int* format) {
  MSaveStream s(m_scripts, bytes);
  // In inspect mode references are not resolved, so a check never touches live game objects.
  s.resolveReferences = !inspect;
  MProfileFileLayout layout;
  std::string why;
  if (!ReadLayout(s, &layout, &why)) {
    MLog(kLogError, kCategory, "Profile file refused: %s", why.c_str());
    return false;
  }
  if (format) *format = layout.format;
  // The variables come first: the game state's reading looks at ?reset_state.
  if (sections & kProfileVariables) {
    s.Seek(layout.variablesOffset);
    if (inspect) {
      // The scratch script takes the variables, so a check leaves the main module unchanged.
      MScript scratch(m_scripts, g_scratchScene, std::string());
      SyncScriptVariables(s, &scratch, kSaveProfileVariables);
    } else {
      SyncScriptVariables(s, Main(), kSaveProfileVariables);
    }
    // The variables section must end exactly where the trailing offset begins; any leftover or
    // missing byte refuses the file.
    if (!s.Checkpoint() || s.Position() != layout.size - 8) {
      MLog(kLogError, kCategory, "Profile file refused: the variables section is damaged");
      return false;
    }
  }
  if ((sections & kProfileGameState) && layout.gameStateOffset) {
    bool ok;
    if (m_sync) {
      s.Seek(layout.gameStateOffset);
      // The game state is read under the header's content version, and the stream is then put back
      // to the format version.
      s.SetVersion(layout.content);
      // A reader that runs past the variables offset counts as damage, even if it reported
      // success.
      ok = m_sync->SyncGameState(s) && s.Position() <= layout.gameStateEnd;
      s.SetVersion(layout.format);
    } else {
      // Without the engine's reader the section's checkpoints are still checked.
      std::vector<size_t> found;
      // Only the checkpoint positions of the section are scanned here; the found positions are not
      // used further.
      ok = s.ScanCheckpoints(layout.gameStateOffset, layout.gameStateEnd, &found);
    }
    if (!ok) {
      MLog(kLogError, kCategory, "Profile file refused: the game-state section is damaged");
      return false;
    }
  }
  return true;
}

bool MProfiles::CheckProfileFile(const std::vector<uint8_t>& bytes) {
  return ReadProfileFile(bytes, kProfileVariables | kProfileGameState, true, nullptr);
}

bool MProfiles::WriteFile(const std::string& path, std::vector<uint8_t> bytes) {
  // A queued background write is reported as success before any byte reaches the disk.
  if (m_settings.backgroundSaves) {
    MSaveWriter::Get().Submit(path, std::move(bytes));
    return true;
  }
  return MWriteSaveFile(path, bytes.data(), bytes.size());
}

// ---------------------------------------------------------------------------------------------------------
// Saving and loading

bool MProfiles::SaveProfileState(int slot, int sections) {
  std::string base;
  if (!ProfilePath(slot, 0, &base)) return false;
  MSystem::Get().CreateNativeDirectory(m_settings.folder.c_str());
  const int sub = SubIndex();
  std::vector<uint8_t> bytes;
  // This branch writes the base file with variables only, plus, for a full save with a sub-slot, a
  // separate in-game file. The else branch writes one base file holding both sections.
  if (!(sections & kProfileGameState) || sub > 0) {
    // The base file takes the variables and keeps the game state it holds.
    std::vector<uint8_t> kept;
    std::vector<uint8_t> old;
    // When the base file is missing or fails its check, `kept` stays empty and the rebuilt base
    // file carries no game state.
    if (MReadSaveFile(base, &old, CheckFile, this) == kSaveReadOk) {
      MSaveStream s(m_scripts, old);
      MProfileFileLayout layout;
      if (ReadLayout(s, &layout, nullptr) && layout.gameStateOffset)
        s.ScrambledRange(layout.gameStateOffset, layout.gameStateEnd, &kept);
    }
    if (!BuildProfileFile(kProfileVariables | kProfileKeepGameState, &kept, &bytes) ||
        !WriteFile(base, std::move(bytes)))
      return false;
    if (sections & kProfileGameState) {
      std::string ingame;
      if (!ProfilePath(slot, sub, &ingame) || !BuildProfileFile(kProfileGameState, nullptr, &bytes) ||
          !WriteFile(ingame, std::move(bytes)))
        return false;
    }
  } else if (!BuildProfileFile(sections & (kProfileVariables | kProfileGameState), nullptr, &bytes) ||
             !WriteFile(base, std::move(bytes))) {
    return false;
  }
  // The version is updated only after every file write has succeeded or been queued.
  VersionValue() = MakeNumber(MScriptStream::kVersion);
  return true;
}

bool MProfiles::SaveSlot(int slot) {
  std::string base;
  if (!ProfilePath(slot, 0, &base)) return false;
  if (!m_settings.backgroundSaves) {
    struct stat st;
    // A quick variables-only save is tried only when the base file already exists; if it fails,
    // the full save below runs. With background saves the full save is always used.
    if (stat(base.c_str(), &st) == 0 && SaveProfileState(slot, kProfileVariables)) return true;
  }
  return SaveProfileState(slot, kProfileVariables | kProfileGameState);
}

int MProfiles::LoadProfileState(int slot, int sections) {
  // The "?" variables are cleared before any check, so even a failed load leaves them empty.
  ResetProfileVariables();
  std::string base;
  if (!ProfilePath(slot, 0, &base)) {
    SetResult("LoadResult", -1);
    return -1;
  }
  const int sub = SubIndex();
  std::vector<uint8_t> bytes;
  MSaveReadStatus status = MReadSaveFile(base, &bytes, CheckFile, this);
  if (status != kSaveReadOk) {
    SetResult("LoadResult", status);
    return status;
  }
  int format = 0;
  // With sections 3: sub 0 reads both sections from the base file, while sub 3 reads only
  // variables (1) from the base file and the game state from "NAME_3".
  const int baseSections = (sections & kProfileVariables) | (sub == 0 ? sections & kProfileGameState : 0);
  if (!ReadProfileFile(bytes, baseSections, false, &format)) {
    SetResult("LoadResult", -2);
    return -2;
  }
  if (sub > 0 && (sections & kProfileGameState)) {
    std::string ingame;
    if (!ProfilePath(slot, sub, &ingame)) {
      SetResult("LoadResult", -1);
      return -1;
    }
    status = MReadSaveFile(ingame, &bytes, CheckFile, this);
    if (status != kSaveReadOk) {
      SetResult("LoadResult", status);
      return status;
    }
    if (!ReadProfileFile(bytes, kProfileGameState, false, &format)) {
      SetResult("LoadResult", -2);
      return -2;
    }
  }
  // Profile_version takes the format of the last file read, which is the in-game file when one was
  // loaded.
  VersionValue() = MakeNumber(format);
  SetResult("LoadResult", 0);
  return 0;
}

bool MProfiles::GetProfileInfo(int slot, MArray* into) {
  std::string base;
  if (!ProfilePath(slot, 0, &base)) return false;
  std::vector<uint8_t> bytes;
  if (MReadSaveFile(base, &bytes, CheckFile, this) != kSaveReadOk) return false;
  MSaveStream s(m_scripts, bytes);
  s.resolveReferences = false;
  MProfileFileLayout layout;
  if (!ReadLayout(s, &layout, nullptr)) return false;
  s.Seek(layout.variablesOffset);
  // The variables are read into a scratch script, so the live "?" variables stay as they are.
  MScript scratch(m_scripts, g_scratchScene, std::string());
  if (!SyncScriptVariables(s, &scratch, kSaveProfileVariables)) return false;
  if (!into) return true;
  for (const auto& entry : scratch.Table(kRowVariable).entries) {
    const char* text = entry->name->Text();
    // Only "?" names are copied, without the "?": "?score" becomes member "score".
    if (text[0] != '?') continue;
    into->Members().Set(Intern(text + 1, entry->name->Length() - 1), entry->value);
  }
  return true;
}

void MProfiles::ResetProfileVariables() {
  MScript* main = Main();
  if (!main) return;
  auto isProfileName = [](const MName* name) {
    const char* t = name->Text();
    // A name needs "?" followed by a lower-case ASCII letter: "?score" is cleared, while "?" alone
    // and "?Score" are kept.
    return name->Length() >= 2 && t[0] == '?' && t[1] >= 'a' && t[1] <= 'z';
  };
  MScriptTable& table = main->Table(kRowVariable);
  for (const auto& entry : table.entries) {
    if (isProfileName(entry->name)) entry->value = MValue();
  }
  for (const auto& array : table.arrays) {
    if (isProfileName(array->Name())) {
      // Both the indexed elements and the named members are emptied.
      array->Clear();
      array->Members().Clear();
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// The profile list

bool MProfiles::SaveProfileList() {
  MArray* names = Names();
  if (!names || m_settings.folder.empty()) return false;
  MSystem::Get().CreateNativeDirectory(m_settings.folder.c_str());
  MSaveStream out(m_scripts);
  out.WriteHeader(NewRandomWord());
  const int index = Index();
  // A current index outside 1-5 is stored as 0.
  int64_t current = index >= 1 && index <= kMaxProfiles ? index : 0;
  // The count is always 5, and every slot is written, empty ones included, so slot positions
  // survive a round trip.
  int64_t count = kMaxProfiles;
  out.SyncCompact(&current);
  out.SyncCompact(&count);
  for (int slot = 1; slot <= kMaxProfiles; ++slot) {
    MValue v = names->Get(slot);
    out.SyncValue(&v);
  }
  // The list is closed by a checkpoint too, so a damaged name is noticed.
  out.Checkpoint();
  if (out.Failed()) return false;
  return WriteFile(ListPath(), out.TakeBytes());
}

bool MProfiles::ReadProfileList(const std::vector<uint8_t>& bytes, bool apply) {
  MSaveStream s(m_scripts, bytes);
  s.resolveReferences = false;
  std::string why;
  if (!s.ReadHeader(&why)) {
    // Only the non-applying call logs. In LoadProfileList that is the check given to
    // MReadSaveFile; the applying call that follows stays silent.
    if (!apply) MLog(kLogError, kCategory, "Profile list refused: %s", why.c_str());
    return false;
  }
  int64_t current = 0;
  int64_t count = 0;
  s.SyncCompact(&current);
  s.SyncCompact(&count);
  // Every value takes at least one byte: a count beyond the bytes left is broken, never allocated.
  if (s.Failed() || count < 0 || !s.Expect(static_cast<size_t>(count))) return false;
  MValue values[kMaxProfiles];
  for (int64_t i = 0; i < count && !s.Failed(); ++i) {
    MValue v;
    s.SyncValue(&v);
    // Entries past the fifth are read but dropped, and any entry that is not text becomes null.
    if (i < kMaxProfiles) values[i] = Tag(v) == kTagText ? v : MValue();
  }
  if (s.Failed()) return false;
  // A trailing checkpoint is optional: either no bytes are left, or a checkpoint is followed by
  // exactly nothing.
  if (s.Remaining() > 0 && (!s.Checkpoint() || s.Remaining() > 0)) return false;
  if (!apply) return true;
  MArray* names = Names();
  if (!names) return false;
  for (int slot = 1; slot <= kMaxProfiles; ++slot) {
    if (MValue* slotValue = ArraySlot(names, slot, true)) *slotValue = values[slot - 1];
  }
  IndexValue() = MakeNumber(current >= 1 && current <= kMaxProfiles ? double(current) : 0);
  return true;
}

bool MProfiles::CheckProfile(int slot) {
  std::string base;
  // A slot without a valid file name counts as readable, so empty and unnamed slots are never
  // dropped.
  if (!ProfilePath(slot, 0, &base)) return true;  // a name without a file has nothing to read
  std::vector<uint8_t> bytes;
  return MReadSaveFile(base, &bytes, CheckFile, this) == kSaveReadOk;
}

int MProfiles::LoadProfileList() {
  if (m_settings.folder.empty()) {
    SetResult("LoadProfilesResult", -1);
    return -1;
  }
  const std::string path = ListPath();
  std::vector<uint8_t> bytes;
  auto check = [](const std::vector<uint8_t>& b, void* user) {
    return static_cast<MProfiles*>(user)->ReadProfileList(b, false);
  };
  const MSaveReadStatus status = MReadSaveFile(path, &bytes, check, this);
  if (status != kSaveReadOk || !ReadProfileList(bytes, true)) {
    // Only a missing list gives -1; a damaged list or a failed apply gives -2.
    const int result = status == kSaveReadMissing ? -1 : -2;
    SetResult("LoadProfilesResult", result);
    return result;
  }
  int result = 0;
  MArray* names = Names();
  // Slots are checked from 5 down to 1: a drop shifts only higher slots down, and those have
  // already been checked.
  for (int slot = kMaxProfiles; slot >= 1; --slot) {
    if (CheckProfile(slot)) continue;
    // The profile cannot be read: it leaves the list, its files are kept aside for the player's support.
    MName* name = ToName(names->Get(slot));
    MLog(kLogError, kCategory, "Profile %d (%s) cannot be read and was dropped from the list", slot, name ? name->Text() : "");
    for (int sub = 1; sub <= kMaxSubSlots; ++sub) {
      std::string file;
      if (ProfilePath(slot, sub, &file)) {
        MMoveSaveAside(file, "belongs to a dropped profile");
        MMoveSaveAside(MSaveBackupPath(file), "belongs to a dropped profile");
      }
    }
    std::string file;
    if (ProfilePath(slot, 0, &file)) MMoveSaveAside(MSaveBackupPath(file), "belongs to a dropped profile");
    // Later names move up one slot and slot 5 becomes empty. For example, dropping slot 2 moves 3,
    // 4, 5 to 2, 3, 4.
    for (int s = slot; s < kMaxProfiles; ++s) *ArraySlot(names, s, true) = names->Get(s + 1);
    *ArraySlot(names, kMaxProfiles, true) = MValue();
    const int index = Index();
    // A current profile above the dropped slot follows its name: index 4 becomes 3 when slot 2 is
    // dropped.
    if (index > slot) IndexValue() = MakeNumber(index - 1);
    result = -3;
  }
  // The list file is rewritten only when a profile was dropped.
  if (result == -3) SaveProfileList();
  SetResult("LoadProfilesResult", result);
  return result;
}

void MProfiles::ResetProfiles() {
  if (m_settings.folder.empty()) return;
  // Queued writes must not bring back a file the player asked to remove.
  MSaveWriter::Get().Flush();
  MRemoveSaveFile(ListPath(), true);
  DIR* dir = opendir(m_settings.folder.c_str());
  if (!dir) return;
  const std::string end = "." + m_settings.saveExt;
  std::vector<std::string> doomed;
  // File names are collected first and removed only after closedir, so the directory is never
  // changed while it is being read.
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // Leftover ".tmp" files of the save extension go too. The profile names in Profile_names[] are
    // not cleared here.
    if (EndsWith(name, end) || EndsWith(name, end + ".tmp")) doomed.push_back(m_settings.folder + "/" + name);
  }
  closedir(dir);
  for (const std::string& file : doomed) MRemoveSaveFile(file, false);
}

void MProfiles::DeleteProfile(int slot) {
  // Sub-slot 0 is the base file. The name stays in the list; only files whose path ProfilePath
  // accepts are removed.
  for (int sub = 0; sub <= kMaxSubSlots; ++sub) {
    std::string file;
    if (ProfilePath(slot, sub, &file)) MRemoveSaveFile(file, true);
  }
}
