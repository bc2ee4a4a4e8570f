// Profiles and their savegame files: names and paths, saving and loading sections, damaged files moved
// aside and the kept previous version, the profile list and its check, the background writer, game
// properties, and a save that survives being killed at any moment.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/scoped_temp_folder.h"
#include "core/array.h"
#include "core/atomic_file.h"
#include "engine/game_properties.h"
#include "engine/game_state_sync.h"
#include "engine/profile_builtins.h"
#include "engine/profiles.h"
#include "engine/save_files.h"
#include "script/save_stream.h"
#include "script/script.h"
#include "script/script_machine.h"
#include "script/script_system.h"
#include "script/script_value.h"

namespace {

// True whenever stat succeeds; any stat failure, not only a missing path, counts as absent.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Only the bytes are returned and the missing flag is dropped, so tests that must know whether a
// file is there use Exists instead.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  bool missing = false;
  MReadWholeFile(path, &bytes, &missing);
  return bytes;
}

// Planted files also go through MWriteFileAtomic; a failed ASSERT here returns from this helper
// only, so the calling test carries on to its next step.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  ASSERT_TRUE(MWriteFileAtomic(path, bytes.data(), bytes.size()));
}

// A game state of two parts, each closed by a checkpoint, as the engine's would be.
struct FakeState : MGameStateSync {
  // The two parts of the state: scene is synced as a number, items as a count followed by that
  // many texts. reads counts the loads that were applied.
  double scene = 0;
  std::vector<std::string> items;
  int reads = 0;
  // One method serves both directions, and the stream decides whether the fields are sent out or
  // filled. Read values are gathered in locals and copied into scene and items only when the
  // stream is reading, has not failed and resolveReferences is set. So a pass that only checks the
  // file, or one that fails half way, leaves the fields as they were.
  bool SyncGameState(MScriptStream& s) override {
    double v = scene;
    s.SyncNumber(&v);
    // A checkpoint closes each part; the profile check tests these even without this reader, as
    // DamagedFilesOfEveryKindAreRefused shows.
    s.Checkpoint();
    // When writing, count is the item count; when reading, it is replaced by the stored count and
    // bounds the loop below.
    int64_t count = static_cast<int64_t>(items.size());
    s.SyncCompact(&count);
    std::vector<std::string> read;
    // The Failed test ends the loop as soon as a read goes wrong, so a damaged count cannot drive
    // it through many more reads.
    for (int64_t i = 0; i < count && !s.Failed(); ++i) {
      // Writing interns the item's text to send it; reading starts from null for SyncText to fill.
      MName* name = s.Writing() ? Intern(items[size_t(i)].data(), items[size_t(i)].size()) : nullptr;
      s.SyncText(&name);
      // A name left null adds nothing to read.
      if (name) read.emplace_back(name->Text());
    }
    s.Checkpoint();
    if (s.Reading() && !s.Failed() && s.resolveReferences) {
      scene = v;
      items = read;
      ++reads;
    }
    return !s.Failed();
  }
};

// Each test gets its own temp folder, a script system whose main script holds the variables and
// the name array, and an MProfiles writing into that folder with FakeState as its game-state
// reader.
struct ProfileFixture : ::testing::Test {
  ScopedTempFolder folder;
  MScriptSystem system{"game"};
  FakeState state;
  std::unique_ptr<MProfiles> profiles;

  // Default profiles: no in-game saves and no background saves.
  void SetUp() override { Make(false, false); }

  // Replaces the profiles object; the new one has to be given the state reader again, hence the
  // SetGameStateSync call here.
  void Make(bool ingame, bool background) {
    MProfileSettings settings;
    settings.folder = folder.Path();
    settings.ingameSaves = ingame;
    settings.backgroundSaves = background;
    profiles = std::make_unique<MProfiles>(&system, settings);
    profiles->SetGameStateSync(&state);
  }
  MScript* Main() { return system.Global(); }
  // Writes the slot of the main script's Profile_names[] array, creating the array and the slot
  // when needed.
  void SetName(int slot, const MValue& v) {
    *ArraySlot(Main()->Array(kRowVariable, InternPermanent("Profile_names[]"), true), slot, true) = v;
  }
  void SetName(int slot, const char* name) { SetName(slot, name ? MakeText(InternPermanent(name)) : MValue()); }
  // Gives "" when the slot holds no text.
  std::string NameOf(int slot) {
    MName* n = ToName(Main()->Array(kRowVariable, InternPermanent("Profile_names[]"), true)->Get(slot));
    return n ? n->Text() : "";
  }
  // The main script's variable entry, created if absent and returned by reference so tests assign
  // to it directly.
  MValue& Var(const char* name) { return Main()->Entry(kRowVariable, InternPermanent(name), true)->value; }
  std::string Path(const char* name) { return folder / name; }
};

