// Localized texts: the file's quoting rules and messages, placeholders, the language choice and its
// suffix, the built-ins, the window title, and cuts that never split a UTF-8 character.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "assets/configuration_asset.h"
#include "assets/resource_archive.h"
#include "common/scoped_temp_folder.h"
#include "core/array.h"
#include "core/log.h"
#include "core/system.h"
#include "engine/localization.h"
#include "script/script_fixture.h"

namespace {

/// Collects "[category]: text" of every message logged while it lives.
class Messages {
 public:
  // Passing this as the user pointer lets the static Observe reach this instance's lines, so each
  // test can compare exactly what it logged.
  Messages() { MLogSetObserver(&Messages::Observe, this); }
  ~Messages() {
    // The observer is removed before pending messages are cleared, so nothing logged after this
    // object is gone is routed to its lines.
    MLogSetObserver(nullptr, nullptr);
    MLogClearPending();
  }
  std::vector<std::string> lines;

 private:
  // The int argument is ignored; each entry takes the form "[category]: text", which is the form
  // every expected message vector in these tests is written in.
  static void Observe(int, const char* category, const char* text, void* user) {
    static_cast<Messages*>(user)->lines.push_back(std::string("[") + category + "]: " + text);
  }
};

/// A game folder made on the fly and used as the base folder while it lives.
class GameFolder {
 public:
  // The data folder is made inside the temporary folder before the base folder is pointed there,
  // so tests can write data/... files at once. The destructor removes the resource archives but
  // does not reset the base folder.
  GameFolder() {
    mkdir((m_folder / "data").c_str(), 0700);
    MSystem::Get().SetBaseFolder(m_folder.Path().c_str());
  }
  ~GameFolder() { MRemoveAllResourceArchives(); }
  // Paths are relative to the temporary folder, for example "data/language.txt".
  void Write(const std::string& path, const std::string& content) { WriteWholeFile(m_folder / path, content); }
  void Remove(const std::string& path) { remove((m_folder / path).c_str()); }

 private:
  ScopedTempFolder m_folder;
};

// Returning "<missing>" for a null Find result keeps a missing key apart from a key whose text is
// empty, which compares as "".
std::string TextOf(const MLocalization& l, const char* key) {
  MName* text = l.Find(key);
  return text ? text->Text() : "<missing>";
}

// Returns "valid", or the byte offset of the first problem. The lead byte sets the length: below
// 0x80 one byte, below 0xE0 two, below 0xF0 three, else four. For "\xE2\x82\xAC", n is 3, bytes 1
// and 2 both match 10xxxxxx, and i moves to 3. A trailing "\xE2\x82" gives 0 + 3 > 2, so the
// result is "split character at 0".
std::string Valid(const std::string& text) {
  // Every lead byte is followed by as many continuation bytes as it announces.
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + n > text.size()) return "split character at " + std::to_string(i);
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return "broken at " + std::to_string(i + k);
    }
    i += n;
  }
  return "valid";
}

// One static asset named data/game.cfg is shared by every call and loaded with the given text each
// time. Its static lifetime keeps the returned reference usable after the call.
MConfigurationAsset& Settings(const std::string& text) {
  static MConfigurationAsset settings("data/game.cfg");
  settings.LoadFromText(text.data(), text.size());
  return settings;
}

// ---- The file format

struct QuotingCase {
  // Printed with each failing expectation so the failing case can be told apart.
  const char* name;
  std::string file;
  const char* key;
  const char* text;  // null: the key is missing
  // Compared as a whole vector, so both the order and the count of the logged messages must match.
  std::vector<std::string> messages;
};

