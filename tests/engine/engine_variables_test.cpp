// Engine variables: constants, bound values shared with scripts, application values across restarts, the
// array-element form, the second publication step and the HUD and inventory tuning block.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "assets/configuration_asset.h"
#include "core/array.h"
#include "core/log.h"
#include "engine/engine_variables.h"
#include "engine/project_settings.h"
#include "script/script_system.h"

namespace {

// Names are interned permanently so they stay valid across the engines and script systems made
// here.
MName* N(const char* text) { return InternPermanent(text); }

/// Collects log lines as "[category]: text".
struct Log {
  // While this object lives, every log line goes to `lines`.
  Log() { MLogSetObserver(&Observe, this); }
  ~Log() {
    MLogSetObserver(nullptr, nullptr);
    // Messages still pending are dropped so they do not reach the next capture.
    MLogClearPending();
  }
  bool Has(const std::string& line) const {
    for (const std::string& l : lines)
      if (l == line) return true;
    return false;
  }
  static void Observe(int, const char* category, const char* text, void* user) {
    static_cast<Log*>(user)->lines.push_back(std::string("[") + category + "]: " + text);
  }
  std::vector<std::string> lines;
};

/// One engine's script system with its published variables.
struct Published {
  // Default settings and the language "en" stand in for what an engine would pass; game values are
  // published only when given.
  explicit Published(const MProjectSettings& s = MProjectSettings(), MGameValues* gameValues = nullptr) : settings(s) {
    inputs.settings = &settings;
    inputs.language = "en";
    game = gameValues;
  }
  // Publication writes the engine variables into the main module and binds them to `engine`, and
  // to `game` when set.
  void Publish() { MPublishEngineVariables(scripts.Global(), inputs, &engine, game); }

  /// Compiles `text` into the main module and runs its init blocks.
  void Run(const std::string& text) {
    MScript* global = scripts.Global();
    // Each run registers its source under a new name, run1, run2 and so on, so sources do not
    // replace each other.
    const std::string name = "run" + std::to_string(++runs);
    scripts.Sources().Register(name, text);
    // Clearing the init list and the started flag makes StartScript run only the init blocks of
    // this source.
    global->inits.clear();
    global->started = false;
    scripts.CompileSource(global, name, true);
    scripts.LinkScript(global);
    global->compiled = true;
    scripts.StartScript(global);
  }

  MValue Global(const char* name) {
    MVariable* entry = scripts.Global()->Entry(kRowVariable, N(name), false);
    return entry ? entry->value : MValue();
  }
  bool Exists(const char* name) { return scripts.Global()->Entry(kRowVariable, N(name), false) != nullptr; }

