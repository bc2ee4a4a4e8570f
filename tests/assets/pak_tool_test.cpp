// The game maker's velloc-pak tool, run as a program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "assets/pak_writer.h"
#include "test_util.h"

namespace {

std::string Tool() { return std::string(VELLOC_BIN_DIR) + "/velloc-pak"; }

// Runs the tool with `arguments` (and `environment` before it); returns the exit status, stdout in `out`
// and, when asked, stderr in `err`.
int RunTool(const std::string& arguments, std::string* out, const std::string& environment = "",
            std::string* err = nullptr) {
  // mkstemp replaces the Xs with a unique name and creates the file. It is closed at once, since
  // only its name is used, as the shell's target for standard error.
  char errPath[] = "/tmp/velloc-pak-stderr-XXXXXX";
  int fd = mkstemp(errPath);
  if (fd >= 0) close(fd);
  // `environment` goes in front of the command, so a setting such as VELLOC_PAK_PASSWORD=pw
  // applies to this run of the tool only.
  std::string command = environment + " '" + Tool() + "' " + arguments + " 2>'" + errPath + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  out->clear();
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) out->append(chunk, n);
  // pclose returns the child's wait status, which is decoded below.
  int status = pclose(pipe);
  if (err) *err = ReadFileText(errPath);
  // The file is removed even when the caller did not ask for standard error.
  unlink(errPath);
  // A tool that did not exit normally gives -1. So does a failed popen, so the two cannot be told
  // apart.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each test gets its own folder with three small files. Only two of them lie under data/, which is
// what a plain create packs.
class PakTool : public testing::Test {
 protected:
  void SetUp() override {
    struct stat st;
    // Without a built tool the tests are skipped rather than failed.
    if (stat(Tool().c_str(), &st) != 0) GTEST_SKIP() << "velloc-pak not built";
    WriteFileText(m_dir / "src/data/game.cfg", "BuildScreenW=800\r\n");
    WriteFileText(m_dir / "src/data/b/two.txt", "two");
    WriteFileText(m_dir / "src/Alpha.txt", "A");
  }
  TempDir m_dir;
};

TEST_F(PakTool, CreateListExtractVerify) {
  // Each round runs once with the default zip output and once with "--tar".
  for (const char* kind : {"", "--tar "}) {
    std::string out;
    std::string pak = m_dir / "out.pak";
    ASSERT_EQ(RunTool(std::string("create ") + kind + "'" + pak + "' '" + (m_dir / "src") + "'", &out, "VELLOC_PAK_PASSWORD=pw"), 0) << kind;
    ASSERT_EQ(RunTool("list '" + pak + "'", &out, "VELLOC_PAK_PASSWORD=pw"), 0);
    // A listing line is the size, a tab, then the path, sorted by path. game.cfg is 18 bytes: 16
    // characters plus CR LF.
    EXPECT_EQ(out, "3\tdata/b/two.txt\n18\tdata/game.cfg\n") << kind;  // Alpha.txt lies outside data/
    ASSERT_EQ(RunTool(std::string("create --all ") + kind + "'" + pak + "' '" + (m_dir / "src") + "'", &out, "VELLOC_PAK_PASSWORD=pw"), 0) << kind;
    ASSERT_EQ(RunTool("list '" + pak + "'", &out, "VELLOC_PAK_PASSWORD=pw"), 0);
    // With --all, the file outside data/ is packed too; "Alpha.txt" sorts first because uppercase
    // letters come before lowercase.
    EXPECT_EQ(out, "1\tAlpha.txt\n3\tdata/b/two.txt\n18\tdata/game.cfg\n") << kind;
    EXPECT_EQ(RunTool("verify '" + pak + "'", &out, "VELLOC_PAK_PASSWORD=pw"), 0) << kind;
    ASSERT_EQ(RunTool("extract '" + pak + "' '" + (m_dir / "ex") + "'", &out, "VELLOC_PAK_PASSWORD=pw"), 0) << kind;
    EXPECT_EQ(ReadFileText(m_dir / "ex/data/b/two.txt"), "two");
    EXPECT_EQ(ReadFileText(m_dir / "ex/data/game.cfg"), "BuildScreenW=800\r\n");
  }
  // The zip was encrypted: without the password nothing reads.
  std::string out;
  ASSERT_EQ(RunTool("create '" + (m_dir / "z.pak") + "' '" + (m_dir / "src") + "'", &out, "VELLOC_PAK_PASSWORD=pw"), 0);
  // An empty password value stands for none, and verify must fail on the encrypted zip.
  EXPECT_NE(RunTool("verify '" + (m_dir / "z.pak") + "'", &out, "VELLOC_PAK_PASSWORD="), 0);
}

TEST_F(PakTool, VerifyFindsACorruptEntry) {
  std::string out;
  std::string pak = m_dir / "c.pak";
  // One stored entry, "a.txt" with content "abcdefgh".
  ASSERT_TRUE(MWritePak(pak.c_str(), MPakKind::kZip, {{"a.txt", "abcdefgh", ""}}, nullptr, 0));
  std::string bytes = ReadFileText(pak);
  // A zip local header is 30 bytes, followed here by the 5-byte name and no extra field, so the
  // data starts at 35. Offset 37 is "c", flipped in its lowest bit.
  bytes[30 + 5 + 2] ^= 1;  // a data byte of the stored entry
  WriteFileText(pak, bytes);
  // The entry's checksum no longer matches its data, and verify exits with 1.
  EXPECT_EQ(RunTool("verify '" + pak + "'", &out), 1);
}

TEST_F(PakTool, ExtractRefusesNamesLeavingTheFolder) {
  std::string out;
  std::string pak = m_dir / "evil.pak";
  ASSERT_TRUE(MWritePak(pak.c_str(), MPakKind::kZip,
                        {{"../evil.txt", "x", ""}, {"ok/../../evil2.txt", "y", ""}, {"fine.txt", "z", ""}}, nullptr));
  // Extracted into ex/in, "../evil.txt" would land in ex and "ok/../../evil2.txt" also in ex. The
  // tool must exit 1, yet still write the harmless entry.
  EXPECT_EQ(RunTool("extract '" + pak + "' '" + (m_dir / "ex/in") + "'", &out), 1);
  EXPECT_EQ(ReadFileText(m_dir / "ex/in/fine.txt"), "z");
  struct stat st;
  EXPECT_NE(stat((m_dir / "ex/evil.txt").c_str(), &st), 0);
  EXPECT_NE(stat((m_dir / "evil2.txt").c_str(), &st), 0);
  EXPECT_NE(stat((m_dir / "ex/evil2.txt").c_str(), &st), 0);
}

TEST_F(PakTool, CreatePacksTheGameDataOnly) {
  std::string out;
  std::string err;
  WriteFileText(m_dir / "src/data/old.pak", "an older pak");
  WriteFileText(m_dir / "src/build.pak", "another pak");
  // The output inside the packed folder: written twice, it never packs itself.
  std::string pak = m_dir / "src/data/data.pak";
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(RunTool("create '" + pak + "' '" + (m_dir / "src") + "'", &out, "", &err), 0) << err;
    // The three files left out are Alpha.txt, build.pak and data/old.pak. The count stays 3 on the
    // second round, so the output file itself is never counted.
    EXPECT_NE(err.find("left out 3 files"), std::string::npos) << err;
    EXPECT_EQ(err.find("data/game.cfg"), std::string::npos) << err;
    ASSERT_EQ(RunTool("list '" + pak + "'", &out), 0);
    EXPECT_EQ(out, "3\tdata/b/two.txt\n18\tdata/game.cfg\n") << round;
  }
  ASSERT_EQ(RunTool("create --all '" + pak + "' '" + (m_dir / "src") + "'", &out), 0);
  ASSERT_EQ(RunTool("list '" + pak + "'", &out), 0);
  // --all takes in the other .pak files, but still not the output itself.
  EXPECT_EQ(out, "1\tAlpha.txt\n11\tbuild.pak\n3\tdata/b/two.txt\n18\tdata/game.cfg\n12\tdata/old.pak\n");
  // A pak without the game's settings is made, with a warning.
  WriteFileText(m_dir / "patch/data/x.txt", "x");
  // A folder with data/ but no data/game.cfg still packs, with exit 0 and a warning on standard
  // error.
  ASSERT_EQ(RunTool("create '" + (m_dir / "patch.pak") + "' '" + (m_dir / "patch") + "'", &out, "", &err), 0);
  EXPECT_NE(err.find("warning: the pak has no data/game.cfg"), std::string::npos) << err;
  // The data folder itself given instead of the game's folder: nothing is packed, and it says why.
  EXPECT_EQ(RunTool("create '" + (m_dir / "wrong.pak") + "' '" + (m_dir / "patch/data") + "'", &out, "", &err), 1);
  EXPECT_NE(err.find("nothing to pack"), std::string::npos) << err;
  struct stat st;
  EXPECT_NE(stat((m_dir / "wrong.pak").c_str(), &st), 0);
}