TEST(LocalizationFile, QuotingRulesAndMessages) {
  // Each line is a key, a tab and a quoted text. Doubled quotes become one quote, and CR LF or a
  // lone CR inside quotes becomes LF. A line with no tab gives an empty text. An unquoted text is
  // kept to the line end but logged. The last case gives the string an explicit length of 12 so
  // that the zero byte is kept. The missing b shows that reading stops at that byte.
  const QuotingCase cases[] = {
      {"quoted", "greet\t\"Hello\"", "greet", "Hello", {}},
      {"doubled quote", "say\t\"a \"\"b\"\" c\"", "say", "a \"b\" c", {}},
      {"only a doubled quote", "q\t\"\"\"\"", "q", "\"", {}},
      {"CR LF inside", "two\t\"one\r\ntwo\"", "two", "one\ntwo", {}},
      {"CR inside", "two\t\"one\rtwo\"", "two", "one\ntwo", {}},
      {"LF inside", "two\t\"one\ntwo\"", "two", "one\ntwo", {}},
      {"empty quotes", "e\t\"\"", "e", "", {}},
      {"no tab", "bare_key\r\n", "bare_key", "", {}},
      {"keeps tabs and blanks", "t\t\"\ta b \"", "t", "\ta b ", {}},
      {"unquoted", "plain\tjust text \r\nnext\t\"n\"", "plain", "just text ", {"[Localization]: Missing quotes on line 1"}},
      {"tab then nothing", "k\t\r\n", "k", "", {"[Localization]: Missing quotes on line 1"}},
      {"open quote to the end", "k\t\"one\ntwo", "k", "one\ntwo", {"[Localization]: Missing quotes on line 1"}},
      {"comment", ";c\t\"x\"\nc\t\"y\"", "c", "y", {}},
      {"comment key is not a key", ";c\t\"x\"", ";c", nullptr, {}},
      {"blank lines", "\r\n\r\na\t\"1\"\r\n\r\n", "a", "1", {}},
      {"key characters", "menu/options:title_2\t\"m\"", "menu/options:title_2", "m", {}},
      {"invalid characters once", "bad key.x\t\"v\"", "bad key.x", "v",
       {"[Localization]: Invalid text key character on line 1"}},
      {"upper case", "\nHello\t\"h\"", "Hello", "h",
       {"[Localization]: Upper-case letter in localization key on line 2: Hello"}},
      {"ART: keys may be upper case", "ART:Picture\t\"p\"", "ART:Picture", "p", {}},
      {"duplicate", "d\t\"first\"\nd\t\"second\"", "d", "first",
       {"[Localization]: Duplicate localization key on line 2: d"}},
      {"tail after a one-line text", "a\t\"x\" b\t\"y\"\nc\t\"z\"", "a", "x",
       {"[Localization]: New localization key inside line 1"}},
      {"tail skipped", "a\t\"x\" b\t\"y\"\nc\t\"z\"", "b", nullptr, {"[Localization]: New localization key inside line 1"}},
      {"next line after a tail", "a\t\"x\" b\t\"y\"\nc\t\"z\"", "c", "z", {"[Localization]: New localization key inside line 1"}},
      {"key after a text spanning lines", "a\t\"x\ny\"b\t\"z\"\nc\t\"w\"", "b", "z",
       {"[Localization]: New localization key inside line 2"}},
      {"spanning text then next line", "a\t\"x\r\ny\"b\t\"z\"\nc\t\"w\"", "c", "w",
       {"[Localization]: New localization key inside line 2"}},
      {"zero byte ends the file", std::string("a\t\"1\"\n\0b\t\"2\"", 12), "b", nullptr, {}},
  };
  for (const QuotingCase& c : cases) {
    // Each case gets its own log and table, so messages and keys from one case cannot leak into
    // the next.
    Messages log;
    MLocalization l;
    // No keys array is passed, so only the table is filled.
    l.LoadFromText(c.file.data(), c.file.size(), nullptr);
    EXPECT_EQ(TextOf(l, c.key), c.text ? c.text : "<missing>") << c.name;
    EXPECT_EQ(log.lines, c.messages) << c.name;
  }
}

TEST(LocalizationFile, LineNumbersCountLinesInsideQuotes) {
  Messages log;
  MLocalization l;
  const std::string file = "a\t\"one\r\ntwo\r\nthree\"\r\nB\t\"up\"\r\n;note\r\nb\tplain\r\na\t\"again\"\r\n";
  l.LoadFromText(file.data(), file.size(), nullptr);
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "[Localization]: Upper-case letter in localization key on line 4: B",
                           "[Localization]: Missing quotes on line 6",
                           "[Localization]: Duplicate localization key on line 7: a",
                       }));
  // The warning about an upper-case letter does not drop the entry.
  EXPECT_EQ(TextOf(l, "B"), "up") << "an upper-case key is kept and found";
}