TEST_F(ProfileFixture, FileNamesFollowTheProfileNames) {
  struct Case {
    MValue name;
    int sub;
    const char* file;  // null: no file
  };
  // With slot 1 named as in each case: sub-slot 0 gives the bare name, 3 and 99 append the
  // sub-slot, 100 gives no path; a space, bytes outside ASCII, path characters, an empty text, a
  // number or no value give no path at all.
  const Case cases[] = {
      {MakeText(InternPermanent("Hero2")), 0, "Hero2.profile"},
      {MakeText(InternPermanent("Hero2")), 3, "Hero2_3.profile"},
      {MakeText(InternPermanent("Hero2")), 99, "Hero2_99.profile"},
      {MakeText(InternPermanent("Hero2")), 100, nullptr},
      {MakeText(InternPermanent("Hero 2")), 0, nullptr},
      {MakeText(InternPermanent("H\xc3\xa9ro")), 0, nullptr},
      {MakeText(InternPermanent("../x")), 0, nullptr},
      {MakeText(InternPermanent("")), 0, nullptr},
      {MakeNumber(12), 0, nullptr},
      {MValue(), 0, nullptr},
  };
  // Slot 1 is renamed for each case, so each result depends on that case only; a failure prints
  // the path that came back.
  for (const Case& c : cases) {
    SetName(1, c.name);
    std::string path;
    const bool has = profiles->ProfilePath(1, c.sub, &path);
    EXPECT_EQ(has, c.file != nullptr) << path;
    if (c.file) {
      EXPECT_EQ(path, Path(c.file));
    }
  }
  std::string path;
  // Slot 0 and slot 6 have no path whatever their names.
  EXPECT_FALSE(profiles->ProfilePath(0, 0, &path));
  EXPECT_FALSE(profiles->ProfilePath(6, 0, &path));
  EXPECT_EQ(profiles->ListPath(), Path("profiles.sav"));
  // A slot without a file is never saved.
  SetName(1, "Hero 2");
  // A name with a space: the save is refused and the load reports -1, the same result as a profile
  // without a file.
  EXPECT_FALSE(profiles->SaveProfileState(1, kProfileVariables | kProfileGameState));
  EXPECT_EQ(profiles->LoadProfileState(1, kProfileVariables), -1);
}

TEST_F(ProfileFixture, SaveAndLoadVariablesAndGameState) {
  SetName(1, "Ann");
  // Names beginning with ? are profile variables and go into the file; plain does not.
  Var("?chapter") = MakeNumber(3);
  Var("?hero") = MakeText(InternPermanent("Ann Lee"));
  Var("plain") = MakeNumber(8);
  state.scene = 42;
  state.items = {"key", "lamp"};
  ASSERT_TRUE(profiles->SaveProfileState(1, kProfileVariables | kProfileGameState));
  EXPECT_TRUE(Exists(Path("Ann.profile")));
  // 120 is the format number written here, read back after the load below and found in the golden
  // files.
  EXPECT_EQ(profiles->VersionValue().number, 120);

  Var("?chapter") = MakeNumber(9);
  Var("?hero") = MValue();
  Var("?other") = MakeNumber(5);
  Var("plain") = MakeNumber(1);
  // A fresh FakeState, so everything checked after the load comes from the file.
  state = FakeState();
  // 0 means success and is stored in LoadResult too.
  EXPECT_EQ(profiles->LoadProfileState(1, kProfileVariables | kProfileGameState), 0);
  EXPECT_EQ(Var("?chapter").number, 3);
  EXPECT_EQ(ToName(Var("?hero")), InternPermanent("Ann Lee"));
  EXPECT_TRUE(Var("?other").IsNull());  // profile variables start over before a load
  EXPECT_EQ(Var("plain").number, 1);    // plain names travel with scene states, not here
  EXPECT_EQ(state.scene, 42);
  EXPECT_EQ(state.items, (std::vector<std::string>{"key", "lamp"}));
  EXPECT_EQ(Var("LoadResult").number, 0);
  EXPECT_EQ(profiles->VersionValue().number, 120);

  // Variables only: the game state is not touched.
  state.scene = 7;
  // Without kProfileGameState the stored state is not applied: scene keeps the 7 set just before.
  EXPECT_EQ(profiles->LoadProfileState(1, kProfileVariables), 0);
  EXPECT_EQ(state.scene, 7);
}

