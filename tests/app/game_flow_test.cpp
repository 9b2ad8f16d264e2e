// The game as a player meets it, headless from start-up: the start scene's rating prompt by
// launch count, the main menu after set-up, the back key over every panel, the garage's unlock
// rules, the choice of city, pause, home and quit. Each run is the real game of content/ with
// a script; the store is seeded before the first frame as a returning player's would be.
#include <gtest/gtest.h>

#include <string>

#include "app/game_run.h"

namespace tc::app {
namespace {

using nlohmann::json;

using namespace run;

using GameFlow = GameRunTest;

// A player whose interstitials never fill: the pause shows no ad cover (the cover itself is in
// ads_flow_test.cpp).
std::string NoInterstitials() { return R"({"at": 0, "action": "ads", "format": "interstitial", "fill": 0})"; }


// The panel names as a JSON array, in the order given. Tests compare it whole with a "shown" list,
// so an extra panel or another order fails too. Starting from json::array() makes an empty list
// compare equal to [] and not to null.
json Shown(std::initializer_list<const char*> names) {
  json j = json::array();
  for (const char* n : names) j.push_back(n);
  return j;
}

// --- the start scene -------------------------------------------------------------------------------

TEST_F(GameFlow, TheRatingPromptShowsAtTheLaunchThatFindsReviewOne) {
  struct Case {
    int review;
    bool prompt;
    int reviewAfter;
  };
  // A stored review of 1 brings up the prompt and stays 1 until the player answers. The other
  // values count up by one per launch: 0 becomes 1, so the launch after that one prompts, while 5
  // and 6 have already passed 1 and move further away.
  const Case cases[] = {{0, false, 1}, {1, true, 1}, {5, false, 6}, {6, false, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE("review " + std::to_string(c.review));
    json s = RunGame(Lines({Snapshot(0.5, "start")}), 3.0, {{"review", c.review}});
    // Snap returns a reference into the summary, so s has to be a named variable that lives as
    // long as start is used.
    const json& start = Snap(s, "start")["start"];
    EXPECT_EQ(start["prompt"], c.prompt);
    EXPECT_EQ(start["shown"], c.prompt ? Shown({"LoadingPanel", "starPanel"}) : Shown({}));
    EXPECT_EQ(start["litStars"], 0);
    EXPECT_EQ(s["prefs"]["values"]["review"], c.reviewAfter);
    // Without the prompt the game scene follows two seconds after start-up; with it the start
    // scene waits for the player.
    EXPECT_EQ(s["scene"], c.prompt ? "StartScene" : "GameScene");
  }
}

TEST_F(GameFlow, StarsDecideTheOutcomeOnTheFirstTapOnly) {
  struct Case {
    const char* name;
    std::vector<int> taps;  // at 0.5 s, 0.6 s, ...
    int lit;
    bool thanks;            // the thank-you panel at 1.2 s
    int reviewAfter;
    size_t urls;
    double sceneBy;         // the game scene is there by then, and not 0.3 s before
  };
  // Up to three stars give the thank-you panel, store review 0 and open no URL; from four on, one
  // URL is opened and review becomes 5. With 0 the prompt returns after one launch without it; 5
  // only counts upwards from there. The game scene comes 2.5 s after the first tap in the low
  // cases and 3 s after it in the high ones, so a tap at 0.5 s gives 3.0 or 3.5, plus 0.1 s of
  // margin.
  const Case cases[] = {
      {"three stars", {3}, 3, true, 0, 0, 3.0 + 0.1},
      {"four stars", {4}, 4, false, 5, 1, 3.5 + 0.1},
      {"five stars, then two", {5, 2}, 5, false, 5, 1, 3.5 + 0.1},
      {"two stars, then four", {2, 4}, 2, true, 0, 0, 3.0 + 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string script = "[";
    // Taps are 0.1 s apart from 0.5 s on, so {5, 2} taps at 0.5 and 0.6, both before the "lit"
    // snapshot at 0.75. Each one ends in a comma because the snapshots follow it in the array.
    for (size_t i = 0; i < c.taps.size(); ++i)
      script += CallOn(0.5 + 0.1 * static_cast<double>(i), "StartScene", "Stars", std::to_string(c.taps[i])) + ",";
    script += Snapshot(0.75, "lit") + "," + Snapshot(1.2, "thanks") + "," + Snapshot(c.sceneBy - 0.3, "before") + "," +
              Snapshot(c.sceneBy, "after") + "]";
    json s = RunGame(script, c.sceneBy + 0.2, {{"review", 1}});
    EXPECT_EQ(Snap(s, "lit")["start"]["litStars"], c.lit);
    EXPECT_EQ(Has(Snap(s, "thanks")["start"]["shown"], "thankyouPanel"), c.thanks);
    EXPECT_EQ(s["prefs"]["values"]["review"], c.reviewAfter);
    EXPECT_EQ(s["openedURLs"].size(), c.urls);
    EXPECT_EQ(Snap(s, "before")["scene"], "StartScene");
    EXPECT_EQ(Snap(s, "after")["scene"], "GameScene");
  }
}

// Both ways out lead to the game scene about two seconds after the call at 0.5 s, which the
// snapshots at 2.3 and 2.6 enclose. They differ in what they store: OffStar_Panel writes 5, so the
// prompt does not return at the next launch, while RatePanel leaves the 1 and it does.
TEST_F(GameFlow, OffStarPanelAndRatePanelAlsoGoOnToTheGame) {
  for (const char* op : {"OffStar_Panel", "RatePanel"}) {
    SCOPED_TRACE(op);
    json s = RunGame(Lines({CallOn(0.5, "StartScene", op), Snapshot(2.3, "before"), Snapshot(2.6, "after")}), 2.8,
                 {{"review", 1}});
    EXPECT_EQ(Snap(s, "before")["scene"], "StartScene");
    EXPECT_EQ(Snap(s, "after")["scene"], "GameScene");
    EXPECT_EQ(s["prefs"]["values"]["review"], std::string(op) == "OffStar_Panel" ? 5 : 1);
  }
}

// 0 and 6 lie just outside the valid one to five. Neither may light a star, close the prompt or
// start the change of scene.
TEST_F(GameFlow, AStarOutOfRangeChangesNothing) {
  json s = RunGame(Lines({CallOn(0.5, "StartScene", "Stars", "0"), CallOn(0.6, "StartScene", "Stars", "6"),
                       Snapshot(2.0, "later")}),
               2.2, {{"review", 1}});
  EXPECT_EQ(Snap(s, "later")["start"]["litStars"], 0);
  EXPECT_EQ(Snap(s, "later")["start"]["shown"], Shown({"LoadingPanel", "starPanel"}));
  EXPECT_EQ(s["scene"], "StartScene");
  EXPECT_TRUE(Logged(s, "Stars: 6 is not a number of stars"));
}

// --- set-up ---------------------------------------------------------------------------------------

TEST_F(GameFlow, SetUpShowsTheMainMenuOnlyWithTwentyVehiclesAndNoTruck) {
  struct Case {
    float distance;
    const char* text;
  };
  // The text has at least two digits before the point and two rounded decimals: 3.5 is padded to
  // "03.50", and 123.456 becomes "123.46", keeping its third digit.
  const Case cases[] = {{0, "00.00"}, {3.5f, "03.50"}, {123.456f, "123.46"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The flags are seeded with 1 so that the zeros expected below prove a reset and not just a
    // default. CityNo 1 likewise makes map 0 differ from the stored city.
    json s = RunGame(Lines({Snapshot(3.0, "menu")}), 3.2,
                 {{"TotalDistance", c.distance}, {"AdForCar", 1}, {"AdForFuel", 1}, {"AdForRevive", 1}, {"GTMODE", 1},
                  {"CityNo", 1}});
    const json& snap = Snap(s, "menu");
    EXPECT_EQ(snap["game"]["shown"], Shown({"MainMenuPanel"}));
    EXPECT_EQ(snap["game"]["truck"], nullptr);
    EXPECT_EQ(snap["game"]["distanceText"], c.text);
    EXPECT_EQ(snap["game"]["timeScale"], 1.0);
    EXPECT_EQ(snap["traffic"]["vehicles"], 20);
    // Map 0 whatever city is stored: the menu's town is the first one.
    EXPECT_EQ(snap["traffic"]["map"], 0);
    EXPECT_EQ(s["prefs"]["values"]["AdForCar"], 0);
    EXPECT_EQ(s["prefs"]["values"]["AdForFuel"], 0);
    EXPECT_EQ(s["prefs"]["values"]["GTMODE"], 0);
    EXPECT_EQ(s["prefs"]["values"]["AdForRevive"], 1);  // kept across loads
  }
}

// --- the back key ------------------------------------------------------------------------------------

TEST_F(GameFlow, TheBackKeyOverEveryPanel) {
  struct Case {
    const char* name;
    std::string before;  // actions from 3 s on, before the key at 8 s
    json shown;          // after the key
    double timeScale;
    double volume;
  };
  // Play at 3.0 has finished loading by the key at 8.0, while Play at 7.5 is still under the
  // loading cover. In the city choice case the key at 7.0 opens the confirmation and the one at
  // 8.0 closes it; time stays at 0 because the city panel is still open. Arguments are pasted into
  // the script as raw JSON, so a panel name needs its own escaped quotes, unlike true or a number.
  const Case cases[] = {
      {"main menu: the quit confirmation", "", Shown({"MainMenuPanel", "Quit_panel"}), 0, 0},
      {"quit confirmation open: closes it", Key(7.0, "Escape"), Shown({"MainMenuPanel"}), 1, 1},
      {"driving: the quit confirmation", Call(3.0, "Play"), Shown({"GamePlay", "Quit_panel"}), 0, 0},
      {"paused: resumes", NoInterstitials() + "," + Call(3.0, "Play") + "," + Call(6.0, "Pause_Resume"),
       Shown({"GamePlay"}), 1, 1},
      {"paused under the ad cover: nothing",
       Call(3.0, "Play") + "," + Call(6.0, "Pause_Resume") + "," + CallOn(6.5, "Probe", "Show", "\"loading_advert_panel\""),
       Shown({"PausePanel", "loading_advert_panel"}), 0, 0},
      {"loading cover: nothing", Call(7.5, "Play"), Shown({"LoadingPanel"}), 1, 1},
      {"fuel panel: nothing", Call(3.0, "Play") + "," + CallOn(6.5, "Probe", "Show", "\"Fuel_Panel\""),
       Shown({"GamePlay", "Fuel_Panel"}), 1, 1},
      {"garage: the quit confirmation", Call(3.0, "OnClickGarage"),
       Shown({"Quit_panel", "TruckSelectionPanel", "GarageObj"}), 0, 0},
      {"over the city choice: opens, and closing keeps the game stopped",
       Call(3.0, "Play") + "," + Call(6.0, "CitySelectPanelStatus", "true") + "," + Key(7.0, "Escape"),
       Shown({"GamePlay", "CitySelectionPanel"}), 0, 0},
      {"over the pause panel: the pause panel's own back key resumes first",
       NoInterstitials() + "," + Call(3.0, "Play") + "," + Call(6.0, "Pause_Resume") + "," + Call(6.5, "Quit") + "," +
           Call(7.0, "Quit"),
       Shown({"GamePlay"}), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case without earlier actions adds no comma, since an empty element would make the script
    // malformed JSON. The snapshot comes 0.3 s after the key, once its effect is in place.
    std::string script = "[" + (c.before.empty() ? "" : c.before + ",") + Key(8.0, "Escape") + "," + Snapshot(8.3, "after") + "]";
    json s = RunGame(script, 8.5);
    const json& g = Snap(s, "after")["game"];
    EXPECT_EQ(g["shown"], c.shown);
    EXPECT_EQ(g["timeScale"], c.timeScale);
    EXPECT_EQ(g["listenerVolume"], c.volume);
  }
}

// --- the garage ------------------------------------------------------------------------------------------

TEST_F(GameFlow, TheGarageShowsTheUnlockRulesOfTheViewedTruck) {
  struct Case {
    float distance;
    int videos;
    int truck;
    bool locked;
    const char* price;
    const char* needed;  // when locked
    const char* watched;
    float fill;
  };
  // A truck opens by distance or by videos, whichever is reached first: in these cases 30 km or 10
  // videos per index. Truck 3 needs 90 km or 30 videos, so 50 km with 7 videos leaves it locked
  // with the bar at 7/30, and either limit alone opens it. The limits are inclusive: 29.99 km
  // keeps truck 1 locked, 30 km opens it. Truck 0 needs nothing.
  const Case cases[] = {
      {50, 7, 3, true, "Drive 90 km to unlock", "30", "7/30", 7.0f / 30},
      {90, 7, 3, false, "", "", "", 0},
      {50, 30, 3, false, "", "", "", 0},
      {29.99f, 9, 1, true, "Drive 30 km to unlock", "10", "9/10", 0.9f},
      {30, 9, 1, false, "", "", "", 0},
      {0, 10, 1, false, "", "", "", 0},
      {0, 0, 0, false, "", "", "", 0},
      {0, 0, 5, true, "Drive 150 km to unlock", "50", "0/50", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("truck " + std::to_string(c.truck) + " at " + std::to_string(c.distance) + " km, " +
                 std::to_string(c.videos) + " videos");
    json s = RunGame(Lines({Call(3.0, "OnClickGarage"), Call(3.1, "OpenTruckSelection", std::to_string(c.truck)),
                         Snapshot(3.2, "garage")}),
                 3.3, {{"TotalDistance", c.distance}, {"TotalWatchedVideos", c.videos}});
    const json& g = Snap(s, "garage")["game"]["garage"];
    // Outside the garage this entry need not be an object, and the lookups below would then fail
    // in a less readable way, so the test stops here.
    ASSERT_TRUE(g.is_object());
    EXPECT_EQ(g["truck"], c.truck);
    EXPECT_EQ(g["truckNo"], std::to_string(c.truck + 1));
    EXPECT_EQ(g["locked"], c.locked);
    EXPECT_EQ(g["playShown"], !c.locked);
    EXPECT_EQ(g["priceText"], c.price);
    if (c.locked) {
      EXPECT_EQ(g["videosNeeded"], c.needed);
      EXPECT_EQ(g["videosText"], c.watched);
      EXPECT_NEAR(g["videosFill"].get<double>(), c.fill, 1e-5);
      // The lock entries begin with truck 1, because truck 0 needs no unlocking; truck 3 therefore
      // shows entry 2.
      EXPECT_EQ(g["buycarsShown"], json::array({c.truck - 1}));
    } else {
      EXPECT_EQ(g["buycarsShown"], json::array());
    }
    EXPECT_EQ(g["modelsShown"], 1);
  }
}

TEST_F(GameFlow, TheGarageStatsGrowWithTheTruckAndNextAndPreviousWrap) {
  // The viewed truck goes 0, 5, 0, 1: one step back over the start, one forward over the end, then
  // a plain step. Each snapshot falls 0.05 s after its call and before the next.
  std::string script = "[" + Call(3.0, "OnClickGarage") + "," + Snapshot(3.05, "t0") + "," + Call(3.1, "Previous") + "," +
                       Snapshot(3.15, "prev") + "," + Call(3.2, "Next") + "," + Snapshot(3.25, "next") + "," +
                       Call(3.3, "Next") + "," + Snapshot(3.35, "next2") + "]";
  json s = RunGame(script, 3.4);
  const json& t0 = Snap(s, "t0")["game"]["garage"];
  EXPECT_EQ(t0["truck"], 0);
  EXPECT_EQ(t0["stats"], json::array({"60", "35", "10"}));
  // The bars show each stat as a share of a fixed full scale, 280, 140 and 100, so 60 fills about
  // 0.214 and 35 fills 0.25.
  EXPECT_NEAR(t0["statFills"][0].get<double>(), 60.0 / 280, 1e-5);
  EXPECT_NEAR(t0["statFills"][1].get<double>(), 35.0 / 140, 1e-5);
  EXPECT_NEAR(t0["statFills"][2].get<double>(), 10.0 / 100, 1e-5);
  const json& prev = Snap(s, "prev")["game"]["garage"];
  EXPECT_EQ(prev["truck"], 5);  // Previous on the first truck shows the last
  EXPECT_EQ(prev["stats"], json::array({"135", "70", "40"}));
  EXPECT_EQ(prev["modelsShown"], 1);
  EXPECT_EQ(Snap(s, "next")["game"]["garage"]["truck"], 0);  // Next on the last shows the first
  EXPECT_EQ(Snap(s, "next2")["game"]["garage"]["truck"], 1);
  EXPECT_EQ(Snap(s, "next2")["game"]["garage"]["modelsShown"], 1);
}

TEST_F(GameFlow, ALockedTruckCannotBeDrivenByAnyPath) {
  // The visible button is hidden; a script calling the operations behind it gets no truck either.
  json s = RunGame(Lines({Call(3.0, "OnClickGarage"), Call(3.1, "OpenTruckSelection", "3"), Call(3.2, "CloseTruckSelection"),
                       Call(3.3, "SelectPlayer"), Snapshot(3.5, "after")}),
               3.6, {{"TotalDistance", 50.0f}, {"TotalWatchedVideos", 7}});
  const json& g = Snap(s, "after")["game"];
  EXPECT_EQ(g["truck"], nullptr);
  EXPECT_TRUE(Has(g["shown"], "TruckSelectionPanel"));
  EXPECT_EQ(s["prefs"]["values"]["PlayerNo"], 0);
  EXPECT_TRUE(Logged(s, "truck 3 is locked"));

  // A stale store naming a locked truck (or none) drives truck 0.
  for (int stale : {3, 99, -1}) {
    // 3 exists but is locked, as no distance or videos are seeded; 99 and -1 lie beyond either end
    // of the list.
    SCOPED_TRACE(stale);
    json r = RunGame(Lines({Call(3.0, "Play"), Snapshot(6.0, "driving")}), 6.1, {{"PlayerNo", stale}});
    EXPECT_EQ(Snap(r, "driving")["game"]["truck"]["name"], "Mud Hauler");
  }
}

TEST_F(GameFlow, AnUnlockedTruckFromTheGarageIsDrivenAndStored) {
  // Ten videos are exactly the limit for truck 1, with no distance driven. CloseTruckSelection on
  // an unlocked truck goes straight to driving and stores the choice, whereas on a locked one it
  // leaves the garage open.
  json s = RunGame(Lines({Call(3.0, "OnClickGarage"), Call(3.1, "Next"), Call(3.2, "CloseTruckSelection"),
                       Snapshot(3.5, "after")}),
               3.6, {{"TotalWatchedVideos", 10}});
  const json& g = Snap(s, "after")["game"];
  EXPECT_EQ(g["shown"], Shown({"GamePlay"}));
  ASSERT_TRUE(g["truck"].is_object());
  EXPECT_NE(g["truck"]["name"], "Mud Hauler");
  EXPECT_EQ(s["prefs"]["values"]["PlayerNo"], 1);
}

// --- cities ------------------------------------------------------------------------------------------------

TEST_F(GameFlow, ChoosingACityMovesTheTruckAndBringsTheTrafficBackAfterThreeSeconds) {
  // The choice at 6.2 clears the traffic at once and the refill is due three seconds later, at
  // 9.2; the snapshots at 9.0 and 9.4 sit on either side of it. Sound is seeded off so that the
  // volume and the icon can be told apart.
  json s = RunGame(Lines({Call(3.0, "Play"), Snapshot(5.5, "city0"), Call(6.0, "CitySelectPanelStatus", "true"),
                       Snapshot(6.1, "choosing"), Call(6.2, "SelectCity", "1"), Snapshot(6.4, "chosen"),
                       Snapshot(9.0, "early"), Snapshot(9.4, "back")}),
               9.5, {{"Sound", 0}});
  const json& choosing = Snap(s, "choosing")["game"];
  EXPECT_EQ(choosing["timeScale"], 0.0);
  const json& chosen = Snap(s, "chosen");
  EXPECT_EQ(chosen["game"]["cityNo"], 1);
  EXPECT_EQ(chosen["traffic"]["map"], 1);
  EXPECT_EQ(chosen["traffic"]["vehicles"], 0);
  // Closing the city panel sets the volume to 1 even with the sound off; the icon keeps the setting.
  EXPECT_EQ(chosen["game"]["listenerVolume"], 1.0);
  EXPECT_EQ(chosen["game"]["soundIcon"], false);
  EXPECT_EQ(chosen["game"]["timeScale"], 1.0);
  const json p0 = Snap(s, "city0")["game"]["truck"]["position"];
  const json p1 = chosen["game"]["truck"]["position"];
  // Distance over x and z only, so a change of height alone cannot pass for a move to another
  // city.
  EXPECT_GT(std::hypot(p1[0].get<double>() - p0[0].get<double>(), p1[2].get<double>() - p0[2].get<double>()), 50.0);
  EXPECT_LT(Snap(s, "early")["traffic"]["vehicles"].get<int>(), 20);
  EXPECT_EQ(Snap(s, "back")["traffic"]["vehicles"], 20);
  EXPECT_EQ(s["prefs"]["values"]["CityNo"], 1);
}

TEST_F(GameFlow, TwoCityChoicesWithinThreeSecondsGiveTwentyVehiclesNotForty) {
  // The refills of the two choices would fall due at 9.0 and 10.0. By 10.5 both times have passed,
  // so a first refill that was still pending would show as 40 vehicles. The later choice decides
  // the map, and the look at 14.0 catches any late addition.
  json s = RunGame(Lines({Call(3.0, "Play"), Call(6.0, "SelectCity", "1"), Call(7.0, "SelectCity", "0"),
                       Snapshot(10.5, "back"), Snapshot(14.0, "later")}),
               14.2);
  EXPECT_EQ(Snap(s, "back")["traffic"]["vehicles"], 20);
  EXPECT_EQ(Snap(s, "back")["traffic"]["map"], 0);
  EXPECT_EQ(Snap(s, "later")["traffic"]["vehicles"], 20);
}

TEST_F(GameFlow, AStoredCityOutOfRangeIsTheSecondCity) {
  // City numbers start at 0, so the second city is 1. An out-of-range 7 falls back to that one,
  // not to city 0.
  json s = RunGame(Lines({Call(3.0, "Play"), Snapshot(6.0, "driving")}), 6.1, {{"CityNo", 7}});
  EXPECT_EQ(Snap(s, "driving")["game"]["cityNo"], 1);
  EXPECT_TRUE(Logged(s, "CityNo 7 is taken as city 1"));
}

TEST_F(GameFlow, OperationsWithNothingToActOnAreSkippedWithAConsoleLine) {
  // All three calls come while the main menu is up, where there is neither a truck nor a mission.
  // Each must leave the menu as it was.
  json s = RunGame(Lines({Call(3.0, "Reset_player"), Call(3.1, "ChangeCamera"), Call(3.2, "CreatePlayer", "true"),
                       Snapshot(3.5, "menu")}),
               3.6, {{"SavedGTLevels", 50}});
  EXPECT_TRUE(Logged(s, "Reset_player: no truck; skipped"));
  EXPECT_TRUE(Logged(s, "ChangeCamera: no truck to look at; skipped"));
  EXPECT_TRUE(Logged(s, "CreatePlayer: no current mission to start from; skipped"));
  EXPECT_TRUE(Logged(s, "SavedGTLevels 50 is beyond the 19 level locks"));
  EXPECT_EQ(Snap(s, "menu")["game"]["truck"], nullptr);
  EXPECT_EQ(Snap(s, "menu")["game"]["shown"], Shown({"MainMenuPanel"}));
  // rfind with position 0 only matches at the start of the line, so this checks that no console
  // line begins with "error: ". The skipped operations are reported as ordinary lines.
  for (const json& line : s["log"]) EXPECT_NE(line.get<std::string>().rfind("error: ", 0), 0u) << line;
}

// --- pause, home, quit -----------------------------------------------------------------------------------------

TEST_F(GameFlow, PauseFreezesGameTimeAndHomeReturnsToTheMenu) {
  // The two paused snapshots are 1.5 s apart in script time, yet game time and truck position must
  // be exactly equal, with no tolerance. Script actions still run while the game is stopped, which
  // is how Home can be called at 8.5.
  json s = RunGame(Lines({NoInterstitials(), Call(3.0, "Play"), Call(6.0, "Pause_Resume"), Snapshot(6.5, "paused"), Snapshot(8.0, "still"),
                       Call(8.5, "Home"), Snapshot(9.0, "home")}),
               9.2);
  const json& a = Snap(s, "paused");
  const json& b = Snap(s, "still");
  EXPECT_EQ(a["game"]["shown"], Shown({"PausePanel"}));
  EXPECT_EQ(a["gameSeconds"], b["gameSeconds"]);
  EXPECT_EQ(a["game"]["truck"]["position"], b["game"]["truck"]["position"]);
  EXPECT_EQ(a["game"]["listenerVolume"], 0.0);
  const json& home = Snap(s, "home");
  EXPECT_EQ(home["scene"], "GameScene");
  EXPECT_EQ(home["game"]["shown"], Shown({"MainMenuPanel"}));
  EXPECT_EQ(home["game"]["truck"], nullptr);
  // Pausing stops the time scale, so Home has to bring it back to 1; otherwise the menu's scene
  // would start frozen.
  EXPECT_EQ(home["game"]["timeScale"], 1.0);
  EXPECT_EQ(home["traffic"]["vehicles"], 20);
  EXPECT_EQ(home["traffic"]["map"], 0);
}

TEST_F(GameFlow, QuitYesEndsTheGame) {
  // Escape on the main menu opens the quit confirmation, and Yes is clicked half a second later.
  // The run may last 10 s, so ending before 4 s shows that the click stopped it and not the time
  // limit.
  json s = RunGame(Lines({Key(3.0, "Escape"), CallOn(3.5, "Yes", "Click")}), 10);
  EXPECT_EQ(s["quit"], true);
  EXPECT_LT(s["simulatedSeconds"].get<double>(), 4.0);
}

}  // namespace
}  // namespace tc::app
