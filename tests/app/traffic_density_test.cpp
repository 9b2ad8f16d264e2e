// How much traffic a player meets driving round each city at town speed: the truck is carried
// along the lanes at 40 km/h, from lane to lane as the traffic goes, and the game's own count of
// the cars met (what the traffic summary section reports per minute of driving) is read at the
// end. Twenty cars must feel like a town's traffic, not an empty map.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/traffic_encounters.h"
#include "app/traffic_scene.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/vehicle/truck_controller.h"
#include "traffic/traffic_lane_manager.h"

namespace tc::app {
namespace {

constexpr float kStep = 0.02f;

// Cars met per minute of a drive of `seconds`; -1 when the scene could not be built.
double MetPerMinute(int city, uint64_t seed, float seconds) {
  Engine engine(EngineConfig{seed, std::string(TC_SOURCE_DIR) + "/content/layers.json"});
  Console::SetEcho(false);
  if (!BuildCityTrafficScene(engine, city, /*hud=*/false)) return -1;
  auto* manager = engine.FindObjectOfType<TrafficLaneManager>();
  auto* truck = engine.FindObjectOfType<TruckController>();
  auto* met = engine.FindObjectOfType<TrafficEncounters>();
  if (!manager || !manager->ActiveMapTrafficData || !truck || !truck->Body() || !met) return -1;
  for (int i = 0; i < 50; ++i) engine.Frame(kStep);
  std::vector<TrafficRoadData>& roads = manager->ActiveMapTrafficData->RoadData;
  // Start on the first lane of an ordinary road.
  int road = 0, lane = 0;
  while (road < static_cast<int>(roads.size()) && (roads[road].IntersectionID >= 0 || roads[road].Lanes.empty())) ++road;
  if (road >= static_cast<int>(roads.size())) return -1;
  float progress = 0;
  Rigidbody* body = truck->Body();
  body->SetKinematic(true);  // carried: it pushes nothing off its way and nothing stops it
  const float speed = 40 / 3.6f;
  Random pick(seed);
  for (int f = 0; f < static_cast<int>(seconds / kStep); ++f) {
    TrafficLaneData* l = &roads[road].Lanes[lane];
    progress += speed * kStep / std::max(l->Bezier.CachedLength, 1.0f);
    if (progress >= 1 && !l->JointLanes.empty()) {
      const JointLaneData next = l->JointLanes[static_cast<size_t>(pick.Range(0, static_cast<int>(l->JointLanes.size())))];
      road = next.RoadID;
      lane = next.LaneID;
      progress = 0;
      l = &roads[road].Lanes[lane];
    }
    progress = std::min(progress, 1.0f);
    body->SetPosition(l->Bezier.GetPosition(progress, true) + Vector3{0, 1.2f, 0});
    body->SetRotation(Quaternion::Euler(0, l->Bezier.GetDirection(progress).Heading(), 0));
    engine.Frame(kStep);
  }
  // The carried truck has no wheel speed of its own, so the minutes are the drive's.
  return met->Met() / (seconds / 60.0);
}

TEST(TrafficDensity, DrivingRoundEitherCityAtTownSpeedMeetsACarEveryTwentySecondsOrSo) {
  for (int city : {0, 1}) {
    double sum = 0;
    for (uint64_t seed : {3u, 7u}) {
      const double perMinute = MetPerMinute(city, seed, 120);
      ASSERT_GE(perMinute, 0) << "city " << city << " was not built: "
                              << (Console::Texts().empty() ? "" : Console::Texts().back());
      sum += perMinute;
    }
    // The first town meets about four a minute, the second about seven. A denser first town (four
    // blocks of 80 m) met nine, but lost over 40 % of the rammed cars driving back to their lanes
    // in its tighter streets, so the towns stay as they are; this pins that twenty cars are met
    // at all, and often enough.
    EXPECT_GE(sum / 2, 3.0) << "city " << city << ": cars met a minute at 40 km/h";
  }
}

// The count of cars met goes on over a change of city: while the traffic is despawned (its cars'
// objects destroyed over several frames) nothing is met, and the new cars are met afresh.
TEST(TrafficDensity, TheCountGoesOnWhileTheTrafficIsDespawnedAndSpawnedAgain) {
  Engine engine(EngineConfig{5, std::string(TC_SOURCE_DIR) + "/content/layers.json"});
  Console::SetEcho(false);
  ASSERT_TRUE(BuildCityTrafficScene(engine, 0, /*hud=*/false));
  auto* manager = engine.FindObjectOfType<TrafficLaneManager>();
  auto* truck = engine.FindObjectOfType<TruckController>();
  auto* met = engine.FindObjectOfType<TrafficEncounters>();
  ASSERT_TRUE(manager && truck && truck->Body() && met);
  for (int i = 0; i < 50; ++i) engine.Frame(kStep);
  // The truck among the cars: next to the first one.
  ASSERT_FALSE(manager->CarObjects.empty());
  auto besideACar = [&] {
    for (const VehicleTrafficData& v : manager->CarObjects)
      if (v.VehicleObj && v.VehicleObj->ActiveInHierarchy()) {
        truck->Body()->SetPosition(v.VehicleObj->transform()->Position() + Vector3{0, 6, 0});
        return true;
      }
    return false;
  };
  truck->Body()->SetKinematic(true);
  ASSERT_TRUE(besideACar());
  engine.Frame(kStep);
  const int before = met->Met();
  EXPECT_GT(before, 0);
  manager->DespawnAllTraffic();
  for (int i = 0; i < 10; ++i) engine.Frame(kStep);
  EXPECT_TRUE(manager->CarObjects.empty());
  EXPECT_EQ(met->Met(), before);
  ASSERT_EQ(manager->SpawnTrafficUntil(20), 20);
  engine.Frame(kStep);
  ASSERT_TRUE(besideACar());
  for (int i = 0; i < 5; ++i) engine.Frame(kStep);
  EXPECT_GT(met->Met(), before) << "the new cars are met";
}

}  // namespace
}  // namespace tc::app
