// Text buffers, line and word readers, number parsers and plain key files.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "assets/key_file.h"
#include "assets/number_parse.h"
#include "assets/resource_archive.h"
#include "assets/text_buffer.h"
#include "core/system.h"
#include "test_util.h"

namespace {

// Checks the text loaders against exact inputs: the byte-order-mark rules of MTextBuffer, how
// MLineReader and MWordReader split text, the integer, hexadecimal, real and rounding parsers, and
// MReadKey and MWriteKey on files in a temporary base folder. Lines and Words take their argument
// by value because both readers start on a writable char pointer, and they collect each Line or
// Word until Next returns false. The KeyFile fixture points MSystem at a fresh TempDir before each
// test and removes resource archives afterwards, so each test sees only the files it writes.
std::vector<std::string> Lines(std::string text) {
  std::vector<std::string> out;
  MLineReader reader;
  reader.Start(&text[0]);
  while (reader.Next()) out.push_back(reader.Line());
  return out;
}

std::vector<std::string> Words(std::string line) {
  std::vector<std::string> out;
  MWordReader reader;
  reader.Start(&line[0]);
  while (reader.Next()) out.push_back(reader.Word());
  return out;
}

using Strings = std::vector<std::string>;

TEST(TextBuffer, EncodingRule) {
  MTextBuffer buffer;
  // The 8 bytes are the 3-byte UTF-8 mark followed by "key=1", so once the mark is removed the
  // length is 5.
  ASSERT_TRUE(buffer.SetText("\xEF\xBB\xBFkey=1", 8, "bom.cfg"));
  EXPECT_EQ(buffer.Length(), 5u);
  EXPECT_STREQ(buffer.Data(), "key=1");
  // The buffer keeps at least four zero bytes after the text, not just one terminator.
  EXPECT_EQ(memcmp(buffer.Data() + 5, "\0\0\0\0", 4), 0);

  LogCapture log;
  // Both UTF-16 marks are refused. Each refusal is logged with the file name.
  EXPECT_FALSE(buffer.SetText("\xFF\xFEk\0", 4, "le.txt"));
  EXPECT_FALSE(buffer.SetText("\xFE\xFF\0k", 4, "be.txt"));
  EXPECT_TRUE(log.Contains("[File] All text files should be in ANSI or UTF8 format: le.txt"));
  EXPECT_TRUE(log.Contains("be.txt"));
  EXPECT_TRUE(buffer.SetText("\xFF\xFE", 2, "two.txt")) << "the mark is only looked for past two bytes";
  ASSERT_TRUE(buffer.SetText("\xEF\xBB\xBF", 3, "three.txt"));
  EXPECT_EQ(buffer.Length(), 3u) << "the UTF-8 mark is only removed past three bytes";
}

TEST(LineReader, LineEnds) {
  EXPECT_EQ(Lines("a\r\nb\nc\rd"), (Strings{"a", "b", "c", "d"}));
  // Only "\r\n" counts as one line end, so "\n\r" is two ends with an empty line between them.
  EXPECT_EQ(Lines("a\n\rb"), (Strings{"a", "", "b"}));
  // A final line end does not add an empty last line, and empty text gives no lines at all.
  EXPECT_EQ(Lines("a\n"), (Strings{"a"}));
  EXPECT_EQ(Lines("\n\nx"), (Strings{"", "", "x"}));
  EXPECT_EQ(Lines(""), Strings{});
}

TEST(LineReader, RestoresTheTextAndCountsLines) {
  char text[] = "one\r\ntwo\nthree";
  MLineReader reader;
  reader.Start(text);
  while (reader.Next()) {
  }
  // Next writes over each line end while it reads, yet the buffer comes back unchanged once
  // reading is done.
  EXPECT_EQ(reader.LineNumber(), 3);
  EXPECT_EQ(std::string(text, sizeof(text) - 1), "one\r\ntwo\nthree");
}

TEST(WordReader, SplitsAndQuotes) {
  EXPECT_EQ(Words("  a\tbb  ccc "), (Strings{"a", "bb", "ccc"}));
  // Quotes keep spaces inside one word and stay part of it. Single quotes in the middle of a word
  // behave the same way.
  EXPECT_EQ(Words("img \"my file.png\" 2"), (Strings{"img", "\"my file.png\"", "2"}));
  EXPECT_EQ(Words("x'a b'y z"), (Strings{"x'a b'y", "z"}));
  EXPECT_EQ(Words("\"open quote"), (Strings{"\"open quote"}));
  // The control byte ends the word even inside quotes. The quote that follows then opens a new
  // quoted span, which runs to the end of the line.
  EXPECT_EQ(Words("\"cut\x01here\" next"), (Strings{"\"cut", "here\" next"}));
  // Bytes of 0x80 and above count as word characters, so UTF-8 text is not split.
  EXPECT_EQ(Words("caf\xC3\xA9 ok"), (Strings{"caf\xC3\xA9", "ok"}));
}

TEST(Numbers, Integer) {
  // Parsing stops at the first non-digit. A leading '+' or space yields 0, and values out of range
  // clamp to INT_MAX or INT_MIN. A null pointer also gives 0.
  const std::pair<const char*, int> cases[] = {
      {"42", 42}, {"-7", -7}, {"12abc", 12}, {"+5", 0}, {" 5", 0}, {"", 0}, {"-", 0}, {"abc", 0},
      {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(MParseInteger(c.first), c.second) << c.first;
  EXPECT_EQ(MParseInteger(nullptr), 0);
}

TEST(Numbers, Hexadecimal) {
  // Eight digits fill the int bit pattern, so "ffffffff" is -1. Longer input also gives -1, and
  // parsing stops at the first non-hex character.
  const std::pair<const char*, int> cases[] = {
      {"ff", 255}, {"FF", 255}, {"Ab", 171}, {"-10", -16}, {"1g", 1}, {"ffffffff", -1},
      {"FF00FF80", static_cast<int>(0xFF00FF80u)}, {"123456789abc", -1}, {"", 0}, {"zz", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(MParseHexadecimal(c.first), c.second) << c.first;
}

TEST(Numbers, RealsAndRounding) {
  // Exponents are not read, so "1e5" is 1.0. A trailing "." or a missing leading digit is
  // accepted.
  const std::pair<const char*, double> cases[] = {
      {"1.5", 1.5}, {"-2.25", -2.25}, {".5", 0.5}, {"3.", 3.0}, {"1e5", 1.0}, {"7x", 7.0}, {"-", 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(MParseDouble(c.first), c.second) << c.first;
    EXPECT_FLOAT_EQ(MParseFloat(c.first), static_cast<float>(c.second)) << c.first;
  }
  // Halves round away from zero, and values out of range clamp to the int limits.
  const std::pair<double, int> rounding[] = {{2.5, 3}, {-2.5, -3}, {2.49, 2}, {-0.4, 0}, {1e20, INT_MAX}, {-1e20, INT_MIN}};
  for (const auto& c : rounding) EXPECT_EQ(MRoundToInt(c.first), c.second) << c.first;
}

class KeyFile : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(MSystem::Get().SetBaseFolder(m_base.Path().c_str())); }
  void TearDown() override { MRemoveAllResourceArchives(); }
  // The output starts as "stale", so each check also shows that a miss overwrites it. The capacity
  // includes the terminator: 3 gives the two characters "4=".
  std::string Read(const char* path, const char* key, size_t capacity = 257) {
    std::string out = "stale";
    MReadKey(path, key, &out, capacity);
    return out;
  }
  TempDir m_base;
};

TEST_F(KeyFile, ReadTakesTheLastMatchingLine) {
  // The last matching line wins. Keys match exactly, including case and a leading space, and the
  // value is everything after the first '='. A line without '=' yields an empty value.
  WriteFileText(m_base / "data/k.cfg", "a=1\r\n;a=2\r\nb\r\n a=3\r\na=4=5\nA=6\n");
  EXPECT_EQ(Read("data/k.cfg", "a"), "4=5");
  EXPECT_EQ(Read("data/k.cfg", ";a"), "2") << "';' has no special meaning in key files";
  EXPECT_EQ(Read("data/k.cfg", " a"), "3");
  EXPECT_EQ(Read("data/k.cfg", "A"), "6");
  EXPECT_EQ(Read("data/k.cfg", "b"), "");
  EXPECT_EQ(Read("data/k.cfg", "a", 3), "4=");
  EXPECT_EQ(Read("data/missing.cfg", "a"), "");
  EXPECT_EQ(Read("data/k.cfg", ""), "");
}

TEST_F(KeyFile, WriteRewritesWithCrLf) {
  EXPECT_TRUE(MWriteKey("save/new.cfg", "Empty", ""));
  EXPECT_EQ(ReadFileText(m_base / "save/new.cfg"), "");
  EXPECT_TRUE(MWriteKey("save/one.cfg", "Level", "3"));
  EXPECT_EQ(ReadFileText(m_base / "save/one.cfg"), "Level=3\r\n");

  WriteFileText(m_base / "save/k.cfg", "a=1\n\nb=2\nLevel=1\nc\n");
  EXPECT_TRUE(MWriteKey("save/k.cfg", "Level", "9"));
  // A rewrite replaces the key in place, drops blank lines and ends every line with CRLF.
  EXPECT_EQ(ReadFileText(m_base / "save/k.cfg"), "a=1\r\nb=2\r\nLevel=9\r\nc\r\n");
  EXPECT_TRUE(MWriteKey("save/k.cfg", "Level", ""));
  // Writing an empty value leaves a blank line where the key was. The next rewrite drops that line
  // and appends the new key at the end.
  EXPECT_EQ(ReadFileText(m_base / "save/k.cfg"), "a=1\r\nb=2\r\n\r\nc\r\n");
  EXPECT_TRUE(MWriteKey("save/k.cfg", "d", "4"));
  EXPECT_EQ(ReadFileText(m_base / "save/k.cfg"), "a=1\r\nb=2\r\nc\r\nd=4\r\n");
  EXPECT_EQ(Read("save/k.cfg", "d"), "4");
}

TEST_F(KeyFile, WriteHasNoSizeLimitAndLeavesNoTemporaryFile) {
  std::string big;
  for (int i = 0; i < 5000; ++i) big += "key" + std::to_string(i) + "=" + std::string(20, 'v') + "\r\n";
  ASSERT_GT(big.size(), 65536u);
  WriteFileText(m_base / "big.cfg", big);
  EXPECT_TRUE(MWriteKey("big.cfg", "last", "1"));
  EXPECT_EQ(ReadFileText(m_base / "big.cfg"), big + "last=1\r\n");
  // The base folder holds exactly one entry afterwards, so the rewrite left no second file behind.
  EXPECT_EQ(std::system(("test $(ls '" + m_base.Path() + "' | wc -l) -eq 1").c_str()), 0);
}

TEST_F(KeyFile, WriteRefusesPathsOutsideTheGameFolders) {
  LogCapture log;
  EXPECT_FALSE(MWriteKey("../escape.cfg", "a", "1"));
  EXPECT_FALSE(MWriteKey("C:/escape.cfg", "a", "1"));
  EXPECT_FALSE(MWriteKey("//host/share/escape.cfg", "a", "1"));
  // A rooted path outside the game's folders is a game path with one leading slash: it stays inside.
  TempDir outside;
  std::string rooted = outside / "escape.cfg";
  EXPECT_TRUE(MWriteKey(rooted.c_str(), "a", "1"));
  EXPECT_EQ(ReadFileText(rooted), "");
  EXPECT_EQ(ReadFileText(m_base.Path() + rooted), "a=1\r\n");
  // A value with a line break and a key containing '=' are both refused, and the refusal is logged
  // as a failed write.
  EXPECT_FALSE(MWriteKey("k.cfg", "a", "1\r\nb=2"));
  EXPECT_FALSE(MWriteKey("k.cfg", "a=b", "1"));
  EXPECT_TRUE(log.Contains("refused path '../escape.cfg'"));
  EXPECT_TRUE(log.Contains("[File] cannot write 'k.cfg'"));
}

TEST_F(KeyFile, WriteFailureIsLogged) {
  // A plain file sits where a folder is needed, so creating the target's folder has to fail.
  WriteFileText(m_base / "blocker", "a file where a folder should be");
  LogCapture log;
  EXPECT_FALSE(MWriteKey("blocker/k.cfg", "a", "1"));
  EXPECT_TRUE(log.Contains("cannot write 'blocker/k.cfg'"));
}

}  // namespace