TEST(LocalizationFile, KeysArrayListsAcceptedKeysInFileOrderAndReloadsEmptyIt) {
  // The script-visible array that a load fills with the keys it accepts.
  MArray keys(Intern("Localization_keys[]"), nullptr, 0);
  MLocalization l;
  const std::string file = "zeta\t\"1\"\nalpha\t\"2\"\nzeta\t\"3\"\nmid\t\"4\"\n";
  {
    // Captures the duplicate-key warning so that it stays inside this scope.
    Messages quiet;
    l.LoadFromText(file.data(), file.size(), &keys);
  }
  // The repeated zeta is rejected, so three keys remain. Get is indexed from 1, and the keys keep
  // their order in the file.
  ASSERT_EQ(keys.Count(), 3u);
  EXPECT_EQ(ToName(keys.Get(1)), Intern("zeta"));
  EXPECT_EQ(ToName(keys.Get(2)), Intern("alpha"));
  EXPECT_EQ(ToName(keys.Get(3)), Intern("mid"));
  EXPECT_EQ(l.Count(), 3u);

  // The nine bytes are other, a tab and "5" in quotes. Both the array and the table are emptied
  // before the new key is added.
  l.LoadFromText("other\t\"5\"", 9, &keys);
  EXPECT_EQ(keys.Count(), 1u);
  EXPECT_EQ(TextOf(l, "zeta"), "<missing>") << "a reload starts from an empty table";
}

TEST(LocalizationFile, LoadsThroughTheArchiveLayerAndAMissingFileLeavesTheTableEmpty) {
  GameFolder game;
  // The file starts with the bytes EF BB BF. The text holds the two-byte sequence C3 AD.
  game.Write("data/_localization.txt", "\xEF\xBB\xBFtitle\t\"T\xC3\xADtulo\"\r\n");
  MLocalization l;
  ASSERT_TRUE(l.LoadTexts(nullptr));
  EXPECT_EQ(TextOf(l, "title"), "T\xC3\xADtulo") << "the UTF-8 mark is not part of the first key";
  game.Remove("data/_localization.txt");
  // Once the file is removed, loading fails and the table from the earlier load is cleared.
  EXPECT_FALSE(l.LoadTexts(nullptr));
  EXPECT_EQ(l.Count(), 0u);
}

TEST(LocalizationFile, FixtureFileLoads) {
  // The VELLOC_TEST_DATA macro gives the folder of the checked-in test data. This test uses its
  // engine/localization subfolder as the game folder.
  ASSERT_TRUE(MSystem::Get().SetBaseFolder((std::string(VELLOC_TEST_DATA) + "/engine/localization").c_str()));
  Messages log;
  MLocalization l;
  l.SetSupportedLanguages("de");
  l.ChooseLanguage(nullptr);
  EXPECT_STREQ(l.Language(), "de");
  ASSERT_TRUE(l.LoadTexts(nullptr));
  EXPECT_EQ(TextOf(l, "menu_start"), "Spiel starten");
  EXPECT_EQ(TextOf(l, "quote"), "Er sagte \"Hallo\"\nund ging.");
  EXPECT_EQ(TextOf(l, "score"), "Punkte: % von %");
  // gtest streams the message only when the expectation fails, so lines[0] is read only when the
  // vector is not empty.
  EXPECT_TRUE(log.lines.empty()) << log.lines[0];
  // There is no GameFolder here to remove the archives on exit, so this is done by hand.
  MRemoveAllResourceArchives();
}

// ---- Placeholders

struct PlaceholderCase {
  const char* name;
  const char* text;
  std::vector<MValue> args;
  const char* expected;
};

