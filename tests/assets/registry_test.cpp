// The archive registry: newest archive first, then the filesystem inside the game's folders.
#include <gtest/gtest.h>

#include "assets/key_file.h"
#include "assets/pak_writer.h"
#include "assets/resource_archive.h"
#include "assets/safe_path.h"
#include "core/system.h"
#include "test_util.h"

namespace {

// Every test gets a fresh TempDir as the game's base folder. The registry is process-wide, so
// TearDown unmounts every archive and clears the user folder. Without that, a pak mounted or a
// folder allowed in one test would still answer reads in the next.
class Registry : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(MSystem::Get().SetBaseFolder(m_base.Path().c_str())); }
  void TearDown() override {
    MRemoveAllResourceArchives();
    MSetUserFolder("");
  }
  // The pak is written into the base folder, so the tests mount it by its bare name; every entry
  // here passes an empty third field.
  void MakePak(const std::string& name, MPakKind kind, const std::vector<MPakEntry>& entries) {
    ASSERT_TRUE(MWritePak((m_base / name).c_str(), kind, entries, nullptr));
  }
  // Any failed read becomes "<missing>" so a test compares one string; the string's length comes
  // from bytes.size, not from a terminator.
  static std::string Read(const char* path) {
    MResourceBytes bytes;
    if (!MResourceReadWhole(path, &bytes)) return "<missing>";
    return std::string(reinterpret_cast<char*>(bytes.data.get()), bytes.size);
  }
  TempDir m_base;
};

// data/game.cfg exists three times. Once data.pak is mounted, its copy beats the loose file; once
// build.pak is mounted after it, the newer mount wins. data/a.txt is only in data.pak and is still
// found under build.pak, and only_folder.cfg falls through both archives to the filesystem.
TEST_F(Registry, NewestArchiveThenFilesystem) {
  WriteFileText(m_base / "data/game.cfg", "from folder");
  WriteFileText(m_base / "data/only_folder.cfg", "folder only");
  MakePak("data.pak", MPakKind::kZip, {{"data/game.cfg", "from data.pak", ""}, {"data/a.txt", "a", ""}});
  MakePak("build.pak", MPakKind::kTar, {{"data/game.cfg", "from build.pak", ""}});
  ASSERT_EQ(MAddResourceArchive("data.pak", 0, ""), kResourceOk);
  EXPECT_EQ(Read("data/game.cfg"), "from data.pak");
  ASSERT_EQ(MAddResourceArchive("build.pak", 0, ""), kResourceOk);
  EXPECT_EQ(Read("data/game.cfg"), "from build.pak");
  EXPECT_EQ(Read("data/a.txt"), "a");
  EXPECT_EQ(Read("data/only_folder.cfg"), "folder only");
  EXPECT_EQ(Read("data/none.cfg"), "<missing>");
  // MResourceInfo also tells where a hit came from: inArchive is false for the loose file and true
  // for the pak entry.
  MResourceFileInfo info;
  ASSERT_TRUE(MResourceInfo("data/only_folder.cfg", &info));
  EXPECT_FALSE(info.inArchive);
  ASSERT_TRUE(MResourceInfo("data/a.txt", &info));
  EXPECT_TRUE(info.inArchive);
  std::unique_ptr<MResourceFile> file;
  // An absent name is reported as kResourceCannotOpen; the one-byte entry "a" opens with Size 1.
  EXPECT_EQ(MResourceOpenFile("data/none.cfg", &file), kResourceCannotOpen);
  ASSERT_EQ(MResourceOpenFile("data/a.txt", &file), kResourceOk);
  EXPECT_EQ(file->Size(), 1u);
}

// Mounting one pak twice is not merged: the count becomes 2 and reads still succeed.
TEST_F(Registry, RepeatedAddsMakeTwoArchives) {
  MakePak("data.pak", MPakKind::kZip, {{"x.txt", "x", ""}});
  ASSERT_EQ(MAddResourceArchive("data.pak", 0, ""), kResourceOk);
  ASSERT_EQ(MAddResourceArchive("data.pak", 0, ""), kResourceOk);
  EXPECT_EQ(MResourceArchiveCount(), 2u);
  EXPECT_EQ(Read("x.txt"), "x");
}

