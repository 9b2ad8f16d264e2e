// The ads in the real game, headless from start-up: the consent screen on the first launch and
// the choice reaching the next launch's requests, the pause screen's interstitial, a truck video
// watched in the garage, the app-open ad on the return to the foreground; and the script actions
// that drive the ad network, the clock and the app's background.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "app/command_line.h"
#include "app/headless_runner.h"
#include "app/scenes.h"
#include "app/script.h"
#include "app/summary_sections.h"
#include "platform/core/log.h"
#include "platform/prefs/player_prefs.h"

namespace tc::app {
namespace {

using nlohmann::json;

// Each test writes a timed script as JSON text with the string helpers, Run plays it through a
// headless game with chosen integer preferences, and the checks read the summary that comes back.
// Snap looks at one labelled moment of the run, while NpaSent and Count go over the ad records of
// the whole run. A test therefore has to place a snapshot at every moment it wants to look at,
// before the run's last second is over.
class AdsFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    Console::SetEcho(false);
    // The sections are reached through static calls and so outlive a test, which is why they are
    // cleared both before and after it.
    SummarySections::Clear();
  }
  void TearDown() override {
    SummarySections::Clear();
    Console::Clear();
  }
  static json Run(const std::string& scriptText, double seconds, const std::map<std::string, int>& seeds = {}) {
    // The app:: is needed, because inside this class the plain name Script means the member
    // function below.
    app::Script script;
    std::string error;
    // ASSERT_TRUE cannot be used in a function that returns a value, so after a script error the
    // failure is recorded and the run still goes on.
    EXPECT_TRUE(ParseScriptText(scriptText, "test", script, error)) << error;
    RunOptions o;
    o.seconds = seconds;
    o.contentDir = ContentDirectory();
    // Every seed is stored as an int, so a test that needs a float or string preference cannot
    // pass it through this map.
    for (const auto& [k, v] : seeds) {
      PrefSeed s;
      s.key = k;
      s.kind = PrefSeed::Kind::Int;
      s.intValue = v;
      o.prefs.seeds.push_back(s);
    }
    return RunHeadless(o, script);
  }
  // Returns a reference into the summary, so the summary must be a named object that outlives it.
  // The first snapshot with the label wins, so labels should differ within a script. A missing
  // label fails the test and gives a static null, which keeps the reference valid.
  static const json& Snap(const json& summary, const std::string& label) {
    for (const json& s : summary["snapshots"])
      if (s["label"] == label) return s;
    ADD_FAILURE() << "no snapshot " << label;
    static const json none;
    return none;
  }
  // The argument is pasted in as raw JSON, so a string argument must bring its own quotes. An
  // empty one leaves the field out altogether.
  static std::string Call(double at, const std::string& object, const std::string& op, const std::string& arg = "") {
    std::string s = R"({"at": )" + std::to_string(at) + R"(, "action": "call", "object": ")" + object +
                    R"(", "operation": ")" + op + "\"";
    if (!arg.empty()) s += R"(, "arg": )" + arg;
    return s + "}";
  }
  // The fields are raw JSON without braces: At(4.2, "clock", R"("hours": 4)") gives {"at":
  // 4.200000, "action": "clock", "hours": 4}.
  static std::string At(double at, const std::string& action, const std::string& fields = "") {
    return R"({"at": )" + std::to_string(at) + R"(, "action": ")" + action + "\"" + (fields.empty() ? "" : ", " + fields) + "}";
  }
  static std::string Snapshot(double at, const std::string& label) { return At(at, "snapshot", R"("label": ")" + label + "\""); }
  static std::string Script(std::initializer_list<std::string> actions) {
    std::string s = "[";
    // A size above 1 means that something already follows the opening bracket, so the comma goes
    // only between actions.
    for (const std::string& a : actions) s += (s.size() > 1 ? ",\n" : "") + a;
    return s + "]";
  }
  // Every request's "npa" of one run.
  static std::set<std::string> NpaSent(const json& ads) {
    // A request without the extra goes in as "none", so comparing the set with {"1"} fails if one
    // request lacks it, and also if no request was made.
    std::set<std::string> out;
    for (const json& r : ads["records"])
      if (r["kind"] == "request") out.insert(r["extras"].value("npa", "none"));
    return out;
  }
  static int Count(const json& ads, const std::string& kind, const std::string& format) {
    int n = 0;
    for (const json& r : ads["records"]) n += r["kind"] == kind && r["format"] == format;
    return n;
  }
};