// Each % takes the next argument in order. A placeholder with no argument left becomes empty, and
// extra arguments are ignored. In "%%%" with 1 and 2.5, the first two marks give "1" and "2.5" and
// the third gives nothing, which makes "12.5". Numbers print without trailing zeros, and a nil
// value prints as nothing.
TEST(LocalizationText, PlaceholdersTakeArgumentsInOrder) {
  MName* ann = Intern("Ann");
  const PlaceholderCase cases[] = {
      {"two placeholders, one argument", "Hello %, you have % items", {MValue::Text(ann)}, "Hello Ann, you have  items"},
      {"two placeholders, two arguments", "Hello %, you have % items", {MValue::Text(ann), MValue::Number(3)},
       "Hello Ann, you have 3 items"},
      {"two placeholders, no argument", "Hello %, you have % items", {}, "Hello , you have  items"},
      {"one placeholder, two arguments", "% wins", {MValue::Text(ann), MValue::Number(2)}, "Ann wins"},
      {"no placeholder, an argument", "Plain", {MValue::Text(ann)}, "Plain"},
      {"placeholders side by side", "%%%", {MValue::Number(1), MValue::Number(2.5)}, "12.5"},
      {"nil argument", "[%]", {MValue()}, "[]"},
      {"placeholder at both ends", "%-%", {MValue::Number(-1), MValue::Number(0.125)}, "-1-0.125"},
  };
  for (const PlaceholderCase& c : cases) {
    MLocalization l;
    l.Set(Intern("key"), Intern(c.text));
    // With no arguments, the count is 0 and data() may be null.
    MName* result = l.Compose(Intern("key"), static_cast<int>(c.args.size()), c.args.data());
    ASSERT_NE(result, nullptr) << c.name;
    EXPECT_STREQ(result->Text(), c.expected) << c.name;
  }
}

TEST(LocalizationText, TextWithoutPlaceholderIsReturnedAsItIsAndMissingKeysGiveNull) {
  MLocalization l;
  l.Set(Intern("plain"), Intern("No marks here"));
  MValue arg = MValue::Number(1);
  // The pointers are compared, so text without any mark must come back as the very interned name
  // that was stored.
  EXPECT_EQ(l.Compose(Intern("plain"), 1, &arg), Intern("No marks here"));
  EXPECT_EQ(l.Compose(Intern("absent_key"), 1, &arg), nullptr);
  EXPECT_EQ(l.Compose(nullptr, 0, nullptr), nullptr);
}

// With no setting, or an empty one, the mark is %. Only the first character of the setting is
// used: with "#$", the # is replaced and the $ is kept. A two-byte character works as one mark.
// The numeric value 5 is not taken, so % stays and the literal 5s are left as they are.
TEST(LocalizationText, ReplacementCharacterComesFromTheSettings) {
  MValue arg = MValue::Text(Intern("X"));
  struct {
    const char* settings;
    const char* text;
    const char* expected;
  } cases[] = {
      {"", "100% of #", "100X of #"},
      {"BuildLocalizationReplaceChar=\"\"\n", "100% of #", "100X of #"},
      {"BuildLocalizationReplaceChar=#\n", "100% of #", "100% of X"},
      {"BuildLocalizationReplaceChar=#$\n", "$ and #", "$ and X"},
      {"BuildLocalizationReplaceChar=\xC2\xA7\n", "\xC2\xA7 costs \xC2\xA2", "X costs \xC2\xA2"},
      {"BuildLocalizationReplaceChar=5\n", "5 of 5", "5 of 5"},  // a number is not a text: "%" stays
  };
  for (const auto& c : cases) {
    MLocalization l;
    l.Configure(Settings(c.settings));
    l.Set(Intern("k"), Intern(c.text));
    // The result is used without a null check because k was just set.
    EXPECT_STREQ(l.Compose(Intern("k"), 1, &arg)->Text(), c.expected) << c.settings;
  }
}

// ---- Cuts at character boundaries

