// Archive kinds read directly: fixtures written by Info-ZIP zip and GNU tar, and damaged copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

#include "assets/pak_writer.h"
#include "assets/resource_archive.h"
#include "test_util.h"

namespace {

// Longer than 100 bytes, the size of a tar header's name field, so the tar readers must resolve
// the full path from more than that field alone.
const char* const kLongName =
    "data/long/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb/file.txt";

// One fixture per instance: `zip` picks the reader class, and `password` goes to Open and is
// nullptr for plain archives.
struct ArchiveCase {
  const char* file;
  bool zip;
  const char* password;
};

// Returns nullptr whenever Open reports anything but kResourceOk, so each caller's ASSERT_TRUE on
// the result checks that opening succeeded.
std::unique_ptr<MResourceArchive> OpenArchive(const std::string& path, bool zip, const char* password) {
  std::unique_ptr<MResourceArchive> archive;
  if (zip) {
    archive.reset(new MResourceArchiveZip);
  } else {
    archive.reset(new MResourceArchiveTar);
  }
  if (archive->Open(path.c_str(), 0, password) != kResourceOk) archive.reset();
  return archive;
}

// "<missing>" stands for any failed whole read, so a missing entry and one that fails its read
// compare alike.
std::string ReadAll(MResourceArchive& archive, const char* path) {
  MResourceBytes bytes;
  if (!archive.ReadWhole(path, &bytes)) return "<missing>";
  // Reads the byte just past the content, so ReadWhole must allocate size + 1 bytes and set that
  // extra byte to zero.
  EXPECT_EQ(bytes.data[bytes.size], 0) << "whole reads end with a zero byte";
  return std::string(reinterpret_cast<char*>(bytes.data.get()), bytes.size);
}

class ArchiveKinds : public testing::TestWithParam<ArchiveCase> {
 protected:
  void SetUp() override {
    // Pins the process time zone to UTC, so a conversion the reader makes through local time
    // agrees with the timegm value built below.
    setenv("TZ", "UTC", 1);
    tzset();
    m_archive = OpenArchive(Fixture(GetParam().file), GetParam().zip, GetParam().password);
    ASSERT_TRUE(m_archive);
  }
  std::unique_ptr<MResourceArchive> m_archive;
};

TEST_P(ArchiveKinds, ReadsFilesNestedFoldersAndLongNames) {
  EXPECT_EQ(ReadAll(*m_archive, "data/game.cfg"), "BuildScreenW=1024\r\nBuildTitle=\"Demo\"\r\n");
  EXPECT_EQ(ReadAll(*m_archive, "data/_interface/fonts/fonts.cfg"), "font=arial\n");
  EXPECT_EQ(ReadAll(*m_archive, kLongName), "long name\n");
  std::string repeat = ReadAll(*m_archive, "data/repeat.txt");
  // The whole entry is 6292 bytes, enough that stored and deflated readers must return more than a
  // single small block.
  EXPECT_EQ(repeat.size(), 6292u);
  EXPECT_EQ(repeat.substr(0, 31), "line 1 of a text that repeats\nl");
  EXPECT_EQ(ReadAll(*m_archive, "data/absent.txt"), "<missing>");
}

TEST_P(ArchiveKinds, InfoGivesSizeAndCalendarTime) {
  MResourceFileInfo info;
  ASSERT_TRUE(m_archive->Info("data/sixteen.bin", &info));
  EXPECT_FALSE(info.isFolder);
  EXPECT_TRUE(info.inArchive);
  EXPECT_EQ(info.size, 16u);
  // 2021-03-15 10:20:30 UTC: the DOS month field (1-12) must land in March, not April.
  struct tm expected = {};
  // tm_year counts from 1900, so 121 is 2021; tm_mon is zero-based, so a DOS month of 3 must
  // arrive as 2.
  expected.tm_year = 121;
  expected.tm_mon = 2;
  expected.tm_mday = 15;
  expected.tm_hour = 10;
  expected.tm_min = 20;
  expected.tm_sec = 30;
  EXPECT_EQ(info.modified, static_cast<int64_t>(timegm(&expected)));
}

TEST_P(ArchiveKinds, FoldersNeverOpenAsFiles) {
  EXPECT_EQ(m_archive->OpenFile("data"), nullptr);
  EXPECT_EQ(m_archive->OpenFile("data/"), nullptr);
  MResourceBytes bytes;
  EXPECT_FALSE(m_archive->ReadWhole("data/_interface", &bytes));
  MResourceFileInfo info;
  // Folder info is only asserted for tar; for zip this test makes no claim about what Info returns
  // for a folder.
  if (!GetParam().zip) {
    ASSERT_TRUE(m_archive->Info("data/_interface", &info));
    EXPECT_TRUE(info.isFolder);
  }
}

TEST_P(ArchiveKinds, LetterCaseRules) {
  // Zip lookups ignore ASCII case, tar lookups do not.
  EXPECT_EQ(m_archive->Contains("Data/Game.CFG"), GetParam().zip);
  EXPECT_TRUE(m_archive->Contains("data/game.cfg"));
}

TEST_P(ArchiveKinds, ReadAcrossTheEnd) {
  std::unique_ptr<MResourceFile> file = m_archive->OpenFile("data/sixteen.bin");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Size(), 16u);
  // The entry holds "0123456789ABCDEF", so seeking 4 before the end lands on offset 12, where
  // "CDEF" starts.
  ASSERT_EQ(file->Seek(MResourceFile::kFromEnd, -4), kResourceOk);
  char buffer[10];
  memset(buffer, 'x', sizeof(buffer));
  int status = file->Read(buffer, sizeof(buffer));
  int64_t position = 0;
  ASSERT_EQ(file->Tell(&position), kResourceOk);
  // 12 + 10 = 22: the position moves by the full request even though only 4 bytes exist, for both
  // readers alike.
  EXPECT_EQ(position, 22);
  if (GetParam().zip) {
    // Zip files pad with zeros and succeed.
    EXPECT_EQ(status, kResourceOk);
    EXPECT_EQ(std::string(buffer, 10), std::string("CDEF\0\0\0\0\0\0", 10));
  } else {
    EXPECT_EQ(status, kResourceReadFailed);
    EXPECT_EQ(std::string(buffer, 4), "CDEF");
  }
  // After a read past the end, a seek from the start still works: offset 2 gives "234".
  ASSERT_EQ(file->Seek(MResourceFile::kFromStart, 2), kResourceOk);
  ASSERT_EQ(file->Read(buffer, 3), kResourceOk);
  EXPECT_EQ(std::string(buffer, 3), "234");
  // Seeking exactly to the end (16) is allowed, but reading even one byte there fails.
  EXPECT_EQ(file->Seek(MResourceFile::kFromStart, 16), kResourceOk);
  EXPECT_EQ(file->Read(buffer, 1), kResourceReadFailed);
}

