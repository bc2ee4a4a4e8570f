// docs/project.md lists every game.cfg key the engine reads, with the engine's default.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "engine/project_settings.h"

namespace {

struct DocRow {
  std::string kind;
  std::string defaultText;
};

// The rows "| `KEY` | kind | `DEFAULT` | ... |" of the page's game.cfg table.
std::map<std::string, DocRow> DocumentedKeys() {
  std::ifstream file(std::string(VELLOC_SOURCE_DIR) + "/docs/project.md");
  std::map<std::string, DocRow> rows;
  std::string line;
  bool inSection = false;
  while (std::getline(file, line)) {
    if (line.compare(0, 3, "## ") == 0) inSection = line == "## game.cfg keys";
    if (!inSection || line.compare(0, 3, "| `") != 0) continue;
    std::vector<std::string> cells;
    std::stringstream split(line.substr(1));
    std::string cell;
    while (std::getline(split, cell, '|')) {
      size_t begin = cell.find_first_not_of(' ');
      size_t end = cell.find_last_not_of(' ');
      cells.push_back(begin == std::string::npos ? "" : cell.substr(begin, end - begin + 1));
    }
    if (cells.size() < 3) continue;
    auto unquote = [](const std::string& text) {
      return text.size() >= 2 && text.front() == '`' && text.back() == '`' ? text.substr(1, text.size() - 2) : text;
    };
    rows[unquote(cells[0])] = {cells[1], unquote(cells[2])};
  }
  return rows;
}

TEST(ProjectPage, ListsEveryGameCfgKeyWithItsDefault) {
  std::map<std::string, DocRow> documented = DocumentedKeys();
  ASSERT_FALSE(documented.empty());
  for (const MProjectSettingKey& key : MProjectSettingKeys()) {
    auto row = documented.find(key.key);
    if (row == documented.end()) {
      ADD_FAILURE() << key.key << " is missing from docs/project.md";
      continue;
    }
    EXPECT_EQ(row->second.kind, key.kind) << key.key;
    EXPECT_EQ(row->second.defaultText, key.defaultText) << key.key;
    documented.erase(row);
  }
  // Keys read outside the settings table: the particle cap, the revisions logged at start and the
  // makers' keys of the debug overlay and hot reload.
  const std::set<std::string> elsewhere = {"BuildMaxParticles", "BuildGameRevision", "BuildEngineRevision",
                                           "BuildDebugOverlayKey", "BuildHotReloadKey"};
  for (const auto& row : documented) EXPECT_TRUE(elsewhere.count(row.first)) << row.first << " is no key the engine reads";
}

}  // namespace