TEST_F(PakTool, DamagedAndForeignFilesAreReported) {
  std::string out;
  std::string err;
  WriteFileText(m_dir / "noise.pak", std::string(4000, 'z'));
  std::string zip = ReadFileText(Fixture("stored.zip"));
  // The zip is cut at the first central directory signature, so its local entries remain but the
  // directory that lists them is gone.
  WriteFileText(m_dir / "headless.zip", zip.substr(0, zip.find("PK\x01\x02")));  // no central directory
  for (const char* command : {"list", "verify"}) {
    for (const char* file : {"noise.pak", "headless.zip"}) {
      EXPECT_EQ(RunTool(std::string(command) + " '" + (m_dir / file) + "'", &out, "", &err), 1) << command << " " << file;
      EXPECT_NE(err.find("is damaged or not a zip or tar archive"), std::string::npos) << err;
    }
  }
  // A tar cut in the middle: what lies before the cut is listed, and the status says it is damaged.
  std::string tar = ReadFileText(Fixture("ustar.tar"));
  // The cut falls 700 bytes after the name "data/repeat.txt" in the tar, inside that entry, after
  // the entries before it.
  WriteFileText(m_dir / "cut.tar", tar.substr(0, tar.find("data/repeat.txt") + 700));
  EXPECT_EQ(RunTool("list '" + (m_dir / "cut.tar") + "'", &out, "", &err), 1);
  // Entries before the cut are still listed on standard output, while the exit status is 1.
  EXPECT_NE(out.find("data/game.cfg"), std::string::npos) << out;
  EXPECT_NE(err.find("is damaged"), std::string::npos) << err;
  EXPECT_EQ(RunTool("verify '" + (m_dir / "cut.tar") + "'", &out, "", &err), 1);
  // verify reports the damage on standard output as well as through its exit status.
  EXPECT_NE(out.find("archive damaged"), std::string::npos) << out;
  EXPECT_EQ(RunTool("extract '" + (m_dir / "cut.tar") + "' '" + (m_dir / "cut") + "'", &out), 1);
}

