// File built-ins over a scratch game folder and user folder: what they read and write, and the paths
// they refuse.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "assets/safe_path.h"
#include "core/system.h"
#include "script/builtins.h"
#include "script/web_requests.h"
#include "script_fixture.h"

namespace {

// Fixture that makes a scratch folder with "data" and "user" subfolders and points the system's
// base folder and the script user folder at it. TearDown points both back and deletes the scratch
// folder.
class FileBuiltins : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the template must be a writable array.
    char base[] = "/tmp/velloc_files_XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    m_base = base;
    // The old base folder is saved before SetBaseFolder replaces it, so TearDown can restore it.
    m_saved = MSystem::Get().BaseFolder();
    mkdir((m_base + "/data").c_str(), 0755);
    mkdir((m_base + "/user").c_str(), 0755);
    // CRLF, a lone LF and an empty line together test line splitting. Read back, this gives 4
    // lines: "alpha", "beta", "", "gamma".
    Write("data/in.txt", "alpha\r\nbeta\n\ngamma");
    // A nested array and object plus a number beyond 32 bits; "big" is the fourth property.
    Write("data/d.json", "{\"name\": \"Anna\", \"level\": 3, \"items\": [1, \"two\", {\"deep\": 4}], \"big\": 9999999999}");
    // Truncated JSON that cannot parse.
    Write("data/bad.json", "{\"name\": ");
    ASSERT_TRUE(MSystem::Get().SetBaseFolder(m_base.c_str()));
    MSetUserFolder((m_base + "/user").c_str());
  }
  void TearDown() override {
    // The user folder is cleared before the scratch folder it names is deleted.
    MSetUserFolder("");
    MSystem::Get().SetBaseFolder(m_saved.c_str());
    std::system(("rm -rf " + m_base).c_str());
  }
  void Write(const std::string& name, const std::string& text) {
    // Binary mode keeps "\r\n" exactly as given.
    std::ofstream(m_base + "/" + name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(m_base + "/" + name, std::ios::binary);
    // The extra parentheses make this a string built from the two iterators rather than a function
    // declaration; it reads the whole file.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Every file name under the scratch folder that begins with "." (left-over temporary files).
  void DotFiles(const std::string& folder, std::vector<std::string>* out) {
    // Recurses through the folder tree and collects every entry name starting with ".". Only
    // entries the file system reports as DT_DIR are descended into.
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (name[0] == '.') out->push_back(name);
      if (entry->d_type == DT_DIR) DotFiles(folder + "/" + name, out);
    }
    closedir(dir);
  }

  std::string m_base;
  std::string m_saved;
};

TEST_F(FileBuiltins, GameFiles) {
  ScriptFixture f;
  f.Run(
      "init {\n"
      "  #lines[1] = \"first\"\n"
      "  #lines[2] = 5\n"
      "  #lines[3] = \"third\"\n"
      "  write_lines #lines[] \"out/deep/a.txt\"\n"
      "  read_lines #back[] \"out/deep/a.txt\"\n"
      "  error #back[].count #back[1] #back[2]\n"
      "  read_lines #in[] \"data/./in.txt\"\n"
      "  error #in[].count #in[1] #in[2] #in[3] #in[4]\n"
      "  fcopy \"data/in.txt\" \"copy/in.txt\"\n"
      "  error fexist(\"copy/in.txt\") fexist(\"nothing.txt\") fexist(\"data\")\n"
      "  ftouch \"t/touched.txt\"\n"
      "  error fexist(\"t/touched.txt\")\n"
      "  fdelete \"t/touched.txt\"\n"
      "  error fexist(\"t/touched.txt\")\n"
      "  write_cfg \"cfg/k.cfg\" \"Name\" \"Anna\"\n"
      "  write_cfg \"cfg/k.cfg\" \"Level\" 3\n"
      "  write_cfg \"cfg/k.cfg\" \"Name\" \"Bo\"\n"
      "  error read_cfg(\"cfg/k.cfg\",\"Name\") read_cfg(\"cfg/k.cfg\",\"Level\") \"[\" read_cfg(\"cfg/k.cfg\",\"None\") \"]\"\n"
      "}\n");
  EXPECT_EQ(f.log, (std::vector<std::string>{"[Script]: 2 first third", "[Script]: 4 alpha beta  gamma",
                                             "[Script]: 1 0 0", "[Script]: 1", "[Script]: 0",
                                             "[Script]: Bo 3 [  ]"}));
  EXPECT_EQ(Read("out/deep/a.txt"), "first\r\nthird\r\n");
  EXPECT_EQ(Read("copy/in.txt"), "alpha\r\nbeta\n\ngamma");
  EXPECT_EQ(Read("cfg/k.cfg"), "Name=Bo\r\nLevel=3\r\n");
  std::vector<std::string> dots;
  DotFiles(m_base, &dots);
  // No dot-files are left anywhere under the scratch folder. The streamed dots[0] is evaluated
  // only when the expectation fails, that is, when the vector is not empty.
  EXPECT_TRUE(dots.empty()) << dots[0];
}

