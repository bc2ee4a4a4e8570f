// The key/value settings reader of the application shell.
#include "app/game_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/scoped_temp_folder.h"
#include "core/system.h"

namespace {

// Loads the text from memory with its explicit length, so these tests need no files.
MGameSettings Parse(const std::string& text) {
  MGameSettings settings;
  settings.LoadText(text.data(), text.size());
  return settings;
}

// A line splits at its first '='; lines without one are skipped and neither key nor value is
// trimmed. Keys are case-sensitive, a line starting with ';' is skipped while a later ';' stays in
// the value, and a number needs a digit first, after an optional '-', so "5abc" reads 5 but ".5"
// and "-x" stay text.
TEST(GameSettings, LineForms) {
  MGameSettings s = Parse(
      "BuildScreenW=1024\r\n"
      "BuildTitleName=Haunted Manor\n"
      "=5\n"
      "hello\n"
      "world\n"
      "empty=\n"
      "quoted=\"a \"b\" c\"\n"
      "open=\"unclosed\n"
      "neg=-5\n"
      "lead=5abc\n"
      "dash=-x\n"
      "dot=.5\n"
      "negdot=-.5\n"
      " key=1\n"
      "key=2\n"
      "Key=3\n"
      "key=4\n"
      ";comment=1\n"
      "semi=a;b\n"
      "frac=2.5\n"
      "mfrac=-2.5\n"
      "spaced = 7\n");
  EXPECT_EQ(s.GetNumber("BuildScreenW", 0), 1024.0);
  EXPECT_STREQ(s.GetString("BuildTitleName", ""), "Haunted Manor");
  EXPECT_EQ(s.GetNumber("", 0), 5.0);  // '=5': the empty key; 'hello' and 'world' come later and lose
  EXPECT_STREQ(s.GetString("empty", "default"), "");
  // GetString drops the outer quotes, and a lone opening quote, while GetRaw keeps them as
  // written.
  EXPECT_STREQ(s.GetString("quoted", ""), "a \"b\" c");
  EXPECT_STREQ(s.GetString("open", ""), "unclosed");
  EXPECT_EQ(s.GetNumber("neg", 0), -5.0);
  EXPECT_EQ(s.GetNumber("lead", 0), 5.0);
  EXPECT_STREQ(s.GetString("dash", ""), "-x");
  EXPECT_STREQ(s.GetString("dot", ""), ".5");
  EXPECT_STREQ(s.GetString("negdot", ""), "-.5");
  EXPECT_EQ(s.GetNumber(" key", 0), 1.0);
  EXPECT_EQ(s.GetNumber("key", 0), 2.0);  // the first occurrence wins
  EXPECT_EQ(s.GetNumber("Key", 0), 3.0);
  EXPECT_EQ(s.GetRaw(";comment"), nullptr);
  EXPECT_STREQ(s.GetString("semi", ""), "a;b");
  // GetInteger rounds half away from zero: 2.5 gives 3 and -2.5 gives -3.
  EXPECT_EQ(s.GetInteger("frac", 0), 3);
  EXPECT_EQ(s.GetInteger("mfrac", 0), -3);
  EXPECT_EQ(s.GetNumber("spaced", 0), 0.0);  // the key is "spaced " and the value " 7"
  EXPECT_STREQ(s.GetString("spaced ", ""), " 7");
  EXPECT_STREQ(s.GetRaw("quoted"), "\"a \"b\" c\"");
}

// Each typed getter returns its default when the key is missing or holds the other type.
TEST(GameSettings, TypesAndDefaults) {
  MGameSettings s = Parse("number=12\ntext=Dev");
  EXPECT_EQ(s.GetNumber("missing", 640), 640.0);
  EXPECT_EQ(s.GetNumber("text", 4), 4.0);           // a text is not a number
  EXPECT_STREQ(s.GetString("number", "Dev"), "Dev");  // nor a number a text
  EXPECT_EQ(s.GetInteger("missing", -1), -1);
  EXPECT_EQ(s.GetRaw("missing"), nullptr);
  EXPECT_STREQ(s.GetRaw("number"), "12");
}

// Only the array's final terminator is cut off, so the embedded zero byte lies inside the given
// length and still ends the text after "a=1".
TEST(GameSettings, AZeroByteEndsTheText) {
  const char text[] = "a=1\n\0b=2\n";
  MGameSettings s;
  s.LoadText(text, sizeof(text) - 1);
  EXPECT_EQ(s.Count(), 1u);
  EXPECT_EQ(s.GetRaw("b"), nullptr);
}

// ParseDecimal reads an optional '-', digits and a fraction and stops at anything else, so "1e5"
// gives 1 and "+3" gives 0; RoundHalfAway clamps to the int range.
TEST(GameSettings, NumbersAndRounding) {
  EXPECT_EQ(MGameSettings::ParseDecimal("12.25xyz"), 12.25);
  EXPECT_EQ(MGameSettings::ParseDecimal("-0.5"), -0.5);
  EXPECT_EQ(MGameSettings::ParseDecimal("1e5"), 1.0);
  EXPECT_EQ(MGameSettings::ParseDecimal(nullptr), 0.0);
  EXPECT_EQ(MGameSettings::ParseDecimal("+3"), 0.0);
  EXPECT_EQ(MGameSettings::RoundHalfAway(0.5), 1);
  EXPECT_EQ(MGameSettings::RoundHalfAway(-0.5), -1);
  EXPECT_EQ(MGameSettings::RoundHalfAway(0.49), 0);
  EXPECT_EQ(MGameSettings::RoundHalfAway(1e30), 2147483647);
  EXPECT_EQ(MGameSettings::RoundHalfAway(-1e30), -2147483647 - 1);
}

// Names resolve under the base folder: bom.cfg with its three leading bytes loads, utf16.cfg fails
// and leaves no entries from the earlier load, and a missing file or a "C:/" path fails too.
TEST(GameSettings, LoadsFilesUnderTheBaseFolder) {
  ScopedTempFolder temp;
  std::string saved = MSystem::Get().BaseFolder();
  ASSERT_TRUE(MSystem::Get().SetBaseFolder(temp.Path().c_str()));
  ASSERT_TRUE(WriteWholeFile(temp / "bom.cfg", "\xEF\xBB\xBF" "first=1\n"));
  ASSERT_TRUE(WriteWholeFile(temp / "utf16.cfg", std::string("\xFF\xFE" "a\0=\0001\0", 8)));

  MGameSettings s;
  EXPECT_TRUE(s.Load("bom.cfg"));
  EXPECT_EQ(s.GetNumber("first", 0), 1.0);
  EXPECT_FALSE(s.Load("utf16.cfg"));
  EXPECT_EQ(s.Count(), 0u);
  EXPECT_FALSE(s.Load("missing.cfg"));
  EXPECT_FALSE(s.Load("C:/game.cfg"));
  MSystem::Get().SetBaseFolder(saved.c_str());
}

}  // namespace