TEST(LocalizationCut, CutLengthNeverEndsInsideACharacter) {
  // MUtf8CutLength returns the largest length up to limit, and never past the text, that does not
  // end inside a character. For "ab" plus the 3-byte character, a limit of 4 would split it at
  // byte 4, so the result is 2, while a limit of 5 takes all 5 bytes. Stray continuation bytes are
  // cut exactly at the limit.
  const std::string euro = "\xE2\x82\xAC";     // 3 bytes
  const std::string clef = "\xF0\x9D\x84\x9E";  // 4 bytes
  struct {
    std::string text;
    size_t limit;
    size_t expected;
  } cases[] = {
      {"abc", 5, 3},           {"abc", 3, 3},           {"abcd", 3, 3},
      {"ab" + euro, 3, 2},     {"ab" + euro, 4, 2},     {"ab" + euro, 5, 5},
      {"a" + clef, 4, 1},      {"a" + clef, 2, 1},      {"a" + clef + "b", 5, 5},
      {"\xC3\xA9\xC3\xA9", 3, 2},
      {"a\x80\x80\x80\x80\x80", 3, 3},  // not a character: cut where asked
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MUtf8CutLength(c.text.data(), c.text.size(), c.limit), c.expected) << c.text << " / " << c.limit;
  }
}

TEST(LocalizationCut, ComposedTextsStopAtTheLastWholeCharacter) {
  MLocalization l;
  l.Set(Intern("long"), Intern("%!"));
  // Each fill moves the two 3-byte characters one byte further along, so the limit falls at a
  // different offset relative to them.
  for (size_t fill = 4090; fill <= 4095; ++fill) {
    std::string arg(fill, 'a');
    arg += "\xE2\x82\xAC\xE2\x82\xAC";  // two 3-byte characters straddle the limit
    MValue value = MValue::Text(Intern(arg.c_str()));
    MName* result = l.Compose(Intern("long"), 1, &value);
    ASSERT_NE(result, nullptr);
    const std::string text = result->Text();
    // The size must stay at most kComposedCapacity - 1 and above kComposedCapacity - 5. That
    // leaves room for one more byte and allows only a short tail to be dropped at the cut.
    EXPECT_LE(text.size(), MLocalization::kComposedCapacity - 1) << fill;
    EXPECT_GT(text.size(), MLocalization::kComposedCapacity - 5) << fill;
    EXPECT_EQ(Valid(text), "valid") << fill;
    // The result must be an exact prefix of the argument followed by "!", so the cut only drops
    // bytes at the end.
    EXPECT_EQ(text, (arg + "!").substr(0, text.size())) << "nothing is skipped before the cut";
  }
}

// ---- Language choice and the suffix

struct LanguageCase {
  const char* name;
  const char* supported;
  const char* forced;
  const char* languageFile;  // null: no data/language.txt
  // The expected language code. An empty string means no language was chosen, and then the suffix
  // must be empty too.
  const char* code;
};

TEST(LocalizationLanguage, ChoiceFollowsForcedOptionLanguageFileAndSupportedList) {
  // A forced code wins only when it is supported. An empty or unsupported forced code falls back
  // to the file, but a forced en that is not supported gives no language at all. Without a
  // supported list, nothing is chosen. The last Language line wins, and codes must match whole. A
  // 15-letter code is accepted, while the 16-letter ones are not matched.
  const LanguageCase cases[] = {
      {"language file", "de,fr", nullptr, "Language=fr\r\n", "fr"},
      {"forced wins", "de,fr", "de", "Language=fr\r\n", "de"},
      {"empty forced is no forced", "de,fr", "", "Language=fr\r\n", "fr"},
      {"unsupported forced is ignored", "de,fr", "it", "Language=fr\r\n", "fr"},
      {"forced en unsupported skips the file", "de,fr", "en", "Language=fr\r\n", ""},
      {"forced en supported", "en,de", "en", "Language=de\r\n", "en"},
      {"empty list supports nothing", "", nullptr, "Language=de\r\n", ""},
      {"no list supports nothing", nullptr, "de", "Language=de\r\n", ""},
      {"file names an unsupported code", "de", nullptr, "Language=it\r\n", ""},
      {"no language file", "de", nullptr, nullptr, ""},
      {"last line of the key wins", "de,fr", nullptr, "Language=de\nLanguage=fr\n", "fr"},
      {"items match exactly", "de,fr", nullptr, "Language=d\r\n", ""},
      {"overlong forced code", "abcdefghijklmnop,de", "abcdefghijklmnop", "Language=de", "de"},
      {"overlong file code is cut and unmatched", "abcdefghijklmnop", nullptr, "Language=abcdefghijklmnop", ""},
      {"longest code", "abcdefghijklmno", nullptr, "Language=abcdefghijklmno", "abcdefghijklmno"},
  };
  for (const LanguageCase& c : cases) {
    GameFolder game;
    if (c.languageFile) game.Write("data/language.txt", c.languageFile);
    MLocalization l;
    // With no supported list, the setting is left out of the text entirely rather than set empty.
    std::string settings = c.supported ? std::string("BuildSupportedLanguages=") + c.supported + "\n" : "";
    l.Configure(Settings(settings));
    l.ChooseLanguage(c.forced);
    EXPECT_STREQ(l.Language(), c.code) << c.name;
    // The suffix is "_" followed by the code, such as "_de", or empty when no language was chosen.
    EXPECT_EQ(std::string(l.Suffix()), *c.code ? std::string("_") + c.code : "") << c.name;
  }
}

