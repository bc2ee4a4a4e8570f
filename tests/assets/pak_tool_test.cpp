// The game maker's velloc-pak tool, run as a program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include "assets/pak_writer.h"
#include "test_util.h"

namespace {

std::string Tool() { return std::string(VELLOC_BIN_DIR) + "/velloc-pak"; }

// Runs the tool with `arguments` (and `environment` before it); returns the exit status, stdout in `out`.
int RunTool(const std::string& arguments, std::string* out, const std::string& environment = "") {
  std::string command = environment + " '" + Tool() + "' " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  out->clear();
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) out->append(chunk, n);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PakTool : public testing::Test {
 protected:
  void SetUp() override {
    struct stat st;
    if (stat(Tool().c_str(), &st) != 0) GTEST_SKIP() << "velloc-pak not built";
    WriteFileText(m_dir / "src/data/game.cfg", "BuildScreenW=800\r\n");
    WriteFileText(m_dir / "src/data/b/two.txt", "two");
    WriteFileText(m_dir / "src/Alpha.txt", "A");
  }
  TempDir m_dir;
};

TEST_F(PakTool, CreateListExtractVerify) {
  for (const char* kind : {"", "--tar "}) {
    std::string out;
    std::string pak = m_dir / "out.pak";
    ASSERT_EQ(RunTool(std::string("create ") + kind + "'" + pak + "' '" + (m_dir / "src") + "'", &out, "VELLOC_PAK_PASSWORD=pw"), 0) << kind;
    ASSERT_EQ(RunTool("list '" + pak + "'", &out, "VELLOC_PAK_PASSWORD=pw"), 0);
    EXPECT_EQ(out, "1\tAlpha.txt\n3\tdata/b/two.txt\n18\tdata/game.cfg\n") << kind;
    EXPECT_EQ(RunTool("verify '" + pak + "'", &out, "VELLOC_PAK_PASSWORD=pw"), 0) << kind;
    ASSERT_EQ(RunTool("extract '" + pak + "' '" + (m_dir / "ex") + "'", &out, "VELLOC_PAK_PASSWORD=pw"), 0) << kind;
    EXPECT_EQ(ReadFileText(m_dir / "ex/data/b/two.txt"), "two");
    EXPECT_EQ(ReadFileText(m_dir / "ex/data/game.cfg"), "BuildScreenW=800\r\n");
  }
  // The zip was encrypted: without the password nothing reads.
  std::string out;
  ASSERT_EQ(RunTool("create '" + (m_dir / "z.pak") + "' '" + (m_dir / "src") + "'", &out, "VELLOC_PAK_PASSWORD=pw"), 0);
  EXPECT_NE(RunTool("verify '" + (m_dir / "z.pak") + "'", &out, "VELLOC_PAK_PASSWORD="), 0);
}

TEST_F(PakTool, VerifyFindsACorruptEntry) {
  std::string out;
  std::string pak = m_dir / "c.pak";
  ASSERT_TRUE(MWritePak(pak.c_str(), MPakKind::kZip, {{"a.txt", "abcdefgh", ""}}, nullptr, 0));
  std::string bytes = ReadFileText(pak);
  bytes[30 + 5 + 2] ^= 1;  // a data byte of the stored entry
  WriteFileText(pak, bytes);
  EXPECT_EQ(RunTool("verify '" + pak + "'", &out), 1);
}

TEST_F(PakTool, ExtractRefusesNamesLeavingTheFolder) {
  std::string out;
  std::string pak = m_dir / "evil.pak";
  ASSERT_TRUE(MWritePak(pak.c_str(), MPakKind::kZip,
                        {{"../evil.txt", "x", ""}, {"ok/../../evil2.txt", "y", ""}, {"fine.txt", "z", ""}}, nullptr));
  EXPECT_EQ(RunTool("extract '" + pak + "' '" + (m_dir / "ex/in") + "'", &out), 1);
  EXPECT_EQ(ReadFileText(m_dir / "ex/in/fine.txt"), "z");
  struct stat st;
  EXPECT_NE(stat((m_dir / "ex/evil.txt").c_str(), &st), 0);
  EXPECT_NE(stat((m_dir / "evil2.txt").c_str(), &st), 0);
  EXPECT_NE(stat((m_dir / "ex/evil2.txt").c_str(), &st), 0);
}

TEST_F(PakTool, BadUsage) {
  std::string out;
  EXPECT_EQ(RunTool("", &out), 2);
  EXPECT_EQ(RunTool("frobnicate x", &out), 2);
  EXPECT_EQ(RunTool("list '" + (m_dir / "none.pak") + "'", &out), 1);
}

}  // namespace
