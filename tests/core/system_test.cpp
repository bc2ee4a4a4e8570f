// Platform services: path resolution, the documents folder, listings, the log line, GUIDs, saving into
// the documents folder, opening URLs and the single-instance guard.
#include "core/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/scoped_temp_folder.h"
#include "core/game_path.h"

namespace {

// Runs each test with the base folder in a fresh temporary folder and puts the old one back afterwards.
class SystemTest : public ::testing::Test {
 protected:
  // The old base folder is saved first so TearDown can put it back even if a later assertion
  // fails.
  void SetUp() override {
    m_savedBase = MSystem::Get().BaseFolder();
    ASSERT_FALSE(m_temp.Path().empty());
    ASSERT_TRUE(MSystem::Get().SetBaseFolder(m_temp.Path().c_str()));
    // The base is read back rather than taken from m_temp, since SetBaseFolder may store a
    // different spelling of the same folder.
    m_base = MSystem::Get().BaseFolder();
  }
  void TearDown() override { MSystem::Get().SetBaseFolder(m_savedBase.c_str()); }

  // Checks that a refused path leaves the output untouched, then resolves again and returns
  // "<refused>" in place of a result.
  std::string Resolve(const char* path) {
    std::string out = "untouched";
    if (!MSystem::Get().ResolvePath(path, &out)) {
      EXPECT_EQ(out, "untouched");
    }
    return MSystem::Get().ResolvePath(path, &out) ? out : std::string("<refused>");
  }

  ScopedTempFolder m_temp;
  std::string m_savedBase;
  std::string m_base;
};

// None of the three refusals may change the base folder set in SetUp.
TEST_F(SystemTest, SetBaseFolderRefusesWhatIsNotAFolder) {
  EXPECT_FALSE(MSystem::Get().SetBaseFolder((m_temp / "missing").c_str()));
  ASSERT_TRUE(WriteWholeFile(m_temp / "file", "x"));
  EXPECT_FALSE(MSystem::Get().SetBaseFolder((m_temp / "file").c_str()));
  EXPECT_FALSE(MSystem::Get().SetBaseFolder(nullptr));
  EXPECT_EQ(MSystem::Get().BaseFolder(), m_base);
}

TEST_F(SystemTest, ResolvePathTable) {
  struct Case {
    const char* path;
    const char* expected;  // relative to the base folder; null = refused
  };
  // Backslashes become slashes, a leading ":" or "/:" is dropped and "." parts vanish, while
  // climbing above the base, double leading separators and drive letters are refused, even after a
  // ":" prefix.
  const Case cases[] = {
      {"data.pak", "/data.pak"},
      {"/data.pak", "/data.pak"},
      {"\\data.pak", "/data.pak"},
      {"data\\_interface\\game.cfg", "/data/_interface/game.cfg"},
      {":data/game.cfg", "/data/game.cfg"},
      {"/:data/game.cfg", "/data/game.cfg"},
      {"", ""},
      {"data/../../etc/passwd", nullptr},
      {"/data/./game.cfg", "/data/game.cfg"},
      {"//server/share/file", nullptr},
      {"\\\\server\\share", nullptr},
      {"/\\server", nullptr},
      {"C:/Windows/win.ini", nullptr},
      {"c:\\games\\data.pak", nullptr},
      {"/C:/x", nullptr},
      {":C:/x", nullptr},
  };
  for (const Case& c : cases) {
    std::string expected = c.expected ? m_base + c.expected : std::string("<refused>");
    EXPECT_EQ(Resolve(c.path), expected) << "path: " << c.path;
  }
  // A null path is refused like the bad forms above.
  EXPECT_EQ(Resolve(nullptr), "<refused>");
}

TEST_F(SystemTest, ResolvePathLimitsTheGamePathNotTheGameFolder) {
  // The limit is on the game path alone: a game kept in a deep folder resolves the same names, so
  // "build.pak" is found wherever "data.pak" is.
  std::string deep = m_base;
  // Nested folders are made until the base alone is at least 300 characters, so a limit on the
  // whole path would reject even "build.pak".
  while (deep.size() < 300) {
    deep += "/folder_of_a_game_kept_deep";
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  ASSERT_TRUE(MSystem::Get().SetBaseFolder(deep.c_str()));
  std::string base = MSystem::Get().BaseFolder();
  std::string fits(kGamePathMax, 'a');
  std::string tooLong(kGamePathMax + 1, 'a');
  EXPECT_EQ(Resolve("build.pak"), base + "/build.pak");
  // The leading slash does not count: exactly kGamePathMax characters after it still resolve, one
  // more are refused.
  EXPECT_EQ(Resolve(("/" + fits).c_str()), base + "/" + fits);
  EXPECT_EQ(Resolve(tooLong.c_str()), "<refused>");
  // The normaliser of game paths and the resolver agree on both.
  std::string normalised;
  EXPECT_TRUE(MNormaliseGamePath(("/" + fits).c_str(), &normalised));
  EXPECT_EQ(normalised, fits);
  EXPECT_FALSE(MNormaliseGamePath(tooLong.c_str(), &normalised));
}

TEST_F(SystemTest, CreateDirectoryIsTrueOnlyForANewFolder) {
  // True only when the folder is made now: an existing folder, a missing parent and a double-slash
  // path all give false.
  EXPECT_TRUE(MSystem::Get().CreateDirectory("saves"));
  EXPECT_FALSE(MSystem::Get().CreateDirectory("saves"));
  EXPECT_FALSE(MSystem::Get().CreateDirectory("missing/parent"));
  EXPECT_FALSE(MSystem::Get().CreateDirectory("//server/share"));
  struct stat info;
  EXPECT_EQ(stat((m_temp / "saves").c_str(), &info), 0);
}

TEST_F(SystemTest, ListFilesGivesPlainFilesSortedWithoutDotFiles) {
  std::vector<std::string> names = {"kept"};
  // A missing folder leaves the vector as it was, showing that ListFiles appends and does not
  // clear.
  MSystem::Get().ListFiles("no_such_folder", &names);
  EXPECT_EQ(names, std::vector<std::string>{"kept"});

  ASSERT_EQ(mkdir((m_temp / "folder").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((m_temp / "folder/sub").c_str(), 0700), 0);
  for (const char* name : {"zeta.cfg", "alpha.txt", ".hidden", "Beta.png", "sub/inner.txt"})
    ASSERT_TRUE(WriteWholeFile(m_temp / (std::string("folder/") + name), "x"));
  ASSERT_EQ(symlink("alpha.txt", (m_temp / "folder/link.txt").c_str()), 0);
  ASSERT_EQ(symlink("sub", (m_temp / "folder/linked_folder").c_str()), 0);

  names.clear();
  MSystem::Get().ListFiles("folder", &names);
  // Dot files, subfolders and a link to a folder are left out, a link to a file is kept, and the
  // order is by byte, so "Beta.png" precedes "alpha.txt".
  EXPECT_EQ(names, (std::vector<std::string>{"Beta.png", "alpha.txt", "link.txt", "zeta.cfg"}));

  names = {"kept"};
  MSystem::Get().ListFiles("\\folder\\sub", &names);
  // Backslash separators are accepted here too, and names are added after the existing "kept".
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "inner.txt"}));
}