TEST_F(ProfileFixture, AVariablesSaveKeepsTheStoredGameState) {
  SetName(1, "Ann");
  state.scene = 1;
  Var("?chapter") = MakeNumber(1);
  ASSERT_TRUE(profiles->SaveProfileState(1, kProfileVariables | kProfileGameState));
  state.scene = 2;
  Var("?chapter") = MakeNumber(2);
  ASSERT_TRUE(profiles->SaveProfileState(1, kProfileVariables));
  ASSERT_TRUE(profiles->SaveSlot(1));  // without background saves: the same quick save
  state.scene = 0;
  // Chapter 2 comes from the later variables save, scene 1 from the first full save: a variables
  // save keeps the game state already in the file.
  EXPECT_EQ(profiles->LoadProfileState(1, kProfileVariables | kProfileGameState), 0);
  EXPECT_EQ(Var("?chapter").number, 2);
  EXPECT_EQ(state.scene, 1);
  // A new profile's first save of a slot is a full one.
  SetName(2, "Bob");
  state.scene = 5;
  // Bob has no file yet, so SaveSlot writes the game state too and scene 5 comes back.
  ASSERT_TRUE(profiles->SaveSlot(2));
  state.scene = 0;
  EXPECT_EQ(profiles->LoadProfileState(2, kProfileVariables | kProfileGameState), 0);
  EXPECT_EQ(state.scene, 5);
}

TEST_F(ProfileFixture, InGameSavesKeepTheGameStateInTheirOwnFile) {
  Make(true, false);
  SetName(1, "Hero2");
  // Sub-slot 3 names a second file, Hero2_3.profile, written next to the base file.
  profiles->SubIndexValue() = MakeNumber(3);
  state.scene = 33;
  Var("?chapter") = MakeNumber(4);
  ASSERT_TRUE(profiles->SaveProfileState(1, kProfileVariables | kProfileGameState));
  EXPECT_TRUE(Exists(Path("Hero2.profile")));
  EXPECT_TRUE(Exists(Path("Hero2_3.profile")));
  state.scene = 0;
  Var("?chapter") = MValue();
  EXPECT_EQ(profiles->LoadProfileState(1, kProfileVariables | kProfileGameState), 0);
  EXPECT_EQ(state.scene, 33);
  EXPECT_EQ(Var("?chapter").number, 4);
  // Another sub-slot without a file is missing.
  profiles->SubIndexValue() = MakeNumber(4);
  EXPECT_EQ(profiles->LoadProfileState(1, kProfileVariables | kProfileGameState), -1);
}

// Where the variables section lies in a profile file.
size_t VariablesOffset(const std::vector<uint8_t>& bytes) {
  MSaveStream s(nullptr, bytes);
  MProfileFileLayout layout;
  EXPECT_TRUE(MProfiles::ReadLayout(s, &layout, nullptr));
  return layout.variablesOffset;
}

TEST_F(ProfileFixture, AFlippedByteInTheVariablesIsRefusedAndKeptAside) {
  SetName(1, "Ann");
  Var("?chapter") = MakeNumber(3);
  Var("?name") = MakeText(InternPermanent("a longer text to flip a byte in"));
  ASSERT_TRUE(profiles->SaveProfileState(1, kProfileVariables | kProfileGameState));
  const std::string file = Path("Ann.profile");
  std::vector<uint8_t> bytes = ReadBytes(file);
  // Twelve bytes past the start of the variables section; the ASSERT keeps the spot more than 12
  // bytes before the end, so an offset of 40 flips byte 52 and needs a file longer than 64 bytes.
  const size_t at = VariablesOffset(bytes) + 12;
  ASSERT_LT(at, bytes.size() - 12);
  bytes[at] ^= 0x04;
  WriteBytes(file, bytes);
  // -2 is the result for a damaged file, and LoadResult gets it too.
  EXPECT_EQ(profiles->LoadProfileState(1, kProfileVariables | kProfileGameState), -2);
  EXPECT_EQ(Var("LoadResult").number, -2);
  // Nothing is deleted: the damaged file is kept aside for whoever looks into it.
  EXPECT_FALSE(Exists(file));
  // The file is moved, not rewritten: .bad-1 holds exactly the damaged bytes.
  EXPECT_EQ(ReadBytes(file + ".bad-1"), bytes);
}

