// Every mission of content/ driven by the proof driver with truck 0 on the simulator handling:
// each is won within its countdown, with the seconds left reported per mission; and the same
// driver crawling at a careless, timid pace runs out of time, so the countdowns ask for real
// driving. Release build only: a few minutes of game time per run of all missions.
#include <cstdio>

#include "app/mission_autopilot.h"
#include "game/mission_content.h"
#include "game_run.h"

namespace tc::app {
namespace {

using namespace run;

class MissionAutopilotRelease : public GameRunTest {
 protected:
  static json Drive(int mission, int countdown, float capKmh) {
    const double play = 3.1, start = play + 2;
    const double end = start + countdown + 1.5;
    return RunGame(Lines({Call(3.0, "MissionsPanelStatus", "true"), Call(play, "PlayMission", std::to_string(mission)),
                       Snapshot(start + 0.5, "driving"), Snapshot(end, "end"), Snapshot(end + 2.2, "result")}),
               end + 2.4, {}, [capKmh](Engine& e) {
                 e.CreateObject("Autopilot")->AddComponent<MissionAutopilot>()->speedCapKmh = capKmh;
               });
  }
  static std::vector<MissionContent> Missions() {
    std::vector<std::string> errors;
    auto m = LoadMissionDirectory(ContentDirectory() + "/missions", errors);
    EXPECT_TRUE(errors.empty());
    return m;
  }
};

TEST_F(MissionAutopilotRelease, TruckZeroWinsEveryMissionWithinItsCountdown) {
  const std::vector<MissionContent> missions = Missions();
  ASSERT_GE(missions.size(), 8u);
  std::printf("%-4s %-20s %9s %9s %6s\n", "no", "mission", "countdown", "left", "stars");
  for (size_t i = 0; i < missions.size(); ++i) {
    const MissionContent& m = missions[i];
    SCOPED_TRACE(m.name);
    json s = Drive(static_cast<int>(i), m.missionTime, 200);
    const json& end = Snap(s, "end")["missions"];
    const json& result = Snap(s, "result")["missions"];
    EXPECT_EQ(end["playing"], false);
    EXPECT_TRUE(Has(result["shown"], "missionCompletePanel")) << result.dump();
    EXPECT_EQ(Snap(s, "driving")["game"]["truck"]["name"], "Mud Hauler");
    const int left = result["countdown"].get<int>();
    std::printf("%-4zu %-20s %9d %9d %6d\n", i + 1, m.name.c_str(), m.missionTime, left, result["stars"].get<int>());
    RecordProperty("secondsLeft_" + std::to_string(i + 1), left);
    // Time to spare, but not so much that crawling would do.
    EXPECT_GE(left, 5);
    EXPECT_LT(left, m.missionTime / 2);
  }
}

TEST_F(MissionAutopilotRelease, ACarelessCrawlRunsOutOfTimeOnEveryMission) {
  const std::vector<MissionContent> missions = Missions();
  for (size_t i = 0; i < missions.size(); ++i) {
    SCOPED_TRACE(missions[i].name);
    json s = Drive(static_cast<int>(i), missions[i].missionTime, 30);
    EXPECT_TRUE(Has(Snap(s, "result")["missions"]["shown"], "MissionEndPanel"));
  }
}

}  // namespace
}  // namespace tc::app
