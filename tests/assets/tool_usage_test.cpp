// The game maker's tools as a user meets them: --help and --version, wrong uses, velloc-script on
// several files, and velloc-scene reading a packed game.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assets/pak_writer.h"
#include "test_util.h"

namespace {

// The result of one tool run: status is the exit code, or -1 when the shell did not exit normally
// (for example, when a signal killed it); out and err hold everything the tool wrote to each
// stream.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Copies the file byte for byte through its stream buffer, so binary output and embedded newlines
// come back unchanged.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs bin/TOOL with `arguments` (already quoted where needed), capturing both streams.
ToolRun RunTool(const std::string& tool, const std::string& arguments, const TempDir& dir) {
  ToolRun run;
  // Every run writes to the same two capture files in dir, overwriting the previous run's output;
  // they are read back before returning, so earlier ToolRun values keep their own copies.
  std::string out = dir / "stdout.txt";
  std::string err = dir / "stderr.txt";
  // The tool path and the capture paths are single-quoted for the shell, but arguments are pasted
  // in as given, so callers quote any path themselves, as the tests do with '...'.
  std::string command = "'" + std::string(VELLOC_BIN_DIR) + "/" + tool + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
  int status = std::system(command.c_str());
  // system returns a wait status, not the exit code; WIFEXITED and WEXITSTATUS turn it into the
  // code the tool exited with, so a tool that exits 2 gives status 2.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = Slurp(out);
  run.err = Slurp(err);
  return run;
}

// True when the tool file exists and this process may execute it; tests use it to skip, not fail,
// when a tool was not built.
bool Built(const std::string& tool) { return access((std::string(VELLOC_BIN_DIR) + "/" + tool).c_str(), X_OK) == 0; }

// Counts newline characters only, so "msg\n" counts 1 and a final line without a newline is not
// counted.
size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(Tools, HelpVersionAndWrongUse) {
  struct Case {
    const char* tool;
    const char* wrongUse;  // arguments of a wrong use
  };
  // Each case names a tool and one wrong use; the --help and --version checks run again for every
  // case, so a tool listed three times is checked three times.
  const Case cases[] = {
      {"velloc-pak", "frobnicate x"},
      {"velloc-pak", ""},
      {"velloc-pak", "list"},
      {"velloc-image", "info"},
      {"velloc-image", "resize a b"},
      {"velloc-script", ""},
      {"velloc-script", "--ticks"},
      {"velloc-script", "--bogus x.script"},
      {"velloc-scene", "only-one"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // GTEST_SKIP returns from the whole test, so one missing tool also skips every case after it.
    if (!Built(c.tool)) GTEST_SKIP() << c.tool << " is not built";
    ToolRun help = RunTool(c.tool, "--help", dir);
    EXPECT_EQ(help.status, 0) << c.tool;
    // compare returns 0 only when standard output begins with exactly "usage: ".
    EXPECT_EQ(help.out.compare(0, 7, "usage: "), 0) << c.tool << ": " << help.out;
    EXPECT_EQ(help.err, "") << c.tool;
    ToolRun version = RunTool(c.tool, "--version", dir);
    EXPECT_EQ(version.status, 0) << c.tool;
    // The version line must begin with the tool name and a space; for velloc-pak that is the 11
    // characters "velloc-pak ".
    EXPECT_EQ(version.out.compare(0, strlen(c.tool) + 1, std::string(c.tool) + " "), 0) << c.tool << ": " << version.out;
    ToolRun wrong = RunTool(c.tool, c.wrongUse, dir);
    // A wrong use must exit 2, print nothing on standard output, and put exactly one line on
    // standard error that points to "TOOL --help".
    EXPECT_EQ(wrong.status, 2) << c.tool << " " << c.wrongUse;
    EXPECT_EQ(wrong.out, "") << c.tool << " " << c.wrongUse;
    EXPECT_EQ(Lines(wrong.err), 1u) << c.tool << " " << c.wrongUse << ": " << wrong.err;
    EXPECT_NE(wrong.err.find(std::string(c.tool) + " --help"), std::string::npos) << wrong.err;
  }
}

TEST(Tools, ScriptChecksEveryFileAndFailsOnCompileMessages) {
  if (!Built("velloc-script")) GTEST_SKIP() << "velloc-script is not built";
  TempDir dir;
  WriteFileText(dir / "good.script", "init {\n  #a = 1\n}\n");
  // The unclosed parameter list sits on the fifth line of bad.script, which is why the message
  // must carry ":5: ".
  WriteFileText(dir / "bad.script", "init {\n  #a = 1\n}\n\nfun broken( {\n");
  ToolRun good = RunTool("velloc-script", "'" + (dir / "good.script") + "'", dir);
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, "");

  // Both files are checked, in order; the bad one's message names its path and line.
  ToolRun both = RunTool("velloc-script", "'" + (dir / "bad.script") + "' '" + (dir / "good.script") + "' '" + (dir / "none.script") + "'", dir);
  // Status 1 stands for compile messages or unreadable files; it is kept apart from status 2,
  // which stands for wrong usage.
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.out, "");
  EXPECT_NE(both.err.find(dir / "bad.script:5: "), std::string::npos) << both.err;
  // none.script is never written, so it exercises the unreadable-file message; both messages must
  // appear, which shows that checking goes on past the first failing file.
  EXPECT_NE(both.err.find(dir / "none.script: cannot read the file"), std::string::npos) << both.err;