TEST_F(ProfileFixture, TheKeptPreviousVersionReplacesADamagedFile) {
  SetName(1, "Ann");
  Var("?chapter") = MakeNumber(1);
  ASSERT_TRUE(profiles->SaveProfileState(1, kProfileVariables | kProfileGameState));
  Var("?chapter") = MakeNumber(2);
  ASSERT_TRUE(profiles->SaveProfileState(1, kProfileVariables | kProfileGameState));
  const std::string file = Path("Ann.profile");
  // After the second save the .tmp file holds the previous version, chapter 1.
  EXPECT_TRUE(Exists(file + ".tmp"));
  std::vector<uint8_t> bytes = ReadBytes(file);
  bytes[VariablesOffset(bytes) + 2] ^= 0x01;
  WriteBytes(file, bytes);
  // The load still succeeds: the damaged file goes aside as .bad-1 and the .tmp copy takes its
  // place, so chapter 1 comes back and both files match.
  EXPECT_EQ(profiles->LoadProfileState(1, kProfileVariables | kProfileGameState), 0);
  EXPECT_EQ(Var("?chapter").number, 1);
  EXPECT_EQ(ReadBytes(file), ReadBytes(file + ".tmp"));
  EXPECT_TRUE(Exists(file + ".bad-1"));
  // Files moved aside are kept, the newest few.
  for (int i = 0; i < 5; ++i) {
    WriteBytes(file, {1, 2, 3, uint8_t(i)});
    EXPECT_TRUE(MMoveSaveAside(file, "is damaged"));
  }
  EXPECT_EQ(ReadBytes(file + ".bad-1"), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(ReadBytes(file + ".bad-3"), (std::vector<uint8_t>{1, 2, 3, 2}));
  EXPECT_FALSE(Exists(file + ".bad-4"));
}

TEST_F(ProfileFixture, DamagedFilesOfEveryKindAreRefused) {
  SetName(1, "Ann");
  Var("?chapter") = MakeNumber(1);
  state.items = {"key"};
  ASSERT_TRUE(profiles->SaveProfileState(1, kProfileVariables | kProfileGameState));
  const std::vector<uint8_t> good = ReadBytes(Path("Ann.profile"));
  // The check works on the bytes alone and accepts the file just written.
  ASSERT_TRUE(profiles->CheckProfileFile(good));
  // Every single flipped byte, and every cut, is noticed by the check before anything is applied.
  for (size_t at = 0; at < good.size(); ++at) {
    std::vector<uint8_t> bad = good;
    bad[at] ^= 0x20;
    EXPECT_FALSE(profiles->CheckProfileFile(bad)) << "byte " << at;
  }
  // Cuts at 0, 3, 6 and so on below the full size; each shorter file must fail.
  for (size_t size = 0; size < good.size(); size += 3) {
    EXPECT_FALSE(profiles->CheckProfileFile(std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(size)))) << size;
  }
  // Without the engine's reader the game-state section's checkpoints are still checked.
  profiles->SetGameStateSync(nullptr);
  EXPECT_TRUE(profiles->CheckProfileFile(good));
  std::vector<uint8_t> bad = good;
  bad[MProfiles::kGameStateStart + 3] ^= 0x01;
  EXPECT_FALSE(profiles->CheckProfileFile(bad));
}

TEST_F(ProfileFixture, AProfileFileWrittenTwiceDiffersOnlyInItsHeader) {
  Var("?chapter") = MakeNumber(6);
  state.scene = 2;
  std::vector<uint8_t> a, b;
  ASSERT_TRUE(profiles->BuildProfileFile(kProfileVariables | kProfileGameState, nullptr, &a));
  ASSERT_TRUE(profiles->BuildProfileFile(kProfileVariables | kProfileGameState, nullptr, &b));
  ASSERT_EQ(a.size(), b.size());
  // Bytes from 16 on match, and so do bytes 8 to 11; only bytes 0 to 7 and 12 to 15 may differ
  // between two builds of the same state.
  EXPECT_EQ(std::vector<uint8_t>(a.begin() + 16, a.end()), std::vector<uint8_t>(b.begin() + 16, b.end()));
  EXPECT_EQ(std::vector<uint8_t>(a.begin() + 8, a.begin() + 12), std::vector<uint8_t>(b.begin() + 8, b.begin() + 12));
}

