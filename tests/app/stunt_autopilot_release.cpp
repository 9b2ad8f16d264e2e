// Every stunt level of content/ driven through the real level flow by the proof driver with
// truck 0 on the stunt handling: from the level's start, and from each revive point (the
// checkpoint is passed, then the revive a watched video gives puts the truck at its point),
// each level is won within its countdown and no death zone is touched (the level never
// restarts and the revive offer never shows). Reports the seconds left per run and the wall
// time. The first level has no revive points of its own (a revive there starts at the start, as
// the level flow has it). A driver who keeps under 40 km/h falls into the first gap, so the
// jumps ask for their speed. Release build only: hours of game time.
#include <chrono>
#include <cstdio>

#include "app/mission_autopilot.h"
#include "game/stunt_content.h"
#include "game_run.h"

namespace tc::app {
namespace {

using namespace run;

// Watches the level as the test's referee: revives the truck once its checkpoint is passed (as
// the reward of a watched video does), notes any death, and ends the run once the level is over.
class Referee : public ComponentT<Referee> {
 public:
  int reviveAt = 0;  // 0: drive from the start; 1 or 2: revive once checkpoint c1 or c2 is passed
  static inline bool revived = false, died = false, offered = false;

  void Update() override {
    GameManager* gm = GameManager::Instance;
    if (!gm || &gm->engine() != &engine()) return;
    if (GameManager::deadCounter != 0) died = true;
    if (Shown(gm->watchAdPanel)) offered = true;
    if (gm->MissionCountinue && reviveAt > 0 && !revived &&
        (reviveAt == 1 ? GameManager::check1 : GameManager::check2)) {
      revived = true;
      gm->RewardForRevive();
    }
    if (Shown(gm->missionCompletePanel) || Shown(gm->MissionEndPanel) || offered) {
      if ((endFor_ += engine().time().deltaTime()) > 0.5f) engine().application().Quit();
    }
  }

 private:
  static bool Shown(const ObjectRef& r) { return r.Get() && r.Get()->ActiveInHierarchy(); }
  float endFor_ = 0;
};

class StuntAutopilotRelease : public GameRunTest {
 protected:
  static json Drive(int level, int reviveAt, float capKmh = 200) {
    // A fresh process's level statics for every run.
    GameManager::deadCounter = 0;
    GameManager::check1 = GameManager::check2 = false;
    Referee::revived = Referee::died = Referee::offered = false;
    const double play = 3.1;
    return RunGame(Lines({Call(3.0, "StuntLevelsPanelStatus", "true"), Call(play, "GTModeLevel", std::to_string(level)),
                          Snapshot(play + 2.5, "driving")}),
                   play + 2 * (2 + 250) + 5, {{"SavedGTLevels", 19}}, [reviveAt, capKmh](Engine& e) {
                     e.CreateObject("Autopilot")->AddComponent<MissionAutopilot>()->speedCapKmh = capKmh;
                     e.CreateObject("Referee")->AddComponent<Referee>()->reviveAt = reviveAt;
                   });
  }
};

TEST_F(StuntAutopilotRelease, TruckZeroFinishesEveryLevelFromItsStartAndFromEachRevivePoint) {
  std::vector<std::string> errors;
  const std::vector<StuntCourse> courses = LoadStuntCourseDirectory(ContentDirectory() + "/stunts", errors);
  EXPECT_TRUE(errors.empty()) << errors.front();
  ASSERT_EQ(courses.size(), 20u);
  const auto started = std::chrono::steady_clock::now();
  std::printf("%-6s %-16s %-8s %9s %6s %8s\n", "level", "name", "from", "countdown", "left", "wall s");
  for (size_t i = 0; i < courses.size(); ++i) {
    for (int from = 0; from < 3; ++from) {
      const StuntCourse& c = courses[i];
      const std::string point = from == 0 ? "start" : "revive" + std::to_string(from);
      SCOPED_TRACE(c.name + " from " + point);
      const json s = Drive(static_cast<int>(i), from);
      const json& missions = s["missions"];
      const json& stunts = s["stunts"];
      EXPECT_EQ(Snap(s, "driving")["game"]["truck"]["name"], "Mud Hauler");
      EXPECT_EQ(Snap(s, "driving")["stunts"]["truck"]["preset"], "SemiArcade");
      EXPECT_TRUE(Has(missions["shown"], "missionCompletePanel")) << missions.dump() << "\n" << stunts.dump();
      EXPECT_FALSE(Referee::died) << "a death zone was touched";
      EXPECT_FALSE(Referee::offered);
      EXPECT_EQ(stunts["deadCounter"], 0);
      EXPECT_EQ(stunts["spawnPoint"], i == 0 ? "start" : point);
      EXPECT_EQ(Referee::revived, from > 0);
      EXPECT_EQ(stunts["current"], static_cast<int>(i) + 1) << "the next level is stored";
      const int left = missions["countdown"].get<int>();
      EXPECT_GT(left, 0);
      std::printf("%-6zu %-16s %-8s %9d %6d %8.1f\n", i + 1, c.name.c_str(), point.c_str(), c.missionTime, left,
                  s["wallSeconds"].get<double>());
      RecordProperty("secondsLeft_" + std::to_string(i + 1) + "_" + point, left);
    }
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("all 60 runs: %.1f s wall\n", wall);
  RecordProperty("wallSeconds", static_cast<int>(wall));
}

TEST_F(StuntAutopilotRelease, ADriverWhoKeepsUnder40KmhFallsIntoTheFirstGap) {
  for (int level : {0, 9, 19}) {
    SCOPED_TRACE(level);
    const json s = Drive(level, 0, 40);
    EXPECT_TRUE(Referee::died);
    EXPECT_FALSE(Has(s["missions"]["shown"], "missionCompletePanel"));
  }
}

}  // namespace
}  // namespace tc::app
