// Runs every tests/script/cases/*.script and compares the log with the "// expect: " lines it carries.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "script/script_harness.h"

namespace {

// VELLOC_SOURCE_DIR comes from the build, so the cases are found in the source tree whatever the
// working directory.
std::string CasesFolder() { return std::string(VELLOC_SOURCE_DIR) + "/tests/script/cases"; }

// Returns the case files sorted, which keeps test order and names stable. A folder that cannot be
// opened yields no cases.
std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  if (DIR* dir = opendir(CasesFolder().c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      // Files named inc_* are only included by the cases.
      if (name.size() > 7 && name.compare(name.size() - 7, 7, ".script") == 0 && name.compare(0, 4, "inc_") != 0) {
        names.push_back(name);
      }
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void Capture(int level, const char* category, const char* text, void* user) {
  auto* lines = static_cast<std::vector<std::string>*>(user);
  // Each line is logged as "[category]: text", or as the bare text when the category is null or
  // empty, and the expect lines must use the same form.
  lines->push_back(category && *category ? "[" + std::string(category) + "]: " + text : std::string(text));
}

class ScriptCase : public testing::TestWithParam<std::string> {};

TEST_P(ScriptCase, LogMatchesExpectations) {
  const std::string path = CasesFolder() + "/" + GetParam();
  std::ifstream file(path);
  ASSERT_TRUE(file.good()) << path;
  std::vector<std::string> expected;
  std::string line;
  const std::string mark = "// expect: ";
  while (std::getline(file, line)) {
    // The mark may appear anywhere on a line, after code too, and only the text after it is
    // expected.
    size_t at = line.find(mark);
    if (at != std::string::npos) expected.push_back(line.substr(at + mark.size()));
  }
  std::vector<std::string> actual;
  MLogSetObserver(Capture, &actual);
  MScriptRunOptions options;
  options.steps = 10000000;
  ASSERT_TRUE(RunScriptFile(path, options));
  MLogSetObserver(nullptr, nullptr);
  // The observer is detached and pending log lines are cleared so that nothing leaks into the next
  // case.
  MLogClearPending();
  EXPECT_EQ(expected, actual);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptCase, testing::ValuesIn(CaseNames()),
                         [](const testing::TestParamInfo<std::string>& param) {
                           // Drops ".script" and turns other characters into underscores, since
                           // test names allow only letters, digits and '_'; "if-else.script"
                           // becomes "if_else".
                           std::string name = param.param.substr(0, param.param.size() - 7);
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