// ---------------------------------------------------------------------------------------------------------
// Documents folder

TEST_F(SystemTest, DocumentsFolderFollowsTheUserDirsFile) {
  ASSERT_EQ(mkdir((m_temp / "home").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((m_temp / "home/My Documents").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((m_temp / "elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((m_temp / "config").c_str(), 0700), 0);
  std::string home = m_temp / "home";
  ScopedEnv setHome("HOME", home);
  ScopedEnv setConfig("XDG_CONFIG_HOME", m_temp / "config");
  std::string dirs = m_temp / "config/user-dirs.dirs";

  struct Case {
    std::string file;  // content of user-dirs.dirs; empty = no file
    std::string expected;
  };
  // The documents line must be quoted and absolute or start with "$HOME/", and a trailing slash is
  // dropped. A missing folder, a relative path, "$HOMEWORK" or an unquoted value falls back to
  // HOME, as does an absent file.
  const Case cases[] = {
      {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/My Documents\"\n",
       home + "/My Documents"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/My Documents/\"\n", home + "/My Documents"},
      {"XDG_DOCUMENTS_DIR=\"" + (m_temp / "elsewhere") + "\"\n", m_temp / "elsewhere"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Missing\"\n", home},  // configured but absent: HOME
      {"XDG_DOCUMENTS_DIR=\"relative/path\"\n", home},  // not a form the file allows
      {"XDG_DOCUMENTS_DIR=\"$HOMEWORK\"\n", home},
      {"XDG_DOCUMENTS_DIR=$HOME/My Documents\n", home},  // unquoted: malformed
      {"", home},
  };
  for (const Case& c : cases) {
    // The file is removed before each case so an empty entry really means no file.
    unlink(dirs.c_str());
    if (!c.file.empty()) {
      ASSERT_TRUE(WriteWholeFile(dirs, c.file));
    }
    EXPECT_EQ(MSystem::Get().DocumentsFolder(), c.expected) << c.file;
  }
}

TEST_F(SystemTest, DocumentsFolderFallsBackToConfigUnderHomeThenToTheBaseFolder) {
  ASSERT_EQ(mkdir((m_temp / "home").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((m_temp / "home/.config").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((m_temp / "home/Docs").c_str(), 0700), 0);
  ASSERT_TRUE(WriteWholeFile(m_temp / "home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"));
  {
    // HOME has a trailing slash and no config folder is set, so the file is read from .config
    // under HOME and the result has no doubled slash.
    ScopedEnv setHome("HOME", m_temp / "home/");
    ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(MSystem::Get().DocumentsFolder(), m_temp / "home/Docs");
  }
  {
    ScopedEnv noHome("HOME", nullptr);
    ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
    // With no usable HOME the fallback is the base folder, whether HOME is absent or names a
    // missing folder.
    EXPECT_EQ(MSystem::Get().DocumentsFolder(), m_base);
  }
  {
    ScopedEnv missingHome("HOME", m_temp / "gone");
    ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(MSystem::Get().DocumentsFolder(), m_base);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Saving into the documents folder

TEST_F(SystemTest, SaveFileToDocumentsWritesThroughATemporaryName) {
  ScopedEnv setHome("HOME", m_temp.Path());
  // The config folder named here does not exist, so the documents folder is HOME, which is the
  // temporary folder itself.
  ScopedEnv noConfig("XDG_CONFIG_HOME", m_temp / "no-config");
  const char first[] = "first picture";
  const char second[] = "second";
  EXPECT_TRUE(MSystem::Get().SaveFileToDocuments(first, sizeof(first) - 1, "Pictures", "shot 1.png"));
  EXPECT_EQ(ReadWholeFile(m_temp / "Pictures/shot 1.png"), first);
  // A second save replaces the whole content, and null data with length 0 writes an empty file
  // rather than failing.
  EXPECT_TRUE(MSystem::Get().SaveFileToDocuments(second, sizeof(second) - 1, "Pictures", "shot 1.png"));
  EXPECT_EQ(ReadWholeFile(m_temp / "Pictures/shot 1.png"), second);
  EXPECT_TRUE(MSystem::Get().SaveFileToDocuments(nullptr, 0, "Pictures", "empty.png"));
  EXPECT_EQ(ReadWholeFile(m_temp / "Pictures/empty.png"), "");

  // No temporary file is left behind.
  std::vector<std::string> names;
  // Only the two final names may remain, so the temporary name used while writing must be renamed
  // or removed on success.
  DIR* dir = opendir((m_temp / "Pictures").c_str());
  ASSERT_NE(dir, nullptr);
  while (struct dirent* entry = readdir(dir))
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
  closedir(dir);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{"shot 1.png", "empty.png"}));
}

TEST_F(SystemTest, SaveFileToDocumentsRefusesNamesThatAreNotPlain) {
  ScopedEnv setHome("HOME", m_temp / "home");
  ScopedEnv noConfig("XDG_CONFIG_HOME", m_temp / "no-config");
  ASSERT_EQ(mkdir((m_temp / "home").c_str(), 0700), 0);
  const char data[] = "x";
  struct Case {
    const char* subfolder;
    const char* file;
  };
  // A subfolder or file name fails if it is empty, null, starts with a dot, holds a separator or
  // "..", or is absolute; "x..txt" and "..." are refused too.
  const Case cases[] = {
      {"..", "escape.txt"}, {"Music", "../escape.txt"}, {"Music", "a/b.txt"},  {"Music", "a\\b.txt"},
      {"a/b", "x.txt"},     {".config", "x.txt"},       {"Music", ".bashrc"},  {"Music", ""},
      {"", "x.txt"},        {nullptr, "x.txt"},         {"Music", nullptr},    {"Music", "x..txt"},
      {"/tmp", "x.txt"},    {"Music", "..."},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(MSystem::Get().SaveFileToDocuments(data, 1, c.subfolder, c.file))
        << (c.subfolder ? c.subfolder : "(null)") << " / " << (c.file ? c.file : "(null)");
  }
  // Null data with a nonzero length is refused.
  EXPECT_FALSE(MSystem::Get().SaveFileToDocuments(nullptr, 5, "Music", "x.txt"));
  std::vector<std::string> written;
  MSystem::Get().ListFiles("", &written);
  EXPECT_TRUE(written.empty());
  MSystem::Get().ListFiles("home", &written);
  EXPECT_TRUE(written.empty());
  struct stat info;
  EXPECT_NE(stat((m_temp / "home/Music").c_str(), &info), 0);
}

// ---------------------------------------------------------------------------------------------------------
// The log line

TEST(SystemLog, TimeStampedAndTildeForms) {
  MSystem::Get().ClearMemoryLog();
  // A leading "~" writes the line bare; other lines get an HH:MM:SS time and ": " in front.
  MSystem::Get().LogLine("~%s=%d", "raw", 5);
  MSystem::Get().LogLine("[%s]: %s", "Engine", "stamped");
  std::string log = MSystem::Get().MemoryLog();
  EXPECT_TRUE(std::regex_match(log, std::regex("raw=5\n[0-2][0-9]:[0-5][0-9]:[0-6][0-9]: \\[Engine\\]: stamped\n"))) << log;
  MSystem::Get().ClearMemoryLog();
  EXPECT_EQ(MSystem::Get().MemoryLog(), "");
}

TEST(SystemLog, InMemoryLogKeepsWholeLinesUpTo8192Bytes) {
  MSystem::Get().ClearMemoryLog();
  // Each call adds 100 bytes; the memory log keeps only whole lines and drops a line that would
  // pass its limit.
  std::string line(99, 'x');  // 100 bytes with the newline
  for (int i = 0; i < 100; ++i) MSystem::Get().LogLine("~%s", line.c_str());
  std::string log = MSystem::Get().MemoryLog();
  // 81 lines make 8100 bytes; an 82nd would make 8200, beyond 8192, so it is dropped whole.
  EXPECT_EQ(log.size(), 81u * 100u);  // the 82nd line would reach 8200 bytes
  MSystem::Get().LogLine("~%s", std::string(90, 'y').c_str());
  // 90 characters plus the newline bring the log to 8191, which still fits; "late" would need 8196
  // and is dropped.
  EXPECT_EQ(MSystem::Get().MemoryLog().size(), 8100u + 91u);  // a shorter line still fits
  MSystem::Get().LogLine("~late");
  EXPECT_EQ(MSystem::Get().MemoryLog().find("late"), std::string::npos);
  EXPECT_LT(MSystem::Get().MemoryLog().size(), MSystem::kMemoryLogSize);
  MSystem::Get().ClearMemoryLog();
}

TEST(SystemLog, LogFileReceivesEarlierLinesThenNewOnes) {
  ScopedTempFolder temp;
  MSystem::Get().ClearMemoryLog();
  MSystem::Get().LogLine("~before");
  std::string path = temp / "velloc.log";
  ASSERT_TRUE(WriteWholeFile(path, "older run\n"));
  // Opening appends what the memory log already holds to the existing file; while the file is
  // open, lines go to it and not to memory, as "during" shows.
  ASSERT_TRUE(MSystem::Get().OpenLogFile(path.c_str()));
  MSystem::Get().LogLine("~during");
  MSystem::Get().CloseLogFile();
  MSystem::Get().LogLine("~after");
  EXPECT_EQ(ReadWholeFile(path), "older run\nbefore\nduring\n");
  EXPECT_EQ(MSystem::Get().MemoryLog(), "before\nafter\n");
  // Opening fails when the folder of the log file does not exist.
  EXPECT_FALSE(MSystem::Get().OpenLogFile((temp / "missing/velloc.log").c_str()));
  MSystem::Get().ClearMemoryLog();
}

// ---------------------------------------------------------------------------------------------------------
// GUIDs and URLs

TEST(SystemGuid, RandomVersion4InUpperCase) {
  // 32 uppercase hex digits in 8-4-4-4-12 groups, the third group starting with the version digit
  // 4 and the fourth with 8, 9, A or B.
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    char guid[37];
    // The buffer is filled with '?' first, so the check on guid[36] proves the terminator was
    // written.
    memset(guid, '?', sizeof(guid));
    MSystem::Get().GenerateGuidText(guid);
    ASSERT_EQ(guid[36], '\0');
    EXPECT_TRUE(std::regex_match(guid, form)) << guid;
    seen.insert(guid);
  }
  // All 64 must differ, which fails if the GUIDs are not random.
  EXPECT_EQ(seen.size(), 64u);
}

TEST(SystemUrl, OnlyWebAddressesReachTheOpenerAsOneArgument) {
  ScopedTempFolder temp;
  std::string record = temp / "opened.txt";
  std::string opener = temp / "xdg-open";
  // The fake opener records its argument count and first argument, writing to a ".part" file and
  // renaming it so the polling loop never reads half a record.
  ASSERT_TRUE(WriteWholeFile(opener, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + record + ".part'\nmv '" + record +
                                         ".part' '" + record + "'\n"));
  ASSERT_EQ(chmod(opener.c_str(), 0700), 0);
  // The temporary folder goes first in PATH, so this script is found before any real opener.
  ScopedEnv path("PATH", temp.Path() + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"));

  // Only http and https addresses pass: other schemes, a bare host, an empty string and an address
  // with a newline are refused.
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com", "example.com", "",
                              "https://example.com/\nsecond-line"}) {
    EXPECT_FALSE(MSystem::Get().OpenUrl(refused)) << refused;
  }
  EXPECT_FALSE(MSystem::Get().OpenUrl(nullptr));

  // An uppercase scheme is accepted, and the spaces, quotes and shell signs must reach the opener
  // unchanged as one argument.
  const char* url = "HTTPS://example.com/a b;$(touch pwned)&x='1'";
  ASSERT_TRUE(MSystem::Get().OpenUrl(url));
  std::string seen;
  // The opener runs apart from this process, so the record is polled for up to 500 times 10 ms.
  for (int i = 0; i < 500 && seen.empty(); ++i) {  // the opener runs on its own; wait for its record
    usleep(10000);
    seen = ReadWholeFile(record);
  }
  EXPECT_EQ(seen, std::string("1|") + url);
  struct stat info;
  // No "pwned" file may exist in either place, showing the "$(touch pwned)" part was never run by
  // a shell.
  EXPECT_NE(stat((temp / "pwned").c_str(), &info), 0);
  EXPECT_NE(stat("pwned", &info), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Single instance

TEST(SystemInstance, AnotherProcessHoldingTheLockMeansAlreadyRunning) {
  ScopedTempFolder temp;
  ScopedEnv runtime("XDG_RUNTIME_DIR", temp.Path());
  // The lock file is named from the executable name inside XDG_RUNTIME_DIR; content is written
  // first to check that taking the lock never truncates it.
  std::string lock = temp / ("VELLOC_MUTEX_" + MSystem::Get().ExecutableName());
  ASSERT_FALSE(MSystem::Get().ExecutableName().empty());
  ASSERT_TRUE(WriteWholeFile(lock, "first copy's content"));

  // One pipe tells the parent the child holds the lock, the other holds the child until the parent
  // closes it.
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child plays the first copy: it takes the lock and holds it until told to go.
    close(ready[0]);
    close(release[1]);
    char answer = MSystem::Get().AlreadyRunning() ? 'y' : 'n';
    // _exit leaves the child without running the parent's exit handlers or flushing its copied
    // buffers.
    if (write(ready[1], &answer, 1) != 1) _exit(3);
    char go;
    // The read returns 0 at end of file when the parent closes its end, which lets the child exit.
    if (read(release[0], &go, 1) < 0) _exit(4);
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'n');  // the first copy runs

  // While the child lives, this process cannot take the lock and so reports another copy running.
  EXPECT_TRUE(MSystem::Get().AlreadyRunning());  // while it holds the lock
  EXPECT_EQ(ReadWholeFile(lock), "first copy's content");

  close(release[1]);
  int status = 0;
  // Waiting for the child's exit ensures its lock is gone before this process tries again.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(ready[0]);

  EXPECT_FALSE(MSystem::Get().AlreadyRunning());  // the first copy is gone: this one takes the lock
  // A second call from the holder still returns false, so this process does not count itself as
  // another copy.
  EXPECT_FALSE(MSystem::Get().AlreadyRunning());  // and keeps it
  EXPECT_EQ(ReadWholeFile(lock), "first copy's content");
  int probe = open(lock.c_str(), O_RDONLY);
  ASSERT_GE(probe, 0);
  // A fresh open of the file cannot take an exclusive flock, proving the lock is held and not
  // merely recorded.
  EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0);
  close(probe);
}

}  // namespace
