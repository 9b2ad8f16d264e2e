// Timed missions as a player meets them, headless: the list, the start in a mission area of its
// own, the countdown's display and its failure, stars and the distance reward by the seconds
// left, Next and Restart on the result panels, and what free drive must not carry into a mission.
// A mission asked for at P starts play at P + 2; its k-th countdown tick comes k seconds later.
#include "game/mission_content.h"
#include "game_run.h"
#include "traffic/city_loader.h"

namespace tc::app {
namespace {

using namespace run;

// Runs each script through the whole game headless and reads named snapshots back. Countdown
// lengths come from content, so the tests place their calls relative to them and keep working when
// a mission's time is tuned.
class MissionFlow : public GameRunTest {
 protected:
  // The countdown of mission `no` as content gives it.
  static int MissionTime(int no) {
    // The list is static and is loaded on the first call alone; on later calls errors simply stays
    // empty.
    std::vector<std::string> errors;
    static const std::vector<MissionContent> missions =
        LoadMissionDirectory(ContentDirectory() + "/missions", errors);
    // EXPECT_LT records the failure but does not leave the function, so the return below tests the
    // bound again and gives 0 rather than index past the end.
    EXPECT_LT(no, static_cast<int>(missions.size()));
    return no < static_cast<int>(missions.size()) ? missions[static_cast<size_t>(no)].missionTime : 0;
  }
};

constexpr double kAsk = 3.0;             // the list opens from the main menu
constexpr double kPlayAt = kAsk + 0.1;   // PlayMission
// 3.0 + 0.1 + 2 = 5.1 s, so CountTick(1) is 6.1. A mission of T seconds shows 0:00 at CountTick(T)
// and fails at CountTick(T + 1).
constexpr double kStart = kPlayAt + 2;   // play starts
double CountTick(int k) { return kStart + k; }

// The script lines up to the start of play, for a mission counted from 0. Callers append their own
// lines and join them with Lines.
std::vector<std::string> Open(int mission) {
  return {Call(kAsk, "MissionsPanelStatus", "true"), Call(kPlayAt, "PlayMission", std::to_string(mission))};
}

// Expects one snapshot, not the whole run, because the events are looked up under its "missions"
// section.
json Events(const json& summary) { return summary["missions"]["events"]; }

TEST_F(MissionFlow, StartingAMissionHidesTheTownsAndPutsTheTruckAtTheStart) {
  std::vector<std::string> script = Open(2);
  // Halfway between opening the list and PlayMission, the one moment in this script when the list
  // is on screen.
  script.push_back(Snapshot(kAsk + 0.05, "list"));
  // Inside the two seconds between PlayMission and play, while the loading panel is up.
  script.push_back(Snapshot(kPlayAt + 0.5, "loading"));
  script.push_back(Snapshot(kStart + 0.1, "playing"));
  json s = RunGame(Lines(script), kStart + 0.3);
  const json& list = Snap(s, "list");
  EXPECT_TRUE(Has(list["missions"]["shown"], "MissionsPanel"));
  EXPECT_EQ(list["game"]["timeScale"], 0.0);
  EXPECT_EQ(list["missions"]["count"], 8);
  const json& loading = Snap(s, "loading");
  EXPECT_TRUE(Has(loading["game"]["shown"], "LoadingPanel"));
  // Missions are counted from 0 but captioned from 1, so mission 2 reads 3. The text is compared
  // letter for letter.
  EXPECT_EQ(loading["missions"]["caption"], "MISSON NO 3");
  EXPECT_EQ(loading["missions"]["citiesShown"], 0);
  EXPECT_EQ(loading["traffic"]["vehicles"], 0);
  const json& playing = Snap(s, "playing");
  EXPECT_EQ(playing["missions"]["playing"], true);
  EXPECT_EQ(playing["missions"]["preset"], "Simulator");
  EXPECT_EQ(playing["missions"]["engine"], true);
  EXPECT_EQ(playing["missions"]["stars"], 0);
  EXPECT_TRUE(Has(playing["missions"]["shown"], "TimerBar"));
  EXPECT_TRUE(Has(playing["missions"]["shown"], "MissionReplayBtn"));
  EXPECT_EQ(playing["game"]["shown"], json::array({"GamePlay"}));
  EXPECT_EQ(playing["fuel"]["ticking"], false);
  // Far from both towns, which span a few hundred metres about the origin.
  const json& p = playing["game"]["truck"]["position"];
  // Distance over the ground from x and z; p[1], the height, is left out.
  EXPECT_GT(std::hypot(p[0].get<double>(), p[2].get<double>()), 2000.0);
}

TEST_F(MissionFlow, TheCountdownReadsMinutesAndSecondsAndFailsOneTickAfterZero) {
  const int T = MissionTime(0);
  std::vector<std::string> script = Open(0);
  script.push_back(Snapshot(CountTick(1) + 0.1, "one second"));
  script.push_back(Snapshot(CountTick(T) + 0.1, "zero"));
  script.push_back(Snapshot(CountTick(T + 1) + 0.1, "failed"));
  // The goal reached just after the failing tick changes nothing.
  script.push_back(Call(CountTick(T + 1) + 0.2, "MissionEnd", "true"));
  // The result panel follows the end of a mission with a delay, so the panel is looked at 2.5 s
  // after the failing tick, while "failed" at 0.1 s sees just the stopped play.
  script.push_back(Snapshot(CountTick(T + 1) + 2.5, "panel"));
  json s = RunGame(Lines(script), CountTick(T + 1) + 2.7, {{"TotalDistance", 4.0f}});
  char one[16];
  // After one tick T - 1 seconds are left. If T were 75, 74 / 60 and 74 % 60 would give "1:14";
  // %02d keeps the zero in readings such as "1:05".
  std::snprintf(one, sizeof one, "%d:%02d", (T - 1) / 60, (T - 1) % 60);
  EXPECT_EQ(Snap(s, "one second")["missions"]["timerText"], one);
  EXPECT_EQ(Snap(s, "zero")["missions"]["timerText"], "0:00");
  // Zero on the display is still play: the goal can be reached until the next tick.
  EXPECT_EQ(Snap(s, "zero")["missions"]["playing"], true);
  const json& failed = Snap(s, "failed");
  EXPECT_EQ(failed["missions"]["playing"], false);
  EXPECT_EQ(failed["missions"]["engine"], false);
  EXPECT_FALSE(Has(failed["missions"]["shown"], "TimerBar"));
  const json& panel = Snap(s, "panel");
  EXPECT_TRUE(Has(panel["missions"]["shown"], "MissionEndPanel"));
  EXPECT_FALSE(Has(panel["missions"]["shown"], "missionCompletePanel"));
  EXPECT_EQ(panel["missions"]["stars"], 0);
  EXPECT_EQ(panel["missions"]["missionObject"], false);
  EXPECT_EQ(panel["game"]["truck"], nullptr);  // gone with the mission area it stood on
  // Only the truck's own few metres of settling at the start: no reward.
  EXPECT_NEAR(panel["prefs"]["values"]["TotalDistance"].get<float>(), 4.0f, 0.01);
  // Asserted, since the lines below index the first event. A single event also shows that the late
  // MissionEnd reported nothing.
  ASSERT_EQ(Events(panel).size(), 1u);
  EXPECT_EQ(Events(panel)[0]["name"], "MissionFailedLevels");
  EXPECT_EQ(Events(panel)[0]["params"], json({{"Mode", "MissionFailedLevels"}, {"LevelNo", "1"}}));
}

TEST_F(MissionFlow, StarsAndTheDistanceRewardGoBySecondsLeft) {
  struct Case {
    int left;
    int stars;
    float reward;
  };
  // The cases sit on both sides of each limit: 21 seconds left earn three stars and 20 two, 11
  // earn two and 10 one. The reward is half a unit of distance per star, and a win with 0 left
  // still earns one star.
  const Case cases[] = {{21, 3, 1.5f}, {20, 2, 1.0f}, {11, 2, 1.0f}, {10, 1, 0.5f}, {0, 1, 0.5f}};
  const int no = 4;
  const int T = MissionTime(no);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + " seconds left");
    std::vector<std::string> script = Open(no);
    // Half a second after the tick that leaves c.left, so small timing shifts cannot change the
    // reading. For 0 left this is CountTick(T) + 0.5, still ahead of the failing tick.
    const double goalAt = CountTick(T - c.left) + 0.5;
    script.push_back(Snapshot(goalAt - 0.1, "before"));
    script.push_back(Call(goalAt, "MissionEnd", "true"));
    // It asks for a failure after the win, so a second end that got through would show as
    // MissionEndPanel or as another event.
    script.push_back(Call(goalAt + 0.1, "MissionEnd", "false"));  // a second end changes nothing
    script.push_back(Snapshot(goalAt + 2.3, "result"));
    // rateus starts one below ten to show that a win adds one; RateusStopsAtTen covers the limit.
    json s = RunGame(Lines(script), goalAt + 2.5, {{"TotalDistance", 2.0f}, {"rateus", 9}});
    EXPECT_EQ(Snap(s, "before")["missions"]["countdown"], c.left);
    const json& r = Snap(s, "result");
    EXPECT_TRUE(Has(r["missions"]["shown"], "missionCompletePanel"));
    EXPECT_FALSE(Has(r["missions"]["shown"], "MissionEndPanel"));
    EXPECT_EQ(r["missions"]["stars"], c.stars);
    EXPECT_FLOAT_EQ(r["missions"]["WinAmount"].get<float>(), c.reward);
    // The tolerance leaves room for the little the truck itself moves. With three stars the total
    // is 2.0 + 1.5 = 3.5.
    EXPECT_NEAR(r["prefs"]["values"]["TotalDistance"].get<float>(), 2.0f + c.reward, 0.01);
    EXPECT_EQ(r["prefs"]["values"]["rateus"], 10);
    ASSERT_EQ(Events(r).size(), 1u);
    EXPECT_EQ(Events(r)[0]["params"], json({{"Mode", "MissionCompletedLevels"}, {"LevelNo", "5"}}));
  }
}

