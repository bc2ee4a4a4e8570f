// Extensions: enabling from the project's list, their built-ins' fixed answers, switched-off built-ins.
#include <gtest/gtest.h>

#include "core/system.h"
#include "script/builtins.h"
#include "script/extension.h"
#include "script_fixture.h"

namespace {

// Test extension named "Offline" that always reports itself unavailable, so enabling it by name
// must fail. Start only counts its calls, which lets the test check that a failed Enable never
// started it.
class Unavailable : public MExtension {
 public:
  Unavailable() : MExtension("Offline") {}
  bool Available() override { return false; }
  void Start() override { ++starts; }
  void RegisterBuiltins(MScriptSystem&) override {}
  // Number of Start calls; it must stay 0 after the refused Enable below.
  int starts = 0;
};

TEST(Extensions, EnabledInListOrderUnknownNamesSkipped) {
  MEventQueue queue;
  MExtensionRegistry registry;
  // CreateAll makes the six known extensions (the count checked below) and makes this registry the
  // one Current() returns.
  registry.CreateAll(queue);
  EXPECT_EQ(registry.KnownCount(), 6u);
  EXPECT_EQ(MExtensionRegistry::Current(), &registry);
  std::string failed;
  // "Nowhere" matches no known extension and is passed over without making Enable return false.
  // Only the two known names become active, in the order of the list.
  ASSERT_TRUE(registry.Enable("Steam,Nowhere,Facebook", &failed));
  ASSERT_EQ(registry.Active().size(), 2u);
  EXPECT_STREQ(registry.Active()[0]->Name()->Text(), "Steam");
  EXPECT_STREQ(registry.Active()[1]->Name()->Text(), "Facebook");
  // ZPH is known but not in the list, so it stays disabled.
  EXPECT_FALSE(registry.Find("ZPH")->Enabled());
  registry.StartActive();
  registry.Update(0.01);

  // Extensions consume no event: it stays for the engine.
  queue.Post(kEventFocusGained);
  // With extensions started, the dispatch still leaves the event pending (count 1), so no active
  // extension consumed it.
  queue.Dispatch();
  EXPECT_EQ(queue.PendingCount(), 1u);

  // Add takes ownership through the unique_ptr and hands back a raw pointer; the cast gets back to
  // the test type so `starts` can be read.
  auto* offline = static_cast<Unavailable*>(registry.Add(std::make_unique<Unavailable>(), &queue));
  // Available() is false, so Enable returns false, writes the refused name into `failed` and never
  // calls Start.
  EXPECT_FALSE(registry.Enable("Offline", &failed));
  EXPECT_EQ(failed, "Offline");
  EXPECT_EQ(offline->starts, 0);
}

TEST(Extensions, FixedAnswers) {
  MEventQueue queue;
  MExtensionRegistry registry;
  registry.CreateAll(queue);
  std::string failed;
  // All six names are enabled so every extension built-in in the script below gives its fixed
  // answer.
  ASSERT_TRUE(registry.Enable("ZPH,Steam,Facebook,Social,GameCenter,Kochava", &failed));
  ScriptFixture f;
  f.Run(
      "init {\n"
      "  #a = facebook_is_user_logged_in()\n"
      "  #b = facebook_get_first_name()\n"
      "  #c = zph_get_zph_udid()\n"
      "  #d = zph_show_more_games()\n"
      "  #e = game_center_get_achievement_progress(\"first\")\n"
      "  #g = game_center_get_achievement_progress(5)\n"
      "  #h = game_center_get_achievement_progress()\n"
      "  #i = zph_get_show_rating_button()\n"
      "  #j = can_send_mail()\n"
      "  #k = steam_get_app_id()\n"
      "  kochava_log_event \"x\"\n"
      "  error get_type(#a) #a \"[\" #b \"]\" get_type(#b) get_type(#c) get_type(#d) #e #g #h #i #j get_type(#k)\n"
      "  error \"name\" \"[\" game_center_get_player_display_name() \"]\" get_type(game_center_get_player_display_name())\n"
      "}\n");
  // `error` joins its values with single spaces, so the empty first name between "[" and "]" shows
  // as two spaces. The second line likewise shows an empty display name whose type is string.
  EXPECT_EQ(f.log, (std::vector<std::string>{"[Script]: number 0 [  ] string 100 0 0 0 0", "[Script]: name [  ] string"}));
}

TEST(Extensions, SwitchedOffBuiltinsDoNothing) {
  MEventQueue queue;
  MExtensionRegistry registry;
  registry.CreateAll(queue);
  // With no extension enabled, get_type(#a) adds no text, so the line holds only "end".
  ScriptFixture f;  // no extension enabled
  f.Run("init {\n  #a = facebook_is_user_logged_in()\n  error get_type(#a) \"end\"\n}\n");
  EXPECT_EQ(f.log, (std::vector<std::string>{"[Script]: end"}));
}

TEST(Alerts, QueuedAndAnsweredOnce) {
  ScriptFixture f;
  f.Run(
      "fun picked_yes {\n  error \"yes\"\n}\n"
      "fun picked_no {\n  error \"no\"\n}\n"
      "init {\n"
      "  show_alert \"Title\" \"Message\" \"Yes\" &picked_yes \"No\" &picked_no\n"
      "  show_alert 1 \"Message\"\n"
      "}\n");
  // The second show_alert has a number as its title; it only logs this message and queues nothing,
  // so exactly one alert is pending.
  EXPECT_EQ(f.log, (std::vector<std::string>{"[Script]: Unable to construct alert info"}));
  ASSERT_EQ(MPendingAlerts().size(), 1u);
  const MAlert alert = MPendingAlerts()[0];
  EXPECT_EQ(alert.title, "Title");
  ASSERT_EQ(alert.buttons.size(), 2u);
  EXPECT_EQ(alert.buttons[1].text, "No");
  // Button 1 is "No", so picked_no runs. The answered alert leaves the queue, which is why the
  // same id answered again returns false.
  EXPECT_TRUE(MAnswerAlert(*f.system, alert.id, 1));
  EXPECT_FALSE(MAnswerAlert(*f.system, alert.id, 0));
  EXPECT_EQ(f.log.back(), "[Script]: no");
  EXPECT_TRUE(MPendingAlerts().empty());

  // An alert of an engine that went away is dropped with it.
  f.Run("init {\n  show_alert \"T\" \"M\" \"OK\" &picked_yes\n}\n");
  EXPECT_EQ(MPendingAlerts().size(), 1u);
  // Destroying the system removes its pending alert along with it.
  f.system.reset();
  EXPECT_TRUE(MPendingAlerts().empty());
}

TEST(LocalTime, CalendarRollsOver) {
  // TZ is set to UTC so local time equals UTC and the printed offset is always "+0".
  setenv("TZ", "UTC", 1);
  tzset();
  ScriptFixture f;
  // Day 35 of January rolls to February 4 (35 − 31). Second 75 of 23:59 on the last day of 2023
  // rolls to 00:00:15 on 2024-01-01. The current time has the same 21-character form, for example
  // "2023:02:04:10:00:00+0".
  f.Run("init {\n  error get_local_time(\"2023:01:35:10:00:00\") get_local_time(\"2023:12:31:23:59:75+0\")\n"
        "  #now = get_local_time()\n  error #now.len\n}\n");
  EXPECT_EQ(f.log, (std::vector<std::string>{"[Script]: 2023:02:04:10:00:00+0 2024:01:01:00:00:15+0", "[Script]: 21"}));
}

TEST(ForwardedBuiltins, CallTheInstalledFunction) {
  // The counter is static so the captureless lambda, which must convert to a plain function, can
  // reach it.
  static int calls = 0;
  // The installed function pushes its argument count, so check_hit(1,2,3) yields 3.
  // MSetForwardedBuiltin returns false for a name that is no built-in.
  ASSERT_TRUE(MSetForwardedBuiltin("check_hit", [](MScriptMachine& m, int argc, const MValue*) {
    ++calls;
    m.Push(MakeNumber(argc));
  }));
  EXPECT_FALSE(MSetForwardedBuiltin("no_such_builtin", nullptr));
  ScriptFixture f;
  f.Run("init {\n  error check_hit(1,2,3) get_type(get_image_w(1)) \"end\"\n  show 1\n}\n");
  // Installation is global state; passing nullptr removes check_hit's function so later tests see
  // none installed.
  MSetForwardedBuiltin("check_hit", nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(f.log, (std::vector<std::string>{"[Script]: 3 end"}));
}

}  // namespace
