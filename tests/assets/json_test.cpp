// load_json_file's conversion rules, its nesting limit and the JSON conformance corpus.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "assets/data_file.h"
#include "assets/resource_archive.h"
#include "core/system.h"
#include "corpus_util.h"
#include "test_util.h"
#include "tree_builder.h"

namespace {

// One input text, the result MLoadJsonText must return, and the tree TreeBuilder must print.
struct JsonCase {
  std::string text;
  MJsonResult result;
  std::string tree;
};

TEST(Json, ConversionRules) {
  // The cases show the rules. Only a top-level object fills the tree; null, true and false load as
  // an empty object. Arrays, strings, numbers, blank text, trailing text, single quotes and
  // trailing commas give kEmpty. Booleans inside become null, and 3000000000 falls outside 32 bits
  // and becomes null while -2147483648 stays. all_properties lists keys in order, duplicates
  // included, replacing a key of that name. A lone surrogate becomes U+FFFD.
  const JsonCase cases[] = {
      {R"({"b":1,"a":[true,"x"]})", MJsonResult::kLoaded, R"({b:1,a:[null,"x"],all_properties:["b","a"]})"},
      {"null", MJsonResult::kLoaded, "{all_properties:[]}"},
      {" true ", MJsonResult::kLoaded, "{all_properties:[]}"},
      {"false", MJsonResult::kLoaded, "{all_properties:[]}"},
      {"[1,2]", MJsonResult::kEmpty, "{}"},
      {R"("text")", MJsonResult::kEmpty, "{}"},
      {"5", MJsonResult::kEmpty, "{}"},
      {" \t\r\n", MJsonResult::kEmpty, "{}"},
      {R"({"a":1} x)", MJsonResult::kEmpty, "{}"},
      {R"({'a':1})", MJsonResult::kEmpty, "{}"},
      {R"({"a":1,})", MJsonResult::kEmpty, "{}"},
      {R"({"n":1.5,"big":3000000000,"low":-2147483648,"huge":123456789012345678901234567890,"e":1e2,"z":-0})",
       MJsonResult::kLoaded,
       R"({n:1.5,big:null,low:-2147483648,huge:1.2345678901234566e+29,e:100,z:0,)"
       R"(all_properties:["n","big","low","huge","e","z"]})"},
      {R"({"o":{"x":{},"y":[[]]}})", MJsonResult::kLoaded, R"({o:{x:{},y:[[]]},all_properties:["o"]})"},
      {R"({"all_properties":1,"a":2,"a":3})", MJsonResult::kLoaded,
       R"({all_properties:["all_properties","a","a"],a:3})"},
      {R"({"s":"\uD800x","t":"\\uD800","p":"\uD834\uDD1E"})", MJsonResult::kLoaded,
       "{s:\"\xEF\xBF\xBDx\",t:\"\\uD800\",p:\"\xF0\x9D\x84\x9E\",all_properties:[\"s\",\"t\",\"p\"]}"},
      {R"({"BuildVersion":"1.0","u":"\u00e9\n"})", MJsonResult::kLoaded,
       "{BuildVersion:\"1.0\",u:\"\xC3\xA9\n\",all_properties:[\"BuildVersion\",\"u\"]}"},
  };
  // A fresh builder and output node for each case, so no tree carries over into the next one.
  for (const JsonCase& c : cases) {
    TreeBuilder builder;
    MDataNode out;
    EXPECT_EQ(MLoadJsonText(c.text.data(), c.text.size(), &builder, &out), c.result) << c.text;
    EXPECT_EQ(builder.Print(out), c.tree) << c.text;
  }
}

TEST(Json, NestingIsBounded) {
  // nested(d) is an object holding d-1 nested arrays, d levels in all: nested(3) gives {"a":[[]]}.
  auto nested = [](int depth) {
    return "{\"a\":" + std::string(static_cast<size_t>(depth - 1), '[') + std::string(static_cast<size_t>(depth - 1), ']') + "}";
  };
  TreeBuilder builder;
  MDataNode out;
  std::string atLimit = nested(kJsonMaxDepth);
  EXPECT_EQ(MLoadJsonText(atLimit.data(), atLimit.size(), &builder, &out), MJsonResult::kLoaded);
  std::string over = nested(kJsonMaxDepth + 1);
  EXPECT_EQ(MLoadJsonText(over.data(), over.size(), &builder, &out), MJsonResult::kEmpty);
  // 200000 unclosed brackets must be refused by both the loader and the validator, through the
  // depth bound.
  std::string deep(200000, '[');
  EXPECT_EQ(MLoadJsonText(deep.data(), deep.size(), &builder, &out), MJsonResult::kEmpty);
  EXPECT_FALSE(MJsonValid(deep.data(), deep.size()));
}

TEST(Json, FileKinds) {
  // Only the last extension counts, with case ignored: "a.json.txt" is unknown, and so are a name
  // without a dot and null.
  const std::pair<const char*, MDataFileKind> cases[] = {
      {"a.json", MDataFileKind::kJson},        {"a.JSON", MDataFileKind::kJson},
      {"x/a.xml", MDataFileKind::kXml},        {"a.xlsx", MDataFileKind::kSpreadsheet},
      {"a.XLS", MDataFileKind::kSpreadsheet},  {"a.json.txt", MDataFileKind::kUnknown},
      {"noext", MDataFileKind::kUnknown},      {nullptr, MDataFileKind::kUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(MGetDataFileKind(c.first), c.second) << (c.first ? c.first : "null");
}

TEST(Json, LoadsFilesThroughTheArchiveLayer) {
  TempDir base;
  ASSERT_TRUE(MSystem::Get().SetBaseFolder(base.Path().c_str()));
  // The text starts with a UTF-8 byte order mark (EF BB BF), which the loader must skip to find
  // the object.
  WriteFileText(base / "data/d.json", "\xEF\xBB\xBF{\"k\":\"v\"}");
  WriteFileText(base / "data/d.xml", "<a/>");
  TreeBuilder builder;
  MDataNode out;
  ASSERT_EQ(MLoadJsonFile("data/d.json", &builder, &out), MJsonResult::kLoaded);
  EXPECT_EQ(builder.Print(out), R"({k:"v",all_properties:["k"]})");
  // The node count is taken before the failing loads, to show they add no nodes to the builder.
  size_t before = builder.NodeCount();
  // An XML path and a missing file both give kNoObject rather than kEmpty.
  EXPECT_EQ(MLoadJsonFile("data/d.xml", &builder, &out), MJsonResult::kNoObject);
  EXPECT_EQ(MLoadJsonFile("data/none.json", &builder, &out), MJsonResult::kNoObject);
  EXPECT_EQ(builder.NodeCount(), before);
  MRemoveAllResourceArchives();
}

// The conformance files: every "ok" file parses, every "reject" file fails cleanly, and the others
// load one way or the other without harm.
TEST(Json, Conformance) {
  std::string folder = CorpusFolder();
  // An empty folder name means the corpus is not installed, and the test is skipped rather than
  // failed.
  if (folder.empty()) GTEST_SKIP() << "conformance corpus absent";
  auto rows = CorpusRows(folder, "json/");
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    std::ifstream in(folder + "/" + row.first, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string text = bytes.str();
    bool valid = MJsonValid(text.data(), text.size());
    // Files marked neither "ok" nor "reject" get no check on validity.
    if (row.second == "ok") {
      EXPECT_TRUE(valid) << row.first;
    } else if (row.second == "reject") {
      EXPECT_FALSE(valid) << row.first;
    }
    TreeBuilder builder;
    MDataNode out;
    MJsonResult result = MLoadJsonText(text.data(), text.size(), &builder, &out);
    // Any text that is read loads as kLoaded or kEmpty. kNoObject appears above only for a wrong
    // kind of path or a missing file.
    EXPECT_NE(result, MJsonResult::kNoObject) << row.first;
  }
}

}  // namespace