  MProjectSettings settings;
  MPublishInputs inputs;
  MScriptSystem scripts{"game"};
  MEngineValues engine;
  MGameValues* game = nullptr;
  int runs = 0;
};

TEST(EngineVariables, TableNamesAreUniqueAndSlotsCovered) {
  size_t count = 0;
  const MEngineVariableRow* rows = MEngineVariableTable(&count);
  std::set<std::string> names;
  std::set<int> engineSlots, gameSlots;
  for (size_t i = 0; i < count; ++i) {
    // insert reports false for a name already seen, which flags a duplicate.
    EXPECT_TRUE(names.insert(rows[i].name).second) << rows[i].name;
    if (rows[i].kind == kEngineVarEngine) engineSlots.insert(rows[i].id);
    if (rows[i].kind == kEngineVarGame) gameSlots.insert(rows[i].id);
  }
  // Every engine slot is published by the table except the two of the pointers scene.
  EXPECT_EQ(engineSlots.size(), size_t(kEngineValueCount - 2));
  // Every game slot has a row of its own.
  EXPECT_EQ(gameSlots.size(), size_t(kGameValueCount));
}

TEST(EngineVariables, ConstantsFollowTheSettings) {
  struct Case {
    const char* cfg;
    double se, ce, steam, survey;
    const char* build;
  };
  // SE and CE always sum to 1; the text "no" still counts as Steam, and BuildIsSurvey turns SE on,
  // CE off and the build name to Survey.
  const Case cases[] = {
      {"", 0, 1, 1, 0, "Dev"},
      {"BuildIsSteam=0\nBuildIsCE=0\n", 1, 0, 0, 0, "Dev"},
      {"BuildIsSteam=\"no\"\nBuildVersion=\"1.2.3\"\n", 0, 1, 1, 0, "1.2.3"},
      {"BuildIsSurvey=1\n", 1, 0, 1, 1, "Survey"},
  };
  for (const Case& c : cases) {
    // The configuration is read from text, without a file.
    MConfigurationAsset cfg("data/game.cfg");
    cfg.LoadFromText(c.cfg, std::strlen(c.cfg));
    Published p(MReadProjectSettings(cfg));
    p.Publish();
    EXPECT_EQ(p.Global("SE").number, c.se) << c.cfg;
    EXPECT_EQ(p.Global("CE").number, c.ce) << c.cfg;
    EXPECT_EQ(p.Global("SE").number + p.Global("CE").number, 1) << c.cfg;
    EXPECT_EQ(p.Global("STEAM").number, c.steam) << c.cfg;
    EXPECT_EQ(p.Global("SURVEY").number, c.survey) << c.cfg;
    EXPECT_STREQ(ToName(p.Global("BUILD"))->Text(), c.build) << c.cfg;
  }
}

TEST(EngineVariables, PlatformConstants) {
  Published p;
  p.Publish();
  EXPECT_EQ(p.Global("WIN").number, 1);
  // Without touch mode, the touch and mobile constants are not declared at all.
  EXPECT_FALSE(p.Exists("TOUCH"));
  EXPECT_FALSE(p.Exists("IPHONE"));
  EXPECT_FALSE(p.Exists("ANDROID"));
  EXPECT_EQ(p.Global("ORIENTATION").number, 1);
  EXPECT_STREQ(ToName(p.Global("COUNTRY_CODE"))->Text(), "US");
  EXPECT_STREQ(ToName(p.Global("COMPRESSED_TEXTURE_FORMAT"))->Text(), "dds");
  EXPECT_TRUE(p.Exists("Tick"));
  EXPECT_TRUE(p.Exists("GC_TIMEOUT"));
  EXPECT_NE(p.engine.callStack, nullptr);
  EXPECT_NE(p.engine.profileNames, nullptr);

  Published touch;
  // Touch mode declares TOUCH and sets it to 1.
  touch.inputs.touchMode = true;
  touch.Publish();
  EXPECT_EQ(touch.Global("TOUCH").number, 1);
}

TEST(EngineVariables, BoundValuesMeetInOnePlace) {
  Log log;
  Published p;
  // The scripts declared engine_speed before publication: binding happens first, then the engine writes 1.
  p.Run("init {\n #engine_speed = 0.5\n #Max_profiles = 9\n}\n");
  p.Publish();
  EXPECT_EQ(p.engine[kEvEngineSpeed].number, 1);
  EXPECT_EQ(p.Global("engine_speed").number, 1);
  // The script's 9 is overwritten by the engine's 5 when the engine publishes.
  EXPECT_EQ(p.engine[kEvMaxProfiles].number, 5);
  EXPECT_TRUE(p.engine.IsBound(kEvEngineSpeed));

  // A script write is the engine's value ...
  p.Run("init {\n #engine_speed = 0.5\n}\n");
  EXPECT_EQ(p.engine[kEvEngineSpeed].number, 0.5);
  // ... and an engine write is what scripts read.
  p.engine[kEvInitializing] = MValue::Number(1);
  // `error` logs its arguments under the Script category, so the engine's 1 appears as "init 1".
  p.Run("init {\n error \"init\" #Initializing\n}\n");
  EXPECT_TRUE(log.Has("[Script]: init 1")) << log.lines.size();
}

TEST(EngineVariables, ArrayElementFormGetsACopy) {
  MScriptSystem scripts("game");
  MEngineValues engine;
  engine[kEvShowHint] = MValue::Number(7);
  // An indexed name binds nothing; it writes a copy of the value 7 into element 2 of
  // hint_weight[].
  EXPECT_FALSE(engine.Bind(kEvShowHint, scripts.Global(), kRowVariable, N("hint_weight_2")));
  MArray* array = scripts.Global()->Array(kRowVariable, N("hint_weight[]"), false);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->Get(2).number, 7);
  // The engine keeps its own place: a later engine write does not reach the copy.
  engine[kEvShowHint] = MValue::Number(8);
  EXPECT_EQ(array->Get(2).number, 7);
  EXPECT_FALSE(engine.IsBound(kEvShowHint));
  // An array name binds nothing.
  EXPECT_FALSE(engine.Bind(kEvShowHint, scripts.Global(), kRowVariable, N("hint_weight[]")));
}

