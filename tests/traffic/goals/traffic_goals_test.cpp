// Shortened runs of what the traffic promises at city scale, in the release build only (they
// simulate many minutes): with the junctions kept clear both towns keep flowing with a crowd
// that gridlocks them otherwise, the vehicles that stand do so for a reason the rules give, and
// rammed cars driving back are seldom lost and never turn back on their own plan.
#include <gtest/gtest.h>

#include <string>

#include "ai/crash_test.h"
#include "platform/core/log.h"
#include "traffic/city_loader.h"
#include "traffic/city_scene.h"
#include "traffic/traffic_content.h"
#include "traffic/traffic_simulation.h"

namespace tc {
namespace {

std::unique_ptr<CityData> Town(int index) {
  Console::SetEcho(false);
  auto city = CityLoader::Load(CityLoader::ContentPath("cities/city" + std::to_string(index) + ".json"));
  EXPECT_NE(city, nullptr);
  return city;
}

struct Crowd {
  int city;
  int vehicles;
  bool keepClear;
  std::vector<int> closed;  // roads closed
};

// Ten simulated minutes, seed 1, the monitored point off the lanes (as truckcity-sim run has it).
TrafficSimulation::Standing Worst(const Crowd& c, int& stoodOverAMinute, std::vector<TrafficSimulation::Standing>& standing) {
  auto city = Town(c.city);
  TrafficSimOptions o;
  o.vehicles = c.vehicles;
  o.seed = 1;
  o.keepJunctionsClear = c.keepClear;
  o.closedRoads = c.closed;
  o.monitors = {OffLaneAnchor(*city)};
  TrafficSimulation sim(*city, o);
  EXPECT_EQ(sim.Spawned(), c.vehicles);
  for (int f = 0; f < 600 * 60; ++f) sim.Frame();
  stoodOverAMinute = sim.EverStoodOverAMinute();
  standing = sim.StandingLongerThan(60.0);
  return standing.empty() ? TrafficSimulation::Standing{} : standing.front();
}

TEST(TrafficGoals, WithJunctionsKeptClearBothTownsFlowWithACrowd) {
  const Crowd crowds[] = {{0, 400, true, {}}, {1, 250, true, {}}};
  for (const Crowd& c : crowds) {
    SCOPED_TRACE("city " + std::to_string(c.city) + ", " + std::to_string(c.vehicles) + " vehicles");
    int stood = 0;
    std::vector<TrafficSimulation::Standing> standing;
    Worst(c, stood, standing);
    EXPECT_EQ(stood, 0) << "vehicles that stood for over a minute at some time";
  }
}

TEST(TrafficGoals, WithoutKeepingJunctionsClearTheSameCrowdsGridlock) {
  // The runs above are hard enough to matter: as lane following was, they stop the towns.
  const Crowd crowds[] = {{0, 400, false, {}}, {1, 250, false, {}}};
  for (const Crowd& c : crowds) {
    SCOPED_TRACE("city " + std::to_string(c.city));
    int stood = 0;
    std::vector<TrafficSimulation::Standing> standing;
    Worst(c, stood, standing);
    EXPECT_GT(standing.size(), static_cast<size_t>(c.vehicles / 2));
  }
}

TEST(TrafficGoals, BehindAClosureVehiclesStandForThatReasonOnly) {
  auto city = Town(0);
  ASSERT_FALSE(city->closures.empty());
  int stood = 0;
  std::vector<TrafficSimulation::Standing> standing;
  Worst({0, 400, true, city->closures.front().roads}, stood, standing);
  for (const TrafficSimulation::Standing& s : standing)
    EXPECT_EQ(s.cause, TrafficSimulation::StandingCause::Closure)
        << "vehicle " << s.vehicle << " on road " << s.road << ": " << StandingCauseName(s.cause);
}

TEST(TrafficGoals, RammedCarsDrivingBackAreSeldomLostAndNeverTurnBack) {
  auto city = Town(0);
  int left = 0, lost = 0, turns = 0;
  for (uint64_t seed = 1; seed <= 5; ++seed) {
    CrashTestOptions o;
    o.hits = 20;
    o.seed = seed;
    o.mode = ActionWhenHit::SmartAIDynamicallyRejoin;
    o.navCacheDir = std::string(::testing::TempDir()) + "truckcity_goals_nav";
    AICarHandlerCatalog handlers;
    std::string error;
    ASSERT_TRUE(AICarSettingsLoader::LoadFile(AICarSettingsLoader::ContentFile(), handlers, error)) << error;
    o.handler = handlers.For("TrafficCar");
    // As truckcity-sim crash-test runs it: the obstacle rays see what they see in the game.
    TrafficSettingsData settings;
    ASSERT_TRUE(TrafficContentLoader::LoadSettingsFile(CityLoader::ContentPath("traffic/settings.json"), settings, error))
        << error;
    o.obstacleLayer = settings.ObstacleLayer;
    CrashTestReport r;
    ASSERT_TRUE(RunCrashTest(*city, o, r, error)) << error;
    left += r.leftRails;
    lost += static_cast<int>(r.lost.size());
    turns += r.turnsBack;
  }
  ASSERT_GT(left, 50);
  EXPECT_LE(lost * 100, left * 15) << lost << " of " << left << " lost";
  EXPECT_EQ(turns, 0);
}

}  // namespace
}  // namespace tc
