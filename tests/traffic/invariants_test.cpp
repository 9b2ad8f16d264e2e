// Long runs of the traffic on the game's two cities: the records keep their rules at every frame,
// and the same seed replays the same traffic.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "platform/core/log.h"
#include "traffic/city_loader.h"
#include "traffic/traffic_invariants.h"
#include "traffic/traffic_simulation.h"

namespace tc {
namespace {

const CityData& City(int index) {
  static std::unique_ptr<CityData> cities[2];
  if (!cities[index]) {
    Console::SetEcho(false);
    cities[index] = std::make_unique<CityData>();
    std::string error;
    const std::string path = CityLoader::ContentPath("cities/city" + std::to_string(index) + ".json");
    EXPECT_TRUE(CityLoader::LoadFile(path, *cities[index], error)) << error;
  }
  return *cities[index];
}

// A point near `near` at least 12 units (horizontally) from every lane, so that a player standing
// there holds nobody up for good.
Vector3 OffRoad(const CityData& city, const Vector3& near) {
  std::vector<Vector3> samples;
  for (const TrafficRoadData& road : city.traffic.RoadData)
    for (const TrafficLaneData& lane : road.Lanes)
      for (int i = 0; i <= 20; ++i) samples.push_back(lane.Bezier.GetPosition(i / 20.0f, true));
  for (float radius = 0; radius < 300; radius += 5)
    for (int k = 0; k < 16; ++k) {
      const float a = k * kPi / 8;
      const Vector3 p = near + Vector3{std::cos(a), 0, std::sin(a)} * radius;
      bool clear = true;
      for (const Vector3& s : samples)
        if ((s.x - p.x) * (s.x - p.x) + (s.z - p.z) * (s.z - p.z) < 144.0f) clear = false;
      if (clear) return p;
    }
  ADD_FAILURE() << "no off-road point near the anchor";
  return near;
}

struct LongRun {
  int city;
  int vehicles;
  float step;
};

class TrafficLongRun : public ::testing::TestWithParam<LongRun> {};

TEST_P(TrafficLongRun, TenMinutesKeepEveryRuleAtEveryFrame) {
  const LongRun& p = GetParam();
  TrafficSimOptions o;
  o.vehicles = p.vehicles;
  o.seed = 5;
  o.step = p.step;
  // The player beside a road in town and a second point across town, so that vehicles move
  // between detail levels all the time.
  const CityData& city = City(p.city);
  o.monitors = {OffRoad(city, city.trafficAnchorStart), OffRoad(city, city.trafficAnchorStart + Vector3{250, 0, 150})};
  TrafficSimulation sim(city, o);
  ASSERT_EQ(CheckTrafficInvariants(sim.manager()), "");
  // The big population fills the city as far as the stopping distance allows.
  if (p.vehicles > 100)
    EXPECT_GT(sim.Spawned(), 300);
  else
    EXPECT_EQ(sim.Spawned(), p.vehicles);

  // Every lane's list has room for the most it can hold: driving never grows one.
  std::vector<size_t> capacities;
  for (const TrafficRoadData& road : sim.manager().ActiveMapTrafficData->RoadData)
    for (const TrafficLaneData& lane : road.Lanes) capacities.push_back(lane.ActiveAIVehicles.capacity());

  const long long frames = static_cast<long long>(600.0f / p.step);
  for (long long f = 0; f < frames; ++f) {
    sim.Frame();
    const std::string broken = CheckTrafficInvariants(sim.manager());
    ASSERT_EQ(broken, "") << "at " << sim.SimulatedSeconds() << " s";
    // Nobody stands in the middle of a lane without a reason (a record handed over with speed 0
    // has not had its first step yet, at progress 0).
    const MapTrafficData& map = *sim.manager().ActiveMapTrafficData;
    size_t at = 0;
    for (const TrafficRoadData& road : map.RoadData)
      for (const TrafficLaneData& lane : road.Lanes) {
        ASSERT_EQ(lane.ActiveAIVehicles.capacity(), capacities[at++])
            << "road " << lane.RoadID << " grew its list to " << lane.ActiveAIVehicles.size() << " records at "
            << sim.SimulatedSeconds() << " s";
        for (const AIVehicleLaneData& r : lane.ActiveAIVehicles)
          if (r.VehicleSpeed <= 0.0f && r.VehicleProgress > 0.0f && r.VehicleProgress < 1.0f) {
            ASSERT_NE(r.LastBlockageReason, BlockageType::None)
                << "vehicle " << r.VehicleID << " at " << sim.SimulatedSeconds() << " s";
          }
      }
  }
  if (p.vehicles <= 100) {
    // A light population flows: hardly anyone has stood for the last minute.
    EXPECT_LE(sim.StandingLongerThan(60.0).size(), 2u);
    EXPECT_GT(sim.manager().VehicleSteps(), static_cast<uint64_t>(frames) * static_cast<uint64_t>(sim.Spawned()) / 2);
  }
  // A city filled to the brim locks up: every lane end waits for room on every continuation.
}

INSTANTIATE_TEST_SUITE_P(Cities, TrafficLongRun,
                         ::testing::Values(LongRun{0, 20, 0.05f}, LongRun{1, 20, 0.05f}, LongRun{0, 2000, 0.1f},
                                           LongRun{1, 2000, 0.1f}),
                         [](const auto& info) {
                           return "City" + std::to_string(info.param.city) + "_" + std::to_string(info.param.vehicles);
                         });

TEST(TrafficReplay, SameSeedSameHashOtherSeedOtherHash) {
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    auto run = [&](uint64_t seed) {
      TrafficSimOptions o;
      o.vehicles = 200;
      o.seed = seed;
      o.step = 0.05f;
      o.hitMode = ActionWhenHit::SmartAIDynamicallyRejoin;
      TrafficSimulation sim(City(c), o);
      for (int f = 0; f < 800; ++f) sim.Frame();
      return sim.manager().TrafficStateHash();
    };
    const uint64_t first = run(9);
    EXPECT_EQ(run(9), first);
    EXPECT_NE(run(10), first);
  }
}

}  // namespace
}  // namespace tc