// kResourceQuiet hides the "missing archive" line for an optional pak; the same failure without
// the flag is logged with the archive's name. Neither call mounts anything.
TEST_F(Registry, MissingArchive) {
  LogCapture log;
  EXPECT_EQ(MAddResourceArchive("data_0001.pak", kResourceQuiet, ""), kResourceArchiveMissing);
  EXPECT_FALSE(log.Contains("missing archive"));
  EXPECT_EQ(MAddResourceArchive("data.pak", 0, ""), kResourceArchiveMissing);
  EXPECT_TRUE(log.Contains("[Resource] missing archive 'data.pak'"));
  EXPECT_EQ(MResourceArchiveCount(), 0u);
}

// One tar entry is reached three ways: backslashes become slashes, and an absolute path inside the
// base folder, in either separator style, maps back to the game-relative name.
TEST_F(Registry, PathForms) {
  MakePak("data.pak", MPakKind::kTar, {{"data/scenes.cfg", "scenes", ""}});
  ASSERT_EQ(MAddResourceArchive("data.pak", 0, ""), kResourceOk);
  EXPECT_EQ(Read("data\\scenes.cfg"), "scenes");
  EXPECT_EQ(Read((m_base.Path() + "/data/scenes.cfg").c_str()), "scenes");
  EXPECT_EQ(Read((m_base.Path() + "\\data\\scenes.cfg").c_str()), "scenes");
}

// One leading slash or backslash names a path from the game folder, for mounting, reading and key
// files alike; two leading slashes name a network host and are refused with a log line.
TEST_F(Registry, OneLeadingSlashNamesAGamePath) {
  WriteFileText(m_base / "r.cfg", "key=from folder\r\n");
  MakePak("data.pak", MPakKind::kZip, {{"data/scenes.cfg", "scenes", ""}});
  ASSERT_EQ(MAddResourceArchive("/data.pak", 0, ""), kResourceOk);
  EXPECT_EQ(Read("/data/scenes.cfg"), "scenes");
  EXPECT_EQ(Read("\\data\\scenes.cfg"), "scenes");
  EXPECT_EQ(Read("/r.cfg"), "key=from folder\r\n");
  std::string value;
  // The value comes back without the "key=" prefix or the CR LF.
  EXPECT_TRUE(MReadKey("/r.cfg", "key", &value, 64));
  EXPECT_EQ(value, "from folder");
  // Written through the same resolver: lands in the game folder, not at the root.
  ASSERT_TRUE(MWriteKey("/w.cfg", "key", "written"));
  EXPECT_EQ(ReadFileText(m_base / "w.cfg"), "key=written\r\n");
  LogCapture log;
  EXPECT_EQ(Read("//host/share/r.cfg"), "<missing>");
  EXPECT_TRUE(log.Contains("refused path '//host/share/r.cfg'"));
}

// Neither file is a usable pak: 5,000 repeated bytes match no format, and a real zip cut before
// its first central-directory record lacks its index. Both return kResourceArchiveMissing. The
// "cannot mount" line is still logged under kResourceQuiet, which silences only the plain missing
// case.
TEST_F(Registry, DamagedOrForeignPaksAreReportedNotMounted) {
  WriteFileText(m_base / "data.pak", std::string(5000, '\x5a'));
  std::string zip = ReadFileText(Fixture("stored.zip"));
  WriteFileText(m_base / "build.pak", zip.substr(0, zip.find("PK\x01\x02")));  // no central directory
  for (const char* pak : {"data.pak", "build.pak"}) {
    LogCapture log;
    EXPECT_EQ(MAddResourceArchive(pak, kResourceQuiet, ""), kResourceArchiveMissing) << pak;
    EXPECT_TRUE(log.Contains(std::string("[Resource] cannot mount archive '") + pak + "'")) << pak;
  }
  EXPECT_EQ(MResourceArchiveCount(), 0u);
}