TEST_P(ArchiveKinds, ListsDirectChildren) {
  std::vector<std::string> seen;
  // Folder names get a trailing "/", so one vector comparison checks both the names and their
  // kinds.
  auto collect = [](const char* name, bool folder, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(std::string(name) + (folder ? "/" : ""));
    return true;
  };
  ASSERT_TRUE(m_archive->List("data/_interface", collect, &seen));
  EXPECT_EQ(seen, std::vector<std::string>{"fonts/"});
  seen.clear();
  // An empty path lists the archive root, whose only direct child is the data folder.
  ASSERT_TRUE(m_archive->List("", collect, &seen));
  EXPECT_EQ(seen, std::vector<std::string>{"data/"});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ArchiveKinds,
                         testing::Values(ArchiveCase{"stored.zip", true, nullptr},
                                         ArchiveCase{"deflated.zip", true, nullptr},
                                         ArchiveCase{"encrypted.zip", true, "secret"},
                                         ArchiveCase{"zip64.zip", true, nullptr},
                                         ArchiveCase{"ustar.tar", false, nullptr},
                                         ArchiveCase{"gnu.tar", false, nullptr},
                                         ArchiveCase{"pax.tar", false, nullptr}),
                         [](const testing::TestParamInfo<ArchiveCase>& param) {
                           // Test names may not contain a dot, so "stored.zip" becomes "stored" +
                           // "Zip" = "storedZip".
                           std::string name = param.param.file;
                           return name.substr(0, name.find('.')) + (param.param.zip ? "Zip" : "Tar");
                         });