TEST_F(AdsFlow, TheConsentScreenAsksOnceAndTheChoiceReachesTheNextLaunch) {
  struct Case {
    const char* name;
    std::vector<std::string> choices;
    int npa;
  };
  const Case cases[] = {{"untouched", {}, 1},
                        {"personalised", {"PersonalisedadsSet"}, 0},
                        {"personalised, then not", {"PersonalisedadsSet", "UnPersonalisedadsSet"}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The number of choices varies, so the script is joined by hand and t moves on before each
    // action. With two choices they fall at 3.2 and 3.3, ManagePrefrences at 3.4, the snapshot at
    // 3.45, Continue at 3.55 and the last look at 5.55, with the run ending at 6.05.
    std::string actions = Snapshot(3.0, "first look");
    double t = 3.1;
    for (const std::string& op : c.choices) actions += ",\n" + Call(t += 0.1, "AdsPersonlize", op);
    actions += ",\n" + Call(t += 0.1, "AdsPersonlize", "ManagePrefrences");
    actions += ",\n" + Snapshot(t += 0.05, "chosen");
    actions += ",\n" + Call(t += 0.1, "AdsPersonlize", "Continue");
    actions += ",\n" + Snapshot(t + 2.0, "after");
    const json first = Run("[" + actions + "]", t + 2.5);
    const json& look = Snap(first, "first look")["ads"]["consent"];
    EXPECT_EQ(look["shown"], true);
    // With nothing stored yet the screen starts from 1, so the untouched case ends with 1 as well.
    EXPECT_EQ(look["npaTempValue"], 1);
    const json& chosen = Snap(first, "chosen")["ads"]["consent"];
    EXPECT_EQ(chosen["npaTempValue"], c.npa);
    EXPECT_EQ(chosen["personalisedMark"], c.npa == 0);
    EXPECT_EQ(chosen["settingsShown"], true);
    EXPECT_EQ(Snap(first, "after")["ads"]["consent"]["shown"], false);
    // These are the values stored by the end of the run, as opposed to the temporary one seen on
    // the screen before Continue.
    const json& prefs = first["prefs"]["values"];
    EXPECT_EQ(prefs["npa"], c.npa);
    EXPECT_EQ(prefs["PolicyCheck"], 1);
    EXPECT_EQ(prefs["yesprivacy"], 1);
    // This launch's requests, the banner asked for by Continue included, carry the first value.
    EXPECT_EQ(NpaSent(first["ads"]), (std::set<std::string>{"1"}));
    EXPECT_EQ(Count(first["ads"], "request", "banner"), 1);

    // The next launch is a separate run, and the three values the first one stored are handed to
    // it as seeds.
    const json next = Run(Script({Snapshot(3.0, "look")}), 3.5,
                          {{"npa", c.npa}, {"PolicyCheck", 1}, {"yesprivacy", 1}});
    EXPECT_EQ(Snap(next, "look")["ads"]["consent"]["shown"], false);
    EXPECT_EQ(NpaSent(next["ads"]), (std::set<std::string>{std::to_string(c.npa)}));
    // The set above does not tell which formats asked, so each one is checked to have sent a
    // request.
    for (const char* f : {"banner", "interstitial", "rewarded", "rewardedInterstitial", "appOpen"})
      EXPECT_GE(Count(next["ads"], "request", f), 1) << f;
  }
}

TEST_F(AdsFlow, PausingShowsTheLoadingPanelThenTheInterstitialInRealTime) {
  // Pausing at 3 brings the panel at once, the ad follows about two seconds later, the panel goes
  // a second after that, and the viewer closes the ad by itself at about 9.25. Each snapshot falls
  // inside one of these stretches, so a change to the delays means moving them.
  const json s = Run(Script({Call(3.0, "GameManager", "Pause_Resume"), Snapshot(3.5, "panel"), Snapshot(5.5, "ad"),
                             Snapshot(6.5, "panel gone"), Snapshot(9.6, "closed")}),
                     10, {{"PolicyCheck", 1}});
  auto shown = [](const json& snap, const char* panel) {
    for (const json& p : snap["game"]["shown"])
      if (p == panel) return true;
    return false;
  };
  EXPECT_TRUE(shown(Snap(s, "panel"), "loading_advert_panel"));
  EXPECT_TRUE(Snap(s, "panel")["ads"]["onScreen"].is_null());
  EXPECT_EQ(Snap(s, "ad")["ads"]["onScreen"]["format"], "interstitial");
  // Game time stands still here and the panel still goes away afterwards, so its wait cannot be
  // counted in game time.
  EXPECT_EQ(Snap(s, "ad")["game"]["timeScale"], 0.0);
  EXPECT_FALSE(shown(Snap(s, "panel gone"), "loading_advert_panel"));
  EXPECT_TRUE(Snap(s, "closed")["ads"]["onScreen"].is_null());
  EXPECT_EQ(Count(s["ads"], "show", "interstitial"), 1);
}

TEST_F(AdsFlow, TheBackKeyWaitsWhileTheAdCoverIsUpAndResumesAfterIt) {
  const std::string key7 = R"({"at": 7.0, "action": "key", "key": "Escape"})";
  const std::string key13 = R"({"at": 12.6, "action": "key", "key": "Escape"})";  // the ad has closed
  // The pause at 6 puts the cover up, and the ad opens only at about 8. The key at 7 and the look
  // at 7.3 come before that, so it is the cover and not the ad that holds the key back.
  const json s = Run(Script({Call(3.0, "GameManager", "Play"), Call(6.0, "GameManager", "Pause_Resume"), key7,
                             Snapshot(7.3, "under the cover"), key13, Snapshot(12.9, "after")}),
                     13, {{"PolicyCheck", 1}});
  // The whole array is compared, so one more panel or another order fails. The extra parentheses
  // keep the comma in the braces from splitting the macro's arguments.
  EXPECT_EQ(Snap(s, "under the cover")["game"]["shown"], (json{"PausePanel", "loading_advert_panel"}));
  EXPECT_EQ(Snap(s, "under the cover")["game"]["timeScale"], 0.0);
  EXPECT_EQ(Snap(s, "after")["game"]["shown"], (json{"GamePlay"}));
  EXPECT_EQ(Snap(s, "after")["game"]["timeScale"], 1.0);
}

TEST_F(AdsFlow, ATruckVideoWatchedInTheGarageCountsOnce) {
  // Two things could count the video twice: a second press 0.1 s after the first, and a viewer set
  // to give the reward twice. The viewer is changed at 3.7, well before the video reaches its end.
  const json s = Run(Script({Call(3.0, "GameManager", "OnClickGarage"), Call(3.5, "GameManager", "WatchVideoAdForFreeCar"),
                             Call(3.6, "GameManager", "WatchVideoAdForFreeCar"),
                             At(3.7, "ads", R"("format": "rewarded", "viewer": "rewardTwice")"), Snapshot(5.0, "playing")}),
                     12, {{"PolicyCheck", 1}});
  EXPECT_EQ(Snap(s, "playing")["ads"]["onScreen"]["format"], "rewarded");
  EXPECT_EQ(s["prefs"]["values"]["TotalWatchedVideos"], 1);
  // It ends at 0 after the reward, whereas the offline test, where no video plays, leaves it at 1.
  EXPECT_EQ(s["prefs"]["values"]["AdForCar"], 0);
  EXPECT_EQ(Count(s["ads"], "show", "rewarded"), 1);
}

TEST_F(AdsFlow, TheAppOpenAdShowsOnTheReturnToTheForegroundUntilItIsFourHoursOld) {
  const json fresh = Run(Script({At(4.0, "background"), At(4.5, "foreground"), Snapshot(5.0, "back")}), 5.5,
                         {{"PolicyCheck", 1}});
  EXPECT_EQ(Snap(fresh, "back")["ads"]["onScreen"]["format"], "appOpen");
  // The clock jumps four hours while the game is in the background, so on the return at 4.5 the ad
  // loaded in the first seconds is just past its limit.
  const json stale = Run(Script({At(4.0, "background"), At(4.2, "clock", R"("hours": 4)"), At(4.5, "foreground"),
                                 Snapshot(5.0, "back")}),
                         5.5, {{"PolicyCheck", 1}});
  EXPECT_TRUE(Snap(stale, "back")["ads"]["onScreen"].is_null());
  // This tells an expired ad from one that was still available and merely not shown.
  EXPECT_EQ(Snap(stale, "back")["ads"]["appOpen"]["available"], false);
}

TEST_F(AdsFlow, OfflineNoVideoIsShownAndTheBannerRoundsWait) {
  // The network goes at time 0, so that no ad can be loaded before the garage is opened.
  const json s = Run(Script({At(0, "network", R"("reachable": false)"), Call(3.0, "GameManager", "OnClickGarage"),
                             Call(3.5, "GameManager", "WatchVideoAdForFreeCar"), Snapshot(6, "offline")}),
                     12, {{"PolicyCheck", 1}, {"yesprivacy", 1}});
  EXPECT_EQ(Count(s["ads"], "show", "rewarded"), 0);
  EXPECT_EQ(s["prefs"]["values"]["AdForCar"], 1);
  // 0.8 s a load: rounds start at 0, 4.4 (2.4 + 2) and 10.8 (6.8 + 4) seconds; by 12 s that is
  // eight requests, not one every 0.8 s.
  EXPECT_EQ(Count(s["ads"], "request", "banner"), 8);
}

// Only the parser is tested here, without a game, so the fixture is not needed.
TEST(AdsScript, TheNewActionsAreReadAndTheirFaultsNamed) {
  app::Script sc;
  std::string error;
  ASSERT_TRUE(ParseScriptText(R"([{"at": 1, "action": "background"}, {"at": 2, "action": "foreground"},
    {"at": 3, "action": "clock", "hours": 3, "minutes": 59}, {"at": 4, "action": "network", "reachable": false},
    {"at": 5, "action": "ads", "format": "banner", "fill": 0.5, "offline": true}, {"at": 6, "action": "adclose"}])",
                              "s", sc, error))
      << error;
  // The checks below index the actions, so a wrong count has to stop the test here.
  ASSERT_EQ(sc.actions.size(), 6u);
  EXPECT_EQ(sc.actions[0].kind, ScriptActionKind::Background);
  EXPECT_EQ(sc.actions[1].kind, ScriptActionKind::Foreground);
  // Hours and minutes are added up into the seconds field: 10800 + 3540 = 14340.
  EXPECT_DOUBLE_EQ(sc.actions[2].seconds, 3 * 3600 + 59 * 60);
  EXPECT_FALSE(sc.actions[3].flag);
  EXPECT_EQ(sc.actions[4].name, "banner");
  EXPECT_EQ(sc.actions[4].settings["fill"], 0.5);
  EXPECT_EQ(sc.actions[5].kind, ScriptActionKind::AdClose);
  // Each message begins with the name given to the script, then the index of the action and, where
  // one field is at fault, that field.
  const std::pair<const char*, const char*> bad[] = {
      {R"([{"at": 1, "action": "clock"}])", "s: [0]: a clock action names hours, minutes or seconds"},
      {R"([{"at": 1, "action": "clock", "hours": -1}])", "s: [0].hours: expected a number of 0 or more"},
      {R"([{"at": 1, "action": "network", "reachable": "no"}])", "s: [0].reachable: expected true or false"},
      {R"([{"at": 1, "action": "ads", "format": "video"}])", "s: [0].format: expected banner, interstitial"},
      {R"([{"at": 1, "action": "ads", "format": "banner", "fill": 3}])", "s: [0].fill: must be from"},
      {R"([{"at": 1, "action": "ads", "format": "banner", "colour": 3}])", "s: [0].colour: not a field of \"ads\""},
      {R"([{"at": 1, "action": "background", "seconds": 3}])", "s: [0].seconds: not a field of \"background\""},
  };
  for (const auto& [text, want] : bad) {
    EXPECT_FALSE(ParseScriptText(text, "s", sc, error)) << text;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the rest of a message may change freely.
    EXPECT_EQ(error.rfind(want, 0), 0u) << error;
  }
}

}  // namespace
}  // namespace tc::app