// Logging is switched off before the checks so no later read adds lines; a hit names its source
// kind and a miss is logged as a failure.
TEST_F(Registry, ResourceLoggingLines) {
  WriteFileText(m_base / "f.txt", "f");
  MSetResourceLogging(true);
  LogCapture log;
  Read("f.txt");
  Read("g.txt");
  MSetResourceLogging(false);
  EXPECT_TRUE(log.Contains("[Resource] opened 'f.txt' (filesystem)"));
  EXPECT_TRUE(log.Contains("[Resource] failed to open 'g.txt'"));
}

// data/b.txt is in both paks, so the log must name build.pak, the newer mount, and never data.pak;
// a loose file is logged with its full path under the base folder.
TEST_F(Registry, ResourceLoggingNamesThePakOrFileEachReadCameFrom) {
  WriteFileText(m_base / "data/loose.txt", "loose");
  MakePak("data.pak", MPakKind::kZip, {{"data/a.txt", "a", ""}, {"data/b.txt", "b", ""}});
  MakePak("build.pak", MPakKind::kTar, {{"data/b.txt", "newer b", ""}});
  ASSERT_EQ(MAddResourceArchive("data.pak", 0, ""), kResourceOk);
  ASSERT_EQ(MAddResourceArchive("build.pak", 0, ""), kResourceOk);
  MSetResourceLogging(true);
  LogCapture log;
  Read("data/a.txt");
  Read("data/b.txt");
  Read("data/loose.txt");
  std::unique_ptr<MResourceFile> file;
  EXPECT_EQ(MResourceOpenFile("data/a.txt", &file), kResourceOk);
  MSetResourceLogging(false);
  EXPECT_TRUE(log.Contains("[Resource] opened 'data/a.txt' (archive) from 'data.pak'"));
  EXPECT_TRUE(log.Contains("[Resource] opened 'data/b.txt' (archive) from 'build.pak'"));
  EXPECT_FALSE(log.Contains("'data/b.txt' (archive) from 'data.pak'"));
  EXPECT_TRUE(log.Contains("[Resource] opened 'data/loose.txt' (filesystem) from '" + (m_base / "data/loose.txt") + "'"));
  // data/a.txt was opened twice, by Read and by MResourceOpenFile, and each open logs exactly one
  // line.
  size_t opens = 0;
  for (const std::string& line : log.Lines()) opens += line.find("opened 'data/a.txt'") != std::string::npos;
  EXPECT_EQ(opens, 2u);  // read whole and open file both say where
}

// A lower-case request finds Data/Music/Theme.OGG on the filesystem; a name with no match in any
// case stays missing.
TEST_F(Registry, FilesystemFindsNamesInAnotherLetterCase) {
  WriteFileText(m_base / "Data/Music/Theme.OGG", "ogg");
  EXPECT_EQ(Read("data/music/theme.ogg"), "ogg");
  EXPECT_EQ(Read("Data/Music/Theme.OGG"), "ogg");
  EXPECT_EQ(Read("data/music/other.ogg"), "<missing>");
  // An exact match is preferred to a folded one.
  WriteFileText(m_base / "data/music/theme.ogg", "exact");
  EXPECT_EQ(Read("data/music/theme.ogg"), "exact");
}

// Four ways out of the game folder are tried: a ".." step, an absolute path elsewhere, a drive
// letter and a network share. All are refused and logged. Once MSetUserFolder adds the outside
// folder, the same absolute path reads.
TEST_F(Registry, FilesystemStaysInsideTheGameFolders) {
  TempDir outside;
  WriteFileText(outside / "secret.txt", "secret");
  LogCapture log;
  // The escape climbs one level from the base folder and names the outside folder by its last
  // component, taken after the final '/'.
  std::string escape = "../" + outside.Path().substr(outside.Path().rfind('/') + 1) + "/secret.txt";
  for (const std::string& path : {escape, outside / "secret.txt", std::string("C:/secret.txt"),
                                  std::string("//host/share/secret.txt")}) {
    EXPECT_EQ(Read(path.c_str()), "<missing>") << path;
  }
  EXPECT_TRUE(log.Contains("refused path"));
  MSetUserFolder(outside.Path().c_str());
  EXPECT_EQ(Read((outside / "secret.txt").c_str()), "secret");
}