TEST_F(ProfileFixture, TheProfileListKeepsFiveAndTheCurrentOne) {
  SetName(1, "Ann Lee");  // names without files are not checked
  SetName(2, "Bob");
  SetName(3, nullptr);
  // Index 2 marks the current profile, which the list stores and gives back.
  profiles->IndexValue() = MakeNumber(2);
  Var("?chapter") = MakeNumber(1);
  // Bob gets a file, so the list check has one to read.
  ASSERT_TRUE(profiles->SaveProfileState(2, kProfileVariables));
  ASSERT_TRUE(profiles->SaveProfileList());
  SetName(1, nullptr);
  SetName(2, nullptr);
  profiles->IndexValue() = MakeNumber(0);
  // Names and index were cleared above, so everything that comes back is read from the list file.
  EXPECT_EQ(profiles->LoadProfileList(), 0);
  EXPECT_EQ(NameOf(1), "Ann Lee");
  EXPECT_EQ(NameOf(2), "Bob");
  EXPECT_EQ(NameOf(3), "");
  EXPECT_EQ(profiles->Index(), 2);
  EXPECT_EQ(Var("LoadProfilesResult").number, 0);

  // A list naming six profiles (and a current one out of range) keeps five.
  MSaveStream out(&system);
  out.WriteHeader(9);
  int64_t current = 7, count = 6;
  out.SyncCompact(&current);
  out.SyncCompact(&count);
  for (const char* name : {"A 1", "A 2", "A 3", "A 4", "A 5", "A 6"}) {
    MValue v = MakeText(InternPermanent(name));
    out.SyncValue(&v);
  }
  out.Checkpoint();
  WriteBytes(profiles->ListPath(), out.Bytes());
  // Names fill slots 1 to 5 in order, "A 6" is dropped, and index 7, past the slots, becomes 0.
  EXPECT_EQ(profiles->LoadProfileList(), 0);
  EXPECT_EQ(NameOf(5), "A 5");
  EXPECT_EQ(NameOf(6), "");
  EXPECT_EQ(profiles->Index(), 0);
}