TEST(LocalizationLanguage, SuffixGoesBeforeTheExtension) {
  GameFolder game;
  game.Write("data/language.txt", "Language=de\n");
  MLocalization l;
  // No language has been chosen yet, so the path comes back unchanged.
  EXPECT_EQ(l.SuffixedPath("data/_localization.txt"), "data/_localization.txt") << "no language, no suffix";
  l.SetSupportedLanguages("de");
  l.ChooseLanguage(nullptr);
  // The suffix goes before the last dot of the file name only. In "archive.tar.gz" it lands before
  // ".gz", the dot in the folder "v1.2" is ignored, and a name with no dot gets the suffix at its
  // end.
  const std::pair<const char*, const char*> cases[] = {
      {"data/_localization.txt", "data/_localization_de.txt"},
      {"data/game_title.txt", "data/game_title_de.txt"},
      {"data/strategy_guide.xml", "data/strategy_guide_de.xml"},
      {"data/_interface/splash/logo.dds", "data/_interface/splash/logo_de.dds"},
      {"data/archive.tar.gz", "data/archive.tar_de.gz"},
      {"data/v1.2/readme", "data/v1.2/readme_de"},
      {"noext", "noext_de"},
  };
  for (const auto& c : cases) EXPECT_EQ(l.SuffixedPath(c.first), c.second);
}

TEST(LocalizationLanguage, TheChosenLanguageSelectsItsFile) {
  GameFolder game;
  game.Write("data/language.txt", "Language=de\n");
  game.Write("data/_localization.txt", "hello\t\"Hello\"\n");
  game.Write("data/_localization_de.txt", "hello\t\"Hallo\"\n");
  struct {
    const char* supported;
    const char* text;
  } cases[] = {{"de", "Hallo"}, {"", "Hello"}, {"fr", "Hello"}};
  for (const auto& c : cases) {
    MLocalization l;
    l.SetSupportedLanguages(c.supported);
    l.ChooseLanguage(nullptr);
    ASSERT_TRUE(l.LoadTexts(nullptr));
    EXPECT_EQ(TextOf(l, "hello"), c.text) << c.supported;
  }
}

// ---- Window title

