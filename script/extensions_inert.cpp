// The six extensions of this program and their built-ins. None is connected to a service here: the
// built-ins read their arguments, look their extension up and answer with fixed results.
#include <memory>

#include "script/builtins.h"
#include "script/extension.h"
#include "script/script_machine.h"

namespace {

// Every built-in first finds its extension by name; only the GameCenter getters answer by the result.
MExtension* Lookup(const char* name) {
  // Searches the current registry by name without interning it, so an unknown text gives null, as
  // does having no registry.
  MExtensionRegistry* registry = MExtensionRegistry::Current();
  return registry ? registry->Find(name) : nullptr;
}

// The extension name is a template argument, so each extension gets its own plain function of the
// built-in callback signature, with no stored state. Nothing pushes no result, Nil a default
// MValue, Zero the number 0 and EmptyText the empty name.
template <const char* kName>
void Nothing(MScriptMachine&, int, const MValue*) {
  Lookup(kName);
}
template <const char* kName>
void Nil(MScriptMachine& m, int, const MValue*) {
  Lookup(kName);
  m.Push(MValue());
}
template <const char* kName>
void Zero(MScriptMachine& m, int, const MValue*) {
  Lookup(kName);
  m.Push(MakeNumber(0));
}
template <const char* kName>
void EmptyText(MScriptMachine& m, int, const MValue*) {
  Lookup(kName);
  m.Push(MakeText(EmptyName()));
}

// These are constexpr arrays with static storage, so they can serve as template arguments. The
// same texts name the extensions in the registry.
constexpr char kZph[] = "ZPH";
constexpr char kSteam[] = "Steam";
constexpr char kFacebook[] = "Facebook";
constexpr char kSocial[] = "Social";
constexpr char kGameCenter[] = "GameCenter";
constexpr char kKochava[] = "Kochava";

// Answers 100 only when the extension is known and the first argument is text, else 0; the text
// itself is not read.
void AchievementProgress(MScriptMachine& m, int argc, const MValue* args) {
  const bool known = Lookup(kGameCenter) != nullptr;
  m.Push(MakeNumber(known && argc > 0 && args[0].IsText() ? 100 : 0));
}

// Pushes the empty name when the extension is known, otherwise a default MValue.
void PlayerDisplayName(MScriptMachine& m, int, const MValue*) {
  m.Push(Lookup(kGameCenter) ? MakeText(EmptyName()) : MValue());
}

// Each row holds a name, a callback and a result mode. In every table, a callback that pushes a
// value has mode 1 and one that pushes nothing has mode 0, and new rows keep that pairing. Several
// rows here carry other prefixes but all use the first name constant, so they follow that
// extension.
const MBuiltinEntry kZphBuiltins[] = {
    {"zph_show_privacy", Nothing<kZph>, 0},
    {"zph_show_support", Nothing<kZph>, 0},
    {"zph_show_terms", Nothing<kZph>, 0},
    {"zph_show_ads", Nothing<kZph>, 0},
    {"zph_hide_ads", Nothing<kZph>, 0},
    {"zph_show_more_games", Nothing<kZph>, 0},
    {"zph_show_newsletter", Nothing<kZph>, 0},
    {"zph_set_splash_image", Nothing<kZph>, 0},
    {"zph_set_splash_image_h", Nothing<kZph>, 0},
    {"zph_show_rating", Nothing<kZph>, 0},
    {"zph_give_feedback", Nothing<kZph>, 0},
    {"zph_log_event", Nothing<kZph>, 0},
    {"zph_did_significant_event", Nothing<kZph>, 0},
    {"zph_show_rating_dialog", Nothing<kZph>, 0},
    {"zph_show_strategy_guide", Nothing<kZph>, 0},
    {"zph_show_app_store", Nothing<kZph>, 0},
    {"zph_open_forums", Nothing<kZph>, 0},
    {"zph_register_push_notifications", Nothing<kZph>, 0},
    {"zph_log_game_placement", Nothing<kZph>, 0},
    {"log_game_event", Nothing<kZph>, 0},
    {"zph_get_show_splash_button", Nil<kZph>, 1},
    {"zph_has_rated_app", Nil<kZph>, 1},
    {"zph_get_show_app_store", Nil<kZph>, 1},
    {"zph_get_zph_udid", Nil<kZph>, 1},
    {"zph_get_game_center_id", Nil<kZph>, 1},
    {"zph_get_play_session_id", Nil<kZph>, 1},
    {"zph_get_show_rating_button", Zero<kZph>, 1},
    {"rave_get_unique_id", Nil<kZph>, 1},
    {"rave_get_username", Nil<kZph>, 1},
    {"rave_get_facebook_id", Nil<kZph>, 1},
    {"rave_get_picture", Nil<kZph>, 1},
    {"rave_get_is_guest", Nil<kZph>, 1},
    {"rave_is_facebook_connected", Nil<kZph>, 1},
    {"rave_get_friend_display_name", Nil<kZph>, 1},
    {"rave_show_account_scene", Nothing<kZph>, 0},
    {"rave_show_friends_scene", Nothing<kZph>, 0},
    {"rave_show_login_scene", Nothing<kZph>, 0},
    {"rave_show_signup_scene", Nothing<kZph>, 0},
    {"rave_show_facebook_login", Nothing<kZph>, 0},
    {"rave_logout", Nothing<kZph>, 0},
    {"rave_get_friends", Nothing<kZph>, 0},
    {"rave_send_gift", Nothing<kZph>, 0},
    {"rave_request_gift", Nothing<kZph>, 0},
    {"rave_accept_gift", Nothing<kZph>, 0},
    {"rave_get_gift_requests", Nothing<kZph>, 0},
    {"rave_get_gifts", Nothing<kZph>, 0},
    {"rave_ignore_gift_request", Nothing<kZph>, 0},
    {"rave_reject_gift", Nothing<kZph>, 0},
    {"rave_grant_gift_request", Nothing<kZph>, 0},
    {"chartboost_show_ads", Nothing<kZph>, 0},
    {"chartboost_show_more_apps", Nothing<kZph>, 0},
    {"chartboost_show_reward_video", Nothing<kZph>, 0},
    {"chartboost_track_level", Nothing<kZph>, 0},
};

const MBuiltinEntry kSteamBuiltins[] = {
    {"steam_set_achievement", Nothing<kSteam>, 0},
    {"steam_show_overlay_app", Nothing<kSteam>, 0},
    {"steam_show_overlay_page", Nothing<kSteam>, 0},
    {"steam_get_app_id", Nil<kSteam>, 1},
    {"steam_get_language", Nil<kSteam>, 1},
    {"steam_get_user_id", Nil<kSteam>, 1},
};

// The name getters answer empty text rather than a default value, and the login test answers 0.
const MBuiltinEntry kFacebookBuiltins[] = {
    {"facebook_login", Nothing<kFacebook>, 0},
    {"facebook_logout", Nothing<kFacebook>, 0},
    {"facebook_show_share_dialog", Nothing<kFacebook>, 0},
    {"facebook_send_app_invite", Nothing<kFacebook>, 0},
    {"facebook_log_purchase", Nothing<kFacebook>, 0},
    {"facebook_get_profile_name", EmptyText<kFacebook>, 1},
    {"facebook_get_first_name", EmptyText<kFacebook>, 1},
    {"facebook_get_last_name", EmptyText<kFacebook>, 1},
    {"facebook_get_user_email", EmptyText<kFacebook>, 1},
    {"facebook_is_user_logged_in", Zero<kFacebook>, 1},
};

// can_send_mail answers 0, so scripts find mail unavailable.
const MBuiltinEntry kSocialBuiltins[] = {
    {"send_mail", Nothing<kSocial>, 0},
    {"follow_user_on_twitter", Nothing<kSocial>, 0},
    {"check_if_user_following_on_twitter", Nothing<kSocial>, 0},
    {"twitter_tweet", Nothing<kSocial>, 0},
    {"subscribe_to_newsletter", Nothing<kSocial>, 0},
    {"can_send_mail", Zero<kSocial>, 1},
};

const MBuiltinEntry kGameCenterBuiltins[] = {
    {"game_center_show_achievements", Nothing<kGameCenter>, 0},
    {"game_center_show_leaderboards", Nothing<kGameCenter>, 0},
    {"game_center_completed_achievement", Nothing<kGameCenter>, 0},
    {"game_center_update_score", Nothing<kGameCenter>, 0},
    {"game_center_get_achievement_progress", AchievementProgress, 1},
    {"game_center_get_player_display_name", PlayerDisplayName, 1},
};

const MBuiltinEntry kKochavaBuiltins[] = {
    {"kochava_log_event", Nothing<kKochava>, 0},
    {"kochava_log_event_purchase", Nothing<kKochava>, 0},
};

// Expands to the array and its element count; sizeof gives the count only for a real array, not a
// pointer.
#define VELLOC_TABLE(table) table, sizeof table / sizeof table[0]

}  // namespace