TEST_F(MissionFlow, RateusStopsAtTen) {
  std::vector<std::string> script = Open(0);
  script.push_back(Call(CountTick(2), "MissionEnd", "true"));
  json s = RunGame(Lines(script), CountTick(2) + 2.5, {{"rateus", 10}});
  EXPECT_EQ(s["prefs"]["values"]["rateus"], 10);
}

TEST_F(MissionFlow, RestartGivesTheFullCountdownAndTheOldOneCannotFailIt) {
  const int T = MissionTime(0);
  std::vector<std::string> script = Open(0);
  // Restarted between 0:00 and the failing tick: the old countdown would fail during the start.
  const double restartAt = CountTick(T) + 0.5;
  // The old failing tick is due 0.5 s after the restart, well within the new two-second start.
  script.push_back(Call(restartAt, "RestartMission"));
  script.push_back(Snapshot(CountTick(T + 1) + 0.1, "old failing tick"));
  // Play begins again at restartAt + 2 and its first tick comes a second later, hence T - 1 below.
  script.push_back(Snapshot(restartAt + 2 + 1.1, "restarted"));
  json s = RunGame(Lines(script), restartAt + 3.3);
  const json& during = Snap(s, "old failing tick")["missions"];
  EXPECT_EQ(during["starting"], true);
  EXPECT_EQ(during["countdownTicking"], false);
  const json& r = Snap(s, "restarted")["missions"];
  EXPECT_EQ(r["playing"], true);
  EXPECT_EQ(r["countdown"], T - 1);
  EXPECT_EQ(r["missionObject"], true);
  // Neither a failure nor a win may have been reported for the attempt that was abandoned.
  EXPECT_EQ(r["events"].size(), 0u);
}