TEST_F(ProfileFixture, TheListCheckDropsAnUnreadableProfileAndKeepsItsFiles) {
  Make(true, false);
  for (int slot = 1; slot <= 3; ++slot) {
    const char* names[] = {"Ann", "Bob", "Cid"};
    SetName(slot, names[slot - 1]);
    Var("?chapter") = MakeNumber(slot);
    ASSERT_TRUE(profiles->SaveProfileState(slot, kProfileVariables | kProfileGameState));
  }
  // Sub-slot 2 adds Bob_2.profile next to Bob's base file.
  profiles->SubIndexValue() = MakeNumber(2);
  ASSERT_TRUE(profiles->SaveProfileState(2, kProfileVariables | kProfileGameState));
  profiles->IndexValue() = MakeNumber(3);
  ASSERT_TRUE(profiles->SaveProfileList());
  // Bob's base file is damaged and has no kept copy.
  WriteBytes(Path("Bob.profile"), {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
  // Removing any .tmp copy leaves Bob's base file nothing to fall back on.
  unlink(Path("Bob.profile.tmp").c_str());
  // -3 is the result when the check dropped a profile; LoadProfilesResult gets it too.
  EXPECT_EQ(profiles->LoadProfileList(), -3);
  EXPECT_EQ(Var("LoadProfilesResult").number, -3);
  EXPECT_EQ(NameOf(1), "Ann");
  EXPECT_EQ(NameOf(2), "Cid");
  EXPECT_EQ(NameOf(3), "");
  // Cid moves up from slot 3 to slot 2, and the current index follows from 3 to 2.
  EXPECT_EQ(profiles->Index(), 2);
  EXPECT_FALSE(Exists(Path("Bob.profile")));
  EXPECT_TRUE(Exists(Path("Bob.profile.bad-1")));
  // Both of Bob's files, base and sub-slot, are moved aside, not deleted.
  EXPECT_TRUE(Exists(Path("Bob_2.profile.bad-1")));
  EXPECT_FALSE(Exists(Path("Bob_2.profile")));
  // The list was saved again: the next start finds it sound.
  EXPECT_EQ(profiles->LoadProfileList(), 0);
  EXPECT_EQ(NameOf(2), "Cid");
  // Cid's progress is where it was.
  profiles->SubIndexValue() = MakeNumber(0);
  // Cid's file keeps its name, so slot 2 now reads it: chapter 3 was saved for Cid.
  EXPECT_EQ(profiles->LoadProfileState(2, kProfileVariables), 0);
  EXPECT_EQ(Var("?chapter").number, 3);
}

TEST_F(ProfileFixture, ListResults) {
  // -1 when there is no list file, -2 when it cannot be read, in which case it is moved aside.
  EXPECT_EQ(profiles->LoadProfileList(), -1);
  WriteBytes(profiles->ListPath(), {1, 2, 3});
  EXPECT_EQ(profiles->LoadProfileList(), -2);
  EXPECT_TRUE(Exists(profiles->ListPath() + ".bad-1"));
  EXPECT_EQ(Var("LoadProfilesResult").number, -2);
}

TEST_F(ProfileFixture, DeletingAndResettingRemoveOnlyProfileFiles) {
  Make(true, false);
  SetName(1, "Ann");
  SetName(2, "Bob");
  ASSERT_TRUE(profiles->SaveProfileState(1, kProfileVariables | kProfileGameState));
  // Saved twice so that Ann.profile.tmp exists as well.
  ASSERT_TRUE(profiles->SaveProfileState(1, kProfileVariables | kProfileGameState));
  profiles->SubIndexValue() = MakeNumber(7);
  ASSERT_TRUE(profiles->SaveProfileState(1, kProfileVariables | kProfileGameState));
  ASSERT_TRUE(profiles->SaveProfileState(2, kProfileVariables | kProfileGameState));
  ASSERT_TRUE(profiles->SaveProfileList());
  WriteBytes(Path("options.cfg"), {'x'});
  // Deleting Ann removes her base file, its .tmp and her sub-slot 7 file, while Bob's stay.
  profiles->DeleteProfile(1);
  for (const char* gone : {"Ann.profile", "Ann.profile.tmp", "Ann_7.profile"}) EXPECT_FALSE(Exists(Path(gone))) << gone;
  EXPECT_TRUE(Exists(Path("Bob.profile")));
  profiles->ResetProfiles();
  // Reset removes the remaining profile files and the list with its .tmp, but leaves other files
  // in the folder such as options.cfg.
  for (const char* gone : {"Bob.profile", "Bob_7.profile", "profiles.sav", "profiles.sav.tmp"}) EXPECT_FALSE(Exists(Path(gone))) << gone;
  EXPECT_TRUE(Exists(Path("options.cfg")));
}

TEST_F(ProfileFixture, ProfileInfoReadsVariablesWithoutChangingTheGame) {
  SetName(1, "Ann");
  Var("?chapter") = MakeNumber(5);
  Var("?title") = MakeText(InternPermanent("The Mill"));
  ASSERT_TRUE(profiles->SaveProfileState(1, kProfileVariables | kProfileGameState));
  Var("?chapter") = MakeNumber(1);
  state.scene = 77;
  MArray* info = Main()->Array(kRowVariable, InternPermanent("info[]"), true);
  // Saved variables appear in info as members named without the leading ?, while the live variable
  // and the game state keep their changed values.
  EXPECT_TRUE(profiles->GetProfileInfo(1, info));
  EXPECT_EQ(info->Members().Get(InternPermanent("chapter")).number, 5);
  EXPECT_EQ(ToName(info->Members().Get(InternPermanent("title"))), InternPermanent("The Mill"));
  EXPECT_EQ(Var("?chapter").number, 1);
  EXPECT_EQ(state.scene, 77);
  // Slot 2 has no name, so there is nothing to read.
  EXPECT_FALSE(profiles->GetProfileInfo(2, info));
}

TEST(SaveWriter, JobsForOtherFilesNeverReplaceEachOther) {
  ScopedTempFolder folder;
  // A single writer for the process, shared by every test.
  MSaveWriter& writer = MSaveWriter::Get();
  for (int round = 0; round < 20; ++round) {
    // 100 jobs: each round rewrites all five files with 1000 bytes of the round number, so round
    // 19 is what must remain in every file.
    for (int file = 0; file < 5; ++file)
      writer.Submit(folder / ("f" + std::to_string(file)), std::vector<uint8_t>(1000, uint8_t(round)));
  }
  // Reading waits for the file's own job only.
  writer.WaitFor(folder / "f3");
  EXPECT_FALSE(writer.Pending(folder / "f3"));
  EXPECT_EQ(ReadBytes(folder / "f3"), std::vector<uint8_t>(1000, 19));
  writer.Flush();
  for (int file = 0; file < 5; ++file) EXPECT_EQ(ReadBytes(folder / ("f" + std::to_string(file))), std::vector<uint8_t>(1000, 19));
}

TEST_F(ProfileFixture, BackgroundSavesAreReadBackAtOnce) {
  Make(false, true);
  SetName(1, "Ann");
  // Thirty saves in a row with background saves on; the load right after must see the 30th even
  // while writes may still be queued.
  for (int i = 1; i <= 30; ++i) {
    Var("?chapter") = MakeNumber(i);
    ASSERT_TRUE(profiles->SaveProfileState(1, kProfileVariables | kProfileGameState));
  }
  EXPECT_EQ(profiles->LoadProfileState(1, kProfileVariables), 0);
  EXPECT_EQ(Var("?chapter").number, 30);
  // Flush before the fixture's temp folder is removed, so no queued write is left behind.
  MSaveWriter::Get().Flush();
}

TEST(GameProperties, KeptInTheirFile) {
  ScopedTempFolder folder;
  MGameProperties properties;
  properties.SetPath(folder / "game.sav");
  // No file yet: Load fails, and an unset property reads through ValueOf as number 0.
  EXPECT_FALSE(properties.Load());
  EXPECT_EQ(MGameProperties::ValueOf(properties.Get(InternPermanent("unlocked"))).number, 0);
  properties.Set(InternPermanent("unlocked"), MakeNumber(3));
  properties.Set(InternPermanent("last"), MakeText(InternPermanent("Ann")));
  // A reference to no array; after the reload it reads as number 0, while the count of three shows
  // it was stored.
  properties.Set(InternPermanent("odd"), MakeRef(kTagArray, nullptr));
  // A second object on the same path sees what Set stored, with no separate save call.
  MGameProperties again;
  again.SetPath(folder / "game.sav");
  ASSERT_TRUE(again.Load());
  ASSERT_EQ(again.All().size(), 3u);
  EXPECT_EQ(MGameProperties::ValueOf(again.Get(InternPermanent("unlocked"))).number, 3);
  EXPECT_EQ(ToName(MGameProperties::ValueOf(again.Get(InternPermanent("last")))), InternPermanent("Ann"));
  EXPECT_EQ(MGameProperties::ValueOf(again.Get(InternPermanent("odd"))).number, 0);
  // A damaged file leaves the list empty and is kept aside; the previous version is used when there is one.
  std::vector<uint8_t> bytes = ReadBytes(folder / "game.sav");
  bytes[bytes.size() - 6] ^= 1;
  WriteBytes(folder / "game.sav", bytes);
  // With the .tmp copy gone there is no previous version, so Load fails, the list is emptied and
  // the file goes to .bad-1.
  unlink((folder / "game.sav.tmp").c_str());
  EXPECT_FALSE(again.Load());
  EXPECT_TRUE(again.All().empty());
  EXPECT_TRUE(Exists(folder / "game.sav.bad-1"));
}

// The child saves in a loop and reports each save it finished; it is killed at a random moment. The
// profile must then load, holding the last save reported or the one being written.
TEST_F(ProfileFixture, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewSave) {
  Make(true, false);
  SetName(1, "Ann");
  // Two hundred items make each save long, so more kills can fall inside a write.
  state.items = std::vector<std::string>(200, "an item name of some length");
  Var("?counter") = MakeNumber(0);
  ASSERT_TRUE(profiles->SaveProfileState(1, kProfileVariables | kProfileGameState));
  // Fixed seed: the sleep lengths repeat from run to run.
  std::mt19937 random(20);
  // The counter the last round ended with; each child counts on from it.
  int done = 0;
  for (int round = 0; round < 50; ++round) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child saves counter i and scene i forever, sending i down the pipe after each save
    // returns; _exit with 3 or 4 on failure skips the test framework's exit handling, and the
    // parent then sees no signal.
    if (child == 0) {
      close(pipeEnds[0]);
      for (int i = done + 1;; ++i) {
        Var("?counter") = MakeNumber(i);
        state.scene = i;
        if (!profiles->SaveProfileState(1, kProfileVariables | kProfileGameState)) _exit(3);
        if (write(pipeEnds[1], &i, sizeof i) != sizeof i) _exit(4);
      }
    }
    // The parent closes its own write end, so once the child is dead the reads below reach end of
    // file.
    close(pipeEnds[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;
    int last = done;
    int n = 0;
    while (read(pipeEnds[0], &n, sizeof n) == sizeof n) last = n;
    close(pipeEnds[0]);
    state = FakeState();
    ASSERT_EQ(profiles->LoadProfileState(1, kProfileVariables | kProfileGameState), 0) << "kill " << round;
    const int counter = static_cast<int>(Var("?counter").number);
    // E.g. last 14: the file holds 14, or 15 when the kill came after the save of 15 but before 15
    // was reported.
    EXPECT_TRUE(counter == last || counter == last + 1) << counter << " after " << last;
    // Scene equals the counter, so variables and game state come from the same save.
    EXPECT_EQ(state.scene, counter);
    EXPECT_FALSE(Exists(Path("Ann.profile.bad-1"))) << "kill " << round;
    done = counter;
  }
}

}  // namespace

namespace {

// Files of format 120 made byte by byte apart from this program (tests/data/savegame) read as written.
TEST_F(ProfileFixture, GoldenFilesOfTheCurrentFormat) {
  const std::string data = std::string(VELLOC_TEST_DATA) + "/savegame/";
  int format = 0;
  ASSERT_TRUE(profiles->CheckProfileFile(ReadBytes(data + "profile_state")));
  // Reads both sections, setting format to the file's format number.
  ASSERT_TRUE(profiles->ReadProfileFile(ReadBytes(data + "profile_state"), kProfileVariables | kProfileGameState, false, &format));
  EXPECT_EQ(format, 120);
  EXPECT_EQ(Var("?chapter").number, 4);
  EXPECT_EQ(ToName(Var("?hero")), InternPermanent("Ann Lee"));
  EXPECT_EQ(Main()->Array(kRowVariable, InternPermanent("?found[]"), false)->Get(1).number, 2);
  EXPECT_EQ(state.scene, 42);
  EXPECT_EQ(state.items, (std::vector<std::string>{"key", "lamp"}));
  // The list gives names for slots 1 and 2 and current index 2.
  ASSERT_TRUE(profiles->ReadProfileList(ReadBytes(data + "profile_list"), true));
  EXPECT_EQ(NameOf(1), "Ann");
  EXPECT_EQ(NameOf(2), "Bob");
  EXPECT_EQ(profiles->Index(), 2);
  std::vector<MGameProperties::Property> list;
  ASSERT_TRUE(MGameProperties::Decode(ReadBytes(data + "game_properties"), &list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].number, 3);
  EXPECT_EQ(list[1].text, InternPermanent("Ann"));
}

}  // namespace

namespace {

// The built-ins pass their arguments on to the current profiles and properties.
TEST_F(ProfileFixture, BuiltinsActOnTheCurrentProfiles) {
  // Installs the script built-ins and points them at this fixture's profiles and at a properties
  // object on game.sav.
  MInstallProfileBuiltins();
  MSetCurrentProfiles(profiles.get());
  MGameProperties properties;
  properties.SetPath(folder / "game.sav");
  MSetCurrentGameProperties(&properties);
  // Looks each built-in up in the main script; a missing one fails the test and yields an empty
  // value.
  auto call = [&](const char* name, std::vector<MValue> args) {
    MFunction* f = Main()->Function(InternPermanent(name), false);
    EXPECT_NE(f, nullptr) << name;
    return f ? system.Machine().CallValue(f, args.data(), int(args.size()), MValue()) : MValue();
  };
  SetName(1, "Ann");
  profiles->IndexValue() = MakeNumber(1);
  Var("?chapter") = MakeNumber(2);
  // With slot 1 the call returns 1; with no argument it returns nothing; after both a full save
  // request is pending.
  EXPECT_EQ(call("save_profile_state", {MakeNumber(1)}).number, 1);
  EXPECT_TRUE(call("save_profile_state", {}).IsNull());
  EXPECT_EQ(profiles->PendingRequest(), kProfileRequestFull);
  // ClearRequest empties it so the variables request from save_new_profile is seen alone.
  profiles->ClearRequest();
  call("save_new_profile", {});
  EXPECT_EQ(profiles->PendingRequest(), kProfileRequestVariables);
  Var("?chapter") = MakeNumber(9);
  call("reset_profile", {});
  EXPECT_TRUE(Var("?chapter").IsNull());
  // The load puts back chapter 2, the value held when slot 1 was saved.
  EXPECT_EQ(call("load_profile_state", {MakeNumber(1)}).number, 0);
  EXPECT_EQ(Var("?chapter").number, 2);
  // Slot 4 has no name: -1, also placed in LoadResult.
  EXPECT_EQ(call("load_profile_state", {MakeNumber(4)}).number, -1);
  EXPECT_EQ(Var("LoadResult").number, -1);
  MArray* info = Main()->Array(kRowVariable, InternPermanent("info[]"), true);
  EXPECT_EQ(call("get_profile_info", {MakeNumber(1), MakeRef(kTagArray, info)}).number, 1);
  EXPECT_EQ(info->Members().Get(InternPermanent("chapter")).number, 2);
  call("save_profiles", {});
  EXPECT_EQ(ReadBytes(profiles->ListPath()).empty(), false);
  call("set_game_property", {MakeText(InternPermanent("ending")), MakeText(InternPermanent("good"))});
  EXPECT_EQ(ToName(call("get_game_property", {MakeText(InternPermanent("ending"))})), InternPermanent("good"));
  // An unset property reads 0; a key that is not text gives an empty value.
  EXPECT_EQ(call("get_game_property", {MakeText(InternPermanent("never_set"))}).number, 0);
  EXPECT_TRUE(call("get_game_property", {MakeNumber(3)}).IsNull());
  EXPECT_FALSE(ReadBytes(folder / "game.sav").empty());
  call("delete_profile", {MakeNumber(1)});
  EXPECT_FALSE(Exists(Path("Ann.profile")));
  call("reset_profiles", {});
  EXPECT_FALSE(Exists(profiles->ListPath()));
  // Clears both current objects, which this fixture owns, so nothing reaches them after the test;
  // with none set, get_game_property gives an empty value.
  MSetCurrentProfiles(nullptr);
  MSetCurrentGameProperties(nullptr);
  EXPECT_TRUE(call("get_game_property", {MakeText(InternPermanent("ending"))}).IsNull());
}

}  // namespace