TEST(ZipArchive, EncryptedEntriesNeedTheRightPassword) {
  // Both no password and a wrong one are tried; the directory stays readable either way, and only
  // the content is refused.
  for (const char* password : {static_cast<const char*>(nullptr), "wrong"}) {
    std::unique_ptr<MResourceArchive> archive = OpenArchive(Fixture("encrypted.zip"), true, password);
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->Contains("data/game.cfg"));
    EXPECT_EQ(ReadAll(*archive, "data/game.cfg"), "<missing>") << (password ? password : "none");
    EXPECT_EQ(ReadAll(*archive, "data/repeat.txt"), "<missing>");
  }
}

// Finds `name` inside `bytes` after the given record signature, returning the record's offset.
size_t FindRecord(const std::string& bytes, const char* signature, const std::string& name, size_t nameOffset) {
  // Checks every occurrence of the signature and compares the name at the record's fixed header
  // length (30 for a local header, 46 for a central one), so a name appearing elsewhere in the
  // file cannot match.
  for (size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 1)) {
    if (bytes.compare(at + nameOffset, name.size(), name) == 0) return at;
  }
  return std::string::npos;
}

TEST(ZipArchive, CorruptEntryFailsItsLookup) {
  TempDir dir;
  std::string bytes = ReadFileText(Fixture("stored.zip"));
  size_t local = FindRecord(bytes, "PK\x03\x04", "data/sixteen.bin", 30);
  ASSERT_NE(local, std::string::npos);
  // Skips the 30-byte fixed header and the 16-character name, landing on data byte 3 when the
  // extra field is empty: '3' (0x33) becomes 0x13.
  bytes[local + 30 + 16 + 3] ^= 0x20;  // one data byte: the CRC no longer matches
  WriteFileText(dir / "bad.zip", bytes);
  LogCapture log;
  std::unique_ptr<MResourceArchive> archive = OpenArchive(dir / "bad.zip", true, nullptr);
  ASSERT_TRUE(archive);
  EXPECT_EQ(ReadAll(*archive, "data/sixteen.bin"), "<missing>");
  EXPECT_EQ(archive->OpenFile("data/sixteen.bin"), nullptr);
  EXPECT_TRUE(log.Contains("is corrupt"));
  // Only the damaged entry fails; a sibling in the same archive still reads whole.
  EXPECT_EQ(ReadAll(*archive, "data/scenes.cfg"), "scene1\nscene2\n");
}

TEST(ZipArchive, ImpossibleSizesAreRefusedBeforeAllocating) {
  TempDir dir;
  std::string bytes = ReadFileText(Fixture("stored.zip"));
  size_t central = FindRecord(bytes, "PK\x01\x02", "data/sixteen.bin", 46);
  ASSERT_NE(central, std::string::npos);
  // Offset 24 of a central directory record is the uncompressed size, so a stored entry now claims
  // far more than the file can hold.
  memcpy(&bytes[central + 24], "\xF0\xFF\xFF\xFF", 4);  // uncompressed size near 4 GiB
  WriteFileText(dir / "huge.zip", bytes);
  std::unique_ptr<MResourceArchive> archive = OpenArchive(dir / "huge.zip", true, nullptr);
  ASSERT_TRUE(archive);
  EXPECT_EQ(ReadAll(*archive, "data/sixteen.bin"), "<missing>");
  EXPECT_EQ(ReadAll(*archive, "data/scenes.cfg"), "scene1\nscene2\n");
}

TEST(ZipArchive, FirstOfTwoNamesDifferingInCaseWins) {
  TempDir dir;
  // Two entries whose names differ only in ASCII case; both lookups below resolve to the one
  // written first.
  ASSERT_TRUE(MWritePak((dir / "case.zip").c_str(), MPakKind::kZip,
                        {{"Data/A.txt", "first", ""}, {"data/a.txt", "second", ""}}, nullptr));
  std::unique_ptr<MResourceArchive> archive = OpenArchive(dir / "case.zip", true, nullptr);
  ASSERT_TRUE(archive);
  EXPECT_EQ(ReadAll(*archive, "data/a.txt"), "first");
  EXPECT_EQ(ReadAll(*archive, "DATA/A.TXT"), "first");
}