TEST_F(MissionFlow, RestartFromTheFailurePanelPlaysTheSameMissionAgain) {
  const int T = MissionTime(1);
  std::vector<std::string> script = Open(1);
  const double panel = CountTick(T + 1) + 2.2;
  script.push_back(Call(panel, "RestartMission"));
  // 0.1 s into the new play and before its first tick, so the countdown must still be the full T.
  script.push_back(Snapshot(panel + 2.1, "again"));
  json s = RunGame(Lines(script), panel + 2.3);
  const json& again = Snap(s, "again")["missions"];
  EXPECT_EQ(again["current"], 1);
  EXPECT_EQ(again["playing"], true);
  EXPECT_EQ(again["countdown"], T);
  EXPECT_FALSE(Has(again["shown"], "MissionEndPanel"));
}

TEST_F(MissionFlow, NextGoesOnAndTheLastMissionOffersNoNext) {
  struct Case {
    int mission;
    bool nextShown;
    int currentAfterNext;
  };
  // With eight missions counted from 0, number 7 is the last. Next must then leave current at 7,
  // start nothing and keep the result panel up.
  const Case cases[] = {{0, true, 1}, {7, false, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mission);
    std::vector<std::string> script = Open(c.mission);
    script.push_back(Call(CountTick(1), "MissionEnd", "true"));
    script.push_back(Snapshot(CountTick(1) + 2.2, "result"));
    script.push_back(Call(CountTick(1) + 2.3, "NextMission"));
    script.push_back(Snapshot(CountTick(1) + 2.3 + 2.1, "after next"));
    json s = RunGame(Lines(script), CountTick(1) + 4.6);
    // Two flags are reported for the Next buttons, and they must agree.
    EXPECT_EQ(Snap(s, "result")["missions"]["nextShown"], json::array({c.nextShown, c.nextShown}));
    const json& after = Snap(s, "after next")["missions"];
    EXPECT_EQ(after["current"], c.currentAfterNext);
    EXPECT_EQ(after["playing"], c.nextShown);
    EXPECT_EQ(Has(after["shown"], "missionCompletePanel"), !c.nextShown);
    EXPECT_EQ(Logged(s, "is the last one; skipped"), !c.nextShown);
  }
}

