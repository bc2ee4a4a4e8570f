// The handbook stays true: every example of docs/language.md prints what the page says it prints, and
// docs/builtins.md is what the built-in tables and tools/builtins_reference.txt give.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "script/script_harness.h"
#include "tools/builtin_reference.h"

namespace {

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, which the
// callers assert against.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

struct Example {
  // Used only in messages, to point at the example in the page.
  int line = 0;  // where the script block starts in the page
  std::string script;
  std::vector<std::string> output;
};

// A "```script" block followed (blank lines allowed) by a "```output" block is one example.
std::vector<Example> ReadExamples(const std::string& page, std::vector<std::string>* faults) {
  std::vector<Example> examples;
  std::istringstream in(page);
  std::string line;
  int number = 0;
  // kText is outside any example, kScript collects script lines, kAwaitOutput waits for the output
  // block, and kOutput collects the expected lines.
  enum { kText, kScript, kAwaitOutput, kOutput } state = kText;
  Example current;
  while (std::getline(in, line)) {
    ++number;
    switch (state) {
      case kText:
        if (line == "```script") {
          // Resetting also clears the output lines left over from the previous example.
          current = Example();
          current.line = number;
          state = kScript;
        } else if (line == "```output") {
          faults->push_back("line " + std::to_string(number) + ": an output block without a script block");
        }
        break;
      case kScript:
        if (line == "```") state = kAwaitOutput;
        else current.script += line + "\n";
        break;
      case kAwaitOutput:
        if (line == "```output") {
          state = kOutput;
        } else if (!line.empty()) {
          faults->push_back("line " + std::to_string(current.line) + ": a script block without its output block");
          state = kText;
        }
        break;
      case kOutput:
        if (line == "```") {
          examples.push_back(current);
          state = kText;
        } else {
          current.output.push_back(line);
        }
        break;
    }
  }
  if (state != kText) faults->push_back("line " + std::to_string(current.line) + ": an unfinished example");
  return examples;
}

// The page shows what `error` logs under the category Script as bare text, other categories in brackets.
void Capture(int, const char* category, const char* text, void* user) {
  auto* lines = static_cast<std::vector<std::string>*>(user);
  std::string cat = category ? category : "";
  // For example, category "Script" with text "x" gives "x", and category "Engine" gives "[Engine]:
  // x". A null category is also written as bare text.
  lines->push_back(cat.empty() || cat == "Script" ? std::string(text) : "[" + cat + "]: " + text);
}

TEST(LanguagePage, EveryExamplePrintsWhatThePageSays) {
  const std::string page = ReadFile(std::string(VELLOC_SOURCE_DIR) + "/docs/language.md");
  ASSERT_FALSE(page.empty());
  std::vector<std::string> faults;
  std::vector<Example> examples = ReadExamples(page, &faults);
  EXPECT_TRUE(faults.empty()) << faults.front();
  ASSERT_GE(examples.size(), 10u) << "the language page has lost its examples";
  // mkdtemp replaces the Xs in place, so the name must be a writable array, not a string literal.
  char folder[] = "/tmp/velloc_docs_XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  const std::string path = std::string(folder) + "/example.script";
  for (const Example& example : examples) {
    {
      // The stream closes at the end of this block, so the script is fully written before
      // RunScriptFile reads it.
      std::ofstream file(path, std::ios::binary);
      file << example.script;
    }
    std::vector<std::string> actual;
    // The observer is set only for one run, so `actual` holds just this example's lines. Pending
    // log entries are cleared afterwards so they do not leak into the next example.
    MLogSetObserver(Capture, &actual);
    MScriptRunOptions options;
    options.steps = 1000000;
    EXPECT_TRUE(RunScriptFile(path, options));
    MLogSetObserver(nullptr, nullptr);
    MLogClearPending();
    EXPECT_EQ(example.output, actual) << "docs/language.md, the example at line " << example.line;
  }
  // The script file must be removed before rmdir, because rmdir only removes an empty folder.
  std::remove(path.c_str());
  rmdir(folder);
}

TEST(BuiltinsPage, MatchesTheRegisteredBuiltins) {
  const std::string descriptions = ReadFile(std::string(VELLOC_SOURCE_DIR) + "/tools/builtins_reference.txt");
  ASSERT_FALSE(descriptions.empty());
  std::vector<BuiltinRow> rows = RegisteredBuiltins();
  ASSERT_GT(rows.size(), 100u);
  std::string markdown;
  std::vector<std::string> errors;
  // Builds the markdown from the descriptions and the registered rows. Any faults are collected in
  // `errors` and printed with the file name.
  bool good = WriteBuiltinReference(descriptions, rows, &markdown, &errors);
  std::string all;
  for (const std::string& error : errors) all += "tools/builtins_reference.txt:" + error + "\n";
  EXPECT_TRUE(good) << all;
  // Each registered name has exactly one row, and no other name has a row.
  for (const BuiltinRow& row : rows) {
    const std::string cell = "| `" + row.name + "` |";
    size_t at = markdown.find(cell);
    EXPECT_NE(at, std::string::npos) << row.name;
    if (at != std::string::npos) {
      // The second search starts one character after the first match, so any second copy of the
      // same cell fails the test.
      EXPECT_EQ(markdown.find(cell, at + 1), std::string::npos) << row.name;
    }
  }
  // The generated markdown must equal the checked-in page byte for byte. The message names the
  // command that writes the page again.
  EXPECT_EQ(ReadFile(std::string(VELLOC_SOURCE_DIR) + "/docs/builtins.md"), markdown)
      << "docs/builtins.md is out of date: build/bin/velloc-script --builtins-reference "
         "tools/builtins_reference.txt > docs/builtins.md";
}

TEST(BuiltinsPage, DescriptionFaultsAreReportedWithTheirLine) {
  std::vector<BuiltinRow> rows = {{"abs", 1}, {"hide", 0}};
  std::string markdown;
  std::vector<std::string> errors;
  EXPECT_FALSE(WriteBuiltinReference("== Numbers\nabs | x | the size\nabs | x | again\nnope | | not there\n"
                                     "broken line\n",
                                     rows, &markdown, &errors));
  std::vector<std::string> expected = {"3: 'abs' is described twice", "4: 'nope' is not a registered built-in",
                                       "5: expected 'name | arguments | what it does'",
                                       "0: 'hide' has no description"};
  EXPECT_EQ(expected, errors);
  errors.clear();
  EXPECT_TRUE(WriteBuiltinReference("== Numbers\n: Sizes.\nabs | x | the size | sign\n== Elements\nhide | objects | hides\n",
                                    rows, &markdown, &errors));
  EXPECT_NE(markdown.find("| `abs` | x | value | the size \\| sign |"), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("| `hide` | objects | - | hides |"), std::string::npos) << markdown;
  // Each "==" heading is expected to produce a contents link to its section.
  EXPECT_NE(markdown.find("- [Elements](#elements)"), std::string::npos);
}

}  // namespace