TEST_F(PakTool, Zip64ArchivesListAndExtract) {
  std::string out;
  ASSERT_EQ(RunTool("list '" + Fixture("zip64.zip") + "'", &out), 0);
  EXPECT_NE(out.find("38\tdata/game.cfg\n"), std::string::npos) << out;
  // 4294967295 is 0xFFFFFFFF, the value ZIP64 puts in the 32-bit size fields when the real size
  // lies in the ZIP64 extra field. It must never show up in the listing.
  EXPECT_EQ(out.find("4294967295"), std::string::npos) << out;
  ASSERT_EQ(RunTool("verify '" + Fixture("zip64.zip") + "'", &out), 0) << out;
  ASSERT_EQ(RunTool("extract '" + Fixture("zip64.zip") + "' '" + (m_dir / "z") + "'", &out), 0);
  EXPECT_EQ(ReadFileText(m_dir / "z/data/scenes.cfg"), "scene1\nscene2\n");
}

TEST_F(PakTool, ExtractFailsWhenNothingCanBeWritten) {
  std::string out;
  ASSERT_EQ(RunTool("create '" + (m_dir / "ok.pak") + "' '" + (m_dir / "src") + "'", &out), 0);
  // A regular file stands where the target folder would be created, so no entry can be written and
  // the tool exits 1.
  WriteFileText(m_dir / "blocker", "a file where the folder should be");
  EXPECT_EQ(RunTool("extract '" + (m_dir / "ok.pak") + "' '" + (m_dir / "blocker") + "'", &out), 1);
}

TEST_F(PakTool, BadUsage) {
  std::string out;
  // Exit status 2 means a usage error: no command, or an unknown one. A missing archive is an
  // ordinary failure, status 1.
  EXPECT_EQ(RunTool("", &out), 2);
  EXPECT_EQ(RunTool("frobnicate x", &out), 2);
  EXPECT_EQ(RunTool("list '" + (m_dir / "none.pak") + "'", &out), 1);
}

}  // namespace