TEST_F(MissionFlow, NothingOfFreeDriveFollowsIntoAMission) {
  // The tank runs dry (drained to its last tick) and the mission list is opened before the fuel
  // panel's 0.8 s are up; and, apart, a fuel panel already on screen.
  const double play = 3.0, burning = play + 2;
  // Play starts at 5.0, the tank is emptied at 5.5 and the list opens at 6.2. That is 0.7 s later,
  // so the panel's 0.8 s wait cannot have run out yet and is still pending when the mission is
  // asked for at 6.3.
  json s = RunGame(Lines({Call(play, "Play"), CallOn(burning + 0.5, "Probe", "SetFuelCount", "0"),
                       Call(burning + 1.2, "MissionsPanelStatus", "true"), Call(burning + 1.3, "PlayMission", "0"),
                       Snapshot(burning + 1.3 + 2.1, "playing"), Snapshot(burning + 1.3 + 5, "later")}),
               burning + 6.5);
  // "playing" is 0.1 s into the mission and "later" about 3 s in, which would catch a fuel panel
  // or refill that arrives late.
  for (const char* label : {"playing", "later"}) {
    SCOPED_TRACE(label);
    const json& snap = Snap(s, label);
    EXPECT_EQ(snap["fuel"]["panel"], false);
    EXPECT_EQ(snap["fuel"]["refilling"], false);
    EXPECT_EQ(snap["missions"]["playing"], true);
    EXPECT_EQ(snap["traffic"]["vehicles"], 0);
  }
  // The second run puts the panel on screen at 6.0, before the list opens. The argument carries
  // its own quotes because it is a string value, unlike the bare 0 above.
  json p = RunGame(Lines({Call(play, "Play"), CallOn(burning + 1, "Probe", "Show", "\"Fuel_Panel\""),
                       Call(burning + 1.2, "MissionsPanelStatus", "true"), Call(burning + 1.3, "PlayMission", "0"),
                       Snapshot(burning + 1.3 + 2.1, "playing")}),
               burning + 3.6);
  EXPECT_EQ(Snap(p, "playing")["fuel"]["panel"], false);
}

TEST_F(MissionFlow, RestartWithNoMissionPlayedStartsNone) {
  // A failed rewarded video asks for a restart; in free drive there is nothing to restart.
  json s = RunGame(Lines({Call(3.0, "Play"), Call(6.0, "RestartMission"), Snapshot(8.5, "after")}), 8.7);
  const json& after = Snap(s, "after");
  EXPECT_EQ(after["missions"]["missionObject"], false);
  EXPECT_EQ(after["missions"]["starting"], false);
  EXPECT_EQ(after["game"]["shown"], json::array({"GamePlay"}));
  EXPECT_EQ(after["missions"]["citiesShown"], 1);
  EXPECT_TRUE(Logged(s, "RestartMission: no mission has been played; skipped"));
}

TEST_F(MissionFlow, AMissionOutOfTheListIsNotStarted) {
  // 8 is the first index past the end and -1 the last below the start. The snapshot waits until
  // either would have started play.
  json s = RunGame(Lines({Call(3.0, "MissionsPanelStatus", "true"), Call(3.1, "PlayMission", "8"),
                       Call(3.2, "PlayMission", "-1"), Snapshot(5.5, "after")}),
               5.7);
  EXPECT_EQ(Snap(s, "after")["missions"]["missionObject"], false);
  EXPECT_TRUE(Logged(s, "there is no mission 8"));
  EXPECT_TRUE(Logged(s, "there is no mission -1"));
}

TEST_F(MissionFlow, ClosingTheListGoesBackToWhereItWasOpened) {
  json menu = RunGame(Lines({Call(3.0, "MissionsPanelStatus", "true"), Call(3.2, "MissionsPanelStatus", "false"),
                          Snapshot(3.3, "back"), Snapshot(6.0, "later")}),
                  6.2);
  EXPECT_EQ(Snap(menu, "back")["game"]["shown"], json::array({"MainMenuPanel"}));
  // Closing the list over the main menu must not set the fuel running as if driving had begun.
  EXPECT_EQ(Snap(menu, "later")["fuel"]["ticking"], false);
  // Driving starts at 5.0 and the list is open from 6.5 to 8.0. The snapshot follows 0.1 s after
  // closing, before a resumed tick can lower the count.
  json drive = RunGame(Lines({Call(3.0, "Play"), Call(6.5, "MissionsPanelStatus", "true"),
                           Call(8.0, "MissionsPanelStatus", "false"), Snapshot(8.1, "back")}),
                   8.3);
  const json& back = Snap(drive, "back");
  EXPECT_EQ(back["fuel"]["ticking"], true);
  EXPECT_EQ(back["fuel"]["count"], 119);  // one tick before the list, none while it was open
  EXPECT_EQ(back["game"]["timeScale"], 1.0);
}

}  // namespace
}  // namespace tc::app