TEST(LocalizationTitle, TitleFileThenTextThenNames) {
  struct {
    const char* name;
    const char* titleFile;  // null: none
    bool edition;
    const char* settings;
    const char* expected;
  } cases[] = {
      {"title file", "Title=From file\r\nTitleCE=Deluxe\r\n", false, "", "From file"},
      {"edition title", "Title=From file\r\nTitleCE=Deluxe\r\n", true, "", "Deluxe"},
      {"empty title file", "", false, "", "Localized"},
      {"no title file", nullptr, false, "", "Localized"},
      {"own text key", nullptr, false, "BuildGameTitleLocKey=\"other_key\"\n", "Other"},
      {"key without text", nullptr, false, "BuildGameTitleLocKey=\"none\"\n", "Title: Game"},
      {"names", nullptr, false, "BuildGameTitleLocKey=\"none\"\nBuildTitleName=\"Deep\"\nBuildGameName=\"Woods\"\n",
       "Deep: Woods"},
      {"first name only", nullptr, false, "BuildGameTitleLocKey=\"none\"\nBuildTitleName=\"Deep\"\nBuildGameName=\"\"\n",
       "Deep"},
      {"second name only", nullptr, false, "BuildGameTitleLocKey=\"none\"\nBuildTitleName=\"\"\nBuildGameName=\"Woods\"\n",
       "Woods"},
      {"both names empty", nullptr, false, "BuildGameTitleLocKey=\"none\"\nBuildTitleName=\"\"\nBuildGameName=\"\"\n",
       "Game"},
  };
  for (const auto& c : cases) {
    GameFolder game;
    if (c.titleFile) game.Write("data/game_title.txt", c.titleFile);
    MLocalization l;
    // Both keys exist in every case, so the chosen title depends only on the title file and the
    // settings.
    l.Set(Intern("game_title"), Intern("Localized"));
    l.Set(Intern("other_key"), Intern("Other"));
    EXPECT_EQ(l.WindowTitle(Settings(c.settings), c.edition), c.expected) << c.name;
  }
}

TEST(LocalizationTitle, TitlesAreCutAtACharacterBoundary) {
  const std::string title = std::string(253, 'a') + "\xE2\x82\xAC";  // 256 bytes, the last character straddling 255
  GameFolder game;
  // The title file is written as Title= followed by the 256-byte title, with no quotes.
  game.Write("data/game_title.txt", "Title=" + title + "\n");
  MLocalization l;
  std::string fromFile = l.WindowTitle(Settings(""), false);
  // The 3-byte character would end at byte 256, so the whole character is dropped rather than cut
  // partway.
  EXPECT_EQ(fromFile, std::string(253, 'a'));

  game.Remove("data/game_title.txt");
  // 254 bytes followed by the two-byte character make 256 bytes, with the character ending at byte
  // 256, so the title keeps only the 254 b's.
  l.Set(Intern("game_title"), Intern((std::string(254, 'b') + "\xC3\xA9").c_str()));
  EXPECT_EQ(l.WindowTitle(Settings(""), false), std::string(254, 'b'));
}

// ---- Built-ins

TEST(LocalizationBuiltins, ScriptsReadAndWriteTexts) {
  MLocalization l;
  l.Set(Intern("greet"), Intern("Hello %, % left"));
  // Makes this table the one that the script built-ins read and write.
  l.MakeCurrent();
  ScriptFixture f;
  // error logs its values separated by spaces. The first call gets one argument for two marks,
  // which gives "Hello Ann,  left" with an empty gap. The lookups give 1 for greet and 0 for nope.
  // set_local_text replaces greet and stores the number 12 under fresh.
  f.Run("init {\n"
        "  error get_local_text(\"greet\",\"Ann\") has_local_text(\"greet\") has_local_text(\"nope\")\n"
        "  error get_type(get_local_text(\"nope\")) get_local_text(\"greet\",\"Bo\",3)\n"
        "  set_local_text \"greet\" \"Hi %\"\n"
        "  set_local_text \"fresh\" 12\n"
        "  error get_local_text(\"greet\",5) get_local_text(\"fresh\") has_local_text(\"fresh\")\n"
        "}\n");
  // get_type of nil is nil, left out with its separator.
  EXPECT_EQ(f.log, (std::vector<std::string>{"[Script]: Hello Ann,  left 1 0", "[Script]: Hello Bo, 3 left",
                                              "[Script]: Hi 5 12 1"}));
  // The number given to set_local_text is stored as the text "12".
  EXPECT_EQ(TextOf(l, "fresh"), "12");
}