TEST(EngineVariables, ApplicationValuesSurviveARestart) {
  MGameValues game;
  game[kGvOptionMusicVolume] = MValue::Number(0.25);
  {
    Published first(MProjectSettings(), &game);
    first.Publish();
    EXPECT_EQ(first.engine[kEvGlobalMusicVolume].number, 0.25);
    EXPECT_STREQ(ToName(first.Global("Build_type"))->Text(), "DEV");
    first.Run("init {\n #PARAM1 = 42\n #PARAM2 = \"text\"\n #Taken_object = 3\n #Option_forced_language = \"de\"\n}\n");
    // PARAM1 is game slot kGvParam0 + 1, and the script's write lands in the application's values.
    EXPECT_EQ(game[kGvParam0 + 1].number, 42);
    // An array held by a PARAM would dangle once this engine's scripts are gone.
    first.Run("init {\n #PARAM3 = new []\n}\n");
    EXPECT_EQ(game[kGvParam0 + 3].Tag(), kTagArray);
    // Releasing unbinds the game values; afterwards numbers and the forced language are kept,
    // while the PARAM2 text and the PARAM3 array are left null.
    first.engine.ReleaseGameValues();
  }
  EXPECT_FALSE(game.IsBound(kGvParam0 + 1));
  EXPECT_EQ(game[kGvParam0 + 1].number, 42);
  EXPECT_TRUE(game[kGvParam0 + 2].IsNull());
  EXPECT_TRUE(game[kGvParam0 + 3].IsNull());
  EXPECT_STREQ(ToName(game[kGvOptionForcedLanguage])->Text(), "de");

  Published second(MProjectSettings(), &game);
  second.Publish();
  EXPECT_EQ(second.Global("PARAM1").number, 42);
  // Taken_object is not carried into the next engine.
  EXPECT_TRUE(second.Global("Taken_object").IsNull());
}

TEST(EngineVariables, EngineDestroyedFirstGivesTheValuesBack) {
  MGameValues game;
  auto scripts = std::make_unique<MScriptSystem>("game");
  MProjectSettings settings;
  MPublishInputs inputs;
  inputs.settings = &settings;
  {
    MEngineValues engine;
    // The engine values are destroyed before the scripts, which is the reverse of the order in the
    // previous test.
    MPublishEngineVariables(scripts->Global(), inputs, &engine, &game);
    scripts->Global()->Entry(kRowVariable, N("PARAM0"), false)->value = MValue::Number(3);
  }
  scripts.reset();
  // Destroying the engine values gives the game values back, so PARAM0 keeps 3 after the scripts
  // are gone.
  EXPECT_FALSE(game.IsBound(kGvParam0));
  EXPECT_EQ(game[kGvParam0].number, 3);
}

TEST(EngineVariables, SecondPublicationStep) {
  Published p;
  p.Publish();
  MHudTuning tuning;
  // The second step publishes the versions, marks each loaded package with 1 under
  // PACKAGE_LOADED[], and reads the HUD tuning.
  MPublishLoadingValues(p.scripts.Global(), &p.scripts.Machine(), MValue::Number(1), MValue::Number(2),
                        {"data_0003", "data_0007"}, &tuning);
  EXPECT_EQ(p.Global("BaseGameVersion").number, 1);
  EXPECT_EQ(p.Global("GameVersion").number, 2);
  MArray* loaded = p.scripts.Global()->Array(kRowVariable, N("PACKAGE_LOADED[]"), false);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Members().Find(N("data_0003"))->number, 1);
  EXPECT_EQ(loaded->Members().Find(N("data_0007"))->number, 1);
  // The tuning block is read during this step: tooltipX changes from its start value of 40 to the
  // read default of 1.
  EXPECT_EQ(tuning.tooltipX, 1);
}