// Writing data/x.txt made "data" a folder: opening it fails, while MResourceInfo succeeds and
// flags it isFolder.
TEST_F(Registry, FoldersAreNotFiles) {
  WriteFileText(m_base / "data/x.txt", "x");
  std::unique_ptr<MResourceFile> file;
  EXPECT_EQ(MResourceOpenFile("data", &file), kResourceCannotOpen);
  MResourceFileInfo info;
  ASSERT_TRUE(MResourceInfo("data", &info));
  EXPECT_TRUE(info.isFolder);
}

struct PathCase {
  const char* in;
  const char* out;  // null: refused
};

// Backslashes become slashes; "." segments, doubled slashes and a leading ':' are dropped; one
// leading separator is stripped. Any ".." segment is refused, even inside the path. Two leading
// separators are refused, and so is a drive letter with or without a slash. "..hidden" is a plain
// name.
TEST(SafePath, Normalise) {
  const PathCase cases[] = {
      {"data/game.cfg", "data/game.cfg"},  {"data\\sub\\x.cfg", "data/sub/x.cfg"},
      {"./data//x.cfg", "data/x.cfg"},     {":data/x", "data/x"},
      {"data/../x", nullptr},              {"..", nullptr},
      {"/etc/passwd", "etc/passwd"},       {"\\\\host\\x", nullptr},
      {"/data/x.cfg", "data/x.cfg"},       {"\\data\\x.cfg", "data/x.cfg"},
      {"//host/x", nullptr},               {"/../x", nullptr},
      {"C:/x", nullptr},                   {"c:x", nullptr},
      {"data/..hidden", "data/..hidden"},
  };
  for (const PathCase& c : cases) {
    // The output is prefilled so a refused path can be seen to leave it unchanged.
    std::string out = "untouched";
    bool ok = MNormaliseGamePath(c.in, &out);
    EXPECT_EQ(ok, c.out != nullptr) << c.in;
    EXPECT_EQ(out, c.out ? c.out : "untouched") << c.in;
  }
  // A 300-character name is refused; only the return value is checked, with a null output.
  EXPECT_FALSE(MNormaliseGamePath(std::string(300, 'a').c_str(), nullptr));
}

}  // namespace

namespace {

// sixteen.bin holds 16 bytes. Seeking 4 back from the end leaves 4 bytes, so a 10-byte read fails
// instead of returning a short read. Start 3 then current +2 puts the position at 5, and the next
// 3 bytes are "567". A negative offset from the start is refused with kResourceReadFailed.
TEST_F(Registry, FilesystemFileReads) {
  WriteFileText(m_base / "sixteen.bin", "0123456789ABCDEF");
  std::unique_ptr<MResourceFile> file;
  ASSERT_EQ(MResourceOpenFile("sixteen.bin", &file), kResourceOk);
  EXPECT_EQ(file->Size(), 16u);
  char buffer[10];
  ASSERT_EQ(file->Seek(MResourceFile::kFromEnd, -4), kResourceOk);
  EXPECT_EQ(file->Read(buffer, 10), kResourceReadFailed) << "a filesystem read succeeds only when whole";
  ASSERT_EQ(file->Seek(MResourceFile::kFromStart, 3), kResourceOk);
  ASSERT_EQ(file->Seek(MResourceFile::kFromCurrent, 2), kResourceOk);
  int64_t at = 0;
  ASSERT_EQ(file->Tell(&at), kResourceOk);
  EXPECT_EQ(at, 5);
  ASSERT_EQ(file->Read(buffer, 3), kResourceOk);
  EXPECT_EQ(std::string(buffer, 3), "567");
  EXPECT_EQ(file->Seek(MResourceFile::kFromStart, -1), kResourceReadFailed);
}

}  // namespace