TEST(Archives, NamesOverTheLimitAreRefusedNotCut) {
  TempDir dir;
  std::string name = "data/" + std::string(254, 'n');  // exactly 259 characters
  for (MPakKind kind : {MPakKind::kZip, MPakKind::kTar}) {
    std::string path = dir / (kind == MPakKind::kZip ? "limit.zip" : "limit.tar");
    ASSERT_TRUE(MWritePak(path.c_str(), kind, {{name, "at the limit", ""}}, nullptr));
    std::unique_ptr<MResourceArchive> archive = OpenArchive(path, kind == MPakKind::kZip, nullptr);
    ASSERT_TRUE(archive);
    EXPECT_EQ(ReadAll(*archive, name.c_str()), "at the limit");
    // A name one past the stored one must not match, so lookups compare whole names rather than
    // prefixes.
    EXPECT_FALSE(archive->Contains((name + "-longer").c_str()));
  }
  // At 260 characters the writer itself fails, so no archive with a cut-down name is ever made.
  EXPECT_FALSE(MWritePak((dir / "over.zip").c_str(), MPakKind::kZip, {{name + "x", "", ""}}, nullptr));
}

TEST(TarArchive, DamageKeepsWhatWasIndexedBefore) {
  TempDir dir;
  std::string bytes = ReadFileText(Fixture("ustar.tar"));
  // Taken as the start of the header block, because the name field sits at offset 0 of a ustar
  // header.
  size_t header = bytes.find("data/repeat.txt");
  ASSERT_NE(header, std::string::npos);
  // Bytes 148 to 155 of a ustar header hold the checksum, so offset 150 changes a checksum digit
  // and the stored sum no longer matches.
  bytes[header + 150] ^= 0x7F;  // inside the checksum field
  WriteFileText(dir / "damaged.tar", bytes);
  LogCapture log;
  std::unique_ptr<MResourceArchive> archive = OpenArchive(dir / "damaged.tar", false, nullptr);
  ASSERT_TRUE(archive);
  EXPECT_TRUE(log.Contains("seems to be invalid, WARNING"));
  EXPECT_TRUE(archive->Damaged());
  EXPECT_TRUE(log.Contains("[Resource Tar] archive '" + (dir / "damaged.tar") + "' is damaged"));
  EXPECT_EQ(ReadAll(*archive, "data/game.cfg"), "BuildScreenW=1024\r\nBuildTitle=\"Demo\"\r\n");
  // Entries after the bad header are dropped too, since the scan cannot trust where the next
  // header begins.
  EXPECT_FALSE(archive->Contains("data/repeat.txt"));
  EXPECT_FALSE(archive->Contains("data/sixteen.bin"));
}

TEST(TarArchive, EntryPointingPastTheFileIsNotIndexed) {
  TempDir dir;
  std::string bytes = ReadFileText(Fixture("ustar.tar"));
  size_t header = bytes.find("data/repeat.txt");
  ASSERT_NE(header, std::string::npos);
  // Keeps repeat.txt's header and only 1000 of its 6292 data bytes, so its data runs past the end
  // of the file.
  WriteFileText(dir / "cut.tar", bytes.substr(0, header + 512 + 1000));
  std::unique_ptr<MResourceArchive> archive = OpenArchive(dir / "cut.tar", false, nullptr);
  ASSERT_TRUE(archive);
  EXPECT_TRUE(archive->Contains("data/game.cfg"));
  EXPECT_FALSE(archive->Contains("data/repeat.txt"));
  EXPECT_TRUE(archive->Damaged());
  // Cut inside a header block: damaged as well; a whole archive is not.
  WriteFileText(dir / "cut2.tar", bytes.substr(0, header + 100));
  archive = OpenArchive(dir / "cut2.tar", false, nullptr);
  ASSERT_TRUE(archive);
  EXPECT_TRUE(archive->Damaged());
  EXPECT_TRUE(archive->Contains("data/game.cfg"));
  archive = OpenArchive(Fixture("ustar.tar"), false, nullptr);
  ASSERT_TRUE(archive);
  EXPECT_FALSE(archive->Damaged());
}