// ---------------------------------------------------------------------------------------------------------
// Tuning

TEST(HudTuning, StartValuesDifferFromReadDefaults) {
  // Start values are what the block holds before any read; reading from a null module replaces
  // them with the defaults.
  MHudTuning tuning;
  EXPECT_EQ(tuning.tooltipX, 40);
  EXPECT_EQ(tuning.inventoryUpscaleSpeed, 3);
  MReadHudTuning(nullptr, &tuning);
  EXPECT_EQ(tuning.tooltipX, 1);
  EXPECT_EQ(tuning.tooltipY, 1);
  // The upscale speed is kept in hundredths: a start value of 3 reads as 0.03, and 5 from a script
  // reads as 0.05.
  EXPECT_FLOAT_EQ(tuning.inventoryUpscaleSpeed, 0.03f);
  EXPECT_EQ(tuning.takenOffsetZ, 10000);
  EXPECT_EQ(tuning.inventoryXRange, 150);
  EXPECT_EQ(tuning.inventoryClickWidth, 80);
  EXPECT_EQ(tuning.hudPickingAnimTime, 1.5f);
  EXPECT_EQ(tuning.inventoryWobbleScaleTime[5], 300);
}

TEST(HudTuning, InventoryCountStaysWithinTheBars) {
  struct Case {
    const char* assignment;
    int expected;
  };
  // The count is rounded and clamped to 1 to 9: 2.5 gives 3, 0 and -4 give 1, 12 gives 9, and text
  // gives 1.
  const Case cases[] = {{"#inventory_count = 3", 3},  {"#inventory_count = 2.5", 3}, {"#inventory_count = 0", 1},
                        {"#inventory_count = -4", 1}, {"#inventory_count = 12", 9},  {"#inventory_count = \"x\"", 1}};
  for (const Case& c : cases) {
    Published p;
    p.Run(std::string("init {\n ") + c.assignment + "\n}\n");
    MHudTuning tuning;
    MReadHudTuning(p.scripts.Global(), &tuning);
    EXPECT_EQ(tuning.inventoryCount, c.expected) << c.assignment;
  }
}

TEST(HudTuning, ValuesFromScripts) {
  Published p;
  p.Run(
      "init {\n"
      " #inventory_slot_width = 64.4\n"
      " #inventory_wobble_time = 0.001\n"
      " #inventory_upscale_speed = 5\n"
      " #tooltip_x = \"left\"\n"
      " #inventory_wobble_scale_time_1 = 1\n"
      " #inventory_wobble_scale_time_3 = \"x\"\n"
      " #hud_pre_picking_factor_2 = 2\n"
      "}\n");
  MHudTuning tuning;
  tuning.tooltipX = 99;
  MReadHudTuning(p.scripts.Global(), &tuning);
  // 64.4 is stored as the whole number 64.
  EXPECT_EQ(tuning.inventorySlotWidth, 64);
  EXPECT_EQ(tuning.inventoryClickWidth, 64);  // follows the slot width just read
  // A script value of 0.001 is read as 0.01.
  EXPECT_FLOAT_EQ(tuning.inventoryWobbleTime, 0.01f);
  EXPECT_FLOAT_EQ(tuning.inventoryUpscaleSpeed, 0.05f);
  EXPECT_EQ(tuning.tooltipX, 1);  // not a number: the default replaces what the block held
  const float totals[] = {100, 150, 200, 250, 300, 350};
  for (int i = 0; i < MHudTuning::kSteps; ++i) EXPECT_FLOAT_EQ(tuning.inventoryWobbleScaleTime[i], totals[i]) << i;
  EXPECT_EQ(tuning.hudPrePickingFactor[0], 1);
  // hud_pre_picking_factor_2 sets index 1, while index 0 keeps 1.
  EXPECT_EQ(tuning.hudPrePickingFactor[1], 2);
}

}  // namespace
