// velloc-save on files the profiles wrote: info, dump and verify, damaged files and wrong uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run_command.h"
#include "common/scoped_temp_folder.h"
#include "core/atomic_file.h"
#include "engine/game_properties.h"
#include "engine/profiles.h"
#include "engine/save_files.h"
#include "script/script.h"
#include "script/script_system.h"
#include "script/script_value.h"

namespace {

// stderr is merged into stdout, so the output checks also see error messages from the tool.
std::string Tool(const std::string& arguments) { return std::string(VELLOC_BIN_DIR) + "/velloc-save " + arguments + " 2>&1"; }

// SetUp writes one profile with three variables and the profile list, giving the tool real files
// to read.
struct ToolFixture : ::testing::Test {
  ScopedTempFolder folder;
  MScriptSystem system{"game"};
  std::unique_ptr<MProfiles> profiles;
  void SetUp() override {
    MProfileSettings settings;
    settings.folder = folder.Path();
    profiles = std::make_unique<MProfiles>(&system, settings);
    MScript* main = system.Global();
    *ArraySlot(main->Array(kRowVariable, InternPermanent("Profile_names[]"), true), 1, true) = MakeText(InternPermanent("Ann"));
    main->Entry(kRowVariable, InternPermanent("?chapter"), true)->value = MakeNumber(4);
    main->Entry(kRowVariable, InternPermanent("?hero"), true)->value = MakeText(InternPermanent("Ann Lee"));
    MArray* list = main->Array(kRowVariable, InternPermanent("?found[]"), true);
    *ArraySlot(list, 1, true) = MakeNumber(2);
    // Slot 1 is selected, and the dump of the list below reports it as current profile 1.
    profiles->IndexValue() = MakeNumber(1);
    // Profile 1 is saved under the name in slot 1 of Profile_names[], which is the .profile file
    // the tests open.
    ASSERT_TRUE(profiles->SaveProfileState(1, kProfileVariables));
    ASSERT_TRUE(profiles->SaveProfileList());
  }
};

TEST_F(ToolFixture, InfoDumpAndVerifyOfSoundFiles) {
  const std::string profile = folder / "Ann.profile";
  // verify exits 0 and names the kind of file it found sound.
  MCommandResult r = MRunCommand(Tool("verify " + profile));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("sound (profile file)"), std::string::npos) << r.output;
  r = MRunCommand(Tool("info " + profile));
  EXPECT_EQ(r.status, 0) << r.output;
  for (const char* line : {"kind: profile file", "format version: 120", "content version: 120", "game state: none", "variables: bytes 24-"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
  r = MRunCommand(Tool("dump " + profile));
  EXPECT_EQ(r.status, 0) << r.output;
  // dump prints text values quoted and array entries as [index] value.
  for (const char* line : {"?chapter = 4", "?hero = \"Ann Lee\"", "?found[] = [1] 2"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
  r = MRunCommand(Tool("dump " + profiles->ListPath()));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("current profile: 1"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("profile 1: \"Ann\""), std::string::npos) << r.output;
  // A game properties object with a path gives a game.sav that the tool dumps as a name = value
  // line.
  MGameProperties properties;
  properties.SetPath(folder / "game.sav");
  properties.Set(InternPermanent("unlocked"), MakeNumber(2));
  r = MRunCommand(Tool("dump " + (folder / "game.sav")));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("unlocked = 2"), std::string::npos) << r.output;
}

TEST_F(ToolFixture, DamagedFilesAndWrongUses) {
  const std::string profile = folder / "Ann.profile";
  std::vector<uint8_t> bytes;
  bool missing = false;
  ASSERT_TRUE(MReadWholeFile(profile, &bytes, &missing));
  // One bit flipped inside the saved bytes, written to a new file, must make verify exit 1 with
  // "not sound".
  bytes[30] ^= 0x08;
  ASSERT_TRUE(MWriteFileAtomic(folder / "bad.profile", bytes.data(), bytes.size()));
  MCommandResult r = MRunCommand(Tool("verify " + (folder / "bad.profile")));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("not sound"), std::string::npos) << r.output;
  // Exit status 1 for a missing file; 2 for an unknown command or a verify without a file; 0 for
  // --help and --version.
  EXPECT_EQ(MRunCommand(Tool("verify " + (folder / "missing.profile"))).status, 1);
  EXPECT_EQ(MRunCommand(Tool("check " + profile)).status, 2);
  EXPECT_EQ(MRunCommand(Tool("verify")).status, 2);
  r = MRunCommand(std::string(VELLOC_BIN_DIR) + "/velloc-save --help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("usage: velloc-save"), std::string::npos);
  EXPECT_EQ(MRunCommand(std::string(VELLOC_BIN_DIR) + "/velloc-save --version").status, 0);
}

}  // namespace