TEST(TarArchive, TwoZeroBlocksEndTheScan) {
  TempDir dir;
  ASSERT_TRUE(MWritePak((dir / "one.tar").c_str(), MPakKind::kTar, {{"one.txt", "1", ""}}, nullptr));
  ASSERT_TRUE(MWritePak((dir / "two.tar").c_str(), MPakKind::kTar, {{"two.txt", "2", ""}}, nullptr));
  // one.tar's trailing zero blocks come before two.txt's header, so the scan stops there and never
  // sees the second member.
  WriteFileText(dir / "both.tar", ReadFileText(dir / "one.tar") + ReadFileText(dir / "two.tar"));
  std::unique_ptr<MResourceArchive> archive = OpenArchive(dir / "both.tar", false, nullptr);
  ASSERT_TRUE(archive);
  EXPECT_EQ(ReadAll(*archive, "one.txt"), "1");
  EXPECT_FALSE(archive->Contains("two.txt"));
}

TEST(TarArchive, NotATarIsRefused) {
  TempDir dir;
  // 3000 bytes of one repeated value cannot carry a valid header checksum, and "tiny" is shorter
  // than one 512-byte block.
  WriteFileText(dir / "noise.bin", std::string(3000, '\x5a'));
  WriteFileText(dir / "short.bin", "tiny");
  for (const char* name : {"noise.bin", "short.bin"}) {
    LogCapture log;
    EXPECT_FALSE(OpenArchive(dir / name, false, nullptr)) << name;
    // No "added archive" line may appear for input that is refused.
    EXPECT_FALSE(log.Contains("added archive")) << name;
  }
  // An archive of nothing but its end blocks is a real, empty tar.
  WriteFileText(dir / "empty.tar", std::string(10240, '\0'));
  std::unique_ptr<MResourceArchive> empty = OpenArchive(dir / "empty.tar", false, nullptr);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->Damaged());
}

TEST(ZipArchive, CutDirectoryIsReportedDamaged) {
  TempDir dir;
  std::string bytes = ReadFileText(Fixture("stored.zip"));
  size_t central = FindRecord(bytes, "PK\x01\x02", "data/sixteen.bin", 46);
  ASSERT_NE(central, std::string::npos);
  // Overwrites the fourth signature byte, so this record is no longer recognised as a central
  // directory header.
  bytes[central + 3] = 0x7F;  // this record and the ones after it can no longer be read
  WriteFileText(dir / "cut.zip", bytes);
  LogCapture log;
  std::unique_ptr<MResourceArchive> archive = OpenArchive(dir / "cut.zip", true, nullptr);
  ASSERT_TRUE(archive);
  EXPECT_TRUE(archive->Damaged());
  EXPECT_TRUE(log.Contains("[Resource Zip] archive '" + (dir / "cut.zip") + "' is damaged"));
  EXPECT_FALSE(archive->Contains("data/sixteen.bin"));
  std::unique_ptr<MResourceArchive> whole = OpenArchive(Fixture("stored.zip"), true, nullptr);
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->Damaged());
}

TEST(ZipArchive, PackedDataBeyondTheDirectoryIsRefusedBeforeAllocating) {
  TempDir dir;
  std::string bytes = ReadFileText(Fixture("deflated.zip"));
  size_t central = FindRecord(bytes, "PK\x01\x02", "data/repeat.txt", 46);
  ASSERT_NE(central, std::string::npos);
  // A packed size that fits in the file but runs into the central directory, and the largest unpacked
  // size deflate could make of it.
  uint32_t packed = static_cast<uint32_t>(bytes.size() - 30);
  // Offsets 20 and 24 of a central record hold the compressed and uncompressed sizes; both are
  // patched into repeat.txt's record.
  uint32_t unpacked = packed * 1000u;
  memcpy(&bytes[central + 20], &packed, 4);
  memcpy(&bytes[central + 24], &unpacked, 4);
  WriteFileText(dir / "claim.zip", bytes);
  LogCapture log;
  std::unique_ptr<MResourceArchive> archive = OpenArchive(dir / "claim.zip", true, nullptr);
  ASSERT_TRUE(archive);
  EXPECT_EQ(ReadAll(*archive, "data/repeat.txt"), "<missing>");
  EXPECT_TRUE(log.Contains("entry 'data/repeat.txt' of '" + (dir / "claim.zip") + "' has impossible sizes"));
  EXPECT_EQ(ReadAll(*archive, "data/scenes.cfg"), "scene1\nscene2\n");
}