  // Non-numeric, negative, fractional and overflowing counts for --ticks and --steps are all usage
  // errors with status 2, not script failures.
  for (const char* bad : {"--ticks abc", "--ticks -1", "--steps -5", "--steps 1.5", "--ticks 99999999999"}) {
    ToolRun run = RunTool("velloc-script", std::string(bad) + " '" + (dir / "good.script") + "'", dir);
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_NE(run.err.find("velloc-script --help"), std::string::npos) << bad << ": " << run.err;
  }
  // Counts that are in range are accepted alongside a valid script.
  EXPECT_EQ(RunTool("velloc-script", "--ticks 3 --steps 100 '" + (dir / "good.script") + "'", dir).status, 0);
}

TEST(Tools, SceneReadsAPackedGameAndSaysWhenTheSceneListIsMissing) {
  if (!Built("velloc-scene")) GTEST_SKIP() << "velloc-scene is not built";
  TempDir dir;
  const std::string source = std::string(VELLOC_TEST_DATA) + "/scenes/json";
  std::vector<MPakEntry> entries;
  // Gathers the unpacked scene data so it can be written again as a zip pack at game/data.pak; the
  // folder "game" then holds nothing but the pack.
  ASSERT_TRUE(MCollectPakFiles(source.c_str(), &entries));
  mkdir((dir / "game").c_str(), 0755);
  ASSERT_TRUE(MWritePak((dir / "game/data.pak").c_str(), MPakKind::kZip, entries, nullptr));
  ToolRun plain = RunTool("velloc-scene", "'" + source + "' garden", dir);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ToolRun packed = RunTool("velloc-scene", "'" + (dir / "game") + "' garden", dir);
  EXPECT_EQ(packed.status, 0) << packed.err;
  // Reading through the pack must give byte-for-byte the same output as reading the plain folder.
  EXPECT_EQ(packed.out, plain.out);

  // An empty folder has neither data/scenes.cfg nor a pack, so the tool must report the missing
  // scene list instead of going on to complain that the scene is missing.
  mkdir((dir / "empty").c_str(), 0755);
  ToolRun empty = RunTool("velloc-scene", "'" + (dir / "empty") + "' garden", dir);
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("cannot read data/scenes.cfg"), std::string::npos) << empty.err;
  EXPECT_EQ(empty.err.find("no scene"), std::string::npos) << empty.err;
}

}  // namespace