TEST_F(FileBuiltins, RefusedPaths) {
  Write("secret.txt", "secret");
  ScriptFixture f;
  // Each path leaving the game's folders is refused with a "[File]" message and nothing happens.
  // This covers "..", a leading "//" and a drive letter. fexist on a refused path logs the refusal
  // and gives 0, while secret.txt inside the base folder gives 1. flog and fcreatelog accept only
  // a single file name in the user folder, which rejects a subfolder, ".." and a leading ".".
  f.Run(
      "init {\n"
      "  #lines[1] = \"x\"\n"
      "  write_lines #lines[] \"../outside.txt\"\n"
      "  write_lines #lines[] \"data/../../outside.txt\"\n"
      "  fcopy \"secret.txt\" \"//tmp/copied.txt\"\n"
      "  fcopy \"//etc/passwd\" \"stolen.txt\"\n"
      "  write_cfg \"C:/x.cfg\" \"a\" \"b\"\n"
      "  error fexist(\"../secret.txt\") fexist(\"secret.txt\")\n"
      "  flog \"../up.log\" \"x\"\n"
      "  flog \"sub/x.log\" \"x\"\n"
      "  fcreatelog \".hidden\"\n"
      "}\n");
  const std::vector<std::string> expected = {
      "[File]: refused path '../outside.txt': outside the game's folders",
      "[File]: refused path 'data/../../outside.txt': outside the game's folders",
      "[File]: refused path '//tmp/copied.txt': outside the game's folders",
      "[File]: refused path '//etc/passwd': outside the game's folders",
      "[File]: refused path 'C:/x.cfg': outside the game's folders",
      "[File]: refused path '../secret.txt': outside the game's folders",
      "[Script]: 0 1",
      "[Script]: flog: refused file name '../up.log' (a single name in the user folder)",
      "[Script]: flog: refused file name 'sub/x.log' (a single name in the user folder)",
      "[Script]: fcreatelog: refused file name '.hidden' (a single name in the user folder)",
  };
  EXPECT_EQ(f.log, expected);
  struct stat info;
  // stat failing confirms that none of the refused targets was created.
  EXPECT_NE(stat((m_base + "/../outside.txt").c_str(), &info), 0);
  EXPECT_NE(stat("/tmp/copied.txt", &info), 0);
  EXPECT_NE(stat((m_base + "/stolen.txt").c_str(), &info), 0);
}

TEST_F(FileBuiltins, NoScriptWritesAPatchArchive) {
  ScriptFixture f;
  // Each writing built-in refuses patch-archive names. The match ignores case (DATA_0002.PAK) and
  // also applies to a name inside a subfolder.
  f.Run(
      "init {\n"
      "  #w[1] = \"a\"\n"
      "  fcreatelog \"data_0003.pak\"\n"
      "  flog_write_lines #w[] \"DATA_0002.PAK\"\n"
      "  write_lines #w[] \"data_0001.pak\"\n"
      "  write_cfg \"sub/data_0004.pak\" \"k\" 1\n"
      "  ftouch \"data_0005.pak\"\n"
      "}\n");
  EXPECT_EQ(f.log, (std::vector<std::string>{
                       "[Script]: fcreatelog: refused file name 'data_0003.pak' (the name of a patch archive)",
                       "[Script]: flog_write_lines: refused file name 'DATA_0002.PAK' (the name of a patch archive)",
                       "[Script]: write_lines: refused file name 'data_0001.pak' (the name of a patch archive)",
                       "[Script]: write_cfg: refused file name 'sub/data_0004.pak' (the name of a patch archive)",
                       "[Script]: ftouch: refused file name 'data_0005.pak' (the name of a patch archive)",
                   }));
  struct stat info;
  // The stat checks cover both the user folder (log built-ins) and the base folder (the others).
  for (const char* name : {"user/data_0003.pak", "user/DATA_0002.PAK", "data_0001.pak", "sub/data_0004.pak", "data_0005.pak"})
    EXPECT_NE(stat((m_base + "/" + name).c_str(), &info), 0) << name;
}