TEST(PakWriter, RoundTripSortedWithPassword) {
  TempDir dir;
  WriteFileText(dir / "src/b/two.txt", "two");
  WriteFileText(dir / "src/a.txt", "one");
  WriteFileText(dir / "src/B.txt", "upper");
  std::vector<MPakEntry> entries;
  ASSERT_TRUE(MCollectPakFiles((dir / "src").c_str(), &entries));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "B.txt");
  EXPECT_EQ(entries[1].name, "a.txt");
  EXPECT_EQ(entries[2].name, "b/two.txt");
  ASSERT_TRUE(MWritePak((dir / "p.zip").c_str(), MPakKind::kZip, entries, "pw"));
  // The same password that wrote the archive must be given to read it back.
  std::unique_ptr<MResourceArchive> zip = OpenArchive(dir / "p.zip", true, "pw");
  ASSERT_TRUE(zip);
  EXPECT_EQ(ReadAll(*zip, "b/two.txt"), "two");
  std::unique_ptr<MResourceArchive> locked = OpenArchive(dir / "p.zip", true, nullptr);
  // Without the password the entry exists but its content cannot be read.
  EXPECT_EQ(ReadAll(*locked, "b/two.txt"), "<missing>");
}

}  // namespace

namespace {

// One ustar header block followed by `data` padded to the block size.
std::string TarMember(const std::string& name, char type, const std::string& data) {
  // Zero-filled, so every field not set below ends in NUL bytes, as ustar expects.
  char h[512] = {};
  // Names over 100 bytes are cut here, so longer paths must come from a pax record instead.
  memcpy(h, name.data(), std::min<size_t>(name.size(), 100));
  // Mode at offset 100 as 7 octal digits plus NUL.
  snprintf(h + 100, 8, "%07o", 0644);
  // Size at offset 124 as 11 octal digits plus NUL; mtime follows at 136.
  snprintf(h + 124, 12, "%011o", static_cast<unsigned>(data.size()));
  snprintf(h + 136, 12, "%011o", 0u);
  // The checksum is computed with its own 8-byte field counted as spaces, as ustar requires.
  memset(h + 148, ' ', 8);
  // Type flag at offset 156: '0' is a regular file and 'x' a pax extended header for the member
  // after it.
  h[156] = type;
  // Magic "ustar" plus NUL at offset 257, and version "00" at 263.
  memcpy(h + 257, "ustar", 6);
  memcpy(h + 263, "00", 2);
  unsigned sum = 0;
  // Bytes are summed as unsigned so high bytes cannot make the sum smaller.
  for (char c : h) sum += static_cast<uint8_t>(c);
  // Six octal digits plus NUL fill bytes 148 to 154, leaving byte 155 a space.
  snprintf(h + 148, 8, "%06o", sum);
  std::string out(h, sizeof(h));
  out += data;
  // Pads the data to a block boundary: 3 bytes get 509 zeros, while an exact 512 gets none because
  // of the outer modulo.
  out.append((512 - data.size() % 512) % 512, '\0');
  return out;
}

TEST(TarArchive, PaxPathRecords) {
  TempDir dir;
  // 5 + 150 + 4 = 159 characters, too long for the 100-byte name field.
  std::string longName = "data/" + std::string(150, 'p') + ".txt";
  std::string record = " path=" + longName + "\n";
  // A pax record's length counts itself: " path=" + 159 + "\n" is 166 bytes, and three more digits
  // make 169, which is itself three digits long.
  record = std::to_string(record.size() + 3) + record;
  // The first pax header renames data/truncated to longName; the second holds a malformed record,
  // and 1024 zeros (two blocks) end the archive.
  std::string tar = TarMember("PaxHeaders/x", 'x', record) + TarMember("data/truncated", '0', "pax") +
                    TarMember("PaxHeaders/y", 'x', "3 \n1 x\n") + TarMember("data/plain.txt", '0', "plain") +
                    std::string(1024, '\0');
  WriteFileText(dir / "pax.tar", tar);
  std::unique_ptr<MResourceArchive> archive = OpenArchive(dir / "pax.tar", false, nullptr);
  ASSERT_TRUE(archive);
  EXPECT_EQ(ReadAll(*archive, longName.c_str()), "pax");
  // The header's own name is replaced by the pax path, not kept as an alias.
  EXPECT_FALSE(archive->Contains("data/truncated"));
  EXPECT_EQ(ReadAll(*archive, "data/plain.txt"), "plain") << "a malformed record leaves the header's own name";
}

}  // namespace