// Each extension class names itself and registers its own table through RegisterTable, so its
// built-ins lose their callbacks while it is not enabled.
class MExtZPH : public MExtension {
 public:
  MExtZPH() : MExtension(kZph) {}
  void RegisterBuiltins(MScriptSystem& system) override { RegisterTable(system, VELLOC_TABLE(kZphBuiltins)); }
};

class MSteam : public MExtension {
 public:
  MSteam() : MExtension(kSteam), m_holder(std::make_unique<MSteam*>(this)) {}
  void RegisterBuiltins(MScriptSystem& system) override { RegisterTable(system, VELLOC_TABLE(kSteamBuiltins)); }

 private:
  std::unique_ptr<MSteam*> m_holder;  // the one-element holder the service's callbacks reach it through
  [[maybe_unused]] int m_appId = 0;
  [[maybe_unused]] int m_userId = 0;
};

class MExtFacebook : public MExtension {
 public:
  MExtFacebook() : MExtension(kFacebook) {}
  void RegisterBuiltins(MScriptSystem& system) override { RegisterTable(system, VELLOC_TABLE(kFacebookBuiltins)); }

 private:
  std::string m_text;
};

class MExtSocial : public MExtension {
 public:
  MExtSocial() : MExtension(kSocial) {}
  void RegisterBuiltins(MScriptSystem& system) override { RegisterTable(system, VELLOC_TABLE(kSocialBuiltins)); }
};

class MExtGameCenter : public MExtension {
 public:
  MExtGameCenter() : MExtension(kGameCenter) {}
  void RegisterBuiltins(MScriptSystem& system) override { RegisterTable(system, VELLOC_TABLE(kGameCenterBuiltins)); }
};

class MExtKochava : public MExtension {
 public:
  MExtKochava() : MExtension(kKochava) {}
  void RegisterBuiltins(MScriptSystem& system) override { RegisterTable(system, VELLOC_TABLE(kKochavaBuiltins)); }
};

// Creation order fixes the order of Find's search and of built-in registration. All six join the
// same queue, which the registry keeps so it can remove them on destruction.
void MExtensionRegistry::CreateAll(MEventQueue& queue) {
  Add(std::make_unique<MExtZPH>(), &queue);
  Add(std::make_unique<MSteam>(), &queue);
  Add(std::make_unique<MExtFacebook>(), &queue);
  Add(std::make_unique<MExtSocial>(), &queue);
  Add(std::make_unique<MExtGameCenter>(), &queue);
  Add(std::make_unique<MExtKochava>(), &queue);
}