TEST_F(FileBuiltins, LogFilesInTheUserFolder) {
  ScriptFixture f;
  // flog joins its values with spaces and #nil adds no text, so the first line is "one 2 3.5".
  // fdeletelog removes game.log, while list.txt, written with CRLF ends, stays.
  f.Run(
      "init {\n"
      "  fcreatelog \"game.log\"\n"
      "  flog \"game.log\" \"one\" #nil 2 #nil 3.5\n"
      "  flog \"game.log\" \"two\"\n"
      "  flog_read_lines #log[] \"game.log\"\n"
      "  error #log[].count #log[1] #log[2] flogexist(\"game.log\")\n"
      "  #w[1] = \"a\"\n"
      "  flog_write_lines #w[] \"list.txt\"\n"
      "  fdeletelog \"game.log\"\n"
      "  error flogexist(\"game.log\") flogexist(\"list.txt\")\n"
      "}\n");
  EXPECT_EQ(f.log, (std::vector<std::string>{"[Script]: 2 one 2 3.5 two 1", "[Script]: 0 1"}));
  EXPECT_EQ(Read("user/list.txt"), "a\r\n");
}

TEST_F(FileBuiltins, JsonAndSpreadsheet) {
  ScriptFixture f;
  // #j.big adds no text, though "big" is still listed among the properties. in_array gives 1-based
  // positions in property order: level 2, big 4. The broken file and the missing file both still
  // give an instance. For the missing file, #n adds no text and #n.name prints "?". The last line
  // is empty after the prefix: get_type of the missing spreadsheet adds no text.
  f.Run(
      "init {\n"
      "  #j = load_json_file(\"data/d.json\")\n"
      "  error get_type(#j) #j.name #j.level #j.big get_type(#j.items) #j.items[2] in_array(#j.all_properties,\"big\") in_array(#j.all_properties,\"level\")\n"
      "  #b = load_json_file(\"data/bad.json\")\n"
      "  error get_type(#b) #b.all_properties\n"
      "  #n = load_json_file(\"data/none.json\")\n"
      "  error get_type(#n) \"x\" #n #n.name\n"
      "  #n.name = 1\n"
      "  #x = load_xls_file(\"data/none.xlsx\")\n"
      "  error get_type(#x)\n"
      "}\n");
  EXPECT_EQ(f.log, (std::vector<std::string>{"[Script]: instance Anna 3 array two 4 2", "[Script]: instance",
                                             "[Script]: instance x ?", "[Script]: "}));
}

}  // namespace

namespace {

TEST_F(FileBuiltins, SandboxKeepsScriptsOffTheDiskAndNetwork) {
  // The sandbox is global. Writing, logging, deleting and url_get do nothing and log nothing,
  // while read_lines still reads the 4 lines.
  MSetBuiltinSandbox(true);
  ScriptFixture f;
  f.Run(
      "init {\n"
      "  #lines[1] = \"x\"\n"
      "  write_lines #lines[] \"out.txt\"\n"
      "  fcreatelog \"game.log\"\n"
      "  flog \"game.log\" \"x\"\n"
      "  fdelete \"data/in.txt\"\n"
      "  url_get \"http://127.0.0.1:9/\" 0\n"
      "  read_lines #in[] \"data/in.txt\"\n"
      "  error #in[].count\n"
      "}\n");
  // Switched off at once so the other tests run without the sandbox.
  MSetBuiltinSandbox(false);
  EXPECT_EQ(f.log, (std::vector<std::string>{"[Script]: 4"}));
  struct stat info;
  EXPECT_NE(stat((m_base + "/out.txt").c_str(), &info), 0);
  EXPECT_NE(stat((m_base + "/user/game.log").c_str(), &info), 0);
  // url_get made no web request at all.
  EXPECT_EQ(MWebRequestCount(), 0u);
}

}  // namespace