TEST(LocalizationBuiltins, ScriptsSeeTheKeysOfTheMainModule) {
  ScriptFixture f;
  MLocalization l;
  const std::string file = "second\t\"2\"\nfirst\t\"1\"\n";
  // KeysArray with the fixture's global scope returns the array that scripts see as
  // #Localization_keys[], so the load fills it in file order.
  l.LoadFromText(file.data(), file.size(), MLocalization::KeysArray(f.system->Global()));
  EXPECT_EQ(MLocalization::KeysArray(nullptr), nullptr);
  // The count is 2, and index 1 holds second, the first key in the file.
  f.Run("init {\n  error #Localization_keys[].count #Localization_keys[1] #Localization_keys[2]\n}\n");
  EXPECT_EQ(f.log, (std::vector<std::string>{"[Script]: 2 second first"}));
}

TEST(LocalizationBuiltins, WithoutALocalizationNothingIsFound) {
  {
    // The table is made current and then destroyed at the end of this block.
    MLocalization gone;
    gone.Set(Intern("greet"), Intern("Hello"));
    gone.MakeCurrent();
  }
  // Destroying the current table leaves no current table.
  EXPECT_EQ(MLocalization::Current(), nullptr);
  ScriptFixture f;
  // With no table, set_local_text stores nothing and has_local_text gives 0. get_type of the
  // resulting nil is left out, so only "0" is logged.
  f.Run("init {\n  set_local_text \"greet\" \"x\"\n  error has_local_text(\"greet\") get_type(get_local_text(\"greet\"))\n}\n");
  EXPECT_EQ(f.log, (std::vector<std::string>{"[Script]: 0"}));
}

}  // namespace

// ---- Supported characters

namespace {

TEST(LocalizationCharacters, SetsComeFromTheLinesOfTheCharacterFile) {
  MLocalization l;
  const std::string file = ";\xC3\xA9 not this\r\n\x01\tc\xC3\x84" "ba\x02\xC3\x84\r\n\r\n\x01\n\xE6\x9C\xAC\xE6\x97\xA5\n";
  l.LoadCharactersFromText(file.data(), file.size());
  ASSERT_EQ(l.CharacterSets().size(), 3u);
  // Set 0 is always present, holding the 95 printable ASCII characters from 0x20 to 0x7E.
  EXPECT_EQ(l.CharacterSets()[0].size(), 95u) << "printable ASCII first";
  EXPECT_EQ(l.CharacterSets()[1], "abc\xC3\x84") << "distinct characters in ascending order";
  EXPECT_EQ(l.CharacterSets()[2], "\xE6\x97\xA5\xE6\x9C\xAC");
  // 0xE9 appears only in the comment line, so it is not supported. Values past the listed
  // characters, up to 0x110000, are not supported either.
  const std::pair<uint32_t, bool> cases[] = {{' ', true},   {'~', true},  {0x7F, false}, {0x1F, false},
                                             {0xC4, true},  {0xE9, false}, {0x65E5, true}, {0x672C, true},
                                             {0x10FFF, false}, {0x110000, false}};
  for (const auto& c : cases) EXPECT_EQ(l.IsCharacterSupported(c.first), c.second) << std::hex << c.first;
}

TEST(LocalizationCharacters, FileIsReadThroughTheArchiveLayerAndScriptsAskTheTable) {
  GameFolder game;
  // The fonts folder is made here, before the character file is written into it.
  mkdir((MSystem::Get().BaseFolder() + "/data/_interface").c_str(), 0700);
  mkdir((MSystem::Get().BaseFolder() + "/data/_interface/fonts").c_str(), 0700);
  MLocalization l;
  // Without the file, loading fails and 0xC4 is not supported.
  EXPECT_FALSE(l.LoadCharacters());
  EXPECT_FALSE(l.IsCharacterSupported(0xC4));
  game.Write("data/_interface/fonts/characters.cfg", "\xC3\x84\xC3\x96\n");
  EXPECT_TRUE(l.LoadCharacters());
  l.MakeCurrent();
  ScriptFixture f;
  // 196 is the character the file holds and 233 is not in it. 65 comes from the printable ASCII
  // set. The expected log also gives 1 for 0.
  f.Run("init {\n  error is_character_supported(196) is_character_supported(233) is_character_supported(0) "
        "is_character_supported(65)\n}\n");
  EXPECT_EQ(f.log, (std::vector<std::string>{"[Script]: 1 0 1 1"}));
}

}  // namespace
