// The cfg format: no trimming, first occurrence wins, quoted texts, numbers, name-identity lookups.
#include <gtest/gtest.h>

#include "assets/configuration_asset.h"
#include "assets/key_file.h"
#include "assets/resource_archive.h"
#include "core/system.h"
#include "test_util.h"

namespace {

// How a key reads back: "n:<number>", "t:<text>" or "missing".
std::string Show(const MConfigurationAsset& cfg, const char* key) {
  // A number is shown with %g, so 2.25 reads "n:2.25" and -5 reads "n:-5"; a value that is neither
  // a number nor convertible by ToName shows "null".
  const MConfigurationAsset::Entry* e = cfg.Find(key);
  if (!e) return "missing";
  if (e->value.IsNumber()) {
    char buffer[32];
    snprintf(buffer, sizeof(buffer), "n:%g", e->value.number);
    return buffer;
  }
  MName* name = ToName(e->value);
  return name ? std::string("t:") + name->Text() : "null";
}

MConfigurationAsset& Parsed(const std::string& text) {
  // One static asset serves every test: each call reparses into it and returns the same object, so
  // an earlier reference sees the newest text.
  static MConfigurationAsset cfg("test.cfg");
  cfg.LoadFromText(text.data(), text.size());
  return cfg;
}

TEST(Cfg, LineRules) {
  const char* text =
      "=5\r\nhello\r\nkey=\r\nq=\"abc\"\r\nopen=\"abc\r\ninner=\"a\"b\"\r\nlone=\"\r\n"
      "neg=-5\r\nlead=5abc\r\nnx=-x\r\ndot=.5\r\nndot=-.5\r\nreal=2.25\r\n"
      " key=1\r\nKey=2\r\nkey=3\r\n;comment=1\r\na;b=4\r\nBuildVersion=\"1.0\"\r\nsp = x \r\nlf=1\ncr=2\rlast=3";
  MConfigurationAsset& cfg = Parsed(text);
  // Keys are never trimmed (" key", "sp " are their own keys), the first line of a key wins
  // ("key=" beats "key=3"), ';' only comments at a line start, and a number needs a leading digit
  // or "-digit": "5abc" gives 5 but ".5" stays text.
  const std::pair<const char*, const char*> cases[] = {
      {"", "n:5"},           {"key", "t:"},          {"q", "t:abc"},        {"open", "t:abc"},
      {"inner", "t:a\"b"},   {"lone", "t:"},         {"neg", "n:-5"},       {"lead", "n:5"},
      {"nx", "t:-x"},        {"dot", "t:.5"},        {"ndot", "t:-.5"},     {"real", "n:2.25"},
      {" key", "n:1"},       {"Key", "n:2"},         {";comment", "missing"}, {"a;b", "n:4"},
      {"BuildVersion", "t:1.0"}, {"sp ", "t: x "},   {"sp", "missing"},     {"lf", "n:1"},
      {"cr", "n:2"},         {"last", "n:3"},
  };
  for (const auto& c : cases) EXPECT_EQ(Show(cfg, c.first), c.second) << "[" << c.first << "]";
}

TEST(Cfg, Getters) {
  MConfigurationAsset& cfg = Parsed("up=2.5\ndown=-2.5\nlangs=en,de,,fr\nversion=\"1.0\"\nempty=\n");
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
  EXPECT_EQ(cfg.GetNumber("up", 0), 3);
  EXPECT_EQ(cfg.GetNumber("down", 0), -3);
  EXPECT_EQ(cfg.GetNumber("version", 7), 7) << "a text is not a number";
  EXPECT_EQ(cfg.GetNumber("absent", 9), 9);
  EXPECT_STREQ(cfg.GetString("version", "x"), "1.0");
  EXPECT_STREQ(cfg.GetString("up", "x"), "x") << "a number is not a text";
  EXPECT_STREQ(cfg.GetString("empty", "x"), "");
  MName* fallback = Intern("fallback");
  // List items count from 1; the empty item between the two commas is item 3, and item 5 of four
  // falls back.
  EXPECT_EQ(cfg.GetListItem("langs", 1, fallback), Intern("en"));
  EXPECT_EQ(cfg.GetListItem("langs", 3, fallback), Names().Empty());
  EXPECT_EQ(cfg.GetListItem("langs", 4, fallback), Intern("fr"));
  EXPECT_EQ(cfg.GetListItem("langs", 5, fallback), fallback);
  EXPECT_EQ(cfg.GetListItem("up", 1, fallback), fallback);
  std::string longList(5000, 'x');
  // This reuses the static asset, so `cfg` above now holds the "list" text too.
  MConfigurationAsset& big = Parsed("list=a," + longList);
  EXPECT_EQ(big.GetListItem("list", 2, fallback)->Length(), 5000u) << "long items are not cut";
}

TEST(Cfg, RawValuesEndAtTheirLineAndEntriesKeepFileOrder) {
  // A line without '=' has the empty key with the whole line as its raw value, so "none" is kept;
  // the later "=x" and "b=again" repeat keys and are dropped, leaving five entries.
  MConfigurationAsset& cfg = Parsed("b=\"quoted\" tail\r\na=12abc\nnone\rb=again\n\r=x\nempty=\r\nlast=end");
  const std::pair<const char*, const char*> raws[] = {
      {"b", "\"quoted\" tail"}, {"a", "12abc"}, {"", "none"}, {"empty", ""}, {"last", "end"},
  };
  ASSERT_EQ(cfg.EntryCount(), 5u);
  for (size_t i = 0; i < cfg.EntryCount(); ++i) {
    const MConfigurationAsset::Entry& entry = cfg.EntryAt(i);
    EXPECT_STREQ(entry.key->Text(), raws[i].first) << "file order, each key at its first line";
    EXPECT_STREQ(entry.raw, raws[i].second) << "[" << raws[i].first << "]";
    // Looking up by the entry's own name pointer must land on that same entry.
    EXPECT_EQ(cfg.Find(entry.key), &entry);
  }
}

TEST(Cfg, ZeroByteEndsTheFile) {
  // The explicit length keeps the zero byte inside the string; parsing stops there, so "c" never
  // appears.
  MConfigurationAsset& cfg = Parsed(std::string("a=1\nb=2\0c=3\n", 12));
  EXPECT_EQ(Show(cfg, "b"), "n:2");
  EXPECT_EQ(Show(cfg, "c"), "missing");
}

TEST(Cfg, FileLoadsThroughTheArchiveLayerAndRepeatedKeysDifferFromReadCfg) {
  TempDir base;
  ASSERT_TRUE(MSystem::Get().SetBaseFolder(base.Path().c_str()));
  // The leading byte-order mark must be skipped, or the first key would not be "Level".
  WriteFileText(base / "data/game.cfg", "\xEF\xBB\xBFLevel=1\r\nLevel=2\r\n;Level=3\r\n");
  MConfigurationAsset cfg("data/game.cfg");
  MAssetLogging().configuration = true;
  LogCapture log;
  EXPECT_TRUE(cfg.Load());
  EXPECT_EQ(cfg.GetNumber("Level", 0), 1) << "the first occurrence wins in a cfg";
  std::string value;
  // MReadKey reads the same file with other rules: its last line wins and ';' starts no comment.
  MReadKey("data/game.cfg", "Level", &value, 257);
  EXPECT_EQ(value, "2") << "read_cfg takes the last line; ';Level' is another key there";
  MReadKey("data/game.cfg", ";Level", &value, 257);
  EXPECT_EQ(value, "3");
  // This reload logs the UNLOAD line checked below; the later Unload runs with logging off.
  cfg.Load();
  EXPECT_EQ(cfg.EntryCount(), 1u) << "a reload starts empty";
  EXPECT_TRUE(log.Contains("[Assets] LOAD \tdata/game.cfg \t"));
  EXPECT_TRUE(log.Contains("[Assets] UNLOAD \tdata/game.cfg \t"));
  MAssetLogging().configuration = false;
  cfg.Unload();
  EXPECT_EQ(cfg.GetNumber("Level", -1), -1);

  MConfigurationAsset missing("data/none.cfg");
  EXPECT_FALSE(missing.Load());
  EXPECT_EQ(missing.EntryCount(), 0u);
  MRemoveAllResourceArchives();
}

}  // namespace
