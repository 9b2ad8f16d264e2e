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
