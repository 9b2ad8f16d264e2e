// Free drive as a player meets it, headless: the tank running dry at its tick, the fuel panel and
// its refill, driving on, the rewarded video's doubled tank, fuel standing still behind the menus
// and distance counting only while the game runs. Fuel starts burning when the drive has loaded,
// two seconds after Play; the n-th tick comes n seconds after that.
#include "game_run.h"

namespace tc::app {
namespace {

using namespace run;

using FreeDrive = GameRunTest;

constexpr double kPlay = 3.0;
constexpr double kBurning = kPlay + 2.0;  // FuelConsumption(true) at the end of the start-up
double Tick(int n) { return kBurning + n; }

TEST_F(FreeDrive, TheTankRunsDryOnTheHundredAndTwentyFirstTickAndTheRefillOffersDrivingOn) {
  const double empty = Tick(121);
  json s = RunGame(Lines({Call(kPlay, "Play"), Snapshot(Tick(1) + 0.1, "first"), Snapshot(empty - 0.1, "last drop"),
                       Snapshot(empty + 0.1, "dry"), Snapshot(empty + 0.7, "before panel"),
                       Snapshot(empty + 0.9, "panel"), Snapshot(empty + 0.8 + 4.9, "refilling"),
                       Snapshot(empty + 0.8 + 5.1, "refilled"), Call(empty + 7, "OnClickFuelFill"),
                       Snapshot(empty + 7.1, "driving on"), Snapshot(empty + 7 + 10.5, "ten later")}),
               empty + 18);
  const json& first = Snap(s, "first")["fuel"];
  EXPECT_EQ(first["count"], 119);
  EXPECT_NEAR(first["fill"].get<double>(), 1 - 0.0084, 1e-5);
  EXPECT_EQ(first["gaugesShown"], true);

  const json& last = Snap(s, "last drop");
  EXPECT_EQ(last["fuel"]["count"], 0);
  EXPECT_EQ(last["fuel"]["fill"], 0.0);  // 120 steps of 0.0084 empty the gauge
  EXPECT_EQ(last["fuel"]["engine"], true);
  EXPECT_EQ(last["fuel"]["outOfFuelEvents"], 0);

  const json& dry = Snap(s, "dry");
  EXPECT_EQ(dry["fuel"]["engine"], false);
  EXPECT_EQ(dry["fuel"]["ticking"], false);
  EXPECT_EQ(dry["fuel"]["outOfFuelEvents"], 1);
  EXPECT_FALSE(Has(dry["game"]["shown"], "GamePlay"));
  EXPECT_EQ(dry["fuel"]["panel"], false);
  EXPECT_EQ(Snap(s, "before panel")["fuel"]["panel"], false);

  const json& panel = Snap(s, "panel")["fuel"];
  EXPECT_EQ(panel["panel"], true);
  EXPECT_EQ(panel["driveOn"], false);
  EXPECT_EQ(panel["refilling"], true);
  EXPECT_EQ(panel["outOfFuelEvents"], 1);

  const json& refilling = Snap(s, "refilling")["fuel"];
  EXPECT_EQ(refilling["driveOn"], false);
  EXPECT_GT(refilling["panelFill"].get<double>(), 0.9);
  EXPECT_LT(refilling["panelFill"].get<double>(), 1.0);
  const json& refilled = Snap(s, "refilled")["fuel"];
  EXPECT_EQ(refilled["driveOn"], true);
  EXPECT_EQ(refilled["refilling"], false);
  EXPECT_EQ(refilled["fill"], 1.0);

  const json& on = Snap(s, "driving on");
  EXPECT_EQ(on["fuel"]["count"], 120);
  EXPECT_EQ(on["fuel"]["engine"], true);
  EXPECT_EQ(on["fuel"]["panel"], false);
  EXPECT_TRUE(Has(on["game"]["shown"], "GamePlay"));
  EXPECT_EQ(Snap(s, "ten later")["fuel"]["count"], 110);
  EXPECT_EQ(Snap(s, "ten later")["fuel"]["outOfFuelEvents"], 1);
}

TEST_F(FreeDrive, DrivingOnTwiceOrAfterTheVideoKeepsOneTickAtATime) {
  // Each drive-on starts the tick afresh; a second one must not add a tick beside the first.
  for (const char* second : {"OnClickFuelFill", "FuelAD"}) {
    SCOPED_TRACE(second);
    json s = RunGame(Lines({Call(kPlay, "Play"), Call(Tick(3) + 0.5, "OnClickFuelFill"), Call(Tick(3) + 0.6, second),
                         Snapshot(Tick(3) + 0.7, "refilled"), Snapshot(Tick(3) + 10.65, "ten later")}),
                 Tick(3) + 11);
    EXPECT_EQ(Snap(s, "refilled")["fuel"]["count"], 120);
    EXPECT_EQ(Snap(s, "ten later")["fuel"]["count"], 110);
  }
}

TEST_F(FreeDrive, TheDoubledTankSwitchesAtItsFirstEmptyTickAndStopsTheTruckAtTheSecond) {
  // The reward fills both tanks; the tank ticks are shortened to five so the switch comes soon.
  json s = RunGame(Lines({Call(kPlay, "Play"), Snapshot(Tick(2) + 0.4, "offered"), Call(Tick(2) + 0.5, "RewardedFuel"), CallOn(Tick(2) + 0.6, "Probe", "SetFuelCount", "5"),
                       Snapshot(Tick(2) + 0.7, "rewarded"), Snapshot(Tick(7) + 0.5, "bonus dry"),
                       Snapshot(Tick(8) + 0.5, "main tank"), CallOn(Tick(8) + 0.6, "Probe", "SetFuelCount", "3"),
                       Snapshot(Tick(11) + 0.5, "main dry"), Snapshot(Tick(12) + 0.5, "stopped")}),
               Tick(13));
  EXPECT_EQ(Snap(s, "offered")["fuel"]["videoOffer"], true);
  const json& r = Snap(s, "rewarded");
  EXPECT_EQ(r["fuel"]["ExtraFueling"], true);
  EXPECT_EQ(r["fuel"]["extraFill"], 1.0);
  EXPECT_EQ(r["fuel"]["fill"], 1.0);
  EXPECT_EQ(r["fuel"]["videoOffer"], false);
  EXPECT_EQ(r["prefs"]["values"]["TotalWatchedVideos"], 1);
  const json& bonusDry = Snap(s, "bonus dry")["fuel"];
  EXPECT_EQ(bonusDry["count"], 0);
  EXPECT_EQ(bonusDry["ExtraFueling"], true);
  EXPECT_NEAR(bonusDry["extraFill"].get<double>(), 1 - 5 * 0.0084, 1e-5);
  EXPECT_EQ(bonusDry["fill"], 1.0);  // the main gauge waits
  const json& main = Snap(s, "main tank")["fuel"];
  EXPECT_EQ(main["ExtraFueling"], false);
  EXPECT_EQ(main["count"], 120);
  EXPECT_EQ(main["extraFill"], 0.0);
  EXPECT_EQ(main["videoOffer"], true);
  EXPECT_EQ(main["engine"], true);
  EXPECT_EQ(Snap(s, "main dry")["fuel"]["engine"], true);
  EXPECT_EQ(Snap(s, "stopped")["fuel"]["engine"], false);
  EXPECT_EQ(Snap(s, "stopped")["fuel"]["outOfFuelEvents"], 1);
}

TEST_F(FreeDrive, AskingForTheFuelVideoDuringTheBonusTankChangesNothing) {
  json s = RunGame(Lines({Call(kPlay, "Play"), Call(Tick(1) + 0.5, "WatchVideoAdForFreeFuel"), Snapshot(Tick(1) + 0.6, "asked"),
                       Call(Tick(1) + 0.7, "RewardedFuel"), Call(Tick(1) + 0.8, "WatchVideoAdForFreeCar"),
                       Call(Tick(1) + 0.9, "WatchVideoAdForFreeFuel"), Snapshot(Tick(1) + 1.0, "during bonus")}),
               Tick(2));
  const json& asked = Snap(s, "asked")["prefs"]["values"];
  EXPECT_EQ(asked["AdForFuel"], 1);
  EXPECT_EQ(asked["AdForCar"], 0);
  EXPECT_EQ(asked["AdForRevive"], 0);
  // The car video asked for in between stays the pending reward.
  const json& during = Snap(s, "during bonus")["prefs"]["values"];
  EXPECT_EQ(during["AdForFuel"], 0);
  EXPECT_EQ(during["AdForCar"], 1);
}

TEST_F(FreeDrive, FuelStandsStillBehindTheMenus) {
  struct Case {
    const char* name;
    std::string open;
  };
  const double at = Tick(2) + 0.5;
  const Case cases[] = {
      {"garage", Call(at, "OnClickGarage2")},
      {"pause", Call(at, "Pause_Resume")},
      {"city choice", Call(at, "CitySelectPanelStatus", "true")},
      {"mission list", Call(at, "MissionsPanelStatus", "true")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json s = RunGame(Lines({Call(kPlay, "Play"), c.open, Snapshot(at + 0.1, "open"), Snapshot(at + 10.1, "ten later")}), at + 10.3);
    EXPECT_EQ(Snap(s, "open")["fuel"]["count"], 118);
    EXPECT_EQ(Snap(s, "ten later")["fuel"]["count"], 118);
    EXPECT_NEAR(Snap(s, "ten later")["fuel"]["fill"].get<double>(), 1 - 2 * 0.0084, 1e-5);
  }
}

TEST_F(FreeDrive, DistanceCountsOnlyFramesWithGameTime) {
  // At speed, then paused: the truck's last speed must not go on counting while it stands frozen.
  json s = RunGame(Lines({Call(kPlay, "Play"), Hold(kBurning, "W", 8), Call(kBurning + 7.5, "Pause_Resume"),
                       Snapshot(kBurning + 7.6, "paused"), Snapshot(kBurning + 12.6, "still paused"),
                       Call(kBurning + 12.7, "Pause_Resume"), Snapshot(kBurning + 13.7, "resumed")}),
               kBurning + 14);
  const json& paused = Snap(s, "paused");
  ASSERT_GT(paused["game"]["truck"]["speed"].get<double>(), 20.0);
  const double km = paused["prefs"]["values"]["TotalDistance"].get<double>();
  EXPECT_GT(km, 0.0);
  EXPECT_EQ(Snap(s, "still paused")["prefs"]["values"]["TotalDistance"].get<double>(), km);
  EXPECT_GT(Snap(s, "resumed")["prefs"]["values"]["TotalDistance"].get<double>(), km);
  // Standing still adds nothing either, once the truck has settled on its wheels.
  json idle = RunGame(Lines({Call(kPlay, "Play"), Snapshot(kBurning + 2, "settled"), Snapshot(kBurning + 5, "standing")}),
                      kBurning + 5.2);
  EXPECT_NEAR(Snap(idle, "standing")["prefs"]["values"]["TotalDistance"].get<double>(),
              Snap(idle, "settled")["prefs"]["values"]["TotalDistance"].get<double>(), 1e-5);
}

TEST_F(FreeDrive, TheSameScriptGivesTheSameState) {
  const std::string script = Lines({Call(kPlay, "Play"), Hold(kBurning, "W", 3), Call(Tick(4) + 0.5, "RewardedFuel"),
                                     Call(Tick(5) + 0.5, "MissionsPanelStatus", "true"),
                                     Call(Tick(5) + 0.6, "PlayMission", "0")});
  json a = RunGame(script, Tick(10));
  json b = RunGame(script, Tick(10));
  EXPECT_EQ(a["stateHash"], b["stateHash"]);
  EXPECT_EQ(a["frames"], b["frames"]);
}

}  // namespace
}  // namespace tc::app
