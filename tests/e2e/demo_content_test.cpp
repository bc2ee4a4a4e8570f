// The demo game's content as the engine reads it from data.pak: every listed scene loads and prepares
// without an error, every text an element shows exists in both languages, and both fonts have a glyph
// for every character of those texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assets/asset_manager.h"
#include "assets/configuration_asset.h"
#include "assets/resource_archive.h"
#include "assets/text_buffer.h"
#include "core/log.h"
#include "core/system.h"
#include "core/utf8.h"
#include "engine/localization.h"
#include "scene/scene.h"
#include "scene/scene_dump.h"
#include "scene/scene_world.h"
#include "script/script_system.h"

namespace {

const std::string kDemo = VELLOC_DEMO_GAME;

// Messages of level 0 and 1 ("[category]: text"), collected while alive.
class ErrorLog {
 public:
  ErrorLog() { MLogSetObserver(&ErrorLog::Observe, this); }
  ~ErrorLog() { MLogSetObserver(nullptr, nullptr); }
  std::vector<std::string> lines;

 private:
  static void Observe(int level, const char* category, const char* text, void* user) {
    if (level <= kLogError) static_cast<ErrorLog*>(user)->lines.push_back(std::string("[") + category + "]: " + text);
  }
};

class DemoContent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(access((kDemo + "/data.pak").c_str(), R_OK), 0) << "the demo game is packed by velloc_demo_pak";
    ASSERT_TRUE(MSystem::Get().SetBaseFolder(kDemo.c_str()));
    ASSERT_EQ(MAddResourceArchive("data.pak", 0, ""), 0);
  }
  static void TearDownTestSuite() { MRemoveAllResourceArchives(); }

  // Loads and prepares every scene of the scene list; returns the dumps of the scenes, in list order.
  static std::vector<std::string> LoadEveryScene() {
    std::vector<std::string> dumps;
    MAssetManager assets;
    MScriptSystem scripts("game");
    MSceneWorld world(&scripts);
    MReadSceneSettings("data/game.cfg", &world.Settings());
    world.CreateSystemScenes();
    EXPECT_GE(world.ReadSceneList("data/scenes.cfg"), 10);
    for (size_t i = 0; i < world.Scenes().Count(); ++i) {
      MScene* scene = world.Scenes()[i];
      scene->Load();
      scene->Prepare();
      dumps.push_back(MDumpScene(scene));
    }
    return dumps;
  }

  // The text keys that elements of the dumped scenes show.
  static std::set<std::string> TextKeys(const std::vector<std::string>& dumps) {
    std::set<std::string> keys;
    const std::regex key("var text_key=([A-Za-z0-9_]+)");
    for (const std::string& dump : dumps) {
      for (auto it = std::sregex_iterator(dump.begin(), dump.end(), key); it != std::sregex_iterator(); ++it)
        keys.insert((*it)[1]);
    }
    return keys;
  }
};

TEST_F(DemoContent, EverySceneLoadsWithoutErrors) {
  ErrorLog log;
  std::vector<std::string> dumps = LoadEveryScene();
  EXPECT_EQ(dumps.size(), 13u);  // the scene list's thirteen scenes, the pointers, the inventory and the cut-scene among them
  for (const std::string& line : log.lines) ADD_FAILURE() << line;
  // Every play scene has its three layers and a title.
  for (const std::string& dump : dumps) {
    if (dump.find("Is_play_scene") == std::string::npos || dump.find("Is_ho_scene") != std::string::npos) continue;
    EXPECT_NE(dump.find("] title "), std::string::npos) << dump.substr(0, dump.find('\n'));
  }
}

TEST_F(DemoContent, EveryShownTextExistsInBothLanguagesWithGlyphs) {
  ErrorLog log;
  std::set<std::string> keys = TextKeys(LoadEveryScene());
  ASSERT_GE(keys.size(), 10u);
  MConfigurationAsset settings("data/game.cfg");
  ASSERT_TRUE(settings.Load());

  // The code points that each font draws (the first number of each glyph line).
  std::set<uint32_t> glyphs[2];
  for (int font = 1; font <= 2; ++font) {
    MTextBuffer descriptor;
    ASSERT_TRUE(descriptor.LoadText(("data/_interface/fonts/font_" + std::to_string(font) + ".font").c_str()));
    std::istringstream lines(descriptor.Data());
    std::string line;
    std::getline(lines, line);
    ASSERT_EQ(line.rfind("FONT 1 1 ", 0), 0u) << line;
    uint32_t code = 0;
    while (lines >> code && std::getline(lines, line)) glyphs[font - 1].insert(code);
    ASSERT_GT(glyphs[font - 1].size(), 95u);
  }

  for (const char* language : {"en", "de"}) {
    SCOPED_TRACE(language);
    MLocalization localization;
    localization.Configure(settings);
    localization.ChooseLanguage(language);
    ASSERT_STREQ(localization.Language(), language);
    ASSERT_TRUE(localization.LoadTexts(nullptr));
    for (const std::string& key : keys) {
      MName* text = localization.Find(key.c_str());
      ASSERT_NE(text, nullptr) << "no text for " << key;
      const char* cursor = text->Text();
      while (uint32_t c = Utf8Next(&cursor)) {
        for (int font = 0; font < 2; ++font) {
          EXPECT_TRUE(glyphs[font].count(c))
              << "font " << font + 1 << " has no glyph U+" << std::hex << c << " for " << key;
        }
      }
    }
  }
  for (const std::string& line : log.lines) ADD_FAILURE() << line;
}

}  // namespace
